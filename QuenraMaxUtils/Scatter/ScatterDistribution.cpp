#include "ScatterDistribution.h"
#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cmath>
#include <new>
#include <string>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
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
// The same choice over many entries: running sums apart from their records, and a guide that gives
// for each equal slice of the total the first entry that can hold a target in it, so that a search
// covers an entry or two. The guide only narrows the range; comparisons with the sums decide.
class SumSearch {
public:
    explicit SumSearch(std::vector<double> sums) : mSums(std::move(sums)) {
        const std::size_t n = mSums.size();
        const double total = mSums.back();
        mScale = total > 0 && std::isfinite(total) ? double(n) / total : 0.0;
        mGuide.resize(n);
        std::size_t k = 0;
        for (std::size_t b = 0; b < n; ++b) {
            const double edge = mScale > 0 ? double(b) / mScale : 0.0;
            while (k < n && !(mSums[k] > edge))
                ++k;
            mGuide[b] = k;
        }
    }
    // The slice of a target, whose guide entries a batch of choices fetches first, then the sums
    // that they point at, then chooses.
    std::size_t slice(double target) const {
        const std::size_t n = mSums.size();
        const double x = target * mScale;
        return x > 0 ? (x < double(n) ? std::size_t(x) : n - 1) : 0;
    }
    void fetchGuide(std::size_t b) const { __builtin_prefetch(&mGuide[b]); }
    void fetchSums(std::size_t b) const { __builtin_prefetch(&mSums[mGuide[b] > 0 ? mGuide[b] - 1 : 0]); }
    std::size_t pick(double target) const { return pick(target, slice(target)); }
    std::size_t pick(double target, std::size_t b) const {
        const std::size_t n = mSums.size();
        std::size_t lo = mGuide[b], hi = b + 1 < n ? mGuide[b + 1] : n;
        // A slice edge rounded past the target: widen to the whole side.
        if (lo > 0 && (lo > n || mSums[lo - 1] > target)) lo = 0;
        if (hi < n && !(mSums[hi] > target)) hi = n;
        if (hi < lo) hi = n;
        auto it =
            std::upper_bound(mSums.begin() + std::ptrdiff_t(lo), mSums.begin() + std::ptrdiff_t(hi), target);
        return it == mSums.end() ? n - 1 : std::size_t(it - mSums.begin());
    }

private:
    std::vector<double> mSums;
    std::vector<std::size_t> mGuide;
    double mScale = 0;
};

