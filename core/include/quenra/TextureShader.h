#pragma once

#include <quenra/ImageTexture.h>
#include <quenra/Matrix.h>
#include <quenra/Xml.h>

#include <memory>

namespace Quenra {

class IShadeContext;
class IResourceManager;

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
    Rgba eval(const IShadeContext& sc, bool filter, bool& outside) const;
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
    Config mConfig;
    std::shared_ptr<const Prepared> mPrepared;
};

} // namespace Quenra
