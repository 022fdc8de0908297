// The core shade context the renderer builds for a hit, and the host queries of its MaxShadeContext.
#include "render_fixtures.h"

using namespace rendertest;
using Quenra::Dir;
using Quenra::Pos;

namespace {

// Compares each coordinate within tol; the Dir and Point3 overloads convert to Pos and come here.
void expectNear(const Pos& p, float x, float y, float z, float tol = 1e-4f) {
    EXPECT_NEAR(p.x, x, tol);
    EXPECT_NEAR(p.y, y, tol);
    EXPECT_NEAR(p.z, z, tol);
}
void expectNear(const Dir& d, float x, float y, float z, float tol = 1e-4f) {
    expectNear(Pos(d), x, y, z, tol);
}
void expectNear(const Point3& p, float x, float y, float z, float tol = 1e-4f) {
    expectNear(Pos(p.x, p.y, p.z), x, y, z, tol);
}

// A 4 x 4 quad (the unit quad scaled) seen by a 60 x 60 pixel camera 10 units away whose view is 6
// units wide at the quad, centred on the quad's centre (2, 2): one pixel covers 0.1 world units.
class RendererShadeContext : public RendererTest {
protected:
    static constexpr int SIZE = 60;
    // Tangent of half the field of view. At the 10-unit distance of openFrom(10), half the view is
    // 3 units, which gives 6 units over 60 pixels.
    static constexpr float HALF_FOV_TAN = 0.3f;

    INode* quad = nullptr;