// a then b, as Matrix3's own product computes it, but inline: every collision attempt makes five.
inline Matrix3 times(const Matrix3& a, const Matrix3& b) {
    return Matrix3(b.VectorTransform(a.GetRow(0)), b.VectorTransform(a.GetRow(1)),
                   b.VectorTransform(a.GetRow(2)), b.PointTransform(a.GetRow(3)));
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

// Instances on one flat face share a normal, and a rotation axis without a range has one angle:
// their frames and rotations repeat from one instance to the next. Inputs are compared bit for bit,
// so a part reused is the very part that would be made.
struct ScatterDistribution::TransformParts {
    template <class T>
    struct Part {
        std::array<std::uint32_t, sizeof(T) / 4> key;
        Matrix3 value;
        bool made = false, identity = false;
        template <class Make>
        const Matrix3& get(const T& in, Make&& make) {
            const auto bits = std::bit_cast<decltype(key)>(in);
            if (!made || bits != key) {
                value = make(in);
                identity = value.IsIdentity();
                key = bits;
                made = true;
            }
            return value;
        }
    };
    Part<float> rotate[3];
    Part<Point3> frame;
};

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
                ScatterSurfacePoint at = triangleSample(tri, (i + x1) / n, (j + x2) / n, &uvws);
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
                                                        std::vector<Point3>* uvwBuffer) const {
    float s = std::sqrt(u), a = s * v, w0 = s - a, w2 = 1 - s;
    ScatterSurfacePoint sp;
    sp.p = t.p[0] + (t.p[1] - t.p[0]) * a + (t.p[2] - t.p[0]) * w2;
    sp.n = (t.n[0] * w0 + t.n[1] * a + t.n[2] * w2).Normalize();
    if (!uvwBuffer) return sp;
    uvwBuffer->resize(t.channels);
    const Point3* c = mCornerUvws.data() + t.uvwStart;
    for (int ch = 0; ch < t.channels; ++ch, c += 3)
        (*uvwBuffer)[ch] = c[0] * w0 + c[1] * a + c[2] * w2;
    sp.uvw = *uvwBuffer;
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
    mCollisions.clear(mSettings.collision);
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
    const bool anyScaleMap = scaleMaps[0] || scaleMaps[1] || scaleMaps[2];
    auto generator = makeScatterRandom(s.randomType, s.legacyRandom);
    generator->seed(std::uint32_t(s.seed));
    Xorshift128 stream(std::uint32_t(s.seed) + 1337u);
    double totalFrequency = mObjects.back().runningSum;
    double totalWeight = surfaces ? mTriangles.back().runningSum : mBoxes.back().runningSum;
    std::vector<Point3> uvws;
    try {
        std::vector<double> sums;
        if (surfaces)
            for (const ScatterTriangle& t : mTriangles)
                sums.push_back(t.runningSum);
        const SumSearch triangleSums(surfaces ? std::move(sums) : std::vector<double>{0.0});
        // Attempts are drawn a batch at a time: first the random values and the source triangles,
        // whose records are fetched while the previous batch is worked on, then the instances.
        constexpr std::size_t BATCH = CollisionTree::MAX_QUERIES;
        float values[2][BATCH][5];
        std::uint32_t chosen[2][BATCH];
        auto choose = [&](std::size_t n, int batch) {
            float(&r)[BATCH][5] = values[batch];
            std::uint32_t* sources = chosen[batch];
            for (std::size_t b = 0; b < n; ++b)
                generator->next(r[b]);
            if (!surfaces) {
                for (std::size_t b = 0; b < n; ++b)
                    sources[b] = std::uint32_t(pick(mBoxes, r[b][1] * totalWeight));
                return;
            }
            // Each step's reads for all the batch are under way before the first is needed.
            double targets[BATCH];
            std::size_t slices[BATCH];
            for (std::size_t b = 0; b < n; ++b) {
                targets[b] = r[b][3] * totalWeight;
                slices[b] = triangleSums.slice(targets[b]);
                triangleSums.fetchGuide(slices[b]);
            }
            for (std::size_t b = 0; b < n; ++b)
                triangleSums.fetchSums(slices[b]);
            for (std::size_t b = 0; b < n; ++b) {
                sources[b] = std::uint32_t(triangleSums.pick(targets[b], slices[b]));
                const char* at = reinterpret_cast<const char*>(&mTriangles[sources[b]]);
                __builtin_prefetch(at);
                __builtin_prefetch(at + sizeof(ScatterTriangle) - 1);
            }
        };
        auto draw = [&](ScatterInstance& in, const float r[5], std::uint32_t source) {
            in.m = Point3(1, 1, 1);
            in.source = source;
            if (surfaces) {
                const ScatterTriangle& tri = mTriangles[in.source];
                float u = r[1], v = r[2];
                if (tri.densityTable >= 0) mTables[std::size_t(tri.densityTable)].sample(r[1], r[2], u, v);
                ScatterSurfacePoint at = triangleSample(tri, u, v, anyScaleMap ? &uvws : nullptr);
                in.p = at.p;
                in.n = at.n;
                for (int a = 0; a < 3; ++a)
                    if (scaleMaps[a]) in.m[a] = maps->eval(ScatterMaps::Map(ScatterMaps::SCALE_X + a), at);
            } else {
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
        };
        // Batch `batch` of n attempts is chosen; the next is chosen before the work on this one.
        int batch = 0;
        std::size_t n = std::min(BATCH, std::size_t(s.count));
        choose(n, batch);
        int attempt = int(n);
        auto chooseNext = [&] {
            const std::size_t next = std::min(BATCH, std::size_t(s.count - attempt));
            attempt += int(next);
            if (next > 0) choose(next, batch ^ 1);
            return next;
        };
        if (!s.collision) {
            // Every attempt is kept: one allocation of the exact size.
            mInstances.reserve(std::size_t(s.count));
            for (; n > 0; batch ^= 1) {
                const std::size_t next = chooseNext();
                for (std::size_t b = 0; b < n; ++b)
                    draw(mInstances.emplace_back(), values[batch][b], chosen[batch][b]);
                n = next;
            }
        } else {
            // What an attempt draws does not depend on whether earlier ones were kept, so the
            // queries of a batch walk the hierarchy together; a box kept earlier in the same batch
            // is tested here, in the order of the attempts.
            ScatterInstance drawn[BATCH];
            TransformParts parts;
            OrientedBox placed[BATCH];
            Box3 bounds[BATCH];
            bool hits[BATCH];
            std::size_t kept[BATCH];
            for (; n > 0; batch ^= 1) {
                for (std::size_t b = 0; b < n; ++b) {
                    draw(drawn[b], values[batch][b], chosen[batch][b]);
                    Box3 box = mObjects[drawn[b].object].box;
                    float k = s.strictness;
                    if (k != 1.f && !box.IsEmpty()) {
                        Point3 c = box.Center(), h = box.Width() * 0.5f;
                        float g = std::max({h.x, h.y, h.z});
                        for (int a = 0; a < 3; ++a)
                            h[a] = std::max(h[a] * k, h[a] + (k - 1) * g);
                        box = Box3(c - h, c + h);
                    }
                    placed[b] = OrientedBox(box, transformOf(drawn[b], &parts));
                    bounds[b] = placed[b].bounds();
                }
                const std::size_t next = chooseNext();
                mCollisions.overlapsAny(std::span(placed, n), hits);
                std::size_t keptCount = 0;
                for (std::size_t b = 0; b < n; ++b) {
                    if (hits[b]) continue;
                    bool hit = false;
                    for (std::size_t j = 0; j < keptCount && !hit; ++j)
                        hit =
                            overlap(bounds[kept[j]], bounds[b]) && !placed[kept[j]].separatedFrom(placed[b]);
                    if (hit) continue;
                    mCollisions.insert(placed[b], std::uint32_t(mInstances.size()));
                    mInstances.push_back(drawn[b]);
                    kept[keptCount++] = b;
                }
                n = next;
            }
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

Matrix3 ScatterDistribution::transformOf(const ScatterInstance& in, TransformParts* reuse) const {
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
    static Matrix3 (*const rotations[3])(float) = {RotateXMatrix, RotateYMatrix, RotateZMatrix};
    if (!reuse) {
        Matrix3 tm = times(mObjects[in.object].offset, ScaleMatrix(scale));
        for (int a = 0; a < 3; ++a)
            tm = times(tm, rotations[a](angle[a]));
        tm.Translate(offset);
        if (s.align) tm = times(tm, normalFrame(in.n));
        tm.Translate(in.p);
        return tm;
    }
    // A collision box may skip the products by the scale matrix and by rotations and frames that
    // are the identity: for finite values each such product only adds zeros, which can change no
    // more than the sign of a zero, and no comparison of the overlap test tells those apart. The
    // transforms handed out are always made in full.
    Matrix3 tm = mObjects[in.object].offset;
    tm.Scale(scale);
    bool finite = IsFinite(tm); // known so; false: not known
    if (!finite) tm = times(mObjects[in.object].offset, ScaleMatrix(scale));
    auto apply = [&](const Matrix3& m, bool identity) {
        if (identity && (finite || IsFinite(tm))) {
            finite = true;
            return;
        }
        tm = times(tm, m);
        finite = false;
    };
    for (int a = 0; a < 3; ++a) {
        const Matrix3& r = reuse->rotate[a].get(angle[a], rotations[a]);
        apply(r, reuse->rotate[a].identity);
    }
    tm.Translate(offset);
    finite = false;
    if (s.align) {
        const Matrix3& f = reuse->frame.get(in.n, normalFrame);
        apply(f, reuse->frame.identity);
    }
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

bool OrientedBox::separatedFrom(const OrientedBox& o) const {
    // The candidate axes: the face normals of both boxes (cross products of their edges), then every
    // pair of edges, each with the scale below which it counts as no axis. Each axis decides alone,
    // so they can be tried in any order, four at a time.
    const Point3 *a = half, *b = o.half;
    const float la[3] = {a[0].LengthSquared(), a[1].LengthSquared(), a[2].LengthSquared()},
                lb[3] = {b[0].LengthSquared(), b[1].LengthSquared(), b[2].LengthSquared()};
    alignas(16) float ux[16], uy[16], uz[16], vx[16], vy[16], vz[16], scale[16];
    int n = 0;
    auto add = [&](const Point3& u, const Point3& v, float scale2) {
        ux[n] = u.x, uy[n] = u.y, uz[n] = u.z, vx[n] = v.x, vy[n] = v.y, vz[n] = v.z;
        scale[n++] = scale2;
    };
    for (int k = 0; k < 3; ++k)
        add(a[(k + 1) % 3], a[(k + 2) % 3], la[(k + 1) % 3] * la[(k + 2) % 3]);
    for (int k = 0; k < 3; ++k)
        add(b[(k + 1) % 3], b[(k + 2) % 3], lb[(k + 1) % 3] * lb[(k + 2) % 3]);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            add(a[i], b[j], la[i] * lb[j]);
    add(Point3(), Point3(), 0.f); // no axis: fills the last four
    const Point3 d = o.centre - centre;
#ifdef __SSE2__
    // The same operations in the same order as the scalar form below, so the same answers.
    const __m128 sign = _mm_set1_ps(-0.f), tiny = _mm_set1_ps(1e-12f);
    auto dot = [&](const Point3& p, __m128 x, __m128 y, __m128 z) {
        const __m128 r =
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(p.x), x), _mm_mul_ps(_mm_set1_ps(p.y), y)),
                       _mm_mul_ps(_mm_set1_ps(p.z), z));
        return _mm_andnot_ps(sign, r);
    };
    for (int g = 0; g < 16; g += 4) {
        const __m128 ax = _mm_load_ps(ux + g), ay = _mm_load_ps(uy + g), az = _mm_load_ps(uz + g);
        const __m128 bx = _mm_load_ps(vx + g), by = _mm_load_ps(vy + g), bz = _mm_load_ps(vz + g);
        const __m128 x = _mm_sub_ps(_mm_mul_ps(ay, bz), _mm_mul_ps(az, by)),
                     y = _mm_sub_ps(_mm_mul_ps(az, bx), _mm_mul_ps(ax, bz)),
                     z = _mm_sub_ps(_mm_mul_ps(ax, by), _mm_mul_ps(ay, bx));
        const __m128 l2 = _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, x), _mm_mul_ps(y, y)), _mm_mul_ps(z, z));
        const __m128 axis = _mm_cmpgt_ps(l2, _mm_mul_ps(tiny, _mm_load_ps(scale + g)));
        const __m128 ra = _mm_add_ps(_mm_add_ps(dot(a[0], x, y, z), dot(a[1], x, y, z)), dot(a[2], x, y, z));
        const __m128 rb = _mm_add_ps(_mm_add_ps(dot(b[0], x, y, z), dot(b[1], x, y, z)), dot(b[2], x, y, z));
        const __m128 apart = _mm_and_ps(axis, _mm_cmpgt_ps(dot(d, x, y, z), _mm_add_ps(ra, rb)));
        if (_mm_movemask_ps(apart)) return true;
    }
    return false;
