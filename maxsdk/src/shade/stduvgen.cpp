/*
 * Implements the standard UV generator, which turns a shading point into texture coordinates for a
 * map. Nineteen scene-stored parameters live in a parameter block whose description also builds
 * and binds the coordinates rollout from the template here. refresh condenses the block at time_
 * into state_: one matrix for offset, rotation, tiling and mirroring, plus the tiling bits and
 * source choices. At shading time, source picks the raw UVW, transformed swaps axes, applies the
 * matrix and derives a filter footprint, and GetUV or sampleAt wraps or mirrors each axis.
 * EvalUVMap and EvalUVMapMono sample the map at the result.
 */
#include <algorithm>
#include <cmath>
#include "block_backed.h"
#include "imtl.h"
#include "iparamb2.h"
#include "iparamm2.h"
#include "plugapi.h"

namespace {

// Stored in scenes: never renumber, retype or reuse.
enum UVGenParam : ParamID {
    pUOffset = 0,
    pVOffset = 1,
    pUTiling = 2,
    pVTiling = 3,
    pUAngle = 4,
    pVAngle = 5,
    pWAngle = 6,
    pBlur = 7,
    pBlurOffset = 8,
    pUTile = 9,
    pVTile = 10,
    pUMirror = 11,
    pVMirror = 12,
    pMapChannel = 13,
    pUvwSource = 14,
    pAxis = 15,
    pRealWorldScale = 16,
    pCoordMapping = 17,
    pSlotType = 18,
};

// Like the output descriptor, this one is not public: instances come from Create or
// NewDefaultStdUVGen.
class StdUVGenCd : public ClassDesc2 {
public:
    int IsPublic() override { return FALSE; }
    void* Create(BOOL) override;
    const MCHAR* ClassName() override { return _M("StdUVGen"); }
    const MCHAR* InternalName() override { return _M("StdUVGen"); }
    SClass_ID SuperClassID() override { return UVGEN_CLASS_ID; }
    Class_ID ClassID() override { return STDUV_CLASS_ID; }
    const MCHAR* Category() override { return _M(""); }
};

// The host's coordinates rollout, which maps with a UV generator add to their own dialog.
enum UVGenCtrl : int {
    // IDs count up from 900 in the order listed, so inserting an entry renumbers every entry after
    // it. The template and the parameter bindings below both refer to these names.
    IDC_UV_REAL_WORLD = 900,
    IDC_UV_UOFFS_EDIT,
    IDC_UV_UOFFS_SPIN,
    IDC_UV_VOFFS_EDIT,
    IDC_UV_VOFFS_SPIN,
    IDC_UV_USCL_EDIT,
    IDC_UV_USCL_SPIN,
    IDC_UV_VSCL_EDIT,
    IDC_UV_VSCL_SPIN,
    IDC_UV_UMIRROR,
    IDC_UV_VMIRROR,
    IDC_UV_UTILE,
    IDC_UV_VTILE,
    IDC_UV_UANG_EDIT,
    IDC_UV_UANG_SPIN,
    IDC_UV_VANG_EDIT,
    IDC_UV_VANG_SPIN,
    IDC_UV_WANG_EDIT,
    IDC_UV_WANG_SPIN,
    IDC_UV_AXIS_UV,
    IDC_UV_AXIS_VW,
    IDC_UV_AXIS_WU,
    IDC_UV_BLUR_EDIT,
    IDC_UV_BLUR_SPIN,
    IDC_UV_BLUROFFS_EDIT,
    IDC_UV_BLUROFFS_SPIN,
    IDC_UV_SOURCE,
    IDC_UV_CHANNEL_EDIT,
    IDC_UV_CHANNEL_SPIN,
    IDC_UV_ENV_MAPPING,
};

// Each entry gives an ID, a control kind and a label. A spinner's edit field is its own entry, and
// the parameter definitions pair the two IDs.
const DialogTemplate coordinatesTemplate{0x0C20,
                                         {
                                             {IDC_UV_REAL_WORLD, CtrlKind::CheckBox, L"Use Real-World Scale"},
                                             {IDC_UV_UOFFS_EDIT, CtrlKind::Edit, L""},
                                             {IDC_UV_UOFFS_SPIN, CtrlKind::Spinner, L"U Offset:"},
                                             {IDC_UV_VOFFS_EDIT, CtrlKind::Edit, L""},
                                             {IDC_UV_VOFFS_SPIN, CtrlKind::Spinner, L"V Offset:"},
                                             {IDC_UV_USCL_EDIT, CtrlKind::Edit, L""},
                                             {IDC_UV_USCL_SPIN, CtrlKind::Spinner, L"U Tiling:"},
                                             {IDC_UV_VSCL_EDIT, CtrlKind::Edit, L""},
                                             {IDC_UV_VSCL_SPIN, CtrlKind::Spinner, L"V Tiling:"},
                                             {IDC_UV_UMIRROR, CtrlKind::CheckBox, L"U Mirror"},
                                             {IDC_UV_VMIRROR, CtrlKind::CheckBox, L"V Mirror"},
                                             {IDC_UV_UTILE, CtrlKind::CheckBox, L"U Tile"},
                                             {IDC_UV_VTILE, CtrlKind::CheckBox, L"V Tile"},
                                             {IDC_UV_UANG_EDIT, CtrlKind::Edit, L""},
                                             {IDC_UV_UANG_SPIN, CtrlKind::Spinner, L"U Angle:"},
                                             {IDC_UV_VANG_EDIT, CtrlKind::Edit, L""},
                                             {IDC_UV_VANG_SPIN, CtrlKind::Spinner, L"V Angle:"},
                                             {IDC_UV_WANG_EDIT, CtrlKind::Edit, L""},
                                             {IDC_UV_WANG_SPIN, CtrlKind::Spinner, L"W Angle:"},
                                             {IDC_UV_AXIS_UV, CtrlKind::RadioButton, L"UV"},
                                             {IDC_UV_AXIS_VW, CtrlKind::RadioButton, L"VW"},
                                             {IDC_UV_AXIS_WU, CtrlKind::RadioButton, L"WU"},
                                             {IDC_UV_BLUR_EDIT, CtrlKind::Edit, L""},
                                             {IDC_UV_BLUR_SPIN, CtrlKind::Spinner, L"Blur:"},
                                             {IDC_UV_BLUROFFS_EDIT, CtrlKind::Edit, L""},
                                             {IDC_UV_BLUROFFS_SPIN, CtrlKind::Spinner, L"Blur offset:"},
                                             {IDC_UV_SOURCE, CtrlKind::ComboBox, L"Mapping:"},
                                             {IDC_UV_CHANNEL_EDIT, CtrlKind::Edit, L""},
                                             {IDC_UV_CHANNEL_SPIN, CtrlKind::Spinner, L"Map Channel:"},
                                             {IDC_UV_ENV_MAPPING, CtrlKind::ComboBox, L"Environ mapping:"},
                                         }};

// P_AUTO_UI makes the parameter map build the rollout from coordinatesTemplate and bind each
// control named through spinner, checkbox, combo or radio. Ranges: blur is 0..100, blur offset
// 0..1, map channel 0..99. The uvwSource combo lists an explicit value for each item; the
// coordMapping combo lists none. slotType has no control and changes only through InitSlotType.
StdUVGenCd& uvgenCd() {
    static StdUVGenCd cd;
    static ParamBlockDesc2 pb(
        PBlockHeader{0, "StdUVGenPb", "Coordinates", &cd, P_AUTO_CONSTRUCT | P_AUTO_UI | P_VERSION, 1, 0},
        {{0, &coordinatesTemplate, L"Coordinates", 0, 0, nullptr}},
        {
            PFloat(pUOffset, "uOffset", P_ANIMATABLE)
                .def(0.f)
                .spinner(EDITTYPE_FLOAT, IDC_UV_UOFFS_EDIT, IDC_UV_UOFFS_SPIN),
            PFloat(pVOffset, "vOffset", P_ANIMATABLE)
                .def(0.f)
                .spinner(EDITTYPE_FLOAT, IDC_UV_VOFFS_EDIT, IDC_UV_VOFFS_SPIN),
            PFloat(pUTiling, "uTiling", P_ANIMATABLE)
                .def(1.f)
                .spinner(EDITTYPE_FLOAT, IDC_UV_USCL_EDIT, IDC_UV_USCL_SPIN),
            PFloat(pVTiling, "vTiling", P_ANIMATABLE)
                .def(1.f)
                .spinner(EDITTYPE_FLOAT, IDC_UV_VSCL_EDIT, IDC_UV_VSCL_SPIN),
            PAngle(pUAngle, "uAngle", P_ANIMATABLE)
                .def(0.f)
                .spinner(EDITTYPE_FLOAT, IDC_UV_UANG_EDIT, IDC_UV_UANG_SPIN),
            PAngle(pVAngle, "vAngle", P_ANIMATABLE)
                .def(0.f)
                .spinner(EDITTYPE_FLOAT, IDC_UV_VANG_EDIT, IDC_UV_VANG_SPIN),
            PAngle(pWAngle, "wAngle", P_ANIMATABLE)
                .def(0.f)
                .spinner(EDITTYPE_FLOAT, IDC_UV_WANG_EDIT, IDC_UV_WANG_SPIN),
            PFloat(pBlur, "blur", P_ANIMATABLE)
                .def(1.f)
                .range(0.f, 100.f)
                .spinner(EDITTYPE_FLOAT, IDC_UV_BLUR_EDIT, IDC_UV_BLUR_SPIN),
            PFloat(pBlurOffset, "blurOffset", P_ANIMATABLE)
                .def(0.f)
                .range(0.f, 1.f)
                .spinner(EDITTYPE_FLOAT, IDC_UV_BLUROFFS_EDIT, IDC_UV_BLUROFFS_SPIN),
            PBool(pUTile, "uTile").def(true).checkbox(IDC_UV_UTILE),
            PBool(pVTile, "vTile").def(true).checkbox(IDC_UV_VTILE),
            PBool(pUMirror, "uMirror").def(false).checkbox(IDC_UV_UMIRROR),
            PBool(pVMirror, "vMirror").def(false).checkbox(IDC_UV_VMIRROR),
            PInt(pMapChannel, "mapChannel")
                .def(1)
                .range(0, 99)
                .spinner(EDITTYPE_INT, IDC_UV_CHANNEL_EDIT, IDC_UV_CHANNEL_SPIN),
            PInt(pUvwSource, "uvwSource")
                .def(UVWSRC_EXPLICIT)
                .range(UVWSRC_EXPLICIT, UVWSRC_WORLDXYZ)
                .combo(IDC_UV_SOURCE,
                       {"Explicit Map Channel", "Vertex Color Channel", "Planar from Object XYZ",
                        "Planar from World XYZ"},
                       {UVWSRC_EXPLICIT, UVWSRC_EXPLICIT2, UVWSRC_OBJXYZ, UVWSRC_WORLDXYZ}),
            PInt(pAxis, "axis")
                .def(AXIS_UV)
                .range(AXIS_UV, AXIS_WU)
                .radio({IDC_UV_AXIS_UV, IDC_UV_AXIS_VW, IDC_UV_AXIS_WU}),
            PBool(pRealWorldScale, "realWorldScale").def(false).checkbox(IDC_UV_REAL_WORLD),
            PInt(pCoordMapping, "coordMapping")
                .def(UVMAP_EXPLICIT)
                .range(UVMAP_EXPLICIT, UVMAP_SCREEN_ENV)
                .combo(IDC_UV_ENV_MAPPING, {"Explicit", "Spherical Environment", "Cylindrical Environment",
                                            "Shrink-wrap Environment", "Screen"}),
            PInt(pSlotType, "slotType").def(MAPSLOT_TEXTURE).range(MAPSLOT_TEXTURE, MAPSLOT_BACKGROUND),
        });
    (void)pb;
    return cd;
}

// One axis after the transform: wrapped, mirrored or left as it is.
float tileAxis(float x, bool wrap, bool mirror) {
    // Mirror wins when both mirror and wrap are set. The period is 2: the first half runs forward,
    // the second runs back. Examples: x = 2.3 gives f = 0.3. x = 1.4 gives f = 1.4, returned as
    // 0.6. x = -0.3 gives f = 1.7, returned as 0.3.
    if (mirror) {
        float f = x - 2.f * std::floor(x * 0.5f);
        return f > 1.f ? 2.f - f : f;
    }
    // Wrap keeps the fraction, so -0.25 becomes 0.75. With neither flag, x passes through
    // unchanged and may lie outside 0..1.
    if (wrap) return x - std::floor(x);
    return x;
}

class StdUVGenImpl final : public BlockBacked<StdUVGen, StdUVGenImpl> {
public:
    static ClassDesc2& descriptor() { return uvgenCd(); }
    // refresh runs at once, so state_ matches the new block before any shading call.
    StdUVGenImpl() {
        uvgenCd().MakeAutoParamBlocks(this);
        refresh();
    }

