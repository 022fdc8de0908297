/*
 * Exposes the core's procedural sky as a host environment texture. A parameter block with two
 * rollouts feeds fillParams, which copies every value into a SkyParams record. Update refreshes
 * that record and marks the shader dirty. The next evaluation or export then sets the shader up
 * once under a lock, taking the sun direction and size from the renderer's sun node when the shade
 * context comes from the renderer, and later evaluations read the shader without locking. The
 * rollout procedures grey out the controls that the chosen model ignores.
 */
#include <algorithm>
#include <cmath>
#include "Exception.h"
#include "MapCommon/RendererContext.h"
#include "RolloutPaint.h"
#include "Sun/SunObject.h"
#include "SkyTex.h"

namespace Quenra {

QUENRA_REGISTER_CLASS(SkyTex);

namespace {

using P = SkyTex;

// Control ids of both rollouts: each edit/spinner pair is consecutive, and the main ids (2400 to
// 2409) and Zori-fake ids (2420 to 2429) never overlap.
enum Ctrl : int {
    IDC_SKY_MODEL = 2400,
    IDC_SKY_INTENSITY_EDIT,
    IDC_SKY_INTENSITY_SPIN,
    IDC_SKY_TURBIDITY_EDIT,
    IDC_SKY_TURBIDITY_SPIN,
    IDC_SKY_GROUND_GROUP,
    IDC_SKY_GROUND_COLOR,
    IDC_SKY_AFFECT_GROUND,
    IDC_SKY_BLUR_EDIT,
    IDC_SKY_BLUR_SPIN,
    IDC_ZORI_ZENITH = 2420,
    IDC_ZORI_HORIZON,
    IDC_ZORI_SUNDISK_EDIT,
    IDC_ZORI_SUNDISK_SPIN,
    IDC_ZORI_SUNSIDE_EDIT,
    IDC_ZORI_SUNSIDE_SPIN,
    IDC_ZORI_BLEED_EDIT,
    IDC_ZORI_BLEED_SPIN,
    IDC_ZORI_FALLOFF_EDIT,
    IDC_ZORI_FALLOFF_SPIN,
};

// These tips are used both by the dialog templates and by the block's .tip() entries, so both show
// the same text.
constexpr const char* MODEL_TIP = "Which sky model to use. The default choice of Hosek&Wilkie is the most "
                                  "physically accurate and works best in most scenes.";
constexpr const char* INTENSITY_TIP =
    "Overall intensity multiplier of the sky. Default value 1.0 produces physically accurate result.";
constexpr const char* TURBIDITY_TIP =
    "The amount of pollutants (smog) in the atmosphere. Increasing the value "
    "makes the sky more hazy, decreasing makes it clear.";
constexpr const char* GROUND_TIP = "The constant color used for the ground under the sky. The sky itself is "
                                   "affected by this value near horizon";
constexpr const char* BLUR_TIP =
    "How much is the sharp horizon line blurred. This simulates aerial perspective";
constexpr const char* AFFECT_TIP =
    "When set to true, the ground color is assumed to be the input diffuse color of the ground material, "
    "which is multiplied by the sky irradiance. When off, the ground color is the final color returned by "
    "the texture for low angles, regardless of the sky";

// Edit boxes have no label because the spinner after them names the pair; the two ground controls
// name IDC_SKY_GROUND_GROUP as their last field, placing them in that group.
const DialogTemplate mainTemplate{
    0x4040,
    {
        {IDC_SKY_MODEL, CtrlKind::ComboBox, L"Sky model:", FromUTF8(MODEL_TIP)},
        {IDC_SKY_INTENSITY_EDIT, CtrlKind::Edit, L""},
        {IDC_SKY_INTENSITY_SPIN, CtrlKind::Spinner, L"Intensity:", FromUTF8(INTENSITY_TIP)},
        {IDC_SKY_TURBIDITY_EDIT, CtrlKind::Edit, L""},
        {IDC_SKY_TURBIDITY_SPIN, CtrlKind::Spinner, L"Turbidity:", FromUTF8(TURBIDITY_TIP)},
        {IDC_SKY_GROUND_GROUP, CtrlKind::Group, L"Ground"},
        {IDC_SKY_GROUND_COLOR, CtrlKind::ColorSwatch, L"Color:", FromUTF8(GROUND_TIP), IDC_SKY_GROUND_GROUP},
        {IDC_SKY_AFFECT_GROUND, CtrlKind::CheckBox, L"Affected by sky", FromUTF8(AFFECT_TIP),
         IDC_SKY_GROUND_GROUP},
        {IDC_SKY_BLUR_EDIT, CtrlKind::Edit, L""},
        {IDC_SKY_BLUR_SPIN, CtrlKind::Spinner, L"Horizon blur:", FromUTF8(BLUR_TIP)},
    }};

// Each spinner carries the label of what it sets (sun-side glow and colour bleed are not crossed).
const DialogTemplate zoriTemplate{0x4041,
                                  {
                                      {IDC_ZORI_ZENITH, CtrlKind::ColorSwatch, L"Zenith color:"},
                                      {IDC_ZORI_HORIZON, CtrlKind::ColorSwatch, L"Horizon color:"},
                                      {IDC_ZORI_SUNDISK_EDIT, CtrlKind::Edit, L""},
                                      {IDC_ZORI_SUNDISK_SPIN, CtrlKind::Spinner, L"Sundisk glow:"},
                                      {IDC_ZORI_SUNSIDE_EDIT, CtrlKind::Edit, L""},
                                      {IDC_ZORI_SUNSIDE_SPIN, CtrlKind::Spinner, L"Sunside glow:"},
                                      {IDC_ZORI_BLEED_EDIT, CtrlKind::Edit, L""},
                                      {IDC_ZORI_BLEED_SPIN, CtrlKind::Spinner, L"Sun colorbleed:"},
                                      {IDC_ZORI_FALLOFF_EDIT, CtrlKind::Edit, L""},
                                      {IDC_ZORI_FALLOFF_SPIN, CtrlKind::Spinner, L"Sun color faloff:"},
                                  }};

// One procedure per rollout; it knows which it serves.
class SkyTexDlgProc : public PaintDlgProc {
public:
    explicit SkyTexDlgProc(MapID rollout) : mRollout(rollout) {}

protected:
    void paint(TimeValue t, IParamMap2* map, HWND hWnd) override {
        // The model is read at the paint time t, so an animated model switch also changes which
        // controls are enabled.
        const bool zori = map->GetParamBlock()->GetInt(P::skyModel, t) == SkyParams::ZORI_FAKE;
        switch (mRollout) {
        case P::ROLLOUT_MAIN:
            // Turbidity is greyed out while Zori-fake is chosen and enabled for the other two
            // models.
            enableControls(hWnd, {IDC_SKY_TURBIDITY_EDIT, IDC_SKY_TURBIDITY_SPIN}, !zori);
            break;
        case P::ROLLOUT_ZORI_FAKE:
            // The whole Zori-fake rollout is enabled only while that model is chosen.
            enableControls(hWnd,
                           {IDC_ZORI_ZENITH, IDC_ZORI_HORIZON, IDC_ZORI_SUNDISK_EDIT, IDC_ZORI_SUNDISK_SPIN,
                            IDC_ZORI_SUNSIDE_EDIT, IDC_ZORI_SUNSIDE_SPIN, IDC_ZORI_BLEED_EDIT,
                            IDC_ZORI_BLEED_SPIN, IDC_ZORI_FALLOFF_EDIT, IDC_ZORI_FALLOFF_SPIN},
                           zori);
            break;
        default:
            // Any other rollout id means this procedure is attached to a rollout it does not
            // handle.
            QUENRA_FAIL();
        }
    }

private:
    MapID mRollout;
};
// One instance per rollout; skyPb's rollout list keeps their addresses, so they live at file
// scope.
SkyTexDlgProc mainProc(P::ROLLOUT_MAIN);
SkyTexDlgProc zoriProc(P::ROLLOUT_ZORI_FAKE);

// Colours of the artist model, given in 8-bit steps.
Color byteColor(int r, int g, int b) { return Color(float(r) / 255.f, float(g) / 255.f, float(b) / 255.f); }

// Block version 50, with the Zori-fake rollout appended closed. The combo stores 0, 1, 2 in label
// order, so Preetham is 0, Zori-fake 1 and Hosek&Wilkie 2. The obsolete entries keep ids 105 and
// 106 declared so scenes holding them still load. Zori-fake default colours go through byteColor,
// so the zenith (16, 59, 132) becomes about (0.063, 0.231, 0.518).
ParamBlockDesc2 skyPb(
    {0, "QuenraSkyPb", "Sky paramblock", &SkyTexTraits::descriptor(),
     P_AUTO_CONSTRUCT | P_AUTO_UI | P_VERSION, 50, 0},
    {{P::ROLLOUT_MAIN, &mainTemplate, L"Quenra Sky Texmap", 0, 0, &mainProc},
     {P::ROLLOUT_ZORI_FAKE, &zoriTemplate, L"Zori-fake model parameters", 0, APPENDROLL_CLOSED, &zoriProc}},
    {
        PInt(P::skyModel, "skyModel", P_ANIMATABLE)
            .def(SkyParams::HOSEK_WILKIE)
            .combo(IDC_SKY_MODEL, {"Preetham et.al.", "Zori-fake", "Hosek&Wilkie"}, {0, 1, 2})
            .tip(MODEL_TIP),
        PFloat(P::intensityMultiplier, "intensityMultiplier", P_ANIMATABLE)
            .local("intensity")
            .def(1.f)
            .range(0.f, 1000.f)
            .spinner(EDITTYPE_FLOAT, IDC_SKY_INTENSITY_EDIT, IDC_SKY_INTENSITY_SPIN)
            .tip(INTENSITY_TIP),
        PFloat(P::turbidity, "turbidity", P_ANIMATABLE)
            .def(2.5f)
            .range(1.7f, 10.f)
            .spinner(EDITTYPE_FLOAT, IDC_SKY_TURBIDITY_EDIT, IDC_SKY_TURBIDITY_SPIN)
            .tip(TURBIDITY_TIP),
        PColor(P::groundColor, "groundColor", P_ANIMATABLE)
            .def(Color(0.2f, 0.2f, 0.2f))
            .swatch(IDC_SKY_GROUND_COLOR)
            .tip(GROUND_TIP),
        PFloat(P::horizonBlur, "horizonBlur", P_ANIMATABLE)
            .def(0.1f)
            .range(0.00001f, 1.f)
            .spinner(EDITTYPE_FLOAT, IDC_SKY_BLUR_EDIT, IDC_SKY_BLUR_SPIN)
            .tip(BLUR_TIP),
        PObsolete(P::deletedParam105, TYPE_FLOAT, "deletedParam"),
        PObsolete(P::deletedParam106, TYPE_FLOAT, "deletedParam"),
        PBool(P::affectGround, "affectGround", P_ANIMATABLE)
            .local("groundAffectedBySky")
            .def(true)
            .checkbox(IDC_SKY_AFFECT_GROUND)
            .tip(AFFECT_TIP),
        PColor(P::zorifakeZenithColor, "zorifakeZenithColor", P_ANIMATABLE)
            .def(byteColor(16, 59, 132))
            .swatch(IDC_ZORI_ZENITH)
            .rollout(P::ROLLOUT_ZORI_FAKE),
        PColor(P::zorifakeHorizonColor, "zorifakeHorizonColor", P_ANIMATABLE)
            .def(byteColor(73, 115, 139))
            .swatch(IDC_ZORI_HORIZON)
            .rollout(P::ROLLOUT_ZORI_FAKE),
        PFloat(P::zorifakeSundiskAmount, "zorifakeSundiskAmount", P_ANIMATABLE)
            .local("zorifakeSundiskGlow")
            .def(1.f)
            .range(0.f, 1.f)
            .spinner(EDITTYPE_FLOAT, IDC_ZORI_SUNDISK_EDIT, IDC_ZORI_SUNDISK_SPIN)
            .rollout(P::ROLLOUT_ZORI_FAKE),
        PFloat(P::zorifakeSunsideAmount, "zorifakeSunsideAmount", P_ANIMATABLE)
            .local("zorifakeSunsideGlow")
            .def(0.2f)
            .range(0.f, 1.f)
            .spinner(EDITTYPE_FLOAT, IDC_ZORI_SUNSIDE_EDIT, IDC_ZORI_SUNSIDE_SPIN)
            .rollout(P::ROLLOUT_ZORI_FAKE),
        PFloat(P::zorifakeSunbleedAmount, "zorifakeSunbleedAmount", P_ANIMATABLE)
            .local("zorifakeSunColorbleed")
            .def(1.f)
            .range(0.f, 1.f)
            .spinner(EDITTYPE_FLOAT, IDC_ZORI_BLEED_EDIT, IDC_ZORI_BLEED_SPIN)
            .rollout(P::ROLLOUT_ZORI_FAKE),
        PFloat(P::zorifakeSunFalloff, "zorifakeSunFalloff", P_ANIMATABLE)
            .local("zorifakeSunColorFalloff")
            .def(3.f)
            .range(0.1f, 10.f)
            .spinner(EDITTYPE_FLOAT, IDC_ZORI_FALLOFF_EDIT, IDC_ZORI_FALLOFF_SPIN)
            .rollout(P::ROLLOUT_ZORI_FAKE),
    });

Rgb opaque(const Color& c) { return Rgb(c.r, c.g, c.b); }

// The scene's sun as the renderer sees it: its node's +Z axis after space warps and its size.
SunLight sunOfNode(INode* node, TimeValue t) {
    // With no node the default SunLight is returned unchanged.
    SunLight sun;
    if (!node) return sun;
    // Row 2 of the object transform is the node's local +Z axis in world space after space warps;
    // it is passed on as it is, including any node scale.
    const Point3 z = node->GetObjTMAfterWSM(t).GetRow(2);
    sun.direction = Dir(z.x, z.y, z.z);
    ::Object* obj = node->GetObjectRef() ? node->GetObjectRef()->FindBaseObject() : nullptr;
    // Size comes only from a Quenra sun with a block; any other base object, or none, leaves the
    // default sizeMultiplier.
    if (auto* s = dynamic_cast<SunObject*>(obj); s && s->pblock)
        sun.sizeMultiplier = s->pblock->GetFloat(SunObject::sizeMultiplier, t);
    return sun;
}

} // namespace

// Fills mParams at time 0 so skyParams() has a record before the first Update; the narrowed
// validity is discarded. mDirty starts true, so the shader is still set up on first use.
SkyTex::SkyTex() {
    Interval valid = FOREVER;
    fillParams(0, valid);
}

// Each GetValue narrows valid to the interval over which its value holds, so after the twelve
// reads valid is their intersection. Model, the ground flag and the colours go through locals
// because the block holds them as int and Color.
void SkyTex::fillParams(TimeValue t, Interval& valid) {
    SkyParams p;
    int model = SkyParams::HOSEK_WILKIE, affected = TRUE;
    Color ground, zenith, horizon;
    pblock->GetValue(skyModel, t, model, valid);
    pblock->GetValue(intensityMultiplier, t, p.intensity, valid);
    pblock->GetValue(horizonBlur, t, p.horizonBlur, valid);
    pblock->GetValue(groundColor, t, ground, valid);
    pblock->GetValue(affectGround, t, affected, valid);
    pblock->GetValue(turbidity, t, p.turbidity, valid);
    pblock->GetValue(zorifakeZenithColor, t, zenith, valid);
    pblock->GetValue(zorifakeHorizonColor, t, horizon, valid);
    pblock->GetValue(zorifakeSundiskAmount, t, p.sunDiskGlow, valid);
    pblock->GetValue(zorifakeSunsideAmount, t, p.sunSideGlow, valid);
    pblock->GetValue(zorifakeSunbleedAmount, t, p.sunColorBleed, valid);
    pblock->GetValue(zorifakeSunFalloff, t, p.sunColorFalloff, valid);
    // The block's BOOL becomes a bool by testing nonzero; the colours change only their type, from
    // host Color to the core's Rgb.
    p.model = model;
    p.groundColor = opaque(ground);
    p.groundAffectedBySky = affected != 0;
    p.zenithColor = opaque(zenith);
    p.horizonColor = opaque(horizon);
    mParams = p;
}

// Re-reads the block at t and marks the shader dirty; the shader itself is rebuilt lazily by
// ensureShader.
void SkyTex::Update(TimeValue t, Interval& valid) {
    // Render threads are not evaluating while the host updates: the lock only orders the new record
    // before the flag for a thread that sets the shader up afterwards.
    std::lock_guard lock(mLock);
    fillParams(t, valid);
    // The release store pairs with the acquire load in ensureShader, so a thread that sees the
    // flag also sees the new record.
    mDirty.store(true, std::memory_order_release);
}

// Double-checked set-up: the unlocked acquire load keeps the clean case free of locking, and the
// second check under the lock stops a thread that waited on the mutex from initialising again
// after another has cleared the flag.
void SkyTex::ensureShader(ShadeContext* sc) {
    if (!mDirty.load(std::memory_order_acquire)) return;
    std::lock_guard lock(mLock);
    if (!mDirty.load(std::memory_order_relaxed)) return;
    // Only a renderer shade context can name the scene's sun; a null context (export) or any other
    // context sets the shader up without it.
    if (auto* renderer = sc ? dynamic_cast<MaxShadeContextBase*>(sc) : nullptr)
        mShader.init(mParams, sunOfNode(renderer->getSun(), sc->CurTime()));
    else
        mShader.init(mParams);
    mInitCount.fetch_add(1, std::memory_order_relaxed);
    // Cleared only after init and with release order, so a thread whose first load reads false
    // also sees the finished set-up.
    mDirty.store(false, std::memory_order_release);
}

AColor SkyTex::EvalColor(ShadeContext& sc) {
    ensureShader(&sc);
    // Swatches have no view direction, so UVW channel 0 is mapped through fisheyeDirection. (0.5,
    // 0.5) gives the zenith (0, 0, 1), and (1, 0.5) gives the horizon point (1, 0, 0). The corner
    // (1, 1) has radius about 1.414, mirrored to 0.586, so it lands below the horizon at z about
    // -0.81. The swatch colour is then dimmed by 0.2.
    if (sc.InMtlEditor()) {
        const Point3 uv = sc.UVW(0);
        const Rgb c = mShader.evalSky(fisheyeDirection(uv.x, uv.y)) * 0.2f;
        return AColor(c.r, c.g, c.b, 1.f);
    }
    // In renders the view vector V is turned into world space, so the sky stays fixed while the
    // camera turns.
    const Point3 v = sc.VectorTo(sc.V(), REF_WORLD);
    const Rgb c = mShader.evalSky(Dir(v.x, v.y, v.z));
    return AColor(c.r, c.g, c.b, 1.f);
}

// A plain channel average rather than luminance: (0.3, 0.6, 0.9) gives 0.6.
float SkyTex::EvalMono(ShadeContext& sc) {
    const AColor c = EvalColor(sc);
    return (c.r + c.g + c.b) / 3.f;
}

// Export has no shade context, so a dirty shader is set up without the renderer's sun before its
// data is written.
bool SkyTex::exportMap(IResourceManager*, const ExportChild&, XmlWriterNode node) {
    ensureShader(nullptr);
    mShader.exportMap(node);
    return true;
}

} // namespace Quenra
