// Class descriptors of the library and the registry the host walks at start-up.
#pragma once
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
};

inline constexpr int CLASS_COUNT = 30;
// Every class of the library in the order the host receives them.
const std::array<ClassIdentity, CLASS_COUNT>& classTable();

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

// The descriptor of plug-in class C: C's identity comes from the class table row C names.
template <class C>
class PluginCd final : public ClassDescCommon {
public:
    PluginCd() : ClassDescCommon(classTable()[C::REGISTRY_INDEX]) {}
    void* Create(BOOL) override { return new C(); }
};

// What every class's traits record states: its concrete class, its host base and super class. The
// descriptor singleton is built on first use, so registration order across files does not matter.
template <class C, class Host, SClass_ID SuperClass>
struct PluginTraits {
    using HostBase = Host;
    using Self = C;
    static constexpr SClass_ID SUPER_CLASS_ID = SuperClass;
    static PluginCd<C>& descriptor() {
        static PluginCd<C> cd;
        return cd;
    }
};

// Registers the descriptor built for table row `index` (called during static initialisation).
bool registerClass(int index, ClassDescCommon* cd);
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
    [[maybe_unused]] static const bool C##_registered =                                                      \
        ::Quenra::registerClass(C::REGISTRY_INDEX, &C##Traits::descriptor())
