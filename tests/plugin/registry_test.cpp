/*
 * Checks the library's class registry against a fixed, independent copy of the identities the host
 * stores in scenes. It covers the order in which LibClassDesc hands out descriptors, and each
 * descriptor's names, category and super class; the class count inside and outside the development
 * environment; the stop box for an out-of-range index; the library entry points; the material
 * browser entry info and filter; and the refusal of a duplicate or out-of-table registration.
 * Tests that need every class skip until all are built, and DevEnvironment scopes the global
 * development flag.
 */
#include <IMaterialBrowserEntryInfo.h>
#include <IMtlBrowserFilter.h>
#include <imtl.h>
#include <quenra/WinApi.h>
#include "ClassDescs.h"
#include "LibraryFixture.h"
#include "common/test_class_desc.h"

using namespace qtest;

namespace {

// One expected class: its position in the library table, its name, super class ID, Class_ID and
// browser category.
struct Row {
    int index;
    const char* name;
    SClass_ID super;
    Class_ID id;
    const wchar_t* category;
};
// The host stores these in every scene: written out here independently of the library's table.
const Row kRows[] = {
    {0, "QuenraMtl", 0xC00, {0x70BE6506, 0x448931DD}, L"Quenra"},
    {1, "QuenraLight", 0x30, {0x423045E5, 0x294C5879}, L"Quenra"},
    {2, "QuenraShadows", 0x10D0, {0x28704565, 0xCC151275}, L"Quenra"},
    {3, "QFractal", 0x10, {0xA81B220E, 0x7964D0A3}, L"Quenra"},
    {4, "QuenraSky", 0xC10, {0x59577962, 0x4CAB7AC1}, TEXMAP_CAT_ENV},
    {5, "QuenraAO", 0xC10, {0x26EA4249, 0x404B4B59}, TEXMAP_CAT_3D},
    {6, "QuenraSun", 0x30, {0x7C3A3C80, 0x09CF576F}, L"Quenra"},
    {7, "QuenraData", 0xC10, {0xACE84000, 0x0486165E}, TEXMAP_CAT_2D},
    {8, "QuenraVolumeMtl", 0xC00, {0x39874782, 0x378CDE97}, L"Quenra"},
    {9, "QScatter", 0x10, {0x63B20069, 0x325E5220}, L"Quenra"},
    {10, "QProxy", 0x10, {0x2B0264BC, 0x05EC07F5}, L"Quenra"},
    {11, "QuenraLightMtl", 0xC00, {0x53B7717A, 0x500D5093}, L"Quenra"},
    {12, "QuenraWire", 0xC10, {0x6520786F, 0x321045B4}, TEXMAP_CAT_3D},
    {13, "QuenraMix", 0xC10, {0x6847286F, 0x3FFFAAB4}, TEXMAP_CAT_COMP},
    {14, "QuenraColor", 0xC10, {0x68426DCA, 0x372362D4}, TEXMAP_CAT_2D},
    {15, "QuenraCameraMod", 0x810, {0xA387449C, 0x1DEDED8F}, L"Camera Modifiers"},
    {16, "QuenraOutput", 0xC10, {0x81426DC9, 0x37843900}, TEXMAP_CAT_COLMOD},
    {17, "QuenraPortalMtl", 0xC00, {0x76666506, 0x448ADE9D}, L"Quenra"},
    {18, "QuenraFrontBack", 0xC10, {0xABCD2067, 0x8723545D}, TEXMAP_CAT_COMP},
    {19, "QuenraNormal", 0xC10, {0x2870CEAA, 0xCC18437C}, TEXMAP_CAT_2D},
    {20, "QuenraRaySwitch", 0xC10, {0x26581A55, 0x5E138D35}, TEXMAP_CAT_COMP},
    {21, "QuenraRaySwitchMtl", 0xC00, {0x6816116A, 0xABE651DE}, L"Quenra"},
    {22, "QuenraShadowCatcherMtl", 0xC00, {0x398ACEAD, 0xACDC3625}, L"Quenra"},
    {23, "QuenraMultiMap", 0xC10, {0xBABA3487, 0x30782624}, TEXMAP_CAT_COMP},
    {24, "QuenraBitmap", 0xC10, {0xABBA5784, 0x65484244}, TEXMAP_CAT_2D},
    {25, "QuenraDisplacementMod", 0x810, {0xAB654816, 0x55168506}, L"Quenra"},
    {26, "QuenraLayeredMtl", 0xC00, {0x65486584, 0x8425554E}, L"Quenra"},
    {27, "QuenraRoundEdges", 0xC10, {0xCACA4382, 0x1928372D}, TEXMAP_CAT_3D},
    {28, "QuenraFractal2D", 0xC10, {0x4F64749D, 0x11711D2B}, TEXMAP_CAT_2D},
    {29, "QuenraColorMapper", 0xC10, {0x768EC55B, 0xE1A705DE}, TEXMAP_CAT_COLMOD},
};

using LibClassDescFn = ClassDesc* (*)(int);
using LibNumberClassesFn = int (*)();

// `was` is initialised before the constructor body runs, so it captures the flag before the
// change, and the destructor restores it.
struct DevEnvironment {
    bool was = Quenra::WinApi::isDevelopmentEnviro();
    explicit DevEnvironment(bool on) { Quenra::WinApi::setDevelopmentEnviro(on); }
    ~DevEnvironment() { Quenra::WinApi::setDevelopmentEnviro(was); }
};

} // namespace

