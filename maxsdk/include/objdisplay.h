// Retained-mode display: objects that offer IObjectDisplay hand the viewports render items instead
// of drawing through the graphics window while the host's retained mode is active.
#pragma once
#include <vector>
#include "gfx.h"
#include "mesh.h"
#include "ref.h"

namespace MaxSDK::Graphics {

inline constexpr Interface_ID IOBJECT_DISPLAY_INTERFACE_ID(0x1F7D5E63, 0x0A9B4C21);

// One item: a mesh in object space drawn in a colour.
struct RenderItem {
    Mesh mesh;
    Color color;
};
using RenderItemHandleArray = std::vector<RenderItem>;

class IObjectDisplay : public BaseInterface {
public:
    Interface_ID GetID() override { return IOBJECT_DISPLAY_INTERFACE_ID; }
    // Replaces targets with the items to show at t; false when the object shows none.
    virtual bool UpdateDisplay(TimeValue t, INode* node, RenderItemHandleArray& targets) = 0;
};

// Whether the viewports run in retained mode (off until set).
bool IsRetainedModeEnabled();
void SetRetainedModeEnabled(bool on);

} // namespace MaxSDK::Graphics
