// The host's custom controls: handles over headless UI controls, taken with GetI...(HWND) and
// handed back with ReleaseI...(handle) as on the host. A handle outlives nothing: using it after its
// control was destroyed throws std::runtime_error; taking one on a control of another kind throws too.
#pragma once
#include "geom.h"
#include "iparamb2.h"
#include "winui.h"

class ReferenceTarget;

// Messages the custom controls send to their dialog: wParam = MAKEWPARAM(control id, 0); lParam is
// the control's handle (ISpinnerControl*, IColorSwatch*) for the duration of the message, or the HWND
// of the edit for WM_CUSTEDIT_ENTER.
inline constexpr UINT CC_SPINNER_CHANGE = WM_USER + 600;
inline constexpr UINT CC_SPINNER_BUTTONDOWN = WM_USER + 601;
inline constexpr UINT CC_SPINNER_BUTTONUP = WM_USER + 602;
inline constexpr UINT CC_COLOR_CHANGE = WM_USER + 603;
inline constexpr UINT WM_CUSTEDIT_ENTER = WM_USER + 685;

enum CustButType { CBT_PUSH = 0, CBT_CHECK = 1 };

// Drag-and-drop manager of a control: decides what may be dropped on it and what it gives away.
class DADMgr {
public:
    virtual ~DADMgr() = default;
    virtual SClass_ID GetDragType(HWND hwnd, POINT p) = 0;
    virtual BOOL OkToDrop(ReferenceTarget* dropThis, HWND hfrom, HWND hto, POINT p, SClass_ID type,
                          BOOL isNew = FALSE) = 0;
    virtual ReferenceTarget* GetInstance(HWND hwnd, POINT p, SClass_ID type) = 0;
    virtual void Drop(ReferenceTarget* dropThis, HWND hwnd, POINT p, SClass_ID type, DADMgr* srcMgr = nullptr,
                      BOOL bSrcClone = FALSE) = 0;
};

class ICustomControl {
public:
    virtual ~ICustomControl() = default;
    virtual HWND GetHwnd() = 0;
    virtual BOOL IsEnabled() = 0;
    virtual void Enable(BOOL onOff = TRUE) = 0;
    virtual void Disable() = 0;
    virtual void SetTooltip(bool onOff, const MCHAR* text) = 0;
};

class ICustButton : public ICustomControl {
public:
    virtual void GetText(MSTR& text) = 0;
    virtual void SetText(const MCHAR* text) = 0;
    virtual void SetType(CustButType type) = 0;
    virtual void SetCheck(BOOL checked) = 0;
    virtual BOOL IsChecked() = 0;
    // With notification on, a right click sends WM_COMMAND with BN_RIGHTCLICK.
    virtual void SetRightClickNotify(BOOL notify) = 0;
    virtual void SetDADMgr(DADMgr* mgr) = 0;
    virtual DADMgr* GetDADMgr() = 0;
};

// A spinner and the edit it is linked to: enabling one enables both; values stay within the limits.
class ISpinnerControl : public ICustomControl {
public:
    virtual float GetFVal() = 0;
    virtual int GetIVal() = 0;
    // notify: the dialog hears CC_SPINNER_CHANGE, and a parameter-bound spinner sets its parameter.
    virtual void SetValue(float v, int notify) = 0;
    virtual void SetValue(int v, int notify) = 0;
    virtual void SetLimits(float lo, float hi, int limitCurValue = TRUE) = 0;
    virtual void SetLimits(int lo, int hi, int limitCurValue = TRUE) = 0;
    virtual void SetScale(float scale) = 0;
    virtual void SetResetValue(float v) = 0;
    virtual void SetAutoScale(BOOL on = TRUE) = 0;
    virtual void SetIndeterminate(BOOL on = TRUE) = 0;
    virtual BOOL IsIndeterminate() = 0;
    // Links the spinner to its edit, which shows the value as type says: EDITTYPE_UNIVERSE and
    // EDITTYPE_POS_UNIVERSE show world units in the system unit ("2.500m"), and the edit then also
    // takes text with another unit ("25cm"); the other types show plain numbers.
    virtual void LinkToEdit(HWND edit, EditSpinnerType type) = 0;
};

class IColorSwatch : public ICustomControl {
public:
    virtual COLORREF GetColor() = 0;
    virtual AColor GetAColor() = 0;
    // notify: the dialog hears CC_COLOR_CHANGE, and a parameter-bound swatch sets its parameter.
    virtual void SetColor(COLORREF c, int notify = FALSE) = 0;
    virtual void SetColor(const Color& c, int notify = FALSE) = 0;
    virtual void SetAColor(const AColor& c, int notify = FALSE) = 0;
};

class ICustEdit : public ICustomControl {
public:
    virtual void GetText(MCHAR* buf, int maxCount) = 0;
    virtual void GetText(MSTR& text) = 0;
    virtual void SetText(const MCHAR* text) = 0;
    virtual void SetText(int v) = 0;
    virtual void SetText(float v, int precision = 3) = 0;
    // valid (optional) tells whether the whole text parsed.
    virtual int GetInt(BOOL* valid = nullptr) = 0;
    virtual float GetFloat(BOOL* valid = nullptr) = 0;
    // TRUE once after the user pressed Enter in the edit.
    virtual BOOL GotReturn() = 0;
};

ICustButton* GetICustButton(HWND hwnd);
void ReleaseICustButton(ICustButton* b);
ISpinnerControl* GetISpinner(HWND hwnd);
void ReleaseISpinner(ISpinnerControl* s);
IColorSwatch* GetIColorSwatch(HWND hwnd);
// Sets the colour as well (the host's creating form).
IColorSwatch* GetIColorSwatch(HWND hwnd, COLORREF c, const MCHAR* name);
void ReleaseIColorSwatch(IColorSwatch* s);
ICustEdit* GetICustEdit(HWND hwnd);
void ReleaseICustEdit(ICustEdit* e);

// The host's modal colour picker, answered from the scripted queue: TRUE and the chosen colour on OK.
BOOL ModalColorPicker(HWND owner, AColor* color, const MCHAR* title);