    void GetClassName(MSTR& s) override { s = _M("StdUVGen"); }
    // Tells the renderer which per-point data source will read. An explicit source on channel 0
    // asks for MTLREQ_UV2, the same as the vertex-colour source, which reads UVW(0). Other
    // explicit channels ask for MTLREQ_UV. Object XYZ needs MTLREQ_OXYZ. World XYZ and any other
    // value fall to MTLREQ_XYZ.
    ULONG Requirements(int) override {
        switch (state_.source) {
        case UVWSRC_EXPLICIT:
            return state_.channel == 0 ? MTLREQ_UV2 : MTLREQ_UV;
        case UVWSRC_EXPLICIT2:
            return MTLREQ_UV2;
        case UVWSRC_OBJXYZ:
            return MTLREQ_OXYZ;
        default:
            return MTLREQ_XYZ;
        }
    }

    // Wraps or mirrors like sampleAt, but never rejects a point outside the unit square on an
    // untiled axis. duv is the blurred footprint from transformed.
    void GetUV(ShadeContext& sc, Point2& uv, Point2& duv) override {
        Point3 p;
        Point2 d;
        transformed(sc, p, d);
        uv = Point2(tileAxis(p.x, state_.tiling & U_WRAP, state_.tiling & U_MIRROR),
                    tileAxis(p.y, state_.tiling & V_WRAP, state_.tiling & V_MIRROR));
        duv = d;
    }
    // This is the matrix refresh built, including the doubling on mirrored axes.
    void GetUVTransform(Matrix3& uvtrans) override { uvtrans = state_.tm; }
    int GetTextureTiling() override { return state_.tiling; }
    // Each bit is written to its boolean parameter. GetTextureTiling and GetFlag read
    // state_.tiling, so they see the change only after refresh.
    void SetTextureTiling(int tiling) override {
        setInt(pUTile, (tiling & U_WRAP) != 0);
        setInt(pVTile, (tiling & V_WRAP) != 0);
        setInt(pUMirror, (tiling & U_MIRROR) != 0);
        setInt(pVMirror, (tiling & V_MIRROR) != 0);
    }
    int GetUVWSource() override { return state_.source; }
    void SetUVWSource(int s) override { setInt(pUvwSource, s); }
    int GetMapChannel() override { return state_.channel; }
    void SetMapChannel(int ch) override { setInt(pMapChannel, ch); }
    int GetSlotType() override { return state_.slot; }
    // An environment or background slot that is still on explicit mapping switches to spherical;
    // an environment mapping already chosen is kept. Any other slot forces explicit mapping. The
    // test reads state_.mapping, which is the value as of the last refresh.
    void InitSlotType(int sType) override {
        setInt(pSlotType, sType);
        bool env = sType == MAPSLOT_ENVIRON || sType == MAPSLOT_BACKGROUND;
        if (env && state_.mapping == UVMAP_EXPLICIT) setInt(pCoordMapping, UVMAP_SPHERE_ENV);
        if (!env) setInt(pCoordMapping, UVMAP_EXPLICIT);
    }
    int GetAxis() override { return state_.axis; }
    void SetAxis(int axis) override { setInt(pAxis, axis); }

