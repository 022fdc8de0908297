// The renderer plug-in's renderer class: its parameter block, a small ray-cast render of the scene,
// its preview of viewports and its XML scene description.
#pragma once
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include <iparamb2.h>
#include <plugapi.h>
#include <render.h>
#include <QuenraMaxRenderer.h>
#include "ColorMapping.h"

namespace Quenra {

class QuenraMaxRenderer final : public QuenraMax {
public:
    // Parameters of this renderer beside the ones the plug-in library touches. Ids, types and internal
    // names are stored in scenes: never renumber, retype or reuse; retire a parameter as obsolete.
    enum OwnParamId : ParamID {
        EXPOSURE_VALUE = 1078,      // exposure = 2^-value while photographicExposure is on
        EXPOSURE_MULTIPLIER = 1079, // exposure while photographicExposure is off
        DISPLAY_GAMMA = 1080,
        BACKGROUND_COLOR = 1081, // where no environment map applies; written unmapped, alpha 0
        PREVIEW_FILE = 1082,     // PNG written by each viewport preview; empty: none
    };

    QuenraMaxRenderer();
    ~QuenraMaxRenderer() override;

    int Open(INode* scene, INode* vnode, ViewParams* viewPar, RendParams& rp, HWND hwnd,
             DefaultLight* defaultLights = nullptr, int numDefLights = 0,
             RendProgressCallback* prog = nullptr) override;
    // Fills every pixel of tobm: the display colour of the first surface hit (the map in its material's
    // first slot, else the material's display diffuse colour, else the node's wire colour) lit by a
    // light at the camera, or the environment, through the colour mapping; alpha 1 where something
    // was seen. Rows are shaded on several threads. A viewPar given here replaces the view of Open.
    int Render(TimeValue t, Bitmap* tobm, FrameRendParams& frp, HWND hwnd,
               RendProgressCallback* prog = nullptr, ViewParams* viewPar = nullptr) override;
    void Close(HWND hwnd, RendProgressCallback* prog = nullptr) override;
    void ResetParams() override;

    std::unique_ptr<PixelContext> makePixelContext(int x, int y) override;
    std::unique_ptr<LightShadeContext> makeLightShadeContext(int x, int y, float sampleCountFactor) override;
    std::unique_ptr<LightShadeContext> makeLightShadeContext(INode* root, TimeValue t, const Point3& p,
                                                             float sampleCountFactor) override;
    void translateScene(INode* root, TimeValue t, XmlWriterNode parent) override;
    std::string getLastError() const override { return mLastError; }

    // The environment renders see: with useOwnEnvironment, the renderer's map when useEnvironmentMap
    // is on; otherwise the host's when its use is on. Null: none.
    Texmap* getEnvironment(TimeValue t);
    bool usesOwnEnvironment(TimeValue t);
    ColorMapping getColorMapping(TimeValue t);

    // With render, renders the scene at the current time as viewport `index` sees it and keeps the image
    // as that viewport's preview (also written to previewFile when it is set). True while the viewport
    // shows a preview of this renderer: one was rendered and the viewport's camera and size have not
    // changed since. Throws std::runtime_error when the preview file cannot be written.
    bool previewViewport(int index, bool render);

    // What renderMap shows of the map at each pixel's first hit.
    enum class MapOutput { COLOR, MONO, PERTURBATION };
    // Renders the scene under the host's root at the current time through a camera node, evaluating
    // map (updated first, as a render does) with this renderer's shade context at each pixel's first
    // hit, and writes the result as an image file: the colour with its alpha, the mono value as grey,
    // or the normal perturbation as 0.5 + 0.5 v; where the ray meets nothing, transparent black.
    // Throws std::invalid_argument for a missing map or camera or a size outside 1 to 16384, and
    // std::runtime_error when the scene cannot be built or the file cannot be written.
    void renderMap(Texmap* map, INode* camera, int width, int height, MapOutput output, const MSTR& file);

    Class_ID ClassID() override { return QUENRA_MAX_CLASS_ID; }
    void GetClassName(MSTR& s) override { s = _M("QuenraMax"); }
    int NumRefs() override { return 1; }
    RefTargetHandle GetReference(int i) override { return i == 0 ? pblock : nullptr; }
    int NumSubs() override { return 1; }
    Animatable* SubAnim(int i) override { return i == 0 ? pblock : nullptr; }
    MSTR SubAnimName(int i) override { return i == 0 ? MSTR(_M("Parameters")) : MSTR(); }
    int NumParamBlocks() override { return 1; }
    IParamBlock2* GetParamBlock(int i) override { return i == 0 ? pblock : nullptr; }
    IParamBlock2* GetParamBlockByID(BlockID id) override {
        return pblock && pblock->ID() == id ? pblock : nullptr;
    }
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage) override {
        return REF_SUCCEED;
    }
    ReferenceTarget* Clone(RemapDir& remap) override;

    IParamBlock2* pblock = nullptr;

protected:
    void SetReference(int i, RefTargetHandle target) override {
        if (i == 0) pblock = dynamic_cast<IParamBlock2*>(target);
    }

private:
    struct Frame;
    struct Request {
        INode* scene = nullptr;
        INode* viewNode = nullptr;
        std::optional<ViewParams> view;
        RendParams params;
    };
    struct Preview {
        ViewCamera camera;
        int width = 0, height = 0;
        std::vector<AColor> pixels; // display colours, top row first
    };

    std::unique_ptr<Frame> makeFrame(const Request& request, TimeValue t, int width, int height);
    static void writeImage(int width, int height, const std::vector<AColor>& pixels, const MSTR& path,
                           const char* what);

    std::optional<Request> mRequest; // the render opened last, until Close
    std::unique_ptr<Frame> mFrame;
    std::string mLastError;
    std::map<int, Preview> mPreviews;
};

ClassDesc2& quenraMaxDesc();

} // namespace Quenra
