/*
 * Turns the window's recorded primitives into an RGBA image with a depth buffer, and saves such an
 * image as PNG. rasterize first converts each primitive into screen-space items with their row
 * spans, optionally on several threads. These go into a scratch object that the image keeps, so
 * its capacity survives between calls. It then splits the image into horizontal bands of
 * opts.bandRows rows. Each band clears its own rows to the background and infinite depth, then
 * walks every primitive in recording order and draws the items that touch its rows. Bands write
 * disjoint rows, so they run in parallel without locks.
 */
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include "../bitmap/image_io.h"
#include "gfx_internal.h"

namespace gfx_detail {

// One screen-space item ready for the bands: its rows (inclusive) and how it meets the depth buffer.
struct RItem {
    Item it;
    // Set in toRaster: true only when the primitive enables GW_Z_BUFFER and the item is not an
    // overlay.
    bool depthTest = true;
    // Only opaque items that are depth tested write depth, so translucent faces never hide what is
    // drawn after them.
    bool writeDepth = true;
};

// The items of one primitive and the rows they touch (first and last, inclusive, two entries per
// item and kept apart so that a band's scan reads little), with the span of them all.
struct RPrimitive {
    std::vector<RItem> items;
    // Entry 2k is item k's first row and entry 2k+1 its last.
    std::vector<int> rows;
    // rowLast below rowFirst marks a primitive with nothing to draw, which every band skips.
    int rowFirst = 0, rowLast = -1;
};

struct RasterScratch {
    std::vector<RPrimitive> primitives; // kept between calls with their capacity
};

} // namespace gfx_detail

using namespace gfx_detail;

namespace {

// Cleared depth; any finite z passes the strict test in drawTri against it.
constexpr float kInf = std::numeric_limits<float>::infinity();

#if defined(__SANITIZE_THREAD__)
#define GFX_PLAIN_THREADS 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define GFX_PLAIN_THREADS 1
#endif
#endif

// Runs body(first, last) over chunks of [0, n) on several threads. The system oneTBB is not
// instrumented, so under ThreadSanitizer plain threads do the same work and keep its view complete.
template <class Body>
void parallelChunks(std::size_t n, std::size_t grain, const Body& body) {
#ifdef GFX_PLAIN_THREADS
    // Each worker claims the next chunk of grain indices with fetch_add until the start passes n.
    // For example, n = 130 and grain = 64 give [0,64), [64,128) and [128,130).
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> workers;
    // At least two workers run, even when hardware_concurrency reports 0.
    for (unsigned w = 0; w < std::max(2u, std::thread::hardware_concurrency()); ++w)
        workers.emplace_back([&] {
            for (std::size_t b; (b = next.fetch_add(grain)) < n;)
                body(b, std::min(n, b + grain));
        });
    for (std::thread& t : workers)
        t.join();
#else
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, grain),
                      [&](const tbb::blocked_range<std::size_t>& r) { body(r.begin(), r.end()); });
#endif
}

// Float to int for window coordinates that may lie far outside the window.
int clampInt(float v, int lo, int hi) {
    // The negated comparisons also send NaN to lo; values past either bound are clamped before the
    // cast, so int(v) never overflows.
    if (!(v > float(lo))) return lo;
    if (!(v < float(hi))) return hi;
    return int(v);
}

bool finiteItem(const Item& it) {
    // Lines test two vertices, triangles three, markers and text one. x and y must be finite,
    // while z may be infinite but not NaN.
    const int n = it.kind == Item::Line ? 2 : (it.kind == Item::Tri ? 3 : 1);
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(it.v[i].x) || !std::isfinite(it.v[i].y) || std::isnan(it.v[i].z)) return false;
    return true;
}

// Rounds to nearest: 0.5 gives 127.5 + 0.5, stored as 128.
std::uint8_t channel(float v) { return std::uint8_t(std::clamp(v, 0.f, 1.f) * 255.f + 0.5f); }

struct Target {
    int width, height;
    std::uint8_t* rgba;
    float* depth;

