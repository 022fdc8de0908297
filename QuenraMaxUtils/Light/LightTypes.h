// The emitter shapes of the area light: mesh, box, direction gizmo and creation procedure of each.
#pragma once
#include <memory>
#include <gfx.h>
#include <maxapi.h>
#include <mesh.h>
#include <quenra/Object.h>

namespace Quenra {

class Light;

namespace Abstract {

// Owned by one light and replaced whenever its shape changes. Meshes lie in the light's object
// space; flat shapes lie in z = 0 and face -Z, the cylinder rises from z = 0 to its height.
class LightType : public Polymorphic {
public:
    explicit LightType(Light& light) : mLight(light) {}
    ~LightType() override;

    // The mesh for the dimensions at t, rebuilt only when they changed.
    virtual Mesh& getMesh(TimeValue t) = 0;
    // Draws the direction lines scaled by gizmoSize; gizmoBox is reset and receives their end points.
    virtual void drawGizmo(GraphicsWindow* gw, ViewExp* vpt, TimeValue t, Box3& gizmoBox,
                           float gizmoSize) = 0;
    virtual Box3 getLocalBox(TimeValue t) = 0;
    // The shape's creation procedure, bound to this light.
    virtual CreateMouseCallBack* getCreateCallback() = 0;

    // Length of every gizmo line: brighter lights draw longer lines, up to 250 units times the size.
    float gizmoLength(TimeValue t, float gizmoSize);

protected:
    // One two-point polyline, its ends added to the gizmo box.
    static void drawLine(GraphicsWindow* gw, const Point3& a, const Point3& b, Box3& box);

    Light& mLight;
    Mesh mMesh;
};

} // namespace Abstract

// Smallest dimension used for geometry: a zero size still builds a valid mesh.
inline constexpr float MIN_LIGHT_DIMENSION = 1e-6f;

class SphereLightType final : public Abstract::LightType {
public:
    explicit SphereLightType(Light& light);
    Mesh& getMesh(TimeValue t) override;
    void drawGizmo(GraphicsWindow* gw, ViewExp* vpt, TimeValue t, Box3& gizmoBox, float gizmoSize) override;
    Box3 getLocalBox(TimeValue t) override;
    CreateMouseCallBack* getCreateCallback() override;

private:
    void build(float radius, int segments);
    float mRadius = 0.f;
    int mSegments = 0;
};

class RectangleLightType final : public Abstract::LightType {
public:
    explicit RectangleLightType(Light& light);
    Mesh& getMesh(TimeValue t) override;
    void drawGizmo(GraphicsWindow* gw, ViewExp* vpt, TimeValue t, Box3& gizmoBox, float gizmoSize) override;
    Box3 getLocalBox(TimeValue t) override;
    CreateMouseCallBack* getCreateCallback() override;

private:
    void build(float width, float height);
    float mWidth = 0.f, mHeight = 0.f;
};

class DiskLightType final : public Abstract::LightType {
public:
    explicit DiskLightType(Light& light);
    Mesh& getMesh(TimeValue t) override;
    void drawGizmo(GraphicsWindow* gw, ViewExp* vpt, TimeValue t, Box3& gizmoBox, float gizmoSize) override;
    Box3 getLocalBox(TimeValue t) override;
    CreateMouseCallBack* getCreateCallback() override;

private:
    void build(float radius, int segments);
    float mRadius = 0.f;
    int mSegments = 0;
};

class CylinderLightType final : public Abstract::LightType {
public:
    explicit CylinderLightType(Light& light);
    Mesh& getMesh(TimeValue t) override;
    void drawGizmo(GraphicsWindow* gw, ViewExp* vpt, TimeValue t, Box3& gizmoBox, float gizmoSize) override;
    Box3 getLocalBox(TimeValue t) override;
    CreateMouseCallBack* getCreateCallback() override;

private:
    void build(float radius, float height, int segments);
    float mRadius = 0.f, mHeight = 0.f;
    int mSegments = 0;
};

// The shape object for a value of the light's `shape` parameter; fails an assertion for others.
std::unique_ptr<Abstract::LightType> makeLightType(int shape, Light& light);

} // namespace Quenra
