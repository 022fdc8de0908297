// The colour mapper's gradient control: a top-level window (class "QuenGradiWnd", title "Gradient
// control") in which the user drags, deletes, adds and recolours markers. Main thread only.
#pragma once
#include <winui.h>

namespace Quenra {

class ColorMapperTex;

// Opens the window for map; it lives until closeGradientControl.
HWND openGradientControl(ColorMapperTex* map);
void closeGradientControl(HWND wnd);
// Points an open control at another map (the material editor showing another colour mapper).
void retargetGradientControl(HWND wnd, ColorMapperTex* map);

} // namespace Quenra
