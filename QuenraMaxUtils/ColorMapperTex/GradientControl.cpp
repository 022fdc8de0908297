/*
 * Runs the gradient editor window. openGradientControl registers the window class once and creates
 * a top-level window; its creation parameter becomes a heap GradientState, which is freed on
 * WM_DESTROY. Painting, clicks, right-clicks and drags read markers through
 * ColorMapperTex::markersAt and change the points table under the texmap's recursive lock, so
 * paint can call markersAt while already holding it. markerAt returns table indices rather than
 * sorted positions, so every edit reaches the right entry. retargetGradientControl swaps the map
 * that a live window edits.
 */
#include <algorithm>
#include <cmath>
#include <custcont.h>
#include <icolorman.h>
#include <maxapi.h>
#include "ClassDescs.h"
#include "ColorMapperTex.h"
#include "GradientControl.h"

namespace Quenra {

namespace {

constexpr const MCHAR* CLASS_NAME = _M("QuenGradiWnd");
constexpr int MARKER_W = 9, MARKER_H = 12; // drawn centred on its position, along the bottom edge

// Per-window state, kept in GWLP_USERDATA. pressed and press record the left-button press so that
// button-up can tell a click from a drag.
struct GradientState {
    ColorMapperTex* map = nullptr;
    int dragged = -1; // table index of the marker being dragged
    bool pressed = false;
    POINT press;
};

// One colour picker at a time across every gradient control.
bool g_pickerOpen = false;

// Returns null before WM_CREATE stores the state and after WM_DESTROY clears it.
GradientState* stateOf(HWND wnd) {
    return reinterpret_cast<GradientState*>(GetWindowLongPtr(wnd, GWLP_USERDATA));
}

// Reads and edits use the scene's current time, so animated markers are read and written at the
// current frame.
TimeValue now() { return GetCOREInterface()->GetTime(); }

COLORREF toColorRef(const Color& c) {
    // Each channel is clamped and rounded to a byte, e.g. 0.5 becomes 128.
    auto b = [](float v) { return BYTE(std::lround(std::clamp(v, 0.f, 1.f) * 255.f)); };
    return RGB(b(c.r), b(c.g), b(c.b));
}

int width(HWND wnd) {
    RECT r;
    GetClientRect(wnd, &r);
    // At least 1, so the divisions by the width elsewhere never divide by zero.
    return std::max(1L, r.right - r.left);
}

// The marker under (x, y): the one whose drawn bitmap holds the point, nearest to x; -1 for none.
int markerAt(HWND wnd, const std::vector<ColorMapperTex::Marker>& markers, int x, int y) {
    RECT r;
    GetClientRect(wnd, &r);
    // Only the MARKER_H-pixel strip along the bottom, where markers are drawn, can hit.
    if (y < r.bottom - MARKER_H || y >= r.bottom) return -1;
    int best = -1;
    // The hit window is d <= MARKER_W / 2, which with integer division is 4 pixels. The <=
    // comparison hands ties to the later marker in sorted order: with markers at pixels 100 and
    // 104 and x = 102, both have d = 2 and the second one wins.
    float bestDistance = MARKER_W;
    for (const auto& m : markers) {
        float d = std::fabs(float(x) - m.position * float(width(wnd)));
        if (d <= MARKER_W / 2 && d <= bestDistance) {
            bestDistance = d;
            best = m.index;
        }
    }
    return best;
}

// An upward-pointing marker: a white-rimmed black triangle, transparent around it.
HIMAGELIST markerImages() {
    // Built once on first use and kept for the rest of the process.
    static HIMAGELIST list = [] {
        COLORREF pixels[MARKER_W * MARKER_H];
        BYTE mask[MARKER_W * MARKER_H];
        for (int y = 0; y < MARKER_H; ++y)
            for (int x = 0; x < MARKER_W; ++x) {
                // half shrinks from top to bottom. Row 0 gives half = 4, so only the centre pixel
                // is inside (the apex); row 11 gives half = 0, so all nine pixels are inside (the
                // base).
                int half = (MARKER_H - 1 - y) * (MARKER_W / 2) / (MARKER_H - 1); // widest at the bottom
                int dx = std::abs(x - MARKER_W / 2);
                bool inside = dx <= MARKER_W / 2 - half;
                // Rim pixels are the outer edge of each row plus the whole bottom row. Inside
                // pixels get mask 0 and all others mask 1.
                bool rim = inside && (dx == MARKER_W / 2 - half || y == MARKER_H - 1);
                pixels[y * MARKER_W + x] = rim ? RGB(255, 255, 255) : RGB(0, 0, 0);
                mask[y * MARKER_W + x] = inside ? 0 : 1;
            }
        HIMAGELIST l = ImageList_Create(MARKER_W, MARKER_H, ILC_COLOR32 | ILC_MASK, 1, 0);
        HBITMAP image = CreateBitmap(MARKER_W, MARKER_H, 1, 32, pixels);
        HBITMAP maskBits = CreateBitmap(MARKER_W, MARKER_H, 1, 1, mask);
        ImageList_Add(l, image, maskBits);
        DeleteObject(image);
        DeleteObject(maskBits);
        return l;
    }();
    return list;
}

void paint(HWND wnd, GradientState& s) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(wnd, &ps);
    // The lock is held for the rest of the paint, so the table cannot change between reading the
    // markers and reading the interpolation type.
    std::lock_guard guard(s.map->lock());
    TimeValue t = now();
    auto markers = s.map->markersAt(t);
    int interpolation = s.map->pblock->GetInt(ColorMapperTex::interpolationType, t);
    int w = width(wnd);
    RECT r;
    GetClientRect(wnd, &r);
    // One brush per pixel column across the area above the marker strip, each filled with the
    // gradient's colour at x / w.
    for (int x = 0; x < w; ++x) {
        HBRUSH b = CreateSolidBrush(
            toColorRef(ColorMapperTex::gradientAt(markers, float(x) / float(w), interpolation)));
        RECT column{x, 0, x + 1, r.bottom - MARKER_H};
        FillRect(dc, &column, b);
        DeleteObject(b);
    }
    // Each marker image is centred on its position, e.g. position 0.5 in a 300-pixel-wide window
    // is drawn from x = 146.
    for (const auto& m : markers)
        ImageList_Draw(markerImages(), 0, dc, int(std::lround(m.position * float(w))) - MARKER_W / 2,
                       r.bottom - MARKER_H, ILD_TRANSPARENT);
    EndPaint(wnd, &ps);
}

void setPosition(GradientState& s, int index, float position) {
    std::lock_guard guard(s.map->lock());
    TimeValue t = now();
    Point4 p = s.map->pblock->GetPoint4(ColorMapperTex::points, t, index);
    // Only the position changes; dragging past either edge pins the marker at 0 or 1.
    p.w = std::clamp(position, 0.f, 1.f);
    s.map->pblock->SetValue(ColorMapperTex::points, t, p, index);
}

void click(HWND wnd, GradientState& s, int x, int y) {
    TimeValue t = now();
    auto markers = s.map->markersAt(t);
    int hit = markerAt(wnd, markers, x, y);
    float position = std::clamp(float(x) / float(width(wnd)), 0.f, 1.f);
    // A click on an empty spot appends a marker with the gradient's colour at that point, so the
    // gradient looks the same until the new marker is recoloured.
    if (hit < 0) {
        std::lock_guard guard(s.map->lock());
        int interpolation = s.map->pblock->GetInt(ColorMapperTex::interpolationType, t);
        Color c = ColorMapperTex::gradientAt(markers, position, interpolation);
        PB2Value v;
        v.p4 = Point4(c.r, c.g, c.b, position);
        s.map->pblock->Append(ColorMapperTex::points, 1, &v);
        return;
    }
    // A hit on any marker, end markers included, opens a modal picker. g_pickerOpen blocks a
    // second picker while one runs, and the catch clears the flag before rethrowing.
    if (g_pickerOpen) return;
    g_pickerOpen = true;
    Point4 p = s.map->pblock->GetPoint4(ColorMapperTex::points, t, hit);
    AColor chosen(p.x, p.y, p.z, 1.f);
    BOOL ok = FALSE;
    try {
        ok = ModalColorPicker(wnd, &chosen, _M("Marker color"));
    } catch (...) {
        g_pickerOpen = false;
        throw;
    }
    g_pickerOpen = false;
    // Cancelling leaves the marker untouched; on OK only its rgb changes, and the position read
    // before the picker opened is written back.
    if (!ok) return;
    std::lock_guard guard(s.map->lock());
    s.map->pblock->SetValue(ColorMapperTex::points, now(), Point4(chosen.r, chosen.g, chosen.b, p.w), hit);
}

LRESULT gradientProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    GradientState* s = stateOf(wnd);
    // The coordinates mean something only for mouse messages; the other cases ignore them.
    int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
    switch (msg) {
    case WM_CREATE: {
        // lpCreateParams is the map that openGradientControl passed to CreateWindowEx.
        auto* cs = reinterpret_cast<CREATESTRUCT*>(lParam);
        SetWindowLongPtr(
            wnd, GWLP_USERDATA,
            reinterpret_cast<LONG_PTR>(new GradientState{static_cast<ColorMapperTex*>(cs->lpCreateParams)}));
        return 0;
    }
    case WM_DESTROY:
        delete s;
        SetWindowLongPtr(wnd, GWLP_USERDATA, 0);
        return 0;
    default:
        break;
    }
    // Messages that arrive with no state or no map get default handling.
    if (!s || !s->map) return DefWindowProc(wnd, msg, wParam, lParam);
    switch (msg) {
    case WM_PAINT:
        paint(wnd, *s);
        return 0;
    case WM_SIZE:
        // Redraws the whole window so the gradient stretches to the new width.
        InvalidateRect(wnd, nullptr, TRUE);
        return 0;
    case WM_LBUTTONDOWN: {
        s->pressed = true;
        s->press = POINT{x, y};
        int hit = markerAt(wnd, s->map->markersAt(now()), x, y);
        // Entries 0 and 1 cannot be dragged, and a press off every marker leaves nothing to drag.
        s->dragged = hit > 1 ? hit : -1; // the end markers stay where they are
        return 0;
    }
    case WM_MOUSEMOVE:
        // Moves change a marker only while the left button is held after pressing a movable
        // marker.
        if ((wParam & MK_LBUTTON) && s->dragged >= 0) {
            setPosition(*s, s->dragged, float(x) / float(width(wnd)));
            InvalidateRect(wnd, nullptr, TRUE);
        }
        return 0;
    case WM_LBUTTONUP: {
        // A click means a release at exactly the press pixel; any movement counts as a drag, so
        // nothing is added or recoloured.
        bool wasClick = s->pressed && s->press.x == x && s->press.y == y;
        s->pressed = false;
        s->dragged = -1;
        if (wasClick) {
            click(wnd, *s, x, y);
            InvalidateRect(wnd, nullptr, TRUE);
        }
        return 0;
    }
    case WM_RBUTTONDOWN: {
        int hit = markerAt(wnd, s->map->markersAt(now()), x, y);
        // A right-click deletes any marker except the two end ones, and later table entries shift
        // down one index.
        if (hit > 1) {
            std::lock_guard guard(s->map->lock());
            s->map->pblock->Delete(ColorMapperTex::points, hit, 1);
            InvalidateRect(wnd, nullptr, TRUE);
        }
        return 0;
    }
    default:
        return DefWindowProc(wnd, msg, wParam, lParam);
    }
}

} // namespace

