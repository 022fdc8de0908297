#include "ScatterDistribution.h"
#include <algorithm>
#include <chrono>
#include <cmath>
#include <new>
#include <string>
#include <quenra/Log.h>
#include <quenra/RandomStream.h>
#include "RandomGenerators.h"

namespace Quenra {

namespace {

constexpr double EPS = 1e-6;
constexpr float MIN_DENSITY = 0.0001f;

double volume(const Box3& b) {
    if (b.IsEmpty()) return 0;
    Point3 w = b.Width();
    return double(w.x) * w.y * w.z;
}



bool overlap(const Box3& a, const Box3& b) {
    return a.pmin.x <= b.pmax.x && b.pmin.x <= a.pmax.x && a.pmin.y <= b.pmax.y && b.pmin.y <= a.pmax.y &&
           a.pmin.z <= b.pmax.z && b.pmin.z <= a.pmax.z;
}

// Index of the first entry whose running sum exceeds `target`; the last when none does.
template <class T>
std::size_t pick(const std::vector<T>& v, double target) {
    auto it =
        std::upper_bound(v.begin(), v.end(), target, [](double t, const T& e) { return t < e.runningSum; });
    return it == v.end() ? v.size() - 1 : std::size_t(it - v.begin());
}

template <class T>
double runningSums(std::vector<T>& v, float T::*weight) {
    double sum = 0;
    for (T& e : v)
        e.runningSum = sum += std::max(0.f, e.*weight);
    return sum;
}

} // namespace

Matrix3 normalFrame(const Point3& n) {
    Point3 r = std::fabs(n.z) > 0.999f ? Point3::XAxis : Point3::ZAxis;
    Point3 y = (n ^ r).Normalize();
    Point3 x = (y ^ n).Normalize();
    return Matrix3(x, y, n, Point3());
}

// --- density tables ---------------------------------------------------------------------------

void ScatterDensityTable::sample(float r1, float r2, float& u, float& v) const {
    double target = r1 * total;
    std::size_t nb = buckets.size();
    std::size_t b = std::min(std::size_t(std::max(0.0, target * scale)), nb - 2);
    std::size_t from = buckets[b] > 0 ? buckets[b] - 1 : 0,
                to = std::min<std::size_t>(buckets[b + 1], rects.size() - 1);
    std::size_t k = to;
    for (std::size_t i = from; i <= to; ++i)
        if (rects[i].runningSum > target) {
            k = i;
            break;
        }
    double prev = k > 0 ? rects[k - 1].runningSum : 0.0;
    double span = rects[k].runningSum - prev;
    float t = span > 0 ? float(std::min((target - prev) / span, 0.9999999)) : 0.f;
    t = std::clamp(t, 0.f, 0.9999999f);
    const Rect& r = rects[k];
    u = r.ua + r.du * t;
    v = r.va + r.dv * r2;
}

bool ScatterDistribution::estimateDensity(ScatterMaps& maps) {
    double total = mTriangles.back().runningSum;
    double budget = std::clamp(20.0 * mSettings.count, 10000.0, 5000000.0);
    RandomStream stream(std::uint32_t(2 * std::int64_t(mSettings.seed) - 578));
    std::vector<float> grid;
    std::vector<Point3> uvws;
    for (ScatterTriangle& tri : mTriangles) {
        // A triangle without area can never be chosen: its map is not worth a look.
        if (!(tri.weight > 0)) continue;
        double samples = std::max(50.0, budget * tri.weight / total);
        int n = std::max(1, int(std::floor(std::sqrt(samples))));
        grid.assign(std::size_t(n) * n, 0.f);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                float x1 = stream.nextFloat(), x2 = stream.nextFloat();
                ScatterSurfacePoint at = triangleSample(tri, (i + x1) / n, (j + x2) / n, uvws);
                float d = maps.eval(ScatterMaps::DENSITY, at);
                grid[std::size_t(j) * n + i] = std::isfinite(d) ? d : 0.f;
            }
        mDensityEvaluations += std::int64_t(n) * n;
        // Runs of equal cells along u become one rectangle: maps with flat regions stay small.
        ScatterDensityTable table;
        float cell = 1.f / n;
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n;) {
                float d = grid[std::size_t(j) * n + i];
                int end = i + 1;
                while (end < n && grid[std::size_t(j) * n + end] == d)
                    ++end;
                if (d >= MIN_DENSITY) {
                    float du = (end - i) * cell;
                    table.total += double(du) * cell * d;
                    table.rects.push_back({i * cell, j * cell, du, cell, d, table.total});
                }
                i = end;
            }
        if (table.rects.empty() || !(table.total > 0)) {
            tri.weight = 0;
            continue;
        }
        std::size_t nb = 4 * table.rects.size() + 1;
        table.scale = double(nb - 1) / table.total;
        table.buckets.resize(nb);
        std::size_t k = 0, last = table.rects.size() - 1;
        for (std::size_t b = 0; b < nb; ++b) {
            double at = b / table.scale;
            while (k < last && !(table.rects[k].runningSum > at))
                ++k;
            table.buckets[b] = std::uint32_t(k);
        }
        tri.weight = float(tri.weight * std::max(table.total, 0.0));
        tri.densityTable = int(mTables.size());
        mTables.push_back(std::move(table));
    }
    return runningSums(mTriangles, &ScatterTriangle::weight) > EPS;
}

