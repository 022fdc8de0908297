// The renderer's image texture map: an image of the core's cache, shaped by a core texture shader.
#pragma once
#include <memory>
#include <bitmap.h>
#include <quenra/ImageTexture.h>
#include <quenra/TextureShader.h>
#include <ExportableTexmap.h>
#include <ImageGammaSource.h>
#include "PluginTemplate.h"

namespace Quenra {

class BitmapTex;

struct BitmapTexTraits : PluginTraits<BitmapTex, Texmap, "QuenraBitmap"> {};

class BitmapTex : public TexmapTemplate<BitmapTexTraits>,
                  public ImageTextureObserver,
                  public ExportableTexmap,
                  public ImageGammaSource {
public:
    static constexpr int PB_VERSION = 47347;

    // Stored in scenes and read by the renderer: never renumber, retype or reuse.
    enum ParamId : ParamID {
        output = 100,
        filename = 101,
        enviroMapping = 102,
        uvwChannel = 103,
        uvwScale = 105,
        uvwOffset = 106,
        filteringBlur = 107,
        tilingU = 108,
        tilingV = 109,
        interpolation = 110,
        uvwAngle = 111,
        realWorldScale = 114,
        alphaSource = 115,
        monoChannelOutput = 117,
        rgbChannelOutput = 118,
        clippingOn = 119,
        clippingMode = 120,
        clippingU = 121,
        clippingV = 122,
        clippingWidth = 123,
        clippingHeight = 124,
        gamma = 125,
    };
    enum AlphaSource { ALPHA_IMAGE = 0, ALPHA_RGB_INTENSITY = 1, ALPHA_OPAQUE = 2 };
    static constexpr float BLUR_OFFSET = 0.01f;
    static constexpr float BUMP_AXIS_ANGLE = -1.5707964f;

    BitmapTex();
    ~BitmapTex() override;

    // Reference 1 is the host's UV generator, kept in step with the UVW parameters.
    int NumRefs() override { return 2; }
    RefTargetHandle getOtherReference(int i) override;
    void setOtherReference(int i, RefTargetHandle target) override;
    MSTR otherSubAnimName(int i) override { return _M("Coordinates"); }

    // A change of the block brings the UV generator in step once the new value is stored.
    RefResult NotifyRefChanged(const Interval& changeInt, RefTargetHandle hTarget, PartID& partID,
                               RefMessage message) override;
    void Update(TimeValue t, Interval& valid) override;
    AColor EvalColor(ShadeContext& sc) override;
    float EvalMono(ShadeContext& sc) override;
    Point3 EvalNormalPerturb(ShadeContext& sc) override;
    Bitmap* GetVPDisplayDIB(TimeValue t, TexHandleMaker& thmaker, Interval& valid, BOOL mono, int forceW,
                            int forceH) override;
    BOOL SupportTexDisplay() override;
    UVGen* GetTheUVGen() override;
    void GetUVTransform(Matrix3& uvtrans) override;
    int GetTextureTiling() override;
    int GetUVWSource() override;
    int GetMapChannel() override;
    void EnumAuxFiles(AssetEnumCallback& assetEnum, DWORD flags) override;
    IOResult Load(ILoad* iload) override;

    bool exportMap(IResourceManager* resources, const ExportChild& exportChild, XmlWriterNode node) override;
    StdTexoutGen* getOutput() override;
    void onImageTextureChanged() override;
    // The gamma the loaded image is decoded with (the sRGB curve counts as 2.2), or 0 when none is.
    float imageGamma() override;
    MSTR imageFileName() override { return mLoaded ? mFilePart : MSTR(); }

    // A new bitmap of the texture as the shader sees it (the caller deletes it), or none when no image
    // is loaded. size below 1: the image's own resolution; else a square of that side.
    Bitmap* createMaxBitmap(TimeValue t, Interval& valid, int size, bool ignoreCropPlace);

    // The file dialog of "Load map"; not shown in quiet mode. Clears the new-map flag.
    void browseForFile(HWND owner);
    // Marks the image for reading again at the next Update and tells dependents.
    void requestReload();
    // "View Image": the image at time 0 at its own size, crop and place ignored, in the host's image
    // window "Crop/Place", whose rectangle sets the crop/place parameters. Nothing without an image.
    void viewImage();
    // The bitmap the image window shows, or none.
    Bitmap* imageView() const { return mView; }
    // Brings the UV generator in step with the UVW parameters at t.
    void syncUvGen(TimeValue t);
    // The render copy's shader and flags, for tests and the host program.
    const TextureShader& shader() const { return mShader; }
    bool isLoaded() const { return mLoaded; }
    const MSTR& infoText() const { return mInfo; }
    const MSTR& filePart() const { return mFilePart; }
    bool isNewMap() const { return mNewMap; }
    // The path the map resolves its file to now, or empty.
    MSTR resolvedPath();
    // The core shader's config from the block at t and the loaded image.
    TextureShader::Config buildConfig(TimeValue t);

private:
    friend class BitmapTexPostLoad;
    // The colour of the shader at the context's point, before the output object; none when outside.
    bool shaderColor(ShadeContext& sc, Rgba& color);
    // The same for the host's contexts, from their UVW or environment direction.
    bool hostShaderColor(ShadeContext& sc, Rgba& color);
    // EvalColor but its inline case, for any context; for a context that is exactly the renderer's
    // (EXACT) or any other.
    [[gnu::noinline]] AColor evalColorAny(ShadeContext& sc);
    template <bool EXACT>
    AColor evalColor(ShadeContext& sc);
    // The map's answer for the shader's colour c inside the image: the output object, then the RGB
    // and alpha rules.
    AColor outputColor(const Rgba& c) const;

    StdUVGen* mUvGen = nullptr;
    Bitmap* mView = nullptr;
    std::unique_ptr<CropCallback> mCrop;
    ImageTextureHandle mImage;
    TextureShader mShader;
    MSTR mInfo;
    MSTR mFilePart;
    // Render copy, filled at Update on the main thread and only read by render threads.
    struct RenderCopy {
        int alphaSource = ALPHA_OPAQUE;
        int monoOutput = 0;
        int rgbOutput = 0;
        StdTexoutGen* output = nullptr;
        bool filtered = false; // the output changes values
        // Loaded, with the output at its defaults and the image's alpha kept or made opaque: the
        // map's colour is the shader's with lanes masked, (colour & keep) | set, bit for bit; and
        // the shader has its inline render lookup (TextureShader::evalRepeat).
        bool masked = false;
        detail::Int4 keep = {}, set = {};
    } mRender;
    bool mLoaded = false;
    bool mReload = true;
    bool mNewMap = true;
    bool mDisplay = false;
};

} // namespace Quenra
