/*
 * Registers the QuenraMax renderer with the host through a class descriptor and an auto-built
 * parameter block, and renders by casting one ray through each pixel centre. Open, Render, the
 * viewport preview and the map render all build a Frame: a camera, a scene built at one time, a
 * shading setup and a global context, with every material and map the scene reaches brought up to
 * that time before any thread shades. Frame::shade colours one pixel, and Frame::render runs bands
 * of rows in parallel and hands finished rows to a sink. Open keeps the request and a frame until
 * Close, and Render reuses that frame or rebuilds it when the time, the size or the view changes.
 * The pixel and light shade contexts either reuse the open frame's camera and scene or build a
 * scene of their own.
 */
#include <quenra/ImageTexture.h>
#include <algorithm>
#include <cmath>
#include <set>
#include <stdexcept>
#include <bitmap.h>
#include <maxapi.h>
#include "Camera.h"
#include "Convert.h"
#include "HitContext.h"
#include "Parallel.h"
#include "RenderScene.h"
#include "Renderer.h"
#include "SceneTranslator.h"

namespace Quenra {

namespace {

// Class descriptor the host uses to list and create the renderer; Create hands the new object back
// through its Renderer base.
class QuenraMaxCd : public ClassDesc2 {
public:
    int IsPublic() override { return TRUE; }
    void* Create(BOOL) override { return static_cast<Renderer*>(new QuenraMaxRenderer()); }
    const MCHAR* ClassName() override { return _M("QuenraMax"); }
    const MCHAR* InternalName() override { return _M("QuenraMax"); }
    SClass_ID SuperClassID() override { return RENDERER_CLASS_ID; }
    Class_ID ClassID() override { return QUENRA_MAX_CLASS_ID; }
    const MCHAR* Category() override { return _M(""); }
};

using R = QuenraMaxRenderer;

// Built once, on the first call, as a function-local static: block id 0, version 1,
// auto-constructed into reference 0, which SetReference stores as pblock.
ParamBlockDesc2& quenraMaxPb() {
    static ParamBlockDesc2 pb(
        {0, "quenraMaxParams", "QuenraMax", &quenraMaxDesc(), P_AUTO_CONSTRUCT | P_VERSION, 1, 0}, {},
        {
            PTexmap(R::ENVIRONMENT_MAP, "environmentMap"),
            PBool(R::USE_ENVIRONMENT_MAP, "useEnvironmentMap").def(false),
            PBool(R::USE_OWN_ENVIRONMENT, "useOwnEnvironment").def(false),
            PBool(R::PHOTOGRAPHIC_EXPOSURE, "photographicExposure").def(true),
            PFloat(R::EXPOSURE_VALUE, "exposureValue", P_ANIMATABLE).def(0.f).range(-20.f, 20.f),
            PFloat(R::EXPOSURE_MULTIPLIER, "exposureMultiplier", P_ANIMATABLE).def(1.f).range(1e-6f, 1e6f),
            PFloat(R::DISPLAY_GAMMA, "displayGamma").def(2.2f).range(0.1f, 10.f),
            PColor(R::BACKGROUND_COLOR, "backgroundColor").def(Color(0.f, 0.f, 0.f)),
            PFilename(R::PREVIEW_FILE, "previewFile"),
        });
    return pb;
}

// Materials and maps bring their render copies to t on the main thread, before shading threads read them.
void updateTree(MtlBase* m, TimeValue t, std::set<MtlBase*>& done) {
    // The visited set keeps a material or map that several nodes share, or that is reached twice
    // through sub-slots, from being updated again, and it ends the recursion on any cycle; a null
    // slot is skipped.
    if (!m || !done.insert(m).second) return;
    Interval valid = FOREVER;
    m->Update(t, valid);
    // Only an Mtl has sub-materials, but materials and maps can both hold sub-maps, so a material
    // runs both loops.
    if (auto* mtl = dynamic_cast<Mtl*>(m))
        for (int i = 0; i < mtl->NumSubMtls(); ++i)
            updateTree(mtl->GetSubMtl(i), t, done);
    for (int i = 0; i < m->NumSubTexmaps(); ++i)
        updateTree(m->GetSubTexmap(i), t, done);
}

// Fills the host shade context from a hit. Node, face, barycentric coordinates, transform and box
// are set only when the hit has an instance, so an environment lookup with no hit leaves them as
// the context was constructed.
void prepareContext(MaxShadeContext& sc, const HitContext& core, RenderGlobalContext* global,
                    const ShadingFrame& frame) {
    const TimeValue t = frame.time;
    sc.setSun(frame.sun);
    sc.globContext = global;
    sc.doMaps = TRUE;
    sc.filterMaps = TRUE;
    sc.backFace = core.isBackSide();
    sc.time = t;
    if (const RenderInstance* inst = core.getInstance()) {
        sc.mtlNum = core.getMaterialId();
        sc.node = inst->node;
        sc.faceNumber = core.getFace();
        sc.barycentric = core.getBarycentric();
        sc.objectToWorld = inst->objectToWorld;
        sc.objectBox = inst->objectBox;
    }
}

// The first node under root whose object answers the library's sun interface.
INode* findSun(INode* root) {
    constexpr Interface_ID SUN_INTERFACE_ID(0x03982738, 0x28370294);
    // Depth first with an explicit stack. Children are pushed last to first, so the first child is
    // popped first and the order matches a recursive pre-order walk. The root itself is never
    // tested.
    std::vector<INode*> stack{root};
    while (!stack.empty()) {
        INode* n = stack.back();
        stack.pop_back();
        if (!n) continue;
        if (n != root && n->GetObjectRef() && n->GetObjectRef()->GetInterface(SUN_INTERFACE_ID)) return n;
        for (int i = n->NumberOfChildren() - 1; i >= 0; --i)
            stack.push_back(n->GetChildNode(i));
    }
    return nullptr;
}

// Points of the plane spread evenly for any count (Roberts' R2 sequence).
Point2 r2Sample(int index) {
    const double i = double(index);
    // Each coordinate is the fractional part of 0.5 plus the index times its own constant. Index 0
    // gives (0.5, 0.5); index 1 gives u = 1.2549 → 0.2549 and v = 1.0698 → 0.0698.
    const double u = 0.5 + i * 0.7548776662466927, v = 0.5 + i * 0.5698402909980532;
    return Point2(float(u - std::floor(u)), float(v - std::floor(v)));
}

// Transmission of the segment from one world point to another: 1 when nothing lies on it, else 0.
float shadowRay(const RenderScene& scene, const Point3& from, const Point3& to) {
    const Dir d = toDir(to - from);
    const float len = d.length();
    // A zero-length, NaN or infinite segment counts as unblocked.
    if (!(len > 0.f) || !std::isfinite(len)) return 1.f;
    // The test stops just short of the end point, so a surface at `to` does not block its own
    // sample: on a 100-unit segment only hits within 99.999 units count.
    return scene.occluded(Ray{toPos(from), d / len}, len * (1.f - 1e-5f), HitFilter{}) ? 0.f : 1.f;
}

// A shade context for one pixel, handed to the caller. It keeps its own copy of the global context
// and points the host context at that copy, so the pointer lives exactly as long as this object.
class PixelContextImpl final : public PixelContext {
public:
    PixelContextImpl(const ShadingFrame& frame, const RenderGlobalContext& global, const RenderHit& hit,
                     const Ray& ray, float px, float py)
        : mGlobal(global), mCore(frame, hit, ray, px, py), mContext(&mCore) {
        prepareContext(mContext, mCore, &mGlobal, frame);
    }
    IShadeContext& getCore() override { return mCore; }
    MaxShadeContext& getContext() override { return mContext; }

private:
    // The order of the members matters: mContext is built from &mCore, and prepareContext stores
    // &mGlobal, so mGlobal and mCore must be constructed first.
    RenderGlobalContext mGlobal;
    HitContext mCore;
    MaxShadeContext mContext;
};

} // namespace

ClassDesc2& quenraMaxDesc() {
    static QuenraMaxCd cd;
    return cd;
}

// Everything one render reads while shading threads run.
struct QuenraMaxRenderer::Frame {
    RenderCamera camera;
    RenderScene scene;
    ShadingFrame shading;
    RenderGlobalContext global;
    // The environment chosen for this frame; when it is null, misses show the background.
    Texmap* environment = nullptr;
    Color background;

