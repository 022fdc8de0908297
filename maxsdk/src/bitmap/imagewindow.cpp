// The host's image window: a bitmap at its own size, with the crop/place rectangle when asked for.
#include <algorithm>
#include <cmath>
#include <utility>
#include "bitmap.h"
#include "winui.h"

namespace {

// Distances are in client pixels, so a click up to 4 pixels from a corner in both x and y grabs
// that corner.
constexpr int GRAB = 4; // pixels around a corner that take hold of it
// Both buttons lie in the toolbar strip above the image; the same rectangles serve the hit tests
// in mouseDown and the painting.
constexpr RECT CROP_BUTTON{4, 4, 60, 20};
constexpr RECT PLACE_BUTTON{64, 4, 120, 20};

// Half-open test: the left and top edges count as inside but the right and bottom edges do not, so
// x = 60 misses the crop button.
bool inside(const RECT& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

} // namespace

// u, v, w, h are the rectangle as fractions (0..1) of the bitmap, and place picks place mode over
// crop mode. The grab point and the ...0 fields hold the mouse and rectangle at button-down, and
// each move is recomputed from them rather than added up.
struct ImageWindow {
    Bitmap* bmp;
    CropCallback* crop;
    float u = 0.f, v = 0.f, w = 1.f, h = 1.f;
    bool place = false;
    enum class Drag { None, Move, Corner } drag = Drag::None;
    int grabX = 0, grabY = 0;
    float u0 = 0.f, v0 = 0.f, w0 = 1.f, h0 = 1.f;
    float fixedU = 0.f, fixedV = 0.f; // the corner that stays while another one moves

    // The toolbar strip exists only while a crop callback is attached, and every image y
    // coordinate is shifted down by it.
    int top() const { return crop ? IMAGE_WINDOW_TOOLBAR : 0; }
    // Sizes are at least 1 so that turning mouse pixels into fractions never divides by zero.
    int width() const { return std::max(bmp->Width(), 1); }
    int height() const { return std::max(bmp->Height(), 1); }

    void start(CropCallback* c) {
        crop = c;
        if (!crop) return;
        // Start values are clamped to 0..1, non-finite ones become 0, and width and height are cut
        // so the rectangle ends inside: u = 0.8 with w = 0.5 gives w = 0.2.
        auto unit = [](float x) { return std::isfinite(x) ? std::clamp(x, 0.f, 1.f) : 0.f; };
        u = unit(crop->GetInitU());
        v = unit(crop->GetInitV());
        w = std::min(unit(crop->GetInitW()), 1.f - u);
        h = std::min(unit(crop->GetInitH()), 1.f - v);
        place = crop->GetInitMode() != FALSE;
    }
    // The window is going: the bitmap forgets it and the callback hears of it.
    void closed() {
        // Clearing the back pointer makes the next Display create a new window instead of reusing
        // this dying one.
        bmp->window_ = nullptr;
        if (crop) crop->OnClose();
    }
    void tell() {
        if (crop) crop->SetValues(u, v, w, h, place ? TRUE : FALSE);
    }

    void mouseDown(HWND wnd, int x, int y) {
        if (!crop) return;
        // Toolbar clicks only switch modes; the callback is told and the window repainted only
        // when the mode really changed.
        if (y < top()) {
            bool was = place;
            if (inside(CROP_BUTTON, x, y)) place = false;
            if (inside(PLACE_BUTTON, x, y)) place = true;
            if (was != place) {
                tell();
                InvalidateRect(wnd, nullptr, FALSE);
            }
            return;
        }
        // Corners are hit-tested in pixels and the first one within GRAB wins; the opposite corner
        // (index 3 - k, pairing 0 with 3 and 1 with 2) stays fixed.
        const float fx = float(x) / float(width()), fy = float(y - top()) / float(height());
        const float corners[4][2] = {{u, v}, {u + w, v}, {u, v + h}, {u + w, v + h}};
        for (int k = 0; k < 4; ++k) {
            const int cx = int(std::lround(corners[k][0] * float(width())));
            const int cy = int(std::lround(corners[k][1] * float(height()))) + top();
            if (std::abs(x - cx) <= GRAB && std::abs(y - cy) <= GRAB) {
                drag = Drag::Corner;
                fixedU = corners[3 - k][0];
                fixedV = corners[3 - k][1];
                break;
            }
        }
        // With no corner hit, a click inside the rectangle (edges included) moves it; a click
        // elsewhere starts no drag.
        if (drag == Drag::None && fx >= u && fx <= u + w && fy >= v && fy <= v + h) drag = Drag::Move;
        grabX = x;
        grabY = y;
        u0 = u, v0 = v, w0 = w, h0 = h;
    }