    // Depth test as lines and points need it: they win ties and a small margin against the faces
    // they outline.
    bool passEdge(std::size_t i, float z) const {
        // Relative plus absolute slack: against a stored depth of 10, z up to about 10.0010001
        // still passes.
        return z <= depth[i] + 1e-4f * std::fabs(depth[i]) + 1e-7f;
    }

    void put(std::size_t i, const Color& c, float alpha) {
        std::uint8_t* px = rgba + i * 4;
        // Opaque colour overwrites; otherwise it is blended over the stored pixel. Alpha 0.25 of
        // red 1 over black gives channel(0.25) = 64. Alpha in the image is always set to 255.
        if (alpha >= 1.f) {
            px[0] = channel(c.r);
            px[1] = channel(c.g);
            px[2] = channel(c.b);
        } else {
            const float keep = 1.f - alpha;
            px[0] = channel(c.r * alpha + px[0] / 255.f * keep);
            px[1] = channel(c.g * alpha + px[1] / 255.f * keep);
            px[2] = channel(c.b * alpha + px[2] / 255.f * keep);
        }
        px[3] = 255;
    }
    void plotEdge(const RItem& r, int x, int y, float z, const Color& c) {
        const std::size_t i = std::size_t(y) * std::size_t(width) + std::size_t(x);
        if (r.depthTest && !passEdge(i, z)) return;
        // The margin can let z exceed the stored depth slightly, so min keeps an edge from pushing
        // depth farther back.
        if (r.writeDepth) depth[i] = std::min(depth[i], z);
        put(i, c, 1.f);
    }
};

void drawLine(const RItem& r, int row0, int row1, Target& t) {
    Point3 a = r.it.v[0], b = r.it.v[1];
    Color ca = r.it.c[0], cb = r.it.c[1];
    const bool flat = ca == cb;
    float dx = b.x - a.x, dy = b.y - a.y;
    // A segment shorter than a pixel on both axes becomes one pixel at a's cell, using the nearer
    // of the two depths.
    if (std::max(std::fabs(dx), std::fabs(dy)) < 1.f) {
        const int x = clampInt(std::floor(a.x), -1, t.width), y = clampInt(std::floor(a.y), -1, t.height);
        if (x >= 0 && x < t.width && y >= row0 && y < row1) t.plotEdge(r, x, y, std::min(a.z, b.z), ca);
        return;
    }
    // X-major: one pixel per column, after swapping so the segment runs left to right.
    if (std::fabs(dx) >= std::fabs(dy)) {
        if (dx < 0) {
            std::swap(a, b);
            std::swap(ca, cb);
            dx = -dx;
            dy = -dy;
        }
        // Columns whose centres lie on the segment, cut to the window and to the band's rows.
        float lo = std::ceil(a.x - 0.5f), hi = std::floor(b.x - 0.5f);
        if (dy != 0.f) {
            // s0 and s1 are the columns where the segment crosses the band's top and bottom rows.
            // The range is widened by one column each way for rounding, and the exact row test
            // below decides.
            const float s0 = a.x + (float(row0) - a.y) * dx / dy - 0.5f,
                        s1 = a.x + (float(row1) - a.y) * dx / dy - 0.5f;
            lo = std::max(lo, std::floor(std::min(s0, s1)) - 1.f);
            hi = std::min(hi, std::ceil(std::max(s0, s1)) + 1.f);
        }
        // An upper clamp of -1 lets the loop run zero times when everything lies left of the
        // window.
        const int i0 = clampInt(lo, 0, t.width), i1 = clampInt(hi, -1, t.width - 1);
        for (int i = i0; i <= i1; ++i) {
            const float u = (float(i) + 0.5f - a.x) / dx;
            const int y = clampInt(std::floor(a.y + u * dy), -1, t.height);
            if (y < row0 || y >= row1) continue;
            t.plotEdge(r, i, y, a.z + u * (b.z - a.z), flat ? ca : ca + (cb - ca) * u);
        }
    } else {
        if (dy < 0) {
            std::swap(a, b);
            std::swap(ca, cb);
            dx = -dx;
            dy = -dy;
        }
        // Y-major: one pixel per row whose centre lies on the segment, already cut to the band.
        const int j0 = std::max(clampInt(std::ceil(a.y - 0.5f), -1, t.height), row0);
        const int j1 = std::min(clampInt(std::floor(b.y - 0.5f), -1, t.height), row1 - 1);
        for (int j = j0; j <= j1; ++j) {
            const float u = (float(j) + 0.5f - a.y) / dy;
            const int x = clampInt(std::floor(a.x + u * dx), -1, t.width);
            if (x < 0 || x >= t.width) continue;
            t.plotEdge(r, x, j, a.z + u * (b.z - a.z), flat ? ca : ca + (cb - ca) * u);
        }
    }
}

