/*
 * Tests the scatter system layer by layer. It starts with the seeded random generators and the
 * oriented-box overlap test. It then covers the collision tree indexing kept boxes, and
 * ScatterDistribution, which turns triangles or boxes plus weighted objects and settings into
 * instances. Last come the QScatter object as the host sees it: parameter block, ScatterOps script
 * interface, display, conversion and loading of older saves. Several tests pin exact results with
 * FNV-1a hashes over instance bytes or leaf contents, so any change in draw order or arithmetic
 * shows up.
 */
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <gtest/gtest.h>
#include <gfx.h>
#include <hostui.h>
#include <ifnpub.h>
#include <inode.h>
#include <sceneio.h>
#include <winui.h>
#include <quenra/Exception.h>
#include <quenra/Log.h>
#include "Scatter/RandomGenerators.h"
#include "Scatter/ScatterDistribution.h"
#include "LibraryFixture.h"

using namespace Quenra;

namespace {

// Short constructor used throughout the tables of points.
Point3 P(float x, float y, float z) { return Point3(x, y, z); }

// --- generators -------------------------------------------------------------------------------

TEST(ScatterRandom, SameSeedSameStreamOtherSeedOther) {
    // Both generator types must give equal streams for equal seeds, every value in [0, 1), five
    // values per next call.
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
        // 100 draws of 5 values give 500 comparisons between seeds 7 and 8; over 400 must differ,
        // allowing a few to coincide.
        EXPECT_GT(differ, 400) << "type " << type;
    }
}

TEST(ScatterRandom, XorshiftIsUniformAndSeedsPartWays) {
    // Neighbouring seeds must not give neighbouring streams (the mix's whole point).
    std::vector<std::uint32_t> firsts;
    // Sorting then unique returning end proves the first outputs of seeds 1 to 2000 are all
    // distinct.
    for (std::uint32_t s = 1; s <= 2000; ++s)
        firsts.push_back(Xorshift128(s).step());
    std::sort(firsts.begin(), firsts.end());
    EXPECT_EQ(std::unique(firsts.begin(), firsts.end()), firsts.end());
    Xorshift128 x(1);
    double sum = 0;
    int low = 0;
    // Over 100000 draws the mean must be within 0.01 of 0.5 and the share below 0.1 within 0.01 of
    // 10 percent.
    for (int i = 0; i < 100000; ++i) {
        float f = x.nextFloat();
        sum += f;
        low += f < 0.1f;
    }
    EXPECT_NEAR(sum / 100000, 0.5, 0.01);
    EXPECT_NEAR(low / 100000.0, 0.1, 0.01);
}

// Writes k's base digits after the point, lowest first: k = 6 in base 2 is 110, giving 0 * 0.5 + 1
// * 0.25 + 1 * 0.125 = 0.375.
float radicalInverse(std::uint64_t k, int base) {
    double r = 0, w = 1.0 / base;
    for (; k; k /= base, w /= base)
        r += double(k % base) * w;
    return float(r);
}

// Seeding sets a start index in [1, 100000], and each next call uses index k and advances it by
// one. Dimensions use bases 2, 3, 5, 7, 11, except dimension 3, which matches base 7 on all 50
// draws in legacy mode and never otherwise.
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
    // Neighbouring seeds 42 and 43 must start at different indices.
    HaltonGenerator other(false);
    other.seed(43);
    HaltonGenerator same(false);
    same.seed(42);
    EXPECT_NE(other.index(), same.index());
}

// Saved scenes keep only the seed: every value must stay bit for bit the digit-by-digit radical
// inverse, also where the index gains a digit (2^17, 11^5, 3^11, 5^8 lie on the way).
TEST(ScatterRandom, HaltonValuesStayExactAsTheIndexGrows) {
    // Legacy mode uses all five bases 2, 3, 5, 7, 11, so every dimension is checked against the
    // generator's own radicalInverse for 400000 steps.
    HaltonGenerator h(true);
    h.seed(5);
    const unsigned bases[5] = {2, 3, 5, 7, 11};
    int wrong = 0;
    for (std::uint64_t k = h.index(), end = k + 400000; k < end; ++k) {
        float r[5];
        h.next(r);
        for (int d = 0; d < 5; ++d)
            wrong += r[d] != HaltonGenerator::radicalInverse(k, bases[d]);
    }
    EXPECT_EQ(wrong, 0);
}

// Type 2 has no generator: the factory must throw an Exception whose message carries the STOP
// location and whose code is 123; reaching FAIL means nothing was thrown.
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

