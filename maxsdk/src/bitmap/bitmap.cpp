/*
 * Implements bitmaps stored either as 8-bit RGBA (type BMM_TRUE_32) or as float RGBA, and the
 * manager that creates, loads and writes them. The constructor fills only one of bytes_ and
 * floats_, and each pixel call tests bytes_.empty() to pick the store, converting between 8-bit,
 * 16-bit and float on the way. Failures leave a reason in a per-thread error text; load failures
 * are also kept by file name until TakeLoadErrors drains them. Writing needs OpenOutput on the
 * target name, then Write, then Close.
 */
#include "bitmap.h"
#include <algorithm>
#include <cmath>
#include <mutex>
#include <new>
#include <string>
#include "image_io.h"

namespace {

// Per thread, so GetLastErrorText reports the calling thread's own latest failure.
thread_local MSTR lastError;

void fail(const std::string& what) { lastError = FromUTF8(what); }

// Files that failed to load, by name, with their latest reason.
struct LoadErrors {
    std::mutex lock;
    std::vector<std::pair<MSTR, MSTR>> entries;
} loadErrors;

void noteLoadError(const MCHAR* file, const MSTR& reason) {
    std::lock_guard<std::mutex> hold(loadErrors.lock);
    auto& list = loadErrors.entries;
    const MSTR name = file ? file : L"";
    // One entry per file: an earlier reason for the same name is dropped, and when the list is
    // full the oldest entry goes.
    std::erase_if(list, [&](const auto& e) { return e.first == name; });
    if (list.size() >= BMM_MAX_LOAD_ERRORS) list.erase(list.begin());
    list.emplace_back(name, reason);
}

std::string quoted(const MCHAR* name) { return "\"" + ToUTF8(name ? name : L"") + "\""; }

// Clamped then rounded: 0.5 gives 0.5 * 255 + 0.5 = 128; out-of-range floats saturate at 0 or 255
// instead of wrapping.
BYTE toByte(float v) { return BYTE(std::clamp(v, 0.f, 1.f) * 255.f + 0.5f); }
WORD toWord(float v) { return WORD(std::clamp(v, 0.f, 1.f) * 65535.f + 0.5f); }
// Rounds to nearest: 65535 gives 255 and 32768 gives 128.
BYTE wordToByte(WORD v) { return BYTE((unsigned(v) * 255u + 32767u) / 65535u); }
// 255 * 257 = 65535, so the full 8-bit range spans the full 16-bit range.
WORD byteToWord(BYTE v) { return WORD(v * 257u); }

BMMRES statusFor(maxsdk_image::IoStatus s) {
    using maxsdk_image::IoStatus;
    switch (s) {
    case IoStatus::Ok:
        return BMMRES_SUCCESS;
    case IoStatus::NotFound:
        return BMMRES_FILENOTFOUND;
    case IoStatus::NoFormat:
        return BMMRES_NODRIVER;
    case IoStatus::BadFile:
        return BMMRES_INVALIDFORMAT;
    case IoStatus::TooLarge:
        return BMMRES_MEMORYERROR;
    case IoStatus::IoError:
        return BMMRES_IOERROR;
    }
    // Any value the switch does not name is reported as an internal error.
    return BMMRES_INTERNALERROR;
}

} // namespace

float BitmapInfo::Gamma() const {
    if (customFlags_ & BMM_CUSTOM_GAMMA) return customGamma_;
    // Without a custom gamma, float images are taken as linear and others as gamma 2.2.
    return type_ == BMM_FLOAT_RGBA_32 ? 1.f : 2.2f;
}

Bitmap::Bitmap(const BitmapInfo& bi) : info_(bi), gamma_(bi.Gamma()) {
    // Width times height in size_t, so the pixel count itself cannot overflow int.
    const std::size_t n = std::size_t(bi.Width()) * std::size_t(bi.Height());
    if (bi.Type() == BMM_TRUE_32)
        bytes_.assign(n, BMM_Color_32{});
    else
        floats_.assign(n, BMM_Color_fl{});
}

Bitmap::~Bitmap() { UnDisplay(); }

void Bitmap::DeleteThis() { delete this; }

