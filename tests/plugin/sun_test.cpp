/*
 * Tests a sun light plugin as the host sees it: the sun is created by class name through the class
 * directory and driven only through host interfaces, its parameter block and a recording viewport.
 * SunNode pairs each sun with a scene node. SunTest resets the scene around every test and turns
 * gamma off, so colour checks compare raw values. Colour results are checked against a separately
 * built sky shader reference. reloadedSun round-trips the scene through a temporary file so that
 * load-time conversion of older saved versions can be checked against a table of cases.
 */
#include <cmath>
#include <control.h>
#include <gfx.h>
#include <INaturalLightClass.h>
#include <QuenraMaxRenderer.h>
#include <quenra/Blackbody.h>
#include <quenra/SkyShader.h>
#include <sceneio.h>
#include <winui.h>
#include "Exception.h"
#include "LibraryFixture.h"
#include "SkyTex/SkyTex.h"
#include "Sun/SunObject.h"
#include "core/TempDir.h"

using namespace qtest;
using Quenra::SunObject;
using S = Quenra::SunObject;

namespace {

// A sun on a node, deleted with the scene.
struct SunNode {
    // Points at the object the node references, so values set through pb() show up in node-level
    // queries such as GetTDist.
    SunObject* sun;
    INode* node;
    // The default identity transform puts the sun at the origin with local +Z along world +Z,
    // which the gizmo and bounding box expectations assume.
    explicit SunNode(Matrix3 tm = Matrix3()) {
        // Static casts: the tests link the library's interfaces, not its classes.
        sun = static_cast<SunObject*>(static_cast<GenLight*>(
            static_cast<Animatable*>(ClassDirectory::Get().FindByName("QuenraSun")->Create(FALSE))));
        node = GetCOREInterface()->CreateObjectNode(sun);
        node->SetNodeTM(0, tm);
    }
    // Block 0 is the block the S:: parameter enumerators index in every test here.
    IParamBlock2* pb() const { return sun->GetParamBlock(0); }
    // Clears the graphics window's recording before Display, so the returned primitives come from
    // this one call only.
    const std::vector<GWPrimitive>& draw() const {
        ViewExp& vpt = GetCOREInterface()->GetActiveViewExp();
        vpt.getGW()->clearRecording();
        sun->Display(0, node, &vpt, 0);
        return vpt.getGW()->recording();
    }
};

// A daylight system's controller: the class the sun recognises, with one sub-controller.
class DaylightController : public Control {
public:
    // Answering with the daylight controller class ID is enough for the sun to treat its node as
    // daylight-driven, as the daylight test shows.
    Class_ID ClassID() override { return Quenra::DAYLIGHT_CONTROLLER_CLASS_ID; }
    // SubAnim hands back mSub for any index, so the single sub-controller is all a caller can
    // reach.
    int NumSubs() override { return 1; }
    Animatable* SubAnim(int) override { return &mSub; }
    // Ignores every reference message; the controller holds no state that a change could affect.
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage) override {
        return REF_SUCCEED;
    }

private:
    // A bare Control subclass, so SubAnim has a real object to return.
    class Sub : public Control {
        RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage) override {
            return REF_SUCCEED;
        }
    } mSub;
};

// Builds the reference colour outside the sun: a SkyShader is initialised with a sun light of the
// given direction and size multiplier, then averaged over the given sample count. Callers pass the
// same count the sun uses, so results can be compared with EXPECT_FLOAT_EQ.
Quenra::Rgb realistic(const Point3& dir, float size, const Quenra::SkyParams& params, int samples) {
    Quenra::SunLight s;
    s.direction = Quenra::Dir(dir.x, dir.y, dir.z);
    s.sizeMultiplier = size;
    Quenra::SkyShader shader;
    shader.init(params, s);
    return shader.avgSunColor(samples);
}

// Counts polylines whose closed flag matches; the boolean comparison adds 0 or 1 for each
// primitive, and other primitive kinds never count.
int countPolylines(const std::vector<GWPrimitive>& rec, bool closed) {
    int n = 0;
    for (const GWPrimitive& p : rec)
        n += p.kind == GWPrimKind::Polyline && p.closed == closed;
    return n;
}

class SunTest : public Library {
protected:
    // Starts each test from an empty scene after the library fixture's own set-up; with gamma off,
    // GetRGBColor returns ungamma'd values unless a test enables it.
    void SetUp() override {
        Library::SetUp();
        GetCOREInterface()->ResetScene();
        GetCOREInterface()->GetGammaMgr().Enable(FALSE);
    }
    // The message box counts checked in these tests start from zero, which relies on the HostUI
    // reset here.
    void TearDown() override {
        HostUI::Reset();
        GetCOREInterface()->ResetScene();
    }
};

