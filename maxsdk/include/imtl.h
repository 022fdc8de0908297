// Materials, texture maps and shading: the MtlBase/Mtl/Texmap bases, the shade context maps are
// evaluated with, the standard UV generator and texture output, material-editor dialogs, and the
// material editor's sample sphere with its swatch renderer.
//
// Threads: Update, Reset, setters and Save/Load run on the main thread; EvalColor, EvalMono,
// EvalNormalPerturb, UVGen::GetUV/EvalUVMap and TextureOutput::Filter may run on many render threads
// at once and read only what the last Update left. A ShadeContext belongs to one thread.
#pragma once
#include <cstdint>
#include <string>
#include <vector>
#include "assetmanagement.h"
#include "bitmap.h"
#include "geom.h"
#include "gfx.h"
#include "ioapi.h"
#include "ref.h"

class INode;
class IParamMap2;
class Renderer;
class ClassDesc2;
class Texmap;
class Mtl;
class UVGen;
class TextureOutput;

inline constexpr SClass_ID UVGEN_CLASS_ID = 0xC20;
inline constexpr SClass_ID TEXOUTPUT_CLASS_ID = 0xC40;
inline constexpr Class_ID STDUV_CLASS_ID(0x0000100, 0);
inline constexpr Class_ID STDTEXOUT_CLASS_ID(0x0000200, 0);

enum RefFrame { REF_CAMERA = 0, REF_WORLD = 1, REF_OBJECT = 2 };
inline constexpr int PROJ_PERSPECTIVE = 0;
inline constexpr int PROJ_PARALLEL = 1;

// Kind of a map slot (ISubMap::MapSlotType, UVGen::GetSlotType).
inline constexpr int MAPSLOT_TEXTURE = 0;
inline constexpr int MAPSLOT_ENVIRON = 1;
inline constexpr int MAPSLOT_DISPLACEMENT = 2;
inline constexpr int MAPSLOT_BACKGROUND = 3;

// What a material needs from the renderer (MtlBase::Requirements).
inline constexpr ULONG MTLREQ_2SIDE = 1u << 0;
inline constexpr ULONG MTLREQ_WIRE = 1u << 1;
inline constexpr ULONG MTLREQ_WIRE_ABS = 1u << 2;
inline constexpr ULONG MTLREQ_TRANSP = 1u << 3;
inline constexpr ULONG MTLREQ_UV = 1u << 4;
inline constexpr ULONG MTLREQ_FACEMAP = 1u << 5;
inline constexpr ULONG MTLREQ_XYZ = 1u << 6;
inline constexpr ULONG MTLREQ_OXYZ = 1u << 7;
inline constexpr ULONG MTLREQ_BUMPUV = 1u << 8;
inline constexpr ULONG MTLREQ_BGCOL = 1u << 9;
inline constexpr ULONG MTLREQ_PHONG = 1u << 10;
inline constexpr ULONG MTLREQ_AUTOREFLECT = 1u << 11;
inline constexpr ULONG MTLREQ_AUTOMIRROR = 1u << 12;
inline constexpr ULONG MTLREQ_NOATMOS = 1u << 13;
inline constexpr ULONG MTLREQ_ADDITIVE_TRANSP = 1u << 14;
inline constexpr ULONG MTLREQ_VIEW_DEP = 1u << 15;
inline constexpr ULONG MTLREQ_UV2 = 1u << 16;
inline constexpr ULONG MTLREQ_BUMPUV2 = 1u << 17;
inline constexpr ULONG MTLREQ_DISPLACEMAP = 1u << 18;
inline constexpr ULONG MTLREQ_FACETED = 1u << 19;

// MtlBase flags. MTL_BEING_EDITED is session state and is neither saved nor copied.
inline constexpr ULONG MTL_BEING_EDITED = 1u << 0;
inline constexpr ULONG MTL_MEDIT_BACKGROUND = 1u << 1;
inline constexpr ULONG MTL_MEDIT_BACKLIGHT = 1u << 2;
inline constexpr ULONG MTL_MEDIT_VIDCHECK = 1u << 3;
inline constexpr ULONG MTL_TEX_DISPLAY_ENABLED = 1u << 4;
inline constexpr ULONG MTL_HW_TEX_ENABLED = 1u << 5;