// Each case runs both ways round, since overlap must be symmetric; touching faces count as
// overlapping. A cube turned 45 degrees about Z reaches sqrt 2 along X, so centres 1 + sqrt 2
// apart just touch and 0.05 decides. Turned about X and about Y, each cube has an edge reaching
// sqrt 2 along Z, so 2 sqrt 2 is where the crossed edges meet.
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
    // Random pairs use scales 0.3 to 1.3, arbitrary turns and centres within 2.5 per axis. For
    // each pair called apart, an 11 by 11 by 11 grid over A is mapped into B's cube space and must
    // lie outside it. The 0.999 bound lets points on a shared face pass. At least 50 pairs must be
    // apart for the check to mean much.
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
    // One function per map; has reports a map only when given a function, and calls counts every
    // eval so it can be compared with the distribution's own count.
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

// Unit footprint with its base on z = 0 and height 1.
const Box3 UNIT_BOX(P(-0.5f, -0.5f, 0), P(0.5f, 0.5f, 1));

// Every other setting keeps its default.
ScatterSettings settings(int count, int seed = 1) {
    ScatterSettings s;
    s.count = count;
    s.seed = seed;
    return s;
}

// For both generators, one seed must give byte-identical records while seed 2 moves every point.
// Points must lie on the plane with a +Z normal. Frequencies 1 and 3 give object 1 a 3 / 4 share.
// Half the points fall left of x = 5, within 0.04.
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

// Each case lacks something placement needs: surface, object, area, density (zero or NaN) or
// frequency. generate must then return no instances instead of placing copies anyway.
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

// The collinear triangles have zero area and sit before and after the plane, as sources 0 and 3,
// so only the plane's sources 1 and 2 may be picked.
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
    // On the lit half, density 3 against 1 over equal widths gives 3 / 4 beyond x = 7.5, within
    // 0.02.
    EXPECT_NEAR(far / 20000.0, 0.75, 0.02);
    // The budget: 20 per attempt, at least 50 per triangle, at most 5 000 000 in all.
    EXPECT_LE(d.densityEvaluations(), 400000);
    EXPECT_GT(d.densityEvaluations(), 390000);
    EXPECT_EQ(maps.calls, d.densityEvaluations());
    for (const ScatterDensityTable& t : d.densityTables())
        EXPECT_EQ(t.buckets.size(), 4 * t.rects.size() + 1);
}

// A count of 1 gives a tiny budget, yet both planes' four triangles still get density tables, each
// at its floor of samples.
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

// Box scatter: every instance mapped back through the inverse transform must lie in the box within
// 0.001, and the normal stays +Z because the box is only turned about Z.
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
    // One distribution for both: the second update starts from the buffers the first kept.
    ScatterDistribution d;
    addPlane(d);
    d.addObject(0, Matrix3(), Box3(P(-0.5f, -0.5f, -0.5f), P(0.5f, 0.5f, 0.5f)), 1);
    // Strictness scales each collision box, so 2 keeps far fewer: between 8 and 50 against 40 and
    // 150 for 1.
    for (float strictness : {1.f, 2.f}) {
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
        // Every pair is checked directly, which stays affordable at 150 or fewer kept instances.
        for (std::size_t i = 0; i < kept; ++i)
            placed.emplace_back(grown, d.instanceTm(i));
        for (std::size_t i = 0; i < kept; ++i)
            for (std::size_t j = i + 1; j < kept; ++j)
                ASSERT_FALSE(placed[i].overlaps(placed[j])) << i << " " << j;
    }
}

// Each box is queried before insertion, so the tree always holds exactly the earlier boxes and
// must agree with a scan of all of them.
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