#else
    for (int k = 0; k < n; ++k) {
        const Point3 axis = Point3(ux[k], uy[k], uz[k]) ^ Point3(vx[k], vy[k], vz[k]);
        // Edges (nearly) parallel give no axis of their own; the face axes cover that case.
        if (!(axis.LengthSquared() > 1e-12f * scale[k])) continue;
        float ra = std::fabs(a[0] % axis) + std::fabs(a[1] % axis) + std::fabs(a[2] % axis);
        float rb = std::fabs(b[0] % axis) + std::fabs(b[1] % axis) + std::fabs(b[2] % axis);
        if (std::fabs(d % axis) > ra + rb) return true;
    }
    return false;
#endif
}

bool OrientedBox::overlaps(const OrientedBox& o) const {
    // Flat boxes have fewer face axes than they need; their bounds settle the remaining cases.
    return !separatedFrom(o) && overlap(bounds(), o.bounds());
}

void CollisionTree::clear(bool keepBuffers) {
    // The next update mostly needs as much as the last: its buffers are kept, unless it used less
    // than a quarter of them.
    auto reset = [keepBuffers](auto& v) {
        const bool keep = keepBuffers && v.size() >= v.capacity() / 4;
        v.clear();
        if (!keep) v.shrink_to_fit();
    };
    reset(mNodes);
    reset(mSlots);
    for (auto& free : mFree)
        reset(free);
    reset(mStack);
    mCount = 0;
    mRoot = 0;
    mRootCount = 0;
    mDepth = 0;
}

