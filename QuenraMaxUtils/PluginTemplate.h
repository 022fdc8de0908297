// The class template every plug-in class is built on. A class states its traits, its parameter
// block and its overrides; identity, the block as reference 0, sub-animatables, cloning, chunk 4000,
// editing, reset and validity come from here.
#pragma once
#include <array>
#include <span>
#include <type_traits>
#include <vector>
#include <bitmap.h>
#include <imtl.h>
#include <inode.h>
#include <iparamb2.h>
#include <maxapi.h>
#include <object.h>
#include <plugapi.h>
#include "ClassDescs.h"
#include "Exception.h"
#include "MtlFilter.h"

namespace Quenra {

inline constexpr USHORT HEADER_CHUNK = 4000;

// Where the template's unsupported operations fail; callers know them by these sites.
inline constexpr AssertSite GET_OTHER_REFERENCE_SITE{"PluginTemplate", 46};
inline constexpr AssertSite SET_OTHER_REFERENCE_SITE{"PluginTemplate", 49};
inline constexpr AssertSite OTHER_SUB_ANIM_NAME_SITE{"PluginTemplate", 52};
inline constexpr AssertSite CONTAINER_SET_AMBIENT_SITE{"PluginTemplate", 524};
inline constexpr AssertSite CONTAINER_SET_SPECULAR_SITE{"PluginTemplate", 528};
inline constexpr AssertSite CONTAINER_SET_SHININESS_SITE{"PluginTemplate", 531};

// A map's or material's sub-map slots come from its parameter table: each texture-map parameter
// declared with .subtex(slot, "Slot name", onOffParamId) is slot `slot` (numbered 0 to n-1), shown
// under that name and turned on by that check box parameter (left out: always on).
//
// The older form, a list beside the table, is still read when the traits hold one:
//   static constexpr std::array<SubMapSlot, 1> SUB_MAPS{{{"Name", mapParamId, onOffParamId or 0}}};
struct SubMapSlot {
    const char* name;
    ParamID mapId;
    ParamID onOffId; // 0: the slot is always on
};

// Materials and maps get Reset, Validity and CreateParamDlg from their host base; the other bases
// (modifiers, lights, objects, shadow types) get them here as further virtual operations.
template <class HostBase, bool = std::is_base_of_v<MtlBase, HostBase>>
class HostAdapter : public HostBase {};
template <class HostBase>
class HostAdapter<HostBase, false> : public HostBase {
public:
    virtual void Reset() = 0;
    virtual Interval Validity(TimeValue t) = 0;
    virtual ParamDlg* CreateParamDlg(HWND hwMtlEdit, IMtlParams* imp) = 0;
};

template <class Traits>
class PluginTemplate : public HostAdapter<typename Traits::HostBase> {
    using Base = typename Traits::HostBase;

public:
    static constexpr bool isMtlBase = std::is_base_of_v<MtlBase, Base>;
    static constexpr bool isModifier = std::is_base_of_v<Modifier, Base>;

    PluginTemplate() { Traits::descriptor().MakeAutoParamBlocks(this); }

    void GetClassName(MSTR& s) override { s = Traits::descriptor().ClassName(); }
    Class_ID ClassID() override { return Traits::descriptor().ClassID(); }
    SClass_ID SuperClassID() override { return Traits::SUPER_CLASS_ID; }
    void DeleteThis() override { delete this; }

    void BeginEditParams(IObjParam* ip, ULONG flags, Animatable* prev) override {
        Traits::descriptor().BeginEditParams(ip, this, flags, prev);
    }
    void EndEditParams(IObjParam* ip, ULONG flags, Animatable* next) override {
        Traits::descriptor().EndEditParams(ip, this, flags, next);
    }

    int NumRefs() override { return 1; }
    RefTargetHandle GetReference(int i) override { return i == 0 ? pblock : getOtherReference(i); }
    int NumSubs() override { return this->NumRefs(); }
    Animatable* SubAnim(int i) override { return this->GetReference(i); }
    MSTR SubAnimName(int i) override { return i == 0 ? MSTR(_M("Pblock")) : otherSubAnimName(i); }
    int NumParamBlocks() override { return 1; }
    IParamBlock2* GetParamBlock(int) override { return pblock; }
    IParamBlock2* GetParamBlockByID(BlockID) override { return pblock; }

    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage) override {
        return REF_SUCCEED;
    }

    IOResult Save(ISave* isave) override {
        return SaveInChunk(isave, HEADER_CHUNK, [&] { return Base::Save(isave); });
    }
    IOResult Load(ILoad* iload) override {
        return LoadFromChunk(iload, HEADER_CHUNK, [&] { return Base::Load(iload); });
    }

    ReferenceTarget* Clone(RemapDir& remap) override {
        auto* copy = new typename Traits::Self();
        if constexpr (isMtlBase) copy->copyHostHeader(*this);
        for (int i = 0; i < this->NumRefs(); ++i) {
            RefTargetHandle ref = this->GetReference(i);
            if (ref && this->IsRealDependency(ref)) copy->ReplaceReference(i, remap.CloneRef(ref));
        }
        this->BaseClone(this, copy, remap);
        return copy;
    }

