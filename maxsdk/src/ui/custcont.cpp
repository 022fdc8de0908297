// Custom-control handles over headless UI controls.
#include <algorithm>
#include <cmath>
#include <utility>
#include <cstdio>
#include <limits>
#include <string>
#include "maxapi.h"
#include "uiimpl.h"

namespace HostUI::detail {

namespace {

// printf into a string as long as the value needs: a spinner may hold any finite double.
MSTR printed(const char* format, double v) {
    // Calling snprintf with a null buffer only measures: it returns the character count without
    // the terminator, or a negative value on an encoding error, which yields an empty string here.
    const int n = std::snprintf(nullptr, 0, format, v);
    if (n <= 0) return MSTR();
    // One extra character leaves room for the terminator snprintf writes; the resize below drops
    // it, so a count of 5 gives a 5-character string.
    std::string s(std::size_t(n) + 1, '\0');
    std::snprintf(s.data(), s.size(), format, v);
    s.resize(std::size_t(n));
    // Each narrow char becomes one wide char, which holds for the formats used here because they
    // produce only ASCII digits, signs, points and exponent letters.
    return MSTR(s.begin(), s.end());
}

// A spinner's value as an int, saturated at the int range.
int spinnerInt(double v) {
    // Clamping before lround keeps the result inside int: 3e9 becomes 2147483647. In range, halves
    // round away from zero, so 2.5 gives 3 and -2.5 gives -3.
    return int(std::lround(
        std::clamp(v, double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max()))));
}

} // namespace

// Non-finite values get fixed names, magnitudes of 1e15 and above use %g, and the rest print with
// no decimals (isInt) or three. For example, 1.23456 gives "1.235", and 7.5 with isInt gives "8".
MSTR formatNumber(double v, bool isInt) {
    if (!std::isfinite(v)) return std::isnan(v) ? MSTR(L"nan") : MSTR(v > 0 ? L"inf" : L"-inf");
    // Beyond what a field shows usefully, exponent notation keeps the text short.
    if (std::fabs(v) >= 1e15) return printed("%.6g", v);
    // + 0.0 turns a rounded -0 into 0.
    return isInt ? printed("%.0f", std::round(v) + 0.0) : printed("%.3f", v);
}

namespace {

// Pairs one unit spelling with the unit type constant it stands for. The table below serves both
// for showing and for reading values.
struct UnitSuffix {
    const wchar_t* text;
    int type;
};
// The first suffix of a type is the one shown.
constexpr UnitSuffix UNIT_SUFFIXES[] = {
    {L"\"", UNITS_INCHES},      {L"in", UNITS_INCHES},     {L"'", UNITS_FEET},
    {L"ft", UNITS_FEET},        {L"mi", UNITS_MILES},      {L"mm", UNITS_MILLIMETERS},
    {L"cm", UNITS_CENTIMETERS}, {L"km", UNITS_KILOMETERS}, {L"m", UNITS_METERS},
};

} // namespace

// Looks up the master unit type and scale, multiplies the value by the scale, and appends the
// first suffix of that type. Types with no entry in the table fall through unscaled and without a
// suffix. For example, inches with scale 1 turn 3 into 3.000 followed by the inch mark.
MSTR formatUniverse(double v) {
    int type = UNITS_INCHES;
    float scale = 1.f;
    GetCOREInterface()->GetMasterUnitInfo(&type, &scale);
    for (const UnitSuffix& u : UNIT_SUFFIXES)
        if (u.type == type) return formatNumber(v * double(scale), false) + u.text;
    return formatNumber(v, false);
}

