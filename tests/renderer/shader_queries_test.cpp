// The core shaders that look around the shading point, on the renderer's ray queries over a real
// scene: a 2 x 2 x 2 box standing on a 20 x 20 ground quad, seen from above.
#include <thread>
#include <quenra/AoShader.h>
#include <quenra/RoundEdgesShader.h>
#include <quenra/WireShader.h>
#include "render_fixtures.h"

using namespace rendertest;
using Quenra::AoShader;
using Quenra::ExcludedNodes;
using Quenra::ExcludeMode;
using Quenra::RoundEdgesShader;
using Quenra::WireShader;

namespace {

// Creates an instance of the host's box class, sets the first three parameters of its block 0 all
// to size, and puts it in the scene under name.
INode* makeBox(const MCHAR* name, float size) {
    auto* box = static_cast<Object*>(CreateInstance(GEOMOBJECT_CLASS_ID, BOXOBJ_CLASS_ID));
    for (ParamID id : {0, 1, 2})
        box->GetParamBlock(0)->SetValue(id, 0, size);
    INode* node = GetCOREInterface()->CreateObjectNode(box);
    node->SetName(name);
    return node;
}

// Top view 8 units wide on an 80-pixel image: a pixel covers 0.1 world units, pixel (x, y) shows
// world (-4 + 0.1 (x + 0.5), 4 - 0.1 (y + 0.5)).
class ShaderScene : public RendererTest {
protected:
    // With the 8-unit view of build, one pixel is 0.1 world units.
    static constexpr int SIZE = 80;
    INode* ground = nullptr;
    INode* box = nullptr;

    // The ground is the quad scaled to 20 x 20 and moved by -10, so it spans -10 to 10 in x and y
    // around the box.
    void build(bool withGround = true, bool withBox = true) {
        if (withGround)
            ground = makeQuad(_M("Ground"),
                              ScaleMatrix(Point3(20.f, 20.f, 1.f)) * TransMatrix(Point3(-10.f, -10.f, 0.f)));
        if (withBox) box = makeBox(_M("Box"), 2.f);
        ViewParams view = topView(0.f, 0.f, 8.f);
        RendParams rp;
        rp.width = rp.height = SIZE;
        // A failed assertion returns from build only; the calling test carries on.
        ASSERT_EQ(renderer->Open(GetCOREInterface()->GetRootNode(), nullptr, &view, rp, nullptr), 1)
            << renderer->getLastError();
    }
    // The pixel showing world (x, y).
    std::unique_ptr<Quenra::PixelContext> at(float x, float y) {
        // Truncation picks the pixel that contains (x, y). For x = 0.05, int(40.5) = 40, whose
        // centre is -4 + 0.1 x 40.5 = 0.05. For y = 0.05, int(39.5) = 39, whose centre is 4 - 3.95
        // = 0.05.
        auto pc = renderer->makePixelContext(int((x + 4.f) * 10.f), int((4.f - y) * 10.f));
        EXPECT_NE(pc, nullptr);
        return pc;
    }
    // From inside the closed box, looking at its floor from its centre.
    std::unique_ptr<Quenra::PixelContext> insideBox() {
        // The camera sits at height 1, the box's centre, and looks straight down at the floor at z
        // 0, with a field of view of 1 on an 8 x 8 image.
        INode* cam = makeCamera(Point3(0.f, 0.f, 1.f), Point3(0.f, 0.f, 0.f), 1.f);
        RendParams rp;
        rp.width = rp.height = 8;
        EXPECT_EQ(renderer->Open(GetCOREInterface()->GetRootNode(), cam, nullptr, rp, nullptr), 1)
            << renderer->getLastError();
        // Null if that pixel sees nothing; callers assert on it.
        return renderer->makePixelContext(4, 4);
    }
};

// Returns a fresh shader by value, so settings made in one test never reach another; 64 samples
// unless told otherwise.
AoShader ao(ExcludeMode mode = ExcludeMode::NORMAL, int samples = 64) {
    AoShader s;
    s.setSamples(samples);
    s.setExcludeMode(mode);
    return s;
}

} // namespace