    explicit Frame(const RenderCamera& cam) : camera(cam) {}

    AColor shade(int x, int y) {
        // The +0.5 aims at the pixel centre, so pixel (3, 7) casts through (3.5, 7.5).
        float px = float(x) + 0.5f, py = float(y) + 0.5f;
        Ray ray = camera.primaryRay(px, py);
        std::optional<RenderHit> hit = scene.intersect(ray);
        if (!hit) {
            // A miss with no environment returns the background unmapped, with alpha 0.
            if (!environment) return AColor(background, 0.f);
            HitContext core(shading, ray);
            MaxShadeContext sc(&core);
            prepareContext(sc, core, &global, shading);
            AColor c = environment->EvalColor(sc);
            return AColor(asColor(shading.mapping.apply(Rgb(c.r, c.g, c.b))), 1.f);
        }
        HitContext core(shading, *hit, ray, px, py);
        MaxShadeContext sc(&core);
        prepareContext(sc, core, &global, shading);
        Rgb base;
        if (Mtl* mtl = core.getMaterial()) {
            if (Texmap* map = diffuseMap(mtl)) {
                AColor c = map->EvalColor(sc);
                base = Rgb(c.r, c.g, c.b);
            } else {
                base = asRgb(mtl->GetDiffuse(sc.mtlNum, sc.backFace));
            }
        } else {
            base = core.getWireColor();
        }
        // The light sits at the camera: the absolute cosine between the shading normal and the
        // ray, so back faces are lit like front faces. A surface facing the camera squarely gets
        // 1, and one at 60 degrees gets 0.5.
        float light = std::fabs(dot(core.getShadingNormal(), ray.direction));
        return AColor(asColor(shading.mapping.apply(base * light)), 1.f);
    }