// computeSunColor multiplies direct and Kelvin colours by this factor, and the viewport colour
// divides it back out. Example: direct (0.5, 0.25, 1) comes back as (0.5·SCALE, 0.25·SCALE, SCALE)
// with alpha SCALE.
constexpr float SCALE = S::RADIANCE_SCALE;

// Saves the scene and loads it back, as an older build's file would be loaded; answers the node
// named "OldSun".
INode* reloadedSun() {
    const TempDir dir; // other test runs may share the system temp folder
    const std::string file = (dir / "old_sun.qscene").string();
    std::string error;
    // Save, reset, then load, so the returned node belongs to a freshly loaded object. Callers set
    // the block's save-as version first, which makes the load take that version's conversion path.
    EXPECT_TRUE(SaveScene(file, &error)) << error;
    GetCOREInterface()->ResetScene();
    EXPECT_TRUE(LoadScene(file, &error)) << error;
    // Null when no node of that name was loaded; each caller asserts on it.
    return GetCOREInterface()->GetINodeByName(_M("OldSun"));
}

} // namespace

// The class descriptor, not an instance, carries the natural light interface. The
// function-published isSky call must agree with the direct query, and the plain light class must
// return no interface.
TEST_F(SunTest, ClassTellsTheHostItIsASun) {
    ClassDesc* cd = ClassDirectory::Get().FindByName("QuenraSun");
    INaturalLightClass* natural = GetNaturalLightClassInterface(cd);
    ASSERT_NE(natural, nullptr);
    EXPECT_TRUE(natural->IsSun());
    EXPECT_FALSE(natural->IsSky());
    FPValue result;
    FPParams none;
    ASSERT_EQ(natural->Invoke("isSky", &none, result), FPS_OK);
    EXPECT_FALSE(result.GetBool());
    EXPECT_EQ(GetNaturalLightClassInterface(ClassDirectory::Get().FindByName("QuenraLight")), nullptr);
}

