/*
 * Implements the colour mapper texmap and its rollout. The parameter block keeps a table of Point4
 * markers, with the colour in x, y and z and the position in w. The dialog proc opens one gradient
 * control window per rollout, and rendering maps the input map's brightness through the markers.
 * Update must run before EvalColor: it snapshots the input map, the interpolation type and the
 * sorted markers into mRender, which EvalColor and EvalMono only read. Marker reads and the
 * default fill take the texmap's recursive lock, which the gradient control also takes.
 */
#include <algorithm>
#include <cmath>
#include "RolloutPaint.h"
#include "ColorMapperTex.h"
#include "GradientControl.h"

namespace Quenra {

QUENRA_REGISTER_CLASS(ColorMapperTex);

namespace {

// Ids count up from 2000 in declaration order; IDC_INPUT and IDC_INTERPOLATION are bound to
// parameters in the block below.
enum Ctrl : int { IDC_WARNING = 2000, IDC_INPUT, IDC_INTERPOLATION, IDC_PRESET };

const DialogTemplate rolloutTemplate{0x4024,
                                     {
                                         {IDC_WARNING, CtrlKind::Static, L"Experimental unstable stuff!"},
                                         {IDC_INPUT, CtrlKind::MapButton, L"Input map:"},
                                         {IDC_INTERPOLATION, CtrlKind::ComboBox, L"Interpolation type:"},
                                         {IDC_PRESET, CtrlKind::ComboBox, L"Apply preset:"},
                                     }};

using P = ColorMapperTex;

// Opens the gradient control with the rollout and closes it with it; a rollout handed another colour
// mapper points its control at that one.
class ColorMapperDlgProc : public ParamMap2UserDlgProc {
public:
    // Entries are keyed by the rollout's window, so each open rollout keeps its own gradient
    // control. tex is null when the block's owner is not a ColorMapperTex, and then nothing is
    // opened or retargeted.
    INT_PTR DlgProc(TimeValue, IParamMap2* map, HWND hWnd, UINT msg, WPARAM, LPARAM) override {
        auto* tex = dynamic_cast<ColorMapperTex*>(map->GetParamBlock()->GetOwner());
        switch (msg) {
        case WM_INITDIALOG:
            if (tex) mWindows[hWnd] = openGradientControl(tex);
            break;
        // A repaint is where a rollout now showing another colour mapper gets its control
        // repointed; retargeting does nothing when the control already edits tex.
        case WM_PAINT:
            if (auto it = mWindows.find(hWnd); it != mWindows.end() && tex)
                retargetGradientControl(it->second, tex);
            break;
        // The control closes with its rollout, and the entry is dropped so the map holds no
        // destroyed rollout.
        case WM_DESTROY:
            if (auto it = mWindows.find(hWnd); it != mWindows.end()) {
                closeGradientControl(it->second);
                mWindows.erase(it);
            }
            break;
        default:
            break;
        }
        // Returning FALSE leaves every message to the parameter map's own handling.
        return FALSE;
    }
    // Empty because the proc is one static object shared by every rollout.
    void DeleteThis() override {}

private:
    std::map<HWND, HWND> mWindows; // rollout -> its gradient control
};
ColorMapperDlgProc dlgProc;

// points is a tab of Point4 that starts empty. Appended entries default to mid grey at position
// 0.5, and the constructor and Reset add the two end markers.
ParamBlockDesc2 colorMapperTexPb(
    {0, "QuenraColorMapperPb", "QuenraColorMapperPb", &ColorMapperTexTraits::descriptor(),
     P_AUTO_CONSTRUCT | P_AUTO_UI | P_VERSION, 1, 0},
    {{0, &rolloutTemplate, L"Quenra Color Mapper", 0, 0, &dlgProc}},
    {
        PTexmap(P::inputMap, "inputMap").subtex(0, "Input map").mapbutton(IDC_INPUT),
        PInt(P::interpolationType, "interpolationType")
            .def(P::LINEAR)
            .range(0, 1)
            .combo(IDC_INTERPOLATION, {"Nearest neighbour", "Linear"}),
        PPoint4(P::points, "points", P_ANIMATABLE).tab(0).def(Point4(0.5f, 0.5f, 0.5f, 0.5f)),
    });

// Clamps to [0, 1] and maps NaN to 0, e.g. unit(1.3f) is 1 and unit(-0.2f) is 0; std::clamp alone
// would pass NaN through unchanged.
float unit(float v) { return std::isnan(v) ? 0.f : std::clamp(v, 0.f, 1.f); }

} // namespace

ColorMapperTex::ColorMapperTex() { fillDefaultMarkers(); }

void ColorMapperTex::Reset() {
    SubMapDisplayTexmap<ColorMapperTexTraits>::Reset();
    // Markers are refilled after the base reset, so a reset texmap again starts with its two end
    // markers.
    fillDefaultMarkers();
}

void ColorMapperTex::fillDefaultMarkers() {
    std::lock_guard guard(mLock);
    // Resizes the table to exactly two entries and drops any others. Index 0 becomes black at
    // position 0 and index 1 white at position 1, both set at time 0.
    pblock->SetCount(points, 2);
    pblock->SetValue(points, 0, Point4(0.f, 0.f, 0.f, 0.f), 0);
    pblock->SetValue(points, 0, Point4(1.f, 1.f, 1.f, 1.f), 1);
}

std::vector<ColorMapperTex::Marker> ColorMapperTex::markersAt(TimeValue t) {
    std::lock_guard guard(mLock);
    // Table index i is kept in Marker::index, so callers can write back to the right entry after
    // sorting reorders the list.
    std::vector<Marker> m(size_t(pblock->Count(points)));
    for (size_t i = 0; i < m.size(); ++i) {
        Point4 p = pblock->GetPoint4(points, t, int(i));
        m[i] = Marker{Color(unit(p.x), unit(p.y), unit(p.z)), unit(p.w), int(i)};
    }
    // stable_sort keeps equal positions in table order. For example, entries 3 and 5 both at 0.4
    // stay in the order 3 then 5, so interpolation and hit tests on stacked markers are
    // repeatable.
    std::stable_sort(m.begin(), m.end(),
                     [](const Marker& a, const Marker& b) { return a.position < b.position; });
    return m;
}

Color ColorMapperTex::gradientAt(const std::vector<Marker>& sorted, float x, int interpolation) {
    if (sorted.empty()) return Color(0.f, 0.f, 0.f);
    x = unit(x);
    // upper_bound finds the first marker strictly right of x, so prev is the last marker at or
    // left of it. With black at 0 and white at 1, x = 0.25 gives t = 0.25: linear returns 0.25
    // grey, and nearest returns black because t < 0.5.
    auto next = std::upper_bound(sorted.begin(), sorted.end(), x,
                                 [](float v, const Marker& m) { return v < m.position; });
    // No marker lies right of x, e.g. x = 1 with the end marker at 1, so the last colour holds.
    if (next == sorted.end()) return sorted.back().color;
    // x lies left of every marker, so the first marker's colour extends down to 0.
    if (next == sorted.begin()) return next->color;
    const Marker& prev = *(next - 1);
    float t = (x - prev.position) / (next->position - prev.position); // next lies above x >= prev
    if (interpolation == NEAREST) return t < 0.5f ? prev.color : next->color;
    return prev.color * (1.f - t) + next->color * t;
}

void ColorMapperTex::Update(TimeValue t, Interval& valid) {
    // The copy is built locally and moved in at the end, so mRender changes in a single
    // assignment.
    RenderCopy r;
    r.input = pblock->GetTexmap(inputMap, t);
    // The input map's own validity narrows valid.
    if (r.input) r.input->Update(t, valid);
    r.interpolation = pblock->GetInt(interpolationType, t);
    r.markers = markersAt(t);
    mRender = std::move(r);
    // Intersects valid with the block's validity at t, which includes any marker animation.
    pblock->GetValidity(t, valid);
}

AColor ColorMapperTex::EvalColor(ShadeContext& sc) {
    // Without an input map the result is opaque red.
    if (!mRender.input) return AColor(1.f, 0.f, 0.f, 1.f);
    AColor in = mRender.input->EvalColor(sc);
    // Brightness is the plain mean of r, g and b, e.g. input (0.9, 0.3, 0.0) gives x = 0.4. Input
    // alpha is dropped and output alpha is always 1.
    Color c = gradientAt(mRender.markers, (in.r + in.g + in.b) / 3.f, mRender.interpolation);
    return AColor(c, 1.f);
}

float ColorMapperTex::EvalMono(ShadeContext& sc) {
    AColor c = EvalColor(sc);
    // The mono value is the mean of the mapped colour, not of the input.
    return (c.r + c.g + c.b) / 3.f;
}

} // namespace Quenra
