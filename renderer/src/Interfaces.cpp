// The renderer's global function-published interfaces: the viewport preview (QuenraFp) and the scene
// export (QuenraExport). Both are registered while the plug-in is loaded.
#include <stdexcept>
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

QuenraFpImpl quenraFp;
QuenraExportFp quenraExportFp;

} // namespace

} // namespace Quenra
