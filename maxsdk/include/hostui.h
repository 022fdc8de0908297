// The headless UI runtime: open rollouts and their controls, the command panel and the material
// editor, and user interaction as a script (answers queued before a dialog opens, records of what
// was shown). Tests and the Lua layer drive the UI only through this namespace; plug-ins see the
// host's own calls (winui.h, custcont.h, iparamm2.h, maxapi.h).
//
// Main thread only, except GetCancel/SetCancel. Errors are std::runtime_error with a message naming
// the rollout, the control id and what was wrong. The UI is pumped (scheduled paints, posted
// messages and queued picks delivered) after every action below and before every state read.
#pragma once
#include <functional>
#include <optional>
#include <vector>
#include "gfx.h"
#include "iparamm2.h"
#include "maxapi.h"
#include "objdisplay.h"

namespace HostUI {

struct ControlState {
    HWND hwnd = nullptr;
    int id = 0;
    CtrlKind kind = CtrlKind::Static;
    MSTR label; // from the dialog template
    MSTR text;  // current window text (button caption, edit text, combo selection, map name)
    MSTR tooltip;
    int group = 0;
    bool enabled = true;
    bool visible = true;
    // spinner: its value; check box, check button, radio button: 0/1; combo and list box: the
    // selected index (-1 none); node list: the number of nodes; other kinds: 0.
    double value = 0;
    bool checked = false;
    int selection = -1;
    std::vector<MSTR> items;  // combo box, list box and node list entries
    AColor color;             // colour swatch
    double low = 0, high = 0; // spinner limits
    ParamID param = -1;       // bound parameter, -1 for none
};

struct RolloutState {
    HWND hwnd = nullptr;
    MSTR title;
    bool open = true;
    MapID mapId = 0;
    IParamMap2* map = nullptr;
    bool materialEditor = false;
    int paints = 0;              // WM_PAINT messages delivered so far
    std::vector<int> controlIds; // template order
};

// All open rollouts in creation order.
std::vector<HWND> Rollouts();
// The last opened rollout with this title; throws when none is open.
HWND FindRollout(const MSTR& title);
RolloutState GetRollout(HWND rollout);
// Opening or closing a rollout as the user would; remembered per class and restored by
// ClassDesc2::RestoreRolloutState.
void SetRolloutOpen(HWND rollout, bool open);

// Throws naming the id and the rollout when the rollout has no such control.
HWND FindControl(HWND rollout, int id);
// The first control whose template label is label; throws when there is none.
HWND FindControlByLabel(HWND rollout, const MSTR& label);
ControlState GetControl(HWND ctrl);
ControlState GetControl(HWND rollout, int id);

// User actions. Each throws for a disabled or hidden control and for a kind the action does not
// apply to. Parameter-bound controls set their parameter at the current time first (spinners clamped
// to their limits), then the dialog procedure hears the message a real control sends.
void Click(HWND ctrl);      // buttons, check boxes/buttons, radio buttons, map buttons, swatches (picker)
void RightClick(HWND ctrl); // BN_RIGHTCLICK when the button asked for it, else nothing
void SetChecked(HWND ctrl, bool checked); // a click when the state differs
void SetSpinner(HWND ctrl, double value);
void SelectItem(HWND ctrl, int index); // combo box or list box, CBN_SELCHANGE / LBN_SELCHANGE
void SetSwatchColor(HWND ctrl, const AColor& c);
// Types text and presses Enter (WM_CUSTEDIT_ENTER); a spinner's edit must hold a number.
void EnterText(HWND ctrl, const MSTR& text);
// One entry point for scripts: spinner value, check state (0/1), combo/list index, radio button
// selection (any value selects it).
void SetValue(HWND ctrl, double value);
// Drag and drop: onto a control with a DADMgr (OkToDrop, then Drop) or onto a parameter-bound map,
// material or node button (sets the parameter). Returns whether the drop was accepted.
bool DropOn(HWND ctrl, ReferenceTarget* thing);
// Files dropped on a rollout that accepts them (DragAcceptFiles).
void DropFiles(HWND rollout, const std::vector<MSTR>& paths);
// Delivers scheduled paints, posted messages and queued picks now.
void Pump();

// Messages posted to windows that have no procedure (the material editor, the main window).
struct PostedMessage {
    HWND hwnd = nullptr;
    UINT msg = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};
std::vector<PostedMessage> PostedMessages(HWND wnd);
void ClearPostedMessages();

// Top-level windows that plug-ins create (CreateWindowEx), in creation order.
struct WindowState {
    HWND hwnd = nullptr;
    MSTR title, className;
    int width = 0, height = 0; // client area
    int paints = 0;            // WM_PAINT messages delivered so far
};
std::vector<HWND> TopWindows();
// The last created top-level window with this title; throws when there is none.
HWND FindTopWindow(const MSTR& title);
WindowState GetWindowState(HWND wnd);
// The user's mouse in client coordinates; button 0 is the left, 1 the right. Moves carry the buttons
// held since their MouseDown.
void MouseDown(HWND wnd, int button, int x, int y);
void MouseMove(HWND wnd, int x, int y);
void MouseUp(HWND wnd, int button, int x, int y);
// The user resizing the window: the client area becomes width by height (each at least 1).
void ResizeWindow(HWND wnd, int width, int height);
// Repaints now and returns the client area, width * height colours, top row first.
std::vector<COLORREF> PaintWindow(HWND wnd, int& width, int& height);
// Repaints and writes the client area as an 8-bit RGB image (format by extension, such as .png).
// Throws std::runtime_error naming the path when it cannot be written.
void SaveWindowImage(HWND wnd, const MSTR& path);

// The host's main window (owner of host message boxes; Interface::GetMAXHWnd may answer it).
HWND MainWindow();

// The command panel: shows one object's rollouts at a time through its BeginEditParams and
// EndEditParams, keeping the rollouts when the next object has the same class, as the host does.
// Returns the open command-panel rollouts. The edited object must be ended before it is deleted.
std::vector<HWND> EditObject(Animatable* obj, ULONG flags = 0);
void EndEditObject();
Animatable* EditedObject();

// The material editor. A thing of the class already shown is handed to the open dialog (SetThing);
// any other replaces it. create is the thing's CreateParamDlg; EditInMtlEditor calls it for a thing
// with a CreateParamDlg(HWND, IMtlParams*) member.
using ParamDlgFactory = std::function<ParamDlg*(HWND hwMtlEdit, IMtlParams* imp)>;
ParamDlg* OpenInMtlEditor(ReferenceTarget* thing, const ParamDlgFactory& create);
template <class T>
ParamDlg* EditInMtlEditor(T* thing) {
    return OpenInMtlEditor(thing, [thing](HWND h, IMtlParams* ip) { return thing->CreateParamDlg(h, ip); });
}
void CloseMtlEditor();
ParamDlg* MtlEditorDlg();
HWND MtlEditorHWnd();
IMtlParams* MtlEditorParams();
int MtlEditorChangeCount(); // IMtlParams::MtlChanged calls so far

// Live custom-control handles (taken, not yet released): a plug-in that forgets a Release shows here.
int OutstandingControlHandles();

enum class AnswerKind {
    MessageBox,
    File,
    Directory,
    Popup,
    Color,
    Exclusion,
    Pick,
    Creation,
    Browse,
    Dialog
};
const char* AnswerKindName(AnswerKind k);

// One mouse event of a creation: msg is MOUSE_POINT, MOUSE_MOVE, MOUSE_FREEMOVE, MOUSE_ABORT...
struct CreationStep {
    int msg = 0;
    IPoint2 m;
    int flags = 0;
};

// One action of the user in a modal dialog (DialogBoxParam) on the control with this id, or with this
// template label when label is set: typed text entered (EnterText), else a value set (SetValue), else a
// click.
struct DialogStep {
    int id = 0;
    MSTR label;
    std::optional<double> value;
    std::optional<MSTR> text;
};

// A scripted answer. Dialogs take answers from the front of one queue; a dialog meeting an answer of
// another kind throws (leaving the queue as it was). With the queue empty: message boxes answer
// their first button, every other dialog is cancelled.
struct Answer {
    AnswerKind kind = AnswerKind::MessageBox;
    int button = 0;                   // MessageBox: IDOK, IDYES...
    bool ok = true;                   // File, Directory, Color, Exclusion: false cancels
    MSTR path;                        // File, Directory
    std::optional<float> gamma;       // File (bitmap dialog): a custom gamma chosen by the user
    int index = -1;                   // Popup: the chosen item among enabled items, -1 dismisses
    AColor color;                     // Color
    std::vector<INode*> nodes;        // Exclusion: the new list
    bool include = false;             // Exclusion: include rather than exclude
    INode* node = nullptr;            // Pick
    std::vector<CreationStep> steps;  // Creation
    MSTR className;                   // Browse: a new object of the class with this script name
    ReferenceTarget* thing = nullptr; // Browse: an existing material or map (an instance)
    MSTR title;                       // Dialog: the title of the dialog it answers (empty: any)
    std::vector<DialogStep> actions;  // Dialog: what the user does, in order

