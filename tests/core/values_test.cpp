/*
 * Tests value types and small utilities: constant-expression arithmetic on colours, points and
 * transforms, matrix and affine inversion, vector and colour helpers, the colour-space matrices,
 * the aligned allocator, the ExcludedNodes list and an exception type that derives from both
 * std::exception and Polymorphic. Random cases use mt19937 with fixed seeds so a failure repeats,
 * and they skip any matrix whose determinant is below 0.1 in magnitude.
 */
#include <quenra/ExcludedNodes.h>
#include <quenra/Memory.h>
#include <quenra/Object.h>
#include <quenra/Values.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <exception>
#include <new>
#include <numbers>
#include <random>
#include <set>
#include <stdexcept>

using namespace Quenra;

namespace {

// Values are usable in constant expressions.
static_assert(Rgb::WHITE * 0.5f == Rgb(0.5f));
static_assert(Pos::ZERO + Dir::UNIT_Z == Pos(0.f, 0.f, 1.f));
static_assert(cross(Dir::UNIT_X, Dir::UNIT_Y) == Dir::UNIT_Z);
static_assert(AffineTm::IDENTITY.transformPoint(Pos(1.f, 2.f, 3.f)) == Pos(1.f, 2.f, 3.f));

// Compares element by element and prints the indices and both matrices on failure.
void expectNear(const Matrix33& a, const Matrix33& b, float tol) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(a.m[i][j], b.m[i][j], tol) << "at " << i << "," << j << ": " << a << " vs " << b;
}

void expectNear(const Pos& a, const Pos& b, float tol) {
    EXPECT_NEAR(a.x, b.x, tol) << a << " vs " << b;
    EXPECT_NEAR(a.y, b.y, tol) << a << " vs " << b;
    EXPECT_NEAR(a.z, b.z, tol) << a << " vs " << b;
}

// Entries are uniform in [-2, 2), so a result can be near singular; callers filter by determinant.
Matrix33 randomMatrix(std::mt19937& rng) {
    std::uniform_real_distribution<float> u(-2.f, 2.f);
    Matrix33 m;
    for (auto& row : m.m)
        for (float& v : row)
            v = u(rng);
    return m;
}

} // namespace

TEST(Values, MatrixInverseUndoesTheMatrix) {
    std::mt19937 rng(7);
    for (int n = 0; n < 50; ++n) {
        const Matrix33 m = randomMatrix(rng);
        if (std::abs(m.determinant()) < 0.1f) continue; // keep the float error bound meaningful
        // Both orders are checked because the inverse must work from either side.
        expectNear(m * m.getInverse(), Matrix33::IDENTITY, 1e-4f);
        expectNear(m.getInverse() * m, Matrix33::IDENTITY, 1e-4f);
    }
}

TEST(Values, SingularInversesAreRefused) {
    // A zero z scale makes the determinant 0.
    const Matrix33 flat = Matrix33::scale(1.f, 1.f, 0.f);
    EXPECT_FALSE(flat.isInvertible());
    EXPECT_THROW(flat.getInverse(), std::domain_error);
    EXPECT_THROW(AffineTm(flat, Dir(1.f, 2.f, 3.f)).getInverse(), std::domain_error);
    // A NaN determinant must be refused like a zero one.
    EXPECT_THROW(Matrix33::scale(NAN, 1.f, 1.f).getInverse(), std::domain_error);
}

TEST(Values, AffineTransformsComposeAndInvert) {
    const AffineTm rotate(Matrix33::rotation(Dir::UNIT_Z, float(std::numbers::pi / 2)), Dir::ZERO);
    const AffineTm move = AffineTm::translate(Dir(10.f, 0.f, 0.f));
    // Rotating +X a quarter turn about +Z gives +Y (right-handed).
    expectNear(rotate.transformPoint(Pos(1.f, 0.f, 0.f)), Pos(0.f, 1.f, 0.f), 1e-6f);
    // a * b applies b first.
    expectNear((move * rotate).transformPoint(Pos(1.f, 0.f, 0.f)), Pos(10.f, 1.f, 0.f), 1e-6f);
    // Moving first and then rotating turns (11, 0, 0) into (0, 11, 0).
    expectNear((rotate * move).transformPoint(Pos(1.f, 0.f, 0.f)), Pos(0.f, 11.f, 0.f), 1e-5f);
    // Directions ignore the translation.
    EXPECT_EQ(move.transformDir(Dir::UNIT_X), Dir::UNIT_X);

    std::mt19937 rng(3);
    for (int n = 0; n < 20; ++n) {
        const AffineTm tm(randomMatrix(rng), Dir(1.f, -2.f, 3.f));
        if (std::abs(tm.linear.determinant()) < 0.1f) continue;
        const Pos p(0.3f, -1.2f, 2.f);
        // Round trip: the inverse must undo both the linear part and the translation.
        expectNear(tm.getInverse().transformPoint(tm.transformPoint(p)), p, 1e-4f);
    }
}