// Texture tiling flags U_WRAP, V_WRAP, U_MIRROR, V_MIRROR come from bitmap.h; mirror wins over wrap.

// Where a UV generator takes its coordinates from.
inline constexpr int UVWSRC_EXPLICIT = 0;  // a map channel
inline constexpr int UVWSRC_OBJXYZ = 1;    // object-space position
inline constexpr int UVWSRC_EXPLICIT2 = 2; // the vertex-colour channel (0)
inline constexpr int UVWSRC_WORLDXYZ = 3;  // world-space position

// Environment mappings of a UV generator in an environment slot.
inline constexpr int UVMAP_EXPLICIT = 0;
inline constexpr int UVMAP_SPHERE_ENV = 1;
inline constexpr int UVMAP_CYL_ENV = 2;
inline constexpr int UVMAP_SHRINK_ENV = 3;
inline constexpr int UVMAP_SCREEN_ENV = 4;

// Which UVW components feed u and v.
inline constexpr int AXIS_UV = 0;
inline constexpr int AXIS_VW = 1;
inline constexpr int AXIS_WU = 2;

// Texture output flags (StdTexoutGen::SetFlag).
inline constexpr ULONG TEXOUT_INVERT = 1u << 0;
inline constexpr ULONG TEXOUT_CLAMP = 1u << 1;
inline constexpr ULONG TEXOUT_ALPHA_RGB = 1u << 2;

inline float Intens(const AColor& c) { return (c.r + c.g + c.b) / 3.f; }
inline float Intens(const Color& c) { return (c.r + c.g + c.b) / 3.f; }

// What a material's Shade leaves behind.
class ShadeOutput {
public:
    ULONG flags = 0;
    Color c;         // shaded colour
    Color t;         // transparency
    float ior = 1.f; // index of refraction
    int gbufId = 0;  // G-buffer (effects) id
    void Reset(int = -1) { *this = ShadeOutput(); }
};

// What a renderer knows about the whole frame, shared by its shade contexts.
class RenderGlobalContext {
public:
    virtual ~RenderGlobalContext() = default;
    Renderer* renderer = nullptr;
    int projType = PROJ_PERSPECTIVE;
    int devWidth = 0, devHeight = 0; // pixels
    // Camera space to pixels (y down): x' = xc + xscale * x / -z, y' = yc - yscale * y / -z for a
    // perspective projection, without the division for a parallel one.
    float xscale = 1.f, yscale = 1.f, xc = 0.f, yc = 0.f;
    BOOL antialias = FALSE;
    Matrix3 camToWorld, worldToCam;
    float nearRange = 0.f, farRange = 0.f;
    float devAspect = 1.f;
    float frameDur = 1.f; // in frames
    Texmap* envMap = nullptr;
    Color globalLightLevel{1.f, 1.f, 1.f};
    TimeValue time = 0;
    BOOL inMtlEdit = FALSE;

    virtual Point2 MapToScreen(const Point3& p) const;
};

// The shading point as a renderer (or the material editor) offers it to materials and maps. Points
// and vectors are in camera space unless named otherwise; every query answers zero, none or false
// unless a derived context knows better.
class ShadeContext {
public:
    virtual ~ShadeContext() = default;

    BOOL doMaps = FALSE;     // evaluate maps at all
    BOOL filterMaps = FALSE; // filter (antialias) map lookups
    BOOL shadow = FALSE;     // shadows are computed
    BOOL backFace = FALSE;   // the point lies on a back face
    int mtlNum = 0;          // sub-material number of the face
    int rayLevel = 0;        // 0 for camera rays
    int nLights = 0;
    Color ambientLight;
    RenderGlobalContext* globContext = nullptr;
    ShadeOutput out;

    virtual BOOL InMtlEditor() { return FALSE; }
    virtual int ProjType() { return globContext ? globContext->projType : PROJ_PERSPECTIVE; }
    virtual TimeValue CurTime() { return 0; }
    virtual int NodeID() { return -1; }
    virtual INode* Node() { return nullptr; }
    virtual int FaceNumber() { return 0; }
    virtual Point3 BarycentricCoords() { return Point3(); }

