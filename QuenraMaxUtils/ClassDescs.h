// Class descriptors of the library and the registry the host walks at start-up.
#pragma once
#include <algorithm>
#include <array>
#include <string_view>
#include <IMaterialBrowserEntryInfo.h>
#include <plugapi.h>

namespace Quenra {

// Growable wide text (buffer, capacity, length). The zero terminator is appended only when the
// text is handed out, so the stored length never counts it.
class WideText {
public:
    explicit WideText(std::string_view narrow);
    explicit WideText(std::wstring_view wide);
    WideText(const WideText&) = delete;
    ~WideText();
    const MCHAR* terminated();
    int length() const { return mLength; }

private:
    void push(MCHAR c);
    MCHAR* mBuffer = nullptr;
    int mCapacity = 0;
    int mLength = 0;
};

// One row of the class table: what the host stores in scenes and shows in its lists.
struct ClassIdentity {
    const MCHAR* category; // a literal, or one of the host's map category texts
    const char* className;
    SClass_ID superClassId;
    Class_ID classId;
    bool developmentOnly; // offered to the host only in the maker's development set-up
};

inline constexpr bool PUBLIC = false;
inline constexpr bool DEVELOPMENT_ONLY = true;

// Every class of the library in the order the host receives them. A class finds its row by its
// script name, so rows may be added but never reordered: the host hands out descriptors by index.
// One row per line, to be read against the host's class list.
// clang-format off
inline constexpr std::array<ClassIdentity, 30> CLASS_TABLE{{
    {_M("Quenra"), "QuenraMtl", MATERIAL_CLASS_ID, Class_ID(0x70BE6506, 0x448931DD), PUBLIC},
    {_M("Quenra"), "QuenraLight", LIGHT_CLASS_ID, Class_ID(0x423045E5, 0x294C5879), PUBLIC},
    {_M("Quenra"), "QuenraShadows", SHADOW_TYPE_CLASS_ID, Class_ID(0x28704565, 0xCC151275), PUBLIC},
    {_M("Quenra"), "QFractal", GEOMOBJECT_CLASS_ID, Class_ID(0xA81B220E, 0x7964D0A3), PUBLIC},
    {TEXMAP_CAT_ENV, "QuenraSky", TEXMAP_CLASS_ID, Class_ID(0x59577962, 0x4CAB7AC1), PUBLIC},
    {TEXMAP_CAT_3D, "QuenraAO", TEXMAP_CLASS_ID, Class_ID(0x26EA4249, 0x404B4B59), PUBLIC},
    {_M("Quenra"), "QuenraSun", LIGHT_CLASS_ID, Class_ID(0x7C3A3C80, 0x09CF576F), PUBLIC},
    {TEXMAP_CAT_2D, "QuenraData", TEXMAP_CLASS_ID, Class_ID(0xACE84000, 0x0486165E), PUBLIC},
    {_M("Quenra"), "QuenraVolumeMtl", MATERIAL_CLASS_ID, Class_ID(0x39874782, 0x378CDE97), PUBLIC},
    {_M("Quenra"), "QScatter", GEOMOBJECT_CLASS_ID, Class_ID(0x63B20069, 0x325E5220), PUBLIC},
    {_M("Quenra"), "QProxy", GEOMOBJECT_CLASS_ID, Class_ID(0x2B0264BC, 0x05EC07F5), PUBLIC},
    {_M("Quenra"), "QuenraLightMtl", MATERIAL_CLASS_ID, Class_ID(0x53B7717A, 0x500D5093), PUBLIC},
    {TEXMAP_CAT_3D, "QuenraWire", TEXMAP_CLASS_ID, Class_ID(0x6520786F, 0x321045B4), PUBLIC},
    {TEXMAP_CAT_COMP, "QuenraMix", TEXMAP_CLASS_ID, Class_ID(0x6847286F, 0x3FFFAAB4), PUBLIC},
    {TEXMAP_CAT_2D, "QuenraColor", TEXMAP_CLASS_ID, Class_ID(0x68426DCA, 0x372362D4), PUBLIC},
    {_M("Camera Modifiers"), "QuenraCameraMod", OSM_CLASS_ID, Class_ID(0xA387449C, 0x1DEDED8F), PUBLIC},
    {TEXMAP_CAT_COLMOD, "QuenraOutput", TEXMAP_CLASS_ID, Class_ID(0x81426DC9, 0x37843900), PUBLIC},
    {_M("Quenra"), "QuenraPortalMtl", MATERIAL_CLASS_ID, Class_ID(0x76666506, 0x448ADE9D), PUBLIC},
    {TEXMAP_CAT_COMP, "QuenraFrontBack", TEXMAP_CLASS_ID, Class_ID(0xABCD2067, 0x8723545D), PUBLIC},
    {TEXMAP_CAT_2D, "QuenraNormal", TEXMAP_CLASS_ID, Class_ID(0x2870CEAA, 0xCC18437C), PUBLIC},
    {TEXMAP_CAT_COMP, "QuenraRaySwitch", TEXMAP_CLASS_ID, Class_ID(0x26581A55, 0x5E138D35), PUBLIC},
    {_M("Quenra"), "QuenraRaySwitchMtl", MATERIAL_CLASS_ID, Class_ID(0x6816116A, 0xABE651DE), PUBLIC},
    {_M("Quenra"), "QuenraShadowCatcherMtl", MATERIAL_CLASS_ID, Class_ID(0x398ACEAD, 0xACDC3625), PUBLIC},
    {TEXMAP_CAT_COMP, "QuenraMultiMap", TEXMAP_CLASS_ID, Class_ID(0xBABA3487, 0x30782624), PUBLIC},
    {TEXMAP_CAT_2D, "QuenraBitmap", TEXMAP_CLASS_ID, Class_ID(0xABBA5784, 0x65484244), PUBLIC},
    {_M("Quenra"), "QuenraDisplacementMod", OSM_CLASS_ID, Class_ID(0xAB654816, 0x55168506), PUBLIC},
    {_M("Quenra"), "QuenraLayeredMtl", MATERIAL_CLASS_ID, Class_ID(0x65486584, 0x8425554E), PUBLIC},
    {TEXMAP_CAT_3D, "QuenraRoundEdges", TEXMAP_CLASS_ID, Class_ID(0xCACA4382, 0x1928372D), PUBLIC},
    {TEXMAP_CAT_2D, "QuenraFractal2D", TEXMAP_CLASS_ID, Class_ID(0x4F64749D, 0x11711D2B), DEVELOPMENT_ONLY},
    {TEXMAP_CAT_COLMOD, "QuenraColorMapper", TEXMAP_CLASS_ID, Class_ID(0x768EC55B, 0xE1A705DE), DEVELOPMENT_ONLY},
}};
// clang-format on
inline constexpr int CLASS_COUNT = int(CLASS_TABLE.size());

// The row whose class name is `scriptName`, or -1.
consteval int rowOfClass(std::string_view scriptName) {
    for (int row = 0; row < CLASS_COUNT; ++row)
        if (scriptName == CLASS_TABLE[size_t(row)].className) return row;
    return -1;
}

// The class identifier of the row whose class name is `scriptName` (a name missing from the table
// does not compile).
consteval Class_ID classIdOf(std::string_view scriptName) {
    int row = rowOfClass(scriptName);
    if (row < 0) throw "no row of the class table carries this script name";
    return CLASS_TABLE[size_t(row)].classId;
}

// A class's script name as a template argument.
template <size_t N>
struct ScriptName {
    consteval ScriptName(const char (&s)[N]) { std::copy_n(s, N, text); }
    constexpr std::string_view view() const { return {text, N - 1}; }
    char text[N];
};

class ClassDescCommon : public ClassDesc2, public IMaterialBrowserEntryInfo {
public:
    explicit ClassDescCommon(const ClassIdentity& id);
    ~ClassDescCommon() override;