void drawTri(const RItem& r, int row0, int row1, Target& t) {
    Point3 v0 = r.it.v[0], v1 = r.it.v[1], v2 = r.it.v[2];
    Color c0 = r.it.c[0], c1 = r.it.c[1], c2 = r.it.c[2];
    // Twice the signed area. Zero or NaN draws nothing; a negative area swaps two vertices so that
    // inside means all edge functions are non-negative.
    float area = (v1.x - v0.x) * (v2.y - v0.y) - (v2.x - v0.x) * (v1.y - v0.y);
    if (!(std::fabs(area) > 0.f)) return;
    if (area < 0) {
        std::swap(v1, v2);
        std::swap(c1, c2);
        area = -area;
    }
    // Edge e runs from P[e] to P[(e + 1) % 3]; inside is E >= 0. A point on an edge belongs to the
    // triangle when the edge runs downwards, or exactly leftwards, so shared edges are drawn once.
    const Point3 P[3] = {v0, v1, v2};
    float A[3], B[3], C[3];
    bool owns[3];
    for (int e = 0; e < 3; ++e) {
        const Point3 &p = P[e], &q = P[(e + 1) % 3];
        // Edge function E(x, y) = A*x + B*y + C, which is zero along the edge.
        A[e] = -(q.y - p.y);
        B[e] = q.x - p.x;
        C[e] = -(A[e] * p.x + B[e] * p.y);
        owns[e] = (q.y - p.y) > 0 || ((q.y - p.y) == 0 && (q.x - p.x) < 0);
    }
    const float minx = std::min({v0.x, v1.x, v2.x}), maxx = std::max({v0.x, v1.x, v2.x});
    const float miny = std::min({v0.y, v1.y, v2.y}), maxy = std::max({v0.y, v1.y, v2.y});
    // The bounding box is clipped to the window and the band. Upper clamps of -1 leave an empty
    // loop when the box is off screen.
    const int x0 = clampInt(std::floor(minx), 0, t.width - 1),
              x1 = clampInt(std::ceil(maxx), -1, t.width - 1);
    const int y0 = std::max(clampInt(std::floor(miny), 0, t.height), row0);
    const int y1 = std::min(clampInt(std::ceil(maxy), -1, t.height - 1), row1 - 1);
    // Depth gradients come from solving the plane through the three vertices by Cramer's rule over
    // the two edge vectors; the colour planes below use the same formula.
    const float dzdx = ((v1.z - v0.z) * (v2.y - v0.y) - (v2.z - v0.z) * (v1.y - v0.y)) / area;
    const float dzdy = ((v2.z - v0.z) * (v1.x - v0.x) - (v1.z - v0.z) * (v2.x - v0.x)) / area;
    const bool flat = c0 == c1 && c1 == c2;
    float drdx = 0, drdy = 0, dgdx = 0, dgdy = 0, dbdx = 0, dbdy = 0;
    if (!flat) {
        auto plane = [&](float q0, float q1, float q2, float& ddx, float& ddy) {
            ddx = ((q1 - q0) * (v2.y - v0.y) - (q2 - q0) * (v1.y - v0.y)) / area;
            ddy = ((q2 - q0) * (v1.x - v0.x) - (q1 - q0) * (v2.x - v0.x)) / area;
        };
        plane(c0.r, c1.r, c2.r, drdx, drdy);
        plane(c0.g, c1.g, c2.g, dgdx, dgdy);
        plane(c0.b, c1.b, c2.b, dbdx, dbdy);
    }
    const float alpha = r.it.alpha;
    const bool opaque = alpha >= 1.f;
    for (int j = y0; j <= y1; ++j) {
        const float py = float(j) + 0.5f;
        // The span where every edge can be non-negative, widened by a pixel; pixels are then tested.
        float lo = float(x0), hi = float(x1);
        for (int e = 0; e < 3; ++e) {
            const float rest = B[e] * py + C[e];
            if (A[e] > 0)
                lo = std::max(lo, std::floor(-rest / A[e] - 0.5f) - 1.f);
            else if (A[e] < 0)
                hi = std::min(hi, std::ceil(-rest / A[e] - 0.5f) + 1.f);
            else if (rest < 0)
                lo = hi + 1.f;
        }
        if (lo > hi) continue;
        const int i0 = clampInt(lo, x0, x1 + 1), i1 = clampInt(hi, x0 - 1, x1);
        const std::size_t rowBase = std::size_t(j) * std::size_t(t.width);
        for (int i = i0; i <= i1; ++i) {
            const float px = float(i) + 0.5f;
            bool in = true;
            for (int e = 0; e < 3 && in; ++e) {
                const float E = A[e] * px + B[e] * py + C[e];
                in = E > 0 || (E == 0 && owns[e]);
            }
            if (!in) continue;
            const float fx = px - v0.x, fy = py - v0.y;
            const float z = v0.z + dzdx * fx + dzdy * fy;
            const std::size_t k = rowBase + std::size_t(i);
            // Strict less: at equal depth the earlier triangle stays, and a NaN z is never drawn.
            if (r.depthTest && !(z < t.depth[k])) continue;
            if (r.writeDepth && opaque) t.depth[k] = z;
            if (flat)
                t.put(k, c0, alpha);
            else
                t.put(k,
                      Color(c0.r + drdx * fx + drdy * fy, c0.g + dgdx * fx + dgdy * fy,
                            c0.b + dbdx * fx + dbdy * fy),
                      alpha);
        }
    }
}

