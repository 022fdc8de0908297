#include <quenra/ImageTexture.h>

#include <OpenImageIO/imageio.h>
#include <sys/mman.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <unordered_map>

namespace Quenra {

ImageTextureObserver::~ImageTextureObserver() = default;

namespace {

// Largest images read; beyond them a hostile header could ask for any amount of memory.
constexpr int MAX_SIDE = 1 << 16;
constexpr std::int64_t MAX_PIXELS = std::int64_t(1) << 28;

// Sizes texels for n floats. Lookups land anywhere in a level, so a large one asks for huge pages
// (before it is first touched): a lookup then seldom misses the TLB as well as the data cache.
void allocateTexels(std::vector<float>& texels, std::size_t n) {
    texels.reserve(n);
#ifdef MADV_HUGEPAGE
    constexpr std::uintptr_t HUGE_PAGE = std::uintptr_t(2) << 20;
    auto begin = reinterpret_cast<std::uintptr_t>(texels.data());
    std::uintptr_t first = (begin + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    std::uintptr_t last = (begin + n * sizeof(float)) & ~(HUGE_PAGE - 1);
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE); // a hint only
#endif
    texels.resize(n);
}

// TGA alpha kinds that say the fourth channel carries no opacity (none, undefined to ignore,
// undefined to retain).
bool tgaAlphaMeaningless(const OIIO::ImageSpec& layout) {
    int kind = layout.get_int_attribute("targa:alpha_type", -1);
    return kind >= 0 && kind <= 2;
}

float srgbToLinear(float v) { return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f); }

// gamma 0: the sRGB curve.
float decode(float v, float gamma) {
    if (gamma == 0.f) return srgbToLinear(v);
    if (gamma == 1.f) return v;
    return std::copysign(std::pow(std::fabs(v), gamma), v);
}

String trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return String(std::move(text));
}

struct FileStamp {
    bool exists = false;
    std::uintmax_t size = 0;
    std::filesystem::file_time_type time{};
    bool operator==(const FileStamp&) const = default;
};

FileStamp stampOf(const std::string& path) {
    std::error_code ec;
    FileStamp s;
    auto status = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::is_regular_file(status)) return s;
    s.size = std::filesystem::file_size(path, ec);
    if (ec) return s;
    s.time = std::filesystem::last_write_time(path, ec);
    if (ec) return s;
    s.exists = true;
    return s;
}

std::atomic<std::size_t> readCount{0};

} // namespace

struct ImageData::PlaneCache {
    std::mutex mutex;
    std::map<float, std::shared_ptr<const ImagePlane>> planes;
};

ImageData::ImageData() : mPlanes(std::make_shared<PlaneCache>()) {}

