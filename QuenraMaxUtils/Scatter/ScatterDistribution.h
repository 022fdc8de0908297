// The scatter's instances, computed from its settings, its distribution surfaces or boxes and its
// instanced objects. Knows nothing of nodes or maps: the object hands in world-space triangles and
// boxes and answers map lookups through ScatterMaps, so the whole computation can be driven alone.
#pragma once
#include <cstdint>
#include <span>
#include <vector>
#include <geom.h>

namespace Quenra {

inline constexpr int SCATTER_ON_SURFACES = 66;
inline constexpr int SCATTER_IN_BOXES = 67;

struct ScatterSettings {
    int count = 10;
    int randomType = 1;
    int seed = 1;
    int scatterType = SCATTER_ON_SURFACES;
    float displayedFraction = 1.f;
    int previzType = 3;
    Point3 translateMin, translateRange;
    Point3 rotateMin, rotateRange;
    Point3 scaleMin{1, 1, 1}, scaleRange;
    bool align = true;
    bool uniform = true;
    bool collision = false;
    float strictness = 1.f;
    Point3 camera{NAN, NAN, NAN};
    bool legacyRandom = false;
};

// A point on a distribution surface, as the maps see it.
struct ScatterSurfacePoint {
    Point3 p, n;
    std::span<const Point3> uvw; // one per map channel of the source triangle
};

// The density map (DENSITY) and the three scale maps, evaluated as monochrome values.
class ScatterMaps {
public:
    enum Map { DENSITY, SCALE_X, SCALE_Y, SCALE_Z, COUNT };
    virtual ~ScatterMaps() = default;
    virtual bool has(Map map) const = 0;
    virtual float eval(Map map, const ScatterSurfacePoint& at) = 0;
};

struct ScatterTriangle {
    Point3 p[3], n[3];
    std::uint32_t uvwStart = 0; // into the channel corners: channels x 3 corners
    std::uint16_t channels = 0;
    std::int32_t densityTable = -1;
    float weight = 0;
    double runningSum = 0;
};

struct ScatterBox {
    Box3 box;
    Matrix3 tm;
    float weight = 0;
    double runningSum = 0;
};

struct ScatterObjectRecord {
    int node = 0; // the caller's index of the instanced node
    Matrix3 offset;
    Box3 box;
    float frequency = 0;
    double runningSum = 0;
};

// One kept instance. rt, rr and rs are the uniform values behind translation, rotation and scale;
// the transform itself is made on demand (about 84 bytes instead of 48 more for a matrix).
struct ScatterInstance {
    std::uint32_t object = 0, source = 0;
    Point3 p, n, m;
    float key = 0;
    Point3 rt, rr, rs;
};

// Grid of mean density values over a triangle's sample square, grouped into rectangles, with a
// bucket index so that a lookup scans only a few of them.
struct ScatterDensityTable {
    struct Rect {
        float ua, va, du, dv, d;
        double runningSum;
    };
    std::vector<Rect> rects;
    std::vector<std::uint32_t> buckets;
    double total = 0;
    double scale = 0;
    // (u, v) in the triangle's sample square for the uniform values (r1, r2).
    void sample(float r1, float r2, float& u, float& v) const;
};

// The exact overlap test of two boxes placed by any affine transforms (parallelepipeds): separating
// axes from the faces of both and from every pair of edges.
struct OrientedBox {
    Point3 centre, half[3];
    OrientedBox() = default;
    OrientedBox(const Box3& local, const Matrix3& tm);
    Box3 bounds() const;
    bool overlaps(const OrientedBox& o) const;
    // Whether one of the separating axes parts the two; callers that already know the bounds to
    // overlap need no more to have the exact answer.
    bool separatedFrom(const OrientedBox& o) const;
};

// Bounding-volume hierarchy of kept boxes, grown one box at a time, leaves split by a surface-area
// style cost over volumes. The hierarchy is binary, but each stored node stands for two of its
// levels: a binary node and its two children. A child that is an inner node is held as its own two
// children, so every inner node's bounds are the union of its children's (bounds only ever grow by
// merging), and a walk or an insertion reads one node per two levels. A leaf's boxes (bounds and
// oriented box side by side) lie in one block that its node points at.
class CollisionTree {
public:
    // Empty again; keepBuffers holds on to the memory for the next boxes.
    void clear(bool keepBuffers = false);
    void insert(const OrientedBox& box, std::uint32_t instance);
    bool overlapsAny(const OrientedBox& box) const;
    // The same question for up to MAX_QUERIES boxes at once, walked in step so that their memory
    // waits overlap.
    static constexpr std::size_t MAX_QUERIES = 16;
    void overlapsAny(std::span<const OrientedBox> boxes, bool* hits) const;
    std::size_t size() const { return mCount; }
    std::size_t bytes() const;
    // The instance numbers of each leaf, leaves from left to right: what the insertion and split
    // rules decided, whatever the storage.
    std::vector<std::vector<std::uint32_t>> leaves() const;

private:
    // A box's world bounds and its instance number.
    struct Bounds {
        float lo[3], hi[3];
        std::int32_t tag;
    };
    // A node (tag >= 0) or the leaf whose block of `count` boxes starts at slot ~tag.
    struct Ref {
        std::int32_t tag;
        std::uint32_t count;
    };
    // Entry 2c, or entries 2c and 2c + 1, hold the binary node's child c: itself when it is a leaf
    // (entry 2c + 1 then refers to NO_ENTRY), else its two children. Bounds lie by axis, so that
    // four entries are tested at once; an unused entry's bounds are NaN and touch nothing.
    struct alignas(64) Node {
        float lo[3][4], hi[3][4];
        Ref refs[4];
    };
    static constexpr std::int32_t NO_ENTRY = INT32_MIN;
    // The entry an insertion of bounds b goes on into.
    template <class B>
    static int chooseEntry(const Node& n, const B& b);
    struct Slot {
        Bounds bounds;
        OrientedBox box;
    };
    // A leaf is split as soon as it holds more than 20 boxes.
    static constexpr std::uint32_t LEAF_CAPACITY = 21;
    // Leaf blocks have power-of-two sizes from 2 to 32 slots, the smallest that holds the leaf's
    // boxes, and freed blocks are reused.
    static constexpr int BLOCK_SIZES = 5;
    static int blockSize(std::uint32_t count);
    std::int32_t allocate(std::uint32_t count);
    void release(std::int32_t first, std::uint32_t count);
    // parent < 0: the leaf is the root; else it is that node's entry `entry`, the node `depth` levels
    // of nodes below the root.
    void considerSplit(std::int32_t first, std::uint32_t count, std::int32_t parent, int entry, int depth);
    std::vector<Node> mNodes;
    std::vector<Slot> mSlots;
    std::vector<std::int32_t> mFree[BLOCK_SIZES];
    std::size_t mCount = 0;
    std::int32_t mRoot = 0;
    std::uint32_t mRootCount = 0;
    int mDepth = 0;                  // nodes on the longest path: bounds a walk's stack
    mutable std::vector<Ref> mStack; // the walks' stacks, kept to spare an allocation per query
};

class ScatterDistribution {
public:
    // Tables.
    void clear();
    void addTriangle(const Point3 p[3], const Point3 n[3], std::span<const Point3> cornerUvws, float density);
    void addBox(const Box3& local, const Matrix3& tm, float density);
    void addObject(int node, const Matrix3& offset, const Box3& box, float frequency);

