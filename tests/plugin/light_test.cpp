/*
 * Tests the light plugin on scene nodes: meshes, boxes and areas of its four shapes, intensity
 * unit conversions, emission by colour mode, host light queries, viewport drawing and hit testing,
 * targets, rollouts, IES profiles and their file lookup, asset enumeration, save, load, clone and
 * mouse creation. LightNode wraps a light on a node and reaches it through its parameter block,
 * the emission interface and a function-publishing interface called by name. Area-based results
 * need the emitter area, which the light learns only from emission() or a draw, so tests call one
 * of these first. The fixture resets the scene, sets metres and turns gamma off per test.
 */
#include <cmath>
#include <filesystem>
#include <fstream>
#include <assetmanagement.h>
#include <gfx.h>
#include <hostui.h>
#include <ifnpub.h>
#include <inode.h>
#include <object.h>
#include <sceneio.h>
#include <winui.h>
#include "Exception.h"
#include "Light/IPelmoraLightInterface.h"
#include "LibraryFixture.h"

using namespace qtest;

namespace {

// Parameter IDs in the light's block; the next two enums are the values the shape and unit
// parameters take.
enum LightParam : ParamID {
    pOn = 120,
    pShape = 121,
    pVisibleRefl = 128,
    pColor = 130,
    pIntensity = 131,
    pColorMode = 132,
    pUnits = 136,
    pKelvin = 133,
    pTargeted = 137,
    pTargetDistance = 138,
    pHeight = 161,
    pWidth = 160,
    pDirectionality = 162,
    pSegments = 163,
    pIesOn = 124,
    pIesFile = 125,
    pGizmoSize = 126,
    pTexmap = 139,
    pWireframe = 142,
};
enum { SPHERE, RECTANGLE, DISK, CYLINDER };
// These are block values; the rollout's units combo lists them in another order, with candela
// second.
enum { RADIANCE, LUMEN, CANDELA, LUX };

// A light on a node at the origin (or placed by tm), deleted with the scene.
struct LightNode {
    GenLight* light;
    INode* node;
    explicit LightNode(int shape, float width = 10.f, float height = 10.f, Matrix3 tm = Matrix3()) {
        // The class is looked up by name; the node is never deleted here and goes with the scene
        // reset in TearDown.
        light = static_cast<GenLight*>(ClassDirectory::Get().FindByName("QuenraLight")->Create(FALSE));
        node = GetCOREInterface()->CreateObjectNode(light);
        node->SetNodeTM(0, tm);
        pb()->SetValue(pShape, 0, shape);
        pb()->SetValue(pWidth, 0, width);
        pb()->SetValue(pHeight, 0, height);
    }
    IParamBlock2* pb() const { return light->GetParamBlock(0); }
    Quenra::IPelmoraLightInterface* iface() const {
        return static_cast<Quenra::IPelmoraLightInterface*>(
            light->GetInterface(Quenra::IPELMORA_LIGHT_INTERFACE_ID));
    }
    // Calls a published function by name on the interface with this fixed ID; the type to read
    // from the result depends on the function.
    FPValue ops(const char* fn, FPParams args = {}) const {
        auto* ops = static_cast<FPInterface*>(light->GetInterface(Interface_ID(0x5C2B7E11, 0x1A6D4F30)));
        FPValue result;
        ops->Invoke(fn, &args, result);
        return result;
    }
    // Draws the node into the active viewport and returns what was recorded.
    const std::vector<GWPrimitive>& draw(int flags = 0) const {
        // The recording is cleared first, so the result holds only this Display call; it is a
        // reference into the graphics window, overwritten by the next draw, so callers that keep
        // it copy it.
        ViewExp& vpt = GetCOREInterface()->GetActiveViewExp();
        vpt.getGW()->clearRecording();
        light->Display(0, node, &vpt, flags);
        return vpt.getGW()->recording();
    }
    struct Emission {
        Point3 color;
        float radiance = 0.f;
        Texmap* map = nullptr;
    };
    // Evaluates at time 0 with the node's object transform, which is how the node's scale enters
    // the area.
    Emission emission() const {
        Emission e;
        iface()->getEmission(0, node->GetObjectTM(0), e.color, e.radiance, e.map);
        return e;
    }
};

int countLines(const std::vector<GWPrimitive>& rec, bool closed = false) {
    // Counts polylines of the requested closedness, leaving out those drawn only for hit testing.
    int n = 0;
    for (const GWPrimitive& p : rec)
        n += p.kind == GWPrimKind::Polyline && p.closed == closed && !p.hitTest;
    return n;
}

float longestLine(const std::vector<GWPrimitive>& rec) {
    float len = 0.f;
    // Only two-point polylines count, closed or open and hit-test ones included.
    for (const GWPrimitive& p : rec)
        if (p.kind == GWPrimKind::Polyline && p.points.size() == 2)
            len = std::max(len, Length(p.points[1] - p.points[0]));
    return len;
}

class LightTest : public Library {
protected:
    // Each test starts from an empty scene in metres with gamma off, so sizes, areas and colours
    // read back unconverted.
    void SetUp() override {
        Library::SetUp();
        GetCOREInterface()->ResetScene();
        GetCOREInterface()->SetMasterUnitInfo(UNITS_METERS, 1.f); // one system unit is one metre
        GetCOREInterface()->GetGammaMgr().Enable(FALSE);
    }
    void TearDown() override {
        HostUI::Reset();
        GetCOREInterface()->ResetScene();
    }
};

constexpr float PI_F = 3.14159265f;

} // namespace