TEST_F(SunTest, ColourByMode) {
    SunNode s;
    IParamBlock2* pb = s.pb();
    Interval valid = FOREVER;
    const Point3 dir = Normalize(Point3(0.3f, 0.2f, 0.6f));
    // Direct mode scales the picked colour by SCALE and sets alpha to SCALE.
    pb->SetValue(S::colorMode, 0, int(S::COLOR_DIRECT));
    pb->SetValue(S::colorDirect, 0, Color(0.5f, 0.25f, 1.f));
    EXPECT_EQ(s.sun->computeSunColor(0, dir, nullptr, valid, 10),
              AColor(0.5f * SCALE, 0.25f * SCALE, SCALE, SCALE));
    pb->SetValue(S::colorMode, 0, int(S::COLOR_KELVIN));
    pb->SetValue(S::blackbodyTemperature, 0, 3000.f);
    // Kelvin mode uses the normalised blackbody RGB for the temperature, scaled the same way as
    // direct mode.
    const Quenra::Rgb k = Quenra::blackbodyNormalizedRgb(3000.f);
    const AColor kelvin = s.sun->computeSunColor(0, dir, nullptr, valid, 10);
    EXPECT_FLOAT_EQ(kelvin.r, k.r * SCALE);
    EXPECT_FLOAT_EQ(kelvin.b, k.b * SCALE);
    EXPECT_EQ(kelvin.a, SCALE);

    // Realistic: the sky model's sun for the map's defaults, or for a given sky map's parameters.
    pb->SetValue(S::colorMode, 0, int(S::COLOR_REALISTIC));
    // Realistic mode reads sizeMultiplier from the block, so the reference uses the same 4.0; with
    // no sky map passed, the shader gets default SkyParams.
    pb->SetValue(S::sizeMultiplier, 0, 4.f);
    const Quenra::Rgb clear = realistic(dir, 4.f, {}, 30);
    const AColor c = s.sun->computeSunColor(0, dir, nullptr, valid, 30);
    EXPECT_FLOAT_EQ(c.g, clear.g);
    // Realistic values are unscaled radiance, far above the range of the other modes.
    EXPECT_GT(c.g, 1e6f);
    Made<Texmap> sky("QuenraSky");
    // Turbidity 9 only takes effect if the sun reads the passed map's skyParams; the hazier sky
    // then gives less blue than the default.
    sky.pb()->SetValue(Quenra::SkyTex::turbidity, 0, 9.f);
    const AColor hazy = s.sun->computeSunColor(0, dir, static_cast<Quenra::SkyTex*>(sky.get()), valid, 30);
    Quenra::SkyParams hazyParams = static_cast<Quenra::SkyTex*>(sky.get())->skyParams();
    EXPECT_FLOAT_EQ(hazy.b, realistic(dir, 4.f, hazyParams, 30).b);
    EXPECT_LT(hazy.b, c.b);

    // The renderer's state: the node's transform, 1000 samples, the size.
    Matrix3 tm = RotateXMatrix(0.4f);
    // The renderer takes its direction from the node's world transform, not from dir: row 2 of the
    // 0.4 rad X rotation is the sun's +Z axis, and the translation leaves the direction unchanged.
    tm.SetTrans(Point3(1, 2, 3));
    s.node->SetNodeTM(0, tm);
    Matrix3 tmOut;
    Color colorOut;
    float sizeOut = 0.f;
    auto* iface =
        static_cast<Quenra::IPelmoraSunInterface*>(s.sun->GetInterface(Quenra::IPELMORA_SUN_INTERFACE_ID));
    ASSERT_NE(iface, nullptr);
    // getSunState fills the transform, a realistic colour sampled 1000 times, and the size
    // multiplier.
    iface->getSunState(0, s.node, tmOut, colorOut, sizeOut);
    EXPECT_EQ(tmOut, s.node->GetObjTMAfterWSM(0));
    EXPECT_FLOAT_EQ(colorOut.r, realistic(tm.GetRow(2), 4.f, {}, 1000).r);
    EXPECT_EQ(sizeOut, 4.f);

    // The viewport colour: scaled down and clamped, then the host gamma.
    const Point3 vp = s.sun->GetRGBColor(0);
    // The viewport colour uses 50 samples divided by SCALE; the first check runs with gamma still
    // off, so no gamma is applied.
    const Quenra::Rgb v50 = realistic(tm.GetRow(2), 4.f, {}, 50) / SCALE;
    EXPECT_FLOAT_EQ(vp.x, v50.r);
    GetCOREInterface()->GetGammaMgr().Enable(TRUE);
    const float g = GetCOREInterface()->GetGammaMgr().GetFileInGamma();
    // With gamma on, each channel is raised to 1/g. Example: for g = 2.2, a channel of 0.25
    // displays as about 0.533.
    EXPECT_FLOAT_EQ(s.sun->GetRGBColor(0).y, std::pow(v50.g, 1.f / g));
    GetCOREInterface()->GetGammaMgr().Enable(FALSE);

    // 7 matches no colour mode, so computeSunColor throws Quenra::Exception instead of falling
    // back to one.
    pb->SetValue(S::colorMode, 0, 7);
    EXPECT_THROW(s.sun->computeSunColor(0, dir, nullptr, valid, 10), Quenra::Exception);
}

// Modes 3 and 4 of old scenes warn (unless quiet) and become realistic.
TEST_F(SunTest, ObsoleteColourModesWarnAndReset) {
    SunNode s;
    Interval valid = FOREVER;
    s.pb()->SetValue(S::colorMode, 0, 3);
    // The first colour request rewrites mode 3 to realistic in the block itself, so the value
    // returned is already a realistic radiance.
    const AColor c = s.sun->computeSunColor(0, Point3(0, 0, 1), nullptr, valid, 5);
    EXPECT_EQ(s.pb()->GetInt(S::colorMode), int(S::COLOR_REALISTIC));
    EXPECT_GT(c.r, 1e6f);
    auto boxes = HostUI::MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, MSTR(_M("Quenra warning")));
    EXPECT_EQ(boxes[0].text, MSTR(_M("Obsolete sun parameters detected. Please resave")));
    // The viewport colour answers as the temperature for this call.
    s.pb()->SetValue(S::colorMode, 0, 4);
    // Mode 4 read through GetRGBColor answers with 6500 K blackbody clamped at zero, and it still
    // resets the stored mode.
    const Quenra::Rgb k = Quenra::blackbodyNormalizedRgb(6500.f);
    EXPECT_FLOAT_EQ(s.sun->GetRGBColor(0).x, std::max(k.r, 0.f));
    EXPECT_EQ(s.pb()->GetInt(S::colorMode), int(S::COLOR_REALISTIC));
    GetCOREInterface()->SetQuietMode(TRUE);
    s.pb()->SetValue(S::colorMode, 0, 3);
    s.sun->computeSunColor(0, Point3(0, 0, 1), nullptr, valid, 5);
    GetCOREInterface()->SetQuietMode(FALSE);
    // Two boxes: one from mode 3 and one from mode 4; the conversion in quiet mode adds none.
    EXPECT_EQ(HostUI::MessageBoxes().size(), 2u);
}

