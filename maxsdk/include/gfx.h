// Viewport drawing: graphics windows that record what objects draw and hit-test it against a
// screen region, viewport cameras, the viewports of the headless host and a rasteriser that turns
// a recording into an RGBA image.
//
// Screen space: x to the right, y downwards, in pixels; pixel (i, j) covers [i, i + 1) x [j, j + 1).
// View space: the camera looks down -Z with +Y up; depth is the distance in front of it (-z).
// Graphics windows and viewports belong to the main thread; rasterising runs its own workers.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <vector>
#include "geom.h"
#include "maxtypes.h"

class Mesh;
class INode;

class IPoint2 {
public:
    int x = 0, y = 0;
    constexpr IPoint2() = default;
    constexpr IPoint2(int X, int Y) : x(X), y(Y) {}
    constexpr IPoint2 operator+(const IPoint2& o) const { return {x + o.x, y + o.y}; }
    constexpr IPoint2 operator-(const IPoint2& o) const { return {x - o.x, y - o.y}; }
    constexpr bool operator==(const IPoint2&) const = default;
};

class IPoint3 {
public:
    int x = 0, y = 0, z = 0;
    constexpr IPoint3() = default;
    constexpr IPoint3(int X, int Y, int Z) : x(X), y(Y), z(Z) {}
    constexpr bool operator==(const IPoint3&) const = default;
};

class Ray {
public:
    Point3 p;   // origin
    Point3 dir; // unit direction
};

// Render limits: the bits of GraphicsWindow::setRndLimits.
inline constexpr DWORD GW_WIREFRAME = 0x1;      // meshes as their edges
inline constexpr DWORD GW_ILLUM = 0x2;          // meshes lit (Lambert, head light); else flat diffuse
inline constexpr DWORD GW_FLAT = 0x4;           // faceted shading (the only shading of this host)
inline constexpr DWORD GW_SPECULAR = 0x8;       // recorded, not rasterised
inline constexpr DWORD GW_TEXTURE = 0x10;       // recorded, not rasterised
inline constexpr DWORD GW_Z_BUFFER = 0x20;      // depth test; without it later primitives cover earlier ones
inline constexpr DWORD GW_PERSP_CORRECT = 0x40; // recorded, not rasterised
inline constexpr DWORD GW_POLY_EDGES = 0x80;    // shaded meshes also show their visible edges
inline constexpr DWORD GW_BACKCULL = 0x100;     // faces turned away from the viewer are neither drawn nor hit
inline constexpr DWORD GW_TWO_SIDED = 0x200;    // back faces lit as front faces
inline constexpr DWORD GW_COLOR_VERTS = 0x400;  // recorded, not rasterised
inline constexpr DWORD GW_SHADE_CVERTS = 0x800; // recorded, not rasterised
inline constexpr DWORD GW_PICK = 0x1000;        // hit-test mode: primitives test the hit region
inline constexpr DWORD GW_BOX_MODE = 0x2000;    // meshes as their bounding box edges
inline constexpr DWORD GW_ALL_EDGES = 0x4000;   // invisible mesh edges drawn too
inline constexpr DWORD GW_VERT_TICKS = 0x8000;  // mesh vertices as tick markers
inline constexpr DWORD GW_TRANSPARENCY = 0x10000; // material opacity blends
inline constexpr DWORD GW_LIGHTING = GW_ILLUM | GW_SPECULAR;

// Edge states of polyline segments (the es argument): segment i runs from point i to i + 1.
inline constexpr int GW_EDGE_SKIP = 0;  // not drawn
inline constexpr int GW_EDGE_VIS = 1;   // drawn
inline constexpr int GW_EDGE_INVIS = 2; // drawn only with GW_ALL_EDGES

// Mesh::render component flags; the mesh is always drawn with the window's current state.
inline constexpr int COMP_TRANSFORM = 0x1;
inline constexpr int COMP_IGN_RECT = 0x2;
inline constexpr int COMP_LIGHTING = 0x4;
inline constexpr int COMP_ALL = 0x7;
inline constexpr int COMP_OBJSELECTED = 0x8;
inline constexpr int COMP_OBJFROZEN = 0x10;

enum ColorType { LINE_COLOR = 0, FILL_COLOR, TEXT_COLOR, CLEAR_COLOR, NUM_COLOR_TYPES };