TEST(CollisionTree, BatchesAndUnsizedBoxes) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> U(0, 1);
    Box3 cube(P(-1, -1, -1), P(1, 1, 1));
    auto randomBox = [&] {
        Matrix3 m = ScaleMatrix(P(0.1f + U(rng), 0.1f + U(rng), 0.1f)) * RotateZMatrix(U(rng) * PI);
        m.SetTrans(P(U(rng) * 80, U(rng) * 80, 0));
        return OrientedBox(cube, m);
    };
    CollisionTree tree;
    std::vector<OrientedBox> all;
    for (int i = 0; i < 1500; ++i) {
        all.push_back(randomBox());
        tree.insert(all.back(), std::uint32_t(i));
    }
    // A batch longer than one walk-in-step holds answers each box as a lone query would.
    std::vector<OrientedBox> queries;
    // 2 * MAX_QUERIES + 5 queries span two full batches and a partial one; hits is sized from the
    // same constant.
    for (int i = 0; i < 2 * int(CollisionTree::MAX_QUERIES) + 5; ++i)
        queries.push_back(randomBox());
    bool hits[2 * CollisionTree::MAX_QUERIES + 5];
    tree.overlapsAny(queries, hits);
    int hitCount = 0;
    for (std::size_t q = 0; q < queries.size(); ++q) {
        bool brute = false;
        for (const OrientedBox& o : all)
            brute = brute || o.overlaps(queries[q]);
        EXPECT_EQ(hits[q], brute) << q;
        EXPECT_EQ(tree.overlapsAny(queries[q]), brute) << q;
        hitCount += brute;
    }
    // Requiring both hits and misses keeps either answer from passing unchecked.
    EXPECT_GT(hitCount, 0);
    EXPECT_LT(hitCount, int(queries.size()));
    // Boxes without a size (a NaN scale) overlap nothing, so all are kept; they once piled up in one
    // leaf that was sorted again on every insertion, or along one side of the hierarchy.
    CollisionTree unsized;
    // A NaN X scale leaves every box without a usable size; each must report no overlap, all 20000
    // must be kept, and a sized box must still meet none of them.
    Matrix3 nan = ScaleMatrix(P(NAN, 1, 1));
    for (int i = 0; i < 20000; ++i) {
        nan.SetTrans(P(float(i), 0, 0));
        OrientedBox b(cube, nan);
        ASSERT_FALSE(unsized.overlapsAny(b)) << i;
        unsized.insert(b, std::uint32_t(i));
    }
    EXPECT_EQ(unsized.size(), 20000u);
    EXPECT_FALSE(unsized.overlapsAny(all[0]));
}

// Which boxes share a leaf is the insertion and split rules' to decide, not the storage's: the
// leaves of fixed sequences are pinned (dense and sparse boxes, equal bounds that only the instance
// numbers order, and boxes of unbounded size that no cost can place).
TEST(CollisionTree, LeavesStayAsTheRulesMadeThem) {
    struct Case {
        const char* name;
        int count;
        bool onlyApart; // insert only boxes that overlap none kept, as placement does
        float size;     // side of the square the boxes are spread over; 0: all at one place
        float scale;
        std::size_t leaves;
        std::uint64_t fingerprint;
    } cases[] = {
        {"dense", 3000, false, 40.f, 1.f, 734u, 9746538996543748787ull},
        {"sparse", 6000, true, 60.f, 1.f, 739u, 3629019000205900061ull},
        {"equal bounds", 300, false, 0.f, 1.f, 58u, 8210141449729122019ull},
        {"unbounded", 200, false, 10.f, 3e38f, 18u,
         12028231061773183479ull}, // extents overflow: no finite cost
    };
    Box3 cube(P(-1, -1, -1), P(1, 1, 1));
    CollisionTree tree; // one for all cases: what a kept buffer held must not show through
    for (const Case& c : cases) {
        // Reseeding per case keeps each case's boxes independent of the ones before; U keeps the
        // top 24 bits of a 32-bit draw and scales them into [0, 1).
        std::mt19937 rng(11);
        auto U = [&] { return float(rng() >> 8) * 0x1p-24f; };
        // Three draws in the order z, y, x (the order in which the pinned values were drawn), named:
        // the order of a call's arguments is the compiler's choice.
        auto U3 = [&] {
            const float z = U(), y = U(), x = U();
            return P(x, y, z);
        };
        tree.clear(true);
        for (int i = 0; i < c.count; ++i) {
            const Point3 s = U3();
            // In the unbounded case c.scale is 3e38, so the X extent overflows; size 0 also skips
            // the turn, so all equal-bounds boxes coincide.
            Matrix3 m = ScaleMatrix(P(c.scale * (0.1f + s.x), 0.1f + s.y, 0.1f + 0.5f * s.z));
            if (c.size > 0) m = m * RotateZMatrix(U() * PI);
            const Point3 t = U3();
            m.SetTrans(P(t.x * c.size, t.y * c.size, t.z * c.size * 0.05f));
            OrientedBox b(cube, m);
            // onlyApart inserts a box only if it overlaps none already kept, mirroring placement.
            if (!c.onlyApart || !tree.overlapsAny(b)) tree.insert(b, std::uint32_t(i));
        }
        // The FNV-1a 64-bit offset basis and prime; mix XORs a value in, then multiplies.
        std::uint64_t h = 1469598103934665603ull;
        auto mix = [&](std::uint64_t v) { h = (h ^ v) * 1099511628211ull; };
        auto leaves = tree.leaves();
        for (auto& leaf : leaves) {
            // Sorting inside a leaf pins which boxes share it, not their stored order. Mixing ~0
            // after each leaf marks the boundary, so moving one box to the next leaf changes the
            // hash.
            std::sort(leaf.begin(), leaf.end());
            for (std::uint32_t i : leaf)
                mix(i);
            mix(~0ull);
        }
        EXPECT_EQ(leaves.size(), c.leaves) << c.name;
        EXPECT_EQ(h, c.fingerprint) << c.name;
    }
}

