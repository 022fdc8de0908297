// Redrawing a viewport: objects draw themselves, and in retained mode the viewport draws the render
// items that objects hand it.
#include "inode.h"
#include "object.h"
#include "uiimpl.h"

namespace HostUI {

// Redraws every displayed node through its object's Display call, with selection and freeze flags.
// In retained mode it also draws the render items that the object's display interface fills. It
// returns one record per item drawn, with the colour that was used. A null vpt falls back to the
// default viewport, and a dead or windowless viewport throws through fail.
std::vector<ViewportRenderItem> DrawViewport(ViewExp* vpt) {
    Interface* ip = GetCOREInterface();
    if (!vpt) vpt = detail::defaultViewport();
    if (!vpt || !vpt->IsAlive() || !vpt->getGW()) detail::fail("DrawViewport: no such viewport");
    GraphicsWindow* gw = vpt->getGW();
    gw->clearRecording();
    const TimeValue t = ip->GetTime();
    const bool retained = MaxSDK::Graphics::IsRetainedModeEnabled();
    std::vector<ViewportRenderItem> drawn;
    MaxSDK::Graphics::RenderItemHandleArray items;
    for (INode* n : DisplayedNodes()) {
        const bool selected = n->Selected(), frozen = n->IsFrozen();
        n->GetObjectRef()->Display(t, n, vpt, (selected ? DISP_SELECTED : 0) | (frozen ? DISP_FROZEN : 0));
        // In immediate mode the Display call above is the only drawing; the render-item pass below
        // runs only when retained mode is enabled.
        if (!retained) continue;
        ::Object* obj = n->EvalWorldState(t).obj;
        auto* display = obj ? dynamic_cast<MaxSDK::Graphics::IObjectDisplay*>(
                                  obj->GetInterface(MaxSDK::Graphics::IOBJECT_DISPLAY_INTERFACE_ID))
                            : nullptr;
        // Objects that lack the display interface, or whose UpdateDisplay returns false, are drawn
        // by Display alone.
        if (!display || !display->UpdateDisplay(t, n, items)) continue;
        // Highlighting belongs to the viewport: items carry the object's own colour.
        for (MaxSDK::Graphics::RenderItem& item : items) {
            // Selection takes precedence over freezing: a node that is both selected and frozen
            // gets the selection colour, and only an unhighlighted node keeps item.color.
            const Color shown = selected ? Color(GetSelColor())
                                : frozen ? Color(GetFreezeColor())
                                         : item.color;
            gw->setTransform(n->GetObjectTM(t));
            gw->setColor(LINE_COLOR, shown);
            gw->setColor(FILL_COLOR, shown);
            Material mtl;
            // The material's diffuse colour repeats the shown colour, so shaded meshes match the
            // line and fill colours set above.
            mtl.Kd = Point3(shown.r, shown.g, shown.b);
            gw->setMaterial(mtl);
            gw->drawMesh(item.mesh);
            // The record holds the colour actually used, which differs from the item's own colour
            // whenever the node is selected or frozen.
            drawn.push_back({n, std::move(item), shown});
        }
    }
    return drawn;
}

} // namespace HostUI