void drawMarker(const RItem& r, int row0, int row1, Target& t) {
    // Clamping the centre keeps cx + dx within int range for far-off markers.
    const int cx = clampInt(std::floor(r.it.v[0].x), -64, t.width + 64);
    const int cy = clampInt(std::floor(r.it.v[0].y), -64, t.height + 64);
    for (const auto& [dx, dy] : markerPattern(r.it.marker)) {
        const int x = cx + dx, y = cy + dy;
        if (x < 0 || x >= t.width || y < row0 || y >= row1) continue;
        t.plotEdge(r, x, y, r.it.v[0].z, r.it.c[0]);
    }
}

void drawText(const RItem& r, int row0, int row1, Target& t) {
    const MSTR& s = *r.it.text;
    const int left = clampInt(std::floor(r.it.v[0].x), -(1 << 20), 1 << 20);
    // v[0].y is the bottom of the text cell, so the text occupies the GW_TEXT_CELL_H rows above
    // it.
    const int top = clampInt(std::floor(r.it.v[0].y), -(1 << 20), 1 << 20) - GW_TEXT_CELL_H;
    const int first = std::max(row0, top), last = std::min(row1, top + GW_TEXT_CELL_H);
    for (int y = first; y < last; ++y) {
        // Each glyph row covers two screen rows, and each of its three bit columns covers two
        // pixels.
        const int glyphRow = (y - top) / 2;
        for (std::size_t k = 0; k < s.size(); ++k) {
            const int cellX = left + int(k) * GW_TEXT_CELL_W;
            // Later characters lie further right, so the first cell past the window ends the row.
            if (cellX >= t.width) break;
            // A glyph is 6 pixels wide; cells that end left of the window are skipped.
            if (cellX + 6 <= 0) continue;
            const std::uint8_t bits = glyphRows(s[k])[glyphRow];
            for (int col = 0; col < 3; ++col) {
                // Bit 2 is the leftmost column.
                if (!(bits >> (2 - col) & 1)) continue;
                for (int dx = 0; dx < 2; ++dx) {
                    const int x = cellX + col * 2 + dx;
                    if (x >= 0 && x < t.width) t.plotEdge(r, x, y, r.it.v[0].z, r.it.c[0]);
                }
            }
        }
    }
}