    void mouseMove(HWND wnd, int x, int y) {
        if (drag == Drag::None) return;
        const float du = float(x - grabX) / float(width()), dv = float(y - grabY) / float(height());
        if (drag == Drag::Move) {
            // A move keeps the size and clamps the position so that the whole rectangle stays
            // within 0..1.
            u = std::clamp(u0 + du, 0.f, 1.f - w0);
            v = std::clamp(v0 + dv, 0.f, 1.f - h0);
        } else {
            // The corner taken is the one opposite the fixed one: it follows the mouse.
            const float cu = std::clamp((fixedU == u0 ? u0 + w0 : u0) + du, 0.f, 1.f);
            const float cv = std::clamp((fixedV == v0 ? v0 + h0 : v0) + dv, 0.f, 1.f);
            // min and fabs keep w and h non-negative when the dragged corner crosses the fixed
            // one: fixed u 0.2 with the moving edge at 0.6 dragged by -0.5 gives u 0.1 and w 0.1.
            u = std::min(cu, fixedU);
            v = std::min(cv, fixedV);
            w = std::fabs(cu - fixedU);
            h = std::fabs(cv - fixedV);
        }
        // Every step of the drag is reported to the callback, not just the last one.
        tell();
        InvalidateRect(wnd, nullptr, FALSE);
    }

    void paint(HWND wnd) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(wnd, &ps);
        const int t = top();
        if (crop) {
            // Brushes are made and deleted on each paint; the button of the current mode gets the
            // blue brush.
            HBRUSH bar = CreateSolidBrush(RGB(200, 200, 200));
            HBRUSH on = CreateSolidBrush(RGB(90, 120, 200));
            HBRUSH off = CreateSolidBrush(RGB(235, 235, 235));
            RECT strip{0, 0, std::max(width(), int(PLACE_BUTTON.right) + 4), t};
            FillRect(dc, &strip, bar);
            FillRect(dc, &CROP_BUTTON, place ? off : on);
            FillRect(dc, &PLACE_BUTTON, place ? on : off);
            for (HBRUSH b : {bar, on, off})
                DeleteObject(b);
        }
        // Shifting by 8 keeps the high byte of each 16-bit channel, so 0xFF80 draws as 0xFF. A
        // failed row read stops drawing at that row.
        std::vector<BMM_Color_64> line(size_t(bmp->Width()));
        for (int y = 0; y < bmp->Height(); ++y) {
            if (!bmp->GetPixels(0, y, bmp->Width(), line.data())) break;
            for (int x = 0; x < bmp->Width(); ++x) {
                const BMM_Color_64& c = line[size_t(x)];
                SetPixel(dc, x, y + t, RGB(BYTE(c.r >> 8), BYTE(c.g >> 8), BYTE(c.b >> 8)));
            }
        }
        if (crop) {
            // The frame colour shows the mode: cyan for place, yellow for crop.
            const COLORREF edge = place ? RGB(0, 255, 255) : RGB(255, 255, 0);
            const int x0 = int(std::lround(u * float(width()))),
                      x1 = int(std::lround((u + w) * float(width())));
            const int y0 = int(std::lround(v * float(height()))) + t;
            const int y1 = int(std::lround((v + h) * float(height()))) + t;
            for (int x = x0; x <= x1; ++x) {
                SetPixel(dc, x, y0, edge);
                SetPixel(dc, x, y1, edge);
            }
            for (int y = y0; y <= y1; ++y) {
                SetPixel(dc, x0, y, edge);
                SetPixel(dc, x1, y, edge);
            }
        }
        EndPaint(wnd, &ps);
    }
};

