// Win32-shaped window calls of the headless host. Windows are handles into the headless UI
// (hostui.h): rollouts, their controls and a few host windows. All of it runs on the main thread.
// A null or destroyed handle, or a message a control cannot take, throws std::runtime_error naming
// the call and the control; GetDlgItem alone answers null for an id the dialog does not hold.
#pragma once
#include <cstdint>
#include "maxtypes.h"

using LONG_PTR = std::intptr_t;
using LPVOID = void*;
using COLORREF = DWORD;
struct HMENU__;
using HMENU = HMENU__*;
struct HDROP__;
using HDROP = HDROP__*;
using LPTHREAD_START_ROUTINE = DWORD (*)(LPVOID);

struct RECT {
    long left = 0, top = 0, right = 0, bottom = 0;
};
struct POINT {
    long x = 0, y = 0;
};

constexpr WORD LOWORD(std::uintptr_t v) { return WORD(v & 0xFFFF); }
constexpr WORD HIWORD(std::uintptr_t v) { return WORD((v >> 16) & 0xFFFF); }
constexpr WPARAM MAKEWPARAM(unsigned lo, unsigned hi) {
    return WPARAM((lo & 0xFFFF) | ((hi & 0xFFFF) << 16));
}
constexpr LPARAM MAKELPARAM(unsigned lo, unsigned hi) {
    return LPARAM((lo & 0xFFFF) | ((hi & 0xFFFF) << 16));
}
constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) {
    return COLORREF(r) | (COLORREF(g) << 8) | (COLORREF(b) << 16);
}
constexpr BYTE GetRValue(COLORREF c) { return BYTE(c & 0xFF); }
constexpr BYTE GetGValue(COLORREF c) { return BYTE((c >> 8) & 0xFF); }
constexpr BYTE GetBValue(COLORREF c) { return BYTE((c >> 16) & 0xFF); }

inline constexpr UINT WM_CREATE = 0x0001;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_SIZE = 0x0005;
inline constexpr UINT WM_SETTEXT = 0x000C;
inline constexpr UINT WM_GETTEXT = 0x000D;
inline constexpr UINT WM_GETTEXTLENGTH = 0x000E;
inline constexpr UINT WM_PAINT = 0x000F;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_INITDIALOG = 0x0110;
inline constexpr UINT WM_COMMAND = 0x0111;
inline constexpr UINT WM_DROPFILES = 0x0233;
inline constexpr UINT WM_MOUSEMOVE = 0x0200;
inline constexpr UINT WM_LBUTTONDOWN = 0x0201;
inline constexpr UINT WM_LBUTTONUP = 0x0202;
inline constexpr UINT WM_RBUTTONDOWN = 0x0204;
inline constexpr UINT WM_RBUTTONUP = 0x0205;
inline constexpr UINT WM_USER = 0x0400;
// Mouse-message wParam bits: the buttons held.
inline constexpr WPARAM MK_LBUTTON = 0x0001;
inline constexpr WPARAM MK_RBUTTON = 0x0002;
// Client coordinates of a mouse message, signed.
constexpr int GET_X_LPARAM(LPARAM lp) { return int(short(LOWORD(std::uintptr_t(lp)))); }
constexpr int GET_Y_LPARAM(LPARAM lp) { return int(short(HIWORD(std::uintptr_t(lp)))); }

// Notification codes carried in HIWORD(wParam) of WM_COMMAND.
inline constexpr WORD BN_CLICKED = 0;
inline constexpr WORD BN_RIGHTCLICK = 0x0800; // custom buttons with right-click notification on
inline constexpr WORD CBN_SELCHANGE = 1;
inline constexpr WORD LBN_SELCHANGE = 1;
inline constexpr WORD EN_CHANGE = 0x0300;

inline constexpr UINT BM_GETCHECK = 0x00F0;
inline constexpr UINT BM_SETCHECK = 0x00F1;
inline constexpr UINT BST_UNCHECKED = 0;
inline constexpr UINT BST_CHECKED = 1;

inline constexpr UINT CB_ADDSTRING = 0x0143;
inline constexpr UINT CB_DELETESTRING = 0x0144;
inline constexpr UINT CB_GETCOUNT = 0x0146;
inline constexpr UINT CB_GETCURSEL = 0x0147;
inline constexpr UINT CB_GETLBTEXT = 0x0148;
inline constexpr UINT CB_GETLBTEXTLEN = 0x0149;
inline constexpr UINT CB_INSERTSTRING = 0x014A;
inline constexpr UINT CB_RESETCONTENT = 0x014B;
inline constexpr UINT CB_SETCURSEL = 0x014E;
inline constexpr UINT CB_GETITEMDATA = 0x0150;
inline constexpr UINT CB_SETITEMDATA = 0x0151;
inline constexpr LRESULT CB_ERR = -1;

