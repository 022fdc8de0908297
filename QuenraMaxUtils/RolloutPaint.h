// Rollout procedures of the library enable and fill their controls on every repaint.
#pragma once
#include <initializer_list>
#include <iparamm2.h>
#include <winui.h>

namespace Quenra {

class PaintDlgProc : public ParamMap2UserDlgProc {
public:
    INT_PTR DlgProc(TimeValue t, IParamMap2* map, HWND hWnd, UINT msg, WPARAM, LPARAM) override {
        if (msg == WM_PAINT) paint(t, map, hWnd);
        return FALSE;
    }
    // Statically allocated: never deleted by a map.
    void DeleteThis() override {}

protected:
    virtual void paint(TimeValue t, IParamMap2* map, HWND hWnd) = 0;
};

// Switches only the controls whose state differs, so that a repaint changes nothing that is right.
inline void enableControls(HWND dlg, std::initializer_list<int> ids, bool on) {
    for (int id : ids)
        if (HWND c = GetDlgItem(dlg, id); c && (IsWindowEnabled(c) != FALSE) != on)
            EnableWindow(c, on ? TRUE : FALSE);
}

} // namespace Quenra