// Saved scenes keep only the settings: the instances they show must come out the same in every
// version. The fingerprints below were taken before the collision test was reorganised.
TEST(ScatterDistribution, PlacementStaysAsSaved) {
    struct Case {
        int type;
        bool collision;
        float strictness;
        bool uniform;
        std::size_t kept;
        std::uint64_t fingerprint;
    } cases[] = {
        {0, false, 1.0f, true, 5000u, 0x1bf4db59e3c65f0bull},
        {1, false, 1.0f, false, 5000u, 0xe8363731a0912d8eull},
        {0, true, 1.0f, true, 885u, 0x57fa8c60121103d1ull},
        {1, true, 1.0f, true, 906u, 0xa12ef26c9316da31ull},
        {1, true, 1.6f, false, 121u, 0xb10bafa2f146f026ull},
        {0, true, 0.5f, true, 2032u, 0xcfe2885c476c0127ull},
    };
    for (const Case& c : cases) {
        ScatterDistribution d;
        addPlane(d, 30);
        d.addObject(0, Matrix3(), UNIT_BOX, 1);
        d.addObject(1, RotateXMatrix(0.5f), Box3(P(-0.1f, -2, -0.1f), P(0.1f, 2, 0.1f)), 2);
        ScatterSettings s = settings(5000, 7);
        s.randomType = c.type;
        s.collision = c.collision;
        s.strictness = c.strictness;
        s.uniform = c.uniform;
        s.rotateRange = P(0.3f, 0, PI);
        s.scaleMin = P(0.5f, 0.6f, 0.7f);
        s.scaleRange = P(1, 0.5f, 1);
        d.generate(s, nullptr);
        // Every byte of each record is hashed in order, so any change in count, position,
        // transform or object pick alters the result.
        std::uint64_t h = 1469598103934665603ull; // FNV-1a over the instance records
        for (const ScatterInstance& in : d.instances())
            for (std::size_t i = 0; i < sizeof in; ++i) {
                h ^= reinterpret_cast<const unsigned char*>(&in)[i];
                h *= 1099511628211ull;
            }
        EXPECT_EQ(d.instances().size(), c.kept) << c.type << " " << c.collision << " " << c.strictness;
        EXPECT_EQ(h, c.fingerprint) << c.type << " " << c.collision << " " << c.strictness;
    }
}

// Collision boxes skip the products that only add zeros (no turn about X or Y, scaling alone): the
// instances kept must be those that the full transforms keep. Fingerprints taken with full products.
TEST(ScatterDistribution, CollisionShortcutsKeepTheSameInstances) {
    struct Case {
        Point3 rotateRange;
        bool uniform;
        std::size_t kept;
        std::uint64_t fingerprint;
    } cases[] = {
        {P(0, 0, PI), true, 537u, 2374835536783967093ull},
        {P(0, 0, PI), false, 442u, 519144212288561239ull},
        {P(0, 0, 0), false, 753u, 17393957689743298043ull},
    };
    for (const Case& c : cases) {
        ScatterDistribution d;
        addPlane(d, 30);
        d.addObject(0, Matrix3(), UNIT_BOX, 1);
        d.addObject(1, TransMatrix(P(0.2f, 0, 0.5f)), Box3(P(-0.1f, -2, -0.1f), P(0.1f, 2, 0.1f)), 2);
        ScatterSettings s = settings(4000, 3);
        s.collision = true;
        s.uniform = c.uniform;
        s.rotateRange = c.rotateRange;
        s.scaleMin = P(0.4f, 0.6f, 0.7f);
        s.scaleRange = P(1, 0.5f, 1);
        d.generate(s, nullptr);
        std::uint64_t h = 1469598103934665603ull;
        for (const ScatterInstance& in : d.instances())
            for (std::size_t i = 0; i < sizeof in; ++i)
                h = (h ^ reinterpret_cast<const unsigned char*>(&in)[i]) * 1099511628211ull;
        EXPECT_EQ(d.instances().size(), c.kept) << c.rotateRange.z << " " << c.uniform;
        EXPECT_EQ(h, c.fingerprint) << c.rotateRange.z << " " << c.uniform;
    }
}