// Reads a leading number, skips spaces after it, and then takes either nothing more (the value is
// used as is) or one exact table suffix. On any failure it returns false and leaves v unchanged.
// For example, "12 cm" divides 12 by GetMasterScale(UNITS_CENTIMETERS), while "12cms" and "12 cm "
// are rejected because the suffix must match exactly.
bool parseUniverse(const MSTR& text, double& v) {
    wchar_t* end = nullptr;
    const double n = std::wcstod(text.c_str(), &end);
    // wcstod skips leading whitespace itself. The input is rejected when no character was consumed
    // (end equals the start), when the text is empty, or when the number is infinite or NaN.
    if (text.empty() || !end || end == text.c_str() || !std::isfinite(n)) return false;
    std::wstring rest(end);
    while (!rest.empty() && rest.front() == L' ')
        rest.erase(0, 1);
    if (rest.empty()) {
        v = n;
        return true;
    }
    for (const UnitSuffix& u : UNIT_SUFFIXES)
        if (rest == u.text) {
            // One system unit measures GetMasterScale(type) of the typed unit.
            const double per = GetCOREInterface()->GetMasterScale(u.type);
            // A non-positive scale leaves the number as typed. The finiteness check rejects a
            // quotient that overflowed because the scale was tiny.
            v = per > 0 ? n / per : n;
            return std::isfinite(v);
        }
    return false;
}

// Stores a spinner value. NaN and infinities fail; int spinners round first. The value is then
// clamped to lo..hi and to what an int or float can carry, and any linked edit is rewritten. For
// example, an int spinner with limits 0..10 turns 7.6 into 8 and shows "8", and a float spinner
// with hi 1e40 turns 1e39 into FLT_MAX.
void setSpinnerValue(Win& s, double v) {
    if (!std::isfinite(v))
        fail(describe(s) + ": " + (std::isnan(v) ? "NaN" : "an infinity") + " is not a value");
    if (s.intValues) v = std::round(v);
    // Whatever the limits say, the value must fit what the spinner hands on (an int or a float).
    const double most =
        s.intValues ? double(std::numeric_limits<int>::max()) : double(std::numeric_limits<float>::max());
    const double least = s.intValues ? double(std::numeric_limits<int>::min()) : -most;
    // The inner clamp needs lo <= hi, which limits() enforces when the limits are set.
    s.value = std::clamp(std::clamp(v, s.lo, s.hi), least, most);
    // The buddy is found by handle, so an unlinked or destroyed edit is simply skipped.
    if (Win* e = Runtime::get().find(s.buddy))
        e->text = s.universe ? formatUniverse(s.value) : formatNumber(s.value, s.intValues);
}

namespace {

// Releases a handle lent to a dialog procedure for the duration of one message.
template <class H, void (*Release)(H*)>
struct Lent {
    // The handle is released when the enclosing scope ends, so it is also released if the dispatch
    // leaves by an exception.
    H* h;
    ~Lent() { Release(h); }
};

} // namespace

// Writes the spinner's value into the rollout's parameter map when the spinner is bound (param >=
// 0), then sends CC_SPINNER_CHANGE to the rollout procedure. The lParam is a temporary spinner
// handle that the procedure may use during that one message. Both the float and int fields are
// filled, so the map can store whichever its parameter needs.
void spinnerChanged(HWND spinner) {
    Runtime& rt = Runtime::get();
    Win& s = rt.win(spinner, "spinner change");
    Win& r = rt.rolloutOf(s);
    if (r.map && s.param >= 0) {
        PB2Value v;
        v.f = float(s.value);
        v.i = spinnerInt(s.value);
        r.map->store(s, v);
    }
    // The handle and id are copied before dispatching, so nothing is read through s or r while the
    // rollout procedure runs.
    HWND rollout = r.hwnd;
    int id = s.id;
    // GetISpinner counts the handle in the runtime's handle total; Lent gives it back after the
    // message.
    Lent<ISpinnerControl, ReleaseISpinner> h{GetISpinner(spinner)};
    rt.dispatch(rollout, CC_SPINNER_CHANGE, MAKEWPARAM(unsigned(id), 0), reinterpret_cast<LPARAM>(h.h));
}

