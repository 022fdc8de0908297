#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <gtest/gtest.h>
#include <quenra/Exception.h>
#include "Scatter/RandomGenerators.h"
#include "Scatter/ScatterDistribution.h"

using namespace Quenra;

namespace {

Point3 P(float x, float y, float z) { return Point3(x, y, z); }

// --- generators -------------------------------------------------------------------------------

TEST(ScatterRandom, SameSeedSameStreamOtherSeedOther) {
    for (int type : {0, 1}) {
        auto a = makeScatterRandom(type, false), b = makeScatterRandom(type, false),
             c = makeScatterRandom(type, false);
        a->seed(7);
        b->seed(7);
        c->seed(8);
        int differ = 0;
        for (int i = 0; i < 100; ++i) {
            float x[5], y[5], z[5];
            a->next(x);
            b->next(y);
            c->next(z);
            for (int k = 0; k < 5; ++k) {
                EXPECT_EQ(x[k], y[k]);
                EXPECT_GE(x[k], 0.f);
                EXPECT_LT(x[k], 1.f);
                differ += x[k] != z[k];
            }
        }
        EXPECT_GT(differ, 400) << "type " << type;
    }
}

TEST(ScatterRandom, XorshiftIsUniformAndSeedsPartWays) {
    // Neighbouring seeds must not give neighbouring streams (the mix's whole point).
    std::vector<std::uint32_t> firsts;
    for (std::uint32_t s = 1; s <= 2000; ++s)
        firsts.push_back(Xorshift128(s).step());
    std::sort(firsts.begin(), firsts.end());
    EXPECT_EQ(std::unique(firsts.begin(), firsts.end()), firsts.end());
    Xorshift128 x(1);
    double sum = 0;
    int low = 0;
    for (int i = 0; i < 100000; ++i) {
        float f = x.nextFloat();
        sum += f;
        low += f < 0.1f;
    }
    EXPECT_NEAR(sum / 100000, 0.5, 0.01);
    EXPECT_NEAR(low / 100000.0, 0.1, 0.01);
}

float radicalInverse(std::uint64_t k, int base) {
    double r = 0, w = 1.0 / base;
    for (; k; k /= base, w /= base)
        r += double(k % base) * w;
    return float(r);
}

TEST(ScatterRandom, HaltonDimensionsAndLegacyBaseSeven) {
    for (bool legacy : {true, false}) {
        HaltonGenerator h(legacy);
        h.seed(42);
        std::uint64_t k0 = h.index();
        EXPECT_GE(k0, 1u);
        EXPECT_LE(k0, 100000u);
        int base7 = 0;
        for (std::uint64_t k = k0; k < k0 + 50; ++k) {
            float r[5];
            h.next(r);
            const int bases[5] = {2, 3, 5, 7, 11};
            for (int d = 0; d < 5; ++d)
                if (d != 3) {
                    EXPECT_FLOAT_EQ(r[d], radicalInverse(k, bases[d])) << d;
                }
            base7 += r[3] == radicalInverse(k, 7);
        }
        EXPECT_EQ(base7, legacy ? 50 : 0) << legacy;
    }
    HaltonGenerator other(false);
    other.seed(43);
    HaltonGenerator same(false);
    same.seed(42);
    EXPECT_NE(other.index(), same.index());
}

TEST(ScatterRandom, UnknownTypeIsAnAssertion) {
    try {
        makeScatterRandom(2, false);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_NE(std::string(e.what()).find("STOP@QuenraMaxUtils/Scatter/RandomGenerators("),
                  std::string::npos);
        EXPECT_EQ(e.code(), 123);
    }
}

// --- separating axes --------------------------------------------------------------------------

Matrix3 place(const Matrix3& rot, const Point3& at) {
    Matrix3 m = rot;
    m.SetTrans(at);
    return m;
}

TEST(OrientedBox, OverlapCases) {
    const float d = std::sqrt(2.f);
    Box3 cube(P(-1, -1, -1), P(1, 1, 1));
    struct Case {
        const char* name;
        Matrix3 a, b;
        bool overlap;
    } cases[] = {
        {"apart on x", Matrix3(), TransMatrix(P(2.1f, 0, 0)), false},
        {"touching faces", Matrix3(), TransMatrix(P(2, 0, 0)), true},
        {"inside", Matrix3(), ScaleMatrix(P(0.1f, 0.1f, 0.1f)), true},
        {"rotated corner clear", Matrix3(), place(RotateZMatrix(PI / 4), P(1 + d + 0.05f, 0, 0)), false},
        {"rotated corner in", Matrix3(), place(RotateZMatrix(PI / 4), P(1 + d - 0.05f, 0, 0)), true},
        // Crossed edges: no face of either separates them, only the cross product of the edges.
        {"crossed edges clear", RotateXMatrix(PI / 4), place(RotateYMatrix(PI / 4), P(0, 0, 2 * d + 0.05f)),
         false},
        {"crossed edges in", RotateXMatrix(PI / 4), place(RotateYMatrix(PI / 4), P(0, 0, 2 * d - 0.05f)),
         true},
        // Bounds overlap a lot, the boxes do not.
        {"thin diagonal slabs", ScaleMatrix(P(5, 0.1f, 1)) * RotateZMatrix(PI / 4),
         place(ScaleMatrix(P(5, 0.1f, 1)) * RotateZMatrix(PI / 4), P(0.5f, -0.5f, 0)), false},
    };
    for (const Case& c : cases) {
        OrientedBox a(cube, c.a), b(cube, c.b);
        EXPECT_EQ(a.overlaps(b), c.overlap) << c.name;
        EXPECT_EQ(b.overlaps(a), c.overlap) << c.name;
    }
}

// Random pairs: whenever the test says apart, no point of one box lies in the other.
TEST(OrientedBox, ApartMeansNoSharedPoint) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> U(-1, 1);
    Box3 cube(P(-1, -1, -1), P(1, 1, 1));
    int apart = 0;
    for (int trial = 0; trial < 300; ++trial) {
        auto random = [&] {
            Matrix3 m =
                ScaleMatrix(P(0.3f + std::fabs(U(rng)), 0.3f + std::fabs(U(rng)), 0.3f + std::fabs(U(rng))));
            m = m * RotateXMatrix(U(rng) * PI) * RotateYMatrix(U(rng) * PI) * RotateZMatrix(U(rng) * PI);
            m.SetTrans(P(U(rng), U(rng), U(rng)) * 2.5f);
            return m;
        };
        Matrix3 ta = random(), tb = random();
        OrientedBox a(cube, ta), b(cube, tb);
        if (a.overlaps(b)) continue;
        ++apart;
        Matrix3 toB = Inverse(tb);
        for (int i = 0; i <= 10; ++i)
            for (int j = 0; j <= 10; ++j)
                for (int k = 0; k <= 10; ++k) {
                    Point3 q =
                        toB.PointTransform(ta.PointTransform(P(i / 5.f - 1, j / 5.f - 1, k / 5.f - 1)));
                    ASSERT_FALSE(std::fabs(q.x) < 0.999f && std::fabs(q.y) < 0.999f &&
                                 std::fabs(q.z) < 0.999f);
                }
    }
    EXPECT_GT(apart, 50);
}