    // A point that sampleAt rejects gives transparent black, and the sampler is not called.
    // Filtered sampling with duv is used only when both the caller and the shade context ask for
    // it.
    AColor EvalUVMap(ShadeContext& sc, MapSampler* samp, BOOL filter) override {
        Point2 uv, duv;
        if (!sampleAt(sc, uv, duv)) return AColor(0.f, 0.f, 0.f, 0.f);
        if (filter && sc.filterMaps) return samp->SampleFilter(sc, uv.x, uv.y, duv.x, duv.y);
        return samp->Sample(sc, uv.x, uv.y);
    }
    // Same path as EvalUVMap with a scalar result; a rejected point gives 0.
    float EvalUVMapMono(ShadeContext& sc, MapSampler* samp, BOOL filter) override {
        Point2 uv, duv;
        if (!sampleAt(sc, uv, duv)) return 0.f;
        if (filter && sc.filterMaps) return samp->SampleMonoFilter(sc, uv.x, uv.y, duv.x, duv.y);
        return samp->SampleMono(sc, uv.x, uv.y);
    }

    // The setters write the block at t. state_, which shading reads, follows only after refresh.
    void SetUOffs(float f, TimeValue t) override { setFloat(pUOffset, f, t); }
    void SetVOffs(float f, TimeValue t) override { setFloat(pVOffset, f, t); }
    void SetUScl(float f, TimeValue t) override { setFloat(pUTiling, f, t); }
    void SetVScl(float f, TimeValue t) override { setFloat(pVTiling, f, t); }
    void SetUAng(float f, TimeValue t) override { setFloat(pUAngle, f, t); }
    void SetVAng(float f, TimeValue t) override { setFloat(pVAngle, f, t); }
    void SetWAng(float f, TimeValue t) override { setFloat(pWAngle, f, t); }
    void SetBlur(float f, TimeValue t) override { setFloat(pBlur, f, t); }
    void SetBlurOffs(float f, TimeValue t) override { setFloat(pBlurOffset, f, t); }
    // The getters read the block rather than state_, so they see new values first. Without a block
    // they return 0, even for the tiling values whose default is 1.
    float GetUOffs(TimeValue t) override { return getFloat(pUOffset, t); }
    float GetVOffs(TimeValue t) override { return getFloat(pVOffset, t); }
    float GetUScl(TimeValue t) override { return getFloat(pUTiling, t); }
    float GetVScl(TimeValue t) override { return getFloat(pVTiling, t); }
    float GetUAng(TimeValue t) override { return getFloat(pUAngle, t); }
    float GetVAng(TimeValue t) override { return getFloat(pVAngle, t); }
    float GetWAng(TimeValue t) override { return getFloat(pWAngle, t); }
    float GetBlur(TimeValue t) override { return getFloat(pBlur, t); }
    float GetBlurOffs(TimeValue t) override { return getFloat(pBlurOffset, t); }
    // Each of the four tiling bits present in f sets its parameter to val != 0; other bits are
    // ignored.
    void SetFlag(ULONG f, ULONG val) override {
        if (f & U_WRAP) setInt(pUTile, val != 0);
        if (f & V_WRAP) setInt(pVTile, val != 0);
        if (f & U_MIRROR) setInt(pUMirror, val != 0);
        if (f & V_MIRROR) setInt(pVMirror, val != 0);
    }
    // True when any requested bit is set in the cached tiling, as of the last refresh.
    int GetFlag(ULONG f) override { return (state_.tiling & int(f)) != 0; }
    void SetCoordMapping(int m) override { setInt(pCoordMapping, m); }
    int GetCoordMapping() override { return state_.mapping; }
    void SetUseRealWorldScale(BOOL on) override { setInt(pRealWorldScale, on != 0); }
    BOOL GetUseRealWorldScale() override { return state_.realWorld; }

private:
    // Render copy: filled on the main thread (Update, parameter changes), read by GetUV.
    struct State {
        // Maps raw UVW to untiled texture space; built by refresh.
        Matrix3 tm;
        // These defaults match the block's defaults: both axes wrap, and neither mirrors.
        int tiling = U_WRAP | V_WRAP;
        int channel = 1, source = UVWSRC_EXPLICIT, axis = AXIS_UV;
        int slot = MAPSLOT_TEXTURE, mapping = UVMAP_EXPLICIT;
        BOOL realWorld = FALSE;
        float blur = 1.f, blurOffset = 0.f;
    };