    // Rows in bands: the progress display and its cancel answer between bands, on this thread.
    template <class RowSink>
    bool render(RowSink&& sink, RendProgressCallback* prog) {
        const int width = camera.width(), height = camera.height();
        constexpr int BAND_ROWS = 16;
        // With height 40, the bands cover rows 0–15, 16–31 and 32–39, and progress reports 16, 32
        // and 40 of 40.
        for (int y0 = 0; y0 < height; y0 += BAND_ROWS) {
            int y1 = std::min(height, y0 + BAND_ROWS);
            // Each row is shaded into its own vector. The sink runs inside the row jobs, so it may
            // see several rows at once and must keep them apart.
            parallelRows(y0, y1, [&](int y) {
                std::vector<AColor> row(static_cast<size_t>(width));
                for (int x = 0; x < width; ++x)
                    row[size_t(x)] = shade(x, y);
                sink(y, row);
            });
            // On abort, the remaining bands are never shaded and false is returned; with no
            // callback, every band runs.
            if (prog && prog->Progress(y1, height) == RENDPROG_ABORT) return false;
        }
        return true;
    }
};

// Calling quenraMaxPb first constructs the static description, which names this class descriptor,
// before MakeAutoParamBlocks creates this renderer's block from the descriptor.
QuenraMaxRenderer::QuenraMaxRenderer() {
    quenraMaxPb();
    quenraMaxDesc().MakeAutoParamBlocks(this);
}

QuenraMaxRenderer::~QuenraMaxRenderer() = default;

// The copy already holds its own auto-made block; that block is replaced by a clone of this one.
// The copy is entered in remap first, so references that lead back to this renderer resolve to the
// copy. ReplaceReference goes through SetReference, which sets copy->pblock.
ReferenceTarget* QuenraMaxRenderer::Clone(RemapDir& remap) {
    auto* copy = new QuenraMaxRenderer();
    remap.AddEntry(this, copy);
    copy->ReplaceReference(0, remap.CloneRef(pblock));
    BaseClone(this, copy, remap);
    return copy;
}

void QuenraMaxRenderer::ResetParams() { quenraMaxDesc().Reset(this); }

bool QuenraMaxRenderer::usesOwnEnvironment(TimeValue t) {
    return pblock->GetInt(USE_OWN_ENVIRONMENT, t) != 0;
}

Texmap* QuenraMaxRenderer::getEnvironment(TimeValue t) {
    if (usesOwnEnvironment(t))
        return pblock->GetInt(USE_ENVIRONMENT_MAP, t) ? pblock->GetTexmap(ENVIRONMENT_MAP, t) : nullptr;
    Interface* ip = GetCOREInterface();
    return ip->GetUseEnvironmentMap() ? ip->GetEnvironmentMap() : nullptr;
}

ColorMapping QuenraMaxRenderer::getColorMapping(TimeValue t) {
    ColorMapping m;
    // Photographic: the exposure is 2 to the minus exposure value, so EV 2 gives 0.25 and EV -1
    // gives 2. Otherwise the multiplier is used as it stands.
    m.exposure = pblock->GetInt(PHOTOGRAPHIC_EXPOSURE, t) ? std::exp2(-pblock->GetFloat(EXPOSURE_VALUE, t))
                                                          : pblock->GetFloat(EXPOSURE_MULTIPLIER, t);
    m.gamma = pblock->GetFloat(DISPLAY_GAMMA, t);
    return m;
}

// Builds a Frame for time t at width by height and brings every material and map the scene uses up
// to t. A camera node wins over a view; with neither, it throws invalid_argument.
std::unique_ptr<QuenraMaxRenderer::Frame> QuenraMaxRenderer::makeFrame(const Request& request, TimeValue t,
                                                                       int width, int height) {
    RenderCamera camera = request.viewNode ? RenderCamera::fromNode(request.viewNode, t, width, height)
                          : request.view
                              ? RenderCamera::fromView(*request.view, width, height)
                              : throw std::invalid_argument("no camera node and no view to render");
    auto frame = std::make_unique<Frame>(camera);
    View view;
    view.screenW = float(width);
    view.screenH = float(height);
    // The scene build sees the same projection and transform as the camera: 0 for perspective, 1
    // for parallel.
    view.projType = camera.isPerspective() ? 0 : 1;
    view.worldToView = camera.worldToCam();
    // Hidden nodes are included only when the render parameters ask for them.
    frame->scene.build(request.scene, t, view, request.params.rendHidden != 0);
    // The shading setup points into the frame itself. The frame lives on the heap behind a
    // unique_ptr, so these pointers stay valid when the pointer is moved out to the caller.
    frame->shading.camera = &frame->camera;
    frame->shading.scene = &frame->scene;
    frame->shading.mapping = getColorMapping(t);
    frame->shading.time = t;
    frame->shading.sun = findSun(request.scene);
    // `camera` is the local copy the frame was built from, so it holds the same values.
    camera.fill(frame->global);
    frame->global.renderer = this;
    frame->global.time = t;
    frame->environment = getEnvironment(t);
    frame->global.envMap = frame->environment;
    frame->background = pblock->GetColor(BACKGROUND_COLOR, t);

    // Images changed on disk are read again now; their maps hear of it and reload at the update below.
    ImageCache::refresh();
    // One set covers all instances and the environment, so a material shared by many nodes, or a
    // map used both in a material and as the environment, is updated once.
    std::set<MtlBase*> updated;
    for (const auto& inst : frame->scene.instances())
        updateTree(inst->material, t, updated);
    updateTree(frame->environment, t, updated);
    return frame;
}

int QuenraMaxRenderer::Open(INode* scene, INode* vnode, ViewParams* viewPar, RendParams& rp, HWND,
                            DefaultLight*, int, RendProgressCallback*) {
    // State is dropped first, so a failed Open leaves no request behind and a later Render refuses
    // to run.
    mLastError.clear();
    mFrame.reset();
    mRequest.reset();
    try {
        if (!scene) throw std::invalid_argument("no scene root node");
        // The view and the render parameters are copied into the request.
        Request request{scene, vnode, viewPar ? std::optional<ViewParams>(*viewPar) : std::nullopt, rp};
        // The frame is built at the first frame's time; mRequest is set only after that succeeds.
        mFrame = makeFrame(request, rp.firstFrame, rp.width, rp.height);
        mRequest = std::move(request);
        return 1;
    } catch (const std::exception& e) {
        mLastError = std::string("QuenraMax::Open: ") + e.what();
        return 0;
    }
}

int QuenraMaxRenderer::Render(TimeValue t, Bitmap* tobm, FrameRendParams&, HWND, RendProgressCallback* prog,
                              ViewParams* viewPar) {
    mLastError.clear();
    try {
        if (!mRequest) throw std::logic_error("no render is open (Open failed or was not called)");
        if (!tobm) throw std::invalid_argument("no output bitmap");
        // Clearing viewNode makes later rebuilds use this view, since makeFrame prefers a camera
        // node.
        if (viewPar) {
            mRequest->view = *viewPar;
            mRequest->viewNode = nullptr;
        }
        // Open's frame is reused only when the time and the bitmap size match and no new view
        // came; otherwise it is rebuilt. If the rebuild throws, mFrame stays empty and the next
        // Render tries again.
        if (!mFrame || viewPar || t != mFrame->shading.time || tobm->Width() != mFrame->camera.width() ||
            tobm->Height() != mFrame->camera.height()) {
            // The old frame is freed before the new one is built, so two scenes never exist at
            // once.
            mFrame.reset();
            mFrame = makeFrame(*mRequest, t, tobm->Width(), tobm->Height());
        }
        bool done = mFrame->render(
            [&](int y, const std::vector<AColor>& row) {
                // Each row is converted to the bitmap's float colour type and written as the
                // single line at y; rows arrive from several threads, each writing its own line.
                std::vector<BMM_Color_fl> line(row.begin(), row.end());
                tobm->PutPixels(0, y, int(line.size()), line.data());
            },
            prog);
        // A cancel reports failure with a message; the rows already written stay in the bitmap.
        if (!done) {
            mLastError = "QuenraMax::Render: cancelled";
            return 0;
        }
        return 1;
    } catch (const std::exception& e) {
        mLastError = std::string("QuenraMax::Render: ") + e.what();
        return 0;
    }
}

void QuenraMaxRenderer::Close(HWND, RendProgressCallback*) {
    mFrame.reset();
    mRequest.reset();
}

std::unique_ptr<PixelContext> QuenraMaxRenderer::makePixelContext(int x, int y) {
    if (!mFrame) throw std::logic_error("QuenraMax::makePixelContext: no render is open");
    const RenderCamera& cam = mFrame->camera;
    if (x < 0 || y < 0 || x >= cam.width() || y >= cam.height())
        throw std::out_of_range("QuenraMax::makePixelContext: pixel (" + std::to_string(x) + ", " +
                                std::to_string(y) + ") lies outside the " + std::to_string(cam.width()) +
                                " x " + std::to_string(cam.height()) + " image");
    // This is the same pixel-centre ray as in Frame::shade, so the context describes the surface
    // seen in that pixel. The result is null when the pixel shows only background or environment.
    float px = float(x) + 0.5f, py = float(y) + 0.5f;
    Ray ray = cam.primaryRay(px, py);
    std::optional<RenderHit> hit = mFrame->scene.intersect(ray);
    if (!hit) return nullptr;
    return std::make_unique<PixelContextImpl>(mFrame->shading, mFrame->global, *hit, ray, px, py);
}

std::unique_ptr<LightShadeContext> QuenraMaxRenderer::makeLightShadeContext(int x, int y,
                                                                            float sampleCountFactor) {
    std::unique_ptr<PixelContext> pixel = makePixelContext(x, y);
    if (!pixel) return nullptr;
    const IShadeContext& core = pixel->getCore();
    auto ctx = std::make_unique<LightShadeContext>();
    // Lifted along the normal by a scale-aware margin, so that the surface does not shadow itself.
    const Pos p = core.getPosition();
    // The margin grows with the largest coordinate: at p = (200, 0, -5) it is 0.02, and within one
    // unit of the origin it stays at 1e-4.
    const float margin = 1e-4f * std::max({1.f, std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)});
    ctx->shadingPoint = toPoint3(p + core.getGeometricNormal() * margin);
    ctx->sampleCountFactor = sampleCountFactor;
    ctx->sample2D = r2Sample;
    // The lambda keeps a plain pointer into the open frame, so this context can trace only until
    // Close or until a Render that rebuilds the frame.
    const RenderScene* scene = &mFrame->scene;
    ctx->traceShadowRay = [scene](const Point3& from, const Point3& to) {
        return shadowRay(*scene, from, to);
    };
    return ctx;
}