std::size_t CollisionTree::bytes() const {
    std::size_t n =
        mNodes.capacity() * sizeof(Node) + mSlots.capacity() * sizeof(Slot) + mStack.capacity() * sizeof(Ref);
    for (const auto& free : mFree)
        n += free.capacity() * sizeof(std::int32_t);
    return n;
}

int CollisionTree::blockSize(std::uint32_t count) {
    // The smallest size with 2 << size >= count.
    return count <= 2 ? 0 : int(std::bit_width(count - 1)) - 1;
}

std::int32_t CollisionTree::allocate(std::uint32_t count) {
    const int size = blockSize(count);
    if (!mFree[size].empty()) {
        std::int32_t first = mFree[size].back();
        mFree[size].pop_back();
        return first;
    }
    const std::size_t first = mSlots.size();
    if (first + (2u << size) > std::size_t(INT32_MAX)) throw std::bad_alloc();
    mSlots.resize(first + (2u << size));
    return std::int32_t(first);
}

void CollisionTree::release(std::int32_t first, std::uint32_t count) {
    mFree[blockSize(count)].push_back(first);
}

namespace {

template <class B>
double volume(const B& b) {
    if (b.lo[0] > b.hi[0] || b.lo[1] > b.hi[1] || b.lo[2] > b.hi[2]) return 0;
    return double(b.hi[0] - b.lo[0]) * double(b.hi[1] - b.lo[1]) * double(b.hi[2] - b.lo[2]);
}

template <class B, class C>
void merge(B& into, const C& b) {
    for (int a = 0; a < 3; ++a) {
        into.lo[a] = std::min(into.lo[a], b.lo[a]);
        into.hi[a] = std::max(into.hi[a], b.hi[a]);
    }
}

template <class B, class C>
double mergedVolume(const B& a, const C& b) {
    double v = 1;
    for (int k = 0; k < 3; ++k)
        v *= double(std::max(a.hi[k], b.hi[k]) - std::min(a.lo[k], b.lo[k]));
    return v;
}

// Without branches: which of a node's two children a walk enters is random.
template <class B>
bool touches(const B& b, const float lo[4], const float hi[4]) {
#ifdef __SSE2__
    // lo and hi are laid out as four floats each, the fourth unused; b.lo and b.hi are followed by
    // the next member, so that both loads stay inside b.
    static_assert(sizeof(B) >= 7 * sizeof(float));
    const __m128 blo = _mm_loadu_ps(b.lo), bhi = _mm_loadu_ps(b.hi);
    const __m128 in = _mm_and_ps(_mm_cmple_ps(blo, _mm_loadu_ps(hi)), _mm_cmple_ps(_mm_loadu_ps(lo), bhi));
    return (_mm_movemask_ps(in) & 7) == 7;
#else
    return (b.lo[0] <= hi[0]) & (lo[0] <= b.hi[0]) & (b.lo[1] <= hi[1]) & (lo[1] <= b.hi[1]) &
           (b.lo[2] <= hi[2]) & (lo[2] <= b.hi[2]);
#endif
}

// Bit e set when entry e of a node touches lo..hi (each bound given four times).
template <class N>
unsigned touchesEntries(const N& n, const float (&lo)[3][4], const float (&hi)[3][4]) {
#ifdef __SSE2__
    __m128 in = _mm_castsi128_ps(_mm_set1_epi32(-1));
    for (int a = 0; a < 3; ++a)
        in = _mm_and_ps(in, _mm_and_ps(_mm_cmple_ps(_mm_load_ps(n.lo[a]), _mm_load_ps(hi[a])),
                                       _mm_cmple_ps(_mm_load_ps(lo[a]), _mm_load_ps(n.hi[a]))));
    return unsigned(_mm_movemask_ps(in));
#else
    unsigned in = 0;
    for (int e = 0; e < 4; ++e)
        in |= unsigned((n.lo[0][e] <= hi[0][e]) & (lo[0][e] <= n.hi[0][e]) & (n.lo[1][e] <= hi[1][e]) &
                       (lo[1][e] <= n.hi[1][e]) & (n.lo[2][e] <= hi[2][e]) & (lo[2][e] <= n.hi[2][e]))
              << e;
    return in;
#endif
}

// Bounds of one of a node's entries, or of a binary child held as two entries.
struct Extent {
    float lo[3], hi[3];
};
template <class N>
Extent entry(const N& n, int i) {
    return {{n.lo[0][i], n.lo[1][i], n.lo[2][i]}, {n.hi[0][i], n.hi[1][i], n.hi[2][i]}};
}
template <class N, class B>
void mergeInto(N& n, int i, const B& b) {
    for (int a = 0; a < 3; ++a) {
        n.lo[a][i] = std::min(n.lo[a][i], b.lo[a]);
        n.hi[a][i] = std::max(n.hi[a][i], b.hi[a]);
    }
}
// Which of two bounds grows less in volume to hold b (the first when both grow alike).
template <class B>
int lessGrowth(const Extent& first, const Extent& second, const B& b) {
    const double g0 = mergedVolume(first, b) - volume(first), g1 = mergedVolume(second, b) - volume(second);
    return g1 < g0 ? 1 : 0;
}

} // namespace