    // Declared by the host's material base; the template adds them to the other bases.
    void Reset() override { Traits::descriptor().Reset(this, TRUE, TRUE); }
    Interval Validity(TimeValue t) override {
        Interval valid = FOREVER;
        if (pblock) pblock->GetValidity(t, valid);
        return valid;
    }
    ParamDlg* CreateParamDlg(HWND hwMtlEdit, IMtlParams* imp) override {
        ParamDlg* dlg = Traits::descriptor().CreateParamDlgs(hwMtlEdit, imp, this);
        Traits::descriptor().RestoreRolloutState();
        return dlg;
    }

    // For classes with more references than the block; the index arrives unchanged.
    virtual RefTargetHandle getOtherReference(int i) { assertionFailure(GET_OTHER_REFERENCE_SITE); }
    virtual void setOtherReference(int i, RefTargetHandle target) {
        assertionFailure(SET_OTHER_REFERENCE_SITE);
    }
    virtual MSTR otherSubAnimName(int i) { assertionFailure(OTHER_SUB_ANIM_NAME_SITE); }

    IParamBlock2* pblock = nullptr;

protected:
    void SetReference(int i, RefTargetHandle target) override {
        if (i == 0)
            pblock = dynamic_cast<IParamBlock2*>(target);
        else
            setOtherReference(i, target);
    }

    // Host header data of a material or map: the MtlBase part and the one further word of its base.
    template <class Other>
    void copyHostHeader(Other& from) {
        static_cast<MtlBase&>(*this) = static_cast<MtlBase&>(from);
        Base::CopyHostWord(from);
    }
    template <class>
    friend class PluginTemplate;
};

// Maps and materials without sub-materials: sub-map slots, the browser filter and the viewport texture.
template <class Traits>
class TexmapTemplate : public PluginTemplate<Traits> {
public:
    // One sub-map slot: its name, its map parameter and its check box parameter (-1: none).
    struct Slot {
        MSTR name;
        ParamID mapId;
        int onOffId;
    };

    ~TexmapTemplate() override { deleteHandle(); }

    int NumSubTexmaps() override { return static_cast<int>(slots().size()); }
    Texmap* GetSubTexmap(int i) override {
        return validSlot(i) ? this->pblock->GetTexmap(slots()[size_t(i)].mapId, 0) : nullptr;
    }
    void SetSubTexmap(int i, Texmap* map) override {
        if (!validSlot(i)) return;
        this->pblock->SetValue(slots()[size_t(i)].mapId, 0, static_cast<ReferenceTarget*>(map));
        this->pblock->GetDesc()->InvalidateUI();
    }
    int SubTexmapOn(int i) override {
        if (!validSlot(i) || slots()[size_t(i)].onOffId < 0) return TRUE;
        return this->pblock->GetInt(ParamID(slots()[size_t(i)].onOffId), 0);
    }
    MSTR GetSubTexmapSlotName(int i) override { return validSlot(i) ? slots()[size_t(i)].name : MSTR(); }

    // The class's slots, read once from its parameter table (or the older list in its traits).
    static const std::vector<Slot>& slots() {
        static const std::vector<Slot> table = [] {
            std::vector<Slot> t;
            if constexpr (requires { Traits::SUB_MAPS; }) {
                for (const SubMapSlot& s : Traits::SUB_MAPS)
                    t.push_back({FromUTF8(s.name), s.mapId, s.onOffId == 0 ? -1 : int(s.onOffId)});
            } else if (ParamBlockDesc2* pd = Traits::descriptor().GetParamBlockDesc(0)) {
                for (const ParamDef* d : pd->SubTexmapParams())
                    t.push_back({d->sub_name.empty() ? d->local_name : d->sub_name, d->id, int(d->sub_on)});
            }
            return t;
        }();
        return table;
    }

    BaseInterface* GetInterface(Interface_ID id) override {
        if (id == ISUBMTLMAP_BROWSERFILTER_INTERFACE) return &FilterHolder::instance();
        return PluginTemplate<Traits>::GetInterface(id);
    }
    using PluginTemplate<Traits>::GetInterface;

    SvGraphNodeReference SvTraverseAnimGraph(IGraphObjectManager*, Animatable*, int, DWORD) override {
        return {nullptr, SVT_DO_NOT_PROCEED};
    }

    // A new handle on every call; the one kept from the previous call is deleted first.
    DWORD_PTR GetActiveTexHandle(TimeValue t, TexHandleMaker& thmaker) override {
        deleteHandle();
        Bitmap* bmp = viewportBitmap(t, thmaker);
        handle_ = thmaker.CreateHandle(bmp);
        if (bmp) bmp->DeleteThis(); // the handle holds its own copy
        return handle_ ? handle_->GetHandle() : 0;
    }
    void ActivateTexDisplay(BOOL onoff) override {
        if (!onoff) deleteHandle();
    }