class Registry : public Library {};

// Until every class is built the registry holds only the built rows; each of them must sit in
// table order with exactly the identity of its row.
TEST_F(Registry, BuiltRowsCarryTheirIdentityInTableOrder) {
    auto classDesc = entryPoint<LibClassDescFn>("LibClassDesc");
    ASSERT_NE(classDesc, nullptr);
    int position = 0, lastRow = -1;
    for (const Row& row : kRows) {
        ClassDesc* cd = ClassDirectory::Get().FindClass(row.super, row.id);
        if (!cd) continue;
        SCOPED_TRACE(row.name);
        // position counts only the rows that were found, so LibClassDesc must hand out the built
        // descriptors densely in table order; for example, if row 3 were unbuilt, row 4 would sit
        // at position 3.
        ClassDesc* handed = classDesc(position++);
        ASSERT_EQ(handed, cd);
        // Row indices must rise along with position, which keeps table order.
        EXPECT_GT(row.index, lastRow);
        lastRow = row.index;
        EXPECT_EQ(ToUTF8(cd->ClassName()), row.name);
        EXPECT_EQ(ToUTF8(cd->InternalName()), row.name);
        EXPECT_EQ(MSTR(cd->Category()), MSTR(row.category));
        EXPECT_EQ(cd->SuperClassID(), row.super);
        EXPECT_TRUE(cd->IsPublic());
        EXPECT_EQ(cd->InitialRollupPageState(), 0x7FFFFFFFu);
    }
    // The test requires at least six built rows.
    EXPECT_GE(position, 6);
}

TEST_F(Registry, WholeTableOnceEveryClassIsBuilt) {
    int built = 0;
    for (const Row& row : kRows)
        built += ClassDirectory::Get().FindClass(row.super, row.id) ? 1 : 0;
    // All 30 rows are needed for the counts below, so with fewer the test is skipped.
    if (built < 30) GTEST_SKIP() << built << " of 30 classes are built so far";
    auto count = entryPoint<LibNumberClassesFn>("LibNumberClasses");
    auto classDesc = entryPoint<LibClassDescFn>("LibClassDesc");
    {
        // The inner scope makes this guard restore the flag before the next guard records it as
        // its own `was`.
        DevEnvironment dev(true);
        EXPECT_EQ(count(), 30);
    }
    DevEnvironment dev(false);
    // Outside development the count drops by two, to rows 0 to 27.
    EXPECT_EQ(count(), 28);
    // The count does not bound LibClassDesc: row 28 is still served while the count excludes it.
    ASSERT_NE(classDesc(28), nullptr);
    EXPECT_EQ(ToUTF8(classDesc(28)->ClassName()), "QuenraFractal2D");
    for (const Row& row : kRows)
        EXPECT_EQ(ToUTF8(classDesc(row.index)->ClassName()), row.name);
}

