#pragma once

#include <quenra/ImageTexture.h>
#include <quenra/Matrix.h>
#include <quenra/ShadeContext.h>
#include <quenra/Xml.h>

#include <bit>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include <emmintrin.h>

namespace Quenra {

class IResourceManager;

namespace detail {

// floor(x) without a library call (x86-64 has no rounding instruction before SSE4.1); floats of
// 2^23 and beyond, infinities and NaN are whole already and come back unchanged.
inline float floorOf(float x) {
    if (!(std::fabs(x) < 8388608.f)) return x;
    float i = float(int(x));
    return i > x ? i - 1.f : i;
}

// The four channels of a texel as one vector: a texel is four floats, so each corner of a bilinear
// lookup is one load and the weighting four vector operations instead of sixteen scalar ones.
typedef float Float4 __attribute__((vector_size(16)));
typedef int Int4 __attribute__((vector_size(16)));
typedef unsigned Uint4 __attribute__((vector_size(16)));

inline Float4 load4(const float* p) {
    Float4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Bilinear interpolation of texels xa, xb (columns) of rows a and b, fx and fy the fractions towards
// xb and b; every bilinear lookup of the core goes through here. As three linear interpolations: a
// constant stretch of the image comes back exactly.
inline Float4 bilinearTexels(const float* rowA, const float* rowB, std::size_t xa, std::size_t xb, float fx,
                             float fy) {
    Float4 a0 = load4(rowA + xa * 4), b0 = load4(rowB + xa * 4);
    Float4 a = a0 + (load4(rowA + xb * 4) - a0) * fx, b = b0 + (load4(rowB + xb * 4) - b0) * fx;
    return a + (b - a) * fy;
}

} // namespace detail

/// Red, green, blue and alpha in the lanes of one SIMD register.
using Rgba4 = detail::Float4;

/// An image texture: a UVW transform, tiling, crop or place, interpolation and blur over an image of
/// the cache. A plain value: configure on one thread, then evaluate from any number of threads.
/// Texture space has u to the right and v upwards; the image's top row is at v = 1.
class TextureShader {
public:
    enum Interpolation { INTERPOLATION_BILINEAR = 0, INTERPOLATION_BICUBIC = 1, INTERPOLATION_NEAREST = 2 };
    enum Tiling { TILING_NONE = 0, TILING_REPEAT = 1, TILING_MIRROR = 2 };
    enum EnvironmentMapping { ENVIRONMENT_SPHERICAL = 0, ENVIRONMENT_SCREEN = 1 };
    enum ClipMode { CLIP_NONE = 0, CLIP_CROP = 1, CLIP_PLACE = 2 };

    struct Config {
        /// Gamma that decodes integer files with the sRGB curve and leaves floating-point files linear.
        static constexpr float GAMMA_AUTOMATIC = 0.f;

        /// Applied to the looked-up UVW before tiling; a mirrored axis is expected doubled here.
        AffineTm uvwTransform = AffineTm::IDENTITY;
        int channel = 1;
        /// How the owner turns environment directions into UVW; kept for export.
        int environmentMapping = ENVIRONMENT_SPHERICAL;
        int interpolation = INTERPOLATION_BILINEAR;
        int tilingU = TILING_REPEAT, tilingV = TILING_REPEAT;
        /// Filter footprint in texels = blur * derivative footprint + blurOffset; footprints above one
        /// texel are filtered through the mip levels.
        float blur = 1.f;
        float blurOffset = 0.f;
        /// Direction, in radians from +u, of the second finite difference of evalBumpMap (the first
        /// is along +u); must not be parallel to u.
        float bumpAxisAngle = -1.5707964f;
        ImageTextureHandle image;
        /// Decoding gamma; GAMMA_AUTOMATIC or a positive value.
        float gamma = GAMMA_AUTOMATIC;
        /// Crop shows the rectangle over the whole UV square; place shows the whole image inside it
        /// and nothing outside. u0 < u1, v0 < v1 within [0, 1], v upwards.
        int clipMode = CLIP_NONE;
        float clipU0 = 0.f, clipV0 = 0.f, clipU1 = 1.f, clipV1 = 1.f;
    };

    TextureShader();
    TextureShader(const TextureShader&);
    TextureShader& operator=(const TextureShader&);
    ~TextureShader();

    /// The cache's handle of the image file at path (ImageCache::get).
    static ImageTextureHandle getImageTexture(const String& path);

    /// Takes the config and prepares the image at its gamma (decoding it the first time that gamma is
    /// asked for). Out-of-range enumerations, non-finite numbers and an empty or inverted clip
    /// rectangle are brought to the nearest sound value.
    void configure(const Config& config);
    const Config& getConfig() const { return mConfig; }
    /// True when an image is configured and loaded.
    bool isReady() const;