TEST_F(LightTest, ShapesBuildTheirMeshesBoxesAndAreas) {
    struct Case {
        int shape;
        float width, height;
        int segments, faces, verts;
        Box3 box;
        float area; // of the mesh in square units
    } cases[] = {
        {SPHERE, 2, 0, 4, 64, 34, Box3(Point3(-2, -2, -2), Point3(2, 2, 2)), 0},
        {RECTANGLE, 4, 2, 16, 2, 4, Box3(Point3(-2, -1, 0), Point3(2, 1, 0)), 8},
        {DISK, 3, 0, 3, 3, 4, Box3(Point3(-3, -3, 0), Point3(3, 3, 0)), 1.5f * 9 * std::sin(2 * PI_F / 3)},
        {CYLINDER, 1, 5, 8, 16, 16, Box3(Point3(-1, -1, 0), Point3(1, 1, 5)), 8 * 5 * 2 * std::sin(PI_F / 8)},
    };
    // Width is the radius for sphere, disk and cylinder but the full side for the rectangle: a
    // sphere of width 2 spans -2 to 2, a 4 by 2 rectangle -2 to 2 by -1 to 1.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shape);
        LightNode l(c.shape, c.width, c.height);
        // The rectangle ignores segments (2 faces at 16); the disk fans 3 triangles round a centre
        // vertex; the cylinder has two triangles per segment on its side and no caps.
        l.pb()->SetValue(pSegments, 0, c.segments);
        Mesh* mesh = nullptr;
        BOOL needDelete = TRUE;
        // The returned mesh is the one written to the out pointer, and needDelete comes back
        // FALSE, so the light keeps ownership.
        ASSERT_EQ(l.iface()->getRenderMesh(0, mesh, needDelete), mesh);
        EXPECT_FALSE(needDelete);
        EXPECT_EQ(mesh->getNumFaces(), c.faces);
        EXPECT_EQ(mesh->getNumVerts(), c.verts);
        EXPECT_EQ(mesh->CheckFaces(), 0);
        Box3 box;
        l.light->GetLocalBoundBox(0, nullptr, nullptr, box);
        EXPECT_EQ(box.pmin, c.box.pmin);
        EXPECT_EQ(box.pmax, c.box.pmax);
        // Flat emitters face -Z.
        if (c.shape == RECTANGLE || c.shape == DISK) {
            mesh->buildNormals();
            for (int f = 0; f < mesh->getNumFaces(); ++f)
                EXPECT_LT(mesh->getFaceNormal(f).z, -0.99f);
        }
        l.emission(); // computes the area with the node transform
        // The disk's 3-triangle fan covers 3/2 · 3² · sin(120°); the cylinder's 8 side quads are 2
        // sin(π/8) wide and 5 high; the sphere's area is not checked.
        if (c.area > 0) {
            EXPECT_NEAR(l.ops("emitterArea").GetFloat(), c.area, 1e-3f * c.area);
        }
    }

    // The node's scale counts in the area; a zero size still builds a valid mesh.
    LightNode scaled(RECTANGLE, 4, 2, ScaleMatrix(Point3(2, 3, 1)));
    // The 4 by 2 rectangle scaled by 2 and 3 covers 8 × 6 = 48 square units.
    scaled.emission();
    EXPECT_NEAR(scaled.ops("emitterArea").GetFloat(), 8 * 6, 1e-3f);
    LightNode flat(RECTANGLE, 0, 0);
    // Sizes of 0 still build the two-triangle rectangle.
    EXPECT_EQ(flat.ops("renderMeshFaces").GetInt(), 2);

    // A cylinder of height 0 keeps its last mesh until both sizes are positive again.
    LightNode cyl(CYLINDER, 1, 5);
    Mesh* kept = nullptr;
    BOOL nd;
    const Box3 before = cyl.iface()->getRenderMesh(0, kept, nd)->getBoundingBox();
    cyl.pb()->SetValue(pHeight, 0, 0.f);
    // With height 0 the previous mesh stays, its top still at 5.
    EXPECT_EQ(cyl.iface()->getRenderMesh(0, kept, nd)->getBoundingBox().pmax, before.pmax);
    cyl.pb()->SetValue(pHeight, 0, 2.f);
    // Height 2 rebuilds the mesh with its top at z = 2.
    EXPECT_EQ(cyl.iface()->getRenderMesh(0, kept, nd)->getBoundingBox().pmax.z, 2.f);
}

TEST_F(LightTest, UnitsGiveTheRadianceAndConversionsKeepIt) {
    GetCOREInterface()->SetMasterUnitInfo(UNITS_CENTIMETERS, 1.f); // m = 0.01
    // In centimetres a 100 by 100 rectangle is one square metre, so the lumen and lux radiances
    // coincide.
    LightNode l(RECTANGLE, 100, 100);                              // one square metre
    l.pb()->SetValue(pIntensity, 0, 683.f);
    struct Case {
        int units;
        float radiance;
    } cases[] = {{RADIANCE, 683.f}, {LUMEN, 683.f / 2145.7078f}, {CANDELA, 1.f}, {LUX, 683.f / 2145.7078f}};
    for (const Case& c : cases) {
        // Units are set before intensity in each case because a unit change converts the stored
        // intensity, as checked below.
        l.pb()->SetValue(pUnits, 0, c.units);
        l.pb()->SetValue(pIntensity, 0, 683.f);
        // The tolerance is relative, from about 0.07 for 683 down to about 0.00003 for 683 /
        // 2145.7078.
        EXPECT_NEAR(l.emission().radiance, c.radiance, 1e-4f * c.radiance) << c.units;
    }

    // Candela to lumen on one square metre keeps the radiance: the intensity grows by pi.
    l.pb()->SetValue(pUnits, 0, CANDELA);
    l.pb()->SetValue(pIntensity, 0, 100.f);
    // This emission() fixes the area at one square metre, so the following unit change converts.
    const float radiance = l.emission().radiance;
    l.pb()->SetValue(pUnits, 0, LUMEN);
    // The stored intensity becomes 100π ≈ 314.16 while the radiance stays put.
    EXPECT_NEAR(l.pb()->GetFloat(pIntensity), 100.f * PI_F, 1e-3f);
    EXPECT_NEAR(l.emission().radiance, radiance, 1e-6f);

    // A large emitter (here 1000 square metres) converts as exactly as a small one.
    LightNode wall(RECTANGLE, 10000, 1000);
    // 10000 by 1000 centimetres is 100 by 10 metres, 1000 square metres.
    wall.pb()->SetValue(pUnits, 0, CANDELA);
    wall.pb()->SetValue(pIntensity, 0, 1000.f);
    const float wallRadiance = wall.emission().radiance;
    wall.pb()->SetValue(pUnits, 0, LUMEN);
    EXPECT_NEAR(wall.emission().radiance, wallRadiance, 1e-6f * wallRadiance);

    // Before the area is known (a new light, never drawn or asked), a unit change keeps the value.
    LightNode fresh(RECTANGLE, 100, 100);
    // No emission or draw has run on this light, so the default intensity 50 survives the switch.
    fresh.pb()->SetValue(pUnits, 0, CANDELA);
    EXPECT_FLOAT_EQ(fresh.pb()->GetFloat(pIntensity), 50.f);
}