template <class B>
[[gnu::always_inline]] inline int CollisionTree::chooseEntry(const Node& n, const B& b) {
#ifdef __SSE2__
    // The growths of both children and of all four entries at once, each by the same operations in
    // the same order as the scalar form below (the minimum and maximum of SSE with their operands
    // swapped are std::min and std::max), so the same choices.
    __m128 lo[3], hi[3], childLo[3], childHi[3];
    for (int a = 0; a < 3; ++a) {
        lo[a] = _mm_load_ps(n.lo[a]);
        hi[a] = _mm_load_ps(n.hi[a]);
        // Child c in lane c: its first entry merged with its second (an unused second entry is
        // NaN, which the minimum and maximum pass over).
        const __m128 second[2] = {_mm_shuffle_ps(lo[a], lo[a], _MM_SHUFFLE(3, 3, 3, 1)),
                                  _mm_shuffle_ps(hi[a], hi[a], _MM_SHUFFLE(3, 3, 3, 1))};
        const __m128 firstLo = _mm_shuffle_ps(lo[a], lo[a], _MM_SHUFFLE(2, 2, 2, 0)),
                     firstHi = _mm_shuffle_ps(hi[a], hi[a], _MM_SHUFFLE(2, 2, 2, 0));
        childLo[a] = _mm_min_ps(second[0], firstLo);
        childHi[a] = _mm_max_ps(second[1], firstHi);
    }
    auto growth = [&](const __m128* l, const __m128* h, bool high) {
        __m128 merged[3], own[3], empty = _mm_setzero_ps();
        for (int a = 0; a < 3; ++a) {
            merged[a] =
                _mm_sub_ps(_mm_max_ps(_mm_set1_ps(b.hi[a]), h[a]), _mm_min_ps(_mm_set1_ps(b.lo[a]), l[a]));
            own[a] = _mm_sub_ps(h[a], l[a]);
            empty = _mm_or_ps(empty, _mm_cmpgt_ps(l[a], h[a]));
            if (high) {
                merged[a] = _mm_movehl_ps(merged[a], merged[a]);
                own[a] = _mm_movehl_ps(own[a], own[a]);
            }
        }
        auto volume = [](const __m128* e) {
            return _mm_mul_pd(_mm_mul_pd(_mm_cvtps_pd(e[0]), _mm_cvtps_pd(e[1])), _mm_cvtps_pd(e[2]));
        };
        const __m128d none =
            _mm_castps_pd(high ? _mm_unpackhi_ps(empty, empty) : _mm_unpacklo_ps(empty, empty));
        return _mm_sub_pd(volume(merged), _mm_andnot_pd(none, volume(own)));
    };
    alignas(16) double children[2], entries[4];
    _mm_store_pd(children, growth(childLo, childHi, false));
    _mm_store_pd(entries, growth(lo, hi, false));
    _mm_store_pd(entries + 2, growth(lo, hi, true));
    const int c = children[1] < children[0] ? 1 : 0;
    return n.refs[2 * c + 1].tag == NO_ENTRY ? 2 * c : 2 * c + (entries[2 * c + 1] < entries[2 * c] ? 1 : 0);
#else
    Extent child[2];
    for (int c = 0; c < 2; ++c) {
        child[c] = entry(n, 2 * c);
        if (n.refs[2 * c + 1].tag != NO_ENTRY) merge(child[c], entry(n, 2 * c + 1));
    }
    const int c = lessGrowth(child[0], child[1], b);
    return n.refs[2 * c + 1].tag == NO_ENTRY ? 2 * c
                                             : 2 * c + lessGrowth(entry(n, 2 * c), entry(n, 2 * c + 1), b);
#endif
}

