// Rasterising recordings: colours, depth, shading, band independence and PNG output.
#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <random>
#include <bitmap.h>
#include <gfx.h>
#include <mesh.h>
#include "core/TempDir.h"

namespace {

using Rgba = std::array<std::uint8_t, 4>;
constexpr Rgba kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255},
    kWhite{255, 255, 255, 255};
// Every probe that hits nothing expects this colour.
constexpr Rgba kBackground{70, 70, 70, 255}; // RasterOptions' default background

// 64 x 48 window looking down -Z at one pixel per unit: world (x, y) covers pixel (32 + x, 24 - y).
void topView(GraphicsWindow& gw) {
    ViewCamera cam;
    cam.perspective = false;
    // Setting the ortho width to the window width in pixels gives one pixel per world unit.
    cam.orthoWidth = float(gw.getWinSizeX());
    gw.setViewCamera(cam);
}

Mesh quad(float half, float z = 0.f) {
    Mesh m;
    m.setNumVerts(4);
    m.setVert(0, -half, -half, z);
    m.setVert(1, half, -half, z);
    m.setVert(2, half, half, z);
    m.setVert(3, -half, half, z);
    m.setNumFaces(2);
    m.faces[0].setVerts(0, 1, 2);
    m.faces[1].setVerts(0, 2, 3);
    m.faces[0].setEdgeVisFlags(EDGE_VIS, EDGE_VIS, EDGE_INVIS);
    m.faces[1].setEdgeVisFlags(EDGE_INVIS, EDGE_VIS, EDGE_VIS);
    return m;
}

// Only the diffuse colour is set; unlit, it is what the quad shows, e.g. (1, 0, 0) becomes kRed.
Material diffuse(float r, float g, float b) {
    Material m;
    m.Kd = Point3(r, g, b);
    return m;
}

TEST(GfxRaster, SmallRecordingHasTheExpectedPixels) {
    GraphicsWindow gw(64, 48);
    topView(gw);
    gw.setRndLimits(GW_Z_BUFFER);
    // World -8..8 maps to columns 32 - 8 = 24 up to 39 and rows 24 - 8 = 16 up to 31.
    Mesh q = quad(8.f); // pixels 24..39 by 16..31
    Material red = diffuse(1.f, 0.f, 0.f);
    q.render(&gw, &red, nullptr, COMP_ALL);
    gw.setColor(LINE_COLOR, 0.f, 1.f, 0.f);
    // y = 14.5 gives 24 - 14.5 = 9.5, inside row 9; x from -30 to 30 gives columns 2..61.
    Point3 line[2] = {{-30.f, 14.5f, 0.f}, {30.f, 14.5f, 0.f}}; // row 9, columns 2..61
    gw.polyline(2, line, nullptr, FALSE, nullptr);
    gw.setColor(LINE_COLOR, 0.f, 0.f, 1.f);
    // (32 - 19.5, 24 + 15.5) = (12.5, 39.5) lies inside pixel (12, 39).
    Point3 dot(-19.5f, -15.5f, 0.f); // pixel (12, 39), a 3 x 3 dot
    gw.marker(&dot, DOT_MRKR);
    gw.setColor(TEXT_COLOR, 1.f, 1.f, 1.f);
    Point3 at(10.f, -18.f, 0.f); // lower-left corner (42, 42): "A" in rows 32..41
    gw.text(&at, _M("A"));

    const RasterImage img = gw.rasterize();
    ASSERT_EQ(img.width, 64);
    ASSERT_EQ(img.height, 48);
    struct Probe {
        int x, y;
        Rgba want;
        const char* what;
    } probes[] = {
        {30, 20, kRed, "inside the quad"},
        {24, 16, kRed, "quad corner"},
        {40, 20, kBackground, "right of the quad"},
        {23, 20, kBackground, "left of the quad"},
        {10, 9, kGreen, "on the line"},
        {10, 8, kBackground, "above the line"},
        {1, 9, kBackground, "before its start"},
        {12, 39, kBlue, "dot centre"},
        {11, 38, kBlue, "dot corner"},
        {14, 39, kBackground, "beside the dot"},
        {44, 32, kWhite, "top of the A"},
        {42, 32, kBackground, "A's empty corner"},
        {42, 36, kWhite, "A's left leg"},
        {2, 2, kBackground, "background"},
    };
    // pixel(x, y) returns the four RGBA bytes, compared with whole colours.
    for (const Probe& p : probes)
        EXPECT_EQ(img.pixel(p.x, p.y), p.want) << p.what;

    TempDir dir;
    const std::string path = (dir / "view.png").string();
    MSTR error;
    // On failure the error string says why, and the assertion prints it.
    ASSERT_TRUE(img.SavePNG(FromUTF8(path).c_str(), &error)) << error.ToUTF8();
    BitmapInfo bi(FromUTF8(path).c_str());
    Bitmap* back = TheManager->Load(&bi);
    ASSERT_TRUE(back);
    for (const Probe& p : probes) {
        BMM_Color_64 c;
        back->GetPixels(p.x, p.y, 1, &c);
        // The reloaded bitmap has 16-bit channels; v * 257 maps 0..255 exactly onto 0..65535, e.g.
        // 255 to 65535.
        EXPECT_EQ(c.r, p.want[0] * 257) << p.what;
        EXPECT_EQ(c.b, p.want[2] * 257) << p.what;
    }
    // The bitmap the manager loaded is released through DeleteThis.
    back->DeleteThis();
    // SavePNG refuses a path with another extension, and the error names the file.
    EXPECT_FALSE(img.SavePNG(FromUTF8((dir / "view.jpg").string()).c_str(), &error));
    EXPECT_NE(error.ToUTF8().find("view.jpg"), std::string::npos);
}