std::unique_ptr<LightShadeContext>
QuenraMaxRenderer::makeLightShadeContext(INode* root, TimeValue t, const Point3& p, float sampleCountFactor) {
    if (!root) throw std::invalid_argument("QuenraMax::makeLightShadeContext: no root node");
    if (!IsFinite(p))
        throw std::invalid_argument("QuenraMax::makeLightShadeContext: the point is not finite");
    // The scene is shared with the lambda, so it lives as long as the context's shadow callback
    // does, apart from any open render.
    auto scene = std::make_shared<RenderScene>();
    View view; // no camera: view-dependent meshes take the host's default view
    // Hidden nodes are left out.
    scene->build(root, t, view, false);
    auto ctx = std::make_unique<LightShadeContext>();
    // p is used as given, with no offset from any surface.
    ctx->shadingPoint = p;
    ctx->sampleCountFactor = sampleCountFactor;
    ctx->sample2D = r2Sample;
    ctx->traceShadowRay = [scene](const Point3& from, const Point3& to) {
        return shadowRay(*scene, from, to);
    };
    return ctx;
}

void QuenraMaxRenderer::translateScene(INode* root, TimeValue t, XmlWriterNode parent) {
    if (!root) throw std::invalid_argument("QuenraMax::translateScene: no root node");
    // The translator gets the environment and the background that renders see at t.
    SceneTranslator translator(t, getEnvironment(t), usesOwnEnvironment(t),
                               asRgb(pblock->GetColor(BACKGROUND_COLOR, t)));
    translator.translate(root, this, parent);
}

