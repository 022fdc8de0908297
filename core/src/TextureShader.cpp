/*
 * Samples an image texture for shading. configure cleans a Config, replacing out-of-range choices
 * and non-finite numbers, then builds a Prepared snapshot holding the image plane, wrap flags,
 * clip scales and a sharp sampler chosen ahead of time. It also fills the cached fields used by
 * the repeat-bilinear border lookup. eval applies the UVW transform and its footprint, then
 * sampleTransformed tiles, clips, picks a mip level and interpolates. evalBumpMap takes central
 * differences of that lookup, and exportMap writes the settings to XML. Until configure has
 * produced a valid plane, every evaluation returns a default value.
 */
#include <quenra/ResourceManager.h>
#include <quenra/ShadeContext.h>
#include <quenra/TextureShader.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>

namespace Quenra {

// Defined here so that the interface's type information is emitted with this library.
IResourceManager::~IResourceManager() = default;

namespace {

using Level = ImagePlane::Level;

using detail::floorOf;

// Index of texel i on an axis of n texels: wrapped for repeating axes, else clamped to the edge.
inline int texelIndex(int i, int n, bool wrap) {
    if (i >= 0 && i < n) [[likely]]
        return i;
    if (wrap) {
        // The modulo keeps the sign of i, so for n = 4, i = -1 gives -1, and adding n gives 3; n
        // must be positive.
        i %= n;
        return i < 0 ? i + n : i;
    }
    // Clamping example: for n = 4, i = -2 gives 0 and i = 7 gives 3.
    return i < 0 ? 0 : n - 1;
}

inline const float* texel(const Level& l, int x, int y) {
    // Texels are stored row by row with four floats each, and the offset is computed in size_t so
    // that large images do not overflow int.
    return l.rgba.data() + (std::size_t(y) * std::size_t(l.width) + std::size_t(x)) * 4;
}

inline Rgba nearest(const Level& l, float s, float t, bool wrapU, bool wrapV) {
    // Each texel covers [i/width, (i+1)/width). s = 1 lands on index width, which wraps to 0 when
    // repeating and otherwise clamps to width - 1.
    int x = texelIndex(int(floorOf(s * float(l.width))), l.width, wrapU);
    int y = texelIndex(int(floorOf(t * float(l.height))), l.height, wrapV);
    const float* p = texel(l, x, y);
    return {p[0], p[1], p[2], p[3]};
}

inline Rgba bilinear(const Level& l, float s, float t, bool wrapU, bool wrapV) {
    // The half-texel shift puts texel centres at whole numbers. For width 4 and s = 0.5, x = 1.5,
    // so texels 1 and 2 are blended with fraction 0.5.
    float x = s * float(l.width) - 0.5f, y = t * float(l.height) - 0.5f;
    float fx0 = floorOf(x), fy0 = floorOf(y);
    int x0 = int(fx0), y0 = int(fy0);
    int xa = texelIndex(x0, l.width, wrapU), xb = texelIndex(x0 + 1, l.width, wrapU);
    int ya = texelIndex(y0, l.height, wrapV), yb = texelIndex(y0 + 1, l.height, wrapV);
    // Both rows are located once, and the column indices and fractions pick the four texels within
    // them.
    const float* rowA = l.rgba.data() + std::size_t(ya) * std::size_t(l.width) * 4;
    const float* rowB = l.rgba.data() + std::size_t(yb) * std::size_t(l.width) * 4;
    detail::Float4 c = detail::bilinearTexels(rowA, rowB, std::size_t(xa), std::size_t(xb), x - fx0, y - fy0);
    return {c[0], c[1], c[2], c[3]};
}

// Catmull-Rom weights: the curve passes through the texel values.
inline void cubicWeights(float f, float w[4]) {
    // The four weights always sum to 1. At f = 0 they are {0, 1, 0, 0}, so the texel is reproduced
    // exactly; the negative outer lobes can push results beyond the range of the texels.
    float f2 = f * f, f3 = f2 * f;
    w[0] = 0.5f * (-f3 + 2.f * f2 - f);
    w[1] = 0.5f * (3.f * f3 - 5.f * f2 + 2.f);
    w[2] = 0.5f * (-3.f * f3 + 4.f * f2 + f);
    w[3] = 0.5f * (f3 - f2);
}

inline Rgba bicubic(const Level& l, float s, float t, bool wrapU, bool wrapV) {
    float x = s * float(l.width) - 0.5f, y = t * float(l.height) - 0.5f;
    float fx0 = floorOf(x), fy0 = floorOf(y);
    float wx[4], wy[4];
    cubicWeights(x - fx0, wx);
    cubicWeights(y - fy0, wy);
    // The four taps span from floor - 1 to floor + 2 on each axis.
    int x0 = int(fx0) - 1, y0 = int(fy0) - 1;
    int xs[4];
    for (int i = 0; i < 4; ++i)
        xs[i] = texelIndex(x0 + i, l.width, wrapU);
    float acc[4] = {0.f, 0.f, 0.f, 0.f};
    for (int j = 0; j < 4; ++j) {
        int yy = texelIndex(y0 + j, l.height, wrapV);
        for (int i = 0; i < 4; ++i) {
            const float* p = texel(l, xs[i], yy);
            float w = wx[i] * wy[j];
            for (int k = 0; k < 4; ++k)
                acc[k] += p[k] * w;
        }
    }
    return {acc[0], acc[1], acc[2], acc[3]};
}

template <int INTERPOLATION>
inline Rgba lookup(const Level& l, float s, float t, bool wrapU, bool wrapV) {
    // Resolved at compile time; any value other than nearest or bicubic gives bilinear.
    if constexpr (INTERPOLATION == TextureShader::INTERPOLATION_NEAREST)
        return nearest(l, s, t, wrapU, wrapV);
    else if constexpr (INTERPOLATION == TextureShader::INTERPOLATION_BICUBIC)
        return bicubic(l, s, t, wrapU, wrapV);
    else
        return bilinear(l, s, t, wrapU, wrapV);
}

inline Rgba lerp(const Rgba& a, const Rgba& b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

// Brings u into the image's [0, 1] by the axis's tiling; false when it falls outside.
inline bool tile(float& u, int tiling) {
    switch (tiling) {
    case TextureShader::TILING_NONE:
        return u >= 0.f && u <= 1.f;
    case TextureShader::TILING_MIRROR: {
        float m = u - 2.f * floorOf(u * 0.5f);
        u = m > 1.f ? 2.f - m : m;
        return true;
    }
    default:
        u -= floorOf(u);
        return true;
    }
}

// Replaces NaN and both infinities.
float finiteOr(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

const char* tilingName(int t) {
    return t == TextureShader::TILING_NONE ? "none" : t == TextureShader::TILING_MIRROR ? "mirror" : "repeat";
}

} // namespace

// Built once per configure and read by lookups. The shared pointers keep the image data and its
// plane alive for as long as this snapshot exists.
struct TextureShader::Prepared {
    std::shared_ptr<const ImageData> data;
    std::shared_ptr<const ImagePlane> plane;
    // Set only for repeat tiling without clipping; mirror tiling folds u itself, so its neighbours
    // clamp at the edge.
    bool wrapU = false, wrapV = false; // neighbours of edge texels wrap around
    // Width and height of the clip rectangle; configure keeps both non-negative.
    float clipScaleU = 1.f, clipScaleV = 1.f;
    // The lookup of a point without footprint at transformed (u, v): chosen at configure, so that
    // the common render lookup runs without the branches of every setting.
    Rgba (*sampleSharp)(const TextureShader::Config&, const Prepared&, float u, float v,
                        bool& outside) = nullptr;
};

TextureShader::TextureShader() = default;
TextureShader::TextureShader(const TextureShader&) = default;
TextureShader& TextureShader::operator=(const TextureShader&) = default;
TextureShader::~TextureShader() = default;

ImageTextureHandle TextureShader::getImageTexture(const String& path) { return ImageCache::get(path); }

namespace {

// The colour at (u, v) after the UVW transform, with the footprint (du, dv) in the same space.
// Instantiated per interpolation so that the lookup inlines into it: render threads call this once
// per texture lookup.
template <int INTERPOLATION>
Rgba sampleTransformed(const TextureShader::Config& c, const TextureShader::Prepared& p, float u, float v,
                       float du, float dv, bool& outside, bool imageSpace) {
    outside = false;
    // A non-finite coordinate is reported as outside and gives the default colour.
    if (!std::isfinite(u) || !std::isfinite(v)) [[unlikely]] {
        outside = true;
        return {};
    }
    // Image space skips tiling, so only [0, 1] on both axes is accepted.
    if (imageSpace) {
        if (u < 0.f || u > 1.f || v < 0.f || v > 1.f) {
            outside = true;
            return {};
        }
    } else if (!tile(u, c.tilingU) || !tile(v, c.tilingV)) {
        outside = true;
        return {};
    }
    if (c.clipMode == TextureShader::CLIP_CROP) {
        // Crop maps the whole tile onto the clip rectangle and shrinks the footprint with it. With
        // clip U from 0.25 to 0.75, u = 1 reads image u 0.75.
        u = c.clipU0 + u * p.clipScaleU, du *= p.clipScaleU;
        v = c.clipV0 + v * p.clipScaleV, dv *= p.clipScaleV;
    } else if (c.clipMode == TextureShader::CLIP_PLACE) {
        // Place shows the whole image only inside the rectangle; a zero-width rectangle is
        // rejected before the division.
        if (u < c.clipU0 || u > c.clipU1 || v < c.clipV0 || v > c.clipV1 || p.clipScaleU <= 0.f ||
            p.clipScaleV <= 0.f) {
            outside = true;
            return {};
        }
        // With the rectangle from 0.25 to 0.75, u = 0.5 becomes (0.5 - 0.25) / 0.5 = 0.5, the
        // image centre.
        u = (u - c.clipU0) / p.clipScaleU, du /= p.clipScaleU;
        v = (v - c.clipV0) / p.clipScaleV, dv /= p.clipScaleV;
    }
    const auto& levels = p.plane->levels;
    const Level& base = levels[0];
    float s = u, t = 1.f - v; // image rows run downwards
    // The footprint is measured in base-level texels. Example: du = 0.01 at width 512 with blur 1
    // and offset 0 gives 5.12, so lod is about 2.36 and levels 2 and 3 are blended with f = 0.36.
    float footprint = c.blur * std::max(du * float(base.width), dv * float(base.height)) + c.blurOffset;
    // The negated test also sends a NaN footprint to the base level.
    if (!(footprint > 1.f)) [[likely]]
        return lookup<INTERPOLATION>(base, s, t, p.wrapU, p.wrapV);
    // The level is clamped to the last one, where the check below returns a single lookup without
    // blending.
    float lod = std::min(std::log2(footprint), float(levels.size() - 1));
    int l0 = int(lod);
    float f = lod - float(l0);
    Rgba a = lookup<INTERPOLATION>(levels[size_t(l0)], s, t, p.wrapU, p.wrapV);
    if (f <= 0.f || size_t(l0) + 1 >= levels.size()) return a;
    return lerp(a, lookup<INTERPOLATION>(levels[size_t(l0) + 1], s, t, p.wrapU, p.wrapV), f);
}

Rgba sampleTransformed(const TextureShader::Config& c, const TextureShader::Prepared& p, float u, float v,
                       float du, float dv, bool& outside, bool imageSpace) {
    // Runtime dispatch to the compiled variants; unknown values fall back to bilinear as in
    // configure.
    switch (c.interpolation) {
    case TextureShader::INTERPOLATION_NEAREST:
        return sampleTransformed<TextureShader::INTERPOLATION_NEAREST>(c, p, u, v, du, dv, outside,
                                                                       imageSpace);
    case TextureShader::INTERPOLATION_BICUBIC:
        return sampleTransformed<TextureShader::INTERPOLATION_BICUBIC>(c, p, u, v, du, dv, outside,
                                                                       imageSpace);
    default:
        return sampleTransformed<TextureShader::INTERPOLATION_BILINEAR>(c, p, u, v, du, dv, outside,
                                                                        imageSpace);
    }
}

// Bilinear at the base level without crop or place, per tiling pair: what the generic path does
// for a footprint of zero when the blur offset keeps to one texel.
template <int TILING_U, int TILING_V>
Rgba sharpBilinear(const TextureShader::Config&, const TextureShader::Prepared& p, float u, float v,
                   bool& outside) {
    // Both tilings are compile-time constants, so the switch in tile folds away.
    if (!std::isfinite(u) || !std::isfinite(v) || !tile(u, TILING_U) || !tile(v, TILING_V)) [[unlikely]] {
        outside = true;
        return {};
    }
    outside = false;
    // With no footprint and no clip, the generic path's footprint equals blurOffset, which
    // chooseSharpSampler ensures is at most 1, so the base level matches it.
    return bilinear(p.plane->levels[0], u, 1.f - v, p.wrapU, p.wrapV);
}

Rgba sharpGeneric(const TextureShader::Config& c, const TextureShader::Prepared& p, float u, float v,
                  bool& outside) {
    return sampleTransformed(c, p, u, v, 0.f, 0.f, outside, false);
}

template <int TILING_U>
auto sharpBilinearFor(int tilingV) {
    // tilingV values other than none and mirror give the repeat variant, matching the default
    // branch of tile.
    return tilingV == TextureShader::TILING_NONE     ? sharpBilinear<TILING_U, TextureShader::TILING_NONE>
           : tilingV == TextureShader::TILING_MIRROR ? sharpBilinear<TILING_U, TextureShader::TILING_MIRROR>
                                                     : sharpBilinear<TILING_U, TextureShader::TILING_REPEAT>;
}

auto chooseSharpSampler(const TextureShader::Config& c)
    -> Rgba (*)(const TextureShader::Config&, const TextureShader::Prepared&, float, float, bool&) {
    // Every other setting goes through the generic path. An offset above 1 would select a mip
    // level there, so the base-level shortcut is only valid up to 1.
    if (c.interpolation != TextureShader::INTERPOLATION_BILINEAR || c.clipMode != TextureShader::CLIP_NONE ||
        c.blurOffset > 1.f)
        return sharpGeneric;
    switch (c.tilingU) {
    case TextureShader::TILING_NONE:
        return sharpBilinearFor<TextureShader::TILING_NONE>(c.tilingV);
    case TextureShader::TILING_MIRROR:
        return sharpBilinearFor<TextureShader::TILING_MIRROR>(c.tilingV);
    default:
        return sharpBilinearFor<TextureShader::TILING_REPEAT>(c.tilingV);
    }
}

} // namespace

// Cleans the settings first, then derives everything from the cleaned copy, so eval never sees an
// invalid choice.
void TextureShader::configure(const Config& config) {
    Config c = config;
    // Values outside the range from INTERPOLATION_BILINEAR to INTERPOLATION_NEAREST become
    // bilinear, and out-of-range tilings below become repeat.
    if (c.interpolation < INTERPOLATION_BILINEAR || c.interpolation > INTERPOLATION_NEAREST)
        c.interpolation = INTERPOLATION_BILINEAR;
    if (c.tilingU < TILING_NONE || c.tilingU > TILING_MIRROR) c.tilingU = TILING_REPEAT;
    if (c.tilingV < TILING_NONE || c.tilingV > TILING_MIRROR) c.tilingV = TILING_REPEAT;
    // Any value other than screen becomes spherical.
    if (c.environmentMapping != ENVIRONMENT_SCREEN) c.environmentMapping = ENVIRONMENT_SPHERICAL;
    if (c.clipMode < CLIP_NONE || c.clipMode > CLIP_PLACE) c.clipMode = CLIP_NONE;
    // A non-finite blur becomes 1 and a negative one becomes 0; a non-finite offset becomes 0.
    c.blur = std::max(0.f, finiteOr(c.blur, 1.f));
    c.blurOffset = std::max(0.f, finiteOr(c.blurOffset, 0.f));
    c.bumpAxisAngle = finiteOr(c.bumpAxisAngle, -1.5707964f);
    // Zero, negative, NaN or infinite gamma becomes automatic.
    if (!(c.gamma > 0.f) || !std::isfinite(c.gamma)) c.gamma = Config::GAMMA_AUTOMATIC;
    auto unit = [](float v, float fallback) { return std::clamp(finiteOr(v, fallback), 0.f, 1.f); };
    // Clip bounds are clamped to [0, 1] and ordered, so the clip scales below are never negative,
    // though they can be zero.
    c.clipU0 = unit(c.clipU0, 0.f), c.clipU1 = unit(c.clipU1, 1.f);
    c.clipV0 = unit(c.clipV0, 0.f), c.clipV1 = unit(c.clipV1, 1.f);
    if (c.clipU1 < c.clipU0) std::swap(c.clipU0, c.clipU1);
    if (c.clipV1 < c.clipV0) std::swap(c.clipV0, c.clipV1);
    mConfig = c;

    auto p = std::make_shared<Prepared>();
    p->data = c.image.getData();
    // Without valid data the plane stays empty, isReady is false and the evaluations return
    // defaults.
    if (p->data && p->data->isValid()) p->plane = p->data->getPlane(c.gamma);
    bool clipped = c.clipMode != CLIP_NONE;
    p->wrapU = !clipped && c.tilingU == TILING_REPEAT;
    p->wrapV = !clipped && c.tilingV == TILING_REPEAT;
    p->clipScaleU = c.clipU1 - c.clipU0;
    p->clipScaleV = c.clipV1 - c.clipV0;
    p->sampleSharp = chooseSharpSampler(c);
    // Uses the same conditions as the sharp bilinear choice, restricted to repeat on both axes.
    // When they fail, the cached texel pointer is null and the sizes are 0.
    bool repeatBilinear = p->plane && c.interpolation == INTERPOLATION_BILINEAR && !clipped &&
                          c.tilingU == TILING_REPEAT && c.tilingV == TILING_REPEAT && !(c.blurOffset > 1.f);
    const Level* base = repeatBilinear ? &p->plane->levels[0] : nullptr;
    mRepeatTexels = base ? base->rgba.data() : nullptr;
    mRepeatWidth = base ? base->width : 0;
    mRepeatHeight = base ? base->height : 0;
    mRepeatRow = std::size_t(mRepeatWidth) * 4;
    mRepeatSize = detail::Float4{float(mRepeatWidth), float(mRepeatHeight), 0.f, 0.f};
    mRepeatLastX = unsigned(mRepeatWidth - 1), mRepeatLastY = unsigned(mRepeatHeight - 1);
    const auto& m = c.uvwTransform.linear.m;
    // Lane 0 carries the u row of the linear part and lane 1 the v row, with the v row's first two
    // entries listed as m11 and then m10.
    mRepeatTm[0] = detail::Float4{m[0][0], m[1][1], 0.f, 0.f};
    mRepeatTm[1] = detail::Float4{m[0][1], m[1][0], 0.f, 0.f};
    mRepeatTm[2] = detail::Float4{m[0][2], m[1][2], 0.f, 0.f};
    mRepeatTm[3] = detail::Float4{c.uvwTransform.translation.x, c.uvwTransform.translation.y, 0.f, 0.f};
    // Published last, after every field of the new snapshot is set.
    mPrepared = std::move(p);
}

// Handles bilinear cells whose taps cross the image edge: x0 = -1 pairs the last column with
// column 0, and x0 = w - 1 pairs the last column with 0. Cells further out return false, so
// coordinates must already be reduced to one tile. The cached texels must be non-null, which
// configure ensures only for repeat bilinear.
bool TextureShader::evalRepeatBorder(int x0, int y0, float fx, float fy, Rgba4& color) const {
    const int w = mRepeatWidth, h = mRepeatHeight;
    if (x0 < -1 || x0 >= w || y0 < -1 || y0 >= h) return false;
    int xa = x0 < 0 ? w - 1 : x0, xb = x0 + 1 < w ? x0 + 1 : 0;
    int ya = y0 < 0 ? h - 1 : y0, yb = y0 + 1 < h ? y0 + 1 : 0;
    color = detail::bilinearTexels(mRepeatTexels + std::size_t(ya) * mRepeatRow,
                                   mRepeatTexels + std::size_t(yb) * mRepeatRow, std::size_t(xa),
                                   std::size_t(xb), fx, fy);
    return true;
}

bool TextureShader::isReady() const { return mPrepared && mPrepared->plane; }

Rgba TextureShader::eval(const Pos& uvw, const Dir& duvw, bool& outside, bool imageSpace) const {
    outside = false;
    const Prepared* p = mPrepared.get();
    if (!p || !p->plane) return {};
    float u = uvw.x, v = uvw.y;
    // The footprint is made non-negative, and non-finite parts count as zero.
    float du = std::fabs(finiteOr(duvw.x, 0.f)), dv = std::fabs(finiteOr(duvw.y, 0.f));
    if (!imageSpace) {
        const AffineTm& tm = mConfig.uvwTransform;
        Pos t = tm.transformPoint(uvw);
        u = t.x, v = t.y;
        // An axis-aligned bound through the absolute linear part. A 90° rotation with du = 0.01
        // and dv = 0.02 gives tdu = 0.02 and tdv = 0.01.
        if (du != 0.f || dv != 0.f) {
            const auto& m = tm.linear.m;
            float tdu = std::fabs(m[0][0]) * du + std::fabs(m[0][1]) * dv;
            float tdv = std::fabs(m[1][0]) * du + std::fabs(m[1][1]) * dv;
            du = tdu, dv = tdv;
        }
    }
    return sampleTransformed(mConfig, *p, u, v, du, dv, outside, imageSpace);
}

// Always applies the UVW transform, with no footprint, and uses the sampler fixed by configure.
Rgba TextureShader::evalSharpGeneric(const Pos& uvw, bool& outside) const {
    const Prepared* p = mPrepared.get();
    if (!p || !p->plane) {
        outside = false;
        return {};
    }
    Pos t = mConfig.uvwTransform.transformPoint(uvw);
    return p->sampleSharp(mConfig, *p, t.x, t.y, outside);
}

Dir TextureShader::evalBumpMap(const IShadeContext& sc, bool& outside) const {
    outside = false;
    const Prepared* p = mPrepared.get();
    if (!p || !p->plane) return Dir::ZERO;
    const Config& c = mConfig;
    Pos uvw = sc.getUvw(c.channel);
    Dir duvw = sc.getDuvw(c.channel);
    // Called only to learn whether the point is outside; the colour is discarded.
    eval(uvw, duvw, outside);
    if (outside) return Dir::ZERO;
    const Level& base = p->plane->levels[0];
    // One texel in transformed texture space, or the pixel footprint when that is larger.
    float texU = 1.f / float(base.width), texV = 1.f / float(base.height);
    // Crop stretches a narrower part of the image over the tile, so a texel spans more of it: with
    // clip width 0.5 at 512 pixels, one texel is 1/256. Place shrinks the texel by the scale.
    if (c.clipMode == CLIP_CROP)
        texU /= std::max(p->clipScaleU, 1e-6f), texV /= std::max(p->clipScaleV, 1e-6f);
    if (c.clipMode == CLIP_PLACE) texU *= p->clipScaleU, texV *= p->clipScaleV;
    const auto& m = c.uvwTransform.linear.m;
    float hu = std::max(texU, std::fabs(m[0][0] * duvw.x) + std::fabs(m[0][1] * duvw.y));
    float hv = std::max(texV, std::fabs(m[1][0] * duvw.x) + std::fabs(m[1][1] * duvw.y));
    if (!std::isfinite(hu) || !std::isfinite(hv)) return Dir::ZERO;
    Pos t = c.uvwTransform.transformPoint(uvw);
    // Height is the mean of the RGB channels, and samples outside count as 0.
    auto height = [&](float du, float dv) {
        bool out = false;
        Rgba col = sampleTransformed(c, *p, t.x + du, t.y + dv, 0.f, 0.f, out, false);
        return out ? 0.f : (col.r + col.g + col.b) / 3.f;
    };
    float ca = std::cos(c.bumpAxisAngle), sa = std::sin(c.bumpAxisAngle);
    // d1 is the central difference along u. d2 is taken along the bump axis angle, scaled by hu
    // and hv.
    float d1 = (height(hu, 0.f) - height(-hu, 0.f)) * 0.5f;
    float d2 = (height(ca * hu, sa * hv) - height(-ca * hu, -sa * hv)) * 0.5f;
    // Gradient per unit of transformed texture space from the two directional differences.
    float gu = d1 / hu;
    // d2 ≈ gu·cos·hu + gv·sin·hv and d1 = gu·hu, which solves to this. When the sine is near 0 the
    // two directions coincide and the v gradient is taken as 0.
    float gv = std::fabs(sa) < 1e-6f ? 0.f : (d2 - d1 * ca) / (sa * hv);
    // Back to the channel's own texture space (chain rule through the transform's linear part).
    float ou = m[0][0] * gu + m[1][0] * gv;
    float ov = m[0][1] * gu + m[1][1] * gv;
    // Height change per texel, so that the strength does not depend on how far the texture repeats.
    ou *= texU, ov *= texV;
    Matrix33 frame = sc.getTangentFrame(c.channel);
    // Points against the height gradient along the first two columns of the tangent frame.
    Dir result = -(frame.getColumn(0) * ou + frame.getColumn(1) * ov);
    if (!std::isfinite(result.x) || !std::isfinite(result.y) || !std::isfinite(result.z)) return Dir::ZERO;
    return result;
}

bool TextureShader::exportMap(IResourceManager* resources, XmlWriterNode node, bool imageSpace) const {
    const Prepared* p = mPrepared.get();
    if (!p || !p->plane) return false;
    const Config& c = mConfig;
    String file = mConfig.image.getPath();
    // With a resource manager, the stored file's returned name is written; an empty name fails the
    // export.
    if (resources) {
        file = resources->storeFile(file);
        if (file.empty()) return false;
    }
    node.addAttribute("class", "Texture");
    node.addChild("file", file);
    node.addChild("resolution",
                  String::fromNumber(p->data->getWidth()) + " " + String::fromNumber(p->data->getHeight()));
    // Image space writes identity and no tiling, matching eval, which then skips both.
    AffineTm tm = imageSpace ? AffineTm::IDENTITY : c.uvwTransform;
    String rows;
    // Writes three rows of three linear entries followed by that row's translation: twelve numbers
    // separated by spaces.
    for (int r = 0; r < 3; ++r) {
        for (int k = 0; k < 3; ++k)
            rows += String::fromNumber(tm.linear.m[r][k]) + " ";
        rows += String::fromNumber(tm.translation[r]);
        if (r < 2) rows += " ";
    }
    node.addChild("transform", rows);
    node.addChild("channel", c.channel);
    node.addChild("environmentMapping", c.environmentMapping == ENVIRONMENT_SCREEN ? "screen" : "spherical");
    node.addChild("interpolation", c.interpolation == INTERPOLATION_BICUBIC   ? "bicubic"
                                   : c.interpolation == INTERPOLATION_NEAREST ? "nearest"
                                                                              : "bilinear");
    node.addChild("tilingU", imageSpace ? "none" : tilingName(c.tilingU));
    node.addChild("tilingV", imageSpace ? "none" : tilingName(c.tilingV));
    node.addChild("blur", c.blur);
    node.addChild("blurOffset", c.blurOffset);
    node.addChild("bumpAxisAngle", c.bumpAxisAngle);
    // Automatic gamma is written as the colour space the image defaults to; otherwise the explicit
    // gamma is written.
    if (c.gamma == Config::GAMMA_AUTOMATIC)
        node.addChild("colorSpace", p->data->isLinearByDefault() ? "linear" : "sRGB");
    else
        node.addChild("gamma", c.gamma);
    if (c.clipMode != CLIP_NONE) {
        // Written in the order U0, V0, U1, V1, and only when a clip mode is set.
        node.addChild("clip", String::fromNumber(c.clipU0) + " " + String::fromNumber(c.clipV0) + " " +
                                  String::fromNumber(c.clipU1) + " " + String::fromNumber(c.clipV1))
            .addAttribute("mode", c.clipMode == CLIP_CROP ? "crop" : "place");
    }
    return true;
}

} // namespace Quenra
