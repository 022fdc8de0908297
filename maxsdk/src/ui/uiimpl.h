// Private: the window registry of the headless UI and the parameter-map implementation.
#pragma once
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>
#include "hostui.h"

namespace HostUI::detail {

class ParamMapImpl;

enum class WinKind { Rollout, Control, Host, Window, Dialog };

struct Win {
    HWND hwnd = nullptr;
    WinKind wkind = WinKind::Control;
    HWND parent = nullptr;
    int id = 0;
    CtrlKind kind = CtrlKind::Static;
    MSTR label, text, tooltip;
    int group = 0;
    bool enabled = true, visible = true;
    LONG_PTR userData = 0;

    // Rollouts.
    ParamMapImpl* map = nullptr;
    bool open = true;
    bool acceptFiles = false;
    bool paintPending = false;
    int paints = 0;
    std::vector<HWND> children;
    // Host windows without a procedure keep what was posted to them.
    std::vector<PostedMessage> posted;

    // Control values.
    bool checked = false;
    double value = 0, lo = -3.4e38, hi = 3.4e38;
    bool intValues = false;
    bool universe = false; // a spinner of world units: its edit shows the system unit
    bool indeterminate = false;
    double resetValue = 0; // a right click on a spinner returns to it
    HWND buddy = nullptr;  // a spinner's edit, an edit's spinner
    AColor color{0.f, 0.f, 0.f, 1.f};
    std::vector<MSTR> items;
    std::vector<LPARAM> itemData;
    int cursel = -1;
    CustButType buttonType = CBT_PUSH;
    bool rightClickNotify = false;
    DADMgr* dad = nullptr;
    bool gotReturn = false;

    // Top-level windows: their procedure, class and client surface.
    WNDPROC wndProc = nullptr;
    MSTR className;
    HBRUSH background = nullptr;
    int width = 0, height = 0;
    std::vector<COLORREF> surface;
    int heldButtons = 0; // MK_ bits

    // Modal dialogs: their procedure, and the result once EndDialog was called.
    DLGPROC dlgProc = nullptr;
    bool ended = false;
    INT_PTR endResult = 0;

    // Parameter binding.
    ParamID param = -1;
    int bindIndex = 0; // which control of the binding (radio buttons)
    int tabIndex = 0;  // the table entry the control shows

    bool isRollout() const { return wkind == WinKind::Rollout; }
    bool isWindow() const { return wkind == WinKind::Window; }
    bool isDialog() const { return wkind == WinKind::Dialog; }
};

std::string describe(const Win& w); // "control 1003 ('Override:') in rollout 'Title'"
std::string narrow(const MSTR& s);
[[noreturn]] void fail(const std::string& what);

// A weak reference to an object the UI shows: forgets it (and calls onDeleted) when it is deleted.
// It never deletes what it watched.
class Watcher final : public ReferenceMaker {
public:
    ~Watcher() override { watch(nullptr); }
    void watch(ReferenceTarget* t);
    ReferenceTarget* target() const { return target_; }
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle hTarget, PartID&,
                               RefMessage message) override;
    BOOL IsRealDependency(ReferenceTarget*) override { return FALSE; }
    int NumRefs() override { return 1; }
    RefTargetHandle GetReference(int) override { return target_; }
    std::function<void()> onDeleted;
    // A change of the watched object (REFMSG_CHANGE).
    std::function<void()> onChanged;

protected:
    void SetReference(int, RefTargetHandle t) override { target_ = t; }

private:
    ReferenceTarget* target_ = nullptr;
};

struct MenuItem {
    UINT flags = 0;
    UINT_PTR id = 0;
    MSTR text;
};

class Runtime {
public:
    static Runtime& get();

    Win* find(HWND h);
    // Throws "<call>: invalid window handle" for null or destroyed handles.
    Win& win(HWND h, const char* call);
    // The rollout or modal dialog holding a control (the window itself for those).
    Win& rolloutOf(Win& w);
    Win* child(Win& rollout, int id);
    HWND newHandle();
    Win& create(WinKind kind, HWND parent);
    // The controls of a dialog template, in template order, as children of container.
    void createControls(Win& container, const DialogTemplate& dlg);
    // Removes the window and its children from the registry.
    void destroy(HWND h);

    // Sends msg to the dialog procedure of rollout (0 when it has none).
    INT_PTR dispatch(HWND rollout, UINT msg, WPARAM wParam, LPARAM lParam);
    void invalidate(HWND anyWindowOfRollout);
    void paintNow(HWND rollout);
    void pump();
    // Runs f now, or once no message is being dispatched (deletions of maps and procedures).
    void defer(std::function<void()> f);

    Answer* front() { return answers.empty() ? nullptr : &answers.front(); }
    // The queued answer for a dialog of kind want, or null (then the dialog's default applies).
    std::optional<Answer> take(AnswerKind want, const char* dialog, const MSTR& title);
    void record(DialogRecord r) { dialogs.push_back(std::move(r)); }

    std::map<HWND, std::unique_ptr<Win>> wins;
    std::vector<HWND> rollouts; // creation order
    std::vector<HWND> windows;  // top-level windows, creation order
    std::map<std::wstring, WNDCLASS> classes;
    std::uintptr_t nextHandle = 0x10000;
    int depth = 0;
    bool pumping = false;
    int modal = 0; // modal dialogs open
    std::vector<std::function<void()>> deferred;
    std::vector<std::pair<HWND, PostedMessage>> posted; // to rollouts, delivered by pump

