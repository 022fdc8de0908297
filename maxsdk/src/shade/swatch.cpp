#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <OpenImageIO/imageio.h>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <unistd.h>
#include "imtl.h"

namespace {

constexpr int kMaxSwatchSize = 4096;

void checkOptions(const SwatchOptions& o) {
    if (o.size < 1 || o.size > kMaxSwatchSize)
        throw std::invalid_argument("swatch size " + std::to_string(o.size) + " is outside 1.." +
                                    std::to_string(kMaxSwatchSize));
    if (!(o.displayGamma > 0.f) || !std::isfinite(o.displayGamma))
        throw std::invalid_argument("swatch display gamma " + std::to_string(o.displayGamma) +
                                    " is not positive");
}

// Shades every pixel on the sphere with shade(context) -> Color; rows are independent, so workers
// each own a context and write disjoint rows.
template <class Shade>
void render(const SwatchOptions& o, SwatchImage& out, Shade&& shade) {
    checkOptions(o);
    const int n = o.size;
    out.width = out.height = n;
    out.rgba.resize(size_t(n) * size_t(n) * 4);
    const float invGamma = 1.f / o.displayGamma;
    auto quantise = [invGamma](float c) {
        c = std::clamp(c, 0.f, 1.f);
        if (invGamma != 1.f) c = std::pow(c, invGamma);
        return std::uint8_t(std::lround(c * 255.f));
    };
    auto rows = [&](int y0, int y1) {
        MtlEditSampleContext sc(n, n, o.time);
        sc.doMaps = TRUE;
        sc.filterMaps = TRUE;
        for (int y = y0; y < y1; ++y) {
            std::uint8_t* px = out.rgba.data() + size_t(y) * size_t(n) * 4;
            for (int x = 0; x < n; ++x, px += 4) {
                if (!sc.SetPixel(x, y)) {
                    px[0] = px[1] = px[2] = px[3] = 0;
                    continue;
                }
                Color c = shade(sc);
                px[0] = quantise(c.r);
                px[1] = quantise(c.g);
                px[2] = quantise(c.b);
                px[3] = 255;
            }
        }
    };
    if (o.parallel)
        tbb::parallel_for(tbb::blocked_range<int>(0, n, 4),
                          [&](const tbb::blocked_range<int>& r) { rows(r.begin(), r.end()); });
    else
        rows(0, n);
}

} // namespace

void RenderSwatch(Texmap& map, const SwatchOptions& options, SwatchImage& out) {
    checkOptions(options);
    Interval valid = FOREVER;
    map.Update(options.time, valid);
    render(options, out, [&map](ShadeContext& sc) { return Color(map.EvalColor(sc)); });
}

void RenderSwatch(Mtl& mtl, const SwatchOptions& options, SwatchImage& out) {
    checkOptions(options);
    Interval valid = FOREVER;
    mtl.Update(options.time, valid);
    const Color diffuse = mtl.GetDiffuse(0, FALSE);
    const Color glow = mtl.GetSelfIllumColorOn(0, FALSE) ? mtl.GetSelfIllumColor(0, FALSE)
                                                         : diffuse * mtl.GetSelfIllum(0, FALSE);
    const Point3 light = Point3(-1.f, 1.f, 1.f).Normalize(); // camera space: upper left front
    constexpr float kAmbient = 0.1f;
    render(options, out, [&](ShadeContext& sc) {
        float lambert = std::max(0.f, DotProd(sc.Normal(), light));
        return diffuse * (kAmbient + (1.f - kAmbient) * lambert) + glow;
    });
}

bool WriteSwatchPNG(const SwatchImage& image, const std::string& path, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = "cannot write swatch " + path + ": " + why;
        return false;
    };
    if (image.width <= 0 || image.height <= 0 ||
        image.rgba.size() != size_t(image.width) * size_t(image.height) * 4)
        return fail("the image is empty or its buffer does not match its size");
    namespace fs = std::filesystem;
    fs::path target(path);
    fs::path temp = target;
    static std::atomic<unsigned> serial{0};
    temp += ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(serial++);
    auto out = OIIO::ImageOutput::create("png");
    if (!out) return fail("no PNG writer: " + OIIO::geterror());
    OIIO::ImageSpec spec(image.width, image.height, 4, OIIO::TypeDesc::UINT8);
    if (!out->open(temp.string(), spec)) return fail(out->geterror());
    bool ok = out->write_image(OIIO::TypeDesc::UINT8, image.rgba.data());
    ok = out->close() && ok;
    if (!ok) {
        std::string why = out->geterror();
        std::error_code ec;
        fs::remove(temp, ec);
        return fail(why);
    }
    std::error_code ec;
    fs::rename(temp, target, ec);
    if (ec) {
        std::string why = ec.message();
        fs::remove(temp, ec);
        return fail(why);
    }
    return true;
}