// --- distribution -----------------------------------------------------------------------------

// A map of a fixed function of the point.
class FnMaps : public ScatterMaps {
public:
    std::function<float(const ScatterSurfacePoint&)> fn[COUNT];
    int calls = 0;
    bool has(Map m) const override { return bool(fn[m]); }
    float eval(Map m, const ScatterSurfacePoint& at) override {
        ++calls;
        return fn[m](at);
    }
};

// A 10 x 10 plane at z = 0 from (0, 0), as two triangles with UVW channel 1 = (x / 10, y / 10).
void addPlane(ScatterDistribution& d, float size = 10, float density = 1) {
    Point3 c[4] = {P(0, 0, 0), P(size, 0, 0), P(size, size, 0), P(0, size, 0)};
    Point3 n[3] = {Point3::ZAxis, Point3::ZAxis, Point3::ZAxis};
    for (auto tri : {std::array{0, 1, 2}, std::array{0, 2, 3}}) {
        Point3 p[3] = {c[tri[0]], c[tri[1]], c[tri[2]]};
        Point3 uvw[3] = {p[0] / size, p[1] / size, p[2] / size};
        d.addTriangle(p, n, uvw, density);
    }
}

const Box3 UNIT_BOX(P(-0.5f, -0.5f, 0), P(0.5f, 0.5f, 1));

ScatterSettings settings(int count, int seed = 1) {
    ScatterSettings s;
    s.count = count;
    s.seed = seed;
    return s;
}

