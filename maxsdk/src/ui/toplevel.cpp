// Top-level windows of registered classes, their painting surfaces, the GDI subset that paints them,
// image lists and the colour manager.
#include <algorithm>
#include <mutex>
#include <unordered_set>
#include <bitmap.h>
#include <icolorman.h>
#include "uiimpl.h"

// A brush is only a colour.
struct HBRUSH__ {
    COLORREF color;
};
// At 32 bpp each entry is a COLORREF. At 1 bpp each entry is 0 or 1.
struct HBITMAP__ {
    int width, height, bpp;
    std::vector<COLORREF> pixels; // 1 bpp: 0 or 1 per pixel
};
// A device context names only its window. Drawing through it writes to that window's surface.
struct HDC__ {
    HWND wnd;
};
// Each image is stored as a colour vector and a mask vector, each of cx*cy pixels.
struct HIMAGELIST__ {
    int cx, cy;
    std::vector<std::pair<std::vector<COLORREF>, std::vector<COLORREF>>> images; // colour, mask
};

namespace HostUI::detail {
namespace {

// Fails for any handle that is not a top-level window, such as a rollout, a control or a dialog.
Win& window(HWND h, const char* call) {
    Win& w = Runtime::get().win(h, call);
    if (!w.isWindow()) fail(std::string(call) + ": " + describe(w) + " is not a top-level window");
    return w;
}

Win& surfaceOf(HDC dc, const char* call) {
    if (!dc) fail(std::string(call) + ": null device context");
    return window(dc->wnd, call);
}

// Each side is clamped to at least 1, so resize(w, 0, -5) gives a 1x1 surface. The old contents
// are discarded and the surface is refilled with white.
void resize(Win& w, int width, int height) {
    w.width = std::max(1, width);
    w.height = std::max(1, height);
    w.surface.assign(size_t(w.width) * size_t(w.height), RGB(255, 255, 255));
}

// Keeps only the low 16 bits of each coordinate, so x = -1 is packed as 0xFFFF.
LPARAM point(int x, int y) { return MAKELPARAM(unsigned(x) & 0xFFFF, unsigned(y) & 0xFFFF); }

// The paint is forced immediately, and pending work is then pumped so its effects show before the
// caller reads the surface.
void paintNowAndPump(HWND h) {
    Runtime& rt = Runtime::get();
    rt.invalidate(h);
    rt.paintNow(h);
    rt.pump();
}

} // namespace
} // namespace HostUI::detail

using namespace HostUI::detail;

// Both a name and a procedure are required. A duplicate name keeps the first registration and
// returns 0. The atom is the class count after insertion: registering A and B gives 1 and 2;
// unregistering A and then registering C gives 2 again.
ATOM RegisterClass(const WNDCLASS* wc) {
    if (!wc || !wc->lpszClassName || !wc->lpfnWndProc)
        fail("RegisterClass: a class needs a name and a procedure");
    auto [it, added] = Runtime::get().classes.emplace(wc->lpszClassName, *wc);
    return added ? ATOM(Runtime::get().classes.size()) : ATOM(0);
}

BOOL UnregisterClass(const MCHAR* className, HINSTANCE) {
    return className && Runtime::get().classes.erase(className) ? TRUE : FALSE;
}

