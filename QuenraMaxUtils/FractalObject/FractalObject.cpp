/*
 * Volume fractal object whose parameter block describes a Mandelbulb, a Mandelbox or a
 * texmap-driven density, packed into VolumeFractalData by description(). The viewport shows one of
 * three previews. The first is a sphere. The second is a point cloud of hits from seeded random
 * rays, rebuilt only when the description, the ray count or the dirty flag changes. The third is a
 * grey image traced per block of pixels when the renderer reports the viewport as traceable.
 * NotifyRefChanged sets the dirty flag that updateCloud clears. The core instance created in the
 * constructor supplies the parallel loops of both traced previews. Hit testing and bounds always
 * use the unit-sized sphere, whatever the preview.
 */
#include "FractalObject.h"
#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <ifnpub.h>
#include <inode.h>
#include <maxapi.h>
#include <QuenraMaxRenderer.h>
#include <quenra/Log.h>
#include <quenra/RandomStream.h>
#include "../Exception.h"
#include "../MeshShapes.h"
#include "../RolloutPaint.h"
#include "../RolloutRows.h"

namespace Quenra {

QUENRA_REGISTER_CLASS(FractalObject);

namespace {

using P = FractalObject;

// Used as both limits of the Mandelbox spinners, which leaves them unbounded in practice.
constexpr float FLOAT_MAX = std::numeric_limits<float>::max();

// Each spinner's id immediately follows its edit box's id. The enable calls in paint name both.
enum Ctrl : int {
    IDC_TYPE = 1800,
    IDC_ITER_EDIT,
    IDC_ITER_SPIN,
    IDC_EPS_EDIT,
    IDC_EPS_SPIN,
    IDC_MARCH_EDIT,
    IDC_MARCH_SPIN,
    IDC_PREC_EDIT,
    IDC_PREC_SPIN,
    IDC_ADAPT_EDIT,
    IDC_ADAPT_SPIN,
    IDC_BULB_GROUP,
    IDC_POWER_EDIT,
    IDC_POWER_SPIN,
    IDC_BOX_GROUP,
    IDC_S_EDIT,
    IDC_S_SPIN,
    IDC_R_EDIT,
    IDC_R_SPIN,
    IDC_F_EDIT,
    IDC_F_SPIN,
    IDC_TEXMAP_GROUP,
    IDC_TEXMAP,
    IDC_PREVIZ,
    IDC_CLOUD_GROUP,
    IDC_POINTS_EDIT,
    IDC_POINTS_SPIN,
    IDC_FULLVIZ_GROUP,
    IDC_RES_EDIT,
    IDC_RES_SPIN,
};

// Every spinner of the rollout: its block entry and its row, declared once.
// clang-format off
//                           id                         internal name             display name              int    default  low         high       edit box        label
const SpinnerParam ITERATIONS{P::iterationSteps,         "iterationSteps",         "iterationSteps",         true,  10,      1,          200,       IDC_ITER_EDIT,  L"Iteration steps:"};
const SpinnerParam EPSILON   {P::cdgEpsilon,             "cdgEpsilon",             "cdgEpsilon",             false, 0.25f,   0.001f,     10.f,      IDC_EPS_EDIT,   L"CDG epsilon:"};
const SpinnerParam MARCH     {P::raymarchingSteps,       "raymarchingSteps",       "raymarchingSteps",       true,  400,     10,         10000,     IDC_MARCH_EDIT, L"Raymarching steps:"};
const SpinnerParam PRECISION {P::precisionSteps,         "precisionSteps",         "precisionSteps",         true,  1,       1,          10,        IDC_PREC_EDIT,  L"Precision steps:"};
const SpinnerParam ADAPTIVITY{P::valueAdaptivity,        "valueAdaptivity",        "valueAdaptivity",        false, 10.f,    1.f,        100.f,     IDC_ADAPT_EDIT, L"Value adaptivity:"};
const SpinnerParam POWER     {P::mandelbulbFormulaPower, "mandelbulbFormulaPower", "mandelbulbFormulaPower", true,  8,       1,          999,       IDC_POWER_EDIT, L"Formula power:"};
// S, R and F have no effective range, so any float the block can hold is accepted.
const SpinnerParam BOX_S     {P::boxS,                   "boxS",                   "mandelboxS",             false, 2.f,     -FLOAT_MAX, FLOAT_MAX, IDC_S_EDIT,     L"S:"};
const SpinnerParam BOX_R     {P::boxR,                   "boxR",                   "mandelboxR",             false, 0.5f,    -FLOAT_MAX, FLOAT_MAX, IDC_R_EDIT,     L"R:"};
const SpinnerParam BOX_F     {P::boxF,                   "boxF",                   "mandelboxF",             false, 1.f,     -FLOAT_MAX, FLOAT_MAX, IDC_F_EDIT,     L"F:"};
// Counted in thousands of rays: updateCloud multiplies by 1000, so 1 to 1000 means 1,000 to
// 1,000,000 rays.
const SpinnerParam POINTS    {P::pointPrevizCount,       "pointPrevizCount",       "pointCloudPrevizPoints", true,  1,       1,          1000,      IDC_POINTS_EDIT, L"Number of points:"};
// Sets the block size b = 1 - value in fullDotRender. The default -4 traces one ray per 5 by 5
// pixel block, and the range -10 to 0 gives blocks of 11 down to 1 pixel.
const SpinnerParam RESOLUTION{P::previzResolution,       "previzResolution",       "fullvizResolutionMult",  true,  -4,      -10,        0,         IDC_RES_EDIT,   L"Resolution mult.:"};
// clang-format on

constexpr int IDD_FRACTAL_OBJECT = 0x4071;
// Order is top to bottom: type and shared spinners, then one group per fractal type, then the
// preview choice and its settings.
const DialogTemplate rolloutTemplate{IDD_FRACTAL_OBJECT,
                                     dialogItems({
                                         {{IDC_TYPE, CtrlKind::ComboBox, L"Fractal type:"}},
                                         spinnerItems({ITERATIONS, EPSILON, MARCH, PRECISION, ADAPTIVITY}),
                                         spinnerGroup(IDC_BULB_GROUP, L"Mandelbulb", {POWER}),
                                         spinnerGroup(IDC_BOX_GROUP, L"Mandelbox", {BOX_S, BOX_R, BOX_F}),
                                         {{IDC_TEXMAP_GROUP, CtrlKind::Group, L"Texmap"},
                                          {IDC_TEXMAP, CtrlKind::MapButton, L"None", L"", IDC_TEXMAP_GROUP}},
                                         {{IDC_PREVIZ, CtrlKind::ComboBox, L"Previz:"}},
                                         spinnerGroup(IDC_CLOUD_GROUP, L"Pointcloud previz", {POINTS}),
                                         spinnerGroup(IDC_FULLVIZ_GROUP, L"FullViz", {RESOLUTION}),
                                     })};

// Each type's own controls are live only while it is chosen; likewise the previews' settings.
class FractalDlgProc : public PaintDlgProc {
protected:
    // Reads the current values at time t, so the enabled controls follow the chosen type and
    // preview, including when those are animated.
    void paint(TimeValue t, IParamMap2* map, HWND hWnd) override {
        IParamBlock2* pb = map->GetParamBlock();
        const int type = pb->GetInt(P::fractalType, t), previz = pb->GetInt(P::previzType, t);
        enableControls(hWnd, {IDC_POWER_EDIT, IDC_POWER_SPIN}, type == VolumeFractalData::MANDELBULB);
        enableControls(hWnd, {IDC_S_EDIT, IDC_S_SPIN, IDC_R_EDIT, IDC_R_SPIN, IDC_F_EDIT, IDC_F_SPIN},
                       type == VolumeFractalData::MANDELBOX);
        enableControls(hWnd, {IDC_TEXMAP}, type == VolumeFractalData::TEXMAP);
        enableControls(hWnd, {IDC_POINTS_EDIT, IDC_POINTS_SPIN}, previz == P::POINT_CLOUD);
        enableControls(hWnd, {IDC_RES_EDIT, IDC_RES_SPIN}, previz == P::FULL_DOT);
    }
};
// One static procedure serves every rollout instance.
FractalDlgProc dlgProc;

ParamBlockDesc2
    fractalPb({0, "QuenraFractalPb", "QuenraFractalPb", &FractalObjectTraits::descriptor(),
               P_AUTO_CONSTRUCT | P_AUTO_UI | P_VERSION, 1, 0},
              {{0, &rolloutTemplate, L"Quenra Volume Fractal", 0, 0, &dlgProc}},
              {
                  PInt(P::fractalType, "fractalType", P_ANIMATABLE)
                      .local("fractalType")
                      .def(0)
                      .range(0, 1)
                      .combo(IDC_TYPE, {"Mandelbulb", "Mandelbox", "Texmap"}),
                  spinnerDef(ITERATIONS),
                  spinnerDef(EPSILON),
                  spinnerDef(MARCH),
                  spinnerDef(PRECISION),
                  spinnerDef(ADAPTIVITY),
                  spinnerDef(POWER),
                  spinnerDef(BOX_S),
                  spinnerDef(BOX_R),
                  spinnerDef(BOX_F),
                  PTexmap(P::texmap, "texmap").local("texmap").mapbutton(IDC_TEXMAP),
                  PInt(P::previzType, "previzType", P_ANIMATABLE)
                      .local("previzType")
                      .def(0)
                      .range(0, 2)
                      .combo(IDC_PREVIZ, {"Sphere only", "Full (dot product shading)", "Point cloud"}),
                  spinnerDef(POINTS),
                  spinnerDef(RESOLUTION),
              });

// The first click fixes the centre. Moving the mouse sets a uniform scale equal to the distance
// from that centre, and the second point ends creation.
class FractalCreateCallback : public CreateMouseCallBack {
public:
    int proc(ViewExp* vpt, int msg, int point, int, IPoint2 m, Matrix3& mat) override {
        switch (msg) {
        case MOUSE_POINT:
            if (point == 0) {
                mStart = vpt->SnapPoint(m, m, nullptr, SNAP_IN_3D);
                // A small non-zero start scale, so the object is visible before any drag.
                place(mat, 0.01f);
                return CREATE_CONTINUE;
            }
            return CREATE_STOP;
        case MOUSE_MOVE:
            // The floor keeps the scale above zero even when the cursor returns to the start
            // point.
            place(mat, std::max(0.0001f, Length(vpt->SnapPoint(m, m, nullptr, SNAP_IN_3D) - mStart)));
            return CREATE_CONTINUE;
        case MOUSE_ABORT:
            return CREATE_ABORT;
        default:
            return CREATE_CONTINUE;
        }
    }

private:
    void place(Matrix3& mat, float scale) {
        mat = ScaleMatrix(Point3(scale, scale, scale));
        mat.SetTrans(mStart);
    }
    Point3 mStart;
};

// The wire colour DWORD holds red in its low byte, then green, then blue. For example, 0x00FF8000
// gives (0, 128/255 ≈ 0.502, 1).
Point3 wireColorOf(INode* node) {
    const DWORD c = node->GetWireColor();
    return {float(c & 255) / 255.f, float((c >> 8) & 255) / 255.f, float((c >> 16) & 255) / 255.f};
}

// Selection takes precedence over frozen, and frozen over the node's wire colour.
Point3 displayColor(INode* inode) {
    return inode->Selected() ? GetSelColor() : inode->IsFrozen() ? GetFreezeColor() : wireColorOf(inode);
}

// A point on the sphere of radius 2 from two uniform numbers.
Pos spherePoint(float xa, float xb) {
    // A uniform z on [-1, 1] with a uniform angle spreads points evenly over the sphere's area.
    // The max() guards against a small negative argument from rounding. For example, xa = 0.25 and
    // xb = 0.5 give z = 0, rho = 1, phi = π/2, so the point is (0, 2, 0).
    const float z = 1.f - 2.f * xb, rho = std::sqrt(std::max(0.f, 1.f - z * z)), phi = 6.2831853f * xa;
    return Pos(2.f * rho * std::cos(phi), 2.f * rho * std::sin(phi), 2.f * z);
}

} // namespace

// The sampled position also serves as the UVW coordinate, with a fixed +Z normal, so a texmap can
// be read as a 3D density field.
PositionContext::PositionContext(const Pos& p) {
    position = p;
    normal = Dir::UNIT_Z;
    uvw.push(p);
}

// Density is the texmap's mono value at p, taken through the position-only context above.
float DensityMap::density(const Pos& p) const {
    PositionContext sc(p);
    return mMap->EvalMono(sc);
}

// The core instance is owned by this object and released in the destructor.
FractalObject::FractalObject() : mCore(ICore::createInstance()) { buildSphereMesh(mSphere, 1.f, 16); }

FractalObject::~FractalObject() { ICore::destroyInstance(mCore); }

// One static callback serves all objects. It holds only the start point of the creation in
// progress.
CreateMouseCallBack* FractalObject::GetCreateMouseCallBack() {
    static FractalCreateCallback cb;
    return &cb;
}

// Exposing IObjectDisplay lets the host ask UpdateDisplay for render items.
BaseInterface* FractalObject::GetInterface(Interface_ID id) {
    if (id == MaxSDK::Graphics::IOBJECT_DISPLAY_INTERFACE_ID) return static_cast<IObjectDisplay*>(this);
    return PluginTemplate::GetInterface(id);
}

RefResult FractalObject::NotifyRefChanged(const Interval&, RefTargetHandle hTarget, PartID&,
                                          RefMessage message) {
    // Only changes from the block set mDirty. The next updateCloud then rebuilds even when the
    // description and ray count compare equal.
    if (hTarget == pblock && message == REFMSG_CHANGE) mDirty = true;
    return REF_SUCCEED;
}

Interval FractalObject::ObjectValidity(TimeValue t) {
    Interval valid = FOREVER;
    // The result is the intersection of the validity of all block values at t.
    pblock->GetValidity(t, valid);
    return valid;
}

VolumeFractalData FractalObject::description(TimeValue t) {
    VolumeFractalData d;
    d.fractalType = pblock->GetInt(fractalType, t);
    d.iterationSteps = pblock->GetInt(iterationSteps, t);
    d.power = pblock->GetInt(mandelbulbFormulaPower, t);
    d.boxR = pblock->GetFloat(boxR, t);
    d.boxS = pblock->GetFloat(boxS, t);
    d.boxF = pblock->GetFloat(boxF, t);
    // Any texmap is updated at t before it is sampled.
    Texmap* map = pblock->GetTexmap(texmap, t);
    if (map) {
        Interval valid = FOREVER;
        map->Update(t, valid);
        // The DensityMap wrapper is kept while the same map stays assigned. d.densityMap points at
        // it, so a description's map pointer can be invalidated by a later call that swaps or
        // resets it.
        if (!mDensity || mDensity->map() != map) mDensity = std::make_unique<DensityMap>(map);
        d.densityMap = mDensity.get();
    } else {
        mDensity.reset();
    }
    d.raymarchingSteps = pblock->GetInt(raymarchingSteps, t);
    d.cdgEpsilon = pblock->GetFloat(cdgEpsilon, t);
    d.precisionSteps = pblock->GetInt(precisionSteps, t);
    d.valueAdaptivity = pblock->GetFloat(valueAdaptivity, t);
    return d;
}

void FractalObject::previewRays(int n, std::vector<Ray>& rays) {
    // Negative counts give no rays.
    rays.resize(size_t(std::max(n, 0)));
    // A fixed seed gives the same rays for the same count, so rebuilt clouds differ only where the
    // fractal changed.
    RandomStream rng(CLOUD_SEED);
    auto point = [&] {
        const float xa = RandomStream::toFloat(std::uint32_t(rng.next()));
        const float xb = RandomStream::toFloat(std::uint32_t(rng.next()));
        return spherePoint(xa, xb);
    };
    // Each ray runs from one random point on the radius-2 sphere toward another, so the rays cross
    // the region inside it from every direction.
    for (Ray& r : rays) {
        const Pos from = point(), to = point();
        r = Ray{from, (to - from).getNormalized()};
    }
}

void FractalObject::updateCloud(TimeValue t) {
    const VolumeFractalData d = description(t);
    // For example, a count of 5 gives 5000 rays.
    const int n = pblock->GetInt(pointPrevizCount, t) * 1000;
    // Skips the rebuild when nothing that shapes the cloud has changed since the last build.
    if (!mDirty && n == mCloudRays && d == mCloudData) return;
    const auto started = std::chrono::steady_clock::now();
    std::vector<Ray> rays;
    previewRays(n, rays);
    struct Found {
        Pos p;
        bool hit;
    };
    // One slot per ray. Workers write only their own indices, so no locking is needed.
    std::vector<Found> found(rays.size());
    // Rays are independent: shared among the core's workers, kept in ray order.
    mCore->parallelFor(0, rays.size(), 1024, [&](std::size_t first, std::size_t last) {
        for (std::size_t i = first; i < last; ++i) {
            VolumeFractalData::Hit hit{};
            found[i].hit = d.intersect(INTERSECT_STEP, rays[i], hit);
            found[i].p = hit.position;
        }
    });
    // Hits are counted first so the mesh gets exactly that many vertices, filled in ray order.
    const auto hits = std::count_if(found.begin(), found.end(), [](const Found& f) { return f.hit; });
    mCloud = Mesh();
    mCloud.setNumVerts(int(hits));
    int k = 0;
    for (const Found& f : found)
        if (f.hit) mCloud.setVert(k++, Point3(f.p.x, f.p.y, f.p.z));
    mCloudData = d;
    mCloudRays = n;
    mDirty = false;
    // The build count and the log line below are for inspection only. The cloud itself is complete
    // at this point.
    ++mCloudBuilds;
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
            .count();
    DEBUG_PRINT(String("FRACTAL: point cloud of ") + (long long)n + " rays, " + (long long)hits +
                " points. Elapsed: " + (long long)ms + "ms.");
}

// With a hit region the sphere is only picked, not drawn. In retained mode the render item from
// UpdateDisplay shows the sphere, so it is not drawn again here.
void FractalObject::drawSphere(GraphicsWindow* gw, HitRegion* hitRegion, const Point3& color) {
    Material mtl;
    mtl.Kd = color;
    if (hitRegion) {
        mSphere.select(gw, &mtl, hitRegion, TRUE);
    } else if (!MaxSDK::Graphics::IsRetainedModeEnabled()) {
        gw->setMaterial(mtl);
        gw->drawMesh(mSphere);
    }
}

bool FractalObject::fullDotRender(TimeValue t, INode* inode, ViewExp* vpt) {
    GraphicsWindow* gw = vpt->getGW();
    int flag = 0;
    // Asks the renderer's published interface whether this viewport can be traced. A missing
    // interface or a thrown error leaves the flag at 0.
    if (FPInterface* fp = GetCOREInterface(QUENRA_FP_INTERFACE_ID)) {
        FPParams args{FPValue(vpt->GetViewID()), FPValue(false)};
        FPValue result;
        try {
            fp->Invoke(FunctionID(0), &args, result);
            flag = result.GetInt();
        } catch (const std::exception&) { // FPError among them: a viewport the renderer does not know
            flag = 0;
        }
    }
    // Any flag other than TRACE_FLAG draws the plain sphere and returns false.
    if (flag != TRACE_FLAG) {
        // Render items stand for the sphere preview only: this fallback draws the sphere itself.
        Material mtl;
        mtl.Kd = displayColor(inode);
        gw->setMaterial(mtl);
        gw->drawMesh(mSphere);
        return false;
    }
    const VolumeFractalData d = description(t);
    // The clamp keeps b between 1 and 11 pixels even for a stored value outside the spinner's
    // range.
    const int b = 1 - std::clamp(pblock->GetInt(previzResolution, t), -10, 0);
    const int width = gw->getWinSizeX(), height = gw->getWinSizeY();
    const int cols = (width + b - 1) / b, rows = (height + b - 1) / b;
    // Screen rays come in world space, and the fractal is intersected in object space.
    const Matrix3 toObject = Inverse(inode->GetObjectTM(t));
    // -1 marks a block that was missed or never traced. The drawing loop skips those blocks.
    std::vector<float> grey(size_t(cols) * size_t(rows), -1.f);
    std::atomic<int> traced{0};
    // Cleared before each trace. The host's cancel is also polled between rows.
    mCancel = false;
    Interface* ip = GetCOREInterface();
    // Each worker takes whole rows of blocks; a cancel leaves the rows not yet begun empty.
    struct MbRenderer {
        const VolumeFractalData& d;
        const ViewExp& view;
        const Matrix3& toObject;
        int b, cols;
        float* out;
        void row(int y) const {
            for (int x = 0; x < cols; ++x) {
                // Each ray passes through the block's centre pixel. For example, b = 5 and x = 2
                // give 10 + 2.5 - 0.5 = 12, the middle of pixels 10 to 14.
                const ::Ray w = view.MapScreenToWorldRay(float(x * b) + 0.5f * float(b) - 0.5f,
                                                         float(y * b) + 0.5f * float(b) - 0.5f);
                const Point3 o = toObject.PointTransform(w.p), dir = toObject.VectorTransform(w.dir);
                const Ray ray{Pos(o.x, o.y, o.z), Dir(dir.x, dir.y, dir.z)};
                VolumeFractalData::Hit hit{};
                // Grey is the absolute cosine between the hit normal and the ray, so surfaces
                // facing the view are brightest.
                if (d.intersect(INTERSECT_STEP, ray, hit))
                    out[size_t(y) * size_t(cols) + size_t(x)] =
                        std::fabs(dot(hit.normal, ray.direction.getNormalized()));
            }
        }
    } worker{d, *vpt, toObject, b, cols, grey.data()};
    // The core's workers (one per logical processor) take one row at a time: rows across the fractal cost
    // far more than rows beside it, so larger shares would leave a worker idle at the end.
    mCore->parallelFor(0, std::size_t(rows), 1, [&](std::size_t first, std::size_t last) {
        for (std::size_t y = first; y < last; ++y) {
            // Returning ends this worker's share early and leaves the remaining rows at -1.
            if (mCancel || ip->GetCancel()) return;
            worker.row(int(y));
            // Atomic because all workers add to it at once.
            traced += cols;
        }
    });
    // Records how much of the image was traced, which differs from the total when a cancel cut the
    // trace short.
    mDotTraced = traced;
    mDotTotal = cols * rows;
    // The image goes over the object: one flat screen-space square per hit block, nearest depth.
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) {
            const float g = grey[size_t(y) * size_t(cols) + size_t(x)];
            if (g < 0.f) continue;
            // Clips blocks at the right and bottom edges to the window.
            const int x0 = x * b, y0 = y * b, x1 = std::min(width, x0 + b), y1 = std::min(height, y0 + b);
            const IPoint3 quad[4] = {{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}};
            const Point3 c(g, g, g), colors[4] = {c, c, c, c};
            gw->hPolygon(4, quad, colors, nullptr);
        }
    return true;
}

