// What the host hands a renderer plug-in: the view, the render and frame settings, the default
// lights and the progress display (see Renderer in object.h).
#pragma once
#include "geom.h"
#include "imtl.h"
#include "object.h"

// The view to render when no camera node is given. Camera space looks down -Z with +Y up.
class ViewParams {
public:
    Matrix3 prevAffineTM; // world to view at the previous frame
    Matrix3 affineTM;     // world to view
    int projType = PROJ_PERSPECTIVE;
    float hither = 0.1f, yon = 1e30f; // clipping distances along -Z
    float distance = 160.f;           // focus (target) distance
    // Parallel projection: world units across the output width.
    float zoom = 400.f;
    // Perspective projection: horizontal field of view in radians, in (0, pi).
    float fov = PI / 4;
    float nearRange = 0.f, farRange = 1000.f;
};

inline constexpr int RENDTYPE_NORMAL = 0;
inline constexpr int RENDTYPE_REGION = 1;
inline constexpr int RENDTYPE_SELECT = 2;

// Settings of one render (Open to Close).
class RendParams {
public:
    int rendType = RENDTYPE_NORMAL;
    int width = 640, height = 480; // output size in pixels
    float devAspect = 1.f;         // pixel aspect ratio
    BOOL rendHidden = FALSE;       // render hidden nodes too
    BOOL force2Side = FALSE;
    BOOL inMtlEdit = FALSE;
    BOOL useEnvironAlpha = FALSE;
    Texmap* envMap = nullptr; // the host's environment map, when its use is on
    TimeValue firstFrame = 0;
    TimeValue frameDur = 160; // ticks per frame
};

// Settings of one frame.
class FrameRendParams {
public:
    Color ambient;
    Color background;
    Color globalLightLevel{1.f, 1.f, 1.f};
    float frameDuration = 1.f; // in frames
};

// A light the host supplies when the scene has none.
class DefaultLight {
public:
    LightState ls;
    Matrix3 tm;
};

inline constexpr int RENDPROG_CONTINUE = 1;
inline constexpr int RENDPROG_ABORT = 0;

// The host's progress display of a render; Progress answers RENDPROG_ABORT when the user cancels.
class RendProgressCallback {
public:
    virtual ~RendProgressCallback() = default;
    virtual void SetTitle(const MCHAR* title) {}
    virtual int Progress(int done, int total) = 0;
};