// The rows an item touches, inclusive; false when none lies in the window.
bool itemRows(const Item& it, int height, int& first, int& last) {
    float lo, hi;
    switch (it.kind) {
    case Item::Line:
        // Lines use floor at both ends, while triangles use floor and ceil to match the bounding
        // box in drawTri.
        lo = std::floor(std::min(it.v[0].y, it.v[1].y));
        hi = std::floor(std::max(it.v[0].y, it.v[1].y));
        break;
    case Item::Tri:
        lo = std::floor(std::min({it.v[0].y, it.v[1].y, it.v[2].y}));
        hi = std::ceil(std::max({it.v[0].y, it.v[1].y, it.v[2].y}));
        break;
    case Item::Marker: {
        int dmin = 0, dmax = 0;
        // A marker's rows come from the smallest and largest row offsets in its pattern around the
        // centre row.
        for (const auto& o : markerPattern(it.marker)) {
            dmin = std::min(dmin, o.second);
            dmax = std::max(dmax, o.second);
        }
        lo = std::floor(it.v[0].y) + float(dmin);
        hi = std::floor(it.v[0].y) + float(dmax);
        break;
    }
    case Item::Text:
        lo = std::floor(it.v[0].y) - float(GW_TEXT_CELL_H);
        hi = std::floor(it.v[0].y) - 1.f;
        break;
    default:
        return false;
    }
    // Items entirely above or below the window are dropped; the rest are clamped to its rows.
    if (hi < 0.f || lo > float(height - 1)) return false;
    first = clampInt(lo, 0, height - 1);
    last = clampInt(hi, 0, height - 1);
    return true;
}

void toRaster(const GWPrimitive& p, const Projector& proj, ItemList& list, RPrimitive& out, int height) {
    out.items.clear();
    out.rows.clear();
    // Reset to an empty span so that a primitive with no surviving items is skipped by every band.
    out.rowFirst = height;
    out.rowLast = -1;
    // The list belongs to the caller and is reused for each primitive in a chunk.
    list.items.clear();
    list.clipped = false;
    buildItems(p, proj, list);
    const bool z = (p.rndLimits & GW_Z_BUFFER) != 0;
    for (const Item& it : list.items) {
        // Items with non-finite coordinates or no rows in the window never reach the bands.
        if (!finiteItem(it)) continue;
        int first, last;
        if (!itemRows(it, height, first, last)) continue;
        RItem& r = out.items.emplace_back();
        r.it = it;
        out.rows.push_back(first);
        out.rows.push_back(last);
        r.depthTest = z && !it.overlay;
        r.writeDepth = r.depthTest && it.alpha >= 1.f;
        out.rowFirst = std::min(out.rowFirst, first);
        out.rowLast = std::max(out.rowLast, last);
    }
}

void drawBand(const RasterScratch& s, int row0, int row1, const RasterOptions& opts, Target& t) {
    // Background colour as stored bytes, computed once per band.
    const std::uint8_t bg[4] = {channel(opts.background.r), channel(opts.background.g),
                                channel(opts.background.b), 255};
    // Clearing happens inside the band, so each band resets only the rows it owns before drawing.
    for (std::size_t i = std::size_t(row0) * std::size_t(t.width);
         i < std::size_t(row1) * std::size_t(t.width); ++i) {
        std::copy(bg, bg + 4, t.rgba + i * 4);
        t.depth[i] = kInf;
    }
    for (const RPrimitive& p : s.primitives) {
        // The primitive's whole span is checked before its per-item row pairs, so primitives away
        // from the band cost one test.
        if (p.rowLast < row0 || p.rowFirst >= row1) continue;
        const std::size_t n = p.items.size();
        for (std::size_t k = 0; k < n; ++k) {
            if (p.rows[2 * k + 1] < row0 || p.rows[2 * k] >= row1) continue;
            const RItem& r = p.items[k];
            switch (r.it.kind) {
            case Item::Line:
                drawLine(r, row0, row1, t);
                break;
            case Item::Tri:
                drawTri(r, row0, row1, t);
                break;
            case Item::Marker:
                drawMarker(r, row0, row1, t);
                break;
            case Item::Text:
                drawText(r, row0, row1, t);
                break;
            }
        }
    }
}

} // namespace

