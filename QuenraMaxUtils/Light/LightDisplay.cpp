/*
 * Helpers shared by the light objects' viewport drawing and rollouts. Each one reads only its
 * arguments and the host's current settings, and none keeps state between calls.
 */
#include <algorithm>
#include <cmath>
#include <custcont.h>
#include <maxapi.h>
#include <quenra/Blackbody.h>
#include "LightDisplay.h"

namespace Quenra {

Point3 applyHostGamma(Point3 c) {
    GammaMgr& g = GetCOREInterface()->GetGammaMgr();
    if (!g.IsEnabled()) return c;
    // Example: a file-in gamma of 2.2 gives inv of about 0.4545, so a component of 0.5 becomes
    // about 0.73.
    const float inv = 1.f / g.GetFileInGamma();
    return Point3(std::pow(c.x, inv), std::pow(c.y, inv), std::pow(c.z, inv));
}

Point3 lightLineColor(INode* node, bool on) {
    if (node->Selected()) return GetSelColor();
    if (node->IsFrozen()) return GetFreezeColor();
    return on ? Point3(1.f, 1.f, 0.f) : Point3(0.f, 0.f, 0.f);
}

bool drawTargetLine(GraphicsWindow* gw, INode* node, TimeValue t, bool colored) {
    INode* target = node->GetTarget();
    if (!target) return false;
    const Point3 ends[2] = {node->GetObjectTM(t).GetTrans(), target->GetNodeTM(t).GetTrans()};
    // Both end points are already in world space, so an identity transform draws them where they
    // are.
    gw->setTransform(Matrix3());
    if (colored) gw->setColor(LINE_COLOR, Point3(0.298f, 0.706f, 0.988f));
    gw->polyline(2, ends, nullptr, FALSE, nullptr);
    return true;
}

void paintKelvinSwatch(HWND dlg, int swatchId, float kelvin) {
    IColorSwatch* sw = GetIColorSwatch(GetDlgItem(dlg, swatchId));
    if (!sw) return;
    const Rgb c = blackbodyNormalizedRgb(kelvin);
    auto byte = [](float x) { return BYTE(std::clamp(x * 255.f, 0.f, 255.f)); };
    sw->SetColor(RGB(byte(c.r), byte(c.g), byte(c.b)));
    ReleaseIColorSwatch(sw);
}

} // namespace Quenra