TEST_F(LightTest, EmissionByColourMode) {
    // Colour mode 0 reports the swatch colour and no map; the default intensity gives radiance 50.
    LightNode l(SPHERE, 1);
    l.pb()->SetValue(pColor, 0, Color(0.2f, 0.4f, 0.6f));
    auto e = l.emission();
    EXPECT_EQ(e.color, Point3(0.2f, 0.4f, 0.6f));
    EXPECT_EQ(e.map, nullptr);
    EXPECT_FLOAT_EQ(e.radiance, 50.f);

    // Mode 1 uses the Kelvin colour, scaled so its largest channel is 1; at 3000 K red exceeds
    // blue.
    l.pb()->SetValue(pColorMode, 0, 1);
    l.pb()->SetValue(pKelvin, 0, 3000.f);
    e = l.emission();
    EXPECT_FLOAT_EQ(std::max({e.color.x, e.color.y, e.color.z}), 1.f);
    EXPECT_GT(e.color.x, e.color.z); // warm

    Made<Texmap> map("QuenraColor");
    l.pb()->SetValue(pTexmap, 0, map.get());
    // Mode 2 reports the map while the colour stays the swatch colour.
    l.pb()->SetValue(pColorMode, 0, 2);
    e = l.emission();
    EXPECT_EQ(e.map, map.get());
    EXPECT_EQ(e.color, Point3(0.2f, 0.4f, 0.6f));

    // A light turned off reports no colour, radiance or map, whatever the mode.
    l.light->SetUseLight(FALSE);
    e = l.emission();
    EXPECT_EQ(e.color, Point3(0, 0, 0));
    EXPECT_EQ(e.radiance, 0.f);
    EXPECT_EQ(e.map, nullptr);
}

TEST_F(LightTest, HostLightQueries) {
    LightNode rect(RECTANGLE, 1, 1), sphere(SPHERE, 1);
    // The rectangle reports itself to the host as a free spot and the sphere as an omni, with spot
    // shapes 0 and 1.
    EXPECT_EQ(rect.light->Type(), FSPOT_LIGHT);
    EXPECT_EQ(sphere.light->Type(), OMNI_LIGHT);
    EXPECT_EQ(rect.light->GetSpotShape(), 0);
    EXPECT_EQ(sphere.light->GetSpotShape(), 1);
    Interval v = FOREVER;
    // Directionality sets the spot's fall-off: 1 gives 18 and 0 gives 162.
    rect.pb()->SetValue(pDirectionality, 0, 1.f);
    EXPECT_FLOAT_EQ(rect.light->GetFallsize(0, v), 18.f);
    rect.pb()->SetValue(pDirectionality, 0, 0.f);
    EXPECT_FLOAT_EQ(rect.light->GetFallsize(0, v), 162.f);
    rect.pb()->SetValue(pVisibleRefl, 0, FALSE);
    // Turning off visibility in reflections also clears the host's specular flag.
    EXPECT_FALSE(rect.light->GetAffectSpecular());

    // The state handed to the host: until the area is known it is valid for no time at all.
    LightState ls;
    Interval valid = FOREVER;
    rect.pb()->SetValue(pDirectionality, 0, 0.5f);
    rect.light->EvalLightState(0, valid, &ls);
    EXPECT_TRUE(valid.Empty());
    // Drawing fixes the area, one square metre here, after which the validity is no longer empty.
    rect.draw();
    valid = FOREVER;
    // Bits already in extra are kept; 32 is added, giving 256 | 32 = 288.
    ls.extra = 256;
    rect.light->EvalLightState(0, valid, &ls);
    EXPECT_FALSE(valid.Empty());
    EXPECT_EQ(ls.type, SPOT_LGT);
    EXPECT_EQ(ls.extra, 256u | 32u);
    // Radiance 50 times 68300, times 1 + 99 × 0.125 for directionality 0.5, times the 1 square
    // metre area; the sphere below uses 0.5 times its area instead.
    EXPECT_NEAR(ls.intens, 50.f * 68300.f * (1 + 99 * 0.125f) * 1.f, 1.f);
    sphere.draw();
    sphere.light->EvalLightState(0, valid, &ls);
    EXPECT_EQ(ls.type, OMNI_LGT);
    EXPECT_NEAR(ls.intens, 50.f * 68300.f * 0.5f * sphere.ops("emitterArea").GetFloat(), 1.f);
    sphere.light->SetUseLight(FALSE);
    sphere.light->EvalLightState(0, valid, &ls);
    // A light turned off hands the host zero intensity.
    EXPECT_EQ(ls.intens, 0.f);

    // Methods this light does not support fail as internal errors.
    GenLight* g = rect.light;
    // Each call must raise an assertion carrying the light's source path; ADD_FAILURE lets the
    // loop go on if one returns.
    std::function<void()> unsupported[] = {
        [&] { g->SetHotspot(0, 1); },      [&] { g->SetFallsize(0, 1); },   [&] { g->SetAtten(0, 0, 1); },
        [&] { g->GetAtten(0, 0, valid); }, [&] { g->SetTDist(0, 1); },      [&] { g->SetAspect(0, 1); },
        [&] { g->SetUseAtten(1); },        [&] { g->GetUseAtten(); },       [&] { g->SetAttenDisplay(1); },
        [&] { g->GetAttenDisplay(); },     [&] { g->SetProjMap(nullptr); }, [&] { g->ShallowCopy(g); },
    };
    for (auto& call : unsupported) {
        try {
            call();
            ADD_FAILURE() << "no assertion";
        } catch (const Quenra::Exception& e) {
            EXPECT_EQ(e.code(), Quenra::ASSERTION_CODE);
            EXPECT_TRUE(e.message().startsWith("STOP@QuenraMaxUtils/Light/Light(")) << e.message();
        }
    }
}

TEST_F(LightTest, ViewportColourFollowsModeAndHostGamma) {
    LightNode l(SPHERE, 1);
    l.pb()->SetValue(pColor, 0, Color(0.25f, 0.5f, 1.f));
    // With gamma off the swatch colour comes back as set.
    EXPECT_EQ(l.light->GetRGBColor(0), Point3(0.25f, 0.5f, 1.f));
    GammaMgr& g = GetCOREInterface()->GetGammaMgr();
    g.Enable(TRUE);
    g.SetFileInGamma(2.f);
    // With gamma on and file-in gamma 2, 0.25 comes back as its square root, 0.5.
    EXPECT_NEAR(l.light->GetRGBColor(0).x, 0.5f, 1e-6f);
    g.Enable(FALSE);
    l.pb()->SetValue(pColorMode, 0, 1);
    l.pb()->SetValue(pKelvin, 0, 1000.f); // deep red: its blue lies outside the gamut
    const Point3 c = l.light->GetRGBColor(0);
    // Channels outside the gamut are clipped to 0, and the largest, red, is 1.
    EXPECT_GE(std::min({c.x, c.y, c.z}), 0.f);
    EXPECT_FLOAT_EQ(c.x, 1.f);
}