    /// The colour at uvw with the UVW change across one pixel (zero: no filtering). outside is set when
    /// the point falls outside a non-tiled axis or a placed image; the colour is then transparent
    /// black. imageSpace skips the UVW transform and tiling (uvw addresses the image directly).
    Rgba eval(const Pos& uvw, const Dir& duvw, bool& outside, bool imageSpace = false) const;
    /// The colour at the renderer's shading point, at the configured channel; filter off ignores the
    /// point's UVW derivative.
    Rgba eval(const IShadeContext& sc, bool filter, bool& outside) const {
        if (filter) return eval(sc.getUvw(mConfig.channel), sc.getDuvw(mConfig.channel), outside);
        return evalSharp(sc.getUvw(mConfig.channel), outside);
    }
    /// The colour at uvw without filtering, as eval(uvw, zero derivative, outside).
    Rgba evalSharp(const Pos& uvw, bool& outside) const {
        Rgba4 color;
        if (evalRepeat(uvw, color)) {
            outside = false;
            return {color[0], color[1], color[2], color[3]};
        }
        return evalSharpGeneric(uvw, outside);
    }
    /// evalSharp inline for the common render lookup: bilinear at the base level of an image that
    /// repeats on both axes, without crop or place or a blur offset beyond one texel, at a point
    /// within 2^23 of the origin. False, with color untouched, where that does not apply.
    [[gnu::always_inline]] inline bool evalRepeat(Pos uvw, Rgba4& color) const;
    /// Whether evalRepeat applies to this configuration (at points within 2^23 of the origin).
    bool hasRepeatLookup() const { return mRepeatTexels != nullptr; }
    /// World-space normal perturbation from finite differences of the filtered image's intensity
    /// ((r + g + b) / 3) along the channel's tangent frame, as height change per texel.
    Dir evalBumpMap(const IShadeContext& sc, bool& outside) const;

    /// Writes the element of this texture: class "Texture", the file (through resources when given),
    /// the transform and settings. False, with nothing written, when no image is loaded or the
    /// resource manager cannot store the file. imageSpace writes an identity transform.
    bool exportMap(IResourceManager* resources, XmlWriterNode node, bool imageSpace) const;

    /// The image at the configured gamma with derived lookup settings (internal to the core).
    struct Prepared;

private:
    Rgba evalSharpGeneric(const Pos& uvw, bool& outside) const;

    Config mConfig;
    std::shared_ptr<const Prepared> mPrepared;
    // The common render lookup (evalRepeat), prepared at configure: the transform's u and v rows as
    // lanes 0 and 1 of its diagonal, its other (x, y) terms, its z column and the translation, the
    // base level's size in lanes 0 and 1, its texels
    // (owned by mPrepared, so that copies stay valid together; null where the lookup does not apply).
    // The common render lookup (evalRepeat) where its corner (x0, y0) lies on the last column or row
    // or off the image; false for corners off the image.
    [[gnu::noinline]] bool evalRepeatBorder(int x0, int y0, float fx, float fy, Rgba4& color) const;

    detail::Float4 mRepeatTm[4] = {};
    detail::Float4 mRepeatSize = {};
    const float* mRepeatTexels = nullptr;
    std::size_t mRepeatRow = 0;                  // floats
    unsigned mRepeatLastX = 0, mRepeatLastY = 0; // the last column and row
    int mRepeatWidth = 0, mRepeatHeight = 0;
};

inline bool TextureShader::evalRepeat(Pos uvw, Rgba4& color) const {
    using detail::Float4;
    using detail::Int4;
    using detail::Uint4;
    const float* texels = mRepeatTexels;
    if (!texels) return false;
    // u and v in lanes 0 and 1 (lanes 2 and 3 unused), each summed in transformPoint's order:
    // (x, y) times the diagonal, plus (y, x) times the other terms; additions commute exactly.
    Float4 xy = {uvw.x, uvw.y, uvw.x, uvw.y};
    Float4 uv = xy * mRepeatTm[0] + Float4(_mm_shuffle_epi32(__m128i(xy), 0xb1)) * mRepeatTm[1] +
                mRepeatTm[2] * uvw.z + mRepeatTm[3];
    // Repeat tiling by the floor: what lies above the truncation, plus one where that rounded up.
    // u less its truncation is exact, so that adding one rounds as u less its floor does; the
    // steps are in that order for their shorter latency (the lookup's texel addresses wait for
    // them). The processor's truncation answers INT_MIN for NaN, infinities and magnitudes from
    // 2^31 on; their corners below then land far off the image, where evalRepeatBorder leaves them
    // to the general path. Below 2^31 floats from 2^23 on are whole and truncate exactly.
    const int one = std::bit_cast<int>(1.f);
    Float4 whole = __builtin_convertvector(Int4(_mm_cvttps_epi32(__m128(uv))), Float4);
    Float4 frac = (uv - whole) + Float4((whole > uv) & Int4{one, one, 0, 0});
    // Texel space, rows downwards: (u * width - 0.5, (1 - v) * height - 0.5), then its floor (x and
    // y lie in [-0.5, side - 0.5]); 1 - v as 1 plus v with its sign flipped.
    Float4 st = (Float4{0.f, 1.f, 0.f, 0.f} + Float4(Int4(frac) ^ Int4{0, INT_MIN, 0, 0})) * mRepeatSize -
                Float4{0.5f, 0.5f, 0.f, 0.f};
    Int4 corner = Int4(Uint4(_mm_cvttps_epi32(__m128(st))) + Uint4(st < 0.f));
    Float4 f = st - __builtin_convertvector(corner, Float4);
    // Off the one-texel border (all but a sliver of lookups) the second texel of each axis follows
    // the first; on it the corners wrap around.
    const unsigned x0 = unsigned(corner[0]), y0 = unsigned(corner[1]);
    if (x0 >= mRepeatLastX || y0 >= mRepeatLastY) [[unlikely]]
        return evalRepeatBorder(int(x0), int(y0), f[0], f[1], color);
    const float* rowA = texels + std::size_t(y0) * mRepeatRow;
    color = detail::bilinearTexels(rowA, rowA + mRepeatRow, x0, std::size_t(x0) + 1, f[0], f[1]);
    return true;
}

} // namespace Quenra