void Bitmap::SetGamma(float g) {
    // NaN, infinite, zero and negative values are ignored and the gamma stays as it was.
    if (!std::isfinite(g) || !(g > 0)) return;
    gamma_ = g;
    info_.SetCustomGamma(g);
    info_.SetCustomFlag(BMM_CUSTOM_GAMMA);
}

// The run of n pixels starts at (x, y) and may wrap onto later rows but must end inside the image.
// Example: on 10 by 10, x 8, y 9, n 2 gives first 98 and 100 <= 100, accepted; n 3 is refused. n 0
// passes with any valid start.
bool Bitmap::range(int x, int y, int n, const void* ptr, std::size_t& first) const {
    if (!ptr || n < 0 || x < 0 || y < 0 || x >= Width() || y >= Height()) return false;
    first = std::size_t(y) * std::size_t(Width()) + std::size_t(x);
    return first + std::size_t(n) <= std::size_t(Width()) * std::size_t(Height());
}

int Bitmap::PutPixels(int x, int y, int n, const BMM_Color_64* ptr) {
    std::size_t f;
    if (!range(x, y, n, ptr, f)) return 0;
    for (int i = 0; i < n; ++i) {
        const BMM_Color_64& c = ptr[i];
        if (!bytes_.empty())
            bytes_[f + size_t(i)] = {wordToByte(c.r), wordToByte(c.g), wordToByte(c.b), wordToByte(c.a)};
        else
            floats_[f + size_t(i)] = {c.r / 65535.f, c.g / 65535.f, c.b / 65535.f, c.a / 65535.f};
    }
    return 1;
}

int Bitmap::GetPixels(int x, int y, int n, BMM_Color_64* ptr) const {
    std::size_t f;
    if (!range(x, y, n, ptr, f)) return 0;
    for (int i = 0; i < n; ++i) {
        if (!bytes_.empty()) {
            const BMM_Color_32& c = bytes_[f + size_t(i)];
            ptr[i] = {byteToWord(c.r), byteToWord(c.g), byteToWord(c.b), byteToWord(c.a)};
        } else {
            const BMM_Color_fl& c = floats_[f + size_t(i)];
            // Float to 16-bit clamps to [0, 1], so HDR values above 1 saturate.
            ptr[i] = {toWord(c.r), toWord(c.g), toWord(c.b), toWord(c.a)};
        }
    }
    return 1;
}

int Bitmap::PutPixels(int x, int y, int n, const BMM_Color_fl* ptr) {
    std::size_t f;
    if (!range(x, y, n, ptr, f)) return 0;
    if (bytes_.empty()) {
        // Float to float copies as is, keeping values outside [0, 1].
        std::copy(ptr, ptr + n, floats_.begin() + std::ptrdiff_t(f));
        return 1;
    }
    for (int i = 0; i < n; ++i)
        bytes_[f + size_t(i)] = {toByte(ptr[i].r), toByte(ptr[i].g), toByte(ptr[i].b), toByte(ptr[i].a)};
    return 1;
}

int Bitmap::GetPixels(int x, int y, int n, BMM_Color_fl* ptr) const {
    std::size_t f;
    if (!range(x, y, n, ptr, f)) return 0;
    if (bytes_.empty()) {
        std::copy(floats_.begin() + std::ptrdiff_t(f), floats_.begin() + std::ptrdiff_t(f) + n, ptr);
        return 1;
    }
    for (int i = 0; i < n; ++i) {
        const BMM_Color_32& c = bytes_[f + size_t(i)];
        ptr[i] = {c.r / 255.f, c.g / 255.f, c.b / 255.f, c.a / 255.f};
    }
    return 1;
}

int Bitmap::GetLinearPixels(int x, int y, int n, BMM_Color_fl* ptr) const {
    if (!GetPixels(x, y, n, ptr)) return 0;
    // Only R, G and B are raised to the gamma; alpha stays. Values at or below zero are kept,
    // since pow of a negative base would give NaN. Example: 0.5 with gamma 2.2 gives about 0.218.
    if (gamma_ != 1.f) {
        for (int i = 0; i < n; ++i)
            for (float* c : {&ptr[i].r, &ptr[i].g, &ptr[i].b})
                *c = *c > 0 ? std::pow(*c, gamma_) : *c;
    }
    return 1;
}