TEST(ScatterDistribution, InstanceTransforms) {
    // Ranges are zero, so each transform is fixed but for the instance's position.
    struct Case {
        const char* name;
        std::function<void(ScatterSettings&)> set;
        Matrix3 expect; // before the move to the instance's position
    };
    // The object's own transform lifts it 1 along Z; in every expectation that lift is scaled but
    // not rotated by the instance's own settings.
    Matrix3 offset = TransMatrix(P(0, 0, 1));
    // Uniform scale takes X, so (2, 5, 7) becomes 2 and the lift becomes (0, 0, 2). Per axis, Z =
    // 7 makes it (0, 0, 7). Translation is added unscaled after the turn, so (1, 0, 0) plus the
    // lift gives (1, 0, 1), and (0, 0, 3) plus a lift scaled to 2 gives (0, 0, 5).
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
            // When tilted, the triangle lies in the plane x = 0, so its +X normal matches its
            // vertices.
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
                // All four rows are compared, including the translation row, within 2e-5.
                for (int r = 0; r < 4; ++r)
                    EXPECT_NEAR((tm.GetRow(r) - expect.GetRow(r)).Length(), 0, 2e-5f)
                        << c.name << " row " << r;
            }
        }
    }
}

// Uniform scaling is the default, so SCALE_X's value 1 + y scales all three axes. Object Z must
// point along +X scaled by that factor. Tolerances grow with s, which reaches 11 at y = 10.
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

// --- the scatter object -------------------------------------------------------------------------

using namespace qtest;

// IDs as the QScatter block declares them; SetValue and GetInt address parameters only by ID.
enum ScatterParam : ParamID {
    pDistribution = 101,
    pDensity = 102,
    pInstanced = 103,
    pFrequency = 104,
    pCount = 201,
    pRandomType = 203,
    pCollision = 205,
    pPreviz = 401,
    pDisplayed = 402,
    pScaleMin = 409,
    pScaleMax = 410,
    pUniform = 411,
};

// A 100 x 100 ground (a flat box), a 2-unit box to scatter, and the scatter.
struct ScatterScene {
    // Made owns the scatter object; the scene owns only the three nodes it creates.
    Made<::Object> scatter{"QScatter"};
    INode *node, *ground, *item;
    ScatterScene() {
        Interface* ip = GetCOREInterface();
        auto box = [&](float size, float height) {
            auto* b = static_cast<::Object*>(ClassDirectory::Get().FindByName("Box")->Create(FALSE));
            IParamBlock2* pb = b->GetParamBlock(0);
            // length, width, height
            pb->SetValue(0, 0, size);
            pb->SetValue(1, 0, size);
            pb->SetValue(2, 0, height);
            return ip->CreateObjectNode(b);
        };
        // The ground has height 0, so its top and bottom faces both lie at z = 0; later checks
        // bound positions to within 50 of the origin.
        ground = box(100, 0);
        item = box(2, 2);
        item->SetName(_M("Item"));
        node = ip->CreateObjectNode(scatter.get());
        // Both node lists start empty, so each gets one slot appended before the node is set at
        // index 0.
        pb()->Append(pDistribution, 1, nullptr);
        pb()->SetValue(pDistribution, 0, ground, 0);
        pb()->Append(pInstanced, 1, nullptr);
        pb()->SetValue(pInstanced, 0, item, 0);
    }
    // Deletes the three nodes; the scatter object itself goes with Made.
    ~ScatterScene() {
        for (INode* n : {node, ground, item})
            GetCOREInterface()->DeleteNode(n);
    }
    IParamBlock2* pb() const { return scatter.pb(); }
    // Looks the ScatterOps interface up and invokes a function by name, returning its FPValue.
    static FPValue call(const char* fn, FPParams args) {
        FPValue r;
        GetFPInterface("ScatterOps")->Invoke(fn, &args, r);
        return r;
    }
    FPValue self() const { return FPValue::Ref(TYPE_OBJECT, scatter.get()); }
    int update(TimeValue t = 0) {
        // Returns the script update's int; the tests expect 0 for a scatter object and 1 for any
        // other object.
        return call("update", {self(), FPValue(Point3(0, 0, 100)), FPValue(int(t))}).GetInt();
    }
    int count() const { return call("getNumInstances", {self()}).GetInt(); }
    Matrix3 tm(int i) const { return call("getInstanceTm", {self(), FPValue(i)}).GetMatrix3(); }
};

