// The host's colour manager: the user interface's theme colours and brushes.
#pragma once
#include "winui.h"

enum ColorId { kBackground, kText, kWindow, kWindowText, kActiveCommand };

class IColorManager {
public:
    virtual ~IColorManager() = default;
    virtual COLORREF GetColor(ColorId id) = 0;
    // Owned by the colour manager: callers never delete it.
    virtual HBRUSH GetBrush(ColorId id) = 0;
};

IColorManager* ColorMan();