void GraphicsWindow::rasterize(RasterImage& out, const RasterOptions& opts) const {
    // A band height below 1 would make the band count below divide by zero or go negative.
    if (opts.bandRows < 1)
        throw std::invalid_argument("GraphicsWindow::rasterize: band height " +
                                    std::to_string(opts.bandRows) + " < 1");
    const int W = width_, H = height_;
    out.width = W;
    out.height = H;
    out.rgba.resize(std::size_t(W) * std::size_t(H) * 4);
    out.depth.resize(std::size_t(W) * std::size_t(H));
    // The scratch is created once per image and then reused, keeping the vectors' capacity.
    if (!out.scratch) out.scratch = std::make_shared<RasterScratch>();
    RasterScratch& s = *out.scratch;
    const Projector proj(camera_, W, H);

    // Primitives draw in recording order; each band walks them all.
    const std::size_t np = recording_.size();
    // Each index is written by one chunk only, and every chunk has its own ItemList, so conversion
    // shares no written state.
    s.primitives.resize(np);
    auto convert = [&](std::size_t first, std::size_t last) {
        ItemList list;
        for (std::size_t i = first; i < last; ++i) {
            const GWPrimitive& p = recording_[i];
            // Hidden hit-test primitives are emptied with rowLast = -1; every band's row0 is at
            // least 0, so they are skipped.
            if (p.hitTest && !opts.showHitTests) {
                s.primitives[i].items.clear();
                s.primitives[i].rowLast = -1;
            } else {
                toRaster(p, proj, list, s.primitives[i], H);
            }
        }
    };
    if (opts.parallel)
        parallelChunks(np, 64, convert);
    else
        convert(0, np);

    Target t{W, H, out.rgba.data(), out.depth.data()};
    // Ceiling division: H = 100 and bandRows = 32 give 4 bands, and the last covers rows 96 to 99
    // through the min below.
    const std::size_t bands = std::size_t((H + opts.bandRows - 1) / opts.bandRows);
    // Bands own disjoint rows of the image and depth buffer.
    auto drawBands = [&](std::size_t first, std::size_t last) {
        for (std::size_t b = first; b < last; ++b) {
            // Each band draws through its own copy of the target, which points into the shared
            // buffers.
            Target local = t;
            const int row0 = int(b) * opts.bandRows;
            drawBand(s, row0, std::min(H, row0 + opts.bandRows), opts, local);
        }
    };
    if (opts.parallel)
        parallelChunks(bands, 1, drawBands);
    else
        drawBands(0, bands);
}

// Returns a new image, so its scratch is built afresh on every call.
RasterImage GraphicsWindow::rasterize(const RasterOptions& opts) const {
    RasterImage img;
    rasterize(img, opts);
    return img;
}

bool RasterImage::SavePNG(const MCHAR* path, MSTR* error) const {
    std::string err;
    // The error is written only on failure and only when a destination is given; success leaves it
    // untouched.
    if (!path || !*path)
        err = "RasterImage::SavePNG: no file name";
    else if (maxsdk_image::formatForPath(ToUTF8(path)) != maxsdk_image::FileFormat::Png)
        err = "RasterImage::SavePNG: \"" + ToUTF8(path) + "\" does not end in .png";
    else if (width <= 0 || height <= 0 || rgba.size() != std::size_t(width) * std::size_t(height) * 4)
        err = "RasterImage::SavePNG: the image holds no pixels";
    else {
        maxsdk_image::PixelView view;
        view.width = width;
        view.height = height;
        view.channels = 4;
        view.bytes = rgba.data();
        if (maxsdk_image::writeImage(ToUTF8(path), view, 4, err) == maxsdk_image::IoStatus::Ok) return true;
        err = "RasterImage::SavePNG: " + err;
    }
    if (error) *error = FromUTF8(err);
    return false;
}
