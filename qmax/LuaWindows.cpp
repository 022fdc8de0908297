// Top-level windows that plug-ins open (such as a map's editor window), driven as the user's mouse.
#include <hostui.h>
#include <winui.h>
#include "LuaObjects.h"

namespace qmax {
namespace {

// Only light userdata is accepted, which is what windows() and window() push; for anything else
// the error names the calling function and describes the value it got.
HWND argWindow(lua_State* L, int idx, const char* fn) {
    if (lua_type(L, idx) != LUA_TLIGHTUSERDATA)
        throw ScriptError(std::string(fn) + ": window must be a window handle, got " + describe(L, idx));
    return static_cast<HWND>(lua_touserdata(L, idx));
}

// "left" or "right" (0 and 1 also accepted).
int argButton(lua_State* L, int idx, const char* fn) {
    // Names are matched exactly, so "Left" is rejected and the message quotes the string that was
    // given.
    if (lua_type(L, idx) == LUA_TSTRING) {
        std::string b = lua_tostring(L, idx);
        if (b == "left") return 0;
        if (b == "right") return 1;
        throw ScriptError(std::string(fn) + ": button must be \"left\" or \"right\", got \"" + b + "\"");
    }
    // A value that is not a string goes through argInt, which is given the parameter name "button"
    // for its own error message.
    int b = argInt(L, idx, fn, "button");
    if (b != 0 && b != 1) throw ScriptError(std::string(fn) + ": button must be 0 (left) or 1 (right)");
    return b;
}

// windows(): every open top-level window, in creation order.
int lWindows(lua_State* L) {
    return guarded(L, [&] {
        std::vector<HWND> v = HostUI::TopWindows();
        // The array part is sized up front, and handles are stored at 1..n as Lua expects; for
        // three windows the result is {w1, w2, w3}.
        lua_createtable(L, int(v.size()), 0);
        for (size_t i = 0; i < v.size(); ++i) {
            lua_pushlightuserdata(L, v[i]);
            // The table sits at -2, under the handle just pushed; rawseti stores the handle and
            // pops it, so the table is back on top for the next pass.
            lua_rawseti(L, -2, lua_Integer(i + 1));
        }
        return 1;
    });
}

// window(title): the last opened window with that title.
int lWindow(lua_State* L) {
    return guarded(L, [&] {
        // The title is converted from UTF-8 to wide before the lookup, and the handle is pushed as
        // FindTopWindow returns it.
        lua_pushlightuserdata(L, HostUI::FindTopWindow(FromUTF8(argString(L, 1, "window", "title"))));
        return 1;
    });
}

// windowinfo(w): title, class, width, height, paints.
int lWindowInfo(lua_State* L) {
    return guarded(L, [&] {
        HostUI::WindowState w = HostUI::GetWindowState(argWindow(L, 1, "windowinfo"));
        lua_newtable(L);
        // Each value is pushed above the table and then stored with setfield(-2), which pops it,
        // so the table stays on top for the next field.
        pushWide(L, w.title.c_str());
        lua_setfield(L, -2, "title");
        pushWide(L, w.className.c_str());
        lua_setfield(L, -2, "class");
        lua_pushinteger(L, w.width);
        lua_setfield(L, -2, "width");
        lua_pushinteger(L, w.height);
        lua_setfield(L, -2, "height");
        lua_pushinteger(L, w.paints);
        lua_setfield(L, -2, "paints");
        return 1;
    });
}

int lMouseDown(lua_State* L) {
    return guarded(L, [&] {
        // C++ does not fix the order in which call arguments are evaluated, so when several
        // arguments are bad, which one is reported is not fixed.
        HostUI::MouseDown(argWindow(L, 1, "mousedown"), argButton(L, 2, "mousedown"),
                          argInt(L, 3, "mousedown", "x"), argInt(L, 4, "mousedown", "y"));
        return 0;
    });
}

int lMouseMove(lua_State* L) {
    return guarded(L, [&] {
        HostUI::MouseMove(argWindow(L, 1, "mousemove"), argInt(L, 2, "mousemove", "x"),
                          argInt(L, 3, "mousemove", "y"));
        return 0;
    });
}

int lMouseUp(lua_State* L) {
    return guarded(L, [&] {
        HostUI::MouseUp(argWindow(L, 1, "mouseup"), argButton(L, 2, "mouseup"), argInt(L, 3, "mouseup", "x"),
                        argInt(L, 4, "mouseup", "y"));
        return 0;
    });
}

// mouseclick(w, button, x, y): down and up at one point.
int lMouseClick(lua_State* L) {
    return guarded(L, [&] {
        // Reading every argument into locals first means a bad button, x or y is reported before
        // any event is sent, so a failed call never leaves a button pressed.
        HWND w = argWindow(L, 1, "mouseclick");
        int b = argButton(L, 2, "mouseclick"), x = argInt(L, 3, "mouseclick", "x"),
            y = argInt(L, 4, "mouseclick", "y");
        // Down and then up, with the same button and point, gives a click with no movement between
        // them.
        HostUI::MouseDown(w, b, x, y);
        HostUI::MouseUp(w, b, x, y);
        return 0;
    });
}

int lResizeWindow(lua_State* L) {
    return guarded(L, [&] {
        // The size is checked before the window argument is read. The bounds are inclusive: 1 and
        // 16384 pass, 0 and 16385 fail.
        int width = argInt(L, 2, "resizewindow", "width"), height = argInt(L, 3, "resizewindow", "height");
        if (width < 1 || height < 1 || width > 16384 || height > 16384)
            throw ScriptError("resizewindow: the size must lie within 1 to 16384 pixels");
        HostUI::ResizeWindow(argWindow(L, 1, "resizewindow"), width, height);
        return 0;
    });
}

// windowpixel(w, x, y): the painted colour there (8-bit channels as 0..1).
int lWindowPixel(lua_State* L) {
    return guarded(L, [&] {
        int width = 0, height = 0;
        // PaintWindow fills width and height as out-parameters. The window is painted again on
        // every call, before x and y are read.
        std::vector<COLORREF> px = HostUI::PaintWindow(argWindow(L, 1, "windowpixel"), width, height);
        int x = argInt(L, 2, "windowpixel", "x"), y = argInt(L, 3, "windowpixel", "y");
        // Valid x runs from 0 to width-1; for a 200 x 100 window, (199, 99) passes and (200, 0)
        // fails.
        if (x < 0 || y < 0 || x >= width || y >= height)
            throw ScriptError("windowpixel: (" + std::to_string(x) + ", " + std::to_string(y) +
                              ") lies outside the " + std::to_string(width) + " x " + std::to_string(height) +
                              " window");
        // The pixels are row-major with width entries per row, so in a 200-wide window (5, 2) is
        // at index 2*200+5 = 405. The size_t arithmetic keeps the product from overflowing int.
        COLORREF c = px[size_t(y) * size_t(width) + size_t(x)];
        // Each channel is divided by 255, so 255 gives 1.0 and 128 gives about 0.502.
        pushColor(L, Color(GetRValue(c) / 255.f, GetGValue(c) / 255.f, GetBValue(c) / 255.f));
        return 1;
    });
}

// savewindow(w, path): paints the window and writes its client area (PNG by extension).
int lSaveWindow(lua_State* L) {
    return guarded(L, [&] {
        HostUI::SaveWindowImage(argWindow(L, 1, "savewindow"), FromUTF8(argPath(L, 2, "savewindow", "path")));
        return 0;
    });
}

} // namespace

void openWindows(lua_State* L) {
    static const luaL_Reg fns[] = {
        {"windows", lWindows},
        {"window", lWindow},
        {"windowinfo", lWindowInfo},
        {"mousedown", lMouseDown},
        {"mousemove", lMouseMove},
        {"mouseup", lMouseUp},
        {"mouseclick", lMouseClick},
        {"resizewindow", lResizeWindow},
        {"windowpixel", lWindowPixel},
        {"savewindow", lSaveWindow},
        {nullptr, nullptr},
    };
    // The null entry ends the loop. Each function becomes a global under its Lua name, not a field
    // of a module table.
    for (const luaL_Reg* f = fns; f->name; ++f)
        setGlobal(L, f->name, f->func);
}

} // namespace qmax