    virtual Point3 Normal() { return Point3(); }
    virtual Point3 OrigNormal() { return Normal(); }
    virtual Point3 GNormal() { return Normal(); }
    virtual Point3 V() { return Point3(); } // unit view vector, towards the point
    virtual Point3 OrigView() { return V(); }
    // V mirrored about Normal.
    virtual Point3 ReflectVector();
    // V bent through Normal from outside into a medium of index ior (total reflection: ReflectVector).
    virtual Point3 RefractVector(float ior);
    virtual float GetIOR() { return 1.f; }
    virtual Point3 CamPos() { return Point3(); }

    virtual Point3 P() { return Point3(); }
    virtual Point3 DP() { return Point3(); }
    virtual Point3 PObj() { return Point3(); }
    virtual Point3 DPObj() { return Point3(); }
    virtual Box3 ObjectBox() { return Box3(); }
    virtual Point3 PObjRelBox() { return Point3(); } // object point with the box mapped to [-1, 1]
    virtual Point3 DPObjRelBox() { return Point3(); }

    virtual void ScreenUV(Point2& uv, Point2& duv) { uv = duv = Point2(); }
    virtual IPoint2 ScreenCoord() { return IPoint2(); }

    virtual Point3 UVW(int channel = 0) { return Point3(); }
    virtual Point3 DUVW(int channel = 0) { return Point3(); }
    // dP/du, dP/dv, dP/dw of a map channel.
    virtual void DPdUVW(Point3 dP[3], int channel = 0) { dP[0] = dP[1] = dP[2] = Point3(); }
    // Unit bump directions for an axis pair (AXIS_UV: u and v); by default taken from DPdUVW.
    virtual void BumpBasisVectors(Point3 dP[2], int axis, int channel = 0);
    virtual Point3 UVWNormal(int channel = 0) { return Point3(); }

    virtual float RayDiam() { return 0.f; }
    virtual float RayConeAngle() { return 0.f; }
    virtual float Curve() { return 0.f; }
    virtual float GetSampleSizeScale() { return 1.f; }

    // Between camera space and another frame: through globContext for world space, unchanged
    // when nothing is known about the frame.
    virtual Point3 PointTo(const Point3& p, RefFrame ito);
    virtual Point3 PointFrom(const Point3& p, RefFrame ifrom);
    virtual Point3 VectorTo(const Point3& p, RefFrame ito);
    virtual Point3 VectorFrom(const Point3& p, RefFrame ifrom);

    // Per-point cache of map results; a context without one answers FALSE and keeps nothing.
    virtual BOOL GetCache(Texmap* map, AColor& c) { return FALSE; }
    virtual BOOL GetCache(Texmap* map, float& f) { return FALSE; }
    virtual BOOL GetCache(Texmap* map, Point3& p) { return FALSE; }
    virtual void PutCache(Texmap* map, const AColor& c) {}
    virtual void PutCache(Texmap* map, float f) {}
    virtual void PutCache(Texmap* map, const Point3& p) {}
    virtual void TossCache(Texmap* map) {}

    virtual void SetGBufferID(int gbid) { out.gbufId = gbid; }
    void ResetOutput(int n = -1) { out.Reset(n); }
};

// A map's value at a UV point, for UVGen::EvalUVMap.
class MapSampler {
public:
    virtual ~MapSampler() = default;
    virtual AColor Sample(ShadeContext& sc, float u, float v) = 0;
    // Mean over the footprint [u - du/2, u + du/2] x [v - dv/2, v + dv/2]; by default four sub-samples,
    // each brought back into [0, 1) by repetition.
    virtual AColor SampleFilter(ShadeContext& sc, float u, float v, float du, float dv);
    virtual float SampleMono(ShadeContext& sc, float u, float v) { return Intens(Sample(sc, u, v)); }
    virtual float SampleMonoFilter(ShadeContext& sc, float u, float v, float du, float dv);
};