    float getFloat(ParamID id, TimeValue t) { return pblock_ ? pblock_->GetFloat(id, t) : 0.f; }
    void setFloat(ParamID id, float v, TimeValue t) {
        if (pblock_) pblock_->SetValue(id, t, v);
    }
    void setInt(ParamID id, int v) {
        if (pblock_) pblock_->SetValue(id, 0, v);
    }

    void refresh() override {
        if (!pblock_) return;
        IParamBlock2& pb = *pblock_;
        TimeValue t = time_;
        State s;
        s.realWorld = pb.GetInt(pRealWorldScale, t);
        // The pivot for rotation and tiling is the map's centre (0.5, 0.5), or the origin when
        // real-world scale is on.
        Point3 c = s.realWorld ? Point3() : Point3(0.5f, 0.5f, 0.f);
        Point3 off(pb.GetFloat(pUOffset, t), pb.GetFloat(pVOffset, t), 0.f);
        // Order: shift by -(offset + pivot), rotate by the U, V and W angles negated, scale by
        // tiling, shift back by the pivot, then double mirrored axes. Example with U offset 0.1, U
        // tiling 2 and no rotation or mirror: u 0.3 becomes 0.3 - 0.6 = -0.3, then -0.6 after
        // scaling, then -0.1 after the shift back.
        Matrix3 tm = TransMatrix(-(off + c));
        tm *= RotateXMatrix(-pb.GetFloat(pUAngle, t));
        tm *= RotateYMatrix(-pb.GetFloat(pVAngle, t));
        tm *= RotateZMatrix(-pb.GetFloat(pWAngle, t));
        tm *= ScaleMatrix(Point3(pb.GetFloat(pUTiling, t), pb.GetFloat(pVTiling, t), 1.f));
        tm *= TransMatrix(c);
        bool mu = pb.GetInt(pUMirror, t), mv = pb.GetInt(pVMirror, t);
        // A mirrored tile holds the image twice (as is, then reflected).
        tm *= ScaleMatrix(Point3(mu ? 2.f : 1.f, mv ? 2.f : 1.f, 1.f));
        s.tm = tm;
        // Mirror bits sit beside the wrap bits. tileAxis tests mirror first, so mirror decides
        // when both are set.
        s.tiling = (pb.GetInt(pUTile, t) ? U_WRAP : 0) | (pb.GetInt(pVTile, t) ? V_WRAP : 0) |
                   (mu ? U_MIRROR : 0) | (mv ? V_MIRROR : 0);
        s.channel = pb.GetInt(pMapChannel, t);
        s.source = pb.GetInt(pUvwSource, t);
        s.axis = pb.GetInt(pAxis, t);
        s.slot = pb.GetInt(pSlotType, t);
        s.mapping = pb.GetInt(pCoordMapping, t);
        s.blur = pb.GetFloat(pBlur, t);
        s.blurOffset = pb.GetFloat(pBlurOffset, t);
        state_ = s;
    }

