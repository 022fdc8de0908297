// The scatter: a geometric object placing instances of scene nodes over the surfaces, or inside
// the boxes, of other nodes. It keeps only settings; the instances are recomputed on demand.
#pragma once
#include <memory>
#include <vector>
#include <objdisplay.h>
#include "../PluginTemplate.h"
#include "ScatterDistribution.h"

namespace Quenra {

class Scatter;

struct ScatterTraits : PluginTraits<Scatter, GeomObject, "QScatter"> {};

class Scatter : public PluginTemplate<ScatterTraits> {
public:
    // Stored in scenes and read by the renderer: never renumber, retype or reuse.
    enum ParamId : ParamID {
        distributionObjects = 101,
        distributionObjectsDensity = 102,
        scatteredObjects = 103,
        scatteredObjectsFrequency = 104,
        distributionObjectDensityMap = 105,
        scaleMapX = 106,
        scaleMapY = 107,
        scaleMapZ = 108,
        count = 201,
        seed = 202,
        randomType = 203,
        scatterType = 204,
        collisionDetect = 205,
        enable = 206,
        alignNormals = 321,
        previzType = 401,
        displayedFraction = 402,
        iconSize = 404,
        translateMin = 405,
        translateMax = 406,
        rotateMin = 407,
        rotateMax = 408,
        scaleMin = 409,
        scaleMax = 410,
        uniformScaling = 411,
        lastRenderCamera = 412,
        collisionStrictness = 413,
    };
    enum Previz { PREVIZ_NONE = 0, PREVIZ_DOT = 1, PREVIZ_BOX = 2, PREVIZ_WIRE_BOX = 3, PREVIZ_FULL = 4 };
    static constexpr int PB_VERSION = 1236;

    // Host identity and lifecycle.
    const MCHAR* GetObjectName() override { return _M("Quenra Scatter"); }
    void InitNodeName(MSTR& s) override { s = _M("QuenraScatter"); }
    IOResult Load(ILoad* iload) override;
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage) override;
    CreateMouseCallBack* GetCreateMouseCallBack() override;
    BaseInterface* GetInterface(Interface_ID id) override;
    using PluginTemplate::GetInterface;

    // Viewport.
    int Display(TimeValue t, INode* inode, ViewExp* vpt, int flags) override;
    int HitTest(TimeValue t, INode* inode, int type, int crossing, int flags, IPoint2* p,
                ViewExp* vpt) override;
    void GetLocalBoundBox(TimeValue t, INode* inode, ViewExp* vpt, Box3& box) override;
    Interval ObjectValidity(TimeValue) override { return Interval(mLastTime, mLastTime); }
    int CanConvertToType(Class_ID obtype) override { return obtype == ClassID(); }
    void PolygonCount(TimeValue t, int& numFaces, int& numVerts);

    // The instances.
    // Brings the instances up to date for t and the camera position (a full update only when
    // something they depend on changed).
    void update(TimeValue t, const Point3& camera);
    // Always recomputes.
    void fullUpdate(TimeValue t);
    int convertToGeometry(TimeValue t);
    const ScatterDistribution& distribution() const { return mDist; }
    INode* instanceNode(int i) const;
    Matrix3 instanceTm(int i) const { return mDist.instanceTm(std::size_t(i)); }
    int fullUpdates() const { return mFullUpdates; }
    bool dirty() const { return mDirty; }
    void setDirty() { mDirty = true; }
    bool legacyRandom() const { return mLegacyRandom; }
    void setLegacyRandom(bool on) { mLegacyRandom = on; }
    // Node validation of both lists.
    static bool acceptsNode(INode* node, bool instanced, TimeValue t);

private:
    void drawInto(TimeValue t, INode* inode, GraphicsWindow* gw, HitRegion* hitRegion);
    const Mesh* instanceMesh(std::size_t object) const;

    ScatterDistribution mDist;
    std::vector<INode*> mNodes; // instanced nodes by the distribution's object index
    std::vector<Mesh> mMeshes;  // their meshes, for the full preview
    bool mDirty = true;
    bool mUpdated = false;
    bool mLegacyRandom = false;
    TimeValue mLastTime = 0;
    Point3 mLastCamera{NAN, NAN, NAN};
    int mFullUpdates = 0;
};

} // namespace Quenra