TEST(GfxRaster, DepthBufferAndDrawingOrder) {
    for (bool zbuffer : {true, false}) {
        GraphicsWindow gw(64, 48);
        topView(gw);
        gw.setRndLimits(zbuffer ? GW_Z_BUFFER : 0);
        // The camera looks down -Z, so the quad at z = 5 is nearer than the one at z = 0.
        Mesh nearQuad = quad(6.f, 5.f), farQuad = quad(10.f, 0.f);
        Material blue = diffuse(0.f, 0.f, 1.f), red = diffuse(1.f, 0.f, 0.f);
        // The near quad is drawn first: with a depth buffer it keeps the overlap, without one the
        // red quad drawn later covers it.
        nearQuad.render(&gw, &blue, nullptr, COMP_ALL);
        farQuad.render(&gw, &red, nullptr, COMP_ALL);
        const RasterImage img = gw.rasterize();
        EXPECT_EQ(img.pixel(32, 24), zbuffer ? kBlue : kRed) << "overlap, z-buffer " << zbuffer;
        // Column 23 is world x = -9, outside the 6-unit near quad but inside the 10-unit far one.
        EXPECT_EQ(img.pixel(23, 24), kRed) << "far quad only";
    }
}

TEST(GfxRaster, OpacityBlendsOnlyWithTransparency) {
    for (bool transparency : {true, false}) {
        GraphicsWindow gw(64, 48);
        topView(gw);
        Mesh back = quad(10.f), front = quad(5.f, 1.f);
        Material red = diffuse(1.f, 0.f, 0.f), glass = diffuse(0.f, 0.f, 1.f);
        // Only the front quad is partly opaque; the red quad behind it is drawn opaque.
        glass.opacity = 0.25f;
        gw.setRndLimits(GW_Z_BUFFER);
        back.render(&gw, &red, nullptr, COMP_ALL);
        // The flag is read per primitive, so the back quad stays opaque in both passes.
        gw.setRndLimits(GW_Z_BUFFER | (transparency ? GW_TRANSPARENCY : 0));
        front.render(&gw, &glass, nullptr, COMP_ALL);
        const Rgba seen = gw.rasterize().pixel(32, 24);
        if (transparency) {
            // Blue at 0.25 over red: red 0.75 * 255 = 191.25 gives 191 and blue 0.25 * 255 = 63.75
            // gives 64.
            EXPECT_EQ(seen, (Rgba{191, 0, 64, 255})) << "a quarter of blue over red";
        } else {
            EXPECT_EQ(seen, kBlue) << "opacity is ignored without GW_TRANSPARENCY";
        }
    }
}

