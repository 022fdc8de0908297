// References and change notifications: the host's dependency graph.
#pragma once
#include <cstdint>
#include <map>
#include <new>
#include <span>
#include <vector>
#include "maxtypes.h"
#include "smallvec.h"

class ReferenceMaker;
class AssetEnumCallback;
class ReferenceTarget;
class IParamBlock2;
class ISave;
class ILoad;
class Interface;
using IObjParam = Interface;
using RefTargetHandle = ReferenceTarget*;
using RefMakerHandle = ReferenceMaker*;
using RefMessage = unsigned int;
using PartID = DWORD;

enum RefResult { REF_FAIL = 0, REF_SUCCEED = 1, REF_DONTCARE = 2, REF_STOP = 3, REF_INVALID = 4 };
enum IOResult { IO_OK = 0, IO_END = 1, IO_ERROR = 2 };

inline constexpr RefMessage REFMSG_LOOPTEST = 0x10;
inline constexpr RefMessage REFMSG_TARGET_DELETED = 0x20;
inline constexpr RefMessage REFMSG_MODAPP_DELETING = 0x21;
inline constexpr RefMessage REFMSG_EVAL = 0x30;
inline constexpr RefMessage REFMSG_RESET_ORIGIN = 0x40;
inline constexpr RefMessage REFMSG_CHANGE = 0x50;
inline constexpr RefMessage REFMSG_FLAGDEPENDENTS = 0x70;
inline constexpr RefMessage REFMSG_TARGET_SELECTIONCHANGE = 0x80;
inline constexpr RefMessage REFMSG_BEGIN_EDIT = 0x90;
inline constexpr RefMessage REFMSG_END_EDIT = 0xA0;
inline constexpr RefMessage REFMSG_DISABLE = 0xB0;
inline constexpr RefMessage REFMSG_ENABLE = 0xC0;
inline constexpr RefMessage REFMSG_TURNON = 0xD0;
inline constexpr RefMessage REFMSG_TURNOFF = 0xE0;
inline constexpr RefMessage REFMSG_LOOKAT_TARGET_DELETED = 0xF0;
inline constexpr RefMessage REFMSG_INVALIDATE_IF_BG = 0xF1;
inline constexpr RefMessage REFMSG_BEGIN_MODIFY_PARAMS = 242;
inline constexpr RefMessage REFMSG_END_MODIFY_PARAMS = 243;
inline constexpr RefMessage REFMSG_NODE_NAMECHANGE = 0xF8;
inline constexpr RefMessage REFMSG_NODE_WIRECOLOR_CHANGED = 0xF9;
inline constexpr RefMessage REFMSG_SUBANIM_STRUCTURE_CHANGED = 0x102;
inline constexpr RefMessage REFMSG_REF_DELETED = 0x103;
inline constexpr RefMessage REFMSG_REF_ADDED = 0x104;
inline constexpr RefMessage REFMSG_NODE_MATERIAL_CHANGED = 0x111;
inline constexpr RefMessage REFMSG_USER = 0x10000;

inline constexpr PartID PART_TOPO = 1 << 0;
inline constexpr PartID PART_GEOM = 1 << 1;
inline constexpr PartID PART_TEXMAP = 1 << 2;
inline constexpr PartID PART_MTL = 1 << 3;
inline constexpr PartID PART_SELECT = 1 << 4;
inline constexpr PartID PART_SUBSEL_TYPE = 1 << 5;
inline constexpr PartID PART_DISPLAY = 1 << 6;
inline constexpr PartID PART_VERTCOLOR = 1 << 7;
inline constexpr PartID PART_GFX_DATA = 1 << 8;
inline constexpr PartID PART_DISP_APPROX = 1 << 9;
inline constexpr PartID PART_EXTENSION = 1 << 13;
inline constexpr PartID PART_TM_CHAN = 1 << 10;
inline constexpr PartID PART_MTL_CHAN = 1 << 11;
inline constexpr PartID PART_OBJECT_TYPE = 1 << 14;
inline constexpr PartID PART_TM = 1u << 31;
inline constexpr PartID ALL_CHANNELS = 0x3FFF;
inline constexpr PartID PART_ALL = ALL_CHANNELS | PART_TM;
inline constexpr SClass_ID NOTIFY_ALL = 0xFFFFFFF0;

// Schematic-view traversal status.
inline constexpr int SVT_PROCEED = 0;
inline constexpr int SVT_EXISTS = 1;
inline constexpr int SVT_DO_NOT_PROCEED = 2;
class IGraphObjectManager;
struct SvGraphNodeReference {
    void* gNode = nullptr;
    int stat = SVT_PROCEED;
};

// Root of the host's interface objects (function-published interfaces, filters...).
class BaseInterface {
public:
    virtual ~BaseInterface() = default;
    virtual Interface_ID GetID() { return Interface_ID(); }
};