std::shared_ptr<const ImageData> ImageData::load(const String& path) {
    std::shared_ptr<ImageData> img(new ImageData());
    ++readCount;
    auto fail = [&](String reason) {
        img->mError = reason.empty() ? String("Unknown error") : reason;
        img->mWidth = img->mHeight = img->mChannels = 0;
        img->mPixels.clear();
        return img;
    };
    if (path.empty()) return fail("No file name given");
    if (!stampOf(path.str()).exists) return fail("File does not exist");

    OIIO::ImageSpec hints;
    hints.attribute("oiio:UnassociatedAlpha", 1); // maps keep colours not multiplied by alpha
    // Opened in two steps so that the reader hands back the file's layout as it opens it.
    OIIO::ImageSpec layout;
    auto in = OIIO::ImageInput::create(path.str(), false, &hints);
    if (!in) return fail(trimmed(OIIO::geterror()));
    if (!in->open(path.str(), layout, hints)) return fail(trimmed(in->geterror()));
    if (layout.width <= 0 || layout.height <= 0 || layout.nchannels <= 0) return fail("Image has no pixels");
    if (layout.width > MAX_SIDE || layout.height > MAX_SIDE ||
        std::int64_t(layout.width) * layout.height > MAX_PIXELS)
        return fail("Image too large (" + String::fromNumber(layout.width) + " * " +
                    String::fromNumber(layout.height) + ")");

    int alpha = layout.alpha_channel;
    if (alpha >= 4 || tgaAlphaMeaningless(layout)) alpha = -1;
    int keep = std::min(layout.nchannels, 4);
    // Colour channels come first; an alpha channel the file puts elsewhere among the first four is
    // read but ignored beyond its flag.
    OIIO::TypeDesc type = OIIO::TypeDesc::FLOAT;
    img->mSample = Sample::FLOAT;
    if (layout.channelformats.empty()) {
        if (layout.format == OIIO::TypeDesc::UINT8) {
            type = OIIO::TypeDesc::UINT8;
            img->mSample = Sample::UINT8;
        } else if (layout.format == OIIO::TypeDesc::UINT16) {
            type = OIIO::TypeDesc::UINT16;
            img->mSample = Sample::UINT16;
        } else if (layout.format.basetype != OIIO::TypeDesc::FLOAT &&
                   layout.format.basetype != OIIO::TypeDesc::HALF &&
                   layout.format.basetype != OIIO::TypeDesc::DOUBLE) {
            // Other integer formats convert to 16 bits, keeping them on the sRGB side.
            type = OIIO::TypeDesc::UINT16;
            img->mSample = Sample::UINT16;
        }
    }
    img->mWidth = layout.width;
    img->mHeight = layout.height;
    img->mChannels = keep;
    img->mAlpha = alpha >= 0 && alpha < keep;
    if (img->mAlpha && alpha != keep - 1) img->mAlpha = false; // alpha must be the last kept channel
    std::size_t bytes =
        std::size_t(layout.width) * std::size_t(layout.height) * std::size_t(keep) * type.size();
    try {
        img->mPixels.resize(bytes);
    } catch (const std::bad_alloc&) {
        return fail("Not enough memory for the image");
    }
    // A JPEG reader fills in what a cut-short file lacks and only leaves a message behind.
    if (!in->read_image(0, 0, 0, keep, type, img->mPixels.data()) || in->has_error())
        return fail(trimmed(in->geterror()));
    in->close();
    return img;
}

float ImageData::getRawSample(int x, int y, int channel) const {
    std::size_t i = (std::size_t(y) * std::size_t(mWidth) + std::size_t(x)) * std::size_t(mChannels) +
                    std::size_t(channel);
    switch (mSample) {
    case Sample::UINT8:
        return float(mPixels[i]) / 255.f;
    case Sample::UINT16: {
        std::uint16_t v;
        std::memcpy(&v, mPixels.data() + 2 * i, 2);
        return float(v) / 65535.f;
    }
    case Sample::FLOAT: {
        float v;
        std::memcpy(&v, mPixels.data() + 4 * i, 4);
        return v;
    }
    }
    return 0.f;
}