    // The point's UVW before the transform, with its per-component footprint.
    void source(ShadeContext& sc, Point3& p, Point3& d) {
        // Environment projections apply only to environment or background slots with a
        // non-explicit mapping. In any other case the surface sources below are used, so a texture
        // slot ignores the mapping.
        bool env = state_.slot == MAPSLOT_ENVIRON || state_.slot == MAPSLOT_BACKGROUND;
        if (env && state_.mapping != UVMAP_EXPLICIT) {
            // Screen mapping takes the UV and footprint straight from the shade context and skips
            // the direction math.
            if (state_.mapping == UVMAP_SCREEN_ENV) {
                Point2 uv, duv;
                sc.ScreenUV(uv, duv);
                p = Point3(uv.x, uv.y, 0.f);
                d = Point3(duv.x, duv.y, 0.f);
                return;
            }
            // World Z is up; u runs around it, starting behind -Y.
            Point3 dir = sc.VectorTo(sc.V(), REF_WORLD).Normalize();
            float z = std::clamp(dir.z, -1.f, 1.f);
            // atan2(x, -y) is 0 for a view along -Y, π/2 along +X and ±π along +Y. After / TWOPI +
            // 0.5 these give u 0.5, 0.75 and the seam at 0 or 1.
            float around = std::atan2(dir.x, -dir.y);
            // Every projection uses the same footprint on u and v: the ray cone angle as a
            // fraction of π.
            float cone = std::fabs(sc.RayConeAngle()) / PI;
            switch (state_.mapping) {
            case UVMAP_SPHERE_ENV:
                // Spherical v is the latitude asin(z) / π + 0.5: the horizon maps to 0.5, straight
                // up to 1 and straight down to 0.
                p = Point3(around / TWOPI + 0.5f, std::asin(z) / PI + 0.5f, 0.f);
                break;
            case UVMAP_CYL_ENV:
                // Cylindrical v is 0.5 plus half the tangent of the elevation, so 45° up gives
                // exactly 1 and steeper views pass 1. The 1e-6 floor keeps straight up or down
                // finite.
                p = Point3(around / TWOPI + 0.5f, 0.5f + 0.5f * z / std::max(std::hypot(dir.x, dir.y), 1e-6f),
                           0.f);
                break;
            default: { // shrink-wrap: the zenith at the centre, the nadir on the rim
                // rho is the angle from straight up divided by π: 0 at the zenith, 1 at the nadir.
                // The image is therefore a disc of radius 0.5 about (0.5, 0.5), placed around it
                // by the view's azimuth phi.
                float rho = std::acos(z) / PI, phi = std::atan2(dir.y, dir.x);
                p = Point3(0.5f + 0.5f * rho * std::cos(phi), 0.5f + 0.5f * rho * std::sin(phi), 0.f);
                break;
            }
            }
            d = Point3(cone, cone, 0.f);
            return;
        }
        // UVWSRC_EXPLICIT and any unlisted value read the channel stored in state_. The
        // vertex-colour source always reads channel 0.
        switch (state_.source) {
        case UVWSRC_OBJXYZ:
            p = sc.PObj();
            d = sc.DPObj();
            break;
        case UVWSRC_WORLDXYZ:
            p = sc.PointTo(sc.P(), REF_WORLD);
            d = sc.DP();
            break;
        case UVWSRC_EXPLICIT2:
            p = sc.UVW(0);
            d = sc.DUVW(0);
            break;
        default:
            p = sc.UVW(state_.channel);
            d = sc.DUVW(state_.channel);
            break;
        }
    }