    std::deque<Answer> answers;
    std::vector<MessageBoxRecord> boxes;
    std::vector<DialogRecord> dialogs;

    std::map<std::uintptr_t, std::vector<MenuItem>> menus;
    std::uintptr_t nextMenu = 1;
    std::map<std::uintptr_t, std::vector<MSTR>> drops;
    std::uintptr_t nextDrop = 1;

    std::vector<ParamMapImpl*> maps;
    // Procedures the rollouts of a block descriptor were declared with (first seen).
    std::map<std::pair<ParamBlockDesc2*, MapID>, ParamMap2UserDlgProc*> declaredProcs;
    // Rollout open states the user chose, by (class descriptor, block id, map id).
    std::map<std::tuple<ClassDesc2*, BlockID, MapID>, bool> rolloutMemory;

    HWND mainWnd = nullptr;
    int handles = 0; // live custom-control handles

    PickModeCallback* pickMode = nullptr;
    INode* offered = nullptr;

    Animatable* edited = nullptr;
    Watcher editedWatch;
    // The shown material or map changed: its sample is brought up to date at the next pump, as the
    // material editor re-renders its sample slot (which updates the thing and so its rollouts).
    bool samplesStale = false;
    bool updatingSamples = false;

    struct DepthGuard {
        Runtime& rt;
        explicit DepthGuard(Runtime& r) : rt(r) { ++rt.depth; }
        ~DepthGuard();
    };
};

MSTR formatNumber(double v, bool isInt);
// World units (system units) as the host shows them: the value in the system unit with its suffix.
MSTR formatUniverse(double v);
// Text typed into a world-unit edit: a number, optionally with a unit suffix ("m", "cm", "mm", "km",
// "in" or '"', "ft" or "'", "mi"), in system units; false when it is none.
bool parseUniverse(const MSTR& text, double& v);
// Sets a spinner's value within its limits (rounded for integer spinners) and its edit's text.
void setSpinnerValue(Win& spinner, double v);
// A user change of a spinner or swatch: the bound parameter follows, then the dialog hears
// CC_SPINNER_CHANGE or CC_COLOR_CHANGE.
void spinnerChanged(HWND spinner);
void swatchChanged(HWND swatch);

int radioValue(const ParamDef& d, int index);
int itemValue(const ParamDef& d, int index);
// Clears answers, records, menus, drops, the pick mode and the progress display.
void resetInteraction();

TimeValue currentTime();
ViewExp* defaultViewport();
void recordDeclared(ParamBlockDesc2* pbd, MapID id);
// Lets a map go of proc: deletes it unless the descriptor was declared with it or another map holds it.
void releaseProc(ParamMapImpl* from, ParamMap2UserDlgProc* proc);
void closeMtlEditorDlg();
// Updates the materials and maps shown in the material editor and the command panel at the current
// time, as their sample slots are rendered.
void updateSamples();

class ParamMapImpl final : public IParamMap2 {
public:
    ParamMapImpl(MapID id, IParamBlock2* pb, IMtlParams* imp, const DialogTemplate* dlg, const MSTR& title,
                 int rollupFlags, ParamMap2UserDlgProc* proc);
    ~ParamMapImpl() override;

    HWND GetHWnd() override { return hwnd_; }
    IParamBlock2* GetParamBlock() override { return pb_; }
    void SetParamBlock(IParamBlock2* pb) override;
    ParamBlockDesc2* GetDesc() override { return desc_; }
    MapID GetMapID() override { return mapId_; }
    MSTR GetTitle() override;
    void SetUserDlgProc(ParamMap2UserDlgProc* proc = nullptr) override;
    ParamMap2UserDlgProc* GetUserDlgProc() override { return proc_; }
    void Invalidate(ParamID id = -1, int tabIndex = -1) override;
    void UpdateUI(TimeValue t) override;
    void Enable(ParamID id, BOOL onOff, int tabIndex = -1) override;
    void Show(ParamID id, BOOL showHide, int tabIndex = -1) override;
    void SetText(ParamID id, const MCHAR* text, int tabIndex = -1) override;
    void SetTooltip(ParamID id, bool onOff, const MCHAR* text, int tabIndex = -1) override;
    void SetThing(ReferenceTarget* m) override;

    bool materialEditor() const { return imp_ != nullptr; }
    // Opened by ClassDesc2::BeginEditParams, hence closed by its EndEditParams.
    bool commandPanel = false;
    TimeValue time() const;
    // Closes the rollout (WM_DESTROY unless the block is gone) and deletes the map.
    void close(bool tellProc = true);
    // A user change of a bound control: stores it into the parameter at the current time.
    void store(Win& c, const PB2Value& v);
    const ParamDef* binding(const Win& c) const;
    // Reloads one control from its parameter.
    void load(Win& c);

private:
    class Watch;
    void bind();
    void attach(IParamBlock2* pb);
    void detach();
    void blockGone();

    MapID mapId_;
    IParamBlock2* pb_ = nullptr;
    ParamBlockDesc2* desc_ = nullptr;
    IMtlParams* imp_;
    ParamMap2UserDlgProc* proc_ = nullptr;
    HWND hwnd_ = nullptr;
    std::unique_ptr<Watch> watch_;
    bool closed_ = false;
};

} // namespace HostUI::detail