// With render false, it only reports whether a stored preview still fits the viewport.
bool QuenraMaxRenderer::previewViewport(int index, bool render) {
    Interface* ip = GetCOREInterface();
    ViewExp& vp = ip->GetViewExpByID(index);
    if (!vp.IsAlive()) throw std::out_of_range("viewport " + std::to_string(index) + " does not exist");
    GraphicsWindow* gw = vp.getGW();
    const ViewCamera& cam = gw->getViewCamera();
    const int width = gw->getWinSizeX(), height = gw->getWinSizeY();
    if (render) {
        // The request has a view and no camera node, so makeFrame builds the camera from the
        // viewport's own view parameters.
        Request request;
        request.scene = ip->GetRootNode();
        ViewParams view;
        view.affineTM = cam.affineTM;
        view.projType = cam.perspective ? PROJ_PERSPECTIVE : PROJ_PARALLEL;
        view.fov = cam.fov;
        view.zoom = cam.orthoWidth;
        view.hither = cam.hither;
        request.view = view;
        TimeValue t = ip->GetTime();
        std::unique_ptr<Frame> frame = makeFrame(request, t, width, height);
        Preview preview{cam, width, height, std::vector<AColor>(size_t(width) * size_t(height))};
        // No progress callback is passed, so a preview cannot be cancelled.
        frame->render(
            [&](int y, const std::vector<AColor>& row) {
                // Row y lands at y * width in the row-major buffer, and each row job writes a
                // distinct range.
                std::copy(row.begin(), row.end(), preview.pixels.begin() + std::ptrdiff_t(y) * width);
            },
            nullptr);
        // The preview is stored before the file is written, so a failed write still leaves it in
        // place.
        mPreviews[index] = std::move(preview);
        // A null string counts as empty, and an empty name writes no file.
        MSTR file = pblock->GetStr(PREVIEW_FILE, t) ? pblock->GetStr(PREVIEW_FILE, t) : _M("");
        if (!file.empty()) writeImage(width, height, mPreviews[index].pixels, file, "viewport preview");
    }
    auto it = mPreviews.find(index);
    // A preview counts only while the viewport's camera compares equal and its size is unchanged;
    // a viewport never rendered has none.
    return it != mPreviews.end() && it->second.camera == cam && it->second.width == width &&
           it->second.height == height;
}