    // Transformed, untiled coordinates and the footprint in them.
    void transformed(ShadeContext& sc, Point3& p, Point2& duv) {
        Point3 raw, draw;
        source(sc, raw, draw);
        // The axis choice permutes components before the matrix: VW turns (u, v, w) into (v, w,
        // u), and WU turns it into (w, u, v). The matrix's U and V then act on the chosen pair.
        auto pick = [&](const Point3& q) {
            switch (state_.axis) {
            case AXIS_VW:
                return Point3(q.y, q.z, q.x);
            case AXIS_WU:
                return Point3(q.z, q.x, q.y);
            default:
                return q;
            }
        };
        raw = pick(raw);
        draw = pick(draw);
        p = state_.tm.PointTransform(raw);
        const Matrix3& m = state_.tm;
        // Each output axis's footprint is the sum of |d component × matrix entry| down that
        // column, which bounds how far the point can move. Row 3 holds translation and is left
        // out. Example: d (0.01, 0.02, 0), U tiling 2, no rotation, blur 1, offset 0 gives duv.x =
        // 0.02.
        auto spread = [&](int col) {
            return std::fabs(draw.x * m.GetRow(0)[col]) + std::fabs(draw.y * m.GetRow(1)[col]) +
                   std::fabs(draw.z * m.GetRow(2)[col]);
        };
        duv =
            Point2(spread(0) * state_.blur + state_.blurOffset, spread(1) * state_.blur + state_.blurOffset);
    }