class Animatable {
public:
    virtual ~Animatable() = default;
    virtual void GetClassName(MSTR& s) { s = _M("Animatable"); }
    virtual Class_ID ClassID() { return Class_ID(0, 0); }
    virtual SClass_ID SuperClassID() { return 0; }
    virtual void DeleteThis() { delete this; }
    virtual int NumSubs() { return 0; }
    virtual Animatable* SubAnim(int i) { return nullptr; }
    virtual MSTR SubAnimName(int i) { return MSTR(); }
    virtual void BeginEditParams(IObjParam* ip, ULONG flags, Animatable* prev = nullptr) {}
    virtual void EndEditParams(IObjParam* ip, ULONG flags, Animatable* next = nullptr) {}
    virtual int NumParamBlocks() { return 0; }
    virtual IParamBlock2* GetParamBlock(int i) { return nullptr; }
    virtual IParamBlock2* GetParamBlockByID(BlockID id) { return nullptr; }
    virtual BaseInterface* GetInterface(Interface_ID id) { return nullptr; }
    virtual void* GetInterface(ULONG id) { return nullptr; }
    virtual SvGraphNodeReference SvTraverseAnimGraph(IGraphObjectManager* gom, Animatable* owner, int id,
                                                     DWORD flags) {
        return {};
    }
    // Reports the files this object uses (flags: FILE_ENUM_*, assetmanagement.h). Overrides that honour
    // FILE_ENUM_CHECK_AWORK1 only test A_WORK1 and then call their base, which marks the object.
    virtual void EnumAuxFiles(AssetEnumCallback& assetEnum, DWORD flags);

    // Work flags for graph traversals on the main thread.
    void SetAFlag(DWORD mask) { aflag_ |= mask; }
    void ClearAFlag(DWORD mask) { aflag_ &= ~mask; }
    BOOL TestAFlag(DWORD mask) const { return (aflag_ & mask) != 0; }

private:
    DWORD aflag_ = 0;
};
inline constexpr DWORD A_WORK1 = 1u << 0;

class ReferenceMaker : public Animatable {
public:
    ReferenceMaker() = default;
    ReferenceMaker(const ReferenceMaker&) = delete;
    ReferenceMaker& operator=(const ReferenceMaker&) = delete;
    ~ReferenceMaker() override;

    virtual int NumRefs() { return 0; }
    virtual RefTargetHandle GetReference(int i) { return nullptr; }
    virtual RefResult NotifyRefChanged(const Interval& changeInt, RefTargetHandle hTarget, PartID& partID,
                                       RefMessage message) = 0;
    // FALSE marks a weak reference: not cloned, not kept alive.
    virtual BOOL IsRealDependency(ReferenceTarget* rtarg) { return TRUE; }
    virtual IOResult Save(ISave* isave) { return IO_OK; }
    virtual IOResult Load(ILoad* iload) { return IO_OK; }
    virtual void RescaleWorldUnits(float f) {}
    // The render bracket: the host calls these on the scene's objects before and after a render.
    virtual int RenderBegin(TimeValue t, ULONG flags = 0) { return 0; }
    virtual int RenderEnd(TimeValue t) { return 0; }
    virtual BOOL IsRefTarget() { return FALSE; }
    // Marks this maker (under FILE_ENUM_CHECK_AWORK1) and enumerates every non-null reference.
    void EnumAuxFiles(AssetEnumCallback& assetEnum, DWORD flags) override;

    // Links this maker to newtarg in slot `which` (unlinking the old target, which is deleted
    // when nothing else depends on it) and tells the subclass through SetReference. REF_FAIL,
    // with the slot unchanged, when newtarg already depends on this maker (a loop).
    RefResult ReplaceReference(int which, RefTargetHandle newtarg, BOOL delOld = TRUE);
    // Whether a reference from this maker to target would close a loop (target already depends on
    // this maker, or is it).
    bool ClosesLoop(ReferenceTarget* target);
    RefResult DeleteReference(int which);
    RefResult DeleteAllRefsFromMe();
    // Host-side deletion: drop references, tell dependents, then DeleteThis.
    void DeleteMe();

protected:
    virtual void SetReference(int i, RefTargetHandle rtarg) {}

private:
    friend class ReferenceTarget;
    void targetGone(ReferenceTarget* t);

    SmallVector<ReferenceTarget*, 2> held_; // what this maker links to, by reference index
};

class RemapDir;

// Sees every notification as it is delivered to a reference maker, before the maker does (the
// headless host's notification log). Main thread only, as notifications are.
using RefNotifyObserver = void (*)(ReferenceMaker* to, ReferenceTarget* from, PartID part,
                                   RefMessage message);
// Installs observer (null: none); returns the previous one.
RefNotifyObserver SetRefNotifyObserver(RefNotifyObserver observer);

