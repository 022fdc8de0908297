/*
 * Registers the round-edges texmap together with its rollout, parameter block, dialog procedure
 * and bump-switch accessor. The procedure and the accessor keep the additional bump controls
 * enabled only while their check box is on. Update builds a RenderCopy from the block (shader
 * samples and exclusion, radius and radius map, bump map and scaled strength) and moves it into
 * mRender. EvalNormalPerturb combines the bump with the shader's perturbation, EvalColor shows
 * that perturbation's length, and exportMap writes samples and radius. These three read only
 * mRender, so Update must come first.
 */
#include <cmath>
#include "MapCommon/NodeLists.h"
#include "MapCommon/RendererContext.h"
#include "RolloutPaint.h"
#include "RoundEdgesTex.h"

namespace Quenra {

QUENRA_REGISTER_CLASS(RoundEdgesTex);

namespace {

// Ids run consecutively from 2100; each spinner follows its edit box, matching the pairs the
// block's spinner entries name.
enum Ctrl : int {
    IDC_RADIUS_EDIT = 2100,
    IDC_RADIUS_SPIN,
    IDC_RADIUS_MAP,
    IDC_RADIUS_ON,
    IDC_SAMPLES_EDIT,
    IDC_SAMPLES_SPIN,
    IDC_BUMP_GROUP,
    IDC_BUMP_ON,
    IDC_BUMP_MAP,
    IDC_BUMP_EDIT,
    IDC_BUMP_SPIN,
    IDC_EXCLUDE_GROUP,
    IDC_EXCLUDE_NONE,
    IDC_EXCLUDE_OTHER,
    IDC_EXCLUDE_LIST,
    IDC_EXCLUDE_BUTTON,
};

constexpr const char* EXCLUDE_TIP =
    "Different ways how to limit the effect.\r\n\r\n-\"No excludes\" - all nearby objects cause curvature of "
    "edges.\r\n-\"Exclude all other objects\" - only the same object will cause curvature.\r\n-\"Use exclude "
    "list\" excludes particular objects from curving the edges.";

const DialogTemplate rolloutTemplate{
    0x4021,
    {
        {IDC_RADIUS_EDIT, CtrlKind::Edit, L""},
        {IDC_RADIUS_SPIN, CtrlKind::Spinner, L"Radius:"},
        {IDC_RADIUS_ON, CtrlKind::CheckBox, L""},
        {IDC_RADIUS_MAP, CtrlKind::MapButton, L"None"},
        {IDC_SAMPLES_EDIT, CtrlKind::Edit, L""},
        {IDC_SAMPLES_SPIN, CtrlKind::Spinner, L"Samples:"},
        {IDC_BUMP_GROUP, CtrlKind::Group, L"Additional bump mapping"},
        {IDC_BUMP_ON, CtrlKind::CheckBox, L"", L"", IDC_BUMP_GROUP},
        {IDC_BUMP_MAP, CtrlKind::MapButton, L"None", L"", IDC_BUMP_GROUP},
        {IDC_BUMP_EDIT, CtrlKind::Edit, L"", L"", IDC_BUMP_GROUP},
        {IDC_BUMP_SPIN, CtrlKind::Spinner, L"", L"", IDC_BUMP_GROUP},
        {IDC_EXCLUDE_GROUP, CtrlKind::Group, L"Effect excludes"},
        {IDC_EXCLUDE_NONE, CtrlKind::RadioButton, L"No excludes", FromUTF8(EXCLUDE_TIP), IDC_EXCLUDE_GROUP},
        {IDC_EXCLUDE_OTHER, CtrlKind::RadioButton, L"Exclude all other objects (same object only)",
         FromUTF8(EXCLUDE_TIP), IDC_EXCLUDE_GROUP},
        {IDC_EXCLUDE_LIST, CtrlKind::RadioButton, L"Use exclude list:", FromUTF8(EXCLUDE_TIP),
         IDC_EXCLUDE_GROUP},
        {IDC_EXCLUDE_BUTTON, CtrlKind::Button, L"[Include/exclude...]", L"", IDC_EXCLUDE_GROUP},
    }};

using P = RoundEdgesTex;

} // namespace

// Enables the additional bump controls with their check box and opens the include/exclude dialog.
class RoundEdgesDlgProc : public PaintDlgProc {
public:
    // The exclude button opens the node list editor on excludeList and includeMod and reports the
    // message as handled. Every other message goes to the base, whose WM_PAINT handling keeps the
    // bump controls in step.
    INT_PTR DlgProc(TimeValue t, IParamMap2* map, HWND hWnd, UINT msg, WPARAM wParam,
                    LPARAM lParam) override {
        if (msg == WM_COMMAND && LOWORD(wParam) == IDC_EXCLUDE_BUTTON) {
            editNodeList(map->GetParamBlock(), P::excludeList, P::includeMod);
            return TRUE;
        }
        return PaintDlgProc::DlgProc(t, map, hWnd, msg, wParam, lParam);
    }

protected:
    // The check box itself stays enabled, so the user can always switch the bump back on.
    void paint(TimeValue t, IParamMap2* map, HWND hWnd) override {
        bool on = map->GetParamBlock()->GetInt(P::mapOnAdditional, t) != 0;
        enableControls(hWnd, {IDC_BUMP_MAP, IDC_BUMP_EDIT, IDC_BUMP_SPIN}, on);
    }
};

namespace {

// One static procedure serves every rollout of this class, and the base's empty DeleteThis keeps
// the map from freeing it.
RoundEdgesDlgProc dlgProc;

// A change of the bump switch repaints the rollout so that its controls follow.
class BumpOnAccessor : public PBAccessor {
public:
    // Invalidating the UI causes a repaint, which runs paint with the new switch value. The cast
    // and the null test skip owners that are not this texmap and owners whose block is not yet
    // set.
    void Set(PB2Value&, ReferenceMaker* owner, ParamID, int, TimeValue) override {
        if (auto* tex = dynamic_cast<RoundEdgesTex*>(owner); tex && tex->pblock)
            tex->pblock->GetDesc()->InvalidateUI();
    }
};
BumpOnAccessor bumpOnAccessor;

// The radius map is sub-texture 1 and the bump map sub-texture 0, each gated by its own switch.
// Radio values 0..2 match ExcludeChoice. The node table starts empty, and includeMod has no
// control because only editNodeList sets it.
ParamBlockDesc2 roundEdgesTexPb(
    {0, "RoundEdgesTex", "RoundEdgesTex", &RoundEdgesTexTraits::descriptor(),
     P_AUTO_CONSTRUCT | P_AUTO_UI | P_VERSION, 1, 0},
    {{0, &rolloutTemplate, L"Quenra Round Edges Texmap", 0, 0, &dlgProc}},
    {
        PWorld(P::radius, "radius", P_ANIMATABLE)
            .def(1.f)
            .range(0.f, 1e30f)
            .spinner(EDITTYPE_UNIVERSE, IDC_RADIUS_EDIT, IDC_RADIUS_SPIN),
        PInt(P::samples, "samples", P_ANIMATABLE)
            .def(10)
            .range(1, 99)
            .spinner(EDITTYPE_INT, IDC_SAMPLES_EDIT, IDC_SAMPLES_SPIN),
        PTexmap(P::mapRadius, "mapRadius").subtex(1, "Radius", P::mapOnRadius).mapbutton(IDC_RADIUS_MAP),
        PBool(P::mapOnRadius, "mapOnRadius").def(true).checkbox(IDC_RADIUS_ON),
        PTexmap(P::mapAdditionalBump, "mapAdditionalBump")
            .subtex(0, "Additional bump", P::mapOnAdditional)
            .mapbutton(IDC_BUMP_MAP),
        PBool(P::mapOnAdditional, "mapOnAdditional")
            .def(true)
            .checkbox(IDC_BUMP_ON)
            .accessor(&bumpOnAccessor),
        PFloat(P::mapStrengthAdditional, "mapStrengthAdditional", P_ANIMATABLE)
            .def(1.f)
            .range(-999.f, 999.f)
            .spinner(EDITTYPE_FLOAT, IDC_BUMP_EDIT, IDC_BUMP_SPIN),
        PInt(P::excludeMode, "excludeMode")
            .def(0)
            .range(0, 2)
            .radio({IDC_EXCLUDE_NONE, IDC_EXCLUDE_OTHER, IDC_EXCLUDE_LIST}, {0, 1, 2})
            .tip(EXCLUDE_TIP),
        PNode(P::excludeList, "excludeList").tab(0),
        PBool(P::includeMod, "includeMod").def(false),
    });

Point3 toPoint3(const Dir& d) { return Point3(d.x, d.y, d.z); }

} // namespace

// Fills a local copy and moves it in at the end, so mRender changes in one step.
void RoundEdgesTex::Update(TimeValue t, Interval& valid) {
    RenderCopy r;
    r.shader.setSamples(pblock->GetInt(samples, t));
    switch (pblock->GetInt(excludeMode, t)) {
    // Leaves the shader's default exclusion in place.
    case EXCLUDE_NONE:
        break;
    case EXCLUDE_OTHER_OBJECTS:
        r.shader.setExcludeMode(ExcludeMode::ONLY_SAME_OBJECT);
        break;
    case EXCLUDE_LIST:
        r.shader.setExcludeList(collectNodeList(pblock, excludeList, includeMod));
        break;
    default:
        QUENRA_FAIL();
    }
    r.radius = pblock->GetFloat(radius, t);
    // The radius map is kept only when the radius is positive and its switch is on; otherwise it
    // stays null and is neither updated nor exported.
    if (r.radius > 0.f && pblock->GetInt(mapOnRadius, t)) r.radiusMap = pblock->GetTexmap(mapRadius, t);
    float strength = pblock->GetFloat(mapStrengthAdditional, t);
    Texmap* bump = pblock->GetTexmap(mapAdditionalBump, t);
    // A strength such as 5e-7 falls under the threshold and drops the bump entirely. Otherwise the
    // strength is multiplied by the map's scale factor, so 2 with a factor 0.5 gives 1.
    if (bump && pblock->GetInt(mapOnAdditional, t) && std::fabs(strength) > 0.000001f) {
        r.bump = bump;
        r.bumpStrength = strength * bumpScaleFactor(bump);
    }
    // Only the maps kept are updated, so only they narrow the validity.
    for (Texmap* m : {r.radiusMap, r.bump})
        if (m) m->Update(t, valid);
    pblock->GetValidity(t, valid);
    mRender = std::move(r);
}

// Without a core context the result is a zero perturbation.
Point3 RoundEdgesTex::EvalNormalPerturb(ShadeContext& sc) {
    IShadeContext* core = coreContextOfBase(sc);
    if (!core) return Point3();
    Point3 b = mRender.bump ? mRender.bump->EvalNormalPerturb(sc) * mRender.bumpStrength : Point3();
    Point3 p;
    if (mRender.radius > 0.f) {
        // The map scales the radius: a radius of 2 with a map value of 0.25 gives 0.5.
        float r = mRender.radius * (mRender.radiusMap ? mRender.radiusMap->EvalMono(sc) : 1.f);
        p = toPoint3(mRender.shader.evalPerturbation(*core, r));
    }
    Point3 n = toPoint3(core->getShadingNormal());
    // Returns the offset from the shading normal: the bumped normal renormalized, plus the
    // shader's perturbation, minus n. With no bump and no rounding this is zero.
    return (n + b).Normalize() + p - n;
}

// The gray level is the perturbation's length with alpha 1, so areas left unperturbed show black.
AColor RoundEdgesTex::EvalColor(ShadeContext& sc) {
    float len = EvalNormalPerturb(sc).Length();
    return AColor(len, len, len, 1.f);
}

// Samples come from the shader and the radius from mRender, so the values written are those of the
// last Update. The radius map is written under mappedRadius with black as its color.
bool RoundEdgesTex::exportMap(IResourceManager*, const ExportChild& exportChild, XmlWriterNode node) {
    node.addAttribute("class", "RoundEdges");
    node.addChild("samples", mRender.shader.getSamples());
    node.addChild("maxRadius", mRender.radius);
    if (mRender.radiusMap) exportSlot(exportChild, node, "mappedRadius", mRender.radiusMap, Rgb::BLACK);
    return true;
}

} // namespace Quenra
