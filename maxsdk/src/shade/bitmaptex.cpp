// The host's bitmap texture: a file read through the bitmap manager, sampled at UVW channel 1 with
// wrapping and nearest-pixel lookup, colours decoded by the image's gamma.
#include <cmath>
#include "ioapi.h"
#include "maxapi.h"
#include "plugapi.h"
#include "stdmat.h"
#include "block_backed.h"

namespace {

// A gamma of 0 in pb_gamma means that no custom gamma is set (see reload).
enum : ParamID { pb_filename = 1, pb_gamma = 2 };

class BitmapTexCd : public ClassDesc2 {
public:
    int IsPublic() override { return TRUE; }
    void* Create(BOOL) override;
    const MCHAR* ClassName() override { return _M("Bitmaptexture"); }
    const MCHAR* InternalName() override { return _M("Bitmaptexture"); }
    SClass_ID SuperClassID() override { return TEXMAP_CLASS_ID; }
    Class_ID ClassID() override { return BMTEX_CLASS_ID; }
    const MCHAR* Category() override { return TEXMAP_CAT_2D; }
};
BitmapTexCd& bitmapTexCd() {
    static BitmapTexCd cd;
    return cd;
}

ParamBlockDesc2& bitmapTexPb() {
    // Gamma defaults to 0 and is limited to 0..10. The file name defaults to empty, so nothing is
    // loaded until one is set.
    static ParamBlockDesc2 pb(
        {0, "bitmapTexPb", "Bitmap Parameters", &bitmapTexCd(), P_AUTO_CONSTRUCT | P_VERSION, 1, 0}, {},
        {PFilename(pb_filename, "fileName").def(""), PFloat(pb_gamma, "gamma").def(0.f).range(0.f, 10.f)});
    return pb;
}

class BitmapTexImpl final : public BlockBacked<BitmapTex, BitmapTexImpl> {
public:
    static ClassDesc2& descriptor() { return bitmapTexCd(); }
    BitmapTexImpl() {
        // Builds the block description first, so that it exists before the descriptor makes the
        // automatic blocks for this texture.
        bitmapTexPb();
        bitmapTexCd().MakeAutoParamBlocks(this);
    }
    // The texture owns the loaded bitmap and frees it through DeleteThis.
    ~BitmapTexImpl() override { freeBitmap(); }

    void GetClassName(MSTR& s) override { s = _M("Bitmaptexture"); }
    Class_ID ClassID() override { return BMTEX_CLASS_ID; }

    Bitmap* GetBitmap(TimeValue) override {
        // Loads the file first if the block changed. The result is null when the name is empty or
        // the load failed.
        reload();
        return bmp_;
    }
    const MCHAR* GetMapName() override { return pblock_->GetStr(pb_filename); }
    void SetMapName(const MCHAR* name) override { pblock_->SetValue(pb_filename, 0, name); }
    void SetCustomGamma(float gamma) override { pblock_->SetValue(pb_gamma, 0, gamma); }

    void Update(TimeValue t, Interval& valid) override {
        BlockBacked::Update(t, valid);
        // The base marks the texture stale through refresh, then reload reads the file here on the
        // main thread, so EvalColor finds it ready.
        reload();
    }

    // Reads only what Update loaded: safe from render threads.
    AColor EvalColor(ShadeContext& sc) override {
        // Without a bitmap the sample is transparent black.
        if (!bmp_) return AColor(0.f, 0.f, 0.f, 0.f);
        Point3 uvw = sc.UVW(1);
        auto wrap = [](float v) { return v - std::floor(v); };
        int w = bmp_->Width(), h = bmp_->Height();
        // Coordinates wrap into [0,1) and v is flipped, because image rows start at the top. For
        // example, u = 1.25 and v = 0.75 in a 100×100 image give x = 25 and y = 25. The min keeps
        // rounding from reaching row or column w or h.
        int x = std::min(w - 1, int(wrap(uvw.x) * float(w)));
        int y = std::min(h - 1, int((1.f - wrap(uvw.y)) * float(h)));
        BMM_Color_fl c;
        bmp_->GetLinearPixels(x, y, 1, &c);
        return AColor(c.r, c.g, c.b, c.a);
    }
    Point3 EvalNormalPerturb(ShadeContext&) override { return Point3(); }

protected:
    // The file is read again on the next use after any change of the block.
    void refresh() override { stale_ = true; }

private:
    void freeBitmap() {
        if (bmp_) bmp_->DeleteThis();
        bmp_ = nullptr;
    }
    void reload() {
        // stale_ starts true, so the first use loads the file.
        if (!stale_ || !pblock_) return;
        // Cleared before loading, so an empty name or a failed load is not retried until the block
        // changes again.
        stale_ = false;
        freeBitmap();
        const MCHAR* name = pblock_->GetStr(pb_filename);
        if (!name || !*name) return;
        BitmapInfo bi(name);
        float g = pblock_->GetFloat(pb_gamma);
        // A positive gamma is passed to the bitmap manager as the image's custom gamma.
        if (g > 0.f) {
            bi.SetCustomFlag(BMM_CUSTOM_GAMMA);
            bi.SetCustomGamma(g);
        }
        BMMRES status = BMMRES_SUCCESS;
        bmp_ = TheManager->Load(&bi, &status);
        // With no custom gamma, images that are not high dynamic range get the file-in gamma when
        // gamma handling is enabled, and 1 otherwise.
        if (bmp_ && g <= 0.f && !bmp_->IsHighDynamicRange())
            bmp_->SetGamma(gammaMgr.IsEnabled() ? gammaMgr.GetFileInGamma() : 1.f);
    }

    Bitmap* bmp_ = nullptr;
    bool stale_ = true;
};

void* BitmapTexCd::Create(BOOL) { return static_cast<ReferenceTarget*>(new BitmapTexImpl()); }

// Adds the descriptor to the class directory while this file's statics are initialised.
const bool registered = ClassDirectory::Get().AddClass(&bitmapTexCd());

} // namespace