TEST_F(SunTest, HostLightQueries) {
    SunNode s;
    GenLight* l = s.sun;
    EXPECT_EQ(l->Type(), DIR_LIGHT);
    EXPECT_TRUE(l->IsDir());
    EXPECT_FALSE(l->IsSpot());
    Interval valid = FOREVER;
    // The hotspot is a fixed 100000, whatever the parameters.
    EXPECT_EQ(l->GetHotspot(0, valid), 100000.f);
    l->SetIntensity(0, 3.f);
    EXPECT_EQ(l->GetIntensity(0, valid), 3.f);
    // With the light off, intensity reads 0 and the evaluated light state reports off.
    l->SetUseLight(FALSE);
    EXPECT_EQ(l->GetIntensity(0, valid), 0.f);
    LightState ls;
    l->EvalLightState(0, valid, &ls);
    EXPECT_EQ(ls.type, DIRECT_LGT);
    EXPECT_FALSE(ls.on);
    EXPECT_EQ(ls.attenStart, 1.f);
    EXPECT_EQ(ls.attenEnd, 0.f);
    // The specular flag follows the visibleRefl parameter.
    s.pb()->SetValue(S::visibleRefl, 0, FALSE);
    EXPECT_FALSE(l->GetAffectSpecular());
    // These setters throw instead of silently ignoring the call; target distance can only be
    // changed through the block, as the last check shows.
    EXPECT_THROW(l->SetTDist(0, 1.f), Quenra::Exception);
    EXPECT_THROW(l->SetProjMap(nullptr), Quenra::Exception);
    EXPECT_EQ(l->GetExclList()->Count(), 0);
    s.pb()->SetValue(S::targetDistance, 0, 42.f);
    EXPECT_EQ(l->GetTDist(0, valid), 42.f);
}

TEST_F(SunTest, GizmoDrawingBoxAndHits) {
    SunNode s;
    s.pb()->SetValue(S::targetDistance, 0, 100.f);
    // An untargeted sun draws its gizmo at targetDistance along local +Z, here 100 units out.
    const auto& free = s.draw();
    // Disc, star and two arrow triangles closed; sixteen spokes and the shaft open.
    EXPECT_EQ(countPolylines(free, true), 4);
    EXPECT_EQ(countPolylines(free, false), 17);
    EXPECT_EQ(free.front().lineColor, Color(1, 1, 0));
    const GWPrimitive& disc = free.front();
    // The disc is a 32-point loop centred on the gizmo point (0, 0, 100).
    ASSERT_EQ(disc.points.size(), 32u);
    EXPECT_NEAR(Length(disc.points[0] - Point3(0, 0, 100)), 0.445f, 1e-3f);
    Box3 box;
    ViewExp& vpt = GetCOREInterface()->GetActiveViewExp();
    s.sun->GetLocalBoundBox(0, s.node, &vpt, box);
    EXPECT_NEAR(box.pmax.x, 6.f, 1e-4f); // 0.06 L: the star, not the disc
    // The box runs from the node at z = 0 to the gizmo at z = 100.
    EXPECT_EQ(box.pmin.z, 0.f);
    EXPECT_EQ(box.pmax.z, 100.f);

    IPoint3 screen;
    // An identity transform makes the gizmo's local points project as world points. The shaft
    // midpoint (0, 0, 50) must hit, and screen point (1, 1) must miss.
    vpt.getGW()->setTransform(Matrix3());
    const Point3 shaftMiddle(0, 0, 50);
    vpt.getGW()->wTransPoint(&shaftMiddle, &screen);
    IPoint2 on(screen.x, screen.y), far(1, 1);
    EXPECT_TRUE(s.sun->HitTest(0, s.node, HITTYPE_POINT, TRUE, 0, &on, &vpt));
    EXPECT_FALSE(s.sun->HitTest(0, s.node, HITTYPE_POINT, TRUE, 0, &far, &vpt));

    s.sun->SetUseLight(FALSE);
    // A sun switched off draws its gizmo in black; the light is switched back on for the targeted
    // part.
    EXPECT_EQ(s.draw().front().lineColor, Color(0, 0, 0));
    s.sun->SetUseLight(TRUE);

    // Targeted: the disc sits at the node, the box reaches down to the target, the line is drawn.
    s.node->SetNodeTM(0, TransMatrix(Point3(0, 0, 80)));
    s.pb()->SetValue(S::targetDistance, 0, 80.f);
    s.pb()->SetValue(S::targeted, 0, TRUE);
    // Turning targeted on creates the target node at once.
    ASSERT_NE(s.node->GetTarget(), nullptr);
    const auto& aimed = s.draw();
    // Two closed polylines instead of the untargeted four.
    EXPECT_EQ(countPolylines(aimed, true), 2);
    EXPECT_EQ(countPolylines(aimed, false), 17); // spokes and the target line
    // The last primitive drawn is the target line, in its own light blue.
    EXPECT_EQ(aimed.back().lineColor, Color(0.298f, 0.706f, 0.988f));
    s.sun->GetLocalBoundBox(0, s.node, &vpt, box);
    // The box now reaches from the target at local z = -80 up to the node at 0.
    EXPECT_NEAR(box.pmin.z, -80.f, 1e-3f);
    EXPECT_EQ(box.pmax.z, 0.f);
}

