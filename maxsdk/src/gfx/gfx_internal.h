// Private to the graphics window: projection, screen-space items, markers and the font.
#pragma once
#include <cstdint>
#include <utility>
#include <vector>
#include "gfx.h"

namespace gfx_detail {

// World to window pixels for one camera and window size.
class Projector {
public:
    Projector(const ViewCamera& cam, int width, int height);
    Point3 toView(const Point3& world) const { return view_.PointTransform(world); }
    const Matrix3& viewTM() const { return view_; }
    bool inFront(const Point3& v) const { return !persp_ || -v.z >= hither_; }
    // View space to window x, y and the depth key in z (linear across the window, smaller is nearer).
    Point3 project(const Point3& v) const {
        const float depth = -v.z;
        const float k = persp_ ? focal_ / depth : scale_;
        return {cx_ + v.x * k, cy_ - v.y * k, persp_ ? -1.f / depth : depth};
    }
    // Cuts the view-space segment at the near plane; false when nothing of it is in front.
    bool clipNear(Point3& a, Point3& b, float& ta, float& tb) const;
    bool perspective() const { return persp_; }
    float hither() const { return hither_; }
    DWORD clipCodes(const Point3& view, const Point3& screen) const;
    int width() const { return w_; }
    int height() const { return h_; }
    // The view-space ray through window position (sx, sy): origin and unit direction.
    void viewRay(float sx, float sy, Point3& origin, Point3& dir) const;

private:
    Matrix3 view_;
    bool persp_;
    float focal_, scale_, cx_, cy_, hither_;
    int w_, h_;
};

// A screen-space piece of a primitive: x, y in window pixels, z the depth key.
struct Item {
    enum Kind : std::uint8_t { Line, Tri, Marker, Text };
    Kind kind = Line;
    bool overlay = false; // screen-space primitives: drawn over everything
    MarkerType marker = POINT_MRKR;
    float alpha = 1.f;
    Point3 v[3];
    Color c[3];
    const MSTR* text = nullptr;
};

struct ItemList {
    std::vector<Item> items;
    bool clipped = false; // part of the primitive lay behind the near plane
};

// The items a primitive draws (and hits) under the given projection; appends to out.
void buildItems(const GWPrimitive& p, const Projector& proj, ItemList& out);

// Pixel offsets of a marker, relative to its point.
const std::vector<std::pair<int, int>>& markerPattern(MarkerType t);

// Rows of a 3 x 5 glyph (bit 2 is the left column), top row first.
const std::uint8_t* glyphRows(wchar_t c);

} // namespace gfx_detail