    // Density estimation and placement attempts. Returns the number of attempts made (0 when a
    // precondition left no instances).
    int generate(const ScatterSettings& s, ScatterMaps* maps);

    const ScatterSettings& settings() const { return mSettings; }
    const std::vector<ScatterInstance>& instances() const { return mInstances; }
    const std::vector<ScatterTriangle>& triangles() const { return mTriangles; }
    const std::vector<ScatterBox>& boxes() const { return mBoxes; }
    const std::vector<ScatterObjectRecord>& objects() const { return mObjects; }
    const std::vector<ScatterDensityTable>& densityTables() const { return mTables; }
    Matrix3 instanceTm(std::size_t i) const;
    // Bytes held for the instance list and the collision hierarchy.
    std::size_t instanceBytes() const;
    // Map evaluations made by the last density estimation.
    std::int64_t densityEvaluations() const { return mDensityEvaluations; }

    // Position, normal and UVWs of the sample (u, v) of a triangle; without a buffer no UVWs (they
    // only feed the maps).
    ScatterSurfacePoint triangleSample(const ScatterTriangle& t, float u, float v,
                                       std::vector<Point3>* uvwBuffer) const;

private:
    bool estimateDensity(ScatterMaps& maps);
    // The parts of transforms made last, reused while their inputs stay the same.
    struct TransformParts;
    Matrix3 transformOf(const ScatterInstance& in, TransformParts* reuse = nullptr) const;
    std::vector<ScatterTriangle> mTriangles;
    std::vector<Point3> mCornerUvws;
    std::vector<ScatterBox> mBoxes;
    std::vector<ScatterObjectRecord> mObjects;
    std::vector<ScatterDensityTable> mTables;
    std::vector<ScatterInstance> mInstances;
    CollisionTree mCollisions;
    ScatterSettings mSettings;
    std::int64_t mDensityEvaluations = 0;
};

// The frame whose Z axis is the unit normal n.
Matrix3 normalFrame(const Point3& n);

} // namespace Quenra
