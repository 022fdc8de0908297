// Fractal objects in renders: every pixel against the core's own intersection of the same ray.
#include <cmath>
#include <quenra/VolumeFractal.h>
#include "render_fixtures.h"

using namespace rendertest;
using Quenra::VolumeFractalData;

namespace {

// The library's fractal object as the renderer reads it: its class id and the ids of its block.
enum : ParamID {
    // The ids count up from here in order: power 120, marchSteps 121, iterations 122,
    // precisionSteps 123, epsilon 124, adaptivity 125; type starts again at 129, so boxS is 130,
    // boxR 131, boxF 132 and texmap 133.
    power = 120,
    marchSteps,
    iterations,
    precisionSteps,
    epsilon,
    adaptivity,
    type = 129,
    boxS,
    boxR,
    boxF,
    texmap
};

// Declared ahead because the constructor needs both, and the block descriptor points at the class
// descriptor, whose TestDesc<TestFractal> needs the finished class.
ClassDesc2& fractalDesc();
ParamBlockDesc2& fractalBlock();

class TestFractal : public GeomObject {
public:
    IParamBlock2* pblock = nullptr;
    TestFractal() {
        // The static block descriptor has to exist before MakeAutoParamBlocks builds the
        // auto-constructed block; the block then reaches pblock through SetReference.
        fractalBlock();
        fractalDesc().MakeAutoParamBlocks(this);
    }
    Class_ID ClassID() override { return fractalDesc().ClassID(); }
    void GetClassName(MSTR& s) override { s = _M("QFractal"); }
    int NumRefs() override { return 1; }
    RefTargetHandle GetReference(int i) override { return i == 0 ? pblock : nullptr; }
    int NumParamBlocks() override { return 1; }
    IParamBlock2* GetParamBlock(int) override { return pblock; }
    IParamBlock2* GetParamBlockByID(BlockID id) override { return id == 0 ? pblock : nullptr; }
    int CanConvertToType(Class_ID) override { return FALSE; }
    // The clone is a new object whose block holds the defaults, so values set on this object are
    // not carried over.
    ReferenceTarget* Clone(RemapDir&) override { return new TestFractal; }

protected:
    // dynamic_cast leaves pblock null for any target that is not an IParamBlock2.
    void SetReference(int i, RefTargetHandle r) override {
        if (i == 0) pblock = dynamic_cast<IParamBlock2*>(r);
    }
};

ClassDesc2& fractalDesc() {
    // A function-local static: it is built on first use and shared by every TestFractal.
    static TestDesc<TestFractal> d(_M("QFractal"), GEOMOBJECT_CLASS_ID, Class_ID(0xa81b220e, 0x7964d0a3));
    return d;
}

ParamBlockDesc2& fractalBlock() {
    // Block id 0 is the one GetParamBlockByID answers for. The tests set only type and texmap, so
    // iterations 10, epsilon 0.25, 400 march steps, power 8 and the box values keep these
    // defaults.
    static ParamBlockDesc2 pb(
        {0, "QuenraFractalPb", "QuenraFractalPb", &fractalDesc(), P_AUTO_CONSTRUCT | P_VERSION, 1, 0}, {},
        {
            PInt(type, "fractalType").def(0),
            PInt(iterations, "iterationSteps").def(10),
            PFloat(epsilon, "cdgEpsilon").def(0.25f),
            PInt(marchSteps, "raymarchingSteps").def(400),
            PInt(precisionSteps, "precisionSteps").def(1),
            PFloat(adaptivity, "valueAdaptivity").def(10.f),
            PInt(power, "mandelbulbFormulaPower").def(8),
            PFloat(boxS, "boxS").def(2.f),
            PFloat(boxR, "boxR").def(0.5f),
            PFloat(boxF, "boxF").def(1.f),
            PTexmap(texmap, "texmap"),
        });
    return pb;
}

// A density falling from 1 at the object's origin: the surface (density 1/2) is the sphere of radius
// 1/2 about the origin. It reads the point through UVW, as densities of 3D maps do.
class BallDensity : public Blocked<Texmap, BallDensity> {
public:
    static ClassDesc2& desc() {
        static TestDesc<BallDensity> d(_M("TestBall"), TEXMAP_CLASS_ID, Class_ID(0x7E5A0010, 1));
        return d;
    }
    static ParamBlockDesc2& block() {
        // The block has no parameters, so Blocked finds no sub-map slots and the map reports none.
        static ParamBlockDesc2 pb({0, "testBall", "TestBall", &desc(), P_AUTO_CONSTRUCT | P_VERSION, 1, 0},
                                  {}, {});
        return pb;
    }
    AColor EvalColor(ShadeContext& sc) override {
        const float g = EvalMono(sc);
        return AColor(g, g, g, 1.f);
    }
    // For UVW (0.3, 0.4, 0) the length is 0.5, so the density is 0.5, which lies on the surface.
    // Beyond radius 1 the value goes negative.
    float EvalMono(ShadeContext& sc) override { return 1.f - Length(sc.UVW(1)); }
    Point3 EvalNormalPerturb(ShadeContext&) override { return Point3(); }
};

// Shows the hit's world shading normal as 0.5 + 0.5 n.
class NormalMap : public Blocked<Texmap, NormalMap> {
public:
    static ClassDesc2& desc() {
        static TestDesc<NormalMap> d(_M("TestNormal"), TEXMAP_CLASS_ID, Class_ID(0x7E5A0011, 1));
        return d;
    }
    static ParamBlockDesc2& block() {
        static ParamBlockDesc2 pb(
            {0, "testNormal", "TestNormal", &desc(), P_AUTO_CONSTRUCT | P_VERSION, 1, 0}, {}, {});
        return pb;
    }
    AColor EvalColor(ShadeContext& sc) override {
        // This is a reference cast, so it throws std::bad_cast when the context is not the
        // renderer's. The map works only inside a render.
        const Quenra::Dir n =
            dynamic_cast<Quenra::MaxShadeContextBase&>(sc).getCoreContext()->getShadingNormal();
        // For n = (0, 0, 1) the colour is (0.5, 0.5, 1).
        return AColor(0.5f + 0.5f * n.x, 0.5f + 0.5f * n.y, 0.5f + 0.5f * n.z, 1.f);
    }
    Point3 EvalNormalPerturb(ShadeContext&) override { return Point3(); }
};

struct Case {
    const char* name;
    int type;
    Matrix3 tm;
};
// Lets gtest print a case by its name instead of its raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// A parallel view down -Z over 40 x 40 pixels, 4 units wide about the origin: exact ray origins.
class RendererFractal : public RendererTest, public ::testing::WithParamInterface<Case> {
protected:
    // With 40 pixels across 4 units, each pixel spans 0.1 world units, so the centres run from
    // -1.95 to 1.95.
    static constexpr int SIZE = 40;
    static constexpr float WIDTH = 4.f;

