// Building blocks of the test library's classes: a descriptor and an object whose state is one
// parameter block (reference 0), over any SDK base class.
#pragma once
#include <iparamb2.h>
#include <plugapi.h>

namespace QTest {

// TestCd is a ClassDesc2 for T. It uses one name for both ClassName and InternalName and files
// every class under the QTest category. Create needs T::Base, which BlockObject provides.
template <class T>
class TestCd : public ClassDesc2 {
public:
    // Only the name pointer is stored, so the string must outlive the descriptor; the callers pass
    // literals.
    TestCd(const MCHAR* name, SClass_ID sid, Class_ID id) : name_(name), sid_(sid), id_(id) {}
    int IsPublic() override { return TRUE; }
    // The object handed out as its SDK base class, as the host expects.
    void* Create(BOOL) override { return static_cast<typename T::Base*>(new T()); }
    const MCHAR* ClassName() override { return name_; }
    const MCHAR* InternalName() override { return name_; }
    SClass_ID SuperClassID() override { return sid_; }
    Class_ID ClassID() override { return id_; }
    const MCHAR* Category() override { return L"QTest"; }

private:
    // The descriptor neither copies nor owns this string.
    const MCHAR* name_;
    SClass_ID sid_;
    Class_ID id_;
};

// BlockObject is a CRTP base: Self must supply a static descriptor(). It exposes exactly one
// reference, one sub-anim and one parameter block, all at index 0 and all the same pblock. Any
// other index yields null.
template <class Self, class B>
class BlockObject : public B {
public:
    using Base = B;
    // MakeAutoParamBlocks creates the blocks the descriptor lists and installs them through
    // SetReference(0, ...), which fills pblock.
    BlockObject() { Self::descriptor().MakeAutoParamBlocks(this); }
    void GetClassName(MSTR& s) override { s = Self::descriptor().ClassName(); }
    Class_ID ClassID() override { return Self::descriptor().ClassID(); }
    SClass_ID SuperClassID() override { return Self::descriptor().SuperClassID(); }
    int NumRefs() override { return 1; }
    RefTargetHandle GetReference(int i) override { return i == 0 ? pblock : nullptr; }
    int NumSubs() override { return 1; }
    Animatable* SubAnim(int i) override { return i == 0 ? pblock : nullptr; }
    MSTR SubAnimName(int i) override { return i == 0 ? MSTR(L"Parameters") : MSTR(); }
    int NumParamBlocks() override { return 1; }
    IParamBlock2* GetParamBlock(int i) override { return i == 0 ? pblock : nullptr; }
    // The block is matched by its id, not its index. With no block yet, the result is null.
    IParamBlock2* GetParamBlockByID(BlockID id) override {
        return pblock && pblock->ID() == id ? pblock : nullptr;
    }
    // Changes in the block need no reaction, so every message is simply accepted.
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage) override {
        return REF_SUCCEED;
    }
    // The new Self already has its own block from its constructor; ReplaceReference swaps in the
    // remapped clone of this block. The remap entry for this object is added before the block is
    // cloned.
    ReferenceTarget* Clone(RemapDir& remap) override {
        auto* copy = new Self();
        remap.AddEntry(this, copy);
        copy->ReplaceReference(0, remap.CloneRef(pblock));
        this->BaseClone(this, copy, remap);
        return copy;
    }
    void BeginEditParams(IObjParam* ip, ULONG flags, Animatable* prev) override {
        Self::descriptor().BeginEditParams(ip, this, flags, prev);
    }
    void EndEditParams(IObjParam* ip, ULONG flags, Animatable* next) override {
        Self::descriptor().EndEditParams(ip, this, flags, next);
    }

    // pblock is null until the constructor's MakeAutoParamBlocks sets reference 0.
    IParamBlock2* pblock = nullptr;

protected:
    // Uses dynamic_cast, so a null or non-block target leaves pblock null, and indices other than
    // 0 are ignored.
    void SetReference(int i, RefTargetHandle r) override {
        if (i == 0) pblock = dynamic_cast<IParamBlock2*>(r);
    }
};

// The library's class table, in LibClassDesc order.
ClassDesc2& paramsDescriptor();
ClassDesc2& targetDescriptor();
ClassDesc2& checkerDescriptor();
ClassDesc2& markerDescriptor();

} // namespace QTest
