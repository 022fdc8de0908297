/*
 * Implements the software graphics window, where each drawing call records a primitive that
 * snapshots the current colours, transform and render limits and is then hit-tested at once. Hit
 * testing turns the primitive into screen-space Items through Builder and a Projector made from
 * the camera and window size. It then turns the HitRegion into a continuous-coordinate Region and
 * applies crossing selection (any item touches) or window selection (every item inside, nothing
 * near-clipped). Hits set a hit code and keep the smallest distance until clearHitCode. Point
 * transforms reuse the Projector, and a file-wide table holds the UI colours.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include "gfx_internal.h"

using namespace gfx_detail;

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

// Every argument error leaves as std::invalid_argument with the message prefixed
// "GraphicsWindow::<where>: ".
[[noreturn]] void badArgument(const char* where, const std::string& what) {
    throw std::invalid_argument(std::string("GraphicsWindow::") + where + ": " + what);
}

// A zero count with a null pointer is accepted; only a positive count needs points.
void checkPoints(const char* where, int ct, const void* xyz) {
    if (ct < 0) badArgument(where, "negative point count " + std::to_string(ct));
    if (ct > 0 && !xyz) badArgument(where, "no points for a count of " + std::to_string(ct));
}

Color toColor(const Point3& p) { return {p.x, p.y, p.z}; }

// Converts integer pixel regions into continuous coordinates where pixel x covers [x, x + 1), so
// boxes are half-open and circles are centred on pixel centres.
struct Region {
    bool circle = false;
    bool crossing = true;
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0; // box, continuous window coordinates
    float cx = 0, cy = 0, r = 0;          // centre (all types) and radius (circle)

    explicit Region(const HitRegion& h) : crossing(h.crossing != 0) {
        switch (h.type) {
        case POINT_RGN:
            // Example: epsilon 2 around pixel (10, 10) gives [8, 13) on each axis, which covers
            // pixels 8 through 12.
            x0 = float(h.pt.x - h.epsilon);
            y0 = float(h.pt.y - h.epsilon);
            x1 = float(h.pt.x + h.epsilon + 1);
            y1 = float(h.pt.y + h.epsilon + 1);
            break;
        case RECT_RGN:
            // Corners are normalised, and +1 makes the right and bottom pixels inclusive.
            x0 = float(std::min(h.rect.left, h.rect.right));
            y0 = float(std::min(h.rect.top, h.rect.bottom));
            x1 = float(std::max(h.rect.left, h.rect.right) + 1);
            y1 = float(std::max(h.rect.top, h.rect.bottom) + 1);
            break;
        case CIRCLE_RGN:
            circle = true;
            cx = float(h.circle.x) + 0.5f;
            cy = float(h.circle.y) + 0.5f;
            // The extra half pixel lets pixels whose centres lie exactly r pixels away count as
            // inside.
            r = float(h.circle.r) + 0.5f;
            // Returns early so the box-centre computation below does not overwrite the circle
            // centre.
            return;
        default:
            throw std::invalid_argument("HitRegion: unknown region type " + std::to_string(h.type));
        }
        // The box centre is the reference point for hit distances.
        cx = (x0 + x1) * 0.5f;
        cy = (y0 + y1) * 0.5f;
    }
    bool contains(float x, float y) const {
        if (circle) return std::hypot(x - cx, y - cy) <= r;
        return x >= x0 && x < x1 && y >= y0 && y < y1;
    }
};

// Distance in the xy plane from a point to the closest point of segment ab. A zero-length segment
// measures to a.
float pointSegDist(float px, float py, const Point3& a, const Point3& b) {
    const float dx = b.x - a.x, dy = b.y - a.y;
    const float len2 = dx * dx + dy * dy;
    float t = len2 > 0 ? ((px - a.x) * dx + (py - a.y) * dy) / len2 : 0.f;
    // Clamping keeps the nearest point on the segment rather than on the infinite line.
    t = std::clamp(t, 0.f, 1.f);
    return std::hypot(a.x + t * dx - px, a.y + t * dy - py);
}

// Liang-Barsky: does the segment meet the box [x0, x1] x [y0, y1]?
bool segTouchesBox(const Point3& a, const Point3& b, float x0, float y0, float x1, float y1) {
    // The visible parameter range [t0, t1] shrinks edge by edge. Here the box is closed, so
    // touching x1 or y1 still counts. Example: from (0, 5) to (10, 5) against [2, 4] x [0, 10], t0
    // becomes 0.2 and t1 becomes 0.4, so they meet.
    float t0 = 0, t1 = 1;
    const float dx = b.x - a.x, dy = b.y - a.y;
    const float p[4] = {-dx, dx, -dy, dy};
    const float q[4] = {a.x - x0, x1 - a.x, a.y - y0, y1 - a.y};
    for (int i = 0; i < 4; ++i) {
        // A zero p means the segment is parallel to that box edge, and it misses if it lies wholly
        // outside that edge.
        if (p[i] == 0) {
            if (q[i] < 0) return false;
        } else {
            const float t = q[i] / p[i];
            if (p[i] < 0)
                t0 = std::max(t0, t);
            else
                t1 = std::min(t1, t);
        }
    }
    return t0 <= t1;
}

// The z component of (b - a) x (p - a); its sign tells which side of line ab the point lies on.
float cross2(const Point3& a, const Point3& b, float px, float py) {
    return (b.x - a.x) * (py - a.y) - (b.y - a.y) * (px - a.x);
}

bool pointInTri(float px, float py, const Point3* v) {
    const float d0 = cross2(v[0], v[1], px, py), d1 = cross2(v[1], v[2], px, py),
                d2 = cross2(v[2], v[0], px, py);
    // Either winding is accepted, and points on an edge count as inside.
    return (d0 >= 0 && d1 >= 0 && d2 >= 0) || (d0 <= 0 && d1 <= 0 && d2 <= 0);
}

// Separating axes: the box's two and the triangle's three edge normals.
bool triTouchesBox(const Point3* v, float x0, float y0, float x1, float y1) {
    const float minx = std::min({v[0].x, v[1].x, v[2].x}), maxx = std::max({v[0].x, v[1].x, v[2].x});
    const float miny = std::min({v[0].y, v[1].y, v[2].y}), maxy = std::max({v[0].y, v[1].y, v[2].y});
    // Bounding-box rejection covers the box's own two axes.
    if (maxx < x0 || minx > x1 || maxy < y0 || miny > y1) return false;
    const float bx[4] = {x0, x1, x1, x0}, by[4] = {y0, y0, y1, y1};
    for (int e = 0; e < 3; ++e) {
        const Point3 &a = v[e], &b = v[(e + 1) % 3], &c = v[(e + 2) % 3];
        // Sign of the third vertex relative to this edge. A zero-area edge gives no axis and is
        // skipped.
        const float side = cross2(a, b, c.x, c.y);
        if (side == 0) continue;
        bool allOut = true;
        // Separated if all four box corners lie strictly on the opposite side of the edge from the
        // triangle.
        for (int k = 0; k < 4 && allOut; ++k)
            allOut = cross2(a, b, bx[k], by[k]) * side < 0;
        if (allOut) return false;
    }
    return true;
}

float rectDist(float px, float py, float x0, float y0, float x1, float y1) {
    // Zero inside the rectangle, otherwise the distance to its nearest edge or corner.
    const float dx = std::max({x0 - px, 0.f, px - x1}), dy = std::max({y0 - py, 0.f, py - y1});
    return std::hypot(dx, dy);
}

// The item's point is the bottom-left corner; the box extends up one cell and right one cell per
// character. Example: five characters make it 5 * GW_TEXT_CELL_W wide.
void textBox(const Item& it, float& x0, float& y0, float& x1, float& y1) {
    x0 = it.v[0].x;
    y1 = it.v[0].y;
    x1 = x0 + float(GW_TEXT_CELL_W * (it.text ? it.text->size() : 0));
    y0 = y1 - float(GW_TEXT_CELL_H);
}

float itemDist(const Item& it, float px, float py) {
    switch (it.kind) {
    case Item::Line:
        return pointSegDist(px, py, it.v[0], it.v[1]);
    case Item::Tri:
        if (pointInTri(px, py, it.v)) return 0.f;
        return std::min({pointSegDist(px, py, it.v[0], it.v[1]), pointSegDist(px, py, it.v[1], it.v[2]),
                         pointSegDist(px, py, it.v[2], it.v[0])});
    case Item::Marker:
        // A marker is measured to its point alone, not to its drawn pattern.
        return std::hypot(it.v[0].x - px, it.v[0].y - py);
    case Item::Text: {
        float x0, y0, x1, y1;
        textBox(it, x0, y0, x1, y1);
        return rectDist(px, py, x0, y0, x1, y1);
    }
    }
    // Only reached for a kind outside the four handled, which then never counts as near.
    return kInf;
}

bool itemTouches(const Item& it, const Region& r) {
    // For a circle region, touching means coming within the radius of the centre, whatever the
    // item kind.
    if (r.circle) return itemDist(it, r.cx, r.cy) <= r.r;
    switch (it.kind) {
    case Item::Line:
        return segTouchesBox(it.v[0], it.v[1], r.x0, r.y0, r.x1, r.y1);
    case Item::Tri:
        return triTouchesBox(it.v, r.x0, r.y0, r.x1, r.y1);
    case Item::Marker:
        return r.contains(it.v[0].x, it.v[0].y);
    case Item::Text: {
        float x0, y0, x1, y1;
        textBox(it, x0, y0, x1, y1);
        // Strict comparisons: a text box only sharing an edge with the region does not touch it.
        return x0 < r.x1 && x1 > r.x0 && y0 < r.y1 && y1 > r.y0;
    }
    }
    return false;
}

// Every vertex must be inside. Box and circle regions are convex, so that puts the whole line or
// triangle inside.
bool itemInside(const Item& it, const Region& r) {
    switch (it.kind) {
    case Item::Line:
        return r.contains(it.v[0].x, it.v[0].y) && r.contains(it.v[1].x, it.v[1].y);
    case Item::Tri:
        return r.contains(it.v[0].x, it.v[0].y) && r.contains(it.v[1].x, it.v[1].y) &&
               r.contains(it.v[2].x, it.v[2].y);
    case Item::Marker:
        return r.contains(it.v[0].x, it.v[0].y);
    case Item::Text: {
        float x0, y0, x1, y1;
        textBox(it, x0, y0, x1, y1);
        return r.contains(x0, y0) && r.contains(x1, y1);
    }
    }
    return false;
}

// File-wide and mutable through SetUIColor, so the change applies to every later reader, including
// windows constructed afterwards.
Color uiColors[NUM_UI_COLORS] = {
    {1.f, 1.f, 1.f},          // selection
    {1.f, 0.f, 0.f},          // sub-selection
    {0.5f, 0.5f, 0.5f},       // frozen
    {0.275f, 0.275f, 0.275f}, // viewport background
    {0.9f, 0.9f, 0.9f},       // viewport labels
    {0.37f, 0.37f, 0.37f},    // grid
    {0.298f, 0.706f, 0.988f}, // target lines
};

} // namespace

namespace gfx_detail {

// focal_ is pixels per unit at view depth 1. Example: width 640 and fov pi/2 give 320 / tan(pi/4)
// = 320. scale_ is pixels per world unit for orthographic views, e.g. 640 / 100 = 6.4.
Projector::Projector(const ViewCamera& cam, int width, int height)
    : view_(cam.affineTM), persp_(cam.perspective), focal_(float(width) * 0.5f / std::tan(cam.fov * 0.5f)),
      scale_(float(width) / cam.orthoWidth), cx_(float(width) * 0.5f), cy_(float(height) * 0.5f),
      hither_(cam.hither), w_(width), h_(height) {}

// ta and tb report the kept part as parameters along the original segment so callers can
// interpolate colours. Orthographic views never cut.
bool Projector::clipNear(Point3& a, Point3& b, float& ta, float& tb) const {
    ta = 0.f;
    tb = 1.f;
    if (!persp_) return true;
    const bool ina = inFront(a), inb = inFront(b);
    if (ina && inb) return true;
    if (!ina && !inb) return false;
    // Depth -z reaches hither at t along a -> b.
    const float t = (-hither_ - a.z) / (b.z - a.z);
    const Point3 cut = a + (b - a) * t;
    if (ina) {
        b = cut;
        tb = t;
    } else {
        a = cut;
        ta = t;
    }
    return true;
}

DWORD Projector::clipCodes(const Point3& view, const Point3& screen) const {
    // A point behind the near plane reports only GW_CLIP_NEAR, without window-edge codes.
    if (!inFront(view)) return GW_CLIP_NEAR;
    DWORD c = 0;
    // Window-edge codes combine; x in [0, width) and y in [0, height) count as inside.
    if (screen.x < 0) c |= GW_CLIP_LEFT;
    if (screen.x >= float(w_)) c |= GW_CLIP_RIGHT;
    if (screen.y < 0) c |= GW_CLIP_TOP;
    if (screen.y >= float(h_)) c |= GW_CLIP_BOTTOM;
    return c;
}

// Inverts project(). A perspective ray starts at the eye and passes through the pixel at depth 1.
// Orthographic rays are parallel to -Z and start on the z = 0 plane.
void Projector::viewRay(float sx, float sy, Point3& origin, Point3& dir) const {
    if (persp_) {
        origin = Point3();
        dir = Point3((sx - cx_) / focal_, (cy_ - sy) / focal_, -1.f).Normalize();
    } else {
        origin = Point3((sx - cx_) / scale_, (cy_ - sy) / scale_, 0.f);
        dir = Point3(0.f, 0.f, -1.f);
    }
}

namespace {

// Turns one primitive into Items in out. toView maps the primitive's points to view space, and
// clipping at the near plane sets out.clipped.
struct Builder {
    const GWPrimitive& p;
    const Projector& proj;
    ItemList& out;
    Matrix3 toView;

    // The segment is clipped in view space before projection, and colours are taken at the cut
    // parameters so the kept part shades as it did before.
    void line(Point3 a, Point3 b, Color ca, Color cb) {
        float ta, tb;
        if (!proj.clipNear(a, b, ta, tb)) {
            out.clipped = true;
            return;
        }
        // A partial cut still marks the list clipped, which makes window selection reject the
        // whole primitive.
        if (ta > 0 || tb < 1) out.clipped = true;
        Item it;
        it.kind = Item::Line;
        it.v[0] = proj.project(a);
        it.v[1] = proj.project(b);
        it.c[0] = ca + (cb - ca) * ta;
        it.c[1] = ca + (cb - ca) * tb;
        out.items.push_back(it);
    }
    void point(Item::Kind kind, const Point3& v, Color c) {
        // Markers and text are kept or dropped whole at the near plane.
        if (!proj.inFront(v)) {
            out.clipped = true;
            return;
        }
        Item it;
        it.kind = kind;
        it.marker = p.marker;
        // Items point at the primitive's string, so they must not outlive p.
        it.text = &p.text;
        it.v[0] = proj.project(v);
        it.c[0] = c;
        out.items.push_back(it);
    }
    // A view-space triangle, cut at the near plane into one or two.
    void tri(const Point3* v, const Color* c, float alpha) {
        Point3 pv[4];
        Color pc[4];
        int n = 0;
        // Clips the triangle against the near plane edge by edge. Each edge i -> j emits its start
        // if it is in front and the crossing point if it crosses. With one vertex behind this
        // yields four vertices, with two behind it yields three.
        for (int i = 0; i < 3; ++i) {
            const int j = (i + 1) % 3;
            const bool ini = proj.inFront(v[i]), inj = proj.inFront(v[j]);
            if (ini) {
                pv[n] = v[i];
                pc[n++] = c[i];
            }
            if (ini != inj) {
                const float t = (-proj.hither() - v[i].z) / (v[j].z - v[i].z);
                pv[n] = v[i] + (v[j] - v[i]) * t;
                pc[n++] = c[i] + (c[j] - c[i]) * t;
            }
        }
        // Nothing lies in front, so nothing is drawn.
        if (n < 3) {
            out.clipped = true;
            return;
        }
        // The output equals the input only when all three vertices were in front; anything else
        // counts as clipped.
        if (n != 3 || pv[0] != v[0] || pv[1] != v[1] || pv[2] != v[2]) out.clipped = true;
        // Fan split: four vertices become (0, 1, 2) and (0, 2, 3).
        for (int k = 1; k + 1 < n; ++k) {
            Item it;
            it.kind = Item::Tri;
            it.alpha = alpha;
            const int idx[3] = {0, k, k + 1};
            for (int m = 0; m < 3; ++m) {
                it.v[m] = proj.project(pv[idx[m]]);
                it.c[m] = pc[idx[m]];
            }
            out.items.push_back(it);
        }
    }

    bool edgeDrawn(std::size_t i) const {
        // Edges without a stored state default to visible. GW_EDGE_INVIS is drawn only under
        // GW_ALL_EDGES, and any other value is never drawn.
        const int s = i < p.edgeStates.size() ? p.edgeStates[i] : GW_EDGE_VIS;
        return s == GW_EDGE_VIS || (s == GW_EDGE_INVIS && (p.rndLimits & GW_ALL_EDGES));
    }
    Color pointColor(std::size_t i, const Color& fallback) const {
        // Per-point colours are used only when there is exactly one per point; otherwise every
        // point gets the fallback.
        return p.colors.size() == p.points.size() ? toColor(p.colors[i]) : fallback;
    }

    void overlay() {
        // Screen-space primitives: window pixels, drawn over the scene.
        const std::size_t first = out.items.size();
        // Window pixels are used directly, and a depth key of minus infinity puts them nearer than
        // any scene item.
        const auto at = [&](std::size_t i) { return Point3(p.points[i].x, p.points[i].y, -kInf); };
        switch (p.kind) {
        case GWPrimKind::Polyline: {
            const std::size_t n = p.points.size();
            // Closing adds the wrap segment n - 1 -> 0. Four points give four segments when closed
            // and three when open; fewer than two give none.
            const std::size_t segs = n < 2 ? 0 : (p.closed ? n : n - 1);
            for (std::size_t i = 0; i < segs; ++i) {
                if (!edgeDrawn(i)) continue;
                Item it;
                it.kind = Item::Line;
                it.v[0] = at(i);
                it.v[1] = at((i + 1) % n);
                it.c[0] = pointColor(i, p.lineColor);
                it.c[1] = pointColor((i + 1) % n, p.lineColor);
                out.items.push_back(it);
            }
            break;
        }
        case GWPrimKind::Triangles:
            for (const GWFace& f : p.faces) {
                Item it;
                it.kind = Item::Tri;
                for (int m = 0; m < 3; ++m) {
                    it.v[m] = at(f.v[m]);
                    it.c[m] = pointColor(f.v[m], p.fillColor);
                }
                out.items.push_back(it);
            }
            break;
        case GWPrimKind::Marker:
        case GWPrimKind::Text: {
            Item it;
            it.kind = p.kind == GWPrimKind::Marker ? Item::Marker : Item::Text;
            it.marker = p.marker;
            it.text = &p.text;
            // Markers and text use only the first point.
            it.v[0] = at(0);
            it.c[0] = p.kind == GWPrimKind::Marker ? p.lineColor : p.textColor;
            out.items.push_back(it);
            break;
        }
        default:
            break;
        }
        // Only the items appended by this call are flagged.
        for (std::size_t i = first; i < out.items.size(); ++i)
            out.items[i].overlay = true;
    }

    void mesh() {
        const DWORD lim = p.rndLimits;
        // Every point is transformed to view space once, and faces index into this array.
        std::vector<Point3> vv(p.points.size());
        for (std::size_t i = 0; i < vv.size(); ++i)
            vv[i] = toView.PointTransform(p.points[i]);
        // Box mode draws only the twelve edges of the object-space bounding box of the points.
        // Each edge joins corner indices that differ in one bit (1, 2 or 4).
        if (lim & GW_BOX_MODE) {
            Box3 box;
            for (const Point3& q : p.points)
                box += q;
            // A primitive with no points draws nothing in box mode.
            if (box.IsEmpty()) return;
            static constexpr int edges[12][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3},
                                                 {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
            for (const auto& e : edges)
                line(toView.PointTransform(box[e[0]]), toView.PointTransform(box[e[1]]), p.lineColor,
                     p.lineColor);
            return;
        }
        // A mirroring object transform reverses the winding, so the normal is flipped back to keep
        // facing tests correct.
        const bool mirrored = p.tm.Determinant() < 0;
        const bool wire = lim & GW_WIREFRAME;
        for (const GWFace& f : p.faces) {
            const Point3 v[3] = {vv[f.v[0]], vv[f.v[1]], vv[f.v[2]]};
            // With no materials, a default Material is used. Otherwise the index wraps: with three
            // materials, mtl 4 uses material 1.
            const Material& m = p.materials.empty() ? Material() : p.materials[f.mtl % p.materials.size()];
            Point3 n = ((v[1] - v[0]) ^ (v[2] - v[0])).Normalize();
            if (mirrored) n = -n;
            const Point3 toEye =
                proj.perspective() ? (-(v[0] + v[1] + v[2]) / 3.f).Normalize() : Point3::ZAxis;
            const float cosv = n % toEye;
            const bool twoSided = (lim & GW_TWO_SIDED) || m.dblSided;
            // Faces seen edge-on (cos 0) are culled as well as back faces, unless two-sided.
            if ((lim & GW_BACKCULL) && cosv <= 0 && !twoSided) continue;
            if (!wire) {
                Color kd = toColor(m.Kd), col = kd;
                if (lim & GW_ILLUM) {
                    const float l = twoSided ? std::fabs(cosv) : std::max(cosv, 0.f);
                    // Headlight shading with a 0.2 floor, blended towards the unlit colour by
                    // selfIllum. Example: cos 0.5 and selfIllum 0 give kd * 0.6; selfIllum 1 gives
                    // kd.
                    col = kd * (0.2f + 0.8f * l) * (1.f - m.selfIllum) + kd * m.selfIllum;
                }
                const Color cs[3] = {col, col, col};
                tri(v, cs, (lim & GW_TRANSPARENCY) ? std::clamp(m.opacity, 0.f, 1.f) : 1.f);
            }
            // Bit e of edgeVis controls edge v[e] -> v[e + 1].
            if (wire || (lim & GW_POLY_EDGES)) {
                for (int e = 0; e < 3; ++e)
                    if ((f.edgeVis >> e & 1) || (lim & GW_ALL_EDGES))
                        line(v[e], v[(e + 1) % 3], p.lineColor, p.lineColor);
            }
        }
        if (lim & GW_VERT_TICKS) {
            for (const Point3& q : vv) {
                const std::size_t before = out.items.size();
                point(Item::Marker, q, p.lineColor);
                // The tick may have been dropped behind the near plane, so the marker is restyled
                // only when an item was appended.
                if (out.items.size() > before) out.items.back().marker = PLUS_SIGN_MRKR;
            }
        }
    }

    void build() {
        // Screen-space primitives skip toView and near-plane clipping entirely.
        if (p.screenSpace) {
            overlay();
            return;
        }
        const auto view = [&](std::size_t i) { return toView.PointTransform(p.points[i]); };
        switch (p.kind) {
        case GWPrimKind::Polyline: {
            const std::size_t n = p.points.size();
            const std::size_t segs = n < 2 ? 0 : (p.closed ? n : n - 1);
            for (std::size_t i = 0; i < segs; ++i)
                if (edgeDrawn(i))
                    line(view(i), view((i + 1) % n), pointColor(i, p.lineColor),
                         pointColor((i + 1) % n, p.lineColor));
            break;
        }
        case GWPrimKind::Segments:
            // Points are taken in pairs, with edge state i / 2 for pair i. An odd trailing point
            // is ignored.
            for (std::size_t i = 0; i + 1 < p.points.size(); i += 2)
                if (edgeDrawn(i / 2)) line(view(i), view(i + 1), p.lineColor, p.lineColor);
            break;
        case GWPrimKind::Marker:
            point(Item::Marker, view(0), p.lineColor);
            break;
        case GWPrimKind::Text:
            point(Item::Text, view(0), p.textColor);
            break;
        case GWPrimKind::Triangles:
            for (const GWFace& f : p.faces) {
                const Point3 v[3] = {view(f.v[0]), view(f.v[1]), view(f.v[2])};
                const Color c[3] = {pointColor(f.v[0], p.fillColor), pointColor(f.v[1], p.fillColor),
                                    pointColor(f.v[2], p.fillColor)};
                // Wireframe triangles interpolate the per-vertex colours along each edge.
                if (p.rndLimits & GW_WIREFRAME) {
                    for (int e = 0; e < 3; ++e)
                        if ((f.edgeVis >> e & 1) || (p.rndLimits & GW_ALL_EDGES))
                            line(v[e], v[(e + 1) % 3], c[e], c[(e + 1) % 3]);
                } else {
                    tri(v, c, 1.f);
                }
            }
            break;
        case GWPrimKind::Mesh:
            mesh();
            break;
        }
    }
};

} // namespace

void buildItems(const GWPrimitive& p, const Projector& proj, ItemList& out) {
    // In row-vector order, p.tm applies first and then the camera's view transform.
    Builder b{p, proj, out, p.tm * proj.viewTM()};
    b.build();
}

} // namespace gfx_detail

// POINT_RGN reads one point; RECT_RGN reads two corners; CIRCLE_RGN reads the centre and a rim
// point. Example: centre (0, 0) and rim (3, 4) give radius 5.
void MakeHitRegion(HitRegion& hr, int type, int crossing, int epsi, const IPoint2* p) {
    if (!p) throw std::invalid_argument("MakeHitRegion: no points");
    if (epsi < 0) throw std::invalid_argument("MakeHitRegion: negative epsilon " + std::to_string(epsi));
    // Clears every field so values from a previous region do not survive.
    hr = HitRegion();
    hr.type = type;
    hr.crossing = crossing;
    hr.epsilon = epsi;
    switch (type) {
    case POINT_RGN:
        hr.pt = p[0];
        break;
    case RECT_RGN:
        hr.rect = {std::min(p[0].x, p[1].x), std::min(p[0].y, p[1].y), std::max(p[0].x, p[1].x),
                   std::max(p[0].y, p[1].y)};
        break;
    case CIRCLE_RGN:
        hr.circle = {p[0].x, p[0].y,
                     int(std::lround(std::hypot(double(p[1].x - p[0].x), double(p[1].y - p[0].y))))};
        break;
    default:
        throw std::invalid_argument("MakeHitRegion: unknown region type " + std::to_string(type));
    }
}

Matrix3 MakeViewTM(const Point3& eye, const Point3& target, const Point3& up) {
    const Point3 back = (eye - target).Normalize(); // view +Z points away from what is seen
    // Zero when up is parallel to the view direction, which the check below rejects.
    const Point3 right = up ^ back;
    // The negated comparisons also reject NaN lengths. The threshold scales with the length of up.
    if (!((eye - target).Length() > 0) || !(right.Length() > 1e-6f * up.Length()))
        throw std::invalid_argument("MakeViewTM: eye equals target or up is parallel to the view direction");
    // y is rebuilt orthogonal to x and back, so up only chooses the direction of x and need not be
    // perpendicular or unit length.
    const Point3 x = right.Normalize(), y = back ^ x;
    // Rows of the view-to-world matrix are the camera axes; the world-to-view is its inverse.
    return Inverse(Matrix3(x, y, back, eye));
}

GraphicsWindow::GraphicsWindow() : GraphicsWindow(640, 480) {}

// Material slot 0 always exists. An infinite hit distance means no hit has been measured.
GraphicsWindow::GraphicsWindow(int width, int height) : materials_(1), hitDist_(kInf) {
    setPos(0, 0, width, height);
    colors_[LINE_COLOR] = {1.f, 1.f, 1.f};
    colors_[FILL_COLOR] = {0.5f, 0.5f, 0.5f};
    colors_[TEXT_COLOR] = {1.f, 1.f, 1.f};
    // The clear colour is copied at construction, so a later SetUIColor does not change this
    // window.
    colors_[CLEAR_COLOR] = uiColors[COLOR_VP_BACKGROUND];
}

GraphicsWindow::~GraphicsWindow() = default;

void GraphicsWindow::setPos(int x, int y, int w, int h) {
    // Width and height must each lie from 1 to 32768 pixels.
    if (w <= 0 || h <= 0 || w > 1 << 15 || h > 1 << 15)
        badArgument("setPos", "window size " + std::to_string(w) + " x " + std::to_string(h) +
                                  " outside 1 to 32768 pixels");
    width_ = w;
    height_ = h;
}

void GraphicsWindow::setViewCamera(const ViewCamera& cam) {
    // The negated comparisons also reject NaN. Keeping fov inside (0, pi) makes tan(fov / 2)
    // finite and positive for focal_.
    if (cam.perspective && !(cam.fov > 0.f && cam.fov < PI))
        badArgument("setViewCamera", "field of view " + std::to_string(cam.fov) + " outside (0, pi)");
    if (!cam.perspective && !(cam.orthoWidth > 0.f && std::isfinite(cam.orthoWidth)))
        badArgument("setViewCamera",
                    "orthographic width " + std::to_string(cam.orthoWidth) + " not positive");
    // The near distance is required even for orthographic cameras, though inFront ignores it
    // there.
    if (!(cam.hither > 0.f))
        badArgument("setViewCamera", "near distance " + std::to_string(cam.hither) + " not positive");
    camera_ = cam;
}

void GraphicsWindow::setColor(ColorType t, float r, float g, float b) {
    if (t < 0 || t >= NUM_COLOR_TYPES)
        badArgument("setColor", "unknown colour type " + std::to_string(int(t)));
    colors_[t] = {r, g, b};
}

Color GraphicsWindow::getColor(ColorType t) const {
    if (t < 0 || t >= NUM_COLOR_TYPES)
        badArgument("getColor", "unknown colour type " + std::to_string(int(t)));
    return colors_[t];
}

void GraphicsWindow::setMaterial(const Material& m, int index) {
    if (index < 0 || index > 0xFFFF) badArgument("setMaterial", "material index " + std::to_string(index));
    // Growing fills the new slots between the old size and index with default materials.
    if (std::size_t(index) >= materials_.size()) materials_.resize(std::size_t(index) + 1);
    materials_[std::size_t(index)] = m;
}

const Material& GraphicsWindow::getMaterial(int index) const {
    if (index < 0 || std::size_t(index) >= materials_.size())
        badArgument("getMaterial",
                    "material index " + std::to_string(index) + " of " + std::to_string(materials_.size()));
    return materials_[std::size_t(index)];
}

DWORD GraphicsWindow::transPoint(const Point3* in, Point3* out) const {
    if (!in || !out) badArgument("transPoint", "null point");
    const Projector proj(camera_, width_, height_);
    // Object points go through tm_ and then the camera.
    const Point3 v = proj.toView(tm_.PointTransform(*in));
    if (!proj.inFront(v)) {
        *out = Point3(0.f, 0.f, -v.z);
        return GW_CLIP_NEAR;
    }
    Point3 s = proj.project(v);
    // The output z is positive view depth, not the projector's depth key.
    s.z = -v.z;
    *out = s;
    return proj.clipCodes(v, s);
}

DWORD GraphicsWindow::hTransPoint(const Point3* in, IPoint3* out) const {
    if (!out) badArgument("hTransPoint", "null point");
    Point3 s;
    const DWORD c = transPoint(in, &s);
    *out = IPoint3(int(std::floor(s.x)), int(std::floor(s.y)), int(std::lround(s.z)));
    return c;
}

DWORD GraphicsWindow::wTransPoint(const Point3* in, IPoint3* out) const {
    if (!in || !out) badArgument("wTransPoint", "null point");
    const Projector proj(camera_, width_, height_);
    // World points skip tm_, unlike transPoint.
    const Point3 v = proj.toView(*in);
    if (!proj.inFront(v)) {
        *out = IPoint3(0, 0, int(std::lround(-v.z)));
        return GW_CLIP_NEAR;
    }
    const Point3 s = proj.project(v);
    *out = IPoint3(int(std::floor(s.x)), int(std::floor(s.y)), int(std::lround(-v.z)));
    return proj.clipCodes(v, s);
}

// The current colours, transform and limits are copied, so later state changes leave recorded
// primitives unchanged. The returned reference is into recording_, so use it before the next
// record call.
GWPrimitive& GraphicsWindow::record(GWPrimKind kind) {
    GWPrimitive& p = recording_.emplace_back();
    p.kind = kind;
    p.hitTest = (limits_ & GW_PICK) != 0;
    p.lineColor = colors_[LINE_COLOR];
    p.fillColor = colors_[FILL_COLOR];
    p.textColor = colors_[TEXT_COLOR];
    p.tm = tm_;
    p.rndLimits = limits_;
    return p;
}

void GraphicsWindow::polyline(int ct, const Point3* xyz, const Point3* rgb, int closed, const int* es) {
    checkPoints("polyline", ct, xyz);
    GWPrimitive& p = record(GWPrimKind::Polyline);
    p.points.assign(xyz, xyz + ct);
    if (rgb) p.colors.assign(rgb, rgb + ct);
    p.closed = closed != 0;
    // es must hold ct entries when closed and ct - 1 when open.
    if (es) p.edgeStates.assign(es, es + (closed ? ct : std::max(ct - 1, 0)));
    hitTest(p);
}

void GraphicsWindow::polyline(int ct, const Point3* xyz, const Point3* rgb, const Point3*, int closed,
                              const int* es) {
    polyline(ct, xyz, rgb, closed, es);
}

void GraphicsWindow::hPolyline(int ct, const IPoint3* xyz, const Point3* rgb, int closed, const int* es) {
    checkPoints("hPolyline", ct, xyz);
    GWPrimitive& p = record(GWPrimKind::Polyline);
    p.screenSpace = true;
    for (int i = 0; i < ct; ++i)
        p.points.emplace_back(xyz[i].x + 0.5f, xyz[i].y + 0.5f, float(xyz[i].z));
    if (rgb) p.colors.assign(rgb, rgb + ct);
    p.closed = closed != 0;
    if (es) p.edgeStates.assign(es, es + (closed ? ct : std::max(ct - 1, 0)));
    hitTest(p);
}

// One Segments primitive collects every segment() call until endSegments.
void GraphicsWindow::startSegments() {
    record(GWPrimKind::Segments);
    inSegments_ = true;
}

// Each segment is tested as it comes, so a caller can stop at the first hit.
void GraphicsWindow::segment(const Point3* xyz, int vis) {
    if (!xyz) badArgument("segment", "no points");
    // The segment must arrive between startSegments and endSegments, with the open Segments
    // primitive still the last one recorded.
    if (!inSegments_ || recording_.empty() || recording_.back().kind != GWPrimKind::Segments)
        badArgument("segment", "called outside startSegments/endSegments");
    GWPrimitive& p = recording_.back();
    p.points.push_back(xyz[0]);
    p.points.push_back(xyz[1]);
    p.edgeStates.push_back(vis ? GW_EDGE_VIS : GW_EDGE_INVIS);
    // Only the newest segment is tested, as a copy, so earlier segments are not counted twice.
    if (p.hitTest && hasRegion_) {
        GWPrimitive one = p;
        one.points.assign(p.points.end() - 2, p.points.end());
        one.edgeStates.assign(1, p.edgeStates.back());
        hitTest(one);
    }
}

void GraphicsWindow::endSegments() {
    if (!inSegments_) badArgument("endSegments", "without startSegments");
    inSegments_ = false;
}

void GraphicsWindow::triangle(const Point3* xyz, const Point3* rgb) { polygon(3, xyz, rgb, nullptr); }

void GraphicsWindow::polygon(int ct, const Point3* xyz, const Point3* rgb, const Point3*) {
    checkPoints("polygon", ct, xyz);
    GWPrimitive& p = record(GWPrimKind::Triangles);
    p.points.assign(xyz, xyz + ct);
    if (rgb) p.colors.assign(rgb, rgb + ct);
    // Fan edges: only the polygon's outline is visible.
    for (int k = 1; k + 1 < ct; ++k)
        p.faces.push_back(
            {{0, DWORD(k), DWORD(k + 1)}, DWORD((k == 1 ? 1 : 0) | 2 | (k + 2 == ct ? 4 : 0)), 0});
    hitTest(p);
}

void GraphicsWindow::hPolygon(int ct, const IPoint3* xyz, const Point3* rgb, const Point3*) {
    checkPoints("hPolygon", ct, xyz);
    GWPrimitive& p = record(GWPrimKind::Triangles);
    p.screenSpace = true;
    for (int i = 0; i < ct; ++i)
        p.points.emplace_back(xyz[i].x + 0.5f, xyz[i].y + 0.5f, float(xyz[i].z));
    if (rgb) p.colors.assign(rgb, rgb + ct);
    for (int k = 1; k + 1 < ct; ++k)
        p.faces.push_back({{0, DWORD(k), DWORD(k + 1)}, 7, 0});
    hitTest(p);
}

void GraphicsWindow::marker(const Point3* xyz, MarkerType type) {
    checkPoints("marker", 1, xyz);
    if (type < 0 || type >= NUM_MARKER_TYPES)
        badArgument("marker", "unknown marker type " + std::to_string(int(type)));
    GWPrimitive& p = record(GWPrimKind::Marker);
    p.points.assign(xyz, xyz + 1);
    p.marker = type;
    hitTest(p);
}

void GraphicsWindow::hMarker(const IPoint3* xyz, MarkerType type) {
    checkPoints("hMarker", 1, xyz);
    if (type < 0 || type >= NUM_MARKER_TYPES)
        badArgument("hMarker", "unknown marker type " + std::to_string(int(type)));
    GWPrimitive& p = record(GWPrimKind::Marker);
    p.screenSpace = true;
    p.points.emplace_back(xyz->x + 0.5f, xyz->y + 0.5f, float(xyz->z));
    p.marker = type;
    hitTest(p);
}

void GraphicsWindow::text(const Point3* xyz, const MCHAR* s) {
    checkPoints("text", 1, xyz);
    GWPrimitive& p = record(GWPrimKind::Text);
    p.points.assign(xyz, xyz + 1);
    // A null string is stored as empty, and items point at this member.
    p.text = s ? s : _M("");
    hitTest(p);
}

void GraphicsWindow::hText(const IPoint3* xyz, const MCHAR* s) {
    checkPoints("hText", 1, xyz);
    GWPrimitive& p = record(GWPrimKind::Text);
    p.screenSpace = true;
    // The anchor is the bottom-left pixel corner of the text box, so no half-pixel offset is
    // added.
    p.points.emplace_back(float(xyz->x), float(xyz->y), float(xyz->z));
    p.text = s ? s : _M("");
    hitTest(p);
}

IPoint2 GraphicsWindow::getTextExtents(const MCHAR* s) const {
    // Fixed-width cells: width is cells times code units, and height is one cell whatever the
    // characters.
    return {GW_TEXT_CELL_W * int(s ? std::wstring_view(s).size() : 0), GW_TEXT_CELL_H};
}

void GraphicsWindow::setHitRegion(const HitRegion* rgn) {
    if (rgn) {
        (void)Region(*rgn); // rejects unknown region types here rather than at the first hit test
        region_ = *rgn;
    }
    // Passing null turns hit testing off; the previous region_ is kept but no longer consulted.
    hasRegion_ = rgn != nullptr;
}

void GraphicsWindow::clearHitCode() {
    hitCode_ = FALSE;
    hitDist_ = kInf;
}

DWORD GraphicsWindow::getHitDistance() const {
    // No hit reports 0xFFFFFFFF. A hit with infinite distance reports 0. Clamping at 4e9 keeps the
    // cast within DWORD.
    if (!hitCode_ || !std::isfinite(hitDist_)) return hitCode_ ? 0 : 0xFFFFFFFFu;
    return DWORD(std::min(hitDist_, 4.0e9f));
}

// The inverse of getHitDistance's no-hit value: 0xFFFFFFFF restores infinity.
void GraphicsWindow::setHitDistance(DWORD d) { hitDist_ = d == 0xFFFFFFFFu ? kInf : float(d); }

void GraphicsWindow::hitTest(const GWPrimitive& p) {
    // Only primitives recorded under GW_PICK are tested, and only while a region is set.
    if (!p.hitTest || !hasRegion_) return;
    const Projector proj(camera_, width_, height_);
    ItemList items;
    buildItems(p, proj, items);
    // A primitive fully behind the near plane yields no items and is never hit, in either mode.
    if (items.items.empty()) return;
    const Region r(region_);
    bool hit;
    float dist = kInf;
    if (r.crossing) {
        hit = false;
        for (const Item& it : items.items) {
            if (!itemTouches(it, r)) continue;
            hit = true;
            // Crossing distance is the smallest distance from the region centre over the items
            // that touch.
            dist = std::min(dist, itemDist(it, r.cx, r.cy));
        }
    } else {
        // Window selection needs every item inside and nothing cut at the near plane.
        hit = !items.clipped;
        for (const Item& it : items.items) {
            if (!hit) break;
            hit = itemInside(it, r);
            dist = std::min(dist, itemDist(it, r.cx, r.cy));
        }
    }
    if (!hit) return;
    hitCode_ = TRUE;
    // Keeps the smallest distance across all primitives since the last clearHitCode.
    hitDist_ = std::min(hitDist_, dist);
}

Point3 GetUIColor(int which) {
    if (which < 0 || which >= NUM_UI_COLORS)
        throw std::out_of_range("GetUIColor: unknown colour " + std::to_string(which));
    const Color& c = uiColors[which];
    return {c.r, c.g, c.b};
}

void SetUIColor(int which, const Point3* clr) {
    if (which < 0 || which >= NUM_UI_COLORS)
        throw std::out_of_range("SetUIColor: unknown colour " + std::to_string(which));
    if (!clr) throw std::invalid_argument("SetUIColor: no colour");
    // Changes the shared table for every later GetUIColor caller and newly constructed window.
    uiColors[which] = toColor(*clr);
}

Point3 GetSelColor() { return GetUIColor(COLOR_SELECTION); }
Point3 GetSubSelColor() { return GetUIColor(COLOR_SUBSELECTION); }
Point3 GetFreezeColor() { return GetUIColor(COLOR_FREEZE); }