TEST_F(SunTest, TargetsComeAndGoKeepingTheDistance) {
    SunNode s(TransMatrix(Point3(0, 0, 50)));
    s.node->SetName(_M("Sun"));
    s.pb()->SetValue(S::targetDistance, 0, 20.f);
    s.pb()->SetValue(S::targeted, 0, TRUE);
    INode* target = s.node->GetTarget();
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(MSTR(target->GetName()), MSTR(_M("Sun.Target")));
    // A target created from distance 20 under a sun at z = 50 is placed at z = 30 and named after
    // the sun.
    EXPECT_EQ(target->GetNodeTM(0).GetTrans(), Point3(0, 0, 30));
    target->SetNodeTM(0, TransMatrix(Point3(0, 0, -15)));
    Interval valid = FOREVER;
    // Once targeted, GetTDist is the node-to-target distance: 50 − (−15) = 65, not the stored 20.
    EXPECT_FLOAT_EQ(s.sun->GetTDist(0, valid), 65.f);
    s.pb()->SetValue(S::targeted, 0, FALSE);
    EXPECT_EQ(s.node->GetTarget(), nullptr);
    // Removing the target deletes its node and writes the last measured distance, 65, back into
    // targetDistance.
    EXPECT_FLOAT_EQ(s.pb()->GetFloat(S::targetDistance), 65.f);
}

TEST_F(SunTest, DaylightDrivenSunDrawsNothingAndCannotBeTargeted) {
    Interface* ip = GetCOREInterface();
    INode* compass =
        ip->CreateObjectNode(static_cast<::Object*>(CreateInstance(GEOMOBJECT_CLASS_ID, TARGET_CLASS_ID)));
    compass->SetNodeTM(0, TransMatrix(Point3(0, 0, 0)));
    SunNode s(TransMatrix(Point3(30, 0, 40)));
    // The compass sits at the origin, so the sun at (30, 0, 40) is √(900 + 1600) = 50 from it, the
    // distance GetTDist must report.
    compass->AttachChild(s.node);
    DaylightController daylight;
    s.node->SetTMController(&daylight);
    // Under the daylight controller the sun records no gizmo primitives at all.
    EXPECT_TRUE(s.draw().empty());
    Interval valid = FOREVER;
    EXPECT_FLOAT_EQ(s.sun->GetTDist(0, valid), 50.f);
    Box3 box;
    s.sun->GetLocalBoundBox(0, s.node, &ip->GetActiveViewExp(), box);
    // With nothing drawn beyond the node, the box does not reach up along +Z.
    EXPECT_EQ(box.pmax.z, 0.f);
    HostUI::EditObject(s.sun);
    HWND r = HostUI::FindRollout(_M("Quenra Sun"));
    // The Targeted control is disabled while the daylight controller drives the node.
    EXPECT_FALSE(HostUI::GetControl(HostUI::FindControlByLabel(r, _M("Targeted"))).enabled);
    HostUI::EndEditObject();
    // With the controller detached, a fresh edit session shows Targeted enabled again.
    s.node->SetTMController(nullptr);
    HostUI::EditObject(s.sun);
    r = HostUI::FindRollout(_M("Quenra Sun"));
    EXPECT_TRUE(HostUI::GetControl(HostUI::FindControlByLabel(r, _M("Targeted"))).enabled);
    // Outside the maker's development set-up the sampling switch is hidden.
    EXPECT_FALSE(HostUI::GetControl(HostUI::FindControlByLabel(r, _M("Sep.sam."))).visible);
    HostUI::EndEditObject();
}