// --- tables -----------------------------------------------------------------------------------

void ScatterDistribution::clear() {
    mTriangles.clear();
    mCornerUvws.clear();
    mBoxes.clear();
    mObjects.clear();
    mTables.clear();
    mInstances.clear();
    mInstances.shrink_to_fit();
    mCollisions.clear();
    mDensityEvaluations = 0;
}

void ScatterDistribution::addTriangle(const Point3 p[3], const Point3 n[3],
                                      std::span<const Point3> cornerUvws, float density) {
    ScatterTriangle t;
    std::copy(p, p + 3, t.p);
    // Corners without a usable normal take the face's own, so that every instance gets a frame.
    Point3 face = ((p[1] - p[0]) ^ (p[2] - p[0])).Normalize();
    for (int k = 0; k < 3; ++k) {
        Point3 c = n[k].Normalize();
        t.n[k] = IsFinite(c) && c.LengthSquared() > 0.5f ? c : face;
    }
    t.uvwStart = std::uint32_t(mCornerUvws.size());
    t.channels = std::uint16_t(cornerUvws.size() / 3);
    mCornerUvws.insert(mCornerUvws.end(), cornerUvws.begin(), cornerUvws.begin() + t.channels * 3);
    float area = 0.5f * ((p[1] - p[0]) ^ (p[2] - p[0])).Length();
    t.weight = std::isfinite(area) ? area * std::max(0.f, density) : 0.f;
    t.runningSum = (mTriangles.empty() ? 0.0 : mTriangles.back().runningSum) + t.weight;
    mTriangles.push_back(t);
}

void ScatterDistribution::addBox(const Box3& local, const Matrix3& tm, float density) {
    if (local.IsEmpty()) return;
    // World volume: the box's volume times the transform's volume scale.
    float v = float(volume(local) * std::fabs(tm.Determinant()));
    ScatterBox b{local, tm, std::isfinite(v) ? v * std::max(0.f, density) : 0.f, 0};
    b.runningSum = (mBoxes.empty() ? 0.0 : mBoxes.back().runningSum) + b.weight;
    mBoxes.push_back(b);
}

void ScatterDistribution::addObject(int node, const Matrix3& offset, const Box3& box, float frequency) {
    ScatterObjectRecord r{node, offset, box, std::isfinite(frequency) ? std::max(0.f, frequency) : 0.f, 0};
    r.runningSum = (mObjects.empty() ? 0.0 : mObjects.back().runningSum) + r.frequency;
    mObjects.push_back(r);
}

ScatterSurfacePoint ScatterDistribution::triangleSample(const ScatterTriangle& t, float u, float v,
                                                        std::vector<Point3>& uvwBuffer) const {
    float s = std::sqrt(u), a = s * v, w0 = s - a, w2 = 1 - s;
    ScatterSurfacePoint sp;
    sp.p = t.p[0] + (t.p[1] - t.p[0]) * a + (t.p[2] - t.p[0]) * w2;
    sp.n = (t.n[0] * w0 + t.n[1] * a + t.n[2] * w2).Normalize();
    uvwBuffer.resize(t.channels);
    const Point3* c = mCornerUvws.data() + t.uvwStart;
    for (int ch = 0; ch < t.channels; ++ch, c += 3)
        uvwBuffer[ch] = c[0] * w0 + c[1] * a + c[2] * w2;
    sp.uvw = uvwBuffer;
    return sp;
}

// --- placement --------------------------------------------------------------------------------