// The object transform and display colours are set first, so the sphere and the cloud markers are
// drawn in object space.
int FractalObject::Display(TimeValue t, INode* inode, ViewExp* vpt, int) {
    if (!inode || !vpt || !vpt->getGW()) return 0;
    GraphicsWindow* gw = vpt->getGW();
    gw->setTransform(inode->GetObjectTM(t));
    const Point3 color = displayColor(inode);
    gw->setColor(LINE_COLOR, color);
    gw->setColor(FILL_COLOR, color);
    // A preview value outside the three known cases throws the library's assertion exception.
    switch (pblock->GetInt(previzType, t)) {
    case SPHERE_ONLY:
        drawSphere(gw, nullptr, color);
        break;
    case FULL_DOT:
        fullDotRender(t, inode, vpt);
        break;
    case POINT_CLOUD: {
        // Rebuilds the cloud only when needed, then draws one marker per hit point.
        updateCloud(t);
        gw->startMarkers();
        for (const Point3& p : mCloud.verts)
            gw->marker(&p, POINT_MRKR);
        gw->endMarkers();
        break;
    }
    default:
        QUENRA_FAIL();
    }
    return 0;
}

// Picking always tests the sphere, whatever the preview, within a 4-pixel region.
int FractalObject::HitTest(TimeValue t, INode* inode, int type, int crossing, int, IPoint2* p, ViewExp* vpt) {
    if (!inode || !vpt || !vpt->getGW() || !p) return 0;
    GraphicsWindow* gw = vpt->getGW();
    HitRegion region;
    MakeHitRegion(region, type, crossing, 4, p);
    const DWORD limits = gw->getRndLimits();
    // Switches to pick mode without lighting for the test, then restores the caller's limits
    // before returning.
    gw->setRndLimits((limits | GW_PICK) & ~GW_ILLUM);
    gw->setTransform(inode->GetObjectTM(t));
    gw->setHitRegion(&region);
    gw->clearHitCode();
    drawSphere(gw, &region, displayColor(inode));
    const BOOL hit = gw->checkHitCode();
    gw->setRndLimits(limits);
    return hit;
}