TEST_F(SunTest, AddSkyEnvironmentToTheHostOrTheRenderer) {
    Interface* ip = GetCOREInterface();
    SunNode s;
    // Each press opens an edit session, clicks the button, reads the button's state after the
    // click, and ends the session.
    auto press = [&] {
        HostUI::EditObject(s.sun);
        HWND r = HostUI::FindRollout(_M("Quenra Sun"));
        HWND button = HostUI::FindControlByLabel(r, _M("Add QuenraSky environment"));
        HostUI::Click(button);
        auto state = HostUI::GetControl(button);
        HostUI::EndEditObject();
        return state;
    };
    // With the slot empty and the environment map unused, no confirmation is asked.
    ip->SetEnvironmentMap(nullptr);
    ip->SetUseEnvironmentMap(FALSE);
    auto state = press();
    Texmap* added = ip->GetEnvironmentMap();
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->ClassID(), Class_ID(0x59577962, 0x4CAB7AC1));
    EXPECT_EQ(added->GetName(), MSTR(_M("Skylight environment")));
    EXPECT_TRUE(ip->GetUseEnvironmentMap());
    EXPECT_TRUE(HostUI::MessageBoxes().empty());
    // After a successful add, the button is disabled and its label reports the addition.
    EXPECT_FALSE(state.enabled);
    EXPECT_EQ(state.text, MSTR(_M("Environment map added")));

    // An occupied slot is replaced only on OK.
    HostUI::QueueAnswer(HostUI::Answer::MessageBox(IDCANCEL));
    press();
    EXPECT_EQ(ip->GetEnvironmentMap(), added);
    auto boxes = HostUI::MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, MSTR(_M("Quenra confirmation")));
    EXPECT_EQ(boxes[0].text,
              MSTR(_M("Really replace map 'Skylight environment' (QuenraSky) in 3ds Max environment "
                      "rollout with new QuenraSky?")));
    // OK lets the press replace the map with a new instance.
    HostUI::QueueAnswer(HostUI::Answer::MessageBox(IDOK));
    press();
    EXPECT_NE(ip->GetEnvironmentMap(), added);

    // The renderer's own environment when it is current and uses it.
    if (!rendererLoaded()) GTEST_SKIP() << "renderer plug-in not built";
    auto* renderer = static_cast<Renderer*>(CreateInstance(RENDERER_CLASS_ID, Quenra::QUENRA_MAX_CLASS_ID));
    ASSERT_NE(renderer, nullptr);
    ip->AssignCurRenderer(renderer);
    IParamBlock2* rpb = renderer->GetParamBlockByID(0);
    // With this renderer current and using its own environment, the button fills the renderer's
    // ENVIRONMENT_MAP and switches on USE_ENVIRONMENT_MAP, leaving the host's map as it was.
    rpb->SetValue(Quenra::QuenraMax::USE_OWN_ENVIRONMENT, 0, TRUE);
    Texmap* host = ip->GetEnvironmentMap();
    press();
    EXPECT_EQ(ip->GetEnvironmentMap(), host);
    Texmap* own = rpb->GetTexmap(Quenra::QuenraMax::ENVIRONMENT_MAP, 0);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->ClassID(), Class_ID(0x59577962, 0x4CAB7AC1));
    EXPECT_EQ(rpb->GetInt(Quenra::QuenraMax::USE_ENVIRONMENT_MAP, 0), 1);
    // A second press finds the renderer's slot taken; the confirmation text names the renderer's
    // rollout instead of the host's.
    HostUI::QueueAnswer(HostUI::Answer::MessageBox(IDCANCEL));
    press();
    EXPECT_NE(HostUI::MessageBoxes().back().text.find(_M("in Quenra Environment rollout")), MSTR::npos);
    // Unassigns the renderer so the renderer created here does not stay current after the test.
    ip->AssignCurRenderer(nullptr);
}