TEST(ScatterDistribution, DeterministicOnThePlaneAndSeedDependent) {
    for (int type : {0, 1}) {
        ScatterDistribution a, b, c;
        for (ScatterDistribution* d : {&a, &b, &c}) {
            addPlane(*d);
            d->addObject(0, Matrix3(), UNIT_BOX, 1);
            d->addObject(1, Matrix3(), UNIT_BOX, 3);
        }
        ScatterSettings s = settings(2000);
        s.randomType = type;
        a.generate(s, nullptr);
        b.generate(s, nullptr);
        s.seed = 2;
        c.generate(s, nullptr);
        ASSERT_EQ(a.instances().size(), 2000u);
        int same = 0, second = 0, left = 0;
        for (std::size_t i = 0; i < 2000; ++i) {
            const ScatterInstance &x = a.instances()[i], &y = b.instances()[i];
            EXPECT_EQ(std::memcmp(&x, &y, sizeof x), 0);
            same += x.p == c.instances()[i].p;
            EXPECT_TRUE(x.p.x >= 0 && x.p.x <= 10 && x.p.y >= 0 && x.p.y <= 10 && x.p.z == 0) << i;
            EXPECT_EQ(x.n, Point3::ZAxis);
            second += x.object == 1;
            left += x.p.x < 5;
        }
        EXPECT_EQ(same, 0);
        EXPECT_NEAR(second / 2000.0, 0.75, 0.04) << "frequencies 1 : 3";
        EXPECT_NEAR(left / 2000.0, 0.5, 0.04) << "uniform over the area";
    }
}

TEST(ScatterDistribution, NothingToPlaceGivesNoInstances) {
    struct Case {
        const char* name;
        std::function<void(ScatterDistribution&)> build;
    } cases[] = {
        {"no surface", [](ScatterDistribution& d) { d.addObject(0, Matrix3(), UNIT_BOX, 1); }},
        {"no object", [](ScatterDistribution& d) { addPlane(d); }},
        {"zero area",
         [](ScatterDistribution& d) {
             addPlane(d, 0);
             d.addObject(0, Matrix3(), UNIT_BOX, 1);
         }},
        {"zero density",
         [](ScatterDistribution& d) {
             addPlane(d, 10, 0);
             d.addObject(0, Matrix3(), UNIT_BOX, 1);
         }},
        {"zero frequency",
         [](ScatterDistribution& d) {
             addPlane(d);
             d.addObject(0, Matrix3(), UNIT_BOX, 0);
         }},
        {"NaN density",
         [](ScatterDistribution& d) {
             addPlane(d, 10, NAN);
             d.addObject(0, Matrix3(), UNIT_BOX, 1);
         }},
    };
    for (const Case& c : cases) {
        ScatterDistribution d;
        c.build(d);
        d.generate(settings(100), nullptr);
        EXPECT_TRUE(d.instances().empty()) << c.name;
    }
    // A black density map empties a plane too.
    ScatterDistribution d;
    addPlane(d);
    d.addObject(0, Matrix3(), UNIT_BOX, 1);
    FnMaps black;
    black.fn[ScatterMaps::DENSITY] = [](const ScatterSurfacePoint&) { return 0.f; };
    d.generate(settings(100), &black);
    EXPECT_TRUE(d.instances().empty());
}

TEST(ScatterDistribution, ZeroAreaTriangleNeverChosen) {
    ScatterDistribution d;
    Point3 sliver[3] = {P(0, 0, 0), P(5, 0, 0), P(10, 0, 0)};
    Point3 n[3] = {Point3::ZAxis, Point3::ZAxis, Point3::ZAxis};
    d.addTriangle(sliver, n, {}, 1);
    addPlane(d);
    d.addTriangle(sliver, n, {}, 1);
    d.addObject(0, Matrix3(), UNIT_BOX, 1);
    d.generate(settings(3000), nullptr);
    for (const ScatterInstance& in : d.instances())
        ASSERT_TRUE(in.source == 1 || in.source == 2);
}

TEST(ScatterDistribution, DensityMapSteersPlacement) {
    // Black on the left half, 1 on x in [5, 7.5), 3 on [7.5, 10): none left, a quarter : three quarters.
    ScatterDistribution d;
    addPlane(d);
    d.addObject(0, Matrix3(), UNIT_BOX, 1);
    FnMaps maps;
    maps.fn[ScatterMaps::DENSITY] = [](const ScatterSurfacePoint& at) {
        EXPECT_EQ(at.uvw.size(), 1u);
        return at.uvw[0].x < 0.5f ? 0.f : (at.uvw[0].x < 0.75f ? 1.f : 3.f);
    };
    d.generate(settings(20000), &maps);
    ASSERT_EQ(d.instances().size(), 20000u);
    int far = 0;
    // Cells straddling the edge are sampled at one point: allow a cell's width of spill.
    const float cell = 10.f / std::floor(std::sqrt(20 * 20000 / 2.f));
    for (const ScatterInstance& in : d.instances()) {
        ASSERT_GE(in.p.x, 5 - cell);
        far += in.p.x >= 7.5f;
    }
    EXPECT_NEAR(far / 20000.0, 0.75, 0.02);
    // The budget: 20 per attempt, at least 50 per triangle, at most 5 000 000 in all.
    EXPECT_LE(d.densityEvaluations(), 400000);
    EXPECT_GT(d.densityEvaluations(), 390000);
    EXPECT_EQ(maps.calls, d.densityEvaluations());
    for (const ScatterDensityTable& t : d.densityTables())
        EXPECT_EQ(t.buckets.size(), 4 * t.rects.size() + 1);
}