// The sub-map part of materials and maps: slots in the host's sub-map numbering.
class ISubMap {
public:
    virtual ~ISubMap() = default;
    virtual int NumSubTexmaps() { return 0; }
    virtual Texmap* GetSubTexmap(int i) { return nullptr; }
    virtual void SetSubTexmap(int i, Texmap* m) {}
    virtual int MapSlotType(int i) { return MAPSLOT_TEXTURE; }
    virtual int SubTexmapOn(int i) { return TRUE; }
    virtual MSTR GetSubTexmapSlotName(int i) { return MSTR(); }
    virtual MSTR GetSubTexmapTVName(int i) { return GetSubTexmapSlotName(i); }
    virtual ReferenceTarget* GetRefTarget() = 0;
};

// The material editor's side of a parameter dialog.
class IMtlParams {
public:
    virtual ~IMtlParams() = default;
    // The edited material changed: redraw its sample slot.
    virtual void MtlChanged() = 0;
    virtual TimeValue GetTime() = 0;
};

// A material or map's dialog in the material editor.
class ParamDlg {
public:
    virtual ~ParamDlg() = default;
    virtual Class_ID ClassID() = 0;
    virtual void SetThing(ReferenceTarget* m) = 0;
    virtual ReferenceTarget* GetThing() = 0;
    virtual void SetTime(TimeValue t) = 0;
    virtual void ReloadDialog() = 0;
    virtual void DeleteThis() = 0;
    virtual void ActivateDlg(BOOL onOff) = 0;
    virtual int FindSubTexFromHWND(HWND hwnd) { return -1; }
    virtual int FindSubMtlFromHWND(HWND hwnd) { return -1; }
};

// The dialog that ClassDesc2::CreateParamDlgs builds from a class's parameter maps.
class IAutoMParamDlg : public ParamDlg {
public:
    virtual void InvalidateUI() = 0;
    virtual void MtlChanged() = 0;
    virtual int NumDlgs() = 0;
    virtual void AddDlg(ParamDlg* dlg) = 0;
    virtual ParamDlg* GetDlg(int i) = 0;
    virtual void SetDlg(int i, ParamDlg* dlg) = 0;
    virtual void DeleteDlg(ParamDlg* dlg) = 0;
    virtual IParamMap2* GetMap() = 0;
};

// Common base of materials, maps, UV generators and texture outputs.
class MtlBase : public ReferenceTarget, public ISubMap {
public:
    MtlBase() = default;
    // Copies the header (name, flags but MTL_BEING_EDITED, G-buffer id); references are untouched.
    MtlBase& operator=(const MtlBase& m);

    const MSTR& GetName() const { return name_; }
    virtual void SetName(const MSTR& s) { name_ = s; }
    void SetMtlFlag(ULONG mask, BOOL val = TRUE) { flags_ = val ? (flags_ | mask) : (flags_ & ~mask); }
    void ClearMtlFlag(ULONG mask) { flags_ &= ~mask; }
    BOOL TestMtlFlag(ULONG mask) const { return (flags_ & mask) != 0; }
    ULONG GetMtlFlags() const { return flags_; }
    USHORT GetGBufID() const { return gbufID_; }
    void SetGBufID(USHORT id) { gbufID_ = id; }

    // Brings the object's render copy to time t and narrows valid to how long it holds.
    virtual void Update(TimeValue t, Interval& valid) = 0;
    virtual void Reset() = 0;
    virtual Interval Validity(TimeValue t) = 0;
    virtual ParamDlg* CreateParamDlg(HWND hwMtlEdit, IMtlParams* imp) = 0;
    // The editor shows another object of this class in the dialog made by CreateParamDlg: dlg is one
    // of the sub-dialogs the object added to it (such as its UV generator's); the object binds it to
    // its own part (dlg->SetThing) and answers TRUE, or FALSE when it does not know dlg.
    virtual BOOL SetDlgThing(ParamDlg* dlg) { return FALSE; }

    // What the object needs itself combined with what its sub-maps that are set and on need.
    virtual ULONG Requirements(int subMtlNum);
    // What the object needs itself, without its sub-maps.
    virtual ULONG LocalRequirements(int subMtlNum) { return 0; }