    void SetUp() override {
        RendererTest::SetUp();
        quad = makeQuad(_M("Quad"), ScaleMatrix(Point3(4.f, 4.f, 1.f)));
    }
    // Opens a render from a camera at (2, 2, z) looking at the quad's centre.
    void openFrom(float z) {
        // Each call makes a new camera node; the field of view passed is the full angle, 2
        // atan(0.3).
        INode* cam = makeCamera(Point3(2.f, 2.f, z), Point3(2.f, 2.f, 0.f), 2.f * std::atan(HALF_FOV_TAN));
        RendParams rp;
        rp.width = rp.height = SIZE;
        // An ASSERT inside a void helper returns only from openFrom, so callers carry on and must
        // still check the pixel context for null.
        ASSERT_EQ(renderer->Open(GetCOREInterface()->GetRootNode(), cam, nullptr, rp, nullptr), 1)
            << renderer->getLastError();
    }
    std::unique_ptr<Quenra::PixelContext> at(int x, int y) {
        // Null if the pixel sees nothing; the EXPECT records that failure, but the caller must
        // still guard the pointer.
        auto pc = renderer->makePixelContext(x, y);
        EXPECT_NE(pc, nullptr) << "pixel (" << x << ", " << y << ") sees nothing";
        return pc;
    }
};

TEST_F(RendererShadeContext, FrontHitAnswersEveryQuery) {
    quad->SetWireColor(MakeWireColor(255, 51, 0));
    openFrom(10.f);
    auto pc = at(30, 30); // world (2.05, 1.95): object (0.5125, 0.4875), below the diagonal: face 0
    ASSERT_NE(pc, nullptr);
    const Quenra::IShadeContext& c = pc->getCore();

    expectNear(c.getPosition(), 2.05f, 1.95f, 0.f);
    expectNear(c.getShadingNormal(), 0.f, 0.f, 1.f);
    expectNear(c.getGeometricNormal(), 0.f, 0.f, 1.f);
    EXPECT_FALSE(c.isBackSide());
    // The primary ray starts at the camera. Its direction, from (2, 2, 10) to the hit at (2.05,
    // 1.95, 0), is (0.05, -0.05, -10) normalized.
    expectNear(c.getRay().origin, 2.f, 2.f, 10.f);
    expectNear(c.getRay().direction, Dir(0.05f, -0.05f, -10.f).getNormalized().x,
               Dir(0.05f, -0.05f, -10.f).getNormalized().y, Dir(0.05f, -0.05f, -10.f).getNormalized().z);
    EXPECT_EQ(c.getRayKind(), Quenra::RayKind::DIRECT);
    EXPECT_EQ(c.getTime(), 0.f);

    // Channel 1 is the object-space position, world divided by 4. Channel 2, which the quad lacks,
    // and the invalid channel -7 both read as zero.
    expectNear(c.getUvw(1), 0.5125f, 0.4875f, 0.f);
    // One pixel is 0.1 world units, or 0.1 / 4 = 0.025 object units, and that is the UVW footprint
    // in u and v.
    expectNear(c.getDuvw(1), 0.025f, 0.025f, 0.f);
    expectNear(c.getUvw(2), 0.f, 0.f, 0.f);
    expectNear(c.getUvw(-7), 0.f, 0.f, 0.f);
    expectNear(c.getDuvw(2), 0.f, 0.f, 0.f);
    // For the axis-aligned quad the tangent frame of channel 1 is the identity: x, y, and the
    // normal z.
    Quenra::Matrix33 frame = c.getTangentFrame(1);
    expectNear(frame.getColumn(0), 1.f, 0.f, 0.f);
    expectNear(frame.getColumn(1), 0.f, 1.f, 0.f);
    expectNear(frame.getColumn(2), 0.f, 0.f, 1.f);
    EXPECT_NEAR(c.getPixelToWorldRatio(), 0.1f, 1e-5f);

    // Face 0 carries material ID 3 and face 1 carries ID 5. Pixel (25, 25) sees world (1.55,
    // 2.45), which is object (0.3875, 0.6125), where v exceeds u.
    EXPECT_EQ(c.getPrimitiveId(), 0u);
    EXPECT_EQ(c.getMaterialId(), 3);
    EXPECT_EQ(at(25, 25)->getCore().getMaterialId(), 5) << "above the diagonal: face 1";
    // The instance ID is the node's handle, and the instance name is the node's name.
    EXPECT_EQ(c.getInstanceId(), quad->GetHandle());
    EXPECT_EQ(c.getInstanceName(), Quenra::String("Quad"));
    Quenra::Rgb wire = c.getWireColor();
    // Wire colour bytes 255, 51, 0 read back as 1, 0.2, 0.
    EXPECT_FLOAT_EQ(wire.r, 1.f);
    EXPECT_FLOAT_EQ(wire.g, 0.2f);
    EXPECT_FLOAT_EQ(wire.b, 0.f);
    // With no material on the quad, the material name is the empty string.
    EXPECT_FALSE(c.hasMaterial());
    EXPECT_EQ(c.getMaterialName(), Quenra::String());
}

TEST_F(RendererShadeContext, SideAndNormalsFollowTheRayAndTheTransform) {
    struct Case {
        const char* name;
        Matrix3 tm;
        float cameraZ;
        bool back;
        float normalZ;
    } cases[] = {
        {"front", ScaleMatrix(Point3(4.f, 4.f, 1.f)), 10.f, false, 1.f},
        {"back", ScaleMatrix(Point3(4.f, 4.f, 1.f)), -10.f, true, -1.f},
        // Mirrored in x about x = 2: the winding turns in world space but the front stays up.
        {"mirrored front", ScaleMatrix(Point3(-4.f, 4.f, 1.f)) * TransMatrix(Point3(4.f, 0.f, 0.f)), 10.f,
         false, 1.f},
        {"mirrored back", ScaleMatrix(Point3(-4.f, 4.f, 1.f)) * TransMatrix(Point3(4.f, 0.f, 0.f)), -10.f,
         true, -1.f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Each case replaces the node transform at time 0 before opening, so it starts from its
        // own matrix.
        quad->SetNodeTM(0, k.tm);
        // A camera at z = -10 looks at the quad from below and sees its back.
        openFrom(k.cameraZ);
        auto pc = at(30, 30);
        ASSERT_NE(pc, nullptr);
        const Quenra::IShadeContext& c = pc->getCore();
        // isBackSide and the host context's backFace agree. Both normals point to the viewer's
        // side: z = -1 when seen from below.
        EXPECT_EQ(c.isBackSide(), k.back);
        expectNear(c.getGeometricNormal(), 0.f, 0.f, k.normalZ);
        expectNear(c.getShadingNormal(), 0.f, 0.f, k.normalZ);
        EXPECT_LT(Quenra::dot(c.getShadingNormal(), c.getRay().direction), 0.f) << "faces the ray's side";
        EXPECT_EQ(pc->getContext().backFace, k.back);
        Quenra::Pos uvw = c.getUvw(1);
        Quenra::Pos p = c.getPosition();
        // Taking the hit back through the inverse node transform gives the object position, which
        // channel 1 must equal, mirrored or not.
        Point3 obj = Inverse(k.tm).PointTransform(Point3(p.x, p.y, p.z));
        expectNear(uvw, obj.x, obj.y, 0.f);
        // Closes before the next openFrom opens again.
        renderer->Close(nullptr);
    }
}

TEST_F(RendererShadeContext, MaterialAndColourMappingOfTheHit) {
    auto* mtl = new TestMtl;
    mtl->SetName(_M("Red"));
    mtl->SetGBufID(7);
    quad->SetMtl(mtl);
    IParamBlock2* pb = rpb();
    // With photographic exposure off, multiplier 4 and gamma 2 alone set the mapping.
    pb->SetValue(Quenra::QuenraMax::PHOTOGRAPHIC_EXPOSURE, 0, 0);
    pb->SetValue(EXPOSURE_MULTIPLIER, 0, 4.f);
    pb->SetValue(DISPLAY_GAMMA, 0, 2.f);
    openFrom(10.f);
    auto pc = at(30, 30);
    ASSERT_NE(pc, nullptr);
    const Quenra::IShadeContext& c = pc->getCore();
    EXPECT_TRUE(c.hasMaterial());
    EXPECT_EQ(c.getMaterialName(), Quenra::String("Red"));
    EXPECT_EQ(c.getMaterialGBufferId(), 7u);
    // Kept to compare with the same material once it has a diffuse map.
    int displayType = c.getMaterialType();
    // Mapping: (4 c)^(1/2); removal: c^2 / 4, also for negative (out-of-gamut) values.
    Quenra::Rgb removed = c.removeColorMapping(Quenra::Rgb(0.5f, 1.f, -2.f));
    EXPECT_FLOAT_EQ(removed.r, 0.0625f);
    EXPECT_FLOAT_EQ(removed.g, 0.25f);
    // -2 squared and divided by 4 is 1 in size, but the sign is kept: -1.
    EXPECT_FLOAT_EQ(removed.b, -1.f);
    renderer->Close(nullptr);

    mtl->pblock->SetValue(TestMtl::diffuseMap, 0, static_cast<ReferenceTarget*>(new TestUvMap));
    // Multiplier and gamma stay as set in the first part; photographic exposure is now on, with
    // exposure value 1.
    pb->SetValue(Quenra::QuenraMax::PHOTOGRAPHIC_EXPOSURE, 0, 1);
    pb->SetValue(EXPOSURE_VALUE, 0, 1.f);
    openFrom(10.f);
    pc = at(30, 30);
    EXPECT_NE(pc->getCore().getMaterialType(), displayType) << "a mapped material is a kind of its own";
    // Photographic exposure: 2^-1.
    EXPECT_FLOAT_EQ(pc->getCore().removeColorMapping(Quenra::Rgb(0.5f, 0.5f, 0.5f)).r, 0.5f);
}

TEST_F(RendererShadeContext, HostQueriesOfTheRendererContext) {
    openFrom(10.f);
    auto pc = at(30, 30);
    ASSERT_NE(pc, nullptr);
    Quenra::MaxShadeContext& sc = pc->getContext();
    // A render hit, not a material editor sample.
    EXPECT_FALSE(sc.InMtlEditor());
    EXPECT_EQ(sc.Node(), quad);
    // NodeID is the handle cast to int; FaceNumber and mtlNum give face 0 and its material ID 3.
    EXPECT_EQ(sc.NodeID(), int(quad->GetHandle()));
    EXPECT_EQ(sc.FaceNumber(), 0);
    EXPECT_EQ(sc.mtlNum, 3);
    Point3 b = sc.BarycentricCoords();
    // Barycentric weights sum to 1.
    EXPECT_NEAR(b.x + b.y + b.z, 1.f, 1e-6f);
    // Object (0.5125, 0.4875) in the face (0,0) (1,0) (1,1): weights 1 - u, u - v, v.
    expectNear(b, 0.4875f, 0.025f, 0.4875f);
    expectNear(sc.UVW(1), 0.5125f, 0.4875f, 0.f);
    expectNear(sc.DUVW(1), 0.025f, 0.025f, 0.f);
    // Camera space: the camera looks down -Z from 10 units above, its +Y is world +Y.
    expectNear(sc.P(), 0.05f, -0.05f, -10.f);
    expectNear(sc.Normal(), 0.f, 0.f, 1.f);
    // In camera space the camera sits at the origin, and V is the unit direction from it towards
    // the hit.
    expectNear(sc.CamPos(), 0.f, 0.f, 0.f);
    expectNear(sc.V(), Point3(0.05f, -0.05f, -10.f).Normalize().x, Point3(0.05f, -0.05f, -10.f).Normalize().y,
               Point3(0.05f, -0.05f, -10.f).Normalize().z);
    // PointTo and PointFrom convert between camera space and world or object space; each round
    // trip here lands on the hit's known coordinates.
    expectNear(sc.PointTo(sc.P(), REF_WORLD), 2.05f, 1.95f, 0.f);
    expectNear(sc.PObj(), 0.5125f, 0.4875f, 0.f);
    expectNear(sc.PointTo(sc.P(), REF_OBJECT), 0.5125f, 0.4875f, 0.f);
    expectNear(sc.PointFrom(Point3(0.5125f, 0.4875f, 0.f), REF_OBJECT), 0.05f, -0.05f, -10.f);
    // Equals the object point's offset from the quad's centre divided by its half-size: (0.5125 -
    // 0.5) / 0.5 = 0.025 and (0.4875 - 0.5) / 0.5 = -0.025.
    expectNear(sc.PObjRelBox(), 0.025f, -0.025f, 0.f);
    EXPECT_EQ(sc.ScreenCoord(), IPoint2(30, 30));
    // RayDiam is one pixel's footprint, 0.1 world units.
    EXPECT_NEAR(sc.RayDiam(), 0.1f, 1e-5f);
    Point3 dP[3];
    // DPdUVW fills three derivatives; only those for u and v are checked, along x and y.
    sc.DPdUVW(dP, 1);
    expectNear(dP[0], 1.f, 0.f, 0.f);
    expectNear(dP[1], 0.f, 1.f, 0.f);

    // A context made with null has no hit: zero UVW and normal, and NodeID -1.
    Quenra::MaxShadeContext bare(nullptr);
    expectNear(bare.UVW(1), 0.f, 0.f, 0.f);
    expectNear(bare.Normal(), 0.f, 0.f, 0.f);
    EXPECT_EQ(bare.NodeID(), -1);
}

} // namespace