// Mirrors spinnerChanged for colour swatches: it stores the colour both as an RGB Point3 and as an
// RGBA Point4, then sends CC_COLOR_CHANGE with a temporary swatch handle.
void swatchChanged(HWND swatch) {
    Runtime& rt = Runtime::get();
    Win& s = rt.win(swatch, "colour change");
    Win& r = rt.rolloutOf(s);
    if (r.map && s.param >= 0) {
        PB2Value v;
        v.p = Point3(s.color.r, s.color.g, s.color.b);
        v.p4 = Point4(s.color.r, s.color.g, s.color.b, s.color.a);
        r.map->store(s, v);
    }
    HWND rollout = r.hwnd;
    int id = s.id;
    Lent<IColorSwatch, ReleaseIColorSwatch> h{GetIColorSwatch(swatch)};
    rt.dispatch(rollout, CC_COLOR_CHANGE, MAKEWPARAM(unsigned(id), 0), reinterpret_cast<LPARAM>(h.h));
}

} // namespace HostUI::detail

using namespace HostUI::detail;

namespace {

// Each handle refers to its control by handle, so a destroyed control is detected, never touched.
template <class Base>
class Handle : public Base {
public:
    // what names the interface in the error raised when the handle outlives its control.
    Handle(HWND h, const char* what) : hwnd_(h), what_(what) {}
    HWND GetHwnd() override { return hwnd_; }
    BOOL IsEnabled() override { return w().enabled ? TRUE : FALSE; }
    void Enable(BOOL onOff) override { w().enabled = onOff != FALSE; }
    void Disable() override { Enable(FALSE); }
    // Turning the tooltip off, or passing no text, stores an empty tooltip.
    void SetTooltip(bool onOff, const MCHAR* text) override { w().tooltip = onOff && text ? text : L""; }

protected:
    // Looks the control up again on every call and fails if it no longer exists, so no member ever
    // reads a stale Win.
    Win& w() {
        Win* x = Runtime::get().find(hwnd_);
        if (!x) fail(std::string(what_) + " used after its control was destroyed");
        return *x;
    }
    HWND hwnd_;
    const char* what_;
};

class CustButton final : public Handle<ICustButton> {
public:
    using Handle::Handle;
    void GetText(MSTR& text) override { text = w().text; }
    void SetText(const MCHAR* text) override { w().text = text ? text : L""; }
    void SetType(CustButType type) override { w().buttonType = type; }
    void SetCheck(BOOL checked) override { w().checked = checked != FALSE; }
    BOOL IsChecked() override { return w().checked ? TRUE : FALSE; }
    void SetRightClickNotify(BOOL notify) override { w().rightClickNotify = notify != FALSE; }
    void SetDADMgr(DADMgr* mgr) override { w().dad = mgr; }
    DADMgr* GetDADMgr() override { return w().dad; }
};

class Spinner final : public Handle<ISpinnerControl> {
public:
    using Handle::Handle;
    // Enabling or disabling a spinner applies to its linked edit as well, so the pair always
    // change state together.
    void Enable(BOOL onOff) override {
        w().enabled = onOff != FALSE;
        if (Win* e = Runtime::get().find(w().buddy)) e->enabled = onOff != FALSE;
    }
    // For float spinners, setSpinnerValue keeps the value within float range, so this narrowing
    // cannot overflow.
    float GetFVal() override { return float(w().value); }
    int GetIVal() override { return spinnerInt(w().value); }
    void SetValue(float v, int notify) override { set(v, notify); }
    void SetValue(int v, int notify) override { set(v, notify); }
    void SetLimits(float lo, float hi, int limitCurValue) override { limits(lo, hi, limitCurValue); }
    void SetLimits(int lo, int hi, int limitCurValue) override { limits(lo, hi, limitCurValue); }
    // Drag speed and scaling only matter to a mouse dragging the spinner.
    void SetScale(float) override { w(); }
    void SetAutoScale(BOOL) override { w(); }
    void SetResetValue(float v) override { w().resetValue = v; }
    void SetIndeterminate(BOOL on) override { w().indeterminate = on != FALSE; }
    BOOL IsIndeterminate() override { return w().indeterminate ? TRUE : FALSE; }
    // Links the spinner and the edit in both directions and picks the int or universe mode from
    // the edit type. It then re-stores the current value so the edit shows it in that mode. For
    // example, a value of 2.6 linked as EDITTYPE_INT becomes 3 and shows "3".
    void LinkToEdit(HWND edit, EditSpinnerType type) override {
        Win& s = w();
        Win& e = Runtime::get().win(edit, "ISpinnerControl::LinkToEdit");
        if (e.kind != CtrlKind::Edit) fail("ISpinnerControl::LinkToEdit: " + describe(e) + " is not an edit");
        s.buddy = e.hwnd;
        e.buddy = s.hwnd;
        s.intValues = type == EDITTYPE_INT || type == EDITTYPE_POS_INT;
        s.universe = type == EDITTYPE_UNIVERSE || type == EDITTYPE_POS_UNIVERSE;
        setSpinnerValue(s, s.value);
    }

private:
    // Setting a value clears the indeterminate state. Listeners hear of the change only when
    // notify is nonzero.
    void set(double v, int notify) {
        Win& s = w();
        s.indeterminate = false;
        setSpinnerValue(s, v);
        if (notify) spinnerChanged(hwnd_);
    }
    void limits(double lo, double hi, int limitCurValue) {
        // The negated test also rejects NaN limits, because every comparison with NaN is false.
        if (!(lo <= hi))
            fail(describe(w()) + ": spinner limits " + std::to_string(lo) + ".." + std::to_string(hi));
        Win& s = w();
        s.lo = lo;
        s.hi = hi;
        // Without limitCurValue the current value stays as it is, even if it lies outside the new
        // range, until it is next set.
        if (limitCurValue) setSpinnerValue(s, s.value);
    }
};

class Swatch final : public Handle<IColorSwatch> {
public:
    using Handle::Handle;
    // Each channel is clamped to 0..1, scaled and rounded; 0.5 gives 127.5, which rounds to 128.
    COLORREF GetColor() override {
        const AColor& c = w().color;
        auto byte = [](float f) { return BYTE(std::lround(std::clamp(f, 0.f, 1.f) * 255.f)); };
        return RGB(byte(c.r), byte(c.g), byte(c.b));
    }
    AColor GetAColor() override { return w().color; }
    void SetColor(COLORREF c, int notify) override {
        // Byte channels map to 0..1 by dividing by 255; the swatch keeps its current alpha.
        SetAColor(AColor(GetRValue(c) / 255.f, GetGValue(c) / 255.f, GetBValue(c) / 255.f, w().color.a),
                  notify);
    }
    void SetColor(const Color& c, int notify) override { SetAColor(AColor(c, w().color.a), notify); }
    void SetAColor(const AColor& c, int notify) override {
        w().color = c;
        if (notify) swatchChanged(hwnd_);
    }
};

class CustEdit final : public Handle<ICustEdit> {
public:
    using Handle::Handle;
    void GetText(MCHAR* buf, int maxCount) override { GetWindowText(hwnd_, buf, maxCount); }
    void GetText(MSTR& text) override { text = w().text; }
    void SetText(const MCHAR* text) override { w().text = text ? text : L""; }
    // Ints print with no decimals, so 42 gives "42".
    void SetText(int v) override { w().text = formatNumber(v, true); }
    // The precision is clamped to 0..20 digits. Non-finite or huge values fall back to
    // formatNumber. For example, 3.14159f with precision 2 gives "3.14", and 1e20f gives "1e+20".
    void SetText(float v, int precision) override {
        const std::string format = "%." + std::to_string(std::clamp(precision, 0, 20)) + "f";
        w().text = std::isfinite(v) && std::fabs(v) < 1e15f ? printed(format.c_str(), double(v))
                                                            : formatNumber(double(v), false);
    }
    // Rounds the parsed value, so "2.5" gives 3; invalid text gives 0.
    int GetInt(BOOL* valid) override { return int(std::lround(parse(valid))); }
    float GetFloat(BOOL* valid) override { return float(parse(valid)); }
    // Reading the Return flag also clears it, so a second call returns FALSE until Return is
    // pressed again.
    BOOL GotReturn() override { return std::exchange(w().gotReturn, false) ? TRUE : FALSE; }

private:
    // The whole text must be one number: "12abc" and empty text are invalid and give 0, while
    // leading whitespace is accepted by wcstod.
    double parse(BOOL* valid) {
        const MSTR& t = w().text;
        wchar_t* end = nullptr;
        double v = std::wcstod(t.c_str(), &end);
        bool ok = !t.empty() && end && *end == 0;
        if (valid) *valid = ok ? TRUE : FALSE;
        return ok ? v : 0.0;
    }
};

// Checks that the handle names a control of one of the listed kinds, then counts a new handle.
// Each Get call made through this must therefore be matched by a Release call to bring the count
// back.
Win& checked(HWND h, const char* call, std::initializer_list<CtrlKind> kinds, const char* what) {
    Win& c = Runtime::get().win(h, call);
    if (c.wkind != WinKind::Control || std::find(kinds.begin(), kinds.end(), c.kind) == kinds.end())
        fail(std::string(call) + ": " + describe(c) + " is not " + what);
    ++Runtime::get().handles;
    return c;
}

template <class T>
void release(T* h) {
    // Releasing null changes neither the count nor anything else.
    if (!h) return;
    --Runtime::get().handles;
    delete h;
}

} // namespace