inline constexpr UINT LB_ADDSTRING = 0x0180;
inline constexpr UINT LB_RESETCONTENT = 0x0184;
inline constexpr UINT LB_SETCURSEL = 0x0186;
inline constexpr UINT LB_GETCURSEL = 0x0188;
inline constexpr UINT LB_GETCOUNT = 0x018B;
inline constexpr LRESULT LB_ERR = -1;

inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOW = 5;

inline constexpr int GWLP_USERDATA = -21;

// Message boxes: one button set, one icon, optional default-button bits (ignored here: the first
// button is the default answer).
inline constexpr UINT MB_OK = 0x0;
inline constexpr UINT MB_OKCANCEL = 0x1;
inline constexpr UINT MB_ABORTRETRYIGNORE = 0x2;
inline constexpr UINT MB_YESNOCANCEL = 0x3;
inline constexpr UINT MB_YESNO = 0x4;
inline constexpr UINT MB_RETRYCANCEL = 0x5;
inline constexpr UINT MB_TYPEMASK = 0xF;
inline constexpr UINT MB_ICONERROR = 0x10;
inline constexpr UINT MB_ICONSTOP = MB_ICONERROR;
inline constexpr UINT MB_ICONQUESTION = 0x20;
inline constexpr UINT MB_ICONWARNING = 0x30;
inline constexpr UINT MB_ICONEXCLAMATION = MB_ICONWARNING;
inline constexpr UINT MB_ICONINFORMATION = 0x40;
inline constexpr UINT MB_ICONMASK = 0xF0;
inline constexpr UINT MB_DEFBUTTON2 = 0x100;
inline constexpr UINT MB_TASKMODAL = 0x2000;
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

inline constexpr UINT MF_STRING = 0x0;
inline constexpr UINT MF_GRAYED = 0x1;
inline constexpr UINT MF_DISABLED = 0x2;
inline constexpr UINT MF_CHECKED = 0x8;
inline constexpr UINT MF_SEPARATOR = 0x800;
inline constexpr UINT TPM_RETURNCMD = 0x0100;