    static Answer MessageBox(int button);
    static Answer File(const MSTR& path, std::optional<float> gamma = std::nullopt);
    static Answer Directory(const MSTR& path);
    static Answer Cancel(AnswerKind kind); // File, Directory, Color, Exclusion, Dialog; Popup dismisses
    static Answer Popup(int index);
    static Answer Color(const AColor& c);
    static Answer Exclusion(std::vector<INode*> nodes, bool include);
    static Answer Pick(INode* node);
    static Answer Creation(std::vector<CreationStep> steps);
    static Answer Browse(const MSTR& className);
    static Answer Browse(ReferenceTarget* thing);
    static Answer Dialog(const MSTR& title, std::vector<DialogStep> actions);
};
void QueueAnswer(Answer a);
size_t PendingAnswers();
void ClearAnswers();

struct MessageBoxRecord {
    HWND owner = nullptr;
    MSTR caption;
    MSTR text;
    UINT type = 0; // MB_ buttons | MB_ICON
    int result = 0;
    bool suppressed = false; // quiet mode: not shown, answered with the first button
    bool scripted = false;   // answered from the queue
};
std::vector<MessageBoxRecord> MessageBoxes();

enum class DialogKind {
    FileOpen,
    FileSave,
    BitmapOpen,
    Directory,
    Popup,
    Color,
    Exclusion,
    PickMode,
    Shell,
    Browser,
    Modal
};
const char* DialogKindName(DialogKind k);
struct DialogRecord {
    DialogKind kind = DialogKind::FileOpen;
    HWND owner = nullptr;
    MSTR title;                // title, or the shell verb
    MSTR detail;               // filter, initial path or folder, shell file and parameters
    std::vector<MSTR> items;   // popup items
    std::vector<INode*> nodes; // exclusion list as handed to the dialog
    ULONG flags = 0;           // exclusion list flags as handed to the dialog; doShadows in bit 31
    bool ok = false;           // answered with OK / a choice
    MSTR result;               // chosen path, the chosen popup item, or a modal dialog's EndDialog result
    // A modal dialog's controls as the user first saw them (after WM_INITDIALOG).
    std::vector<ControlState> controls;
};
std::vector<DialogRecord> Dialogs();
// Clears message-box and dialog records and posted messages.
void ClearRecords();

// The dialogs themselves, for host parts outside this runtime (the bitmap manager, the core's hooks).
std::optional<MSTR> FileDialog(DialogKind kind, HWND owner, const MSTR& title, const MSTR& filter,
                               const MSTR& initialPath);
struct BitmapChoice {
    MSTR path;
    std::optional<float> gamma; // set when the user chose a custom gamma
};
std::optional<BitmapChoice> BitmapOpenDialog(HWND owner, const MSTR& title, const MSTR& initialDir,
                                             std::optional<float> presetGamma);
std::optional<MSTR> DirectoryDialog(HWND owner, const MSTR& title, const MSTR& initialDir);
// The material/map browser for a slot of want (TEXMAP_CLASS_ID or MATERIAL_CLASS_ID) of slotOwner: the
// chosen object, a new one when a class was chosen (the caller owns it until it is referenced), or
// none when cancelled (created tells which). A class is offered only when it is of the slot's kind and the
// owner's browser filter (ISubMtlMap_BrowserFilter) includes it; an answer naming another throws, as does an
// existing object of the wrong kind.
std::optional<ReferenceTarget*> MaterialBrowser(HWND owner, SClass_ID want, ReferenceTarget* slotOwner,
                                                bool* created = nullptr);
// Index into items, -1 when dismissed.
int PopupMenu(HWND owner, const std::vector<MSTR>& items);
std::optional<AColor> ColorPicker(HWND owner, const MSTR& title, const AColor& initial);
// Selected entry of a list box, -1 for none.
int ListboxSelection(HWND listbox);

// Pick modes (Interface::SetPickMode). Offers node to the active mode as a user's click would:
// Interface::PickNode answers it through the mode's filter, then HitTest and Pick run on vpt (the
// active viewport when null). Returns whether it was hit (Pick ran); throws when no mode is active.
// Pick answering TRUE ends the mode.
bool PickNode(INode* node, ViewExp* vpt = nullptr);
PickModeCallback* ActivePickMode();

// The nodes the viewports draw, in scene order (parents before children): not hidden, with an object.
std::vector<INode*> DisplayedNodes();

// The user's click in a viewport (null: the active one) at window pixel m, outside any pick mode:
// every visible, unfrozen node is hit-tested; the nearest hit (the last drawn among equals) becomes
// the selection, or joins it with add, together with its target when the object marked the line to
// the target as hit (INode::SetTargetNodePair). A click on nothing clears the selection unless add.
// Returns the nodes the click selected.
std::vector<INode*> SelectAt(IPoint2 m, ViewExp* vpt = nullptr, bool add = false);

// Creation: drives cb with the steps (point numbers counted as the host does: moves carry the number
// of the next point). Steps that run out before the procedure stops end with MOUSE_ABORT. onMatrix
// sees mat after every step that does not abort. vpt null: the active viewport. Returns CREATE_STOP
// or CREATE_ABORT.
int RunCreation(CreateMouseCallBack* cb, ViewExp* vpt, Matrix3& mat, const std::vector<CreationStep>& steps,
                const std::function<void(const Matrix3&)>& onMatrix = {});
// The same with the steps of the queued Creation answer (none queued: aborted at once).
int RunQueuedCreation(CreateMouseCallBack* cb, ViewExp* vpt, Matrix3& mat,
                      const std::function<void(const Matrix3&)>& onMatrix = {});

struct ProgressState {
    bool active = false;
    MSTR title;
    int percent = 0;
    bool cancelled = false;
    int updates = 0; // ProgressUpdate calls since ProgressStart
    int starts = 0;  // ProgressStart calls so far
};
ProgressState Progress();
// The user presses Cancel once, right after the n-th ProgressUpdate of the next progress run.
void CancelProgressAfter(int updates);
// Draws the progress bar on stderr.
void SetProgressTerminal(bool on);

// One render item that a viewport drew in retained mode: the node, the item as its object handed it,
// and the colour it was drawn in (the host's selection or freeze colour for a selected or frozen node).
struct ViewportRenderItem {
    INode* node = nullptr;
    MaxSDK::Graphics::RenderItem item;
    Color shown;
};
// Redraws a viewport (null: the active one) as the host does, its graphics window's recording
// afresh: every displayed node's object draws itself at the current time (Display); in retained
// mode (MaxSDK::Graphics::IsRetainedModeEnabled) the viewport also collects the render items of the
// evaluated objects that offer IObjectDisplay and draws each as a mesh under the node's object
// transform, lit like a mesh the object draws itself. Returns the items drawn (none outside retained
// mode).
std::vector<ViewportRenderItem> DrawViewport(ViewExp* vpt = nullptr);

// Closes every rollout, the material editor and the command panel, leaves the pick mode, and clears
// answers, records and remembered rollout states.
void Reset();

} // namespace HostUI