// Markers are drawn at the projected point; sizes in pixels.
enum MarkerType : int { // fixed type: a plug-in may hand any number, which the window refuses
    POINT_MRKR = 0,     // 1 pixel
    HOLLOW_BOX_MRKR,    // 7 x 7 outline
    PLUS_SIGN_MRKR,     // 7 pixels across
    ASTERISK_MRKR,      // plus and X, 7 pixels across
    X_MRKR,             // 7 pixels across
    BIG_BOX_MRKR,       // 9 x 9 outline
    CIRCLE_MRKR,        // radius 3 ring
    TRIANGLE_MRKR,      // 7 pixels wide outline
    DIAMOND_MRKR,       // 7 pixels across outline
    SM_HOLLOW_BOX_MRKR, // 5 x 5 outline
    SM_CIRCLE_MRKR,     // radius 2 ring
    SM_TRIANGLE_MRKR,   // 5 pixels wide outline
    SM_DIAMOND_MRKR,    // 5 pixels across outline
    DOT_MRKR,           // 3 x 3 filled
    SM_DOT_MRKR,        // 2 x 2 filled
    BOX2_MRKR,          // BOXn: (2n + 1) x (2n + 1) outline
    BOX3_MRKR,
    BOX4_MRKR,
    BOX5_MRKR,
    BOX6_MRKR,
    BOX7_MRKR,
    DOT2_MRKR, // DOTn: (2n - 1) x (2n - 1) filled
    DOT3_MRKR,
    DOT4_MRKR,
    DOT5_MRKR,
    DOT6_MRKR,
    DOT7_MRKR,
    NUM_MARKER_TYPES
};

// Viewport material of a mesh: colours are linear RGB in [0, 1].
class Material {
public:
    Point3 Ka{0.1f, 0.1f, 0.1f};
    Point3 Kd{0.5f, 0.5f, 0.5f};
    Point3 Ks{0.f, 0.f, 0.f};
    float shininess = 0.f;
    float shinStrength = 0.f;
    float opacity = 1.f;   // used with GW_TRANSPARENCY
    float selfIllum = 0.f; // 1: the diffuse colour unlit
    int dblSided = 0;
    bool operator==(const Material&) const = default;
};

// Hit regions in window pixels.
inline constexpr int POINT_RGN = 0x1;  // the pixels within epsilon of pt (a square of side 2 * epsilon + 1)
inline constexpr int RECT_RGN = 0x2;   // the pixels of rect, edges included
inline constexpr int CIRCLE_RGN = 0x4; // the pixels whose centres lie within circle.r of circle's centre

struct HitRect {
    int left = 0, top = 0, right = 0, bottom = 0;
};
struct HitCircle {
    int x = 0, y = 0, r = 0;
};

class HitRegion {
public:
    int type = POINT_RGN;
    // TRUE: a primitive touching the region is hit; FALSE: only one lying wholly inside.
    int crossing = TRUE;
    int epsilon = 0;
    IPoint2 pt;
    HitRect rect;
    HitCircle circle;
};

// Point: p[0] with epsi pixels around it. Rect: corners p[0] and p[1] in any order. Circle: centre
// p[0] through p[1]. Throws std::invalid_argument for another type, a null p or a negative epsi.
void MakeHitRegion(HitRegion& hr, int type, int crossing, int epsi, const IPoint2* p);

// Camera of a viewport.
struct ViewCamera {
    Matrix3 affineTM;         // world to view
    bool perspective = true;  // else orthographic
    float fov = 0.7853982f;   // horizontal field of view in radians, in (0, pi) (perspective)
    float orthoWidth = 400.f; // world units across the window width, > 0 (orthographic)
    float hither = 0.01f;     // near clipping distance, > 0 (perspective)
    bool operator==(const ViewCamera&) const = default;
};

// World-to-view transform of a camera at eye looking at target; up need not be orthogonal to the
// view direction but must not be parallel to it (throws std::invalid_argument otherwise).
Matrix3 MakeViewTM(const Point3& eye, const Point3& target, const Point3& up = Point3::ZAxis);