// Style, position, menu and instance are ignored. Only the class, title, size and creation
// parameter are used.
HWND CreateWindowEx(DWORD, const MCHAR* className, const MCHAR* title, DWORD, int, int, int width, int height,
                    HWND parent, HMENU, HINSTANCE, LPVOID param) {
    Runtime& rt = Runtime::get();
    auto it = className ? rt.classes.find(className) : rt.classes.end();
    if (it == rt.classes.end())
        fail("CreateWindowEx: no window class '" + narrow(className ? className : L"") + "' is registered");
    Win& w = rt.create(WinKind::Window, nullptr);
    HWND h = w.hwnd;
    w.wndProc = it->second.lpfnWndProc;
    w.background = it->second.hbrBackground;
    w.className = className;
    w.text = w.label = title ? title : L"";
    w.parent = nullptr;
    (void)parent; // owned windows stay top-level here
    // CW_USEDEFAULT becomes 300 by 150.
    resize(w, width == CW_USEDEFAULT ? 300 : width, height == CW_USEDEFAULT ? 150 : height);
    // The window is listed before WM_CREATE, so it already appears in the list while its procedure
    // runs.
    rt.windows.push_back(h);
    CREATESTRUCT cs{param, w.width, w.height};
    // A WM_CREATE result of -1 aborts creation: the window is removed and null is returned.
    if (rt.dispatch(h, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        rt.destroy(h);
        return nullptr;
    }
    // The window is looked up again because the procedure may have destroyed it during WM_CREATE.
    if (Win* live = rt.find(h)) {
        rt.dispatch(h, WM_SIZE, 0, point(live->width, live->height));
        rt.invalidate(h);
    }
    return h;
}

BOOL DestroyWindow(HWND wnd) {
    Runtime& rt = Runtime::get();
    window(wnd, "DestroyWindow");
    // WM_DESTROY is sent while the registry entry still exists, so the procedure can still query
    // the window.
    rt.dispatch(wnd, WM_DESTROY, 0, 0);
    rt.destroy(wnd);
    return TRUE;
}

// Returns 0 for every message.
LRESULT DefWindowProc(HWND, UINT, WPARAM, LPARAM) { return 0; }

BOOL GetClientRect(HWND wnd, RECT* rect) {
    Win& w = window(wnd, "GetClientRect");
    if (rect) *rect = RECT{0, 0, w.width, w.height};
    return TRUE;
}

// Position, z-order and flags are ignored; only the size is applied. The surface is cleared,
// WM_SIZE is sent and a repaint is queued.
BOOL SetWindowPos(HWND wnd, HWND, int, int, int width, int height, UINT) {
    Win& w = window(wnd, "SetWindowPos");
    resize(w, width, height);
    Runtime::get().dispatch(wnd, WM_SIZE, 0, point(w.width, w.height));
    Runtime::get().invalidate(wnd);
    return TRUE;
}

// Each paint starts from a surface filled with the class background brush's colour, or with white
// when the class has none.
HDC BeginPaint(HWND wnd, PAINTSTRUCT* ps) {
    Win& w = window(wnd, "BeginPaint");
    COLORREF bg = w.background ? w.background->color : RGB(255, 255, 255);
    std::fill(w.surface.begin(), w.surface.end(), bg);
    static std::map<HWND, HDC__> dcs; // one device context per window, reused
    HDC dc = &(dcs[wnd] = HDC__{wnd});
    // The paint rectangle always covers the whole client area.
    if (ps) *ps = PAINTSTRUCT{dc, RECT{0, 0, w.width, w.height}};
    return dc;
}

BOOL EndPaint(HWND, const PAINTSTRUCT*) { return TRUE; }

namespace {
// Brushes and bitmaps share DeleteObject: the live brushes are told apart from bitmaps by this set.
std::mutex brushesLock;
std::unordered_set<HGDIOBJ> liveBrushes;
} // namespace

HBRUSH CreateSolidBrush(COLORREF color) {
    auto* b = new HBRUSH__{color};
    std::lock_guard<std::mutex> lock(brushesLock);
    liveBrushes.insert(b);
    return b;
}

// An object found in the live-brush set is deleted as a brush. Any other non-null object is
// deleted as a bitmap. Null returns FALSE.
BOOL DeleteObject(HGDIOBJ object) {
    if (!object) return FALSE;
    {
        std::lock_guard<std::mutex> lock(brushesLock);
        if (liveBrushes.erase(object)) {
            delete static_cast<HBRUSH__*>(object);
            return TRUE;
        }
    }
    delete static_cast<HBITMAP__*>(object);
    return TRUE;
}

// The rectangle is clipped to the surface, with right and bottom exclusive. On a surface 8 wide,
// {-5, 0, 10, 2} fills columns 0 to 7 of rows 0 and 1. A null rectangle or brush returns 0.
int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
    Win& w = surfaceOf(dc, "FillRect");
    if (!rect || !brush) return 0;
    long x0 = std::max(0L, rect->left), x1 = std::min(long(w.width), rect->right);
    long y0 = std::max(0L, rect->top), y1 = std::min(long(w.height), rect->bottom);
    for (long y = y0; y < y1; ++y)
        std::fill_n(w.surface.begin() + y * w.width + x0, std::max(0L, x1 - x0), brush->color);
    return 1;
}