    // The sub-map whose texture the viewport shows (null: none).
    void SetActiveMB(MtlBase* mb) { activeMB_ = mb; }
    MtlBase* GetActiveMB() const { return activeMB_; }

    // Viewport texture display.
    virtual BOOL SupportTexDisplay() { return FALSE; }
    virtual DWORD_PTR GetActiveTexHandle(TimeValue t, TexHandleMaker& thmaker) { return 0; }
    virtual void ActivateTexDisplay(BOOL onoff) {}
    virtual BOOL SupportsMultiMapsInViewport() { return FALSE; }

    // The header in its own chunks; plug-ins call these inside their chunk 4000. Load skips chunks
    // it does not know and fails (IO_ERROR, with the reason on iload) on a malformed one.
    IOResult Save(ISave* isave) override;
    IOResult Load(ILoad* iload) override;

    ReferenceTarget* GetRefTarget() override { return this; }

private:
    MSTR name_;
    ULONG flags_ = 0;
    USHORT gbufID_ = 0;
    MtlBase* activeMB_ = nullptr; // session state, neither saved nor copied
};

class Mtl : public MtlBase {
public:
    SClass_ID SuperClassID() override { return MATERIAL_CLASS_ID; }

    // Display colours (viewports, the material editor, other renderers).
    virtual Color GetAmbient(int mtlNum = 0, BOOL backFace = FALSE) = 0;
    virtual Color GetDiffuse(int mtlNum = 0, BOOL backFace = FALSE) = 0;
    virtual Color GetSpecular(int mtlNum = 0, BOOL backFace = FALSE) = 0;
    virtual float GetShininess(int mtlNum = 0, BOOL backFace = FALSE) = 0;
    virtual float GetShinStr(int mtlNum = 0, BOOL backFace = FALSE) = 0;
    virtual float GetXParency(int mtlNum = 0, BOOL backFace = FALSE) = 0;
    virtual float WireSize(int mtlNum = 0, BOOL backFace = FALSE) { return 1.f; }
    virtual float GetSelfIllum(int mtlNum = 0, BOOL backFace = FALSE) { return 0.f; }
    virtual BOOL GetSelfIllumColorOn(int mtlNum = 0, BOOL backFace = FALSE) { return TRUE; }
    virtual Color GetSelfIllumColor(int mtlNum = 0, BOOL backFace = FALSE) { return Color(); }
    virtual void SetAmbient(Color c, TimeValue t) = 0;
    virtual void SetDiffuse(Color c, TimeValue t) = 0;
    virtual void SetSpecular(Color c, TimeValue t) = 0;
    virtual void SetShininess(float v, TimeValue t) = 0;

    virtual void Shade(ShadeContext& sc) = 0;

    virtual int NumSubMtls() { return 0; }
    virtual Mtl* GetSubMtl(int i) { return nullptr; }
    virtual void SetSubMtl(int i, Mtl* m) {}
    virtual MSTR GetSubMtlSlotName(int i) { return MSTR(); }
    virtual MSTR GetSubMtlTVName(int i) { return GetSubMtlSlotName(i); }
    // The sub-material the viewport shows, -1 for this material itself.
    virtual int VPDisplaySubMtl() { return -1; }

    virtual BOOL SupportsShaders() { return FALSE; }
    virtual BOOL SupportsRenderElements() { return FALSE; }
    virtual float EvalDisplacement(ShadeContext& sc) { return 0.f; }
    virtual Interval DisplacementValidity(TimeValue t) { return FOREVER; }

    // The one word of renderer data beside the MtlBase header; clones copy it.
    void CopyHostWord(const Mtl& from) { cacheID = from.cacheID; }
    int cacheID = 0; // slot a renderer assigns for its per-material data; not saved
};

class Texmap : public MtlBase {
public:
    SClass_ID SuperClassID() override { return TEXMAP_CLASS_ID; }

    virtual AColor EvalColor(ShadeContext& sc) = 0;
    virtual float EvalMono(ShadeContext& sc) { return Intens(EvalColor(sc)); }
    // Normal perturbation in camera space.
    virtual Point3 EvalNormalPerturb(ShadeContext& sc) = 0;