TEST_F(LightTest, DrawingGizmosColoursAndLimits) {
    struct Case {
        int shape, lines;
    } cases[] = {{SPHERE, 50}, {RECTANGLE, 16}, {DISK, 27}, {CYLINDER, 45}};
    // At size 10 the gizmo has 50 lines for the sphere, 16 for the rectangle, 27 for the disk and
    // 45 for the cylinder; the first primitive is always the emitter mesh, outlined yellow with a
    // white diffuse.
    for (const Case& c : cases) {
        LightNode l(c.shape, 10, 10);
        // Copied, since the next draw reuses the recording.
        auto rec = l.draw();
        EXPECT_EQ(countLines(rec), c.lines) << c.shape;
        EXPECT_GT(longestLine(rec), 0.f);
        ASSERT_EQ(rec.front().kind, GWPrimKind::Mesh);
        EXPECT_EQ(rec.front().lineColor, Color(1, 1, 0));
        EXPECT_EQ(rec.front().materials.at(0).Kd, Point3(1, 1, 1));
    }

    LightNode l(RECTANGLE, 10, 10);
    l.pb()->SetValue(pGizmoSize, 0, 2.f);
    // Line length scales linearly with gizmo size: size 2 draws lines twice as long as size 1.
    const float longer = longestLine(l.draw());
    l.pb()->SetValue(pGizmoSize, 0, 1.f);
    EXPECT_NEAR(longer, 2 * longestLine(l.draw()), 1e-3f);
    // Brightness sets the length, up to 250 units times the gizmo size.
    l.pb()->SetValue(pIntensity, 0, 1e5f);
    EXPECT_NEAR(longestLine(l.draw()), 250.f, 1e-3f);
    l.pb()->SetValue(pIntensity, 0, 0.f);
    // Zero intensity gives lines of length 0.
    EXPECT_EQ(longestLine(l.draw()), 0.f);
    l.pb()->SetValue(pIntensity, 0, 50.f);
    l.pb()->SetValue(pGizmoSize, 0, 0.f);
    EXPECT_EQ(l.draw().front().kind, GWPrimKind::Mesh); // mesh still drawn, lines of length 0
    EXPECT_EQ(longestLine(l.draw()), 0.f);

    l.pb()->SetValue(pWireframe, 0, TRUE);
    // The wireframe setting goes on this primitive's render limits only; the window's limits lack
    // GW_WIREFRAME after drawing.
    EXPECT_TRUE(l.draw().front().rndLimits & GW_WIREFRAME);
    EXPECT_FALSE(GetCOREInterface()->GetActiveViewExp().getGW()->getRndLimits() & GW_WIREFRAME);
    l.light->SetUseLight(FALSE);
    // A light turned off draws a black outline and black diffuse.
    EXPECT_EQ(l.draw().front().lineColor, Color(0, 0, 0));
    EXPECT_EQ(l.draw().front().materials.at(0).Kd, Point3(0, 0, 0));
    l.node->Freeze(TRUE);
    // A frozen node uses the freeze colour.
    EXPECT_EQ(l.draw().front().lineColor, Color(GetFreezeColor().x, GetFreezeColor().y, GetFreezeColor().z));
    GetCOREInterface()->SelectNode(l.node);
    // Selection wins over freezing: the node is still frozen here.
    EXPECT_EQ(l.draw().front().lineColor, Color(GetSelColor().x, GetSelColor().y, GetSelColor().z));

    // A rectangle of height 0 is neither drawn nor hit.
    LightNode flat(RECTANGLE, 10, 0);
    // Nothing at all is recorded.
    EXPECT_TRUE(flat.draw().empty());
}

// The point hit uses the screen position of the world origin, where the 40 by 40 rectangle is
// centred; (1, 1) is far off it, and height 0 makes it unhittable.
TEST_F(LightTest, HitTestingAndBoxes) {
    Interface* ip = GetCOREInterface();
    ViewExp& vpt = ip->GetActiveViewExp();
    LightNode l(RECTANGLE, 40, 40);
    // A draw comes before the hits and box reads, which use the gizmo as last drawn.
    l.draw();
    IPoint3 centre;
    // Identity transform, so wTransPoint takes world coordinates.
    vpt.getGW()->setTransform(Matrix3());
    const Point3 origin;
    vpt.getGW()->wTransPoint(&origin, &centre);
    IPoint2 at(centre.x, centre.y), far(1, 1);
    EXPECT_TRUE(l.light->HitTest(0, l.node, HITTYPE_POINT, TRUE, 0, &at, &vpt));
    EXPECT_FALSE(l.light->HitTest(0, l.node, HITTYPE_POINT, TRUE, 0, &far, &vpt));
    l.pb()->SetValue(pHeight, 0, 0.f);
    EXPECT_FALSE(l.light->HitTest(0, l.node, HITTYPE_POINT, TRUE, 0, &at, &vpt));

    // The local box holds the gizmo as last drawn and the target point.
    l.pb()->SetValue(pHeight, 0, 40.f);
    l.draw();
    Box3 box;
    l.light->GetLocalBoundBox(0, l.node, &vpt, box);
    EXPECT_LT(box.pmin.z, -1.f); // gizmo lines point down
    l.pb()->SetValue(pTargetDistance, 0, 300.f);
    l.pb()->SetValue(pTargeted, 0, TRUE);
    l.light->GetLocalBoundBox(0, l.node, &vpt, box);
    // Targeting at distance 300 stretches the box down to the target at z = -300.
    EXPECT_NEAR(box.pmin.z, -300.f, 1e-3f);
    l.node->SetNodeTM(0, TransMatrix(Point3(5, 0, 0)));
    Box3 world;
    l.light->GetWorldBoundBox(0, l.node, &vpt, world);
    // Moving the node by 5 in x shifts the world box's right edge 5 past the local one.
    EXPECT_NEAR(world.pmax.x, box.pmax.x + 5, 1e-3f);
}