TEST(GfxRaster, LambertShadingAndWireframe) {
    GraphicsWindow gw(64, 48);
    topView(gw);
    // GW_ILLUM turns on lighting, so brightness follows the angle between face and light.
    gw.setRndLimits(GW_Z_BUFFER | GW_ILLUM);
    Material white = diffuse(1.f, 1.f, 1.f);
    Mesh facing = quad(5.f);
    // The first copy is centred on column 32 - 15 = 17.
    gw.setTransform(TransMatrix({-15.f, 0.f, 0.f}));
    facing.render(&gw, &white, nullptr, COMP_ALL);
    // Turned 60 degrees about Y: the head light meets it at cos 60 = 0.5.
    gw.setTransform(RotateYMatrix(DegToRad(60.f)) * TransMatrix({15.f, 0.f, 0.f}));
    facing.render(&gw, &white, nullptr, COMP_ALL);
    gw.setRndLimits(GW_WIREFRAME | GW_Z_BUFFER);
    gw.setColor(LINE_COLOR, 1.f, 1.f, 0.f);
    // The wire copy is moved up 15 units to rows 24 - 15 - 5 = 4 through 14.
    gw.setTransform(TransMatrix({0.f, 15.f, 0.f}));
    facing.render(&gw, &white, nullptr, COMP_ALL);
    const RasterImage img = gw.rasterize();

    EXPECT_EQ(img.pixel(17, 24), kWhite) << "facing the viewer: full diffuse";
    const Rgba tilted = img.pixel(47, 24);
    EXPECT_EQ(tilted[0], 153) << "0.2 + 0.8 * cos 60";
    // Wire quad: pixels 27..37 by 4..14; edges yellow, inside empty, diagonal hidden.
    EXPECT_EQ(img.pixel(27, 8), (Rgba{255, 255, 0, 255}));
    EXPECT_EQ(img.pixel(32, 4), (Rgba{255, 255, 0, 255}));
    // Inside the outline: a wireframe leaves the interior at the background colour.
    EXPECT_EQ(img.pixel(31, 9), kBackground);
}

// A busy perspective recording: meshes, coloured polylines, markers, text, overlays.
void busyRecording(GraphicsWindow& gw, int count) {
    ViewCamera cam;
    cam.affineTM = MakeViewTM({60.f, -90.f, 50.f}, Point3::Origin);
    gw.setViewCamera(cam);
    // A fixed seed makes each call produce the same recording, which the band test compares
    // against itself.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-40.f, 40.f), c(0.f, 1.f);
    Mesh q = quad(3.f);
    for (int i = 0; i < count; ++i) {
        const Point3 at(u(rng), u(rng), u(rng) * 0.5f);
        // The moduli mix the flags, so primitives differ in lighting, edges and blending.
        gw.setRndLimits(GW_Z_BUFFER | (i % 3 ? GW_ILLUM : 0) | (i % 5 == 0 ? GW_POLY_EDGES : 0) |
                        (i % 7 == 0 ? GW_TRANSPARENCY : 0));
        gw.setTransform(RotateXMatrix(u(rng)) * RotateZMatrix(u(rng)) * TransMatrix(at));
        Material m = diffuse(c(rng), c(rng), c(rng));
        m.opacity = 0.5f;
        q.render(&gw, &m, nullptr, COMP_ALL);
        // Back to identity, so polylines, markers and text use world coordinates.
        gw.setTransform(Matrix3());
        Point3 pts[3] = {at, at + Point3(u(rng), u(rng), u(rng)), at + Point3(u(rng), 0.f, u(rng))};
        Point3 rgb[3] = {{c(rng), 0.f, 0.f}, {0.f, c(rng), 0.f}, {0.f, 0.f, c(rng)}};
        gw.setColor(LINE_COLOR, c(rng), c(rng), c(rng));
        // Odd i gives per-vertex colours, and every fourth polyline is closed.
        gw.polyline(3, pts, i % 2 ? rgb : nullptr, i % 4 == 0, nullptr);
        // Cycling i through the marker count draws every marker type.
        gw.marker(&pts[1], MarkerType(i % NUM_MARKER_TYPES));
        if (i % 10 == 0) gw.text(&pts[2], _M("Quenra 42"));
        if (i % 25 == 0) {
            // Integer screen-space corners: a 12 x 6 box near the top, its x shifting with i.
            IPoint3 box[4] = {{i % 60, 5, 0}, {i % 60 + 12, 5, 0}, {i % 60 + 12, 11, 0}, {i % 60, 11, 0}};
            gw.hPolygon(4, box, nullptr, nullptr);
        }
    }
}

