#pragma once

#include <quenra/String.h>
#include <quenra/Vector.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Quenra {

/// Linear colour with alpha, as image lookups answer it.
struct Rgba {
    float r = 0.f, g = 0.f, b = 0.f, a = 0.f;
    constexpr bool operator==(const Rgba&) const = default;
};

/// Told when the image behind a handle changes: its file was changed on disk and read again, or a
/// reload was forced. Called on the thread that noticed the change (never on a render thread during
/// evaluation); an observer may add or remove observers from inside the call.
class ImageTextureObserver {
public:
    virtual ~ImageTextureObserver();
    virtual void onImageTextureChanged() = 0;
};

/// Linear RGBA float pixels of an image at one gamma, top row first, with box-filtered mip levels
/// down to 1x1. Immutable once built.
struct ImagePlane {
    struct Level {
        int width = 0, height = 0;
        std::vector<float> rgba;
    };
    std::vector<Level> levels;
};

/// One image as read from its file: the decoded pixels in the file's own sample type (8-bit,
/// 16-bit or float), or the reason it could not be read. Immutable once loaded.
class ImageData {
public:
    enum class Sample { UINT8, UINT16, FLOAT };

    /// Reads path through OpenImageIO. Never throws for bad files: the result then carries the reason.
    static std::shared_ptr<const ImageData> load(const String& path);

    bool isValid() const { return mError.empty() && mWidth > 0; }
    const String& getErrorMessage() const { return mError; }
    int getWidth() const { return mWidth; }
    int getHeight() const { return mHeight; }
    /// Channels kept from the file (1 grey, 2 grey + alpha, 3 RGB, 4 RGBA).
    int getChannels() const { return mChannels; }
    bool hasAlpha() const { return mAlpha; }
    Sample getSample() const { return mSample; }
    /// Integer files are sRGB-encoded, floating-point files linear.
    bool isLinearByDefault() const { return mSample == Sample::FLOAT; }

    /// The pixels decoded at gamma (v to the power gamma; 0: automatic, the sRGB curve for integer
    /// files and linear for floating-point ones). Built once per gamma, in parallel; thread-safe.
    /// Empty for an invalid image.
    std::shared_ptr<const ImagePlane> getPlane(float gamma) const;
    /// The sample as stored, converted to 0..1 (integers) without gamma; channel < getChannels().
    float getRawSample(int x, int y, int channel) const;

private:
    struct PlaneCache;
    ImageData();

    int mWidth = 0, mHeight = 0, mChannels = 0;
    bool mAlpha = false;
    Sample mSample = Sample::UINT8;
    std::vector<unsigned char> mPixels;
    String mError;
    std::shared_ptr<PlaneCache> mPlanes;
};

namespace detail {
struct ImageCacheEntry;
}

/// Shared handle to one file of the image cache. Copies share the entry; the cache keeps an entry only
/// while some handle holds it. Tests true when it holds an entry, whether or not the file loaded.
class ImageTextureHandle {
public:
    ImageTextureHandle() = default;
    explicit operator bool() const { return mEntry != nullptr; }

    /// The file loaded; false for an empty handle.
    bool isValid() const;
    /// Why the file did not load; empty when it did or for an empty handle.
    String getErrorMessage() const;
    /// Width and height in pixels; (0, 0) when not loaded.
    Pixel getResolution() const;
    /// The full path the cache knows the file by; empty for an empty handle.
    String getPath() const;
    /// The current image; null for an empty handle. A reload replaces it; holders of the old one keep it.
    std::shared_ptr<const ImageData> getData() const;

    /// Observers are held by pointer; remove one before it is destroyed. Adding twice keeps one entry.
    void addObserver(ImageTextureObserver* observer) const;
    void removeObserver(ImageTextureObserver* observer) const;

    bool operator==(const ImageTextureHandle& o) const { return mEntry == o.mEntry; }

private:
    friend class ImageCache;
    explicit ImageTextureHandle(std::shared_ptr<detail::ImageCacheEntry> entry) : mEntry(std::move(entry)) {}
    std::shared_ptr<detail::ImageCacheEntry> mEntry;
};

/// The process-wide image cache shared by the renderer and the maps: one read per file while any
/// handle holds it. Thread-safe.
class ImageCache {
public:
    /// The handle of the file at path (made absolute and normalised). The file is read on first
    /// request, and read again when its size or modification time changed since (observers are
    /// then told). A file that fails to load gives a handle whose isValid() is false.
    static ImageTextureHandle get(const String& path);
    /// Checks every held file on disk and reads again those that changed; tells their observers.
    /// Returns the number of files read again.
    static int refresh();
    /// Reads the file again even if unchanged and tells its observers; false when no handle holds it.
    static bool reload(const String& path);
    /// Files read so far, process-wide (diagnostics and tests).
    static std::size_t getReadCount();
};

} // namespace Quenra