TEST(ScatterDistribution, SmallBudgetStillSamplesEveryTriangle) {
    ScatterDistribution d;
    addPlane(d);
    addPlane(d, 0.001f); // tiny but not empty: its 50 samples are the floor
    d.addObject(0, Matrix3(), UNIT_BOX, 1);
    FnMaps maps;
    maps.fn[ScatterMaps::DENSITY] = [](const ScatterSurfacePoint&) { return 1.f; };
    d.generate(settings(1), &maps);
    EXPECT_LE(d.densityEvaluations(), 10000 + 2 * 50);
    EXPECT_EQ(d.densityTables().size(), 4u);
}

TEST(ScatterDistribution, InBoundingBoxStaysInsideTheBox) {
    ScatterDistribution d;
    Box3 box(P(-1, -2, 0), P(1, 2, 3));
    Matrix3 tm = RotateZMatrix(0.7f) * TransMatrix(P(10, 0, 5));
    d.addBox(box, tm, 1);
    d.addObject(0, Matrix3(), UNIT_BOX, 1);
    ScatterSettings s = settings(2000);
    s.scatterType = SCATTER_IN_BOXES;
    d.generate(s, nullptr);
    ASSERT_EQ(d.instances().size(), 2000u);
    Matrix3 back = Inverse(tm);
    for (const ScatterInstance& in : d.instances()) {
        Point3 q = back.PointTransform(in.p);
        ASSERT_TRUE(q.x > -1.001f && q.x < 1.001f && q.y > -2.001f && q.y < 2.001f && q.z > -0.001f &&
                    q.z < 3.001f);
        EXPECT_NEAR((in.n - Point3::ZAxis).Length(), 0, 1e-6);
    }
}

TEST(ScatterDistribution, CollisionsKeepFewerAndNoneOverlap) {
    for (float strictness : {1.f, 2.f}) {
        ScatterDistribution d;
        addPlane(d);
        d.addObject(0, Matrix3(), Box3(P(-0.5f, -0.5f, -0.5f), P(0.5f, 0.5f, 0.5f)), 1);
        ScatterSettings s = settings(3000);
        s.collision = true;
        s.strictness = strictness;
        s.rotateRange = P(0, 0, PI);
        d.generate(s, nullptr);
        std::size_t kept = d.instances().size();
        EXPECT_GT(kept, strictness == 1 ? 40u : 8u);
        EXPECT_LT(kept, strictness == 1 ? 150u : 50u) << "unit boxes on 100 square units";
        // Placed boxes by brute force, independently of the hierarchy.
        float k = strictness;
        Box3 grown(P(-0.5f, -0.5f, -0.5f) * k, P(0.5f, 0.5f, 0.5f) * k);
        std::vector<OrientedBox> placed;
        for (std::size_t i = 0; i < kept; ++i)
            placed.emplace_back(grown, d.instanceTm(i));
        for (std::size_t i = 0; i < kept; ++i)
            for (std::size_t j = i + 1; j < kept; ++j)
                ASSERT_FALSE(placed[i].overlaps(placed[j])) << i << " " << j;
    }
}

TEST(CollisionTree, AgreesWithBruteForce) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> U(0, 1);
    CollisionTree tree;
    std::vector<OrientedBox> all;
    Box3 cube(P(-1, -1, -1), P(1, 1, 1));
    for (int i = 0; i < 3000; ++i) {
        Matrix3 m = ScaleMatrix(P(0.05f + U(rng), 0.05f, 0.05f + U(rng) * 0.2f)) * RotateZMatrix(U(rng) * PI);
        m.SetTrans(P(U(rng) * 30, U(rng) * 30, U(rng) * 2));
        OrientedBox b(cube, m);
        bool brute = false;
        for (const OrientedBox& o : all)
            brute = brute || o.overlaps(b);
        ASSERT_EQ(tree.overlapsAny(b), brute) << i;
        // Keep every box, overlapping or not, so that the tree grows deep and dense.
        tree.insert(b, std::uint32_t(i));
        all.push_back(b);
    }
    EXPECT_EQ(tree.size(), 3000u);
}