void CollisionTree::insert(const OrientedBox& box, std::uint32_t instance) {
    const Box3 world = box.bounds();
    const Slot slot{{{world.pmin.x, world.pmin.y, world.pmin.z},
                     {world.pmax.x, world.pmax.y, world.pmax.z},
                     std::int32_t(instance)},
                    box};
    ++mCount;
    // A box with an undefined bound touches no query's bounds, so no query can find it: it is
    // counted but not stored (stored, such boxes pile up along one side of the hierarchy).
    for (int a = 0; a < 3; ++a)
        if (std::isnan(slot.bounds.lo[a]) || std::isnan(slot.bounds.hi[a])) return;
    if (mSlots.empty()) mRoot = ~allocate(1);
    std::int32_t ref = mRoot, parent = -1;
    std::uint32_t* count = &mRootCount;
    int at = 0, depth = -1;
    for (; ref >= 0; ++depth) {
        Node& n = mNodes[std::size_t(ref)];
        // Any entry may be next: all are fetched while the growths are worked out.
        for (int i = 0; i < 4; ++i) {
            const char* next =
                reinterpret_cast<const char*>(&mNodes[std::size_t(std::max(n.refs[i].tag, 0))]);
            __builtin_prefetch(next);
            __builtin_prefetch(next + 64);
        }
        // The binary node's choice between its children, then, when the child chosen is an inner
        // node, that child's choice between its own. Its bounds grow with the entry chosen.
        at = chooseEntry(n, slot.bounds);
        mergeInto(n, at, slot.bounds);
        parent = ref;
        count = &n.refs[at].count;
        ref = n.refs[at].tag;
    }
    std::int32_t first = ~ref;
    const std::uint32_t n = *count;
    if (blockSize(n + 1) != blockSize(n)) {
        // The block is full: move the leaf to one twice the size.
        const std::int32_t moved = allocate(n + 1);
        std::copy_n(mSlots.begin() + first, n, mSlots.begin() + moved);
        release(first, n);
        first = moved;
        (parent < 0 ? mRoot : mNodes[std::size_t(parent)].refs[at].tag) = ~first;
    }
    mSlots[std::size_t(first) + n] = slot;
    *count = n + 1;
    if (n + 1 > 10) considerSplit(first, n + 1, parent, at, depth);
}