TEST_F(ShaderScene, OcclusionOfAnOpenPlaneIsZeroAndInsideAClosedBoxOne) {
    build(true, false);
    // The ground alone, without the box: a flat plane has nothing above it to occlude, at any
    // reach, infinity included.
    auto open = at(0.05f, 0.05f);
    for (float d : {0.001f, 1.f, 100.f, 1e30f, INFINITY})
        EXPECT_EQ(ao().eval(open->getCore(), d), 0.f) << "distance " << d;

    // The scene is reset and a new renderer made before the closed box is built; insideBox opens
    // that renderer.
    GetCOREInterface()->ResetScene();
    renderer = makeRenderer();
    makeBox(_M("Closed"), 2.f);
    auto inside = insideBox();
    ASSERT_NE(inside, nullptr);
    // Seen from inside, the floor is hit on its back side.
    ASSERT_TRUE(inside->getCore().isBackSide());
    // Every ray from inside meets a wall, so occlusion is full.
    EXPECT_EQ(ao().eval(inside->getCore(), 100.f), 1.f);
    AoShader below = ao();
    below.setInvert(true); // from below the floor: nothing down there
    EXPECT_EQ(below.eval(inside->getCore(), 100.f), 0.f);
    // The walls are at least 1 away: a shorter reach sees nothing in the direction of the normal.
    AoShader narrow = ao();
    narrow.setDirectionalityExponent(999.f);
    EXPECT_LT(narrow.eval(inside->getCore(), 0.9f), 0.05f);
    // A zero, negative or NaN reach occludes nothing.
    for (float d : {0.f, -1.f, NAN})
        EXPECT_EQ(ao().eval(inside->getCore(), d), 0.f);
}

TEST_F(ShaderScene, OcclusionNearAWallFollowsDistanceSpreadAndOffsets) {
    build();
    auto near = at(1.15f, 0.05f); // on the ground, 0.15 from the box's wall
    const Quenra::IShadeContext& c = near->getCore();
    float full = ao().eval(c, 100.f);
    // Between 0.25 and 0.65: the wall covers part of the hemisphere over this point, not all of
    // it.
    EXPECT_GT(full, 0.25f);
    EXPECT_LT(full, 0.65f);
    EXPECT_EQ(ao().eval(c, 0.1f), 0.f) << "the wall lies beyond the reach";
    EXPECT_EQ(ao().eval(c, 100.f), full) << "same sample index, same rays";
    AoShader spread = ao();
    // With spread exponent 1/21 the result is full raised to 1/21; for full = 0.5 that is about
    // 0.967.
    spread.setSpreadExponent(1.f / 21.f);
    EXPECT_NEAR(spread.eval(c, 100.f), std::pow(full, 1.f / 21.f), 1e-5f);
    // Rays bent towards the wall see more of it; bent away from it they see less.
    AoShader towards = ao(), away = ao();
    towards.setDirectionOffsets(Quenra::Dir(-1.f, 0.f, 0.f));
    away.setDirectionOffsets(Quenra::Dir(1.f, 0.f, 0.f));
    EXPECT_GT(towards.eval(c, 100.f), full);
    EXPECT_LT(away.eval(c, 100.f), full);
    // Offsets pushing every ray under the surface: the surface itself occludes.
    AoShader down = ao();
    down.setDirectionOffsets(Quenra::Dir(0.f, 0.f, -10.f));
    EXPECT_EQ(down.eval(c, 100.f), 1.f);
}

