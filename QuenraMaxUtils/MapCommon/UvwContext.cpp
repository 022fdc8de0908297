/*
 * Answers shade queries from the uvw list and an optional camera position. It also bakes a map's
 * viewport image by evaluating the map once per pixel through such a context.
 */
#include <cmath>
#include <bitmap.h>
#include "Exception.h"
#include "UvwContext.h"

namespace Quenra {

UvwContext::UvwContext() {
    doMaps = TRUE;
    filterMaps = TRUE;
    shadow = TRUE;
    // NaN marks the camera as invalid, so view queries fall back to the uvw lookup.
    setCameraPos(Pos(NAN, NAN, NAN));
}

void UvwContext::setCameraPos(const Pos& p) {
    mCameraPos = p;
    mCameraValid = std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

Point3 UvwContext::viewDir() const {
    if (mCameraValid) return (toPoint3(position) - toPoint3(mCameraPos)).Normalize();
    // Needs at least one uvw entry. u sets longitude over a full turn and 1 - v sets the polar
    // angle; for example, (0.25, 0.5) gives direction (0, 1, 0).
    const Pos& last = uvw[uvw.size() - 1];
    float theta = (1.f - last.y) * PI, phi = last.x * TWOPI;
    return Point3(std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta));
}

Point3 UvwContext::CamPos() {
    return mCameraValid ? toPoint3(mCameraPos) : toPoint3(position) + Point3(0.f, 0.f, 1.f);
}

Point3 UvwContext::UVW(int channel) {
    int n = uvw.size();
    // Wraps any channel, negatives included, into the list. With 3 entries, channel -1 gives entry
    // 2 and channel 4 gives entry 1.
    int i = ((channel % n) + n) % n;
    return toPoint3(uvw[i]);
}

void UvwContext::ScreenUV(Point2& uv, Point2& duv) {
    const Pos& last = uvw[uvw.size() - 1];
    uv = Point2(last.x, last.y);
    Point3 d = DUVW(0);
    duv = Point2(d.x, d.y);
}

IPoint2 UvwContext::ScreenCoord() {
    const Pos& last = uvw[uvw.size() - 1];
    // Scales the last entry onto a 640 by 480 raster, so (0.5, 0.5) gives (320, 240).
    return IPoint2(int(last.x * 640.f), int(last.y * 480.f));
}

Bitmap* bakeViewportImage(Texmap& map, TimeValue t, TexHandleMaker& thmaker, const MCHAR* bitmapName) {
    Interval valid = FOREVER;
    map.Update(t, valid);
    int side = std::max(thmaker.Size(), 1024);
    BitmapInfo bi;
    bi.SetType(BMM_FLOAT_RGBA_32);
    bi.SetWidth(side);
    bi.SetHeight(side);
    bi.SetFlags(MAP_HAS_ALPHA);
    bi.SetCustomGamma(1.f);
    bi.SetName(bitmapName);
    Bitmap* bmp = TheManager->Create(&bi);
    if (!bmp) assertionFailure(__FILE__, __LINE__);
    UvwContext sc;
    sc.time = t;
    sc.normal = Dir(0.f, 0.f, 1.f);
    std::vector<BMM_Color_64> row(static_cast<size_t>(side));
    // Each channel is clamped to 0..1 and scaled to 16 bits, so 0.5 becomes 32767.
    auto q = [](float c) { return WORD(std::clamp(c, 0.f, 1.f) * 65535.f); };
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            // u is 0 at the left edge. v is sampled at row centres from near 1 at the top; with
            // side 1024, row 0 gives v = 1 - 0.5/1024.
            float u = float(x) / float(side), v = 1.f - (float(y) + 0.5f) / float(side);
            sc.uvw.clear();
            sc.uvw.push(Pos(u, v, 0.f));
            sc.position = Pos(u, v, 0.f);
            AColor c = map.EvalColor(sc);
            row[size_t(x)] = BMM_Color_64{q(c.r), q(c.g), q(c.b), q(c.a)};
        }
        bmp->PutPixels(0, y, side, row.data());
    }
    Bitmap* image = thmaker.BitmapToDIB(bmp, 3, 0, FALSE, FALSE);
    // The float bitmap is freed once it is converted, and the caller receives only the converted
    // image.
    bmp->DeleteThis();
    return image;
}

} // namespace Quenra