class ScatterObject : public Library {};

// getInstanceObject returns the instanced node for a valid index and null at index 300, one past
// the last. For a non-scatter object, update and convert return 1 and getNumInstances returns -1.
TEST_F(ScatterObject, ScriptInterfaceAnswersAndRefusesOtherObjects) {
    ScatterScene s;
    s.pb()->SetValue(pCount, 0, 300);
    EXPECT_EQ(s.update(), 0);
    ASSERT_EQ(s.count(), 300);
    ReferenceTarget* made = ScatterScene::call("getInstanceObject", {s.self(), FPValue(7)}).GetRef();
    EXPECT_EQ(made, s.item);
    EXPECT_EQ(ScatterScene::call("getInstanceObject", {s.self(), FPValue(300)}).GetRef(), nullptr);
    // On the ground's top or bottom face, standing along the face normal.
    Point3 at = s.tm(5).GetTrans();
    EXPECT_NEAR(at.z, 0, 1e-4);
    EXPECT_LE(std::fabs(at.x), 50.001f);
    // Object Z must be vertical, up or down, since instances may sit on either face of the flat
    // ground.
    EXPECT_NEAR(std::fabs(s.tm(5).GetRow(2).z), 1, 1e-5);
    FPValue ground = FPValue::Ref(TYPE_OBJECT, s.ground->GetObjectRef());
    EXPECT_EQ(ScatterScene::call("update", {ground, FPValue(Point3()), FPValue(0)}).GetInt(), 1);
    EXPECT_EQ(ScatterScene::call("convertToGeometry", {ground, FPValue(0)}).GetInt(), 1);
    EXPECT_EQ(ScatterScene::call("getNumInstances", {ground}).GetInt(), -1);
}

// The density list grows and shrinks with the distribution list. Adding two nodes gives 3 entries;
// deleting entry 1 removes its density 2, so 3 moves to index 1. Frequency follows the instanced
// list, which keeps 1 entry.
TEST_F(ScatterObject, WeightTablesFollowTheirNodeLists) {
    ScatterScene s;
    IParamBlock2* pb = s.pb();
    ASSERT_EQ(pb->Count(pDensity), 1);
    for (INode* n : {s.item, s.ground}) {
        pb->Append(pDistribution, 1, nullptr);
        pb->SetValue(pDistribution, 0, n, pb->Count(pDistribution) - 1);
    }
    ASSERT_EQ(pb->Count(pDensity), 3);
    pb->SetValue(pDensity, 0, 2.f, 1);
    pb->SetValue(pDensity, 0, 3.f, 2);
    pb->Delete(pDistribution, 1, 1);
    ASSERT_EQ(pb->Count(pDensity), 2);
    EXPECT_EQ(pb->GetFloat(pDensity, 0, 0), 1.f);
    EXPECT_EQ(pb->GetFloat(pDensity, 0, 1), 3.f);
    EXPECT_EQ(pb->Count(pFrequency), 1);
}

// A node counts as accepted if it is still in the list after SetValue: a proxy only as an
// instance, a camera nowhere, a box mesh in both. SetCount restores each list.
TEST_F(ScatterObject, NodeListsTakeMeshesAndInstancesTakeProxies) {
    ScatterScene s;
    Made<::Object> proxy("QProxy");
    auto* cam = static_cast<::Object*>(ClassDirectory::Get().FindByName("Freecamera")->Create(FALSE));
    INode* proxyNode = GetCOREInterface()->CreateObjectNode(proxy.get());
    INode* camNode = GetCOREInterface()->CreateObjectNode(cam);
    struct Case {
        INode* node;
        ParamID list;
        bool accepted;
    } cases[] = {{proxyNode, pDistribution, false}, {proxyNode, pInstanced, true},
                 {camNode, pDistribution, false},   {camNode, pInstanced, false},
                 {s.item, pDistribution, true},     {s.item, pInstanced, true}};
    for (const Case& c : cases) {
        int before = s.pb()->Count(c.list);
        s.pb()->Append(c.list, 1, nullptr);
        s.pb()->SetValue(c.list, 0, c.node, before);
        EXPECT_EQ(s.pb()->GetINode(c.list, 0, before) == c.node, c.accepted)
            << c.node->GetName() << " " << c.list;
        s.pb()->SetCount(c.list, before);
    }
    GetCOREInterface()->DeleteNode(proxyNode);
    GetCOREInterface()->DeleteNode(camNode);
}