TEST(GfxRasterThreads, BandsAndThreadsDoNotChangeTheImage) {
    GraphicsWindow gw(160, 120);
    busyRecording(gw, 300);
    RasterOptions serial;
    serial.parallel = false;
    const RasterImage reference = gw.rasterize(serial);
    // Counts pixels whose red differs from the background's red, a cheap test that something was
    // drawn.
    std::size_t drawn = 0;
    for (std::size_t i = 0; i < reference.rgba.size(); i += 4)
        drawn += reference.rgba[i] != kBackground[0];
    // rgba holds four bytes a pixel, so size / 16 means more than a quarter of the pixels.
    EXPECT_GT(drawn, reference.rgba.size() / 16) << "the recording covers a good part of the window";
    // 7 does not divide the 120 rows, so the last band is short; 120 is one band and 500 is more
    // rows than the image has.
    for (int rows : {1, 7, 16, 120, 500}) {
        for (bool parallel : {true, false}) {
            RasterOptions o;
            o.parallel = parallel;
            o.bandRows = rows;
            RasterImage img;
            gw.rasterize(img, o);
            // Drawing twice into one image checks that reused buffers give the same bytes as a
            // fresh image.
            gw.rasterize(img, o); // drawn again into the same buffers
            EXPECT_EQ(img.rgba, reference.rgba) << rows << " rows per band, parallel " << parallel;
        }
    }
    RasterOptions bad;
    bad.bandRows = 0;
    EXPECT_THROW(gw.rasterize(bad), std::invalid_argument);
}

TEST(GfxRaster, HitTestsAreNotShownAndOddGeometryIsSafe) {
    GraphicsWindow gw(64, 48);
    topView(gw);
    gw.setColor(LINE_COLOR, 1.f, 1.f, 1.f);
    // y = 0.5 gives row 24 - 0.5 = 23.5, inside row 23.
    Point3 line[2] = {{-30.f, 0.5f, 0.f}, {30.f, 0.5f, 0.f}}; // row 23
    HitRegion hr;
    IPoint2 p(32, 23);
    MakeHitRegion(hr, POINT_RGN, TRUE, 2, &p);
    gw.setHitRegion(&hr);
    gw.setRndLimits(GW_PICK);
    gw.polyline(2, line, nullptr, FALSE, nullptr);
    // The polyline was drawn only as a pick test, so a default raster leaves the row at
    // background.
    EXPECT_EQ(gw.rasterize().pixel(32, 23), kBackground);
    RasterOptions show;
    show.showHitTests = true;
    // With showHitTests the same pick-mode polyline is drawn in its line colour.
    EXPECT_EQ(gw.rasterize(show).pixel(32, 23), kWhite);

    // Not-a-number and enormous coordinates are dropped or cut, never drawn out of bounds.
    gw.setRndLimits(GW_Z_BUFFER);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Coordinates that overflow or are not numbers, fed to each kind of primitive below.
    Point3 odd[3] = {{nan, 0.f, 0.f}, {1e30f, -1e30f, 0.f}, {-1e30f, 3e29f, 0.f}};
    gw.polyline(3, odd, nullptr, TRUE, nullptr);
    gw.triangle(odd, nullptr);
    gw.marker(&odd[1], BOX7_MRKR);
    gw.text(&odd[2], _M("far away"));
    // The test asks only that rasterising finishes without throwing.
    EXPECT_NO_THROW(gw.rasterize());

    // In perspective, a line running through the camera is drawn up to the near plane.
    GraphicsWindow persp(64, 48);
    ViewCamera cam;
    cam.affineTM = MakeViewTM({0.f, -10.f, 0.f}, Point3::Origin);
    persp.setViewCamera(cam);
    persp.setRndLimits(GW_Z_BUFFER);
    // From 2 units above the origin back through the eye at y = -10 to y = -30.
    Point3 through[2] = {{0.f, 0.f, 2.f}, {0.f, -30.f, 2.f}};
    persp.polyline(2, through, nullptr, FALSE, nullptr);
    const RasterImage img = persp.rasterize();
    EXPECT_EQ(img.pixel(32, 0), kWhite) << "the line leaves the window at the top";
}

TEST(GfxRaster, VertexColoursBlendAlongLines) {
    GraphicsWindow gw(64, 48);
    topView(gw);
    gw.setRndLimits(GW_Z_BUFFER);
    // A horizontal line on row 23 from column 2 to 62, red at its left end and blue at its right.
    Point3 pts[2] = {{-30.f, 0.5f, 0.f}, {30.f, 0.5f, 0.f}};
    Point3 rgb[2] = {{1.f, 0.f, 0.f}, {0.f, 0.f, 1.f}};
    gw.polyline(2, pts, rgb, FALSE, nullptr);
    const RasterImage img = gw.rasterize();
    const Rgba mid = img.pixel(32, 23);
    // Halfway along, both channels are near 255 / 2, with a tolerance of 3 for the pixel position.
    EXPECT_NEAR(mid[0], 127, 3);
    EXPECT_NEAR(mid[2], 127, 3);
    EXPECT_GT(img.pixel(4, 23)[0], 240);
    EXPECT_GT(img.pixel(60, 23)[2], 240);
}

} // namespace
