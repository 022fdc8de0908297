// Parameter maps: a rollout built from a RolloutDef's dialog template whose parameter-bound controls
// follow their parameters both ways, plus the user dialog procedure that sees the rollout's messages.
// Maps live in the headless UI (hostui.h); everything here runs on the main thread.
#pragma once
#include "custcont.h"
#include "imtl.h"
#include "iparamb2.h"
#include "plugapi.h"
#include "winui.h"

class Interface;
class IParamMap2;

// Rollup flag of a RolloutDef: the rollout starts closed.
inline constexpr int APPENDROLL_CLOSED = 0x0001;

// Called with every message of one rollout: WM_INITDIALOG once it is built, WM_PAINT on every
// repaint, WM_COMMAND for clicks, check changes and combo selections (CBN_SELCHANGE), the custom
// control messages (custcont.h), WM_DESTROY before it goes. Return TRUE when the message was handled.
class ParamMap2UserDlgProc {
public:
    virtual ~ParamMap2UserDlgProc() = default;
    virtual INT_PTR DlgProc(TimeValue t, IParamMap2* map, HWND hWnd, UINT msg, WPARAM wParam,
                            LPARAM lParam) = 0;
    // The map is done with this procedure. A procedure a block descriptor was declared with is never
    // deleted by a map; one installed later is deleted by the last map that holds it.
    virtual void DeleteThis() = 0;
    virtual void SetThing(ReferenceTarget* m) {}
    virtual void Update(TimeValue t) {}
    virtual void SetParamBlock(IParamBlock2* pb) {}
};

class IParamMap2 {
public:
    virtual ~IParamMap2() = default;
    // The rollout window.
    virtual HWND GetHWnd() = 0;
    virtual IParamBlock2* GetParamBlock() = 0;
    // Rebinds the rollout to another block of the same descriptor and refreshes it.
    virtual void SetParamBlock(IParamBlock2* pb) = 0;
    virtual ParamBlockDesc2* GetDesc() = 0;
    virtual MapID GetMapID() = 0;
    virtual MSTR GetTitle() = 0;
    // Installs proc (WM_INITDIALOG is sent to it at once) and lets go of the previous one.
    virtual void SetUserDlgProc(ParamMap2UserDlgProc* proc = nullptr) = 0;
    virtual ParamMap2UserDlgProc* GetUserDlgProc() = 0;
    // Reloads the controls of parameter id (all when -1) from the block and schedules a repaint.
    virtual void Invalidate(ParamID id = -1, int tabIndex = -1) = 0;
    virtual void UpdateUI(TimeValue t) = 0;
    // Enable, show, label or tooltip every control bound to parameter id.
    virtual void Enable(ParamID id, BOOL onOff, int tabIndex = -1) = 0;
    virtual void Show(ParamID id, BOOL showHide, int tabIndex = -1) = 0;
    virtual void SetText(ParamID id, const MCHAR* text, int tabIndex = -1) = 0;
    virtual void SetTooltip(ParamID id, bool onOff, const MCHAR* text, int tabIndex = -1) = 0;
    // Passes the object on to the user procedure (material editor reuse).
    virtual void SetThing(ReferenceTarget* m) = 0;
};

// Command-panel maps. The first form takes the dialog explicitly; the second takes map_id's rollout
// from the block's descriptor. A template that lacks a bound control, or binds a control of the wrong
// kind, throws std::runtime_error naming the parameter and the control id.
IParamMap2* CreateCPParamMap2(MapID map_id, IParamBlock2* pb, Interface* ip, HINSTANCE hInst,
                              const DialogTemplate* dlg, const MCHAR* title, DWORD flags,
                              ParamMap2UserDlgProc* proc = nullptr);
IParamMap2* CreateCPParamMap2(IParamBlock2* pb, Interface* ip, MapID map_id = 0);
void DestroyCPParamMap2(IParamMap2* map);
// Material-editor maps: as above, timed by the editor.
IParamMap2* CreateMParamMap2(MapID map_id, IParamBlock2* pb, IMtlParams* ip, HINSTANCE hInst,
                             const DialogTemplate* dlg, const MCHAR* title, DWORD flags,
                             ParamMap2UserDlgProc* proc = nullptr);
void DestroyMParamMap2(IParamMap2* map);