TEST_F(Registry, OutOfRangeIndexShowsStopBoxAndReturnsNull) {
    auto classDesc = entryPoint<LibClassDescFn>("LibClassDesc");
    // Checks just below and just above the valid range 0..29, plus a far value.
    for (int i : {-1, 30, 1000}) {
        // Clears earlier boxes so that exactly one box is counted per call.
        HostUI::ClearRecords();
        EXPECT_EQ(classDesc(i), nullptr) << i;
        auto boxes = HostUI::MessageBoxes();
        ASSERT_EQ(boxes.size(), 1u) << i;
        EXPECT_EQ(boxes[0].text, MSTR(L"STOP@LibClassDesc"));
        EXPECT_EQ(boxes[0].caption, MSTR(L"Quenra error"));
        // Only the low four bits hold the button set, so any other style bits are masked out.
        EXPECT_EQ(boxes[0].type & 0xF, MB_OK);
        EXPECT_EQ(boxes[0].owner, GetCOREInterface()->GetMAXHWnd());
    }
}

TEST_F(Registry, EntryPointsDescribeTheLibrary) {
    auto desc = entryPoint<const MCHAR* (*)()>("LibDescription");
    EXPECT_EQ(MSTR(desc()), MSTR(L"Quenra renderer utilities library"));
    EXPECT_EQ(entryPoint<ULONG (*)()>("CanAutoDefer")(), 0u);
    EXPECT_EQ(entryPoint<ULONG (*)()>("LibVersion")(), Get3DSMAXVersion());
    EXPECT_EQ(entryPoint<int (*)()>("LibInitialize")(), TRUE);
    EXPECT_EQ(entryPoint<int (*)()>("LibShutdown")(), TRUE);
}

TEST_F(Registry, DevelopmentOnlyRowsAreLeftOutOfTheCountOutsideDevelopment) {
    auto count = entryPoint<LibNumberClassesFn>("LibNumberClasses");
    // Whether either development-only class exists decides which expectation applies below.
    bool devRowsBuilt = ClassDirectory::Get().FindByName("QuenraFractal2D") ||
                        ClassDirectory::Get().FindByName("QuenraColorMapper");
    DevEnvironment on(true);
    int inDev = count();
    // The flag is set directly here; the guard `on` still restores the original value at scope
    // end.
    Quenra::WinApi::setDevelopmentEnviro(false);
    int outside = count();
    if (devRowsBuilt)
        EXPECT_LT(outside, inDev);
    else
        EXPECT_EQ(outside, inDev);
}

TEST_F(Registry, BrowserEntryInfoOnlyForMaterialsAndMaps) {
    for (const Row& row : kRows) {
        ClassDesc* cd = ClassDirectory::Get().FindClass(row.super, row.id);
        if (!cd) continue;
        SCOPED_TRACE(row.name);
        auto* info = dynamic_cast<IMaterialBrowserEntryInfo*>(
            cd->GetInterface(IMATERIAL_BROWSER_ENTRY_INFO_INTERFACE));
        // Only materials and texture maps get a browser entry; the light, shadow, object and
        // modifier rows must return no interface.
        if (row.super == MATERIAL_CLASS_ID || row.super == TEXMAP_CLASS_ID) {
            ASSERT_NE(info, nullptr);
            EXPECT_EQ(MSTR(info->GetEntryCategory()),
                      MSTR(row.super == MATERIAL_CLASS_ID ? L"Materials\\Quenra" : L"Maps\\Quenra"));
            EXPECT_EQ(ToUTF8(info->GetEntryName()), row.name);
            EXPECT_EQ(info->GetEntryThumbnail(), nullptr);
            EXPECT_FALSE(info->HasCustomDefaultName());
            // With HasCustomDefaultName false, asking for the name throws instead of returning
            // one.
            try {
                info->GetCustomDefaultName();
                ADD_FAILURE() << "no assertion";
            } catch (const std::exception& e) {
                std::string what = e.what();
                // rfind from position 0 is a starts-with test: the message must begin with STOP@.
                EXPECT_EQ(what.rfind("STOP@", 0), 0u);
                EXPECT_NE(what.find("ClassDescs(57)"), std::string::npos) << what;
            }
        } else {
            EXPECT_EQ(info, nullptr);
        }
    }
}