int ScatterDistribution::generate(const ScatterSettings& settings, ScatterMaps* maps) {
    auto started = std::chrono::steady_clock::now();
    mSettings = settings;
    if (mSettings.uniform) {
        mSettings.scaleMin.y = mSettings.scaleMin.z = mSettings.scaleMin.x;
        mSettings.scaleRange.y = mSettings.scaleRange.z = mSettings.scaleRange.x;
    }
    mInstances.clear();
    mTables.clear();
    mCollisions.clear();
    mDensityEvaluations = 0;
    const ScatterSettings& s = mSettings;
    bool surfaces = s.scatterType == SCATTER_ON_SURFACES;
    if (mObjects.empty() || !(mObjects.back().runningSum > EPS) || s.count <= 0) return 0;
    if (surfaces ? mTriangles.empty() || !(mTriangles.back().runningSum > EPS)
                 : mBoxes.empty() || !(mBoxes.back().runningSum > EPS))
        return 0;
    if (surfaces && maps && maps->has(ScatterMaps::DENSITY) && !estimateDensity(*maps)) return 0;

    bool scaleMaps[3] = {};
    for (int a = 0; a < 3; ++a)
        scaleMaps[a] = surfaces && maps && maps->has(ScatterMaps::Map(ScatterMaps::SCALE_X + a));
    auto generator = makeScatterRandom(s.randomType, s.legacyRandom);
    generator->seed(std::uint32_t(s.seed));
    Xorshift128 stream(std::uint32_t(s.seed) + 1337u);
    double totalFrequency = mObjects.back().runningSum;
    double totalWeight = surfaces ? mTriangles.back().runningSum : mBoxes.back().runningSum;
    std::vector<Point3> uvws;
    try {
        // Without collisions every attempt is kept: one allocation of the exact size.
        if (!s.collision) mInstances.reserve(std::size_t(s.count));
        for (int attempt = 0; attempt < s.count; ++attempt) {
            float r[5];
            generator->next(r);
            ScatterInstance in;
            in.m = Point3(1, 1, 1);
            if (surfaces) {
                in.source = std::uint32_t(pick(mTriangles, r[3] * totalWeight));
                const ScatterTriangle& tri = mTriangles[in.source];
                float u = r[1], v = r[2];
                if (tri.densityTable >= 0) mTables[std::size_t(tri.densityTable)].sample(r[1], r[2], u, v);
                ScatterSurfacePoint at = triangleSample(tri, u, v, uvws);
                in.p = at.p;
                in.n = at.n;
                for (int a = 0; a < 3; ++a)
                    if (scaleMaps[a]) in.m[a] = maps->eval(ScatterMaps::Map(ScatterMaps::SCALE_X + a), at);
            } else {
                in.source = std::uint32_t(pick(mBoxes, r[1] * totalWeight));
                const ScatterBox& b = mBoxes[in.source];
                Point3 w = b.box.Width();
                Point3 local = b.box.pmin + Point3(w.x * r[2], w.y * r[3], w.z * r[4]);
                in.p = b.tm.PointTransform(local);
                in.n = b.tm.GetRow(2).Normalize();
            }
            in.object = std::uint32_t(pick(mObjects, r[0] * totalFrequency));
            float o[11];
            for (float& x : o)
                x = stream.nextFloat();
            in.key = o[0];
            in.rs = Point3(o[4], o[3], o[2]);
            in.rt = Point3(o[7], o[6], o[5]);
            in.rr = Point3(o[10], o[9], o[8]);
            if (s.collision) {
                Box3 box = mObjects[in.object].box;
                float k = s.strictness;
                if (k != 1.f && !box.IsEmpty()) {
                    Point3 c = box.Center(), h = box.Width() * 0.5f;
                    float g = std::max({h.x, h.y, h.z});
                    for (int a = 0; a < 3; ++a)
                        h[a] = std::max(h[a] * k, h[a] + (k - 1) * g);
                    box = Box3(c - h, c + h);
                }
                OrientedBox placed(box, transformOf(in));
                if (mCollisions.overlapsAny(placed)) continue;
                mCollisions.insert(placed, std::uint32_t(mInstances.size()));
            }
            mInstances.push_back(in);
        }
    } catch (const std::bad_alloc&) {
        // Far more instances than memory holds: keep none rather than a silently cut-off list.
        mInstances.clear();
        mInstances.shrink_to_fit();
        mCollisions.clear();
        DEBUG_PRINT("Scatter: not enough memory for " + std::to_string(s.count) + " instances");
    }
    auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    DEBUG_PRINT("Updating scatter took " + std::to_string(ms.count()) + "ms");
    return s.count;
}