// rfind at position 0 is a prefix test on each log line. Repeating the same time and parameters
// must not update again, while a new time or a changed count must. The old sink is restored at the
// end.
TEST_F(ScatterObject, UpdatesOnlyWhenSomethingChanged) {
    ScatterScene s;
    s.pb()->SetValue(pCount, 0, 1000);
    int updates = 0;
    auto previous = Quenra::Log::setSink(
        [&](const std::string& line) { updates += line.rfind("Updating scatter took", 0) == 0; });
    s.update();
    s.update();
    EXPECT_EQ(updates, 1);
    s.update(160);
    EXPECT_EQ(updates, 2);
    s.pb()->SetValue(pCount, 160, 999);
    s.update(160);
    EXPECT_EQ(updates, 3);
    EXPECT_EQ(s.count(), 999);
    Quenra::Log::setSink(previous);
}

// draw returns how many items the window recorded. Types 0, and types 1 or 3 at fraction 0, draw
// only the icon. Type 1 at full fraction adds one item per instance, 200 in all, and at half about
// 100 within 25.
TEST_F(ScatterObject, DrawsTheDisplayedFractionAsThePreviewTypeSays) {
    ScatterScene s;
    s.pb()->SetValue(pCount, 0, 200);
    ViewExp& vpt = GetCOREInterface()->GetActiveViewExp();
    GraphicsWindow* gw = vpt.getGW();
    auto draw = [&](int type, float fraction) {
        s.pb()->SetValue(pPreviz, 0, type);
        s.pb()->SetValue(pDisplayed, 0, fraction);
        gw->clearRecording();
        s.scatter->Display(0, s.node, &vpt, 0);
        return int(gw->recording().size());
    };
    int icon = draw(0, 1.f);
    EXPECT_GE(icon, 1);
    EXPECT_EQ(draw(1, 0.f), icon);
    EXPECT_EQ(draw(3, 0.f), icon);
    int all = draw(1, 1.f) - icon;
    EXPECT_EQ(all, 200);
    int half = draw(1, 0.5f) - icon;
    EXPECT_NEAR(half, 100, 25);
    EXPECT_GT(draw(2, 1.f), icon);
    EXPECT_GT(draw(4, 1.f), icon);
    // The box holds the displayed instances: the ground's extent in the scatter's space.
    Box3 box;
    // The ground spans 100 along X, so the box must be wider than 80.
    s.scatter->GetLocalBoundBox(0, s.node, &vpt, box);
    EXPECT_GT(box.Width().x, 80);
}

// Declining with IDNO must create nothing and show exactly one warning box; IDYES then creates one
// node per instance, 5 in all.
TEST_F(ScatterObject, ConvertsAfterConfirmationOnly) {
    ScatterScene s;
    s.pb()->SetValue(pCount, 0, 5);
    HostUI::EditObject(s.scatter.get());
    HWND convert =
        HostUI::FindControlByLabel(HostUI::FindRollout(_M("Scattering")), _M("Convert to max geometry"));
    ASSERT_NE(convert, nullptr);
    auto converted = [] {
        int n = 0;
        INode* root = GetCOREInterface()->GetRootNode();
        for (int i = 0; i < root->NumberOfChildren(); ++i)
            n += MSTR(root->GetChildNode(i)->GetName()) == _M("QScatter_convert_Item");
        return n;
    };
    HostUI::QueueAnswer(HostUI::Answer::MessageBox(IDNO));
    HostUI::Click(convert);
    EXPECT_EQ(converted(), 0);
    ASSERT_EQ(HostUI::MessageBoxes().size(), 1u);
    EXPECT_EQ(HostUI::MessageBoxes()[0].caption, MSTR(_M("Quenra warning")));
    HostUI::QueueAnswer(HostUI::Answer::MessageBox(IDYES));
    HostUI::Click(convert);
    EXPECT_EQ(converted(), 5);
    INode* root = GetCOREInterface()->GetRootNode();
    // Deleting from the last child back keeps earlier indices valid while children are removed.
    for (int i = root->NumberOfChildren(); i-- > 0;)
        if (MSTR(root->GetChildNode(i)->GetName()) == _M("QScatter_convert_Item"))
            GetCOREInterface()->DeleteNode(root->GetChildNode(i));
}