int Bitmap::GetLinearPixels(int x, int y, int n, BMM_Color_64* ptr) const {
    std::size_t f;
    // The run is checked first so the temporary buffer is only sized for a valid run.
    if (!range(x, y, n, ptr, f)) return 0;
    std::vector<BMM_Color_fl> linear(static_cast<std::size_t>(n));
    GetLinearPixels(x, y, n, linear.data());
    for (int i = 0; i < n; ++i) {
        const BMM_Color_fl& c = linear[size_t(i)];
        ptr[i] = {toWord(c.r), toWord(c.g), toWord(c.b), toWord(c.a)};
    }
    return 1;
}

void Bitmap::Fill(const BMM_Color_fl& c) {
    if (bytes_.empty())
        std::fill(floats_.begin(), floats_.end(), c);
    else
        std::fill(bytes_.begin(), bytes_.end(),
                  BMM_Color_32{toByte(c.r), toByte(c.g), toByte(c.b), toByte(c.a)});
}

BMMRES Bitmap::OpenOutput(BitmapInfo* bi) {
    if (!bi) {
        fail("Bitmap::OpenOutput: no BitmapInfo");
        return BMMRES_INTERNALERROR;
    }
    if (maxsdk_image::formatForPath(ToUTF8(bi->Name())) == maxsdk_image::FileFormat::Unknown) {
        fail("Bitmap::OpenOutput: no image format for " + quoted(bi->Name()) +
             " (known: png, exr, tif, hdr)");
        return BMMRES_NODRIVER;
    }
    output_ = bi->Name();
    return BMMRES_SUCCESS;
}

BMMRES Bitmap::Write(BitmapInfo* bi, int frame) {
    // The target is bi's name when it has one, otherwise the name OpenOutput kept; writing to any
    // name other than the opened one fails.
    const MSTR target = bi && *bi->Name() ? MSTR(bi->Name()) : output_;
    if (target.empty() || (bi && output_ != target)) {
        fail("Bitmap::Write: " + quoted(target.c_str()) + " was not opened with OpenOutput");
        return BMMRES_IOERROR;
    }
    maxsdk_image::PixelView view;
    view.width = Width();
    view.height = Height();
    view.channels = 4;
    // Memory always holds four channels; the file gets alpha only when the bitmap says it has it.
    if (bytes_.empty())
        view.floats = &floats_[0].r;
    else
        view.bytes = &bytes_[0].r;
    std::string error;
    auto status = maxsdk_image::writeImage(ToUTF8(target), view, HasAlpha() ? 4 : 3, error);
    if (status != maxsdk_image::IoStatus::Ok) {
        fail("Bitmap::Write: " + error);
        return statusFor(status);
    }
    return BMMRES_SUCCESS;
}

int Bitmap::Close(BitmapInfo* bi, int flag) {
    // Forgets the output name, so a later Write fails until OpenOutput is called again.
    output_.clear();
    return 1;
}

Bitmap* BitmapManager::Create(BitmapInfo* bi) {
    if (!bi) {
        fail("BitmapManager::Create: no BitmapInfo");
        return nullptr;
    }
    const std::string where = "BitmapManager::Create(" + quoted(bi->Name()) + ")";
    if (bi->Type() != BMM_TRUE_32 && bi->Type() != BMM_FLOAT_RGBA_32) {
        fail(where + ": unsupported bitmap type " + std::to_string(bi->Type()));
        return nullptr;
    }
    const std::string size = std::to_string(bi->Width()) + " x " + std::to_string(bi->Height());
    if (bi->Width() <= 0 || bi->Height() <= 0) {
        fail(where + ": size " + size + " is not positive");
        return nullptr;
    }
    // The pixel product is taken in 64 bits so two large sides cannot overflow int before the
    // limit is compared.
    if (bi->Width() > BMM_MAX_SIDE || bi->Height() > BMM_MAX_SIDE ||
        std::int64_t(bi->Width()) * bi->Height() > BMM_MAX_PIXELS) {
        fail(where + ": size " + size + " is too large");
        return nullptr;
    }
    if (!(bi->Gamma() > 0.f) || !std::isfinite(bi->Gamma())) {
        fail(where + ": gamma " + std::to_string(bi->Gamma()) + " is not positive");
        return nullptr;
    }
    try {
        // The pixel vectors may throw bad_alloc here; that is turned into a null answer with a
        // reason.
        return new Bitmap(*bi);
    } catch (const std::bad_alloc&) {
        fail(where + ": out of memory for " + size + " pixels");
        return nullptr;
    }
}