// Accepts the four button kinds; the returned object must go back through ReleaseICustButton.
ICustButton* GetICustButton(HWND hwnd) {
    checked(hwnd, "GetICustButton",
            {CtrlKind::Button, CtrlKind::CheckButton, CtrlKind::MapButton, CtrlKind::MtlButton},
            "a custom button");
    return new CustButton(hwnd, "ICustButton");
}
void ReleaseICustButton(ICustButton* b) { release(b); }

ISpinnerControl* GetISpinner(HWND hwnd) {
    checked(hwnd, "GetISpinner", {CtrlKind::Spinner}, "a spinner");
    return new Spinner(hwnd, "ISpinnerControl");
}
void ReleaseISpinner(ISpinnerControl* s) { release(s); }

IColorSwatch* GetIColorSwatch(HWND hwnd) {
    checked(hwnd, "GetIColorSwatch", {CtrlKind::ColorSwatch}, "a colour swatch");
    return new Swatch(hwnd, "IColorSwatch");
}
IColorSwatch* GetIColorSwatch(HWND hwnd, COLORREF c, const MCHAR* name) {
    IColorSwatch* s = GetIColorSwatch(hwnd);
    // The initial colour is set without notifying, so no CC_COLOR_CHANGE is sent on creation.
    s->SetColor(c, FALSE);
    return s;
}
void ReleaseIColorSwatch(IColorSwatch* s) { release(s); }

ICustEdit* GetICustEdit(HWND hwnd) {
    checked(hwnd, "GetICustEdit", {CtrlKind::Edit}, "an edit box");
    return new CustEdit(hwnd, "ICustEdit");
}
void ReleaseICustEdit(ICustEdit* e) { release(e); }

// A null title becomes empty. When the picker is cancelled, *color is left as it was and FALSE is
// returned.
BOOL ModalColorPicker(HWND owner, AColor* color, const MCHAR* title) {
    if (!color) fail("ModalColorPicker: no colour to edit");
    std::optional<AColor> c = HostUI::ColorPicker(owner, title ? title : L"", *color);
    if (!c) return FALSE;
    *color = *c;
    return TRUE;
}