// Clip codes answered by the point transforms; 0 when the point lies inside the window.
inline constexpr DWORD GW_CLIP_LEFT = 0x1;
inline constexpr DWORD GW_CLIP_RIGHT = 0x2;
inline constexpr DWORD GW_CLIP_TOP = 0x4;
inline constexpr DWORD GW_CLIP_BOTTOM = 0x8;
inline constexpr DWORD GW_CLIP_NEAR = 0x10; // behind the near plane: the screen position is meaningless

enum class GWPrimKind : std::uint8_t {
    Polyline,  // points; closed; edgeStates per segment (empty: all visible)
    Segments,  // points in pairs, from startSegments/segment/endSegments
    Marker,    // one point, marker
    Text,      // one point (the text's lower-left corner), text
    Triangles, // points and faces (triangle, polygon)
    Mesh,      // points (the mesh vertices) and faces, materials
};

struct GWFace {
    DWORD v[3] = {0, 0, 0};
    DWORD edgeVis = 7;     // bit k: edge from corner k to corner (k + 1) % 3 is visible
    std::uint16_t mtl = 0; // index into the primitive's materials
    bool operator==(const GWFace&) const = default;
};

// One recorded drawing call with the window state it was drawn in.
struct GWPrimitive {
    GWPrimKind kind = GWPrimKind::Polyline;
    bool screenSpace = false;   // points are window pixels (x, y) and depth (z): the h-variants
    bool hitTest = false;       // drawn in hit-test mode (GW_PICK): tested, not shown
    std::vector<Point3> points; // object space, as handed over
    std::vector<Point3> colors; // one per point when the caller gave colours, else empty
    std::vector<int> edgeStates;
    bool closed = false;
    MarkerType marker = POINT_MRKR;
    MSTR text;
    std::vector<GWFace> faces;
    std::vector<Material> materials;
    Color lineColor, fillColor, textColor;
    Matrix3 tm; // object to world
    DWORD rndLimits = 0;
};

struct RasterOptions {
    bool parallel = true; // row bands on oneTBB; false: the same kernel band by band on this thread
    int bandRows = 16;    // rows per band, >= 1
    Color background{0.275f, 0.275f, 0.275f};
    bool showHitTests = false; // also draw what was drawn in hit-test mode
};

namespace gfx_detail {
struct RasterScratch;
}

// An RGBA8 image, top row first, and the depth buffer it was drawn with. Drawing into the same
// image again reuses its buffers.
class RasterImage {
public:
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
    std::vector<float> depth; // per pixel, smaller is nearer; +infinity where nothing was drawn
    std::shared_ptr<gfx_detail::RasterScratch> scratch;

    std::array<std::uint8_t, 4> pixel(int x, int y) const {
        const std::uint8_t* p = &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
    // Writes a PNG through a temporary file; false with the reason in error (when given) on failure.
    bool SavePNG(const MCHAR* path, MSTR* error = nullptr) const;
};

// Text cell of the built-in font: 3 x 5 glyphs drawn twice their size with a 2-pixel gap.
inline constexpr int GW_TEXT_CELL_W = 8;
inline constexpr int GW_TEXT_CELL_H = 10;

// A viewport's drawing surface. Every drawing call is recorded with the colours, transform and
// render limits in force; with GW_PICK in the render limits and a hit region set, each call also
// tests the region in screen space. Invalid arguments (negative counts, null arrays, bad window
// sizes) throw std::invalid_argument naming the call.
class GraphicsWindow {
public:
    GraphicsWindow();
    GraphicsWindow(int width, int height);
    virtual ~GraphicsWindow();
    GraphicsWindow(const GraphicsWindow&) = delete;
    GraphicsWindow& operator=(const GraphicsWindow&) = delete;

    void setPos(int x, int y, int w, int h);
    int getWinSizeX() const { return width_; }
    int getWinSizeY() const { return height_; }
    void setViewCamera(const ViewCamera& cam);
    const ViewCamera& getViewCamera() const { return camera_; }
    BOOL isPerspectiveView() const { return camera_.perspective; }

    void setTransform(const Matrix3& m) { tm_ = m; }
    Matrix3 getTransform() const { return tm_; }
    void setRndLimits(DWORD l) { limits_ = l; }
    DWORD getRndLimits() const { return limits_; }
    DWORD getRndMode() const { return limits_; }