TEST_F(LightTest, TargetsAreCreatedAndRemoved) {
    Interface* ip = GetCOREInterface();
    LightNode l(DISK, 5);
    l.node->SetName(_M("Lamp"));
    l.node->SetNodeTM(0, TransMatrix(Point3(0, 0, 50)));
    l.pb()->SetValue(pTargetDistance, 0, 20.f);
    // With the light 50 above the origin and distance 20, Targeted creates a yellow node named
    // after the light plus ".Target" at 50 - 20 = 30 straight below.
    l.pb()->SetValue(pTargeted, 0, TRUE);
    INode* target = l.node->GetTarget();
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(MSTR(target->GetName()), MSTR(_M("Lamp.Target")));
    EXPECT_EQ(target->GetWireColor(), MakeWireColor(255, 255, 0));
    EXPECT_EQ(target->GetNodeTM(0).GetTrans(), Point3(0, 0, 30));
    EXPECT_EQ(ip->GetINodeByName(_M("Lamp.Target")), target);

    // The line to the target is drawn in its own colour.
    const auto& rec = l.draw();
    // The target line is the last primitive and ends at the target's position.
    EXPECT_EQ(rec.back().lineColor, Color(0.298f, 0.706f, 0.988f));
    EXPECT_EQ(rec.back().points.at(1), Point3(0, 0, 30));

    // Clearing Targeted deletes the target node, so the name lookup finds nothing.
    l.pb()->SetValue(pTargeted, 0, FALSE);
    EXPECT_EQ(l.node->GetTarget(), nullptr);
    EXPECT_EQ(ip->GetINodeByName(_M("Lamp.Target")), nullptr);

    // The Targeted checkbox is offered only once the light sits on a node.
    Made<GenLight> loose("QuenraLight");
    // This light has no node, so the box stays disabled even with Targeted set in the block.
    loose.pb()->SetValue(pTargeted, 0, TRUE);
    HostUI::EditObject(loose.get());
    HWND main = HostUI::FindRollout(_M("Quenra Light"));
    EXPECT_FALSE(HostUI::GetControl(HostUI::FindControlByLabel(main, _M("Targeted"))).enabled);
    HostUI::EditObject(l.light);
    main = HostUI::FindRollout(_M("Quenra Light"));
    EXPECT_TRUE(HostUI::GetControl(HostUI::FindControlByLabel(main, _M("Targeted"))).enabled);
    HostUI::EndEditObject();
}

// A click on the line to the target selects the light with its target; one on the target's marker
// the target alone; one on nothing clears the selection.
TEST_F(LightTest, ClickOnTheTargetLineSelectsTheLightAndItsTarget) {
    Interface* ip = GetCOREInterface();
    // The target line runs from z = 50 down to z = -50, across the front view's screen.
    ViewExp& vpt = ip->GetViewExpByID(1); // front: the line lies across the view
    LightNode l(DISK, 5);
    l.node->SetNodeTM(0, TransMatrix(Point3(0, 0, 50)));
    l.pb()->SetValue(pTargetDistance, 0, 100.f);
    l.pb()->SetValue(pTargeted, 0, TRUE);
    INode* target = l.node->GetTarget();
    ASSERT_NE(target, nullptr);
    auto screen = [&](const Point3& p) {
        IPoint3 s;
        vpt.getGW()->setTransform(Matrix3());
        vpt.getGW()->wTransPoint(&p, &s);
        return IPoint2(s.x, s.y);
    };
    l.draw();
    // z = -20 lies on the line between light and target: the click picks both and marks them as a
    // pair.
    std::vector<INode*> chosen = HostUI::SelectAt(screen(Point3(0, 0, -20)), &vpt);
    EXPECT_EQ(chosen, (std::vector<INode*>{l.node, target}));
    EXPECT_TRUE(l.node->Selected() && target->Selected());
    EXPECT_EQ(l.node->GetTargetNodePair(), 1);

    // A click on the target's end picks only the target and deselects the light.
    chosen = HostUI::SelectAt(screen(Point3(0, 0, -50)), &vpt);
    EXPECT_EQ(chosen, std::vector<INode*>{target});
    EXPECT_FALSE(l.node->Selected());

    // With the third argument set the light is picked alone, yet the target stays selected, making
    // two.
    chosen = HostUI::SelectAt(screen(Point3(0, 0, 50)), &vpt, true);
    EXPECT_EQ(chosen, std::vector<INode*>{l.node});
    EXPECT_EQ(ip->GetSelNodeCount(), 2);
    // A click on empty space clears the selection.
    EXPECT_TRUE(HostUI::SelectAt(IPoint2(1, 1), &vpt).empty());
    EXPECT_EQ(ip->GetSelNodeCount(), 0);
}

// Picking each shape through combo 1301 writes the shape, enables the controls that shape uses and
// rebuilds the render mesh.
TEST_F(LightTest, MainRolloutFollowsTheShape) {
    LightNode l(SPHERE, 5);
    HostUI::EditObject(l.light);
    HWND main = HostUI::FindRollout(_M("Quenra Light"));
    auto enabled = [&](const wchar_t* label) {
        return HostUI::GetControl(HostUI::FindControlByLabel(main, label)).enabled;
    };
    struct Case {
        int shape;
        bool segments, height, directionality, twoSided;
    } cases[] = {{SPHERE, true, false, false, false},
                 {RECTANGLE, false, true, true, true},
                 {DISK, true, false, true, true},
                 {CYLINDER, true, true, false, false}};
    for (const Case& c : cases) {
        HostUI::SelectItem(HostUI::FindControl(main, 1301), c.shape);
        EXPECT_EQ(l.pb()->GetInt(pShape), c.shape);
        EXPECT_EQ(enabled(L"Segments:"), c.segments) << c.shape;
        EXPECT_EQ(enabled(L"Height:"), c.height) << c.shape;
        EXPECT_EQ(enabled(L"Directionality:"), c.directionality) << c.shape;
        EXPECT_EQ(enabled(L"Emit on both sides"), c.twoSided) << c.shape;
        // Consistent with 16 segments: 4 × 16² for the sphere, like 4 × 4² = 64 at 4 segments
        // above; 2 for the rectangle, 16 for the disk and 2 × 16 for the cylinder.
        const int faces[] = {4 * 16 * 16, 2, 16, 32}; // the shape object followed the combo box
        EXPECT_EQ(l.ops("renderMeshFaces").GetInt(), faces[c.shape]);
    }
    // The units combo lists candela before lumen.
    HostUI::ControlState units = HostUI::GetControl(main, 1314);
    EXPECT_EQ(units.items.at(1), MSTR(L"Candela (cd)"));
    HostUI::SelectItem(HostUI::FindControl(main, 1314), 1);
    // Item 1 is candela, which the block stores as CANDELA = 2, not 1.
    EXPECT_EQ(l.pb()->GetInt(pUnits), CANDELA);
    // The Kelvin swatch: 6500 K is near white with its largest channel at 255.
    const AColor k = HostUI::GetControl(main, 1320).color;
    EXPECT_FLOAT_EQ(std::max({k.r, k.g, k.b}), 1.f);
    EXPECT_GT(std::min({k.r, k.g, k.b}), 0.85f);
    HostUI::EndEditObject();
}