Matrix3 ScatterDistribution::transformOf(const ScatterInstance& in) const {
    const ScatterSettings& s = mSettings;
    Point3 rs = s.uniform ? Point3(in.rs.x, in.rs.x, in.rs.x) : in.rs;
    Point3 m = s.uniform ? Point3(in.m.x, in.m.x, in.m.x) : in.m;
    Point3 scale;
    for (int a = 0; a < 3; ++a)
        scale[a] = (s.scaleMin[a] + s.scaleRange[a] * rs[a]) * m[a];
    Point3 angle, offset;
    for (int a = 0; a < 3; ++a) {
        angle[a] = s.rotateMin[a] + s.rotateRange[a] * in.rr[a];
        offset[a] = s.translateMin[a] + s.translateRange[a] * in.rt[a];
    }
    Matrix3 tm = mObjects[in.object].offset * ScaleMatrix(scale);
    tm = tm * RotateXMatrix(angle.x) * RotateYMatrix(angle.y) * RotateZMatrix(angle.z);
    tm.Translate(offset);
    if (s.align) tm = tm * normalFrame(in.n);
    tm.Translate(in.p);
    return tm;
}

Matrix3 ScatterDistribution::instanceTm(std::size_t i) const {
    return i < mInstances.size() ? transformOf(mInstances[i]) : Matrix3();
}

std::size_t ScatterDistribution::instanceBytes() const {
    return mInstances.capacity() * sizeof(ScatterInstance) + mCollisions.bytes();
}

// --- collisions -------------------------------------------------------------------------------

OrientedBox::OrientedBox(const Box3& local, const Matrix3& tm) {
    Point3 h = local.Width() * 0.5f;
    centre = tm.PointTransform(local.Center());
    for (int a = 0; a < 3; ++a)
        half[a] = tm.GetRow(a) * h[a];
}

Box3 OrientedBox::bounds() const {
    Point3 r;
    for (int a = 0; a < 3; ++a)
        r[a] = std::fabs(half[0][a]) + std::fabs(half[1][a]) + std::fabs(half[2][a]);
    return Box3(centre - r, centre + r);
}

bool OrientedBox::overlaps(const OrientedBox& o) const {
    Point3 d = o.centre - centre;
    auto separates = [&](const Point3& axis, float scale2) {
        float l2 = axis.LengthSquared();
        // Edges (nearly) parallel give no axis of their own; the face axes cover that case.
        if (!(l2 > 1e-12f * scale2)) return false;
        float ra = std::fabs(half[0] % axis) + std::fabs(half[1] % axis) + std::fabs(half[2] % axis);
        float rb = std::fabs(o.half[0] % axis) + std::fabs(o.half[1] % axis) + std::fabs(o.half[2] % axis);
        return std::fabs(d % axis) > ra + rb;
    };
    for (const OrientedBox* b : {this, &o})
        for (int a = 0; a < 3; ++a) {
            const Point3 &e1 = b->half[(a + 1) % 3], &e2 = b->half[(a + 2) % 3];
            if (separates(e1 ^ e2, e1.LengthSquared() * e2.LengthSquared())) return false;
        }
    for (const Point3& a : half)
        for (const Point3& b : o.half)
            if (separates(a ^ b, a.LengthSquared() * b.LengthSquared())) return false;
    // Flat boxes have fewer face axes than they need; their bounds settle the remaining cases.
    return overlap(bounds(), o.bounds());
}

void CollisionTree::clear() {
    mBoxes.clear();
    mBoxes.shrink_to_fit();
    mInstances.clear();
    mInstances.shrink_to_fit();
    mNodes.clear();
    mNodes.shrink_to_fit();
    mLeaves.clear();
    mLeaves.shrink_to_fit();
    mSlots.clear();
    mSlots.shrink_to_fit();
    for (auto& free : mFree) {
        free.clear();
        free.shrink_to_fit();
    }
    mStack.clear();
    mStack.shrink_to_fit();
    mRoot = -1;
}

std::size_t CollisionTree::bytes() const {
    std::size_t n = mBoxes.capacity() * sizeof(OrientedBox) + mInstances.capacity() * sizeof(std::uint32_t) +
           mNodes.capacity() * sizeof(Node) + mLeaves.capacity() * sizeof(Leaf) +
           mSlots.capacity() * sizeof(Bounds) + mStack.capacity() * sizeof(std::int32_t);
    for (const auto& free : mFree)
        n += free.capacity() * sizeof(std::uint32_t);
    return n;
}

