// The light-shading context a shadow generator receives: the hit point, the sample-count factor, the
// 2D sequence and shadow rays against the render's geometry (a 2 x 2 x 2 box on a ground quad).
#include <set>
#include "render_fixtures.h"

using namespace rendertest;

namespace {

class LightShadeScene : public RendererTest {
protected:
    static constexpr int SIZE =
        80; // top view 8 units wide: pixel (x, y) shows (-4 + 0.1 (x + .5), 4 - 0.1 (y + .5))
    void SetUp() override {
        RendererTest::SetUp();
        makeQuad(_M("Ground"), ScaleMatrix(Point3(20.f, 20.f, 1.f)) * TransMatrix(Point3(-10.f, -10.f, 0.f)));
        auto* box = static_cast<Object*>(CreateInstance(GEOMOBJECT_CLASS_ID, BOXOBJ_CLASS_ID));
        for (ParamID id : {0, 1, 2})
            box->GetParamBlock(0)->SetValue(id, 0, 2.f);
        GetCOREInterface()->CreateObjectNode(box);
        ViewParams view = topView(0.f, 0.f, 8.f);
        RendParams rp;
        rp.width = rp.height = SIZE;
        ASSERT_EQ(renderer->Open(GetCOREInterface()->GetRootNode(), nullptr, &view, rp, nullptr), 1)
            << renderer->getLastError();
    }
    std::unique_ptr<Quenra::LightShadeContext> at(float x, float y, float factor = 1.f) {
        return renderer->makeLightShadeContext(int((x + 4.f) * 10.f), int((4.f - y) * 10.f), factor);
    }
};

} // namespace

TEST_F(LightShadeScene, ShadowRaysMeetTheBoxOnly) {
    auto lsc = at(2.05f, 0.05f, 0.5f);
    ASSERT_NE(lsc, nullptr);
    EXPECT_NEAR(lsc->shadingPoint.x, 2.05f, 1e-3f);
    EXPECT_NEAR(lsc->shadingPoint.z, 0.f, 1e-3f);
    EXPECT_GT(lsc->shadingPoint.z, 0.f); // lifted off the ground it lies on
    EXPECT_EQ(lsc->sampleCountFactor, 0.5f);
    const Point3 p = lsc->shadingPoint;
    EXPECT_EQ(lsc->traceShadowRay(p, Point3(2.f, 0.f, 10.f)), 1.f); // straight up
    EXPECT_EQ(lsc->traceShadowRay(p, Point3(-6.f, 0.f, 1.f)), 0.f); // through the box
    EXPECT_EQ(lsc->traceShadowRay(p, Point3(1.5f, 0.f, 1.f)), 1.f); // stops short of the box
    EXPECT_EQ(lsc->traceShadowRay(p, p), 1.f);                      // nowhere to go
    // On the box's top, nothing above occludes.
    auto top = at(0.05f, 0.05f);
    ASSERT_NE(top, nullptr);
    EXPECT_NEAR(top->shadingPoint.z, 2.f, 1e-3f);
    EXPECT_EQ(top->traceShadowRay(top->shadingPoint, Point3(-6.f, 0.f, 3.f)), 1.f);
}

TEST_F(LightShadeScene, SamplesAreSpreadOverTheSquare) {
    auto lsc = at(2.05f, 0.05f);
    ASSERT_NE(lsc, nullptr);
    std::set<std::pair<int, int>> cells; // a 4 x 4 grid: 16 samples should visit most cells
    for (int i = 0; i < 16; ++i) {
        const Point2 s = lsc->sample2D(i);
        ASSERT_GE(s.x, 0.f);
        ASSERT_LT(s.x, 1.f);
        ASSERT_GE(s.y, 0.f);
        ASSERT_LT(s.y, 1.f);
        cells.insert({int(s.x * 4), int(s.y * 4)});
    }
    EXPECT_GE(cells.size(), 12u);
    EXPECT_EQ(lsc->sample2D(3), at(2.05f, 0.05f)->sample2D(3)); // the same sequence for the same point
}

TEST_F(LightShadeScene, MissesAndPixelsOutsideTheImage) {
    EXPECT_THROW(renderer->makeLightShadeContext(SIZE, 0, 1.f), std::out_of_range);
    renderer->Close(nullptr, nullptr);
    EXPECT_THROW(renderer->makeLightShadeContext(0, 0, 1.f), std::logic_error);
}