TEST_F(Registry, MapsOfferTheBrowserFilter) {
    Made<Texmap> map("QuenraColor");
    auto* holder = Get_ISubMtlMap_BrowserFilter(map.get());
    ASSERT_NE(holder, nullptr);
    IMtlBrowserFilter* filter = holder->GetSubMapBrowserFilter();
    ASSERT_NE(filter, nullptr);
    // Maps and materials share one filter object.
    EXPECT_EQ(filter, holder->GetSubMtlBrowserFilter());
    EXPECT_EQ(MSTR(filter->FilterName()), MSTR(L"QuenraMtlFilter"));
    EXPECT_EQ(filter->GetID(), Interface_ID(0x1D1F513B, 0x6F315A24));

    // Each case pairs a Class_ID with a flags value. The same ID can flip with the flags: {0x250,
    // 0} is excluded with 0 and included with 1. The second half of an ID also counts, as the two
    // 0x46EE536A cases show. QuenraMtl's ID from kRows passes with flags 0.
    struct Case {
        Class_ID id;
        DWORD flags;
        bool included;
    } cases[] = {
        {{0x250, 0}, 0, false},
        {{0x250, 0}, 1, true},
        {{0x260, 0}, 0, false},
        {{0x260, 0}, 1, false},
        {{0x200, 0}, 1, false},
        {{0, 0x284441BC}, 0, false},
        {{0x3EB35E16, 0x6B49578B}, 1, true},
        {{0x70BE6506, 0x448931DD}, 0, true},
        {{0x46EE536A, 0}, 1, false},
        {{0x46EE536A, 1}, 0, true},
    };
    for (const Case& c : cases) {
        // A fresh fake material descriptor per case, so only the ID and the flags vary.
        TestClassDesc<> cd(L"Fake", MATERIAL_CLASS_ID, c.id);
        EXPECT_EQ(filter->Include(cd, c.flags), c.included) << c.id.ToString() << " flags " << c.flags;
    }
    // The map instance itself is accepted.
    EXPECT_TRUE(filter->Include(*map.get(), 0));
}

TEST_F(Registry, FilterIsEnabledOnlyWhileTheQuenraRendererIsCurrent) {
    Made<Texmap> map("QuenraColor");
    IMtlBrowserFilter* filter = Get_ISubMtlMap_BrowserFilter(map.get())->GetSubMapBrowserFilter();
    Interface* ip = GetCOREInterface();
    Renderer* before = ip->GetProductionRenderer();
    // With no current renderer, a request to enable the filter is not honoured.
    ip->AssignCurRenderer(nullptr);
    filter->Enable(true);
    EXPECT_FALSE(filter->Enabled());
    // The Quenra renderer can only be created, and so make the filter active, when the renderer
    // library is loaded.
    if (rendererLoaded()) {
        auto* quenra =
            static_cast<Renderer*>(CreateInstance(RENDERER_CLASS_ID, Class_ID(0x62A85DCC, 0x523C3604)));
        ASSERT_NE(quenra, nullptr);
        ip->AssignCurRenderer(quenra);
        EXPECT_TRUE(filter->Enabled());
        filter->Enable(false);
        EXPECT_FALSE(filter->Enabled());
        // Turns the enable request back on, as it was set before this block.
        filter->Enable(true);
    }
    // Puts back the renderer the test found.
    ip->AssignCurRenderer(before);
}

// A second registration of a row is a build defect that must not pass silently: it is refused and
// the first descriptor stays (on this test's own copy of the registry).
TEST(RegistryRows, ARowRegisteredTwiceOrOutsideTheTableIsRefused) {
    // A minimal descriptor built from the row's table entry; Create is not needed here.
    struct Cd : Quenra::ClassDescCommon {
        using ClassDescCommon::ClassDescCommon;
        void* Create(BOOL) override { return nullptr; }
    };
    constexpr int row = Quenra::rowOfClass("QuenraAO");
    static_assert(row == 5 && Quenra::rowOfClass("NoSuchClass") == -1);
    // Static, so both descriptors outlive the test, because the registry keeps the pointer it
    // accepted.
    static Cd first(Quenra::CLASS_TABLE[row]), second(Quenra::CLASS_TABLE[row]);
    ASSERT_TRUE(Quenra::registerClass(row, &first));
    try {
        Quenra::registerClass(row, &second);
        ADD_FAILURE() << "second registration accepted";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "class table row 5 (QuenraAO) registered twice");
    }
    // The refused second descriptor did not replace the first.
    EXPECT_EQ(Quenra::descriptorOfRow(row), &first);
    // Only rows 0 to CLASS_COUNT - 1 can be registered.
    EXPECT_THROW(Quenra::registerClass(Quenra::CLASS_COUNT, &second), std::logic_error);
    EXPECT_THROW(Quenra::registerClass(-1, &second), std::logic_error);
}