TEST(Values, VectorHelpers) {
    // The zero vector normalises to zero rather than to NaN.
    EXPECT_EQ(Dir::ZERO.getNormalized(), Dir::ZERO);
    // Length of (3, 0, 4) is 5, so z becomes 4 / 5 = 0.8.
    EXPECT_FLOAT_EQ(Dir(3.f, 0.f, 4.f).getNormalized().z, 0.8f);
    EXPECT_FLOAT_EQ(distance(Pos(1.f, 2.f, 3.f), Pos(1.f, 2.f, 7.f)), 4.f);
    EXPECT_EQ(Pos(1.f, 1.f, 1.f) - Pos(0.f, 1.f, 2.f), Dir(1.f, 0.f, -1.f));
    EXPECT_EQ((Ray{Pos::ZERO, Dir(0.f, 2.f, 0.f)}.at(1.5f)), Pos(0.f, 3.f, 0.f));
    EXPECT_FLOAT_EQ(Rgb(0.f, 3.f, 6.f).average(), 3.f);
    // Each channel is clamped into [0, 1].
    EXPECT_EQ(Rgb(-1.f, 0.5f, 7.f).getClamped(), Rgb(0.f, 0.5f, 1.f));
    EXPECT_EQ(WideRGB(Rgb::RED).toRgb(), Rgb::RED);
}

TEST(Values, ColourMatricesConvertD65White) {
    expectNear(XYZ2linRGBMatrix * linRGB2XYZMatrix, Matrix33::IDENTITY, 1e-5f);
    // D65 white point (x 0.3127, y 0.3290 at Y = 1) is RGB white.
    const float x = 0.3127f, y = 0.3290f;
    // x / y ≈ 0.9505 and (1 - 0.3127 - 0.3290) / 0.3290 ≈ 1.0891 give XYZ of the white point at Y
    // = 1.
    const Rgb white = xyzToLinearRgb(XYZ(x / y, 1.f, (1.f - x - y) / y));
    EXPECT_NEAR(white.r, 1.f, 1e-3f) << white;
    EXPECT_NEAR(white.g, 1.f, 1e-3f) << white;
    EXPECT_NEAR(white.b, 1.f, 1e-3f) << white;
    // The luminance row holds the Rec. 709 luma weights.
    EXPECT_NEAR(linearRgbToXyz(Rgb::GREEN).y, 0.7152f, 1e-4f);
}

TEST(Memory, BuffersAreAlignedDistinctAndWritable) {
    std::set<void*> seen;
    // Sizes include zero and both sides of 64; every pointer must be distinct, even for zero
    // bytes, and writable over its full length.
    for (std::size_t bytes : {0u, 1u, 63u, 64u, 65u, 4096u}) {
        auto* p = static_cast<unsigned char*>(quenraMalloc(bytes));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % QUENRA_MALLOC_ALIGNMENT, 0u);
        EXPECT_TRUE(seen.insert(p).second);
        for (std::size_t i = 0; i < bytes; ++i)
            p[i] = static_cast<unsigned char>(i);
    }
    for (void* p : seen)
        quenraFree(p);
    // Freeing null is expected to do nothing.
    quenraFree(nullptr);
    // An impossible size is expected to throw std::bad_alloc rather than return null.
    EXPECT_THROW(quenraMalloc(SIZE_MAX - 8), std::bad_alloc);
}

TEST(ExcludedNodes, ListsEachNodeOnceAndAnswersByMode) {
    int a = 0, b = 0, c = 0;
    ExcludedNodes nodes;
    nodes.add(&a);
    nodes.add(&b);
    nodes.add(&a);
    nodes.add(nullptr);
    // The repeated &a and the null pointer are not stored, and insertion order is kept.
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[0], &a);
    EXPECT_EQ(nodes[1], &b);

    struct Case {
        bool include;
        const void* node;
        bool excluded;
    } cases[] = {{false, &a, true}, {false, &c, false}, {true, &a, false}, {true, &c, true}};
    for (const Case& k : cases) {
        nodes.setInclude(k.include);
        EXPECT_EQ(nodes.isExcluded(k.node), k.excluded) << "include " << k.include;
    }
    // An empty include list includes nothing.
    EXPECT_TRUE(ExcludedNodes(true).isExcluded(&a));
    EXPECT_FALSE(ExcludedNodes(false).isExcluded(&a));
}

TEST(Object, DerivedExceptionIsCaughtAsEitherBase) {
    struct Failure : std::exception, Polymorphic {
        const char* what() const noexcept override { return "failure"; }
    };
    try {
        throw Failure();
    } catch (const Polymorphic& p) {
        // Cross-cast from the Polymorphic base to the sibling std::exception base of the same
        // object.
        EXPECT_NE(dynamic_cast<const std::exception*>(&p), nullptr);
    }
    try {
        throw Failure();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "failure");
        EXPECT_NE(dynamic_cast<const Object*>(&e), nullptr);
    }
}