namespace {

// A temporary folder named by process ID and a random number, removed with all its contents when
// the object goes out of scope.
struct IesFiles {
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("qmax-ies-" + std::to_string(::getpid()) + "-" + std::to_string(rand()));
    IesFiles() { std::filesystem::create_directories(dir); }
    ~IesFiles() { std::filesystem::remove_all(dir); }
    // Binary mode writes the text byte for byte; the full path is returned.
    std::string write(const std::string& name, const std::string& text) const {
        std::ofstream((dir / name).string(), std::ios::binary) << text;
        return (dir / name).string();
    }
};

// A minimal photometric file: three vertical angles 0, 45 and 90, one horizontal angle and candela
// values 100, 80 and 10, so its maximum is 100.
const std::string GOOD =
    "IESNA:LM-63-2002\n[MANUFAC] Test\nTILT=NONE\n1 1000 1 3 1 1 2 0 0 0\n1 1 10\n0 45 90\n0\n"
    "100 80 10\n";

} // namespace

// Walks the file status through none, missing, loaded, stale, invalid and loaded-while-off,
// reading caption and info after draws.
TEST_F(LightTest, IesStatusesAndWeb) {
    IesFiles files;
    LightNode l(RECTANGLE, 10, 10);
    auto caption = [&] { return ToUTF8(l.ops("iesCaption").GetString()); };
    auto info = [&] { return ToUTF8(l.ops("iesInfo").GetString()); };

    l.draw();
    EXPECT_EQ(caption(), "None");
    EXPECT_EQ(info(), "No IES file selected.");

    // Missing: searched again at every redraw, found once it appears.
    const std::string path = (files.dir / "lamp.ies").string();
    l.pb()->SetValue(pIesFile, 0, FromUTF8(path).c_str());
    l.draw();
    EXPECT_EQ(caption(), "[MISSING FILE]");
    EXPECT_EQ(info(), "File \"" + path + "\" was not found.");
    // The file appears now; the next draw finds it without the parameter being set again.
    files.write("lamp.ies", GOOD);
    auto rec = l.draw();
    EXPECT_EQ(caption(), path);
    EXPECT_NE(info().find("LM-63-2002, type C"), std::string::npos) << info();
    // The web replaces the shape's gizmo: 12 meridians over the 3 vertical angles, one ring each.
    EXPECT_EQ(countLines(rec, true), 3);
    // 3 closed rings and 12 open meridians take the place of the rectangle's 16 gizmo lines.
    EXPECT_EQ(countLines(rec, false), 12);
    // The maximum is the largest candela value in GOOD.
    EXPECT_FLOAT_EQ(l.ops("iesMaximum").GetFloat(), 100.f);

    // A file that disappears after loading keeps its data until the file parameter is set again.
    std::filesystem::remove(files.dir / "lamp.ies");
    l.draw();
    EXPECT_EQ(caption(), path);
    // Setting the same path again forces a new lookup, which now fails.
    l.pb()->SetValue(pIesFile, 0, FromUTF8(path).c_str());
    l.draw();
    EXPECT_EQ(caption(), "[MISSING FILE]");

    // Invalid: the parser's message; no profile, so the shape's gizmo is drawn.
    const std::string bad =
        files.write("bad.ies", "IESNA:LM-63-2002\nTILT=NONE\n1 1000 1 3 1 1 2 0 0 0\n1 1 10\n0 45\n");
    // The header declares three vertical angles, but the file lists two and no candela values.
    l.pb()->SetValue(pIesFile, 0, FromUTF8(bad).c_str());
    rec = l.draw();
    EXPECT_EQ(caption(), "[INVALID FILE]");
    EXPECT_EQ(info().rfind("File \"" + bad + "\" is invalid: The header declares", 0), 0u) << info();
    // 16 lines, as for the rectangle's gizmo.
    EXPECT_EQ(countLines(rec), 16);

    // Loaded while off, drawn once on.
    const std::string good = files.write("good.ies", GOOD);
    l.pb()->SetValue(pIesOn, 0, FALSE);
    l.pb()->SetValue(pIesFile, 0, FromUTF8(good).c_str());
    rec = l.draw();
    EXPECT_EQ(caption(), good);
    // The caption shows the loaded file, yet no rings are drawn while IES is off.
    EXPECT_EQ(countLines(rec, true), 0);
    l.pb()->SetValue(pIesOn, 0, TRUE);
    EXPECT_EQ(countLines(l.draw(), true), 3);
}

// A relative file name is found as the host finds assets: in the project folder (the working folder
// unless set), then beside the scene file once the scene is saved or loaded.
TEST_F(LightTest, RelativeIesFilesResolveInTheProjectAndSceneFolders) {
    // The file lies in the temp folder; the project folder is first that folder, then a subfolder
    // without it, so only the scene folder set by saving can find it again.
    IesFiles files;
    std::filesystem::create_directories(files.dir / "project");
    const std::string full = files.write("lamp.ies", GOOD);
    IFileResolutionManager* frm = IFileResolutionManager::GetInstance();
    LightNode l(RECTANGLE, 10, 10);
    auto caption = [&] { return ToUTF8(l.ops("iesCaption").GetString()); };
    auto setFile = [&](const char* name) {
        l.pb()->SetValue(pIesFile, 0, FromUTF8(name).c_str());
        l.draw();
    };
    frm->SetProjectFolder(FromUTF8(files.dir.string()));
    setFile("lamp.ies");
    EXPECT_EQ(caption(), full);
    frm->SetProjectFolder(FromUTF8((files.dir / "project").string()));
    setFile("lamp.ies");
    EXPECT_EQ(caption(), "[MISSING FILE]");
    std::string error;
    // Saving the scene into the temp folder makes that folder the scene folder, where lamp.ies
    // lies.
    ASSERT_TRUE(GetCOREInterface()->SaveToFile((files.dir / "lit.qmx").string(), &error)) << error;
    setFile("lamp.ies");
    EXPECT_EQ(caption(), full);
    // The reset clears the scene folder; the project folder is emptied so later tests start
    // without one.
    GetCOREInterface()->ResetScene();
    EXPECT_EQ(frm->GetSceneFolder(), MSTR());
    frm->SetProjectFolder(MSTR());
}