TEST_F(ScatterObject, UniformScalingDisablesTheYAndZInputs) {
    ScatterScene s;
    HostUI::EditObject(s.scatter.get());
    HWND rollout = HostUI::FindRollout(_M("Transformations"));
    ASSERT_NE(rollout, nullptr);
    for (bool uniform : {true, false}) {
        s.pb()->SetValue(pUniform, 0, uniform);
        // Sends WM_PAINT so the rollout refreshes from the new value before the controls are read.
        SendMessage(rollout, WM_PAINT, 0, 0);
        EXPECT_EQ(HostUI::GetControl(HostUI::FindControlByLabel(rollout, _M("Scale From Z"))).enabled,
                  !uniform);
        EXPECT_EQ(HostUI::GetControl(HostUI::FindControlByLabel(rollout, _M("Z axis:"))).enabled, !uniform);
        EXPECT_TRUE(HostUI::GetControl(HostUI::FindControlByLabel(rollout, _M("Scale From X"))).enabled);
    }
}

TEST_F(ScatterObject, OlderScenesConvertByVersion) {
    // What a scene saved by each version turns into. Older layouts kept every range component apart
    // (rotations in degrees, scales in percent); 1234 kept only the scale's Z apart.
    struct Case {
        std::int64_t version;
        Point3 scaleMin, scaleMax, rotateMin;
        bool uniform, legacy;
    } cases[] = {
        {1236, P(0.5f, 0.5f, 0.5f), P(2, 2, 2), P(0, 0, 0.5f), true, false},
        {1336, P(0.5f, 0.5f, 0.5f), P(2, 2, 2), P(0, 0, 0.5f), true, false},
        {1235, P(0.5f, 0.5f, 0.5f), P(2, 2, 2), P(0, 0, 0.5f), true, true},
        {1234, P(0.5f, 0.5f, 0.25f), P(2, 2, 4), P(0, 0, 0.5f), false, true},
        {900, P(0.1f, 0.2f, 0.25f), P(3, 4, 4), P(0, 0, PI / 2), false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        ScatterScene s;
        IParamBlock2* pb = s.pb();
        pb->SetValue(pScaleMin, 0, P(0.5f, 0.5f, 0.5f));
        pb->SetValue(pScaleMax, 0, P(2, 2, 2));
        // Raw IDs have no name here; the cases show 407 loading back as the rotation minimum.
        pb->SetValue(407, 0, P(0, 0, 0.5f));
        pb->SetValue(310, 0, 0.25f);
        pb->SetValue(320, 0, 4.f);
        // Older layouts keep degrees and percent: 306 = 90 loads as a Z turn of PI / 2, 307 and
        // 308 as 0.1 and 0.2, and 310 and 320 as 0.25 and 4.
        if (c.version < 1234) {
            const float removed[][2] = {{306, 90},  {307, 10},  {308, 20}, {310, 25},
                                        {317, 300}, {318, 400}, {320, 400}};
            for (auto [id, v] : removed)
                pb->SetValue(ParamID(id), 0, v);
        }
        pb->SetValue(pRandomType, 0, 1);
        pb->SetValue(pCount, 0, 50);
        // The buffer records this version, so loading runs the conversion for it.
        pb->SetSaveAs(c.version);
        std::vector<char> bytes;
        std::string error;
        ASSERT_TRUE(SaveToBuffer(s.scatter.get(), bytes, &error)) << error;
        Made<::Object> back(static_cast<::Object*>(LoadFromBuffer(bytes, &error)));
        ASSERT_NE(back.get(), nullptr) << error;
        IParamBlock2* b = back.pb();
        for (auto [id, want] :
             {std::pair<ParamID, Point3>{pScaleMin, c.scaleMin}, {pScaleMax, c.scaleMax}, {407, c.rotateMin}})
            EXPECT_NEAR((b->GetPoint3(id) - want).Length(), 0, 1e-5) << id;
        EXPECT_EQ(b->GetInt(pUniform) != 0, c.uniform);
        // The legacy flag shows in the Halton stream: r3 picks the face, so placements differ.
        INode* backNode = GetCOREInterface()->CreateObjectNode(back.get());
        // Both objects are set uniform so the legacy flag is the only difference; all 50 positions
        // match only when legacy is off.
        b->SetValue(pUniform, 0, TRUE);
        pb->SetValue(pUniform, 0, TRUE);
        FPValue self = FPValue::Ref(TYPE_OBJECT, back.get());
        ScatterScene::call("update", {self, FPValue(P(0, 0, 100)), FPValue(0)});
        s.update();
        int same = 0;
        for (int i = 0; i < 50; ++i)
            same += ScatterScene::call("getInstanceTm", {self, FPValue(i)}).GetMatrix3().GetTrans() ==
                    s.tm(i).GetTrans();
        EXPECT_EQ(same == 50, !c.legacy);
        GetCOREInterface()->DeleteNode(backNode);
    }
}

} // namespace
