/*
 * Renders preview swatches of a texture map or a material into an 8-bit RGBA square, and saves
 * such an image through the bitmap manager. Each RenderSwatch overload checks the options, updates
 * the object at the requested time and passes a shading function to render. render drives a
 * material-editor sample context over every pixel, on this thread or on several. Pixels that the
 * context rejects stay fully transparent; the rest are clamped, gamma-corrected and made opaque.
 * WriteSwatchPNG checks that the buffer matches the stated size before creating, filling and
 * writing the bitmap.
 */
#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>
#include "bitmap.h"
#include "imtl.h"

namespace {

constexpr int kMaxSwatchSize = 4096;

// Rejects sizes outside 1..4096 and any gamma that is zero, negative, NaN or infinite. The !(x >
// 0) form is what catches NaN.
void checkOptions(const SwatchOptions& o) {
    if (o.size < 1 || o.size > kMaxSwatchSize)
        throw std::invalid_argument("swatch size " + std::to_string(o.size) + " is outside 1.." +
                                    std::to_string(kMaxSwatchSize));
    if (!(o.displayGamma > 0.f) || !std::isfinite(o.displayGamma))
        throw std::invalid_argument("swatch display gamma " + std::to_string(o.displayGamma) +
                                    " is not positive");
}

// Shades every pixel on the sphere with shade(context) -> Color. Rows are independent: each worker
// owns a context and claims whole rows from a shared counter, so no two workers write one row.
// The workers are plain threads (one per logical processor, this one included) so that race
// detectors see every hand-over; an exception from shade stops the others and reaches the caller.
template <class Shade>
void render(const SwatchOptions& o, SwatchImage& out, Shade&& shade) {
    checkOptions(o);
    const int n = o.size;
    out.width = out.height = n;
    // Four bytes per pixel, laid out row after row; row y starts at y × n × 4.
    out.rgba.resize(size_t(n) * size_t(n) * 4);
    const float invGamma = 1.f / o.displayGamma;
    // Example with display gamma 2.2: 0.5 becomes 0.5^(1/2.2) ≈ 0.73, and times 255 that rounds to
    // 186. A gamma of exactly 1 skips pow.
    auto quantise = [invGamma](float c) {
        c = std::clamp(c, 0.f, 1.f);
        if (invGamma != 1.f) c = std::pow(c, invGamma);
        return std::uint8_t(std::lround(c * 255.f));
    };
    auto row = [&](MtlEditSampleContext& sc, int y) {
        std::uint8_t* px = out.rgba.data() + size_t(y) * size_t(n) * 4;
        for (int x = 0; x < n; ++x, px += 4) {
            // Pixels that SetPixel rejects get zero in all four bytes, alpha included.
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
    };
    auto context = [&]() {
        // Each worker needs its own context because SetPixel changes it per pixel.
        auto sc = std::make_unique<MtlEditSampleContext>(n, n, o.time);
        sc->doMaps = TRUE;
        sc->filterMaps = TRUE;
        return sc;
    };
    if (!o.parallel) {
        auto sc = context();
        for (int y = 0; y < n; ++y)
            row(*sc, y);
        return;
    }
    // next hands out row indices, and fetch_add gives each row to exactly one worker. The rows are
    // published to this thread by join, so relaxed ordering is enough.
    std::atomic<int> next{0};
    std::mutex failureLock;
    std::exception_ptr failure;
    auto work = [&]() {
        try {
            auto sc = context();
            for (int y; (y = next.fetch_add(1, std::memory_order_relaxed)) < n;)
                row(*sc, y);
        } catch (...) {
            std::lock_guard<std::mutex> guard(failureLock);
            if (!failure) failure = std::current_exception();
            next.store(n, std::memory_order_relaxed);
        }
    };
    // One worker per logical processor, never more than the number of rows. hardware_concurrency
    // may report 0, hence the floor of 1.
    const int workers = std::clamp(int(std::thread::hardware_concurrency()), 1, n);
    std::vector<std::thread> pool;
    pool.reserve(size_t(workers));
    try {
        // Starts workers - 1 threads because this thread also works. If thread creation fails,
        // fewer threads share the rows.
        for (int i = 1; i < workers; ++i)
            pool.emplace_back(work);
    } catch (const std::system_error&) {
        // No more threads to be had: the ones started and this one share the rows.
    }
    work();
    for (std::thread& t : pool)
        t.join();
    // The exception is rethrown only after every thread has joined, so no thread still uses out or
    // the locals here.
    if (failure) std::rethrow_exception(failure);
}

} // namespace

void RenderSwatch(Texmap& map, const SwatchOptions& options, SwatchImage& out) {
    // Checked before Update, so invalid options leave the map untouched.
    checkOptions(options);
    Interval valid = FOREVER;
    map.Update(options.time, valid);
    render(options, out, [&map](ShadeContext& sc) { return Color(map.EvalColor(sc)); });
}

void RenderSwatch(Mtl& mtl, const SwatchOptions& options, SwatchImage& out) {
    checkOptions(options);
    Interval valid = FOREVER;
    mtl.Update(options.time, valid);
    // Diffuse and glow are read once, for material ID 0, rather than per pixel. Glow is the
    // self-illumination colour when that is on; otherwise it is diffuse scaled by the
    // self-illumination amount.
    const Color diffuse = mtl.GetDiffuse(0, FALSE);
    const Color glow = mtl.GetSelfIllumColorOn(0, FALSE) ? mtl.GetSelfIllumColor(0, FALSE)
                                                         : diffuse * mtl.GetSelfIllum(0, FALSE);
    const Point3 light = Point3(-1.f, 1.f, 1.f).Normalize(); // camera space: upper left front
    constexpr float kAmbient = 0.1f;
    render(options, out, [&](ShadeContext& sc) {
        float lambert = std::max(0.f, DotProd(sc.Normal(), light));
        // Lambert shading with 10% ambient: a normal facing the light gets diffuse + glow, and one
        // facing away gets 0.1 × diffuse + glow. Values over 1 are clamped by quantise.
        return diffuse * (kAmbient + (1.f - kAmbient) * lambert) + glow;
    });
}

bool WriteSwatchPNG(const SwatchImage& image, const std::string& path, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = "cannot write swatch " + path + ": " + why;
        return false;
    };
    // rgba must hold exactly width × height × 4 bytes.
    if (image.width <= 0 || image.height <= 0 ||
        image.rgba.size() != size_t(image.width) * size_t(image.height) * 4)
        return fail("the image is empty or its buffer does not match its size");
    MSTR name = FromUTF8(path);
    BitmapInfo bi(name.c_str());
    bi.SetType(BMM_TRUE_32);
    bi.SetWidth(image.width);
    bi.SetHeight(image.height);
    bi.SetFlags(MAP_HAS_ALPHA);
    Bitmap* bmp = TheManager->Create(&bi);
    if (!bmp) return fail(TheManager->GetLastErrorText().ToUTF8());
    std::vector<BMM_Color_64> row(size_t(image.width));
    for (int y = 0; y < image.height; ++y) {
        const std::uint8_t* px = image.Pixel(0, y);
        // 8 bits to 16 exactly (v * 257), so that the 8-bit file gets the bytes back unchanged.
        for (BMM_Color_64& c : row) {
            c = {WORD(px[0] * 257), WORD(px[1] * 257), WORD(px[2] * 257), WORD(px[3] * 257)};
            px += 4;
        }
        bmp->PutPixels(0, y, image.width, row.data());
    }
    // Write runs only if OpenOutput succeeded. Close and DeleteThis run on every path once the
    // bitmap exists, and the error text is captured before them.
    BMMRES res = bmp->OpenOutput(&bi);
    if (res == BMMRES_SUCCESS) res = bmp->Write(&bi);
    bmp->Close(&bi);
    std::string why = res == BMMRES_SUCCESS ? std::string() : TheManager->GetLastErrorText().ToUTF8();
    bmp->DeleteThis();
    return res == BMMRES_SUCCESS ? true : fail(why);
}