void CollisionTree::considerSplit(std::int32_t first, std::uint32_t n, std::int32_t parent, int entry,
                                  int depth) {
    const Bounds empty{{INFINITY, INFINITY, INFINITY}, {-INFINITY, -INFINITY, -INFINITY}, 0};
    // Most leaves looked at stay as they are: the cost needs only the bounds.
    Bounds boxes[LEAF_CAPACITY];
    for (std::uint32_t k = 0; k < n; ++k)
        boxes[k] = mSlots[std::size_t(first) + k].bounds;
    Bounds all = empty;
    for (std::uint32_t k = 0; k < n; ++k)
        merge(all, boxes[k]);
    double bestCost = INFINITY;
    std::uint32_t bestK = 0;
    std::uint8_t order[LEAF_CAPACITY], best[LEAF_CAPACITY];
    float centre[LEAF_CAPACITY];
    double right[LEAF_CAPACITY];
    for (int axis = 0; axis < 3; ++axis) {
        // Insertion sort by centre, ties by instance number: any input order sorts alike, and a NaN
        // centre cannot send the sort out of bounds.
        for (std::uint32_t k = 0; k < n; ++k) {
            centre[k] = boxes[k].lo[axis] + boxes[k].hi[axis];
            std::uint32_t j = k;
            for (; j > 0; --j) {
                const std::uint32_t o = order[j - 1];
                if (!(centre[k] < centre[o] || (centre[k] == centre[o] && boxes[k].tag < boxes[o].tag)))
                    break;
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
            const double cost = double(k) * volume(acc) + double(n - k) * right[k];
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
    Slot slots[LEAF_CAPACITY];
    std::copy_n(mSlots.begin() + first, n, slots);
    release(first, n);
    // A leaf that is its node's child becomes that child's two entries; a leaf one level further
    // down (or the root) becomes a new node holding the two halves as its children.
    std::int32_t node = parent;
    int at[2] = {entry, entry + 1};
    if (parent < 0 || (entry & 1) || mNodes[std::size_t(parent)].refs[entry + 1].tag != NO_ENTRY) {
        node = std::int32_t(mNodes.size());
        Node split;
        for (int a = 0; a < 3; ++a)
            for (int i = 0; i < 4; ++i)
                split.lo[a][i] = split.hi[a][i] = NAN;
        for (int i = 0; i < 4; ++i) {
            split.refs[i].tag = NO_ENTRY;
            split.refs[i].count = 0;
        }
        mNodes.push_back(split);
        (parent < 0 ? mRoot : mNodes[std::size_t(parent)].refs[entry].tag) = node;
        at[0] = 0;
        at[1] = 2;
        ++depth;
        mDepth = std::max(mDepth, depth + 1);
    }
    std::int32_t halves[2];
    std::uint32_t counts[2];
    for (int c = 0; c < 2; ++c) {
        const std::uint32_t from = c == 0 ? 0 : bestK, to = c == 0 ? bestK : n;
        halves[c] = allocate(to - from);
        counts[c] = to - from;
        Bounds b = empty;
        for (std::uint32_t k = from; k < to; ++k) {
            mSlots[std::size_t(halves[c]) + k - from] = slots[best[k]];
            merge(b, boxes[best[k]]);
        }
        Node& into = mNodes[std::size_t(node)];
        for (int a = 0; a < 3; ++a) {
            into.lo[a][at[c]] = b.lo[a];
            into.hi[a][at[c]] = b.hi[a];
        }
        into.refs[at[c]] = {~halves[c], counts[c]};
    }
    for (int c = 0; c < 2; ++c)
        if (counts[c] > 1) considerSplit(halves[c], counts[c], node, at[c], depth);
}

std::vector<std::vector<std::uint32_t>> CollisionTree::leaves() const {
    std::vector<std::vector<std::uint32_t>> out;
    if (mSlots.empty()) return out;
    std::vector<Ref> stack{{mRoot, mRootCount}};
    while (!stack.empty()) {
        const Ref ref = stack.back();
        stack.pop_back();
        if (ref.tag < 0) {
            auto& leaf = out.emplace_back();
            for (std::uint32_t k = 0; k < ref.count; ++k)
                leaf.push_back(std::uint32_t(mSlots[std::size_t(~ref.tag) + k].bounds.tag));
        } else {
            // Entries lie in the binary hierarchy's left-to-right order.
            const Node& n = mNodes[std::size_t(ref.tag)];
            for (int i = 4; i-- > 0;)
                if (n.refs[i].tag != NO_ENTRY) stack.push_back(n.refs[i]);
        }
    }
    return out;
}

bool CollisionTree::overlapsAny(const OrientedBox& box) const {
    bool hit;
    overlapsAny(std::span(&box, 1), &hit);
    return hit;
}

void CollisionTree::overlapsAny(std::span<const OrientedBox> boxes, bool* hits) const {
    std::fill_n(hits, boxes.size(), false);
    if (mSlots.empty() || boxes.empty()) return;
    struct Walk {
        float lo[4], hi[4];                     // the fourth of each unused: room for four-wide loads
        alignas(16) float lo4[3][4], hi4[3][4]; // each bound four times, for a node's entries
        Ref *base, *top;
    };
    // A walk's stack holds at most three waiting entries per node on its path and the four just
    // written, of which the top moves past those entered.
    const std::size_t span = 3 * std::size_t(mDepth) + 5, count = std::min(boxes.size(), MAX_QUERIES);
    if (mStack.size() < span * count) mStack.resize(span * count);
    Walk walks[MAX_QUERIES];
    std::uint8_t active[MAX_QUERIES];
    for (std::size_t q = 0; q < count; ++q) {
        const Box3 world = boxes[q].bounds();
        Walk& w = walks[q];
        for (int a = 0; a < 3; ++a) {
            w.lo[a] = world.pmin[a];
            w.hi[a] = world.pmax[a];
        }
        w.lo[3] = w.hi[3] = 0;
        for (int a = 0; a < 3; ++a) {
            std::fill_n(w.lo4[a], 4, w.lo[a]);
            std::fill_n(w.hi4[a], 4, w.hi[a]);
        }
        w.base = w.top = mStack.data() + q * span;
        *w.top++ = {mRoot, mRootCount};
        active[q] = std::uint8_t(q);
    }
    // One step of each walk in turn: a step finds in cache what the walk's previous step asked for.
    for (std::size_t live = count; live > 0;) {
        for (std::size_t i = 0; i < live;) {
            const std::size_t q = active[i];
            Walk& w = walks[q];
            const Ref ref = *--w.top;
            if (ref.tag < 0) {
                const Slot* slots = mSlots.data() + ~ref.tag;
                for (std::uint32_t k = 0; k < ref.count; ++k)
                    if (touches(slots[k].bounds, w.lo, w.hi) && !slots[k].box.separatedFrom(boxes[q])) {
                        hits[q] = true;
                        break;
                    }
            } else {
                // An entry inside a binary child's bounds that touches the query's means the child's
                // do too: the four are tested alone. All are written and the top moves past those
                // entered (which are entered is random, a branch on it mostly guessed wrong).
                const Node& n = mNodes[std::size_t(ref.tag)];
                const unsigned in = touchesEntries(n, w.lo4, w.hi4);
                Ref* top = w.top;
                for (int e = 0; e < 4; ++e) {
                    top[0] = n.refs[e];
                    top += (in >> e) & 1;
                }
                if (top != w.top) {
                    // What the walk takes next, a node or a leaf's block.
                    const Ref next = top[-1];
                    const char* at = next.tag >= 0
                                         ? reinterpret_cast<const char*>(&mNodes[std::size_t(next.tag)])
                                         : reinterpret_cast<const char*>(mSlots.data() + ~next.tag);
                    __builtin_prefetch(at);
                    __builtin_prefetch(at + 64);
                }
                w.top = top;
            }
            if (hits[q] || w.top == w.base)
                active[i] = active[--live];
            else
                ++i;
        }
    }
    if (boxes.size() > count) overlapsAny(boxes.subspan(count), hits + count);
}

} // namespace Quenra