// Saved versions against what loading makes of them: angles (degrees before 1000) baked into the
// node, the obsolete distance kept, the target state taken from the node.
TEST_F(SunTest, OldVersionsAreConvertedOnLoad) {
    struct Case {
        std::int64_t version;
        float phi, theta; // as stored
        BOOL flag;
        BOOL targeted;
        Point3 wantZ;
        float wantDistance;
        BOOL wantTargeted;
    } cases[] = {
        {0, 0.f, 90.f, TRUE, FALSE, {1, 0, 0}, 33.f, FALSE},
        {0, 90.f, 0.f, TRUE, TRUE, {0, 0, 1}, 33.f, FALSE},
        {1000, 1.5707964f, 1.5707964f, TRUE, FALSE, {0, 1, 0}, 33.f, FALSE},
        {1000, 1.5707964f, 1.5707964f, FALSE, FALSE, {0, 0, 1}, 7.f, FALSE},
        {1001, 0.f, 1.5707964f, TRUE, TRUE, {0, 0, 1}, 7.f, FALSE},
        {1002, 0.f, 1.5707964f, TRUE, TRUE, {0, 0, 1}, 7.f, TRUE},
    };
    // The cases fit a baked local +Z of (sin θ cos φ, sin θ sin φ, cos θ). Example: φ = θ = 90°
    // gives (0, 1, 0). When the stored flag is FALSE, or the version is 1001 or later, the node
    // keeps its own +Z and targetDistance keeps 7. Only version 1002 keeps a stored targeted flag
    // that has no target node.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        Interface* ip = GetCOREInterface();
        ip->ResetScene();
        SunNode s(TransMatrix(Point3(4, 5, 6)));
        s.node->SetName(_M("OldSun"));
        IParamBlock2* pb = s.pb();
        pb->SetValue(S::obsoleteAzimuth, 0, c.phi);
        pb->SetValue(S::obsoleteZenithAngle, 0, c.theta);
        pb->SetValue(S::obsoleteTargetedFlag, 0, c.flag);
        pb->SetValue(S::obsoleteTargetDistance, 0, 33.f);
        pb->SetValue(S::targetDistance, 0, 7.f);
        // setLoading is cleared right after the flag is set, so later parameter changes behave as
        // in normal editing.
        s.sun->setLoading(true); // the stored flag, without a target node
        pb->SetValue(S::targeted, 0, c.targeted);
        s.sun->setLoading(false);
        // The file is then written as the given version, which decides how the load converts it.
        pb->SetSaveAs(c.version);
        INode* node = reloadedSun();
        ASSERT_NE(node, nullptr);
        IParamBlock2* back = node->GetObjectRef()->GetParamBlock(0);
        const Matrix3 tm = node->GetNodeTM(0);
        EXPECT_NEAR(Length(tm.GetRow(2) - c.wantZ), 0.f, 1e-5f);
        EXPECT_NEAR(Length(tm.GetTrans() - Point3(4, 5, 6)), 0.f, 1e-5f);
        EXPECT_FLOAT_EQ(back->GetFloat(S::targetDistance), c.wantDistance);
        EXPECT_EQ(back->GetInt(S::targeted), c.wantTargeted);
    }
}