Bitmap* BitmapManager::Load(BitmapInfo* bi, BMMRES* status) {
    BMMRES dummy;
    // The status pointer is optional; without one the result goes to a local.
    BMMRES& st = status ? *status : dummy;
    if (!bi) {
        fail("BitmapManager::Load: no BitmapInfo");
        st = BMMRES_INTERNALERROR;
        return nullptr;
    }
    maxsdk_image::LoadedImage img;
    std::string error;
    auto io = maxsdk_image::readImage(ToUTF8(bi->Name()), BMM_MAX_SIDE, BMM_MAX_PIXELS, img, error);
    if (io != maxsdk_image::IoStatus::Ok) {
        fail("BitmapManager::Load: " + error);
        // lastError was just set by fail, so the file's entry carries the same reason.
        noteLoadError(bi->Name(), lastError);
        st = statusFor(io);
        return nullptr;
    }
    // Images of 2 or 4 channels carry alpha as their last channel.
    const bool alpha = img.channels == 2 || img.channels == 4;
    // A copy takes the file's size, storage and alpha flag, and is written back to *bi only once
    // the pixels are in, so a failed load leaves the caller's info as it was. The storage follows
    // the file (8-bit or float), whatever type bi asked for.
    BitmapInfo made = *bi;
    made.SetWidth(img.width);
    made.SetHeight(img.height);
    made.SetType(img.eightBit ? BMM_TRUE_32 : BMM_FLOAT_RGBA_32);
    made.ResetFlags(MAP_HAS_ALPHA);
    if (alpha) made.SetFlags(MAP_HAS_ALPHA);
    Bitmap* bm = Create(&made);
    if (!bm) {
        noteLoadError(bi->Name(), lastError);
        // Create refusing the read image (for example when out of memory) is reported as a memory
        // error.
        st = BMMRES_MEMORYERROR;
        return nullptr;
    }
    const std::size_t n = std::size_t(img.width) * std::size_t(img.height);
    const std::size_t ch = std::size_t(img.channels);
    // Grey spreads to RGB; a missing alpha is opaque.
    auto channel = [&](std::size_t p, int c, auto&& fetch, auto one) {
        // Example: grey with alpha (2 channels) reads R, G and B from p * 2 and alpha from p * 2 +
        // 1; an RGB file (3 channels) gets the opaque value as alpha.
        if (c == 3) return alpha ? fetch(p * ch + ch - 1) : one;
        return fetch(p * ch + (ch < 3 ? 0 : std::size_t(c)));
    };
    if (img.eightBit) {
        auto at = [&](std::size_t i) { return img.bytes[i]; };
        for (std::size_t p = 0; p < n; ++p)
            bm->bytes_[p] = {channel(p, 0, at, BYTE(255)), channel(p, 1, at, BYTE(255)),
                             channel(p, 2, at, BYTE(255)), channel(p, 3, at, BYTE(255))};
    } else {
        auto at = [&](std::size_t i) { return img.floats[i]; };
        for (std::size_t p = 0; p < n; ++p)
            bm->floats_[p] = {channel(p, 0, at, 1.f), channel(p, 1, at, 1.f), channel(p, 2, at, 1.f),
                              channel(p, 3, at, 1.f)};
    }
    *bi = made;
    st = BMMRES_SUCCESS;
    return bm;
}

MSTR BitmapManager::GetLastErrorText() const { return lastError; }

std::vector<MSTR> BitmapManager::TakeLoadErrors() {
    std::lock_guard<std::mutex> hold(loadErrors.lock);
    std::vector<MSTR> out;
    // Only the reasons are returned, oldest first, and the list is emptied.
    for (auto& e : loadErrors.entries)
        out.push_back(std::move(e.second));
    loadErrors.entries.clear();
    return out;
}

namespace {
BitmapManager theManager;
}
// Every user of TheManager shares this one static manager.
BitmapManager* TheManager = &theManager;