TEST_F(LightTest, IesRolloutMenu) {
    IesFiles files;
    LightNode l(SPHERE, 5);
    HostUI::EditObject(l.light);
    HWND ies = HostUI::FindRollout(_M("IES"));
    // Button 1351 shows the file, text 1353 its info; the right-click menu offers Clear as item 0
    // and Open in folder as item 1.
    HWND button = HostUI::FindControl(ies, 1351);
    EXPECT_EQ(HostUI::GetControl(button).text, MSTR(L"None"));

    HostUI::RightClick(button); // no file: no menu
    EXPECT_TRUE(HostUI::Dialogs().empty());

    const std::string good = files.write("a b.ies", GOOD);
    l.pb()->SetValue(pIesFile, 0, FromUTF8(good).c_str());
    l.draw();
    // Pump so the rollout refreshes after the draw loaded the file.
    HostUI::Pump();
    EXPECT_EQ(HostUI::GetControl(button).text, FromUTF8(good));
    EXPECT_NE(ToUTF8(HostUI::GetControl(ies, 1353).text).find("Maximum: 100 cd"), std::string::npos);

    HostUI::QueueAnswer(HostUI::Answer::Popup(1));
    HostUI::RightClick(button);
    auto dialogs = HostUI::Dialogs();
    ASSERT_EQ(dialogs.size(), 2u);
    EXPECT_EQ(dialogs[0].items, (std::vector<MSTR>{L"Clear", L"Open in folder..."}));
    EXPECT_EQ(dialogs[1].kind, HostUI::DialogKind::Shell);
    MSTR windowsPath = FromUTF8(good);
    // The shell command carries the path with backslashes, quoted after /select,.
    std::replace(windowsPath.begin(), windowsPath.end(), L'/', L'\\');
    EXPECT_NE(dialogs[1].detail.find(L"explorer.exe"), MSTR::npos);
    EXPECT_NE(dialogs[1].detail.find(L"/select,\"" + windowsPath + L"\""), MSTR::npos)
        << ToUTF8(dialogs[1].detail);

    // A path that would end the quoted argument early never reaches the shell.
    HostUI::ClearRecords();
    // This path contains a double quote; only the popup is recorded, no shell call.
    l.pb()->SetValue(pIesFile, 0, L"/tmp/x\" /root,\"C:\\.ies");
    HostUI::QueueAnswer(HostUI::Answer::Popup(1));
    HostUI::RightClick(button);
    EXPECT_EQ(HostUI::Dialogs().size(), 1u);

    HostUI::QueueAnswer(HostUI::Answer::Popup(0));
    HostUI::RightClick(button);
    // Clear empties the file parameter.
    EXPECT_EQ(MSTR(l.pb()->GetStr(pIesFile)), MSTR());
    HostUI::EndEditObject();
}

TEST_F(LightTest, AssetEnumeration) {
    using namespace MaxSDK::AssetManagement;
    IesFiles files;
    LightNode l(SPHERE, 5);
    // Records each enumerated asset's path and checks it is photometric; when to is set, it also
    // moves the asset through its accessor.
    struct Collect : IEnumAuxAssetsCallback {
        std::vector<MSTR> names;
        IAssetAccessor* retarget = nullptr;
        MSTR to;
        void RecordAsset(const AssetUser& a) override { names.push_back(a.GetFileName()); }
        void DeclareAsset(IAssetAccessor& acc) override {
            names.push_back(acc.GetPath());
            EXPECT_EQ(acc.GetAssetType(), kPhotometricAsset);
            if (!to.empty()) acc.SetPath(to);
        }
    };
    Collect none;
    EnumerateAuxFiles(*l.light, none, FILE_ENUM_ALL);
    // With no file nothing is enumerated.
    EXPECT_TRUE(none.names.empty());

    const std::string good = files.write("good.ies", GOOD);
    l.pb()->SetValue(pIesFile, 0, FromUTF8(good).c_str());
    Collect all, missing;
    EnumerateAuxFiles(*l.light, all, FILE_ENUM_RENDER | FILE_ENUM_CHECK_AWORK1);
    // A render enumeration reports the file once; missing-only reports nothing since the file
    // exists, and a viewport-only enumeration skips the profile.
    EXPECT_EQ(all.names, (std::vector<MSTR>{FromUTF8(good)}));
    EnumerateAuxFiles(*l.light, missing, FILE_ENUM_RENDER | FILE_ENUM_MISSING_ONLY);
    EXPECT_TRUE(missing.names.empty());
    Collect viewportOnly;
    EnumerateAuxFiles(*l.light, viewportOnly, FILE_ENUM_VP);
    EXPECT_TRUE(viewportOnly.names.empty());

    // Retargeting through the accessor reloads the profile from the new path.
    const std::string other = files.write("other.ies", GOOD);
    // The draw loads the first file before retargeting.
    l.draw();
    Collect retarget;
    retarget.to = FromUTF8(other);
    EnumerateAuxFiles(*l.light, retarget, FILE_ENUM_RENDER | FILE_ENUM_ACCESSOR_INTERFACE);
    EXPECT_EQ(MSTR(l.pb()->GetStr(pIesFile)), FromUTF8(other));
    l.draw();
    // After a draw the caption shows the new path, so the profile was reloaded.
    EXPECT_EQ(l.ops("iesCaption").GetString(), FromUTF8(other));
}