    // A new bitmap for the viewport (the caller deletes it), or none; valid narrows to how long it holds.
    virtual Bitmap* GetVPDisplayDIB(TimeValue t, TexHandleMaker& thmaker, Interval& valid, BOOL mono = FALSE,
                                    int forceW = 0, int forceH = 0) {
        return nullptr;
    }

    virtual UVGen* GetTheUVGen() { return nullptr; }
    virtual TextureOutput* GetTexout() { return nullptr; }
    // Answered from GetTheUVGen: identity, U_WRAP | V_WRAP, UVWSRC_EXPLICIT and channel 1 without one.
    virtual void GetUVTransform(Matrix3& uvtrans);
    virtual int GetTextureTiling();
    virtual int GetUVWSource();
    virtual int GetMapChannel();

    void CopyHostWord(const Texmap& from) { cacheID = from.cacheID; }
    int cacheID = 0; // slot a renderer assigns for its per-map cache; not saved
};

// Turns a shading point into texture coordinates.
class UVGen : public MtlBase {
public:
    SClass_ID SuperClassID() override { return UVGEN_CLASS_ID; }

    // uv of the point after transform and tiling; duv the footprint for filtering.
    virtual void GetUV(ShadeContext& sc, Point2& uv, Point2& duv) = 0;
    // Row-vector transform applied to UVW (mirrored axes doubled), before tiling.
    virtual void GetUVTransform(Matrix3& uvtrans) = 0;
    virtual int GetTextureTiling() = 0;
    virtual void SetTextureTiling(int tiling) = 0;
    virtual int SymFlags() { return GetTextureTiling(); }
    virtual int GetUVWSource() = 0;
    virtual void SetUVWSource(int s) = 0;
    virtual int GetMapChannel() = 0;
    virtual void SetMapChannel(int ch) = 0;
    virtual int GetSlotType() = 0;
    virtual void InitSlotType(int sType) = 0;
    virtual int GetAxis() = 0;
    virtual void SetAxis(int axis) = 0;
    // The sampler at the point's uv, filtered over duv when filter is set and sc.filterMaps is on;
    // outside the unit square on an axis without tiling: transparent black (mono 0).
    virtual AColor EvalUVMap(ShadeContext& sc, MapSampler* samp, BOOL filter = TRUE) = 0;
    virtual float EvalUVMapMono(ShadeContext& sc, MapSampler* samp, BOOL filter = TRUE) = 0;
};

// The host's UV generator: offset, tiling (scale), rotation, tiling flags, channel, blur. The
// transform is uvw' = S(R(uvw - offset - c)) + c with c the UV square's centre (the origin with
// real-world scale), R turning by minus the angles, S the tiling; a mirrored axis is doubled.
class StdUVGen : public UVGen {
public:
    Class_ID ClassID() override { return STDUV_CLASS_ID; }
    virtual void SetUOffs(float f, TimeValue t) = 0;
    virtual void SetVOffs(float f, TimeValue t) = 0;
    virtual void SetUScl(float f, TimeValue t) = 0;
    virtual void SetVScl(float f, TimeValue t) = 0;
    virtual void SetUAng(float radians, TimeValue t) = 0;
    virtual void SetVAng(float radians, TimeValue t) = 0;
    virtual void SetWAng(float radians, TimeValue t) = 0;
    virtual void SetBlur(float f, TimeValue t) = 0;
    virtual void SetBlurOffs(float f, TimeValue t) = 0;
    virtual float GetUOffs(TimeValue t) = 0;
    virtual float GetVOffs(TimeValue t) = 0;
    virtual float GetUScl(TimeValue t) = 0;
    virtual float GetVScl(TimeValue t) = 0;
    virtual float GetUAng(TimeValue t) = 0;
    virtual float GetVAng(TimeValue t) = 0;
    virtual float GetWAng(TimeValue t) = 0;
    virtual float GetBlur(TimeValue t) = 0;
    virtual float GetBlurOffs(TimeValue t) = 0;
    // U_WRAP, V_WRAP, U_MIRROR, V_MIRROR.
    virtual void SetFlag(ULONG f, ULONG val) = 0;
    virtual int GetFlag(ULONG f) = 0;
    virtual void SetCoordMapping(int m) = 0; // UVMAP_*
    virtual int GetCoordMapping() = 0;
    virtual void SetUseRealWorldScale(BOOL on) = 0;
    virtual BOOL GetUseRealWorldScale() = 0;
};