    // Viewport bitmap of a material; maps answer through GetVPDisplayDIB.
    virtual Bitmap* mtlViewportBitmap(TimeValue t, TexHandleMaker& thmaker) { return nullptr; }

private:
    bool validSlot(int i) const { return i >= 0 && size_t(i) < slots().size() && this->pblock; }
    Bitmap* viewportBitmap(TimeValue t, TexHandleMaker& thmaker) {
        if constexpr (std::is_base_of_v<Texmap, typename Traits::HostBase>) {
            Interval valid = NEVER;
            return this->GetVPDisplayDIB(t, thmaker, valid, FALSE, 0, 0);
        } else {
            return mtlViewportBitmap(t, thmaker);
        }
    }
    void deleteHandle() {
        if (handle_) handle_->DeleteThis();
        handle_ = nullptr;
    }

    TexHandle* handle_ = nullptr;
};

// Materials that hold sub-materials: display colours come from the first sub-material.
template <class Traits>
class MtlContainer : public PluginTemplate<Traits> {
public:
    Color GetAmbient(int mtlNum, BOOL backFace) override {
        return fromFirst(&Mtl::GetAmbient, mtlNum, backFace, Color());
    }
    Color GetDiffuse(int mtlNum, BOOL backFace) override {
        return fromFirst(&Mtl::GetDiffuse, mtlNum, backFace, Color());
    }
    Color GetSpecular(int mtlNum, BOOL backFace) override {
        return fromFirst(&Mtl::GetSpecular, mtlNum, backFace, Color());
    }
    float GetShininess(int mtlNum, BOOL backFace) override {
        return fromFirst(&Mtl::GetShininess, mtlNum, backFace, 0.f);
    }
    float GetShinStr(int mtlNum, BOOL backFace) override {
        return fromFirst(&Mtl::GetShinStr, mtlNum, backFace, 0.f);
    }
    float GetXParency(int mtlNum, BOOL backFace) override {
        return fromFirst(&Mtl::GetXParency, mtlNum, backFace, 0.f);
    }
    float GetSelfIllum(int mtlNum, BOOL backFace) override {
        return fromFirst(&Mtl::GetSelfIllum, mtlNum, backFace, 0.f);
    }
    BOOL GetSelfIllumColorOn(int mtlNum, BOOL backFace) override {
        return fromFirst(&Mtl::GetSelfIllumColorOn, mtlNum, backFace, BOOL(TRUE));
    }
    Color GetSelfIllumColor(int mtlNum, BOOL backFace) override {
        return fromFirst(&Mtl::GetSelfIllumColor, mtlNum, backFace, Color());
    }
    int VPDisplaySubMtl() override {
        for (int i = 0; i < this->NumSubMtls(); ++i)
            if (this->GetSubMtl(i)) return i;
        return -1;
    }
    void Update(TimeValue t, Interval& valid) override {
        for (int i = 0; i < this->NumSubMtls(); ++i)
            if (Mtl* m = this->GetSubMtl(i)) m->Update(t, valid);
        if (this->pblock) this->pblock->GetValidity(t, valid);
    }
    void SetAmbient(Color, TimeValue) override { assertionFailure(CONTAINER_SET_AMBIENT_SITE); }
    void SetSpecular(Color, TimeValue) override { assertionFailure(CONTAINER_SET_SPECULAR_SITE); }
    void SetShininess(float, TimeValue) override { assertionFailure(CONTAINER_SET_SHININESS_SITE); }
    void SetDiffuse(Color, TimeValue) override {}
    void Shade(ShadeContext&) override {}

private:
    template <class R>
    R fromFirst(R (Mtl::*query)(int, BOOL), int mtlNum, BOOL backFace, R none) {
        int i = VPDisplaySubMtl();
        return i < 0 ? none : (this->GetSubMtl(i)->*query)(mtlNum, backFace);
    }
};

// The host's unsupported material setters, for materials built on the texture-map layer.
template <class Traits>
class MaterialTemplate : public TexmapTemplate<Traits> {
public:
    void SetAmbient(Color, TimeValue) override { assertionFailure(Traits::SET_AMBIENT_SITE); }
    void SetSpecular(Color, TimeValue) override { assertionFailure(Traits::SET_SPECULAR_SITE); }
    void SetShininess(float, TimeValue) override { assertionFailure(Traits::SET_SHININESS_SITE); }
    void SetDiffuse(Color, TimeValue) override {}
    void Shade(ShadeContext&) override {}
    BOOL SupportsShaders() override { return FALSE; }
    BOOL SupportsRenderElements() override { return FALSE; }
    float EvalDisplacement(ShadeContext&) override { return 0.f; }
    Interval DisplacementValidity(TimeValue) override { return FOREVER; }
};

} // namespace Quenra