void QuenraMaxRenderer::renderMap(Texmap* map, INode* camera, int width, int height, MapOutput output,
                                  const MSTR& file) {
    if (!map) throw std::invalid_argument("no map to render");
    if (!camera) throw std::invalid_argument("no camera node");
    // Sizes are checked before anything is allocated. The largest image is 16384 by 16384, about
    // 268 million pixels.
    constexpr int MAX_SIDE = 16384;
    if (width < 1 || height < 1 || width > MAX_SIDE || height > MAX_SIDE)
        throw std::invalid_argument("image size " + std::to_string(width) + " x " + std::to_string(height) +
                                    " is outside 1 to " + std::to_string(MAX_SIDE));
    Interface* ip = GetCOREInterface();
    Request request;
    request.scene = ip->GetRootNode();
    request.viewNode = camera;
    TimeValue t = ip->GetTime();
    std::unique_ptr<Frame> frame = makeFrame(request, t, width, height);
    std::set<MtlBase*> updated;
    // The map is brought to t here as well, because it need not belong to any material in the
    // scene. The fresh set means it is updated even if makeFrame already did so.
    updateTree(map, t, updated);
    std::vector<AColor> pixels(size_t(width) * size_t(height));
    // Each row job writes only its own row of pixels; a pixel with no hit keeps its initial value.
    parallelRows(0, height, [&](int y) {
        for (int x = 0; x < width; ++x) {
            float px = float(x) + 0.5f, py = float(y) + 0.5f;
            Ray ray = frame->camera.primaryRay(px, py);
            std::optional<RenderHit> hit = frame->scene.intersect(ray);
            if (!hit) continue;
            HitContext core(frame->shading, *hit, ray, px, py);
            MaxShadeContext sc(&core);
            prepareContext(sc, core, &frame->global, frame->shading);
            AColor& out = pixels[size_t(y) * size_t(width) + size_t(x)];
            switch (output) {
            case MapOutput::COLOR:
                out = map->EvalColor(sc);
                break;
            case MapOutput::MONO: {
                float v = map->EvalMono(sc);
                out = AColor(v, v, v, 1.f);
                break;
            }
            case MapOutput::PERTURBATION: {
                // Each component is halved and shifted up by 0.5, so v = (-1, 0, 1) becomes (0,
                // 0.5, 1).
                Point3 v = map->EvalNormalPerturb(sc) * 0.5f + Point3(0.5f, 0.5f, 0.5f);
                out = AColor(v.x, v.y, v.z, 1.f);
                break;
            }
            }
        }
    });
    writeImage(width, height, pixels, file, "map render");
}