namespace {

// The state lives in the window's user data. It is null before WM_CREATE stores it and after
// WM_DESTROY clears it, so every handler checks it.
ImageWindow* stateOf(HWND wnd) {
    return reinterpret_cast<ImageWindow*>(GetWindowLongPtr(wnd, GWLP_USERDATA));
}

LRESULT imageWindowProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    ImageWindow* s = stateOf(wnd);
    switch (msg) {
    case WM_CREATE: {
        auto* cs = reinterpret_cast<CREATESTRUCT*>(lParam);
        // Display passes the state as the creation parameter; storing it here makes it reachable
        // by every later message.
        SetWindowLongPtr(wnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
        return 0;
    }
    case WM_PAINT:
        if (s) s->paint(wnd);
        return 0;
    case WM_LBUTTONDOWN:
        if (s) s->mouseDown(wnd, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        return 0;
    case WM_MOUSEMOVE:
        // Moves count only while the left button is held.
        if (s && (wParam & MK_LBUTTON)) s->mouseMove(wnd, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        return 0;
    case WM_LBUTTONUP:
        if (s) {
            // Button-up applies the final position before the drag ends.
            s->mouseMove(wnd, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
            s->drag = ImageWindow::Drag::None;
        }
        return 0;
    case WM_DESTROY:
        if (s) {
            // User data is cleared before the state is freed, so no later message can reach it.
            // The window owns and deletes the state.
            SetWindowLongPtr(wnd, GWLP_USERDATA, 0);
            s->closed();
            delete s;
        }
        return 0;
    default:
        return DefWindowProc(wnd, msg, wParam, lParam);
    }
}

} // namespace

BOOL Bitmap::Display(const MCHAR* title, CropCallback* crop) {
    // A handle that no longer names a window is dropped. A live window is reused, and the new
    // callback restarts its crop state.
    if (window_ && !IsWindow(window_)) window_ = nullptr;
    if (window_) {
        if (ImageWindow* s = stateOf(window_)) s->start(crop);
        SetWindowText(window_, title ? title : L"");
        InvalidateRect(window_, nullptr, FALSE);
        return TRUE;
    }
    // The window class is registered once per process, when the first window is created.
    static const bool registered = [] {
        WNDCLASS wc;
        wc.lpfnWndProc = imageWindowProc;
        wc.lpszClassName = IMAGE_WINDOW_CLASS;
        RegisterClass(&wc);
        return true;
    }();
    (void)registered;
    auto* s = new ImageWindow{this, nullptr};
    s->start(crop);
    // In crop mode the window is at least 124 pixels wide (the button's right edge at 120 plus 4)
    // so both buttons fit. The height adds the toolbar.
    const int clientW = std::max(Width(), crop ? int(PLACE_BUTTON.right) + 4 : 1);
    window_ = CreateWindowEx(0, IMAGE_WINDOW_CLASS, title ? title : L"", WS_VISIBLE, CW_USEDEFAULT,
                             CW_USEDEFAULT, clientW, Height() + s->top(), nullptr, nullptr, nullptr, s);
    // The state was never handed to a window, so it is freed here.
    if (!window_) {
        delete s;
        return FALSE;
    }
    return TRUE;
}

void Bitmap::UnDisplay() {
    // window_ is cleared before the destroy, so the closed() call during WM_DESTROY finds it
    // already null.
    HWND w = std::exchange(window_, nullptr);
    if (w && IsWindow(w)) DestroyWindow(w);
}
