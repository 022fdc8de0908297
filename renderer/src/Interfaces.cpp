// The renderer's global function-published interfaces: the viewport preview (QuenraFp) and the scene
// export (QuenraExport). Both are registered while the plug-in is loaded.
#include <stdexcept>
#include <inode.h>
#include <maxapi.h>
#include <quenra/Xml.h>
#include "Renderer.h"

namespace Quenra {

namespace {

enum : FunctionID { FN_PREVIEW_VIEWPORT = 0 };
enum : FunctionID { FN_EXPORT_SCENE = 0 };

class QuenraFpImpl final : public QuenraFp {
public:
    QuenraFpImpl()
        : QuenraFp({QUENRA_FP_INTERFACE_ID, "QuenraFp", "Quenra renderer", &quenraMaxDesc(), FP_CORE},
                   {FPFn(FN_PREVIEW_VIEWPORT, "previewViewport", TYPE_INT)
                        .caption("Render a preview of a viewport, or ask whether it shows one")
                        .arg(FPArg(TYPE_INT, "viewport", "Viewport index"))
                        .arg(FPArg(TYPE_BOOL, "render", "Render the preview now"))
                        .impl(&QuenraFpImpl::previewViewport)}) {}

    // 1 while the viewport shows this renderer's preview (see QuenraMaxRenderer::previewViewport); 0
    // when the production renderer is another one.
    int previewViewport(int viewport, bool render) {
        Interface* ip = GetCOREInterface();
        if (viewport < 0 || viewport >= ip->getNumViewports())
            throw FPError("QuenraFp.previewViewport: viewport " + std::to_string(viewport) +
                          " does not exist (the host has " + std::to_string(ip->getNumViewports()) + ")");
        auto* renderer = dynamic_cast<QuenraMaxRenderer*>(ip->GetProductionRenderer());
        if (!renderer) return 0;
        return renderer->previewViewport(viewport, render) ? 1 : 0;
    }
};

class QuenraExportFp final : public FPInterfaceDesc {
public:
    QuenraExportFp()
        : FPInterfaceDesc(
              {QUENRA_EXPORT_INTERFACE_ID, "QuenraExport", "Quenra scene export", &quenraMaxDesc(), FP_CORE},
              {FPFn(FN_EXPORT_SCENE, "exportScene", TYPE_STRING)
                   .caption("Write the scene description for the renderer")
                   .arg(FPArg(TYPE_FILENAME, "file", "XML file to write"))
                   .impl(&QuenraExportFp::exportScene)}) {}

    // Writes the current scene at the current time through a temporary file renamed into place, with
    // the production renderer's settings (a default renderer's when another one is current). Answers
    // the empty text, or "[ERROR] " and the reason.
    MSTR exportScene(const MSTR& file) {
        try {
            if (file.empty()) throw std::invalid_argument("no file name");
            Interface* ip = GetCOREInterface();
            auto* renderer = dynamic_cast<QuenraMax*>(ip->GetProductionRenderer());
            QuenraMaxRenderer* temporary = renderer ? nullptr : new QuenraMaxRenderer();
            if (temporary) temporary->LockAutoDelete(true);
            struct Release {
                QuenraMaxRenderer* r;
                ~Release() {
                    if (r) {
                        r->LockAutoDelete(false);
                        r->MaybeAutoDelete();
                    }
                }
            } release{temporary};
            XmlDocument doc;
            (renderer ? static_cast<QuenraMax*>(renderer) : temporary)
                ->translateScene(ip->GetRootNode(), ip->GetTime(), doc.getRoot());
            doc.saveFile(file.ToUTF8());
            return MSTR();
        } catch (const std::exception& e) {
            return FromUTF8(std::string("[ERROR] ") + e.what());
        }
    }
};

enum : FunctionID { FN_RENDER_MAP = 0 };

// Renders any map through the renderer's shade context, as the renderer evaluates maps it cannot
// export, so that scripts can look at what shaders that need the scene compute.
class QuenraMapRenderFp final : public FPInterfaceDesc {
public:
    QuenraMapRenderFp()
        : FPInterfaceDesc({QUENRA_MAP_RENDER_INTERFACE_ID, "QuenraMapRender", "Quenra map render",
                           &quenraMaxDesc(), FP_CORE},
                          {FPFn(FN_RENDER_MAP, "renderMap", TYPE_STRING)
                               .caption("Render a map over the scene through a camera into an image file")
                               .arg(FPArg(TYPE_TEXMAP, "map", "Map to evaluate at each pixel's first hit"))
                               .arg(FPArg(TYPE_INODE, "camera", "Camera node"))
                               .arg(FPArg(TYPE_INT, "width", "Image width").range(1, 16384))
                               .arg(FPArg(TYPE_INT, "height", "Image height").range(1, 16384))
                               .arg(FPArg(TYPE_FILENAME, "file", "Image file to write"))
                               .arg(FPArg(TYPE_STRING, "output", "color, mono or perturbation")
                                        .defaultValue(FPValue("color")))
                               .impl(&QuenraMapRenderFp::renderMap)}) {}

    // The empty text, or "[ERROR] " and the reason.
    MSTR renderMap(Texmap* map, INode* camera, int width, int height, const MSTR& file, const MSTR& output) {
        try {
            using Output = QuenraMaxRenderer::MapOutput;
            std::string o = output.ToUTF8();
            Output kind =
                o == "color"  ? Output::COLOR
                : o == "mono" ? Output::MONO
                : o == "perturbation"
                    ? Output::PERTURBATION
                    : throw std::invalid_argument("unknown output '" + o + "' (color, mono or perturbation)");
            if (file.empty()) throw std::invalid_argument("no file name");
            Interface* ip = GetCOREInterface();
            auto* current = dynamic_cast<QuenraMaxRenderer*>(ip->GetProductionRenderer());
            QuenraMaxRenderer* temporary = current ? nullptr : new QuenraMaxRenderer();
            if (temporary) temporary->LockAutoDelete(true);
            struct Release {
                QuenraMaxRenderer* r;
                ~Release() {
                    if (r) {
                        r->LockAutoDelete(false);
                        r->MaybeAutoDelete();
                    }
                }
            } release{temporary};
            (current ? current : temporary)->renderMap(map, camera, width, height, kind, file);
            return MSTR();
        } catch (const std::exception& e) {
            return FromUTF8(std::string("[ERROR] ") + e.what());
        }
    }
};

QuenraFpImpl quenraFp;
QuenraMapRenderFp quenraMapRenderFp;
QuenraExportFp quenraExportFp;

} // namespace

} // namespace Quenra