TEST_F(ShaderScene, ExclusionModesAndListsDecideWhoOccludes) {
    build();
    auto near = at(1.15f, 0.05f);
    const Quenra::IShadeContext& c = near->getCore();
    // The hit at (1.15, 0.05) belongs to the ground, so the ground is the same object and the box
    // the other.
    ASSERT_EQ(c.getInstanceNode(), ground);
    const float full = ao().eval(c, 100.f);
    ASSERT_GT(full, 0.2f);
    // Builds an exclude list holding the given nodes, or an include list when include is true.
    auto list = [](std::vector<INode*> nodes, bool include) {
        ExcludedNodes l(include);
        for (INode* n : nodes)
            l.add(n);
        return l;
    };
    // The ground is flat, so only the box can occlude this point, and each case yields full or 0.
    // Excluding the box or including nothing leaves no occluder; excluding the ground or including
    // only the box changes nothing.
    struct Case {
        const char* what;
        ExcludeMode mode;
        ExcludedNodes nodes;
        bool occluded;
    } cases[] = {
        {"other objects occlude", ExcludeMode::ONLY_OTHER_OBJECTS, {}, true},
        {"only the ground itself", ExcludeMode::ONLY_SAME_OBJECT, {}, false},
        {"box excluded", ExcludeMode::NORMAL, list({box}, false), false},
        {"ground excluded", ExcludeMode::NORMAL, list({ground}, false), true},
        {"box included", ExcludeMode::NORMAL, list({box}, true), true},
        {"empty include list", ExcludeMode::NORMAL, list({}, true), false},
    };
    for (const Case& k : cases) {
        AoShader s = ao(k.mode);
        s.setExcludeList(k.nodes);
        // Occluded cases must equal full exactly, since the rays are the same and the ground adds
        // nothing.
        EXPECT_EQ(s.eval(c, 100.f), k.occluded ? full : 0.f) << k.what;
    }
    // Inside the closed box every occluder is the box itself.
    GetCOREInterface()->ResetScene();
    renderer = makeRenderer();
    makeBox(_M("Closed"), 2.f);
    auto inside = insideBox();
    ASSERT_NE(inside, nullptr);
    // So ONLY_OTHER_OBJECTS yields 0 and ONLY_SAME_OBJECT yields 1.
    EXPECT_EQ(ao(ExcludeMode::ONLY_OTHER_OBJECTS).eval(inside->getCore(), 100.f), 0.f);
    EXPECT_EQ(ao(ExcludeMode::ONLY_SAME_OBJECT).eval(inside->getCore(), 100.f), 1.f);
}

TEST_F(ShaderScene, RoundEdgesTiltTheNormalNearEdgesOnly) {
    build();
    RoundEdgesShader s;
    s.setSamples(64);
    // All three lie on the box's top face at z = 2: its centre, a point 0.05 from the edge at x =
    // 1, and a point 0.55 from that edge.
    auto centre = at(0.05f, 0.05f), nearEdge = at(0.95f, 0.05f), inner = at(0.45f, 0.05f);
    // With radius 0.3, the centre and the inner point are farther than that from any edge, so
    // there is no tilt.
    EXPECT_LT(s.evalPerturbation(centre->getCore(), 0.3f).length(), 1e-4f);
    EXPECT_LT(s.evalPerturbation(inner->getCore(), 0.3f).length(), 1e-4f) << "the edge is beyond the radius";
    Quenra::Dir p = s.evalPerturbation(nearEdge->getCore(), 0.3f);
    // A partial tilt, between 0.2 and 0.9 long.
    EXPECT_GT(p.length(), 0.2f);
    EXPECT_LT(p.length(), 0.9f);
    EXPECT_GT(p.x, 0.f) << "towards the side face's normal";
    Quenra::Dir rounded = nearEdge->getCore().getShadingNormal() + p;
    // The perturbation runs from the shading normal to a unit rounded normal, so adding it back
    // gives length 1.
    EXPECT_NEAR(rounded.length(), 1.f, 1e-4f);
    for (float r : {0.f, -1.f, NAN, INFINITY})
        EXPECT_EQ(s.evalPerturbation(nearEdge->getCore(), r), Quenra::Dir::ZERO) << "radius " << r;

    // The concave edge where the box meets the ground rounds too, unless only the ground counts.
    auto corner = at(1.15f, 0.05f);
    // (1.15, 0.05) is on the ground, 0.15 from the box's wall and within the 0.3 radius; the
    // normal tilts towards +x, away from the wall.
    Quenra::Dir concave = s.evalPerturbation(corner->getCore(), 0.3f);
    EXPECT_GT(concave.length(), 0.1f);
    EXPECT_GT(concave.x, 0.f);
    s.setExcludeMode(ExcludeMode::ONLY_SAME_OBJECT);
    // Counting only the ground itself finds no edge there.
    EXPECT_LT(s.evalPerturbation(corner->getCore(), 0.3f).length(), 1e-4f);
    ExcludedNodes noBox;
    noBox.add(box);
    s.setExcludeMode(ExcludeMode::NORMAL);
    // Excluding the box through the list has the same effect under NORMAL mode.
    s.setExcludeList(noBox);
    EXPECT_LT(s.evalPerturbation(corner->getCore(), 0.3f).length(), 1e-4f);
}