    // False outside the unit square on an axis without tiling.
    bool sampleAt(ShadeContext& sc, Point2& uv, Point2& duv) {
        Point3 p;
        transformed(sc, p, duv);
        // An axis counts as tiled if it has wrap or mirror. On an untiled axis the transformed
        // value must lie within 0..1 inclusive, or the whole sample is rejected.
        bool tu = state_.tiling & (U_WRAP | U_MIRROR), tv = state_.tiling & (V_WRAP | V_MIRROR);
        if ((!tu && (p.x < 0.f || p.x > 1.f)) || (!tv && (p.y < 0.f || p.y > 1.f))) return false;
        uv = Point2(tileAxis(p.x, state_.tiling & U_WRAP, state_.tiling & U_MIRROR),
                    tileAxis(p.y, state_.tiling & V_WRAP, state_.tiling & V_MIRROR));
        return true;
    }

    State state_;
};

// Cast to ReferenceTarget* for the same reason as the output generator's Create.
void* StdUVGenCd::Create(BOOL) { return static_cast<ReferenceTarget*>(new StdUVGenImpl()); }

// Registers the descriptor during static initialization.
const bool registered = ClassDirectory::Get().AddClass(&uvgenCd());

} // namespace

// The caller owns the new object; its block exists and state_ is filled before it returns.
StdUVGen* NewDefaultStdUVGen() { return new StdUVGenImpl(); }
ClassDesc2* GetStdUVGenDesc() { return &uvgenCd(); }