// Keyed obsolete angles, as builds that animated them stored them, baked into node keys over the
// animation range (frames 0 to 10): one key per frame while the angles change, none while they hold.
// Version 1001 and later leave the node alone.
TEST_F(SunTest, ObsoleteAnglesAreBakedIntoTheNodeOverTheAnimationRange) {
    Interface* ip = GetCOREInterface();
    // Ticks per frame, used to turn the frame numbers in the cases into times.
    const TimeValue F = ip->GetTicksPerFrame();
    const float R = 1.5707964f; // 90 degrees
    struct Case {
        std::int64_t version;
        std::vector<PBKey> phi, theta; // empty: constant 0 (phi) or 90 degrees (theta) as stored
        std::vector<std::pair<TimeValue, Point3>> wantZ;
        size_t wantKeys;
    };
    // Each key holds its value in the first component, at the given time.
    auto keys = [](std::vector<std::pair<TimeValue, double>> k) {
        std::vector<PBKey> out;
        for (auto [t, v] : k)
            out.push_back({t, {{v, 0, 0, 0}}});
        return out;
    };
    const float h = std::sqrt(0.5f);
    const Case cases[] = {
        // Version 0 stores degrees; only the values at time 0 are converted, so constants here.
        {0,
         {},
         {},
         {{0, Point3(1.f, 0.f, 0.f)}, {5 * F, Point3(1.f, 0.f, 0.f)}, {20 * F, Point3(1.f, 0.f, 0.f)}},
         0},
        {1000,
         keys({{0, 0.0}, {10 * F, R}}),
         keys({{0, 0.0}, {10 * F, R}}),
         {{0, Point3(0.f, 0.f, 1.f)},
          {5 * F, Point3(0.5f, 0.5f, h)},
          {10 * F, Point3(0.f, 1.f, 0.f)},
          {20 * F, Point3(0.f, 1.f, 0.f)}},
         11},
        // Held after frame 4: keys stop at the first frame of the constant stretch.
        {1000,
         keys({{0, 0.0}}),
         keys({{0, R}, {4 * F, 0.0}}),
         {{0, Point3(1.f, 0.f, 0.f)},
          {2 * F, Point3(h, 0.f, h)},
          {4 * F, Point3(0.f, 0.f, 1.f)},
          {9 * F, Point3(0.f, 0.f, 1.f)}},
         5},
        {1001,
         keys({{0, 0.0}, {10 * F, R}}),
         keys({{0, 0.0}, {10 * F, R}}),
         {{0, Point3(0.f, 1.f, 0.f)}, {5 * F, Point3(0.f, 1.f, 0.f)}},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        ip->ResetScene();
        // The animation range is frames 0 to 10; keys are baked only inside it, while the 20-frame
        // sample checks that the last value holds beyond it.
        ip->SetAnimRange(Interval(0, 10 * F));
        ip->SetTime(3 * F);
        // The rotation puts the sun's +Z along world +Y, so a version that is not converted keeps
        // (0, 1, 0).
        SunNode s(RotateXMatrix(-R) * TransMatrix(Point3(4, 5, 6))); // +Z along world +Y
        s.node->SetName(_M("OldSun"));
        IParamBlock2* pb = s.pb();
        pb->SetValue(S::obsoleteAzimuth, 0, 0.f);
        // Version 0 stores degrees, later versions radians, so both constants mean 90°.
        pb->SetValue(S::obsoleteZenithAngle, 0, c.version == 0 ? 90.f : R);
        pb->SetValue(S::obsoleteTargetedFlag, 0, TRUE);
        // The current build does not animate the retired angles; older ones did and stored keys.
        for (auto [id, k] :
             {std::pair{S::obsoleteAzimuth, &c.phi}, std::pair{S::obsoleteZenithAngle, &c.theta}})
            const_cast<PBEntry&>(pb->Entries(id)[0]).keys = *k;
        pb->SetSaveAs(c.version);
        INode* node = reloadedSun();
        ASSERT_NE(node, nullptr);
        // Expected key counts: 11 for changes over frames 0 to 10, 5 for frames 0 to 4 before the
        // constant stretch, and 0 for constants or version 1001.
        EXPECT_EQ(node->GetTMKeyTimes().size(), c.wantKeys);
        for (auto [t, z] : c.wantZ) {
            const Matrix3 tm = node->GetNodeTM(t);
            // At frame 5 of the first keyed case, φ = θ = 45°, which gives (0.5, 0.5, √0.5).
            EXPECT_NEAR(Length(tm.GetRow(2) - z), 0.f, 1e-5f) << "frame " << t / F;
            EXPECT_NEAR(Length(tm.GetTrans() - Point3(4, 5, 6)), 0.f, 1e-4f) << "frame " << t / F;
        }
        EXPECT_FALSE(AnimateOn()) << "animate mode is restored";
    }
}

TEST_F(SunTest, CreationPlacesTheSunAboveItsTarget) {
    Interface* ip = GetCOREInterface();
    // The first click sets the target point; the drag length to the last click sets the height.
    ViewExp& vpt = ip->GetViewExpByID(0); // top view
    auto* sun = static_cast<GenLight*>(ClassDirectory::Get().FindByName("QuenraSun")->Create(FALSE));
    INode* node = ip->CreateObjectNode(sun);
    Matrix3 mat;
    const int r = HostUI::RunCreation(sun->GetCreateMouseCallBack(), &vpt, mat,
                                      {{MOUSE_POINT, {300, 200}},
                                       {MOUSE_POINT, {300, 200}},
                                       {MOUSE_MOVE, {330, 240}},
                                       {MOUSE_POINT, {360, 280}}},
                                      [&](const Matrix3& m) { node->SetNodeTM(0, m); });
    // The final matrix is applied after the run, on top of the callback's intermediate updates.
    node->SetNodeTM(0, mat);
    EXPECT_EQ(r, CREATE_STOP);
    const Point3 click = vpt.GetPointOnCP(IPoint2(300, 200)), last = vpt.GetPointOnCP(IPoint2(360, 280));
    EXPECT_EQ(sun->GetParamBlock(0)->GetInt(S::targeted), TRUE);
    ASSERT_NE(node->GetTarget(), nullptr);
    // The target sits 0.001 above the clicked construction plane point.
    EXPECT_NEAR(node->GetTarget()->GetNodeTM(0).GetTrans().z, click.z + 0.001f, 1e-4f);
    // The sun rises above the target by the drag length. Example: a 50-unit drag puts it at
    // click.z + 50.001, with x unchanged.
    EXPECT_NEAR(mat.GetTrans().z, click.z + 0.001f + Length(last - click), 1e-3f);
    EXPECT_NEAR(mat.GetTrans().x, click.x, 1e-4f);

    // Aborting after the first point makes the creation callback return CREATE_ABORT.
    auto* other = static_cast<GenLight*>(ClassDirectory::Get().FindByName("QuenraSun")->Create(FALSE));
    ip->CreateObjectNode(other);
    Matrix3 m2;
    EXPECT_EQ(HostUI::RunCreation(other->GetCreateMouseCallBack(), &vpt, m2,
                                  {{MOUSE_POINT, {300, 200}}, {MOUSE_ABORT, {0, 0}}}),
              CREATE_ABORT);
}