std::uint32_t CollisionTree::allocate(std::uint32_t count, std::uint32_t& capacity) {
    int size = 0;
    while ((2u << size) < count)
        ++size;
    capacity = 2u << size;
    if (!mFree[size].empty()) {
        std::uint32_t first = mFree[size].back();
        mFree[size].pop_back();
        return first;
    }
    auto first = std::uint32_t(mSlots.size());
    mSlots.resize(mSlots.size() + capacity);
    return first;
}

void CollisionTree::release(std::uint32_t first, std::uint32_t capacity) {
    int size = 0;
    while ((2u << size) < capacity)
        ++size;
    mFree[size].push_back(first);
}

namespace {

template <class B>
double volume(const B& b) {
    if (b.lo[0] > b.hi[0] || b.lo[1] > b.hi[1] || b.lo[2] > b.hi[2]) return 0;
    return double(b.hi[0] - b.lo[0]) * double(b.hi[1] - b.lo[1]) * double(b.hi[2] - b.lo[2]);
}

template <class B>
void merge(B& into, const B& b) {
    for (int a = 0; a < 3; ++a) {
        into.lo[a] = std::min(into.lo[a], b.lo[a]);
        into.hi[a] = std::max(into.hi[a], b.hi[a]);
    }
}

template <class B>
double mergedVolume(const B& a, const B& b) {
    double v = 1;
    for (int k = 0; k < 3; ++k)
        v *= double(std::max(a.hi[k], b.hi[k]) - std::min(a.lo[k], b.lo[k]));
    return v;
}

// Without branches: the walk tests two children per node and which of them it enters is random.
template <class B>
bool touches(const B& b, const float lo[3], const float hi[3]) {
    return (b.lo[0] <= hi[0]) & (lo[0] <= b.hi[0]) & (b.lo[1] <= hi[1]) & (lo[1] <= b.hi[1]) &
           (b.lo[2] <= hi[2]) & (lo[2] <= b.hi[2]);
}

} // namespace

void CollisionTree::insert(const OrientedBox& box, std::uint32_t instance) {
    Box3 world = box.bounds();
    Bounds b{{world.pmin.x, world.pmin.y, world.pmin.z},
             {world.pmax.x, world.pmax.y, world.pmax.z},
             std::int32_t(mBoxes.size())};
    mBoxes.push_back(box);
    mInstances.push_back(instance);
    if (mLeaves.empty()) {
        Leaf& root = mLeaves.emplace_back();
        root.first = allocate(1, root.capacity);
        mRoot = ~0;
    }
    std::int32_t ref = mRoot, parent = -1;
    int side = 0;
    while (ref >= 0) {
        Node& n = mNodes[std::size_t(ref)];
        double grow[2];
        for (int c = 0; c < 2; ++c)
            grow[c] = mergedVolume(n.child[c], b) - volume(n.child[c]);
        int c = grow[1] < grow[0] ? 1 : 0;
        merge(n.child[c], b);
        parent = ref;
        side = c;
        ref = n.child[c].tag;
    }
    Leaf& leaf = mLeaves[std::size_t(~ref)];
    if (leaf.count == leaf.capacity) {
        std::uint32_t capacity, first = allocate(leaf.count + 1, capacity);
        std::copy_n(mSlots.begin() + leaf.first, leaf.count, mSlots.begin() + first);
        release(leaf.first, leaf.capacity);
        leaf.first = first;
        leaf.capacity = capacity;
    }
    mSlots[leaf.first + leaf.count++] = b;
    if (leaf.count > 10) considerSplit(~ref, parent, side);
}