    int IsPublic() override { return TRUE; }
    int BeginCreate(Interface*) override { return 0; }
    int EndCreate(Interface*) override { return 0; }
    BOOL OkToCreate(Interface*) override { return TRUE; }
    BOOL HasClassParams() override { return FALSE; }
    void EditClassParams(HWND) override {}
    const MCHAR* ClassName() override { return mClassName.terminated(); }
    const MCHAR* InternalName() override { return mClassName.terminated(); }
    const MCHAR* Category() override { return mCategory.terminated(); }
    SClass_ID SuperClassID() override { return mSuperClassId; }
    Class_ID ClassID() override { return mClassId; }
    HINSTANCE HInstance() override;
    DWORD InitialRollupPageState() override { return 0x7FFFFFFF; }
    using ClassDesc2::SetUserDlgProc;
    void SetUserDlgProc(ParamBlockDesc2* pbdesc, ParamMap2UserDlgProc* proc) override;
    BaseInterface* GetInterface(Interface_ID id) override;

    // The material browser's entry information.
    const MCHAR* GetEntryName() const override;
    const MCHAR* GetEntryCategory() const override;
    Bitmap* GetEntryThumbnail() const override { return nullptr; }
    bool HasCustomDefaultName() const override { return false; }
    const MCHAR* GetCustomDefaultName() const override;

private:
    WideText mCategory;
    WideText mClassName;
    SClass_ID mSuperClassId;
    Class_ID mClassId;
};

// The descriptor of plug-in class C, with the identity of its row of the class table.
template <class C>
class PluginCd final : public ClassDescCommon {
public:
    explicit PluginCd(const ClassIdentity& id) : ClassDescCommon(id) {}
    void* Create(BOOL) override { return new C(); }
};

// What every class's traits record states: its concrete class, its host base and its script name,
// which picks its row of the class table (identity and super class). The descriptor singleton is
// built on first use, so registration order across files does not matter.
template <class C, class Host, ScriptName Name>
struct PluginTraits {
    static constexpr int ROW = rowOfClass(Name.view());
    static_assert(ROW >= 0, "no row of the class table carries this script name");
    using HostBase = Host;
    using Self = C;
    static constexpr SClass_ID SUPER_CLASS_ID = CLASS_TABLE[size_t(ROW < 0 ? 0 : ROW)].superClassId;
    static PluginCd<C>& descriptor() {
        static PluginCd<C> cd(CLASS_TABLE[size_t(ROW)]);
        return cd;
    }
};

// Registers the descriptor of table row `row` (called during static initialisation). A row
// registered twice, or outside the table, is a build defect: it is reported on stderr and thrown
// as std::logic_error, which stops the library from loading.
bool registerClass(int row, ClassDescCommon* cd);
template <class Traits>
bool registerClass() {
    return registerClass(Traits::ROW, &Traits::descriptor());
}
// Descriptors registered so far, in table order (rows whose classes are not built are absent).
int registeredCount();
ClassDescCommon* registeredAt(int position);
// Descriptor of table row `index`, or null while that class is not built.
ClassDescCommon* descriptorOfRow(int index);

// The module handle stored by the library's entry routine.
HINSTANCE moduleHandle();

} // namespace Quenra

// Registers a class's descriptor with the library's registry when the library is loaded.
#define QUENRA_REGISTER_CLASS(C)                                                                             \
    [[maybe_unused]] static const bool C##_registered = ::Quenra::registerClass<C##Traits>()