HWND GetDlgItem(HWND dlg, int id);
int GetDlgCtrlID(HWND ctrl);
HWND GetParent(HWND wnd);
BOOL IsWindow(HWND wnd);
// Both return the previous state as Win32 does: EnableWindow nonzero when the window was disabled,
// ShowWindow nonzero when it was visible.
BOOL EnableWindow(HWND wnd, BOOL enable);
BOOL IsWindowEnabled(HWND wnd);
BOOL ShowWindow(HWND wnd, int cmd);
BOOL IsWindowVisible(HWND wnd);
BOOL SetWindowText(HWND wnd, const MCHAR* text);
int GetWindowText(HWND wnd, MCHAR* buf, int maxCount);
int GetWindowTextLength(HWND wnd);
BOOL SetDlgItemText(HWND dlg, int id, const MCHAR* text);
UINT GetDlgItemText(HWND dlg, int id, MCHAR* buf, int maxCount);
LRESULT SendMessage(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT SendDlgItemMessage(HWND dlg, int id, UINT msg, WPARAM wParam, LPARAM lParam);
// Rollouts receive posted messages when the UI is next pumped; host windows without a procedure
// (the material editor, the main window) keep them for inspection (HostUI::PostedMessages).
BOOL PostMessage(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL CheckDlgButton(HWND dlg, int id, UINT check);
UINT IsDlgButtonChecked(HWND dlg, int id);
// Checks `check` and unchecks the other radio buttons with ids in [first, last].
BOOL CheckRadioButton(HWND dlg, int first, int last, int check);
// Schedules a WM_PAINT of the rollout holding wnd; delivered when the UI is pumped.
BOOL InvalidateRect(HWND wnd, const RECT* rect, BOOL erase);
// Delivers a scheduled WM_PAINT of the rollout holding wnd now.
BOOL UpdateWindow(HWND wnd);
LONG_PTR SetWindowLongPtr(HWND wnd, int index, LONG_PTR value);
LONG_PTR GetWindowLongPtr(HWND wnd, int index);

// Modal dialogs built from a dialog template (iparamb2.h), titled with its caption (the procedure
// may retitle it). The procedure hears WM_INITDIALOG (lParam: initParam), then the scripted user's
// actions on its controls (HostUI's Dialog answer), until it calls EndDialog; WM_DESTROY follows.
// With no answer queued, or when the actions leave it open, the user closes it: WM_COMMAND IDCANCEL.
// Returns the result handed to EndDialog. Pick modes wait while a dialog is open.
using DLGPROC = INT_PTR (*)(HWND, UINT, WPARAM, LPARAM);
struct DialogTemplate;
INT_PTR DialogBoxParam(HINSTANCE instance, const DialogTemplate* dlg, HWND owner, DLGPROC proc,
                       LPARAM initParam);
// Throws for a window that is not an open modal dialog.
BOOL EndDialog(HWND dlg, INT_PTR result);

// Recorded and answered from the scripted queue (hostui.h); suppressed in quiet mode.
int MessageBox(HWND owner, const MCHAR* text, const MCHAR* caption, UINT type);

HMENU CreatePopupMenu();
BOOL AppendMenu(HMENU menu, UINT flags, UINT_PTR id, const MCHAR* text);
BOOL DestroyMenu(HMENU menu);
// Answered from the queue with the index of an enabled text item. With TPM_RETURNCMD returns that
// item's id (0 when dismissed); otherwise posts WM_COMMAND(id) to owner and returns nonzero.
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner, const RECT* rect);

// Files dropped on a rollout arrive as WM_DROPFILES with the HDROP in wParam (HostUI::DropFiles).
void DragAcceptFiles(HWND wnd, BOOL accept);
// index 0xFFFFFFFF: the number of files; buf null: the length of file index.
UINT DragQueryFile(HDROP drop, UINT index, MCHAR* buf, UINT size);
void DragFinish(HDROP drop);

// Recorded (HostUI::Dialogs, kind Shell), never run; answers success (a value above 32).
HINSTANCE ShellExecute(HWND owner, const MCHAR* verb, const MCHAR* file, const MCHAR* params,
                       const MCHAR* dir, int show);

// Top-level windows of a registered class: their window procedure receives WM_CREATE (lParam: the
// CREATESTRUCT), WM_SIZE, WM_PAINT, mouse messages and WM_DESTROY on the main thread. The headless UI
// keeps each window's client area as a 32-bit surface that WM_PAINT draws into (HostUI::PaintWindow).
using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
struct HBRUSH__;
using HBRUSH = HBRUSH__*;
struct HDC__;
using HDC = HDC__*;
struct HBITMAP__;
using HBITMAP = HBITMAP__*;
using HGDIOBJ = void*;
using ATOM = WORD;

inline constexpr DWORD WS_OVERLAPPEDWINDOW = 0x00CF0000;
inline constexpr DWORD WS_VISIBLE = 0x10000000;
inline constexpr int CW_USEDEFAULT = int(0x80000000);
inline constexpr UINT SWP_NOMOVE = 0x0002;
inline constexpr UINT SWP_NOZORDER = 0x0004;

struct WNDCLASS {
    UINT style = 0;
    WNDPROC lpfnWndProc = nullptr;
    HINSTANCE hInstance = nullptr;
    HBRUSH hbrBackground = nullptr; // fills the client area before each WM_PAINT; null: white
    const MCHAR* lpszClassName = nullptr;
};
struct CREATESTRUCT {
    LPVOID lpCreateParams = nullptr;
    int cx = 0, cy = 0;
};
struct PAINTSTRUCT {
    HDC hdc = nullptr;
    RECT rcPaint;
};

// Answers 0 when a class of that name is registered already.
ATOM RegisterClass(const WNDCLASS* wc);
BOOL UnregisterClass(const MCHAR* className, HINSTANCE instance);
// width and height are the client size (CW_USEDEFAULT: 300 by 150). Throws for an unknown class.
HWND CreateWindowEx(DWORD exStyle, const MCHAR* className, const MCHAR* title, DWORD style, int x, int y,
                    int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param);
// Sends WM_DESTROY, then forgets the window.
BOOL DestroyWindow(HWND wnd);
LRESULT DefWindowProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL GetClientRect(HWND wnd, RECT* rect);
// Resizes the client area (x and y are ignored): WM_SIZE follows, then a repaint.
BOOL SetWindowPos(HWND wnd, HWND after, int x, int y, int width, int height, UINT flags);

HDC BeginPaint(HWND wnd, PAINTSTRUCT* ps);
BOOL EndPaint(HWND wnd, const PAINTSTRUCT* ps);
HBRUSH CreateSolidBrush(COLORREF color);
// Brushes and bitmaps.
BOOL DeleteObject(HGDIOBJ object);
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
COLORREF SetPixel(HDC dc, int x, int y, COLORREF color);
COLORREF GetPixel(HDC dc, int x, int y);
// bitsPerPixel 32: one COLORREF per pixel, rows top first; 1: a mask, one byte per pixel (nonzero: the
// pixel is transparent, as in a Win32 AND mask).
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits);

// Image lists draw small bitmaps through their masks.
struct HIMAGELIST__;
using HIMAGELIST = HIMAGELIST__*;
inline constexpr UINT ILC_MASK = 0x0001;
inline constexpr UINT ILC_COLOR32 = 0x0020;
inline constexpr UINT ILD_NORMAL = 0x0000;
inline constexpr UINT ILD_TRANSPARENT = 0x0001;
HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int initial, int grow);
// The images are copied; the caller keeps (and deletes) its bitmaps. Answers the index, -1 on failure.
int ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP mask);
// Pixels outside the dc are clipped.
BOOL ImageList_Draw(HIMAGELIST list, int index, HDC dc, int x, int y, UINT style);
BOOL ImageList_Destroy(HIMAGELIST list);