void CollisionTree::considerSplit(std::int32_t leafIndex, std::int32_t parent, int side) {
    const Bounds empty{{INFINITY, INFINITY, INFINITY}, {-INFINITY, -INFINITY, -INFINITY}, 0};
    Bounds boxes[LEAF_CAPACITY];
    const Leaf& leaf = mLeaves[std::size_t(leafIndex)];
    const std::uint32_t n = leaf.count;
    std::copy_n(mSlots.begin() + leaf.first, n, boxes);
    Bounds all = empty;
    for (std::uint32_t k = 0; k < n; ++k)
        merge(all, boxes[k]);
    double bestCost = INFINITY;
    std::uint32_t bestK = 0;
    std::uint8_t order[LEAF_CAPACITY], best[LEAF_CAPACITY];
    float centre[LEAF_CAPACITY];
    double right[LEAF_CAPACITY];
    for (int axis = 0; axis < 3; ++axis) {
        // Insertion sort by centre, ties by insertion order: any input order sorts alike, and a NaN
        // centre cannot send the sort out of bounds.
        for (std::uint32_t k = 0; k < n; ++k) {
            centre[k] = boxes[k].lo[axis] + boxes[k].hi[axis];
            std::uint32_t j = k;
            for (; j > 0; --j) {
                const std::uint32_t o = order[j - 1];
                if (!(centre[k] < centre[o] || (centre[k] == centre[o] && boxes[k].tag < boxes[o].tag))) break;
                order[j] = std::uint8_t(o);
            }
            order[j] = std::uint8_t(k);
        }
        Bounds acc = empty;
        for (std::uint32_t k = n; k-- > 1;) {
            merge(acc, boxes[order[k]]);
            right[k] = volume(acc);
        }
        acc = empty;
        bool better = false;
        for (std::uint32_t k = 1; k < n; ++k) {
            merge(acc, boxes[order[k - 1]]);
            double cost = double(k) * volume(acc) + double(n - k) * right[k];
            if (cost < bestCost) {
                bestCost = cost;
                bestK = k;
                better = true;
            }
        }
        if (better) std::copy(order, order + n, best);
    }
    if (bestK == 0) {
        // No finite cost (boxes of infinite or undefined size): halve a full leaf all the same.
        if (n < LEAF_CAPACITY) return;
        bestK = n / 2;
        std::copy(order, order + n, best);
    } else if (!(n > 20 || double(n) > bestCost / volume(all) + 2)) {
        return;
    }
    release(leaf.first, leaf.capacity);
    const auto second = std::int32_t(mLeaves.size());
    mLeaves.emplace_back();
    const auto node = std::int32_t(mNodes.size());
    mNodes.emplace_back();
    const std::int32_t halves[2] = {leafIndex, second};
    for (int c = 0; c < 2; ++c) {
        const std::uint32_t from = c == 0 ? 0 : bestK, to = c == 0 ? bestK : n;
        std::uint32_t capacity, first = allocate(to - from, capacity);
        mLeaves[std::size_t(halves[c])] = Leaf{first, to - from, capacity};
        Bounds b = empty;
        b.tag = ~halves[c];
        for (std::uint32_t k = from; k < to; ++k) {
            mSlots[first + k - from] = boxes[best[k]];
            merge(b, boxes[best[k]]);
        }
        mNodes[std::size_t(node)].child[c] = b;
    }
    (parent < 0 ? mRoot : mNodes[std::size_t(parent)].child[side].tag) = node;
    for (int c = 0; c < 2; ++c)
        if (mLeaves[std::size_t(halves[c])].count > 1) considerSplit(halves[c], node, c);
}

bool CollisionTree::overlapsAny(const OrientedBox& box) const {
    if (mLeaves.empty()) return false;
    const Box3 world = box.bounds();
    const float lo[3] = {world.pmin.x, world.pmin.y, world.pmin.z};
    const float hi[3] = {world.pmax.x, world.pmax.y, world.pmax.z};
    // Every reference is pushed at most once, and one slot more takes the push that is not kept.
    const std::size_t depth = mNodes.size() + mLeaves.size() + 2;
    if (mStack.size() < depth) mStack.resize(std::max(depth, 2 * mStack.size()));
    std::int32_t* const base = mStack.data();
    std::int32_t* top = base;
    *top++ = mRoot;
    while (top != base) {
        const std::int32_t ref = *--top;
        if (ref < 0) {
            const Leaf& leaf = mLeaves[std::size_t(~ref)];
            const Bounds* slots = mSlots.data() + leaf.first;
            for (std::uint32_t k = 0; k < leaf.count; ++k)
                if (touches(slots[k], lo, hi) && mBoxes[std::size_t(slots[k].tag)].overlaps(box)) return true;
            continue;
        }
        const Node& n = mNodes[std::size_t(ref)];
        *top = n.child[0].tag;
        top += touches(n.child[0], lo, hi);
        *top = n.child[1].tag;
        top += touches(n.child[1], lo, hi);
    }
    return false;
}

} // namespace Quenra
