// What the renderer plug-in shares with plug-in libraries loaded beside it: its renderer class, its
// shade contexts and its global function interface. Each class's key function lives in the
// renderer's interface library so that run-time type tests agree across dlopen'ed modules.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <imtl.h>
#include <ifnpub.h>
#include <object.h>
#include <quenra/ShadeContext.h>
#include <quenra/Xml.h>

namespace Quenra {

inline constexpr Class_ID QUENRA_MAX_CLASS_ID(0x62A85DCC, 0x523C3604);
inline constexpr Interface_ID QUENRA_FP_INTERFACE_ID(0x0AB39874, 0x00937C45);
// The renderer's scene export for scripts and the host program: "QuenraExport.exportScene".
inline constexpr Interface_ID QUENRA_EXPORT_INTERFACE_ID(0x5D1E7A03, 0x2C94B1F0);
// Any map rendered through the renderer's shade context to an image: "QuenraMapRender.renderMap".
inline constexpr Interface_ID QUENRA_MAP_RENDER_INTERFACE_ID(0x5D1E7A04, 0x2C94B1F1);

struct SunLight;

// The renderer's shade context base: carries the core shade context of the point being shaded.
class MaxShadeContextBase : public ShadeContext {
public:
    explicit MaxShadeContextBase(IShadeContext* core) : mCore(core) {}
    ~MaxShadeContextBase() override;
    IShadeContext* getCoreContext() const { return mCore; }
    // The scene's sun as the renderer sees it, or none.
    virtual INode* getSun() const { return mSun; }
    void setSun(INode* sun) { mSun = sun; }

protected:
    IShadeContext* mCore;
    INode* mSun = nullptr;
};

// The context the renderer evaluates maps with. The host's queries are answered from the carried core
// context, in camera space through globContext (world space without one), and from the host-side
// facts of the hit below; without a core context they answer the host's defaults.
class MaxShadeContext : public MaxShadeContextBase {
public:
    using MaxShadeContextBase::MaxShadeContextBase;
    ~MaxShadeContext() override;

    INode* node = nullptr; // the instance hit; none for an environment lookup
    int faceNumber = 0;
    Point3 barycentric;
    TimeValue time = 0;
    Matrix3 objectToWorld; // object space of the instance hit
    Box3 objectBox;        // the instance's mesh bounds in object space

    BOOL InMtlEditor() override { return FALSE; }
    TimeValue CurTime() override { return time; }
    int NodeID() override;
    INode* Node() override { return node; }
    int FaceNumber() override { return faceNumber; }
    Point3 BarycentricCoords() override { return barycentric; }
    Point3 Normal() override;
    Point3 GNormal() override;
    Point3 V() override;
    Point3 CamPos() override;
    Point3 P() override;
    Point3 PObj() override;
    Box3 ObjectBox() override { return objectBox; }
    Point3 PObjRelBox() override;
    void ScreenUV(Point2& uv, Point2& duv) override;
    IPoint2 ScreenCoord() override;
    Point3 UVW(int channel = 0) override;
    Point3 DUVW(int channel = 0) override;
    // Unit tangent, bitangent and normal of the channel's texture space.
    void DPdUVW(Point3 dP[3], int channel = 0) override;
    float RayDiam() override;
    Point3 PointTo(const Point3& p, RefFrame ito) override;
    Point3 PointFrom(const Point3& p, RefFrame ifrom) override;
    Point3 VectorTo(const Point3& p, RefFrame ito) override;
    Point3 VectorFrom(const Point3& p, RefFrame ifrom) override;
};

// One pixel's first hit as the renderer shades it: the core context and the renderer's context
// carrying it (exactly a MaxShadeContext).
class PixelContext {
public:
    virtual ~PixelContext();
    virtual IShadeContext& getCore() = 0;
    virtual MaxShadeContext& getContext() = 0;
};

// What a shadow generator is offered at a lit point during a render.
class LightShadeContext : public ShadeContext {
public:
    ~LightShadeContext() override;
    Point3 shadingPoint;
    float sampleCountFactor = 1.f;
    // 2D random samples in [0, 1)^2; the renderer decides the sequence.
    std::function<Point2(int index)> sample2D;
    // Traces a shadow ray from the shading point towards a world point: 1 unoccluded, 0 occluded.
    std::function<float(const Point3& from, const Point3& to)> traceShadowRay;
    // The result the shadow generator writes for the renderer.
    Color shadowResult{1.f, 1.f, 1.f};
};

// The renderer class as the library sees it.
class QuenraMax : public Renderer {
public:
    ~QuenraMax() override;
    enum ParamId : ParamID {
        ENVIRONMENT_MAP = 1001,
        USE_ENVIRONMENT_MAP = 1013,
        USE_OWN_ENVIRONMENT = 1057,
        PHOTOGRAPHIC_EXPOSURE = 1077,
    };

    // The context Render evaluates maps with at the centre of pixel (x, y), y downwards, of the render
    // opened last; null when that ray meets nothing. Valid until the next Open, Render or Close.
    // Throws std::logic_error when no render is open, std::out_of_range outside the image.
    virtual std::unique_ptr<PixelContext> makePixelContext(int x, int y) = 0;
    // What a shadow generator is handed at the first hit of pixel (x, y) of the render opened last:
    // the hit point (lifted off its surface), the sample-count factor, a 2D low-discrepancy sequence
    // and shadow rays against the render's geometry. Null, valid and thrown as for makePixelContext.
    virtual std::unique_ptr<LightShadeContext> makeLightShadeContext(int x, int y,
                                                                     float sampleCountFactor) = 0;
    // The same at a world point of the scene under root at t, without an open render: the point as
    // given, the renderer's 2D sequence, and shadow rays against that scene's renderable geometry (the
    // context keeps the scene alive). Throws std::invalid_argument without a root or for a point that
    // is not finite, std::runtime_error when the scene cannot be built.
    virtual std::unique_ptr<LightShadeContext>
    makeLightShadeContext(INode* root, TimeValue t, const Point3& p, float sampleCountFactor) = 0;
    // Writes the renderer's XML scene description of the nodes under root at t as one element
    // under parent. Throws std::runtime_error naming the node, material or map that failed.
    virtual void translateScene(INode* root, TimeValue t, XmlWriterNode parent) = 0;
    // Why the last Open or Render answered 0; empty after a success.
    virtual std::string getLastError() const = 0;
};

// The renderer's global function interface: one operation taking a viewport and a flag, function 0
// "previewViewport" (viewport index, render): with render, renders a preview of the viewport; answers 1
// while the viewport shows this renderer's preview, 0 otherwise (also when another renderer is current).
class QuenraFp : public FPInterfaceDesc {
public:
    using FPInterfaceDesc::FPInterfaceDesc;
    ~QuenraFp() override;
};

// The current production renderer when it is this renderer, else null.
QuenraMax* currentQuenraRenderer();

} // namespace Quenra
