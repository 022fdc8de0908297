// Shadow types' per-light generators, as renderers drive them: a light description per light and
// render, a generator updated once per frame and sampled at lit points.
#pragma once
#include "imtl.h"
#include "object.h"

class RendContext {
public:
    virtual ~RendContext() = default;
};

// A renderer's description of one light of a render.
class ObjLightDesc {
public:
    explicit ObjLightDesc(INode* n = nullptr) : inode(n) {}
    virtual ~ObjLightDesc() = default;
    LightState ls; // ls.type tells directional lights (DIRECT_LGT) from the others
    INode* inode;
    Matrix3 lightToWorld;
};

inline constexpr float DONT_CLIP = 1.0e30f;

class ShadowGenerator {
public:
    virtual ~ShadowGenerator() = default;
    // Once per frame before shading; 1 on success.
    virtual int Update(TimeValue t, const RendContext& rendCntxt, RenderGlobalContext* rgc,
                       Matrix3& lightToWorld, float aspect, float param, float clipDist = DONT_CLIP) = 0;
    virtual int UpdateViewDepParams(const Matrix3& worldToCam) { return 1; }
    virtual void FreeBuffer() {}
    virtual void DeleteThis() { delete this; }
    // Shadowing of the context's point: 1 unshadowed.
    virtual float Sample(ShadeContext& sc, Point3& norm, Color& color) { return 1.f; }
    virtual BOOL QuickSample(int x, int y, float z) { return 1; }
    virtual float FiltSample(int x, int y, float z, int level) { return 1.f; }
    virtual float LineSample(int x1, int y1, float z1, int x2, int y2, float z2) { return 1.f; }
};

// The rollout a shadow type shows under a standard light.
class ShadowParamDlg {
public:
    virtual ~ShadowParamDlg() = default;
    virtual void DeleteThis() = 0;
};