COLORREF SetPixel(HDC dc, int x, int y, COLORREF color) {
    Win& w = surfaceOf(dc, "SetPixel");
    // Off-surface coordinates write nothing and return COLORREF(-1).
    if (x < 0 || y < 0 || x >= w.width || y >= w.height) return COLORREF(-1);
    w.surface[size_t(y) * size_t(w.width) + size_t(x)] = color;
    return color;
}

COLORREF GetPixel(HDC dc, int x, int y) {
    Win& w = surfaceOf(dc, "GetPixel");
    if (x < 0 || y < 0 || x >= w.width || y >= w.height) return COLORREF(-1);
    return w.surface[size_t(y) * size_t(w.width) + size_t(x)];
}

// Only 1 and 32 bpp are accepted, and the plane count is ignored. The source holds one element per
// pixel: one COLORREF at 32 bpp, or one byte at 1 bpp, where any nonzero byte becomes 1. Without
// bits, all pixels are 0.
HBITMAP CreateBitmap(int width, int height, UINT, UINT bitsPerPixel, const void* bits) {
    if (width <= 0 || height <= 0 || (bitsPerPixel != 1 && bitsPerPixel != 32)) return nullptr;
    auto* b = new HBITMAP__{width, height, int(bitsPerPixel),
                            std::vector<COLORREF>(size_t(width) * size_t(height))};
    if (bits)
        for (size_t i = 0; i < b->pixels.size(); ++i)
            b->pixels[i] = bitsPerPixel == 32 ? static_cast<const COLORREF*>(bits)[i]
                                              : (static_cast<const BYTE*>(bits)[i] ? 1u : 0u);
    return b;
}

// Flags and growth counts are ignored. A non-positive size returns null.
HIMAGELIST ImageList_Create(int cx, int cy, UINT, int, int) {
    return cx > 0 && cy > 0 ? new HIMAGELIST__{cx, cy, {}} : nullptr;
}

// The image must be 32 bpp and exactly the list's size. A mask is used only when its size matches
// the image; otherwise an all-zero mask is used, so every pixel is drawn. Returns the new image's
// index.
int ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP mask) {
    if (!list || !image || image->bpp != 32 || image->width != list->cx || image->height != list->cy)
        return -1;
    std::vector<COLORREF> m(image->pixels.size(), 0);
    if (mask && mask->width == image->width && mask->height == image->height) m = mask->pixels;
    list->images.emplace_back(image->pixels, m);
    return int(list->images.size()) - 1;
}

BOOL ImageList_Draw(HIMAGELIST list, int index, HDC dc, int x, int y, UINT) {
    if (!list || index < 0 || size_t(index) >= list->images.size()) return FALSE;
    const auto& [colour, mask] = list->images[size_t(index)];
    for (int j = 0; j < list->cy; ++j)
        for (int i = 0; i < list->cx; ++i)
            if (!mask[size_t(j * list->cx + i)]) SetPixel(dc, x + i, y + j, colour[size_t(j * list->cx + i)]);
    return TRUE;
}

BOOL ImageList_Destroy(HIMAGELIST list) {
    // Deleting null does nothing, and null returns FALSE.
    delete list;
    return list ? TRUE : FALSE;
}

namespace {

class ColorManager final : public IColorManager {
public:
    // A fixed dark palette. Any id not listed gets the background colour.
    COLORREF GetColor(ColorId id) override {
        switch (id) {
        case kBackground:
            return RGB(68, 68, 68);
        case kText:
        case kWindowText:
            return RGB(220, 220, 220);
        case kWindow:
            return RGB(40, 40, 40);
        case kActiveCommand:
            return RGB(255, 190, 60);
        }
        return RGB(68, 68, 68);
    }
    // One brush per id is created on first request and owned by the manager, so every call for an
    // id returns the same pointer.
    HBRUSH GetBrush(ColorId id) override {
        auto& b = brushes_[id];
        if (!b) b = std::make_unique<HBRUSH__>(HBRUSH__{GetColor(id)});
        return b.get();
    }

private:
    std::map<ColorId, std::unique_ptr<HBRUSH__>> brushes_;
};

} // namespace

IColorManager* ColorMan() {
    static ColorManager* cm = new ColorManager; // never destroyed: brushes outlive plug-ins' statics
    return cm;
}