std::shared_ptr<const ImagePlane> ImageData::getPlane(float gamma) const {
    if (!isValid()) return nullptr;
    if (!(gamma > 0.f) || !std::isfinite(gamma)) gamma = 0.f;
    if (gamma == 0.f && isLinearByDefault()) gamma = 1.f;
    std::lock_guard lock(mPlanes->mutex);
    auto& slot = mPlanes->planes[gamma];
    if (slot) return slot;

    auto plane = std::make_shared<ImagePlane>();
    ImagePlane::Level base;
    base.width = mWidth;
    base.height = mHeight;
    allocateTexels(base.rgba, std::size_t(mWidth) * std::size_t(mHeight) * 4);
    // Integer samples decode through a table; the table of 16-bit files has 65536 entries.
    std::vector<float> lut;
    if (mSample != Sample::FLOAT) {
        int n = mSample == Sample::UINT8 ? 256 : 65536;
        lut.resize(std::size_t(n));
        for (int i = 0; i < n; ++i)
            lut[std::size_t(i)] = decode(float(i) / float(n - 1), gamma);
    }
    const int nch = mChannels;
    const bool alpha = mAlpha;
    const int colours = alpha ? nch - 1 : nch;
    // The planes' lock is held across the loops: isolated, a thread waiting for them cannot pick up
    // an outer task (a render loop's) that would ask this image for a plane and block on the lock
    // that thread already holds.
    tbb::this_task_arena::isolate([&] {
        tbb::parallel_for(0, mHeight, [&](int y) {
            float* out = base.rgba.data() + std::size_t(y) * std::size_t(mWidth) * 4;
            for (int x = 0; x < mWidth; ++x, out += 4) {
                float c[4] = {0.f, 0.f, 0.f, 0.f};
                std::size_t i = (std::size_t(y) * std::size_t(mWidth) + std::size_t(x)) * std::size_t(nch);
                for (int k = 0; k < nch; ++k) {
                    bool isAlpha = alpha && k == nch - 1;
                    switch (mSample) {
                    case Sample::UINT8:
                        c[k] = isAlpha ? float(mPixels[i + std::size_t(k)]) / 255.f
                                       : lut[mPixels[i + std::size_t(k)]];
                        break;
                    case Sample::UINT16: {
                        std::uint16_t v;
                        std::memcpy(&v, mPixels.data() + 2 * (i + std::size_t(k)), 2);
                        c[k] = isAlpha ? float(v) / 65535.f : lut[v];
                        break;
                    }
                    case Sample::FLOAT: {
                        float v;
                        std::memcpy(&v, mPixels.data() + 4 * (i + std::size_t(k)), 4);
                        if (!std::isfinite(v)) v = 0.f; // NaN and infinity would poison every filter
                        c[k] = isAlpha ? v : decode(v, gamma);
                        break;
                    }
                    }
                }
                if (colours >= 3) {
                    out[0] = c[0], out[1] = c[1], out[2] = c[2];
                } else {
                    out[0] = out[1] = out[2] = c[0];
                }
                out[3] = alpha ? c[nch - 1] : 1.f;
            }
        });
        plane->levels.push_back(std::move(base));
        while (plane->levels.back().width > 1 || plane->levels.back().height > 1) {
            const ImagePlane::Level& src = plane->levels.back();
            ImagePlane::Level dst;
            dst.width = std::max(1, src.width / 2);
            dst.height = std::max(1, src.height / 2);
            allocateTexels(dst.rgba, std::size_t(dst.width) * std::size_t(dst.height) * 4);
            tbb::parallel_for(0, dst.height, [&](int y) {
                int y0 = std::min(2 * y, src.height - 1), y1 = std::min(2 * y + 1, src.height - 1);
                for (int x = 0; x < dst.width; ++x) {
                    int x0 = std::min(2 * x, src.width - 1), x1 = std::min(2 * x + 1, src.width - 1);
                    auto at = [&](int xx, int yy) {
                        return src.rgba.data() +
                               (std::size_t(yy) * std::size_t(src.width) + std::size_t(xx)) * 4;
                    };
                    float* o =
                        dst.rgba.data() + (std::size_t(y) * std::size_t(dst.width) + std::size_t(x)) * 4;
                    for (int k = 0; k < 4; ++k)
                        o[k] = 0.25f * (at(x0, y0)[k] + at(x1, y0)[k] + at(x0, y1)[k] + at(x1, y1)[k]);
                }
            });
            plane->levels.push_back(std::move(dst));
        }
    });
    slot = plane;
    return slot;
}

namespace detail {

struct ImageCacheEntry {
    std::string path;
    std::mutex mutex; // data and stamp; held while the file is read, so that a file is read once
    std::shared_ptr<const ImageData> data;
    FileStamp stamp;
    // Held while observers are told, and to change the list, so that a removed observer is never
    // called afterwards; recursive because an observer may change the list from inside its call.
    std::recursive_mutex observerMutex;
    std::vector<ImageTextureObserver*> observers;