// Shapes a map's output.
class TextureOutput : public MtlBase {
public:
    SClass_ID SuperClassID() override { return TEXOUTPUT_CLASS_ID; }
    virtual AColor Filter(AColor c) = 0;
    virtual float Filter(float f) = 0;
    virtual Point3 Filter(Point3 perturbation) = 0;
    virtual float GetOutputLevel(TimeValue t) = 0;
    virtual void SetOutputLevel(TimeValue t, float v) = 0;
    virtual void SetInvert(BOOL onoff) = 0;
    virtual BOOL GetInvert() = 0;
};

// The host's texture output. Colour filter, in order: invert (rgb = 1 - rgb); rgb * RGB level + RGB
// offset; rgb * output amount; alpha = clamp01(mean of rgb) with alpha from RGB; clamp (rgb and alpha
// into [0, 1]). Mono values take the same steps; a perturbation is scaled by the output amount and
// negated by invert.
class StdTexoutGen : public TextureOutput {
public:
    Class_ID ClassID() override { return STDTEXOUT_CLASS_ID; }
    virtual float GetOutAmt(TimeValue t) = 0;
    virtual void SetOutAmt(float v, TimeValue t) = 0;
    virtual float GetRGBAmt(TimeValue t) = 0;
    virtual void SetRGBAmt(float v, TimeValue t) = 0;
    virtual float GetRGBOff(TimeValue t) = 0;
    virtual void SetRGBOff(float v, TimeValue t) = 0;
    virtual BOOL GetClamp() = 0;
    virtual void SetClamp(BOOL on) = 0;
    virtual BOOL GetAlphaFromRGB() = 0;
    virtual void SetAlphaFromRGB(BOOL on) = 0;
    // TEXOUT_INVERT, TEXOUT_CLAMP, TEXOUT_ALPHA_RGB.
    virtual void SetFlag(ULONG f, ULONG val) = 0;
    virtual int GetFlag(ULONG f) = 0;
};

// New default objects, owned by whoever references them. Both classes are built-ins of the class
// directory (CreateInstance(UVGEN_CLASS_ID, STDUV_CLASS_ID) and likewise).
StdUVGen* NewDefaultStdUVGen();
StdTexoutGen* NewDefaultStdTexoutGen();
ClassDesc2* GetStdUVGenDesc();
ClassDesc2* GetStdTexoutGenDesc();

// The material editor's sample: a unit sphere at the origin (object space = world space) seen from
// a camera at (0, 0, 4) looking down -Z whose view just encloses it. Map channels 1 and above carry
// spherical coordinates (u = 0.5 + atan2(x, z) / 2pi, v = 0.5 + asin(y) / pi: the front centre is
// (0.5, 0.5)); channel 0 carries the screen position (u left to right, v bottom to top), so that the
// left and right halves and vertical bands of the swatch are told apart by UVW(0).
class MtlEditSampleContext : public ShadeContext {
public:
    static constexpr float kCameraDistance = 4.f;

    MtlEditSampleContext(int width, int height, TimeValue t = 0);
    MtlEditSampleContext(const MtlEditSampleContext&) = delete; // globContext points into the object
    MtlEditSampleContext& operator=(const MtlEditSampleContext&) = delete;
    // Moves to pixel (x, y), y downwards; false (and no point) when the pixel misses the sphere.
    // Clears the map cache.
    bool SetPixel(int x, int y);
    bool Hit() const { return hit_; }