namespace HostUI {

// Pumping first lets pending work open or destroy windows before the list is copied.
std::vector<HWND> TopWindows() {
    Runtime::get().pump();
    return Runtime::get().windows;
}

HWND FindTopWindow(const MSTR& title) {
    Runtime& rt = Runtime::get();
    rt.pump();
    // Searches newest first, so the most recently created window with that title wins.
    for (auto it = rt.windows.rbegin(); it != rt.windows.rend(); ++it)
        if (Win* w = rt.find(*it); w && w->text == title) return *it;
    fail("FindTopWindow: no window titled '" + narrow(title) + "' is open");
}

WindowState GetWindowState(HWND wnd) {
    Runtime::get().pump();
    Win& w = window(wnd, "GetWindowState");
    return WindowState{wnd, w.text, w.className, w.width, w.height, w.paints};
}

void MouseDown(HWND wnd, int button, int x, int y) {
    Win& w = window(wnd, "MouseDown");
    if (button != 0 && button != 1) fail("MouseDown: button must be 0 (left) or 1 (right)");
    // The button's bit is set before dispatch, so the down message's wParam includes the pressed
    // button.
    w.heldButtons |= button == 0 ? int(MK_LBUTTON) : int(MK_RBUTTON);
    Runtime::get().dispatch(wnd, button == 0 ? WM_LBUTTONDOWN : WM_RBUTTONDOWN, WPARAM(w.heldButtons),
                            point(x, y));
    Runtime::get().pump();
}

void MouseMove(HWND wnd, int x, int y) {
    Win& w = window(wnd, "MouseMove");
    Runtime::get().dispatch(wnd, WM_MOUSEMOVE, WPARAM(w.heldButtons), point(x, y));
    Runtime::get().pump();
}

void MouseUp(HWND wnd, int button, int x, int y) {
    Win& w = window(wnd, "MouseUp");
    if (button != 0 && button != 1) fail("MouseUp: button must be 0 (left) or 1 (right)");
    // The bit is cleared before dispatch, so the up message's wParam no longer includes the
    // released button.
    w.heldButtons &= ~(button == 0 ? int(MK_LBUTTON) : int(MK_RBUTTON));
    Runtime::get().dispatch(wnd, button == 0 ? WM_LBUTTONUP : WM_RBUTTONUP, WPARAM(w.heldButtons),
                            point(x, y));
    Runtime::get().pump();
}

void ResizeWindow(HWND wnd, int width, int height) {
    // Goes through SetWindowPos so the size clamp, WM_SIZE and repaint all apply.
    SetWindowPos(wnd, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER);
    Runtime::get().pump();
}

std::vector<COLORREF> PaintWindow(HWND wnd, int& width, int& height) {
    window(wnd, "PaintWindow");
    paintNowAndPump(wnd);
    // The window is looked up again after painting and pumping, since that work may have destroyed
    // it. The surface is returned row by row as COLORREF values.
    Win& w = window(wnd, "PaintWindow");
    width = w.width;
    height = w.height;
    return w.surface;
}

void SaveWindowImage(HWND wnd, const MSTR& path) {
    int width = 0, height = 0;
    std::vector<COLORREF> px = PaintWindow(wnd, width, height);
    BitmapInfo bi(path.c_str());
    bi.SetWidth(width);
    bi.SetHeight(height);
    bi.SetType(BMM_TRUE_32);
    Bitmap* bm = TheManager->Create(&bi);
    if (!bm) fail("SaveWindowImage: " + narrow(path) + ": " + TheManager->GetLastErrorText().ToUTF8());
    std::vector<BMM_Color_fl> line(px.size());
    // Each COLORREF channel is scaled from 0–255 to 0–1 with opaque alpha. All pixels are written
    // as one run from (0, 0).
    for (size_t i = 0; i < px.size(); ++i)
        line[i] =
            BMM_Color_fl(GetRValue(px[i]) / 255.f, GetGValue(px[i]) / 255.f, GetBValue(px[i]) / 255.f, 1.f);
    bm->PutPixels(0, 0, int(line.size()), line.data());
    BMMRES res = bm->OpenOutput(&bi);
    if (res == BMMRES_SUCCESS) res = bm->Write(&bi);
    bm->Close(&bi);
    // The error text is read before the bitmap is closed and deleted. The bitmap is therefore
    // released even when the call then fails.
    std::string error = res == BMMRES_SUCCESS ? "" : TheManager->GetLastErrorText().ToUTF8();
    bm->DeleteThis();
    if (res != BMMRES_SUCCESS) fail("SaveWindowImage: " + narrow(path) + ": " + error);
}

} // namespace HostUI
