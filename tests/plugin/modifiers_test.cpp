/*
 * Tests the plugin's camera and displacement modifiers through the host UI test harness. The tests
 * cover which rollout controls each override switch enables, the before and after notifications
 * sent to dependents while a modifier is edited, how an old saved block's version decides the
 * simple exposure override on load, the focus plane the camera modifier draws and bounds, and the
 * channels each modifier declares. paramEnabled reads the enabled state of every control bound to
 * one parameter in an open rollout. Recorder logs the notifications that reach it from one target.
 * CameraWithMod builds a node whose object stack carries the camera modifier.
 */
#include <gfx.h>
#include <inode.h>
#include <object.h>
#include <sceneio.h>
#include <QuenraMaxRenderer.h>
#include "LibraryFixture.h"

using namespace qtest;

namespace {

// Enabled state of the controls bound to a parameter in the open rollout (all of them must agree).
bool paramEnabled(HWND rollout, ParamID id) {
    HostUI::RolloutState rs = HostUI::GetRollout(rollout);
    // Counts the controls bound to the parameter and how many of them are enabled. For example,
    // three bound controls with two enabled gives found 3 and enabled 2.
    int found = 0, enabled = 0;
    for (int cid : rs.controlIds) {
        HostUI::ControlState c = HostUI::GetControl(rollout, cid);
        if (c.param != id) continue;
        ++found;
        enabled += c.enabled ? 1 : 0;
    }
    // A parameter with no bound control throws instead of reading as disabled, so a wrong id in a
    // case fails loudly rather than passing where false is expected.
    if (!found) throw std::runtime_error("no control bound to parameter " + std::to_string(id));
    // Mixed states throw, such as found 3 with enabled 2. Otherwise 0 enabled gives false and all
    // enabled gives true.
    if (enabled != 0 && enabled != found)
        throw std::runtime_error("controls of " + std::to_string(id) + " disagree");
    return enabled != 0;
}

// Holds a single reference to one target and appends each notification it receives, as a (message,
// part) pair, in arrival order.
class Recorder : public ReferenceMaker {
public:
    // The reference goes through ReplaceReference, and target is filled in by the SetReference
    // override rather than assigned here.
    explicit Recorder(ReferenceTarget* t) { ReplaceReference(0, t); }
    // Drops the reference before the object goes away, so the target stops notifying a destroyed
    // maker.
    ~Recorder() override { DeleteAllRefsFromMe(); }
    int NumRefs() override { return 1; }
    RefTargetHandle GetReference(int) override { return target; }
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID& part, RefMessage msg) override {
        messages.push_back({msg, part});
        return REF_SUCCEED;
    }
    std::vector<std::pair<RefMessage, PartID>> messages;
    ReferenceTarget* target = nullptr;

protected:
    void SetReference(int, RefTargetHandle t) override { target = t; }
};

// A camera node carrying the modifier in its stack.
struct CameraWithMod {
    INode* node;
    Modifier* mod;
    // Creates the object by class name, wraps it in a derived object, adds a fresh camera modifier
    // and makes a node of the stack. Passing a non-camera class such as "Box" gives a node the
    // modifier is not meant to draw on.
    CameraWithMod(const char* objectClass = "Freecamera") {
        auto* cam = static_cast<Object*>(ClassDirectory::Get().FindByName(objectClass)->Create(FALSE));
        IDerivedObject* stack = CreateDerivedObject(cam);
        mod = static_cast<Modifier*>(ClassDirectory::Get().FindByName("QuenraCameraMod")->Create(FALSE));
        stack->AddModifier(mod);
        node = GetCOREInterface()->CreateObjectNode(stack);
    }
    // Deleting the node on destruction leaves the scene as the test found it.
    ~CameraWithMod() { GetCOREInterface()->DeleteNode(node); }
    IParamBlock2* pb() { return mod->GetParamBlock(0); }
};