    BOOL InMtlEditor() override { return TRUE; }
    TimeValue CurTime() override { return time_; }
    Point3 Normal() override { return n_; }
    Point3 V() override { return v_; }
    Point3 CamPos() override { return Point3(); }
    Point3 P() override { return p_; }
    Point3 DP() override { return Point3(dp_, dp_, dp_); }
    Point3 PObj() override { return pObj_; }
    Point3 DPObj() override { return Point3(dp_, dp_, dp_); }
    Box3 ObjectBox() override { return Box3(Point3(-1.f, -1.f, -1.f), Point3(1.f, 1.f, 1.f)); }
    Point3 PObjRelBox() override { return pObj_; }
    Point3 DPObjRelBox() override { return Point3(dp_, dp_, dp_); }
    void ScreenUV(Point2& uv, Point2& duv) override;
    IPoint2 ScreenCoord() override { return IPoint2(x_, y_); }
    Point3 UVW(int channel = 0) override { return channel == 0 ? screenUvw_ : uvw_; }
    Point3 DUVW(int channel = 0) override { return channel == 0 ? screenDuvw_ : duvw_; }
    void DPdUVW(Point3 dP[3], int channel = 0) override;
    Point3 UVWNormal(int channel = 0) override { return Point3(0.f, 0.f, 1.f); }
    float RayDiam() override { return 2.f * dp_; }
    float RayConeAngle() override { return pixelAngle_; }
    float Curve() override { return hit_ ? 1.f : 0.f; } // unit sphere: curvature 1
    Point3 PointTo(const Point3& p, RefFrame ito) override;
    Point3 PointFrom(const Point3& p, RefFrame ifrom) override;
    Point3 VectorTo(const Point3& p, RefFrame ito) override { return p; }
    Point3 VectorFrom(const Point3& p, RefFrame ifrom) override { return p; }

    BOOL GetCache(Texmap* map, AColor& c) override;
    BOOL GetCache(Texmap* map, float& f) override;
    BOOL GetCache(Texmap* map, Point3& p) override;
    void PutCache(Texmap* map, const AColor& c) override;
    void PutCache(Texmap* map, float f) override;
    void PutCache(Texmap* map, const Point3& p) override;
    void TossCache(Texmap* map) override;

private:
    struct CacheEntry {
        Texmap* map = nullptr;
        int kind = 0; // 0 colour, 1 mono, 2 vector
        AColor value;
    };
    bool intersect(float sx, float sy, Point3& pObj) const;
    Point3 sphericalUvw(const Point3& pObj) const;
    CacheEntry* findCache(Texmap* map, int kind);
    void putCache(Texmap* map, int kind, const AColor& v);

    int width_, height_;
    TimeValue time_;
    float halfTan_;    // tangent of half the field of view
    float pixelAngle_; // angle a pixel subtends at the camera
    RenderGlobalContext global_;
    bool hit_ = false;
    int x_ = 0, y_ = 0;
    Point3 p_, pObj_, n_, v_, uvw_, duvw_, screenUvw_, screenDuvw_;
    float dp_ = 0.f;
    std::vector<CacheEntry> cache_;
};

// A swatch image: rows from the top, four bytes per pixel (RGBA).
struct SwatchImage {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
    const std::uint8_t* Pixel(int x, int y) const {
        return rgba.data() + (size_t(y) * size_t(width) + size_t(x)) * 4;
    }
};

struct SwatchOptions {
    int size = 128; // square side in pixels, 1 to 4096
    TimeValue time = 0;
    bool parallel = true;     // rows shared among one thread per logical processor; false: this thread only
    float displayGamma = 1.f; // 8-bit value = round(255 * clamp01(c) ^ (1 / gamma))
};

// Renders the sample sphere into out (its buffer reused), after updating the map or material on this
// thread. A map shows its EvalColor; a material its display diffuse colour lit by one light from the
// upper left front (Lambert with 10% ambient) plus self-illumination. Pixels off the sphere are
// transparent black; on it alpha is opaque. Throws std::invalid_argument for a size outside 1..4096
// or a non-positive gamma; an exception from the map or material stops the render and is rethrown.
void RenderSwatch(Texmap& map, const SwatchOptions& options, SwatchImage& out);
void RenderSwatch(Mtl& mtl, const SwatchOptions& options, SwatchImage& out);
// Writes a PNG (through a host Bitmap, hence a temporary file renamed into place); false with *error
// naming the file and the reason.
bool WriteSwatchPNG(const SwatchImage& image, const std::string& path, std::string* error = nullptr);
