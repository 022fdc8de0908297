#include <algorithm>
#include <cstring>
#include "ClassDescs.h"
#include "Exception.h"

namespace Quenra {

WideText::WideText(std::string_view narrow) {
    for (char c : narrow)
        push(MCHAR(static_cast<unsigned char>(c)));
}

WideText::WideText(std::wstring_view wide) {
    for (MCHAR c : wide)
        push(c);
}

WideText::~WideText() { delete[] mBuffer; }

void WideText::push(MCHAR c) {
    if (mLength == mCapacity) {
        int grown = std::max(2 * mCapacity, mLength + 1);
        auto* b = new MCHAR[size_t(grown)];
        if (mBuffer) std::memcpy(b, mBuffer, sizeof(MCHAR) * size_t(mLength));
        delete[] mBuffer;
        mBuffer = b;
        mCapacity = grown;
    }
    mBuffer[mLength++] = c;
}

const MCHAR* WideText::terminated() {
    push(0);
    --mLength;
    return mBuffer;
}

const std::array<ClassIdentity, CLASS_COUNT>& classTable() {
    static const std::array<ClassIdentity, CLASS_COUNT> table = {{
        {_M("Quenra"), "QuenraMtl", MATERIAL_CLASS_ID, Class_ID(0x70BE6506, 0x448931DD)},
        {_M("Quenra"), "QuenraLight", LIGHT_CLASS_ID, Class_ID(0x423045E5, 0x294C5879)},
        {_M("Quenra"), "QuenraShadows", SHADOW_TYPE_CLASS_ID, Class_ID(0x28704565, 0xCC151275)},
        {_M("Quenra"), "QFractal", GEOMOBJECT_CLASS_ID, Class_ID(0xA81B220E, 0x7964D0A3)},
        {TEXMAP_CAT_ENV, "QuenraSky", TEXMAP_CLASS_ID, Class_ID(0x59577962, 0x4CAB7AC1)},
        {TEXMAP_CAT_3D, "QuenraAO", TEXMAP_CLASS_ID, Class_ID(0x26EA4249, 0x404B4B59)},
        {_M("Quenra"), "QuenraSun", LIGHT_CLASS_ID, Class_ID(0x7C3A3C80, 0x09CF576F)},
        {TEXMAP_CAT_2D, "QuenraData", TEXMAP_CLASS_ID, Class_ID(0xACE84000, 0x0486165E)},
        {_M("Quenra"), "QuenraVolumeMtl", MATERIAL_CLASS_ID, Class_ID(0x39874782, 0x378CDE97)},
        {_M("Quenra"), "QScatter", GEOMOBJECT_CLASS_ID, Class_ID(0x63B20069, 0x325E5220)},
        {_M("Quenra"), "QProxy", GEOMOBJECT_CLASS_ID, Class_ID(0x2B0264BC, 0x05EC07F5)},
        {_M("Quenra"), "QuenraLightMtl", MATERIAL_CLASS_ID, Class_ID(0x53B7717A, 0x500D5093)},
        {TEXMAP_CAT_3D, "QuenraWire", TEXMAP_CLASS_ID, Class_ID(0x6520786F, 0x321045B4)},
        {TEXMAP_CAT_COMP, "QuenraMix", TEXMAP_CLASS_ID, Class_ID(0x6847286F, 0x3FFFAAB4)},
        {TEXMAP_CAT_2D, "QuenraColor", TEXMAP_CLASS_ID, Class_ID(0x68426DCA, 0x372362D4)},
        {_M("Camera Modifiers"), "QuenraCameraMod", OSM_CLASS_ID, Class_ID(0xA387449C, 0x1DEDED8F)},
        {TEXMAP_CAT_COLMOD, "QuenraOutput", TEXMAP_CLASS_ID, Class_ID(0x81426DC9, 0x37843900)},
        {_M("Quenra"), "QuenraPortalMtl", MATERIAL_CLASS_ID, Class_ID(0x76666506, 0x448ADE9D)},
        {TEXMAP_CAT_COMP, "QuenraFrontBack", TEXMAP_CLASS_ID, Class_ID(0xABCD2067, 0x8723545D)},
        {TEXMAP_CAT_2D, "QuenraNormal", TEXMAP_CLASS_ID, Class_ID(0x2870CEAA, 0xCC18437C)},
        {TEXMAP_CAT_COMP, "QuenraRaySwitch", TEXMAP_CLASS_ID, Class_ID(0x26581A55, 0x5E138D35)},
        {_M("Quenra"), "QuenraRaySwitchMtl", MATERIAL_CLASS_ID, Class_ID(0x6816116A, 0xABE651DE)},
        {_M("Quenra"), "QuenraShadowCatcherMtl", MATERIAL_CLASS_ID, Class_ID(0x398ACEAD, 0xACDC3625)},
        {TEXMAP_CAT_COMP, "QuenraMultiMap", TEXMAP_CLASS_ID, Class_ID(0xBABA3487, 0x30782624)},
        {TEXMAP_CAT_2D, "QuenraBitmap", TEXMAP_CLASS_ID, Class_ID(0xABBA5784, 0x65484244)},
        {_M("Quenra"), "QuenraDisplacementMod", OSM_CLASS_ID, Class_ID(0xAB654816, 0x55168506)},
        {_M("Quenra"), "QuenraLayeredMtl", MATERIAL_CLASS_ID, Class_ID(0x65486584, 0x8425554E)},
        {TEXMAP_CAT_3D, "QuenraRoundEdges", TEXMAP_CLASS_ID, Class_ID(0xCACA4382, 0x1928372D)},
        {TEXMAP_CAT_2D, "QuenraFractal2D", TEXMAP_CLASS_ID, Class_ID(0x4F64749D, 0x11711D2B)},
        {TEXMAP_CAT_COLMOD, "QuenraColorMapper", TEXMAP_CLASS_ID, Class_ID(0x768EC55B, 0xE1A705DE)},
    }};
    return table;
}

namespace {
// Zero-initialised before any dynamic initialiser runs, so registration order across files is free.
ClassDescCommon* g_rows[CLASS_COUNT];
} // namespace

bool registerClass(int index, ClassDescCommon* cd) {
    if (index < 0 || index >= CLASS_COUNT) return false;
    g_rows[index] = cd;
    return true;
}

int registeredCount() {
    return int(std::count_if(std::begin(g_rows), std::end(g_rows), [](auto* p) { return p != nullptr; }));
}

ClassDescCommon* registeredAt(int position) {
    for (ClassDescCommon* cd : g_rows) {
        if (!cd) continue;
        if (position-- == 0) return cd;
    }
    return nullptr;
}

ClassDescCommon* descriptorOfRow(int index) {
    return index >= 0 && index < CLASS_COUNT ? g_rows[index] : nullptr;
}

ClassDescCommon::ClassDescCommon(const ClassIdentity& id)
    : mCategory(id.category), mClassName(id.className), mSuperClassId(id.superClassId), mClassId(id.classId) {
}

ClassDescCommon::~ClassDescCommon() = default;

HINSTANCE ClassDescCommon::HInstance() { return moduleHandle(); }

void ClassDescCommon::SetUserDlgProc(ParamBlockDesc2* pbdesc, ParamMap2UserDlgProc* proc) {
    ClassDesc2::SetUserDlgProc(pbdesc, MapID(0), proc);
}

BaseInterface* ClassDescCommon::GetInterface(Interface_ID id) {
    bool browsable = mSuperClassId == MATERIAL_CLASS_ID || mSuperClassId == TEXMAP_CLASS_ID;
    if (browsable && id == IMATERIAL_BROWSER_ENTRY_INFO_INTERFACE)
        return static_cast<IMaterialBrowserEntryInfo*>(this);
    return ClassDesc2::GetInterface(id);
}

const MCHAR* ClassDescCommon::GetEntryName() const { return const_cast<ClassDescCommon*>(this)->ClassName(); }

const MCHAR* ClassDescCommon::GetEntryCategory() const {
    return mSuperClassId == MATERIAL_CLASS_ID ? _M("Materials\\Quenra") : _M("Maps\\Quenra");
}

const MCHAR* ClassDescCommon::GetCustomDefaultName() const { assertionFailure(AssertSite{"ClassDescs", 57}); }

} // namespace Quenra