// Parameter ids of the camera modifier's block. The values do not follow declaration order, and
// SetValue and paramEnabled address parameters by exactly these numbers.
enum Cam : ParamID {
    typeOverride = 200,
    useTypeOverride = 201,
    fStop = 203,
    sensorWidth = 204,
    iso = 202,
    useOverrideFocus = 101,
    overrideFocusDistance = 102,
    shutterSpeed = 206,
    cylinderHeight = 207,
    highlightCompression = 211,
    contrast = 213,
    whiteBalance = 214,
    simpleExposure = 215,
    colorTint = 212,
    overrideToneMapping = 216,
    overrideDofOff = 217,
    overrideSimpleExposure = 218,
};

} // namespace

class CameraModifier : public Library {};

TEST_F(CameraModifier, RolloutEnablingFollowsTheOverrides) {
    Made<Modifier> mod("QuenraCameraMod");
    Interface* ip = GetCOREInterface();
    // Keeps the production renderer and clears it, so the case table checks the rollout with no
    // renderer assigned. The original is put back before the test ends.
    Renderer* before = ip->GetProductionRenderer();
    ip->AssignCurRenderer(nullptr);
    auto rollouts = HostUI::EditObject(mod.get());
    ASSERT_EQ(rollouts.size(), 1u);
    HWND r = rollouts[0];
    EXPECT_EQ(HostUI::GetRollout(r).title, MSTR(L"Quenra Camera Modifier"));
    IParamBlock2* pb = mod.pb();

    // Each case lists the values it sets and the enabled states it expects afterwards. The first
    // case sets nothing and so checks the defaults.
    struct Case {
        std::vector<std::pair<ParamID, int>> set;
        std::vector<std::pair<ParamID, bool>> expect;
    } cases[] = {
        {{},
         {{typeOverride, false},
          {cylinderHeight, false},
          {highlightCompression, false},
          {colorTint, false},
          {useOverrideFocus, true},
          {overrideFocusDistance, false},
          {iso, true},
          {simpleExposure, false},
          {shutterSpeed, true},
          {fStop, true},
          {sensorWidth, true}}},
        {{{useTypeOverride, 1}, {typeOverride, 2}}, {{typeOverride, true}, {cylinderHeight, false}}},
        {{{useTypeOverride, 1}, {typeOverride, 3}}, {{typeOverride, true}, {cylinderHeight, true}}},
        {{{overrideToneMapping, 1}},
         {{highlightCompression, true}, {colorTint, true}, {contrast, true}, {whiteBalance, true}}},
        {{{useOverrideFocus, 1}}, {{useOverrideFocus, true}, {overrideFocusDistance, true}}},
        {{{useOverrideFocus, 1}, {overrideDofOff, 1}},
         {{useOverrideFocus, false}, {overrideFocusDistance, false}}},
        {{{overrideSimpleExposure, 1}}, {{iso, true}, {simpleExposure, true}}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        // Resetting first keeps one case's switches from leaking into the next.
        pb->ResetAll();
        for (auto [id, v] : cases[i].set)
            pb->SetValue(id, 0, v);
        // Lets the rollout process its queued updates before any control state is read.
        HostUI::Pump();
        for (auto [id, on] : cases[i].expect)
            EXPECT_EQ(paramEnabled(r, id), on) << "parameter " << id;
    }

    // With the renderer assigned, iso follows the renderer's photographic exposure setting and
    // simple exposure needs that setting off and the override on. For example, photographic 0 with
    // ev 1 expects iso disabled and simple exposure enabled.
    if (rendererLoaded()) {
        Made<Renderer> quenra(
            static_cast<Renderer*>(CreateInstance(RENDERER_CLASS_ID, Quenra::QUENRA_MAX_CLASS_ID)));
        ip->AssignCurRenderer(quenra.get());
        IParamBlock2* rpb = quenra->GetParamBlock(0);
        for (int photographic : {1, 0}) {
            for (int ev : {0, 1}) {
                SCOPED_TRACE("1077=" + std::to_string(photographic) + " ev=" + std::to_string(ev));
                rpb->SetValue(Quenra::QuenraMax::PHOTOGRAPHIC_EXPOSURE, 0, photographic);
                pb->SetValue(overrideSimpleExposure, 0, ev);
                HostUI::Pump();
                EXPECT_EQ(paramEnabled(r, iso), photographic != 0);
                EXPECT_EQ(paramEnabled(r, simpleExposure), photographic == 0 && ev == 1);
            }
        }
        ip->AssignCurRenderer(before);
    }
    HostUI::EndEditObject();
    ip->AssignCurRenderer(before);
}

TEST_F(CameraModifier, EditingNotifiesDependentsBeforeAndAfter) {
    // Both modifiers must behave alike when their editor is opened and closed.
    for (const char* name : {"QuenraCameraMod", "QuenraDisplacementMod"}) {
        SCOPED_TRACE(name);
        Made<Modifier> mod(name);
        Recorder rec(mod.get());
        HostUI::EditObject(mod.get());
        HostUI::EndEditObject();
        std::vector<RefMessage> edits;
        // Notifications other than begin and end of a parameter edit are ignored. Every kept one
        // must carry PART_ALL.
        for (auto [msg, part] : rec.messages)
            if (msg == REFMSG_BEGIN_MODIFY_PARAMS || msg == REFMSG_END_MODIFY_PARAMS) {
                edits.push_back(msg);
                EXPECT_EQ(part, PART_ALL);
            }
        // The filtered sequence is compared with the two listed codes, so both the count and the
        // order of the notices matter.
        EXPECT_EQ(edits, (std::vector<RefMessage>{242, 243}));
    }
}

// The block is saved as if written by each version and loaded back. The table expects 5656, 5700
// and 5756 to leave the simple exposure override off, and every other listed version, including
// values past the signed 32-bit range, to switch it on.
TEST_F(CameraModifier, OldBlocksSwitchSimpleExposureOnWhenLoaded) {
    struct Case {
        std::int64_t savedVersion;
        bool expected;
    } cases[] = {{5656, false},
                 {5700, false},
                 {5756, false},
                 {5757, true},
                 {5555, true},
                 {1, true},
                 // Versions from damaged files: the comparison must not overflow.
                 {0x80000000, true},
                 {0xFFFFFFFF, true},
                 {0x7FFFFFFF, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.savedVersion);
        Made<Modifier> mod("QuenraCameraMod");
        // Makes the block save itself as the given version would have.
        mod.pb()->SetSaveAs(c.savedVersion);
        std::vector<char> bytes;
        std::string error;
        ASSERT_TRUE(SaveToBuffer(mod.get(), bytes, &error)) << error;
        Made<Modifier> back(static_cast<Modifier*>(LoadFromBuffer(bytes, &error)));
        ASSERT_NE(back.get(), nullptr) << error;
        EXPECT_EQ(back.pb()->GetInt(overrideSimpleExposure) != 0, c.expected);
    }
}

TEST_F(CameraModifier, FocusPlaneIsDrawnOnCamerasOnly) {
    Interface* ip = GetCOREInterface();
    // A 640 by 480 render size fixes the aspect used for the plane's second extent.
    ip->SetRendWidth(640);
    ip->SetRendHeight(480);
    CameraWithMod cam;
    cam.pb()->SetValue(useOverrideFocus, 0, 1);
    cam.pb()->SetValue(overrideFocusDistance, 0, 50.f);
    // Moving the node to x = 10 lets the world bound box be checked against the offset.
    cam.node->SetNodeTM(0, TransMatrix(Point3(10.f, 0.f, 0.f)));
    ip->SelectNode(cam.node);
    ViewExp& vpt = ip->GetActiveViewExp();
    GraphicsWindow* gw = vpt.getGW();
    // Clearing first means only primitives drawn by this Display call are counted.
    gw->clearRecording();
    cam.mod->Display(0, cam.node, &vpt, 0, nullptr);
    ASSERT_EQ(gw->recording().size(), 1u);
    const GWPrimitive& plane = gw->recording()[0];
    EXPECT_TRUE(plane.closed);
    ASSERT_EQ(plane.points.size(), 4u);
    auto* camObj = static_cast<GenCamera*>(cam.node->EvalWorldState(0).obj);
    // The extent is twice the tangent of half the field of view times the focus distance of 50,
    // and the other extent scales it by 640/480. For example, a 90 degree field of view gives b =
    // 100 and a ≈ 133.33.
    float b = 2.f * std::tan(camObj->GetFOV(0) / 2.f) * 50.f, a = b * 640.f / 480.f;
    EXPECT_NEAR(plane.points[0].x, b, 1e-3);
    EXPECT_NEAR(plane.points[0].y, a, 1e-3);
    // The plane lies at the focus distance along the camera's negative z axis.
    EXPECT_NEAR(plane.points[2].z, -50.f, 1e-4);

    Box3 box;
    cam.mod->GetWorldBoundBox(0, cam.node, &vpt, box, nullptr);
    // The box's minimum x is 10 − b, which places the plane about the node's x position in world
    // space.
    EXPECT_NEAR(box.Min().x, 10.f - b, 1e-3);
    EXPECT_NEAR(box.Max().y, a, 1e-3);

    // With the focus override off, nothing is drawn.
    cam.pb()->SetValue(useOverrideFocus, 0, 0);
    gw->clearRecording();
    cam.mod->Display(0, cam.node, &vpt, 0, nullptr);
    EXPECT_TRUE(gw->recording().empty());

    // The same modifier on a non-camera object draws nothing, even with the focus override on, and
    // leaves the bound box empty.
    CameraWithMod box3("Box");
    box3.pb()->SetValue(useOverrideFocus, 0, 1);
    ip->SelectNode(box3.node);
    gw->clearRecording();
    box3.mod->Display(0, box3.node, &vpt, 0, nullptr);
    EXPECT_TRUE(gw->recording().empty());
    Box3 none;
    box3.mod->GetWorldBoundBox(0, box3.node, &vpt, none, nullptr);
    EXPECT_TRUE(none.IsEmpty());
}

TEST_F(CameraModifier, PassesTheObjectThroughWithTheDeclaredChannels) {
    Made<Modifier> cam("QuenraCameraMod"), disp("QuenraDisplacementMod");
    // The channel masks are compared with fixed literals, so any change to the declared channels
    // fails here.
    EXPECT_EQ(cam->ChannelsUsed(), 0x33u);
    EXPECT_EQ(cam->ChannelsChanged(), 0x800027ffu);
    EXPECT_EQ(cam->InputType(), defObjectClassID);
    EXPECT_EQ(disp->ChannelsUsed(), GEOM_CHANNEL);
    EXPECT_EQ(disp->ChannelsChanged(), MTL_CHANNEL);
    EXPECT_EQ(disp->InputType(), TRIOBJ_CLASS_ID);
    EXPECT_EQ(MSTR(cam->GetObjectName()), MSTR(L"QuenraCameraMod"));
    EXPECT_EQ(MSTR(disp->GetObjectName()), MSTR(L"QuenraDisplacementMod"));
}

class DisplacementModifier : public Library {};

// With a map set, the control for parameter 100 is enabled and the one for 102 is disabled.
// Setting 105 to 0 and 101 to 1 swaps both states, and the map stays in the block while its
// control is disabled.
TEST_F(DisplacementModifier, MapButtonAndWaterLevelFollowTheirSwitches) {
    Made<Modifier> mod("QuenraDisplacementMod");
    Made<Texmap> map("QuenraColor");
    IParamBlock2* pb = mod.pb();
    pb->SetValue(100, 0, static_cast<ReferenceTarget*>(map.get()));
    HWND r = HostUI::EditObject(mod.get()).at(0);
    EXPECT_EQ(HostUI::GetRollout(r).title, MSTR(L"Quenra Displacement"));
    EXPECT_TRUE(paramEnabled(r, 100));
    EXPECT_FALSE(paramEnabled(r, 102));
    pb->SetValue(105, 0, 0);
    pb->SetValue(101, 0, 1);
    HostUI::Pump();
    EXPECT_FALSE(paramEnabled(r, 100));
    EXPECT_EQ(pb->GetTexmap(100), map.get());
    EXPECT_TRUE(paramEnabled(r, 102));
    // A negative value for 103 is stored as given.
    pb->SetValue(103, 0, -2.5f);
    EXPECT_FLOAT_EQ(pb->GetFloat(103), -2.5f);
    HostUI::EndEditObject();
}
