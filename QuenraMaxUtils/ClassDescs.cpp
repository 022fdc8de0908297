/*
 * Keeps the registry of class descriptors and the wide text they hand to the host. registerClass
 * stores each descriptor in a fixed array indexed by its class table row and refuses rows outside
 * the table or filled twice. registeredCount and registeredAt walk that array in row order and
 * skip empty rows, so positions are dense while rows may have gaps. ClassDescCommon keeps its
 * identity as WideText and answers the material browser by its super class.
 */
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include "ClassDescs.h"
#include "Exception.h"

namespace Quenra {

WideText::WideText(std::string_view narrow) {
    // Each byte goes through unsigned char, so bytes above 127 widen to 128..255 instead of
    // negative values.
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
        // Capacity grows 0, 1, 2, 4, 8: doubling, with the max giving the first slot when capacity
        // is 0.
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
    // The zero is stored after the text but not counted, so the next push overwrites it; a push
    // that grows the buffer frees the pointer handed out.
    push(0);
    --mLength;
    return mBuffer;
}

namespace {
// Zero-initialised before any dynamic initialiser runs, so registration order across files is free.
ClassDescCommon* g_rows[CLASS_COUNT];
} // namespace

bool registerClass(int row, ClassDescCommon* cd) {
    std::string refused;
    if (row < 0 || row >= CLASS_COUNT)
        refused = "class registered for row " + std::to_string(row) + " outside the class table";
    else if (g_rows[row])
        refused = std::string("class table row ") + std::to_string(row) + " (" +
                  CLASS_TABLE[size_t(row)].className + ") registered twice";
    // The message goes to stderr first, since a throw during static initialisation may show
    // nothing.
    if (!refused.empty()) {
        std::fprintf(stderr, "QuenraMaxUtils: %s\n", refused.c_str());
        throw std::logic_error(refused);
    }
    g_rows[row] = cd;
    return true;
}

int registeredCount() {
    return int(std::count_if(std::begin(g_rows), std::end(g_rows), [](auto* p) { return p != nullptr; }));
}

ClassDescCommon* registeredAt(int position) {
    for (ClassDescCommon* cd : g_rows) {
        if (!cd) continue;
        // With only rows 0 and 2 filled, position 1 yields row 2's descriptor; a position at or
        // past the count yields null.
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

// Callers know this failure by its site.
constexpr AssertSite CUSTOM_DEFAULT_NAME_SITE{"ClassDescs", 57};

// Reaches assertionFailure with its site; HasCustomDefaultName answers false for every descriptor.
const MCHAR* ClassDescCommon::GetCustomDefaultName() const { assertionFailure(CUSTOM_DEFAULT_NAME_SITE); }

} // namespace Quenra