// Writes a row-major image to path and throws runtime_error, prefixed with `what`, on failure.
// Once the bitmap exists, it is closed and deleted on every path.
void QuenraMaxRenderer::writeImage(int width, int height, const std::vector<AColor>& pixels, const MSTR& path,
                                   const char* what) {
    BitmapInfo bi(path.c_str());
    bi.SetWidth(width);
    bi.SetHeight(height);
    bi.SetType(BMM_TRUE_32);
    bi.SetFlags(MAP_HAS_ALPHA);
    Bitmap* bm = TheManager->Create(&bi);
    if (!bm) throw std::runtime_error(std::string(what) + ": " + TheManager->GetLastErrorText().ToUTF8());
    std::vector<BMM_Color_fl> line(pixels.begin(), pixels.end());
    // One call writes every pixel, starting at (0, 0), with a count of width times height.
    bm->PutPixels(0, 0, int(line.size()), line.data());
    BMMRES res = bm->OpenOutput(&bi);
    // Write runs only when OpenOutput succeeded; Close runs either way.
    if (res == BMMRES_SUCCESS) res = bm->Write(&bi);
    bm->Close(&bi);
    // The error text is read before the bitmap is deleted.
    std::string error = res == BMMRES_SUCCESS ? "" : TheManager->GetLastErrorText().ToUTF8();
    bm->DeleteThis();
    if (res != BMMRES_SUCCESS) throw std::runtime_error(std::string(what) + ": " + error);
}

} // namespace Quenra