    void notify() {
        std::lock_guard lock(observerMutex);
        auto list = observers;
        for (ImageTextureObserver* o : list)
            if (std::find(observers.begin(), observers.end(), o) != observers.end())
                o->onImageTextureChanged();
    }
    // Reads the file when never read, when forced, or when it changed on disk. Answers whether the
    // image was replaced after an earlier read.
    bool update(bool force) {
        std::lock_guard lock(mutex);
        FileStamp now = stampOf(path);
        if (data && !force && now == stamp) return false;
        bool replaced = data != nullptr;
        stamp = now;
        data = ImageData::load(String(path));
        return replaced;
    }
};

} // namespace detail

namespace {

struct Cache {
    std::mutex mutex;
    std::unordered_map<std::string, std::weak_ptr<detail::ImageCacheEntry>> entries;

    std::vector<std::shared_ptr<detail::ImageCacheEntry>> live() {
        std::lock_guard lock(mutex);
        std::vector<std::shared_ptr<detail::ImageCacheEntry>> out;
        for (auto it = entries.begin(); it != entries.end();) {
            if (auto e = it->second.lock()) {
                out.push_back(std::move(e));
                ++it;
            } else {
                it = entries.erase(it);
            }
        }
        return out;
    }
};

Cache& cache() {
    static Cache c;
    return c;
}

std::string cacheKey(const String& path) {
    if (path.empty()) return {};
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(std::filesystem::path(path.str()), ec);
    if (ec) return path.str();
    return p.lexically_normal().string();
}

} // namespace

ImageTextureHandle ImageCache::get(const String& path) {
    std::string key = cacheKey(path);
    std::shared_ptr<detail::ImageCacheEntry> entry;
    {
        Cache& c = cache();
        std::lock_guard lock(c.mutex);
        auto& slot = c.entries[key];
        entry = slot.lock();
        if (!entry) {
            entry = std::make_shared<detail::ImageCacheEntry>();
            entry->path = key;
            slot = entry;
        }
    }
    if (entry->update(false)) entry->notify();
    return ImageTextureHandle(entry);
}

int ImageCache::refresh() {
    int count = 0;
    for (auto& e : cache().live()) {
        if (e->update(false)) {
            ++count;
            e->notify();
        }
    }
    return count;
}

bool ImageCache::reload(const String& path) {
    std::string key = cacheKey(path);
    for (auto& e : cache().live()) {
        if (e->path == key) {
            e->update(true);
            e->notify();
            return true;
        }
    }
    return false;
}

std::size_t ImageCache::getReadCount() { return readCount.load(); }

bool ImageTextureHandle::isValid() const {
    auto d = getData();
    return d && d->isValid();
}

String ImageTextureHandle::getErrorMessage() const {
    auto d = getData();
    return d ? d->getErrorMessage() : String();
}

Pixel ImageTextureHandle::getResolution() const {
    auto d = getData();
    return d && d->isValid() ? Pixel{d->getWidth(), d->getHeight()} : Pixel{};
}

String ImageTextureHandle::getPath() const { return mEntry ? String(mEntry->path) : String(); }

std::shared_ptr<const ImageData> ImageTextureHandle::getData() const {
    if (!mEntry) return nullptr;
    std::lock_guard lock(mEntry->mutex);
    return mEntry->data;
}

void ImageTextureHandle::addObserver(ImageTextureObserver* observer) const {
    if (!mEntry || !observer) return;
    std::lock_guard lock(mEntry->observerMutex);
    auto& list = mEntry->observers;
    if (std::find(list.begin(), list.end(), observer) == list.end()) list.push_back(observer);
}

void ImageTextureHandle::removeObserver(ImageTextureObserver* observer) const {
    if (!mEntry) return;
    std::lock_guard lock(mEntry->observerMutex);
    auto& list = mEntry->observers;
    list.erase(std::remove(list.begin(), list.end(), observer), list.end());
}

} // namespace Quenra