TEST_F(ShaderScene, WireFindsVisibleEdgesAndVerticesInWorldUnitsAndPixels) {
    build();
    // All on the box's top: (0.05, 0.05) lies on its hidden diagonal, (0.95, 0.05) is 0.05 from an
    // edge, and (0.95, 0.95) is about 0.071 from a corner and 0.05 from two edges.
    auto diagonal = at(0.05f, 0.05f), nearEdge = at(0.95f, 0.05f), nearCorner = at(0.95f, 0.95f);
    // On the ground, far from every edge and vertex of the ground and the box.
    auto open = at(3.05f, -3.05f);
    struct Case {
        const char* what;
        bool world, all, edges;
        float edgeWidth;
        bool vertices;
        float vertexWidth;
        Quenra::PixelContext* pc;
        WireShader::Result expected;
    } cases[] = {
        {"hidden diagonal", true, false, true, 0.2f, false, 0.f, diagonal.get(), WireShader::BASE},
        {"all edges show the diagonal", true, true, true, 0.2f, false, 0.f, diagonal.get(), WireShader::EDGE},
        {"0.05 from an edge, width 0.2", true, false, true, 0.2f, false, 0.f, nearEdge.get(),
         WireShader::EDGE},
        {"0.05 from an edge, width 0.05", true, false, true, 0.05f, false, 0.f, nearEdge.get(),
         WireShader::BASE},
        {"2 pixels of 0.1", false, false, true, 2.f, false, 0.f, nearEdge.get(), WireShader::EDGE},
        {"half a pixel", false, false, true, 0.5f, false, 0.f, nearEdge.get(), WireShader::BASE},
        {"edges off", true, false, false, 0.2f, false, 0.f, nearEdge.get(), WireShader::BASE},
        {"vertex over edge", true, false, true, 0.2f, true, 0.2f, nearCorner.get(), WireShader::VERTEX},
        {"vertex too small", true, false, true, 0.2f, true, 0.1f, nearCorner.get(), WireShader::EDGE},
        {"middle of the ground", true, true, true, 0.2f, true, 0.2f, open.get(), WireShader::BASE},
    };
    for (const Case& k : cases) {
        WireShader s;
        // With world units, widths are in scene units; otherwise they are in pixels of 0.1 world
        // units each here. So 2 pixels matches the 0.2 case and 0.5 pixels matches the 0.05 case.
        s.setWorldUnits(k.world);
        s.setAllEdges(k.all);
        s.setEdges(k.edges, k.edgeWidth);
        s.setVertices(k.vertices, k.vertexWidth);
        // Each case gets a fresh shader, so no setting carries over from the one before.
        EXPECT_EQ(s.eval(k.pc->getCore()), k.expected) << k.what;
    }
}

// Many shading threads share the scene and one configured shader of each kind; every thread gets the
// results of a serial pass, since the rays depend only on the sample index.
class ShaderSceneThreads : public ShaderScene {};

TEST_F(ShaderSceneThreads, ConcurrentShaders) {
    build();
    // 16 samples instead of the default 64; this shader ignores the ground, while the plain one
    // does not.
    AoShader occlusion = ao(ExcludeMode::NORMAL, 16);
    ExcludedNodes nodes;
    nodes.add(ground);
    occlusion.setExcludeList(nodes);
    AoShader plain = ao(ExcludeMode::NORMAL, 16);
    RoundEdgesShader rounded;
    std::vector<std::unique_ptr<Quenra::PixelContext>> pixels;
    // Every third pixel from 20 to 59 in both directions, roughly world -2 to 2; pixels that see
    // nothing are skipped.
    for (int y = 20; y < 60; y += 3)
        for (int x = 20; x < 60; x += 3)
            if (auto pc = renderer->makePixelContext(x, y)) pixels.push_back(std::move(pc));
    auto shade = [&](Quenra::PixelContext& pc) {
        const Quenra::IShadeContext& c = pc.getCore();
        // All three results for one pixel, compared later as a tuple with exact equality.
        return std::tuple{plain.eval(c, 100.f), occlusion.eval(c, 100.f), rounded.evalPerturbation(c, 0.3f)};
    };
    // The serial pass on this thread sets the expected results.
    std::vector<std::tuple<float, float, Quenra::Dir>> serial;
    for (auto& pc : pixels)
        serial.push_back(shade(*pc));
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    // Four threads each shade every pixel through the same shaders and contexts and must reproduce
    // the serial results bit for bit.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (size_t i = 0; i < pixels.size(); ++i)
                if (shade(*pixels[i]) != serial[i]) ++mismatches;
        });
    for (auto& t : threads)
        t.join();
    // All threads update the counter, hence the atomic.
    EXPECT_EQ(mismatches.load(), 0);
}