// A cylinder with candela intensity and an IES file is saved to a buffer and loaded, then the
// original is cloned through its reference hierarchy.
TEST_F(LightTest, SaveLoadAndCloneReapplyTheParameters) {
    IesFiles files;
    Made<GenLight> light("QuenraLight");
    IParamBlock2* pb = light.pb();
    pb->SetValue(pShape, 0, CYLINDER);
    pb->SetValue(pWidth, 0, 3.f);
    pb->SetValue(pHeight, 0, 7.f);
    pb->SetValue(pUnits, 0, CANDELA);
    pb->SetValue(pIntensity, 0, 120.f);
    const std::string good = files.write("good.ies", GOOD);
    pb->SetValue(pIesFile, 0, FromUTF8(good).c_str());

    std::vector<char> bytes;
    std::string error;
    ASSERT_TRUE(SaveToBuffer(light.get(), bytes, &error)) << error;
    Made<GenLight> back(static_cast<GenLight*>(LoadFromBuffer(bytes, &error)));
    ASSERT_NE(back.get(), nullptr) << error;
    EXPECT_EQ(back.pb()->GetInt(pShape), CYLINDER);
    Mesh* mesh = nullptr;
    BOOL nd;
    auto* iface =
        static_cast<Quenra::IPelmoraLightInterface*>(back->GetInterface(Quenra::IPELMORA_LIGHT_INTERFACE_ID));
    EXPECT_EQ(iface->getRenderMesh(0, mesh, nd)->getNumFaces(), 32); // the cylinder, rebuilt after loading
    EXPECT_EQ(mesh->getBoundingBox().pmax.z, 7.f);
    // Loaded and never drawn: switching units keeps the intensity.
    back.pb()->SetValue(pUnits, 0, LUMEN);
    // The loaded light has no area yet, so the unit change leaves 120.
    EXPECT_FLOAT_EQ(back.pb()->GetFloat(pIntensity), 120.f);

    Made<GenLight> copy(static_cast<GenLight*>(CloneRefHierarchy(light.get())));
    EXPECT_EQ(MSTR(copy.pb()->GetStr(pIesFile)), FromUTF8(good));
    EXPECT_EQ(copy.pb()->GetInt(pShape), CYLINDER);
    Point3 c;
    float radiance;
    Texmap* map;
    Matrix3 identity;
    auto* copyIface =
        static_cast<Quenra::IPelmoraLightInterface*>(copy->GetInterface(Quenra::IPELMORA_LIGHT_INTERFACE_ID));
    // The copy's emission is read first, then the original's overwrites the same outputs; only the
    // original's radiance is checked.
    copyIface->getEmission(0, identity, c, radiance, map);
    iface->getEmission(0, identity, c, radiance, map);
    EXPECT_GT(radiance, 0.f);
}

TEST_F(LightTest, CreationByMouse) {
    Interface* ip = GetCOREInterface();
    ViewExp& vpt = ip->GetViewExpByID(0); // top view: screen x and y follow world x and y
    // Makes a light of the given shape on a node, plays the steps through its creation callback
    // and puts the resulting matrix on the node.
    auto create = [&](int shape, std::vector<HostUI::CreationStep> steps) {
        auto* light = static_cast<GenLight*>(ClassDirectory::Get().FindByName("QuenraLight")->Create(FALSE));
        light->GetParamBlock(0)->SetValue(pShape, 0, shape);
        INode* node = ip->CreateObjectNode(light);
        Matrix3 mat;
        const int result = HostUI::RunCreation(light->GetCreateMouseCallBack(), &vpt, mat, steps);
        node->SetNodeTM(0, mat);
        return std::make_pair(result, node);
    };
    // Screen point to construction-plane point, used to derive the expected sizes.
    auto at = [&](int x, int y) { return vpt.GetPointOnCP(IPoint2(x, y)); };
    const Point3 a = at(300, 200), b = at(340, 230);

    auto [r, rect] = create(RECTANGLE, {{MOUSE_FREEMOVE, {10, 10}},
                                        {MOUSE_POINT, {300, 200}},
                                        {MOUSE_MOVE, {320, 220}},
                                        {MOUSE_POINT, {340, 230}}});
    EXPECT_EQ(r, CREATE_STOP);
    IParamBlock2* pb = rect->GetObjectRef()->GetParamBlock(0);
    // The rectangle's two clicks span its width and height, and the node sits at their midpoint.
    EXPECT_NEAR(pb->GetFloat(pWidth), std::fabs(b.x - a.x), 1e-3f);
    EXPECT_NEAR(pb->GetFloat(pHeight), std::fabs(b.y - a.y), 1e-3f);
    EXPECT_NEAR(Length(rect->GetNodeTM(0).GetTrans() - (a + b) * 0.5f), 0.f, 1e-3f);

    auto [rs, sphere] = create(SPHERE, {{MOUSE_POINT, {300, 200}}, {MOUSE_POINT, {340, 230}}});
    EXPECT_EQ(rs, CREATE_STOP);
    // For the sphere the distance between the clicks becomes the width, its radius.
    EXPECT_NEAR(sphere->GetObjectRef()->GetParamBlock(0)->GetFloat(pWidth), Length(b - a), 1e-3f);

    // The cylinder's height follows the mouse up the node's axis (in a perspective view).
    ViewExp& persp = ip->GetViewExpByID(3);
    auto* light = static_cast<GenLight*>(ClassDirectory::Get().FindByName("QuenraLight")->Create(FALSE));
    light->GetParamBlock(0)->SetValue(pShape, 0, CYLINDER);
    INode* cyl = ip->CreateObjectNode(light);
    Matrix3 mat;
    // Cylinder in a perspective view: the first click places the base, the second sets the radius,
    // and moving up raises the height.
    EXPECT_EQ(HostUI::RunCreation(light->GetCreateMouseCallBack(), &persp, mat,
                                  {{MOUSE_POINT, {320, 300}},
                                   {MOUSE_POINT, {360, 300}},
                                   {MOUSE_MOVE, {360, 250}},
                                   {MOUSE_POINT, {360, 200}}}),
              CREATE_STOP);
    IParamBlock2* cpb = light->GetParamBlock(0);
    const Point3 base = persp.GetPointOnCP(IPoint2(320, 300));
    EXPECT_NEAR(cpb->GetFloat(pWidth), Length(persp.GetPointOnCP(IPoint2(360, 300)) - base), 1e-3f);
    EXPECT_GT(cpb->GetFloat(pHeight), 0.f);
    (void)cyl;

    // Aborting after the first click ends creation with CREATE_ABORT.
    auto [ra, aborted] = create(DISK, {{MOUSE_POINT, {300, 200}}, {MOUSE_ABORT, {0, 0}}});
    EXPECT_EQ(ra, CREATE_ABORT);
    (void)aborted;
}
