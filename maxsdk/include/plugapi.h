// Class descriptors and the class directory.
#pragma once
#include <string>
#include <unordered_map>
#include <vector>
#include "iparamb2.h"

// The host's category texts of texture maps.
#define TEXMAP_CAT_2D _M("2D maps")
#define TEXMAP_CAT_3D _M("3D maps")
#define TEXMAP_CAT_COMP _M("Compositors")
#define TEXMAP_CAT_COLMOD _M("Color Mods")
#define TEXMAP_CAT_ENV _M("Env")

class ClassDesc {
public:
    virtual ~ClassDesc() = default;
    virtual int IsPublic() = 0;
    virtual void* Create(BOOL loading = FALSE) = 0;
    virtual const MCHAR* ClassName() = 0;
    virtual SClass_ID SuperClassID() = 0;
    virtual Class_ID ClassID() = 0;
    virtual const MCHAR* Category() = 0;
    virtual int BeginCreate(Interface* i) { return 0; }
    virtual int EndCreate(Interface* i) { return 0; }
    virtual BOOL OkToCreate(Interface* i) { return TRUE; }
    virtual BOOL HasClassParams() { return FALSE; }
    virtual void EditClassParams(HWND hParent) {}
    virtual void ResetClassParams(BOOL fileReset) {}
    virtual const MCHAR* InternalName() { return nullptr; }
    virtual HINSTANCE HInstance() { return nullptr; }
    // The class's FP_STATIC function-published interface with that id (see ifnpub.h), else null.
    virtual BaseInterface* GetInterface(Interface_ID id);
    virtual DWORD InitialRollupPageState() { return 0x7FFFFFFF; }
    virtual int NumParamBlockDescs() { return 0; }
    virtual ParamBlockDesc2* GetParamBlockDesc(int i) { return nullptr; }
    virtual ParamBlockDesc2* GetParamBlockDescByID(BlockID id) { return nullptr; }
    virtual void AddParamBlockDesc(ParamBlockDesc2* pbd) {}
};

class IMtlParams;
class IAutoMParamDlg;
class ParamDlg;

// Descriptor of a class with parameter blocks: builds the blocks and their automatic rollouts.
class ClassDesc2 : public ClassDesc {
public:
    ~ClassDesc2() override;
    int NumParamBlockDescs() override { return static_cast<int>(pbDescs_.size()); }
    ParamBlockDesc2* GetParamBlockDesc(int i) override;
    ParamBlockDesc2* GetParamBlockDescByID(BlockID id) override;
    void AddParamBlockDesc(ParamBlockDesc2* pbd) override;
    void RemoveParamBlockDesc(ParamBlockDesc2* pbd);

    // Builds every auto-constructed block and sets it as the owner's reference.
    virtual void MakeAutoParamBlocks(ReferenceMaker* owner);
    // Restores every parameter of the owner's blocks to its default.
    virtual void Reset(ReferenceTarget* owner, BOOL updateUI = TRUE, BOOL callSetHandlers = TRUE);

    // Automatic rollouts (command panel).
    virtual void BeginEditParams(IObjParam* ip, ReferenceMaker* obj, ULONG flags, Animatable* prev);
    virtual void EndEditParams(IObjParam* ip, ReferenceMaker* obj, ULONG flags, Animatable* next);
    virtual void InvalidateUI(ParamBlockDesc2* pbd = nullptr, ParamID id = -1);
    // Material-editor rollouts.
    virtual IAutoMParamDlg* CreateParamDlgs(HWND hwMtlEdit, IMtlParams* imp, ReferenceTarget* obj);
    virtual void RestoreRolloutState();
    virtual int NumParamMaps();
    virtual IParamMap2* GetParamMap(int i);
    virtual IParamMap2* GetParamMap(ParamBlockDesc2* pbd, MapID id = 0);
    virtual void SetUserDlgProc(ParamBlockDesc2* pbd, ParamMap2UserDlgProc* proc);
    virtual void SetUserDlgProc(ParamBlockDesc2* pbd, MapID id, ParamMap2UserDlgProc* proc);

    // Open maps, kept by the headless UI.
    std::vector<IParamMap2*>& Maps() { return maps_; }

private:
    std::vector<ParamBlockDesc2*> pbDescs_;
    std::vector<IParamMap2*> maps_;
};

// Every class the host knows: its own built-in ones and those of loaded plug-in libraries.
struct ClassEntry {
    ClassDesc* cd = nullptr;
    std::string library; // file name of the plug-in library, empty for built-ins
    int index = -1;      // index within the library
};

class ClassDirectory {
public:
    static ClassDirectory& Get();
    // Replaces an entry with the same (super class, class id); returns false when cd is null.
    bool AddClass(ClassDesc* cd, const std::string& library = {}, int index = -1);
    void RemoveLibrary(const std::string& library);
    ClassDesc* FindClass(SClass_ID sid, const Class_ID& cid) const;
    ClassDesc* FindClass(const Class_ID& cid) const; // first match over super classes
    // By script name (InternalName, else ClassName), case-insensitive as the host's scripts.
    ClassDesc* FindByName(const std::string& scriptName) const;
    const std::vector<ClassEntry>& Entries() const { return entries_; }

private:
    void reindex();
    std::vector<ClassEntry> entries_;
    // (super class, class id) -> descriptor: a scene's loading asks once per parameter block.
    struct Key {
        SClass_ID sid;
        ULONG a, b;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key& k) const {
            return size_t((std::uint64_t(k.sid) * 0x9E3779B97F4A7C15ull) ^ (std::uint64_t(k.a) << 32) ^ k.b);
        }
    };
    std::unordered_map<Key, ClassDesc*, KeyHash> index_;
};

// Creates an object of a registered class (null when unknown).
void* CreateInstance(SClass_ID superID, Class_ID classID);
// Version stamp of the host SDK.
DWORD Get3DSMAXVersion();