TEST(ScatterDistribution, InstanceTransforms) {
    // Ranges are zero, so each transform is fixed but for the instance's position.
    struct Case {
        const char* name;
        std::function<void(ScatterSettings&)> set;
        Matrix3 expect; // before the move to the instance's position
    };
    Matrix3 offset = TransMatrix(P(0, 0, 1));
    Case cases[] = {
        {"identity", [](ScatterSettings&) {}, TransMatrix(P(0, 0, 1))},
        {"uniform scale uses X", [](ScatterSettings& s) { s.scaleMin = P(2, 5, 7); },
         ScaleMatrix(P(2, 2, 2)) * TransMatrix(P(0, 0, 2))},
        {"scale per axis",
         [](ScatterSettings& s) {
             s.scaleMin = P(2, 5, 7);
             s.uniform = false;
         },
         ScaleMatrix(P(2, 5, 7)) * TransMatrix(P(0, 0, 7))},
        {"rotate, then offset",
         [](ScatterSettings& s) {
             s.rotateMin = P(0, 0, PI / 2);
             s.translateMin = P(1, 0, 0);
         },
         RotateZMatrix(PI / 2) * TransMatrix(P(1, 0, 1))},
        {"offset turns with the normal frame",
         [](ScatterSettings& s) {
             s.translateMin = P(0, 0, 3);
             s.scaleMin = P(2, 2, 2);
         },
         ScaleMatrix(P(2, 2, 2)) * TransMatrix(P(0, 0, 5))},
    };
    for (bool tilted : {false, true}) {
        // A wall facing +X when tilted: the frame takes object Z onto X.
        Matrix3 frame = tilted ? normalFrame(Point3::XAxis) : Matrix3();
        for (const Case& c : cases) {
            ScatterDistribution d;
            Point3 pts[3] = {P(0, 0, 0), P(0, 1, 0), tilted ? P(0, 0, 1) : P(1, 0, 0)};
            Point3 nz = tilted ? Point3::XAxis : Point3::ZAxis;
            Point3 n[3] = {nz, nz, nz};
            d.addTriangle(pts, n, {}, 1);
            d.addObject(0, offset, UNIT_BOX, 1);
            ScatterSettings s = settings(3);
            c.set(s);
            d.generate(s, nullptr);
            ASSERT_EQ(d.instances().size(), 3u);
            for (std::size_t i = 0; i < 3; ++i) {
                Matrix3 expect = c.expect * frame;
                expect.Translate(d.instances()[i].p);
                Matrix3 tm = d.instanceTm(i);
                for (int r = 0; r < 4; ++r)
                    EXPECT_NEAR((tm.GetRow(r) - expect.GetRow(r)).Length(), 0, 2e-5f)
                        << c.name << " row " << r;
            }
        }
    }
}

TEST(ScatterDistribution, AlignsToTheSurfaceNormalAndScalesByMaps) {
    // A wall facing +X: aligned instances stand out of it along X.
    ScatterDistribution d;
    Point3 p[3] = {P(0, 0, 0), P(0, 10, 0), P(0, 0, 10)};
    Point3 n[3] = {Point3::XAxis, Point3::XAxis, Point3::XAxis};
    d.addTriangle(p, n, {}, 1);
    d.addObject(0, Matrix3(), UNIT_BOX, 1);
    FnMaps maps;
    maps.fn[ScatterMaps::SCALE_X] = [](const ScatterSurfacePoint& at) { return 1 + at.p.y; };
    maps.fn[ScatterMaps::SCALE_Z] = [](const ScatterSurfacePoint&) { return 9.f; }; // ignored: uniform
    d.generate(settings(50), &maps);
    for (std::size_t i = 0; i < 50; ++i) {
        const ScatterInstance& in = d.instances()[i];
        Matrix3 tm = d.instanceTm(i);
        float s = 1 + in.p.y;
        EXPECT_NEAR((tm.GetRow(2) - Point3::XAxis * s).Length(), 0, 1e-4f * s);
        EXPECT_NEAR(tm.GetRow(0).Length(), s, 1e-4f * s);
        EXPECT_NEAR(tm.GetRow(1).Length(), s, 1e-4f * s);
        EXPECT_EQ(tm.GetTrans(), in.p);
    }
}

} // namespace