    void setColor(ColorType t, float r, float g, float b);
    void setColor(ColorType t, const Point3& c) { setColor(t, c.x, c.y, c.z); }
    void setColor(ColorType t, const Color& c) { setColor(t, c.r, c.g, c.b); }
    Color getColor(ColorType t) const;
    void setMaterial(const Material& m, int index = 0);
    const Material& getMaterial(int index = 0) const;
    int getNumMaterials() const { return int(materials_.size()); }

    // Object space (current transform) to window pixels with depth in z; returns clip codes.
    DWORD transPoint(const Point3* in, Point3* out) const;
    DWORD hTransPoint(const Point3* in, IPoint3* out) const;
    // World space to window pixels (integer depth); returns clip codes.
    DWORD wTransPoint(const Point3* in, IPoint3* out) const;

    // Line colour LINE_COLOR unless rgb gives one colour per point.
    void polyline(int ct, const Point3* xyz, const Point3* rgb, int closed, const int* es);
    void polyline(int ct, const Point3* xyz, const Point3* rgb, const Point3* uvw, int closed, const int* es);
    void hPolyline(int ct, const IPoint3* xyz, const Point3* rgb, int closed, const int* es);
    void startSegments();
    void segment(const Point3* xyz, int vis);
    void endSegments();
    // Filled, in FILL_COLOR unless rgb gives one colour per point; a polygon is a triangle fan.
    void triangle(const Point3* xyz, const Point3* rgb);
    void polygon(int ct, const Point3* xyz, const Point3* rgb, const Point3* uvw);
    void hPolygon(int ct, const IPoint3* xyz, const Point3* rgb, const Point3* uvw);
    void startTriangles() {}
    void endTriangles() {}
    void startMarkers() {}
    void endMarkers() {}
    void marker(const Point3* xyz, MarkerType type); // in LINE_COLOR
    void hMarker(const IPoint3* xyz, MarkerType type);
    void text(const Point3* xyz, const MCHAR* s); // in TEXT_COLOR; xyz is the lower-left corner
    void hText(const IPoint3* xyz, const MCHAR* s);
    IPoint2 getTextExtents(const MCHAR* s) const;
    // A mesh under the current transform: faces use materials[face material id % numMat] (the
    // window's materials when mtl is null), wire edges LINE_COLOR.
    void drawMesh(const Mesh& mesh, const Material* mtl = nullptr, int numMat = 1);

    // Copies the region; null removes it (then nothing is hit).
    void setHitRegion(const HitRegion* rgn);
    void clearHitCode();
    BOOL checkHitCode() const { return hitCode_; }
    void setHitCode(BOOL h) { hitCode_ = h; }
    // Whole pixels from the region's centre pixel to the nearest primitive hit since clearHitCode
    // (0 inside it); 0xFFFFFFFF when nothing was hit.
    DWORD getHitDistance() const;
    void setHitDistance(DWORD d);

    const std::vector<GWPrimitive>& recording() const { return recording_; }
    void clearRecording() { recording_.clear(); }

    void rasterize(RasterImage& out, const RasterOptions& opts = {}) const;
    RasterImage rasterize(const RasterOptions& opts = {}) const;

private:
    GWPrimitive& record(GWPrimKind kind);
    void hitTest(const GWPrimitive& p);

    int width_ = 640, height_ = 480;
    ViewCamera camera_;
    Matrix3 tm_;
    DWORD limits_ = GW_Z_BUFFER | GW_ILLUM | GW_FLAT;
    Color colors_[NUM_COLOR_TYPES];
    std::vector<Material> materials_;
    HitRegion region_;
    bool hasRegion_ = false;
    BOOL hitCode_ = FALSE;
    float hitDist_;
    bool inSegments_ = false;
    std::vector<GWPrimitive> recording_;
};

// Host UI colours.
enum {
    COLOR_SELECTION = 0,
    COLOR_SUBSELECTION,
    COLOR_FREEZE,
    COLOR_VP_BACKGROUND,
    COLOR_VP_LABELS,
    COLOR_GRID,
    COLOR_TARGET_LINE,
    NUM_UI_COLORS
};
Point3 GetUIColor(int which); // throws std::out_of_range for an unknown colour
void SetUIColor(int which, const Point3* clr);
Point3 GetSelColor();    // GetUIColor(COLOR_SELECTION)
Point3 GetSubSelColor(); // GetUIColor(COLOR_SUBSELECTION)
Point3 GetFreezeColor(); // GetUIColor(COLOR_FREEZE)

enum ViewType {
    VIEW_LEFT = 0,
    VIEW_RIGHT,
    VIEW_TOP,
    VIEW_BOTTOM,
    VIEW_FRONT,
    VIEW_BACK,
    VIEW_ISO_USER,
    VIEW_PERSP_USER,
    VIEW_CAMERA,
    VIEW_OTHER
};

// SnapPoint flags.
inline constexpr DWORD SNAP_IN_3D = 0x0;
inline constexpr DWORD SNAP_IN_PLANE = 0x1;
inline constexpr DWORD SNAP_FORCE_3D_RESULT = 0x4;
inline constexpr DWORD SNAP_OFF_TEMP = 0x8;

// A viewport: its graphics window, camera and construction plane.
class ViewExp {
public:
    ViewExp(int id, ViewType type, int width = 640, int height = 480);
    // A viewport that is not alive (answered for unknown viewport ids).
    static ViewExp& Dead();
    ~ViewExp();
    ViewExp(const ViewExp&) = delete;
    ViewExp& operator=(const ViewExp&) = delete;