// The host's per-thread pools of small blocks by size (larger ones come from the heap): a scene
// makes and deletes hundreds of thousands of objects and their parts together. A block may be
// freed on any thread; it then serves that thread.
void* HostPoolAllocate(size_t size);
void HostPoolFree(void* p, size_t size) noexcept;
template <class T>
struct HostPoolAllocator {
    using value_type = T;
    HostPoolAllocator() = default;
    template <class U>
    HostPoolAllocator(const HostPoolAllocator<U>&) noexcept {}
    T* allocate(size_t n) {
        if (n > size_t(-1) / sizeof(T)) throw std::bad_array_new_length();
        return static_cast<T*>(HostPoolAllocate(n * sizeof(T)));
    }
    void deallocate(T* p, size_t n) noexcept { HostPoolFree(p, n * sizeof(T)); }
    template <class U>
    bool operator==(const HostPoolAllocator<U>&) const noexcept {
        return true;
    }
};

class ReferenceTarget : public ReferenceMaker {
public:
    ~ReferenceTarget() override;
    // Targets come from per-thread pools by size: a scene holds hundreds of thousands of them, made
    // and deleted together (bypassed under the sanitizers, which then see every object).
    static void* operator new(size_t size);
    static void operator delete(void* p, size_t size) noexcept;
    BOOL IsRefTarget() override { return TRUE; }
    RefResult NotifyRefChanged(const Interval& changeInt, RefTargetHandle hTarget, PartID& partID,
                               RefMessage message) override {
        return REF_SUCCEED;
    }
    // Sends message to every dependent; with propagate, dependents that are targets pass it on.
    RefResult NotifyDependents(const Interval& changeInt, PartID partID, RefMessage message,
                               SClass_ID sclass = NOTIFY_ALL, BOOL propagate = TRUE,
                               RefTargetHandle hTarg = nullptr);
    virtual ReferenceTarget* Clone(RemapDir& remap);
    // rm has just made a reference to this target.
    virtual void RefAdded(RefMakerHandle rm) {}
    virtual void BaseClone(ReferenceTarget* from, ReferenceTarget* to, RemapDir& remap) {}
    // Deletes this target once nothing depends on it for real any more (weak dependents, whose
    // IsRealDependency is false, do not count).
    void MaybeAutoDelete();
    std::span<ReferenceMaker* const> Dependents() const { return {dependents_.begin(), dependents_.end()}; }
    bool HasDependents() const { return !dependents_.empty(); }
    // Keeps a dependent-less target alive (scripts and tests hold objects this way).
    void LockAutoDelete(bool lock) { autoDeleteLocks_ += lock ? 1 : -1; }

    // The host's scene writer numbers the objects it saves here rather than in a table (a look-up
    // per reference would cost a cache miss each): valid while stamp is that save's own.
    struct SaveMark {
        std::uint64_t stamp = 0;
        int index = -1;
    };
    SaveMark& HostSaveMark() { return saveMark_; }

    // What the host's hot paths cast a target to without a dynamic_cast (a walk of the class
    // hierarchy on every reference made): set by the constructors of those classes only.
    enum class HostKind : std::uint8_t { Other, Object, Node, ParamBlock };
    HostKind GetHostKind() const { return hostKind_; }

private:
    friend class ReferenceMaker;
    friend class AutoDeleteHold;
    SmallVector<ReferenceMaker*, 2> dependents_;
    SaveMark saveMark_;
    int notifyDepth_ = 0;
    int autoDeleteLocks_ = 0;
    int queuedAt_ = -1; // place in the current thread's auto-delete work list, -1 for none
    bool deleting_ = false;

protected:
    HostKind hostKind_ = HostKind::Other; // beside deleting_, in what would be padding

private:
    bool AutoDeletable();
    // Deletes the queued targets that still have no real dependent, and what that frees in turn.
    static void deleteQueued();
};

// While one lives, targets on this thread that lose their last real dependent wait instead of
// going at once; when the outermost ends, those still without one are deleted. A file's objects
// are linked one by one as they load, so that some lack dependents for a while.
class AutoDeleteHold {
public:
    AutoDeleteHold();
    ~AutoDeleteHold();
    AutoDeleteHold(const AutoDeleteHold&) = delete;
    AutoDeleteHold& operator=(const AutoDeleteHold&) = delete;

private:
    bool outer_;
};

// Maps originals to their clones during one clone operation so that shared targets stay shared.
class RemapDir {
public:
    virtual ~RemapDir() = default;
    RefTargetHandle CloneRef(RefTargetHandle oldTarg);
    RefTargetHandle FindMapping(RefTargetHandle from) const;
    void AddEntry(RefTargetHandle from, RefTargetHandle to) { map_[from] = to; }
    void DeleteThis() { delete this; }

private:
    std::map<RefTargetHandle, RefTargetHandle> map_;
};
RemapDir& NoRemap();
RemapDir* NewRemapDir();
template <class T>
T* CloneRefHierarchy(T* obj) {
    RemapDir remap;
    return static_cast<T*>(remap.CloneRef(obj));
}