// A fixed box of ±1 in object space, independent of the fractal's parameters.
void FractalObject::GetLocalBoundBox(TimeValue, INode*, ViewExp*, Box3& box) {
    box = Box3(Point3(-1.f, -1.f, -1.f), Point3(1.f, 1.f, 1.f));
}

void FractalObject::GetDeformBBox(TimeValue t, Box3& box, Matrix3* tm) {
    GetLocalBoundBox(t, nullptr, nullptr, box);
    // With a matrix, the box is transformed into that space. Without one, it stays in object
    // space.
    if (tm) box = box * *tm;
}

// Render items are made only for the sphere preview. Returning false for the other previews leaves
// them to Display.
bool FractalObject::UpdateDisplay(TimeValue t, INode* node,
                                  MaxSDK::Graphics::RenderItemHandleArray& targets) {
    targets.clear();
    const int previz = pblock->GetInt(previzType, t);
    // An unknown preview value throws, as it does in Display.
    if (previz < SPHERE_ONLY || previz > POINT_CLOUD) QUENRA_FAIL();
    if (previz != SPHERE_ONLY) return false;
    // Without a node, the sphere is shown in white.
    targets.push_back({mSphere, node ? Color(wireColorOf(node)) : Color(1.f, 1.f, 1.f)});
    return true;
}

} // namespace Quenra