    BOOL IsAlive() const { return alive_; }
    int GetViewID() const { return id_; }
    int GetViewType() const;
    void SetViewType(ViewType t) { type_ = t; }
    GraphicsWindow* getGW() { return gw_.get(); }

    void GetAffineTM(Matrix3& tm) const { tm = gw_->getViewCamera().affineTM; }
    void SetAffineTM(const Matrix3& tm);
    BOOL IsPerspView() const { return gw_->getViewCamera().perspective; }
    float GetFOV() const { return gw_->getViewCamera().fov; }
    void SetFOV(float fov);
    void SetPerspective(BOOL persp);
    float GetOrthoWidth() const { return gw_->getViewCamera().orthoWidth; }
    void SetOrthoWidth(float w);
    // The camera node of a camera viewport (null otherwise); its transform is set through SetAffineTM.
    INode* GetViewCamera() const { return cameraNode_; }
    void SetViewCamera(INode* node) { cameraNode_ = node; }

    // Construction plane: z = 0 of this transform (construction plane to world).
    void GetConstructionTM(Matrix3& tm) const { tm = cpTM_; }
    void SetConstructionTM(const Matrix3& tm) { cpTM_ = tm; }
    // The ray through a window position (pixel centres at +0.5), in world space.
    Ray MapScreenToWorldRay(float sx, float sy) const;
    // Where the ray through pixel ps meets the construction plane, in construction-plane space;
    // for a ray parallel to the plane, the ray origin projected onto the plane.
    Point3 GetPointOnCP(const IPoint2& ps) const;
    // GetPointOnCP, rounded to the grid spacing when grid snap is on (and not SNAP_OFF_TEMP); out
    // receives the window position of the answer.
    Point3 SnapPoint(const IPoint2& in, IPoint2& out, Matrix3* plane2d = nullptr, DWORD flags = 0);
    void SetGridSnap(BOOL on, float spacing = 10.f);
    // How far along dir (construction-plane space) from base the mouse moved from sp0 to sp1: the
    // points of the line through base nearest to the two pixel rays, as a signed length in units of dir.
    float GetCPDisp(const Point3& base, const Point3& dir, const IPoint2& sp0, const IPoint2& sp1,
                    BOOL snap = FALSE);
    // A length rounded to the grid spacing while grid snap is on.
    float SnapLength(float len) const;
    // World units across the window width at the depth of worldPoint.
    float GetScreenScaleFactor(const Point3& worldPoint) const;
    float NonScalingObjectSize() const { return 1.f; }
    float getViewportDPIScale() const { return dpiScale_; }
    void setViewportDPIScale(float s);
    void Invalidate() { ++invalidations_; }
    int InvalidationCount() const { return invalidations_; }

private:
    ViewExp(); // the dead viewport
    int id_ = -1;
    ViewType type_ = VIEW_OTHER;
    bool alive_ = true;
    std::unique_ptr<GraphicsWindow> gw_;
    INode* cameraNode_ = nullptr;
    Matrix3 cpTM_;
    bool gridSnap_ = false;
    float gridSpacing_ = 10.f;
    float dpiScale_ = 1.f;
    int invalidations_ = 0;
};