// Registration runs once per process through the static initializer. Each call then creates a new
// 300 by 150 window owned by the main window.
HWND openGradientControl(ColorMapperTex* map) {
    static bool registered = [] {
        WNDCLASS wc;
        wc.lpfnWndProc = gradientProc;
        wc.hInstance = moduleHandle();
        wc.hbrBackground = ColorMan()->GetBrush(kBackground);
        wc.lpszClassName = CLASS_NAME;
        RegisterClass(&wc);
        return true;
    }();
    (void)registered;
    return CreateWindowEx(0, CLASS_NAME, _M("Gradient control"), WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                          CW_USEDEFAULT, CW_USEDEFAULT, 300, 150, GetCOREInterface()->GetMAXHWnd(), nullptr,
                          moduleHandle(), map);
}

void closeGradientControl(HWND wnd) {
    // Accepts a null or already destroyed handle without doing anything.
    if (wnd && IsWindow(wnd)) DestroyWindow(wnd);
}

void retargetGradientControl(HWND wnd, ColorMapperTex* map) {
    if (!wnd || !IsWindow(wnd)) return;
    // Repaints only when the map actually changes.
    if (GradientState* s = stateOf(wnd); s && s->map != map) {
        s->map = map;
        InvalidateRect(wnd, nullptr, TRUE);
    }
}

} // namespace Quenra
