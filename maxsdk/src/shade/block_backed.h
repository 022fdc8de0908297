// Host classes of the material layer that keep their settings in one parameter block (reference 0)
// and a render copy refreshed from it on the main thread: everything but the copy itself.
#pragma once
#include "imtl.h"
#include "iparamb2.h"
#include "plugapi.h"

template <class Base, class Self>
class BlockBacked : public Base {
public:
    int NumRefs() override { return 1; }
    RefTargetHandle GetReference(int i) override { return i == 0 ? pblock_ : nullptr; }
    int NumSubs() override { return 1; }
    Animatable* SubAnim(int i) override { return i == 0 ? pblock_ : nullptr; }
    MSTR SubAnimName(int i) override { return i == 0 ? MSTR(_M("Parameters")) : MSTR(); }
    int NumParamBlocks() override { return 1; }
    IParamBlock2* GetParamBlock(int i) override { return i == 0 ? pblock_ : nullptr; }
    IParamBlock2* GetParamBlockByID(BlockID id) override { return id == 0 ? pblock_ : nullptr; }

    RefResult NotifyRefChanged(const Interval&, RefTargetHandle hTarget, PartID&,
                               RefMessage message) override {
        if (hTarget == pblock_ && message == REFMSG_CHANGE) refresh();
        return REF_SUCCEED;
    }

    ReferenceTarget* Clone(RemapDir& remap) override {
        auto* copy = new Self();
        static_cast<MtlBase&>(*copy) = *this;
        if (pblock_) copy->ReplaceReference(0, remap.CloneRef(pblock_));
        BlockBacked* base = copy; // the render copy's members are this layer's own
        base->time_ = time_;
        base->refresh();
        this->BaseClone(this, copy, remap);
        return copy;
    }

    // The MtlBase header in chunk 4000; the block is saved by the host as reference 0.
    IOResult Save(ISave* isave) override {
        return SaveInChunk(isave, kHeaderChunk, [&] { return MtlBase::Save(isave); });
    }
    IOResult Load(ILoad* iload) override {
        return LoadFromChunk(iload, kHeaderChunk, [&] { return MtlBase::Load(iload); });
    }

    void Update(TimeValue t, Interval& valid) override {
        time_ = t;
        refresh();
        if (pblock_) pblock_->GetValidity(t, valid);
    }
    void Reset() override { Self::descriptor().Reset(this, TRUE, TRUE); }
    Interval Validity(TimeValue t) override {
        Interval valid = FOREVER;
        if (pblock_) pblock_->GetValidity(t, valid);
        return valid;
    }
    ParamDlg* CreateParamDlg(HWND hwMtlEdit, IMtlParams* imp) override {
        return Self::descriptor().CreateParamDlgs(hwMtlEdit, imp, this);
    }

protected:
    static constexpr USHORT kHeaderChunk = 4000;
    // Rebuilds the render copy from the block at time_ (main thread only).
    virtual void refresh() = 0;
    void SetReference(int i, RefTargetHandle rtarg) override {
        if (i != 0) return;
        pblock_ = dynamic_cast<IParamBlock2*>(rtarg);
        refresh();
    }

    IParamBlock2* pblock_ = nullptr;
    TimeValue time_ = 0;
};