    // The float RGBA bitmap keeps colours unrounded for the 1e-3 checks, and it keeps alpha as
    // coverage. The EXPECTs let a failed Open or Render still return pixels. The pixels are copied
    // out row by row before DeleteThis frees the bitmap.
    std::vector<BMM_Color_fl> render() {
        BitmapInfo bi;
        bi.SetWidth(SIZE);
        bi.SetHeight(SIZE);
        bi.SetType(BMM_FLOAT_RGBA_32);
        bi.SetFlags(MAP_HAS_ALPHA);
        Bitmap* bitmap = TheManager->Create(&bi);
        ViewParams view = topView(0.f, 0.f, WIDTH);
        RendParams rp;
        rp.width = rp.height = SIZE;
        std::vector<BMM_Color_fl> pixels(SIZE * SIZE);
        EXPECT_EQ(renderer->Open(GetCOREInterface()->GetRootNode(), nullptr, &view, rp, nullptr), 1)
            << renderer->getLastError();
        FrameRendParams frp;
        EXPECT_EQ(renderer->Render(0, bitmap, frp, nullptr), 1) << renderer->getLastError();
        renderer->Close(nullptr);
        for (int y = 0; y < SIZE; ++y)
            bitmap->GetPixels(0, y, SIZE, &pixels[size_t(y) * SIZE]);
        bitmap->DeleteThis();
        return pixels;
    }
};

TEST_P(RendererFractal, PixelsShowTheCoresHitsWithTheirNormalsOnRenderThreads) {
    const Case& c = GetParam();
    auto* fractal = new TestFractal;
    fractal->pblock->SetValue(type, 0, c.type);
    // The density map is attached only for the TEXMAP type; the other types ignore it.
    if (c.type == VolumeFractalData::TEXMAP)
        fractal->pblock->SetValue(texmap, 0, static_cast<ReferenceTarget*>(new BallDensity));
    INode* node = GetCOREInterface()->CreateObjectNode(fractal);
    node->SetNodeTM(0, c.tm);
    auto* mtl = new TestMtl;
    // The diffuse map is NormalMap, so each covered pixel encodes the renderer's shading normal
    // for the hit.
    mtl->pblock->SetValue(TestMtl::diffuseMap, 0, static_cast<ReferenceTarget*>(new NormalMap));
    node->SetMtl(mtl);
    setLinearMapping(renderer);
    const std::vector<BMM_Color_fl> pixels = render();

    // The core's answer for each pixel's ray, in the object's space.
    struct Density : Quenra::Abstract::VolumeFractalMap {
        // This is the same field as BallDensity, but it reads the position directly. The core
        // therefore sees what the renderer sees through UVW.
        float density(const Quenra::Pos& p) const override { return 1.f - Length(Point3(p.x, p.y, p.z)); }
    } density;
    // Only fractalType and the density map are set. Every other field keeps VolumeFractalData's
    // own defaults.
    VolumeFractalData d;
    d.fractalType = c.type;
    if (c.type == VolumeFractalData::TEXMAP) d.densityMap = &density;
    // GetObjTMAfterWSM maps object space to world space. Its inverse carries the world rays into
    // the object's space, where d intersects.
    const Matrix3 toObject = Inverse(node->GetObjTMAfterWSM(0));
    int hits = 0;
    for (int y = 0; y < SIZE; ++y)
        for (int x = 0; x < SIZE; ++x) {
            SCOPED_TRACE(::testing::Message() << "pixel " << x << ", " << y);
            // Pixel centres map into -1..1 with y flipped. For x = 0, nx = 2 × 0.5 / 40 - 1 =
            // -0.975; for y = 0, ny = 0.975, so the top row is +Y.
            const float nx = 2.f * (float(x) + 0.5f) / SIZE - 1.f, ny = 1.f - 2.f * (float(y) + 0.5f) / SIZE;
            // For x = 0 the world origin is (-1.95, 1.95, 10), on the plane of topView's eye.
            const Point3 o =
                toObject.PointTransform(Point3(nx, ny, 0.f) * (WIDTH / 2.f) + Point3(0.f, 0.f, 10.f));
            // VectorTransform drops the translation. After the uneven scale the direction is not
            // renormalised.
            const Point3 dir = toObject.VectorTransform(Point3(0.f, 0.f, -1.f));
            VolumeFractalData::Hit hit{};
            const BMM_Color_fl& px = pixels[size_t(y) * SIZE + size_t(x)];
            // The first argument, 0.5, is the surface density level named in the ball's comment.
            if (!d.intersect(0.5f, {Quenra::Pos(o.x, o.y, o.z), Quenra::Dir(dir.x, dir.y, dir.z)}, hit)) {
                // Wherever the core misses, the pixel must be fully transparent.
                EXPECT_EQ(px.a, 0.f) << "the core misses";
                continue;
            }
            ++hits;
            // ASSERT ends the whole test at the first coverage mismatch, because the colour checks
            // below assume a hit.
            ASSERT_EQ(px.a, 1.f) << "the core hits";
            // World normal through the inverse transpose, turned towards the camera (+Z).
            Point3 n = Point3(DotProd(Point3(hit.normal.x, hit.normal.y, hit.normal.z), toObject.GetRow(0)),
                              DotProd(Point3(hit.normal.x, hit.normal.y, hit.normal.z), toObject.GetRow(1)),
                              DotProd(Point3(hit.normal.x, hit.normal.y, hit.normal.z), toObject.GetRow(2)))
                           .Normalize();
            // The renderer's normal faces the viewer, so the expected normal is flipped to match.
            if (n.z < 0.f) n = -n;
            // The expected shade is the map colour scaled by n.z. For n = (0.6, 0, 0.8) that is
            // (0.8, 0.5, 0.9) × 0.8 = (0.64, 0.4, 0.72).
            const float light = n.z;
            EXPECT_NEAR(px.r, (0.5f + 0.5f * n.x) * light, 1e-3f);
            EXPECT_NEAR(px.g, (0.5f + 0.5f * n.y) * light, 1e-3f);
            EXPECT_NEAR(px.b, (0.5f + 0.5f * n.z) * light, 1e-3f);
        }
    // Enough of the image is fractal for the comparison to mean something, and not all of it.
    EXPECT_GT(hits, SIZE * SIZE / 20);
    // Of the 1600 pixels, more than 80 and fewer than 1520 must hit.
    EXPECT_LT(hits, SIZE * SIZE * 19 / 20);
}

// Shaders' ray queries meet the fractal where the core does and pass its node's exclusion: a ball of
// radius 1 (the density's surface at object radius 1/2, scaled by 2) at the origin.
TEST_F(RendererTest, ShaderQueriesMeetTheFractalAndHonourExclusions) {
    auto* fractal = new TestFractal;
    fractal->pblock->SetValue(type, 0, int(VolumeFractalData::TEXMAP));
    fractal->pblock->SetValue(texmap, 0, static_cast<ReferenceTarget*>(new BallDensity));
    INode* node = GetCOREInterface()->CreateObjectNode(fractal);
    // Scaling by 2 turns the object-space surface at radius 0.5 into a world ball of radius 1.
    node->SetNodeTM(0, ScaleMatrix(Point3(2.f, 2.f, 2.f)));
    ViewParams view = topView(0.f, 0.f, 4.f);
    RendParams rp;
    rp.width = rp.height = 8;
    ASSERT_EQ(renderer->Open(GetCOREInterface()->GetRootNode(), nullptr, &view, rp, nullptr), 1)
        << renderer->getLastError();
    // At 8 pixels over 4 units each pixel is 0.5 wide, so pixel 4's centre is x = -2 + 0.5 × 4.5 =
    // 0.25.
    auto pc = renderer->makePixelContext(4, 4);
    ASSERT_NE(pc, nullptr);
    const Quenra::IShadeContext& core = pc->getCore();
    EXPECT_EQ(core.getInstanceNode(), node);
    // Pixel (4, 4) sees world (0.25, -0.25): the ball's top there.
    EXPECT_NEAR(core.getPosition().z, std::sqrt(1.f - 0.125f), 0.01f);

    // Starting at x = -3 along +X, the ray meets the ball at x = -1, a distance of 2.
    const Quenra::Ray ray{Quenra::Pos(-3.f, 0.f, 0.f), Quenra::Dir(1.f, 0.f, 0.f)};
    const Quenra::HitFilter all, others{Quenra::ExcludeMode::ONLY_OTHER_OBJECTS, node};
    EXPECT_TRUE(core.isOccluded(ray, 10.f, all));
    EXPECT_FALSE(core.isOccluded(ray, 1.9f, all)) << "the surface lies at distance 2";
    // ONLY_OTHER_OBJECTS with the fractal's node leaves nothing to hit, since the fractal is the
    // scene's only object.
    EXPECT_FALSE(core.isOccluded(ray, 10.f, others)) << "the fractal is the shading point's own object";
    Quenra::SurfaceHit hits[4];
    // There is room for 4 hits, but exactly 1 is reported.
    ASSERT_EQ(core.findHits(ray, 10.f, all, hits, 4), 1);
    EXPECT_NEAR(hits[0].distance, 2.f, 0.01f);
    EXPECT_NEAR(hits[0].position.x, -1.f, 0.01f);
    EXPECT_NEAR(hits[0].normal.x, -1.f, 0.01f);
    EXPECT_EQ(hits[0].node, node);
    EXPECT_EQ(core.findHits(ray, 10.f, others, hits, 4), 0);
    renderer->Close(nullptr);
}

// Rotated about Z, scaled unevenly and moved: the normals need the inverse transpose.
Matrix3 placed(float scale) {
    // Row-vector order applies the scale first: x by s and y by 0.75 s. Then come 0.5 rad about Z,
    // 0.3 rad about X, and the move. The uneven scale makes the inverse transpose differ from the
    // matrix.
    Matrix3 tm = ScaleMatrix(Point3(scale, scale * 0.75f, scale));
    tm *= RotateZMatrix(0.5f);
    tm *= RotateXMatrix(0.3f);
    tm.SetTrans(Point3(0.25f, -0.125f, 0.5f));
    return tm;
}

// This runs one instance per fractal type, each at its own scale, and names each test by
// Case::name.
INSTANTIATE_TEST_SUITE_P(Types, RendererFractal,
                         ::testing::Values(Case{"Mandelbulb", VolumeFractalData::MANDELBULB, placed(1.2f)},
                                           Case{"Mandelbox", VolumeFractalData::MANDELBOX, placed(0.9f)},
                                           Case{"DensityMap", VolumeFractalData::TEXMAP, placed(1.5f)}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
