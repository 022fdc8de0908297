// The host's core interface: one headless host per process, reached through GetCOREInterface().
// Sections are owned by separate parts of the host: keep additions inside the right one.
#pragma once
#include <memory>
#include <string>
#include <vector>
#include "geom.h"
#include "ref.h"
#include "winui.h"

class INode;
class Object;
class Texmap;
class Mtl;
class Renderer;
class ClassDesc;
class ViewExp;
class ExclList;
class Bitmap;
class BitmapInfo;

// Render settings ids for Interface11::GetRenderer.
enum RenderSettingID { RS_Production = 0, RS_Draft = 1, RS_IReshade = 2, RS_MEdit = 3 };

// Units.
enum {
    UNITS_INCHES = 0,
    UNITS_FEET,
    UNITS_MILES,
    UNITS_MILLIMETERS,
    UNITS_CENTIMETERS,
    UNITS_METERS,
    UNITS_KILOMETERS
};

// Include/exclude lists of lights and shaders: nodes plus flags.
inline constexpr ULONG NT_INCLUDE = 1;
inline constexpr ULONG NT_AFFECT_ILLUM = 2;
inline constexpr ULONG NT_AFFECT_SHADOWCAST = 4;
class ExclList {
public:
    int Count() const { return int(nodes_.size()); }
    // Null outside 0..Count()-1.
    INode* operator[](int i) const { return i >= 0 && i < Count() ? nodes_[size_t(i)] : nullptr; }
    void Set(int i, INode* node);
    int FindNode(INode* node) const; // -1 when not listed
    // A listed node keeps its place; returns its index.
    int AddNode(INode* node);
    void RemoveNode(INode* node);
    void RemoveNode(int i);
    void SetSize(int n);
    void SetFlag(ULONG f, BOOL on = TRUE) { flags_ = on ? (flags_ | f) : (flags_ & ~f); }
    BOOL TestFlag(ULONG f) const { return (flags_ & f) == f; }
    ULONG Flags() const { return flags_; }

private:
    std::vector<INode*> nodes_;
    ULONG flags_ = NT_AFFECT_ILLUM | NT_AFFECT_SHADOWCAST;
};

class IPoint2;
class PickNodeCallback {
public:
    virtual ~PickNodeCallback() = default;
    virtual BOOL Filter(INode* node) = 0;
};
// A node pick mode: the host offers each click to HitTest (which usually asks Interface::PickNode),
// then to Pick; Pick returning TRUE ends the mode.
class PickModeCallback {
public:
    virtual ~PickModeCallback() = default;
    virtual BOOL HitTest(Interface* ip, HWND hWnd, ViewExp* vpt, IPoint2 m, int flags) = 0;
    virtual BOOL Pick(Interface* ip, ViewExp* vpt) = 0;
    virtual BOOL RightClick(Interface* ip, ViewExp* vpt) { return FALSE; }
    virtual void EnterMode(Interface* ip) {}
    virtual void ExitMode(Interface* ip) {}
    virtual PickNodeCallback* GetFilter() { return nullptr; }
    virtual BOOL AllowMultiSelect() { return FALSE; }
};

// Mouse messages and flags of creation procedures.
inline constexpr int MOUSE_ABORT = 0;
inline constexpr int MOUSE_POINT = 1;
inline constexpr int MOUSE_MOVE = 2;
inline constexpr int MOUSE_DBLCLICK = 3;
inline constexpr int MOUSE_INIT = 4;
inline constexpr int MOUSE_UNINIT = 5;
inline constexpr int MOUSE_FREEMOVE = 6;
inline constexpr int MOUSE_KEYBOARD = 7;
inline constexpr int MOUSE_PROPCLICK = 8;
inline constexpr int MOUSE_SNAPCLICK = 9;
inline constexpr int MOUSE_SHIFT = 1 << 0;
inline constexpr int MOUSE_CTRL = 1 << 1;
inline constexpr int MOUSE_ALT = 1 << 2;
inline constexpr int CREATE_STOP = 0;
inline constexpr int CREATE_CONTINUE = 1;
inline constexpr int CREATE_ABORT = 2;
// Creates an object interactively: point counts the clicks so far; mat is the new node's transform.
class CreateMouseCallBack {
public:
    virtual ~CreateMouseCallBack() = default;
    virtual int proc(ViewExp* vpt, int msg, int point, int flags, IPoint2 m, Matrix3& mat) = 0;
    virtual int override(int mode) { return mode; }
    virtual BOOL StartNewCreation() { return TRUE; }
};

// BeginEditParams / EndEditParams flags.
inline constexpr ULONG BEGIN_EDIT_CREATE = 1 << 0;
inline constexpr ULONG BEGIN_EDIT_MOTION = 1 << 1;
inline constexpr ULONG BEGIN_EDIT_HIERARCHY = 1 << 2;
inline constexpr ULONG END_EDIT_REMOVEUI = 1 << 0;

// Gamma correction of the host: display gamma and the gammas assumed for files read and written.
class GammaMgr {
public:
    BOOL enable = TRUE;
    float dispGamma = 2.2f;
    float fileInGamma = 2.2f;
    float fileOutGamma = 2.2f;
    BOOL IsEnabled() const { return enable; }
    void Enable(BOOL onOff) { enable = onOff; }
    float GetDisplayGamma() const { return dispGamma; }
    void SetDisplayGamma(float g) {
        if (IsValid(g)) dispGamma = g;
    }
    float GetFileInGamma() const { return fileInGamma; }
    void SetFileInGamma(float g) {
        if (IsValid(g)) fileInGamma = g;
    }
    float GetFileOutGamma() const { return fileOutGamma; }
    void SetFileOutGamma(float g) {
        if (IsValid(g)) fileOutGamma = g;
    }
    bool operator==(const GammaMgr&) const = default;
    // A gamma the host stores: finite and positive (others are ignored by the setters).
    static bool IsValid(float g) { return std::isfinite(g) && g > 0; }
};
extern GammaMgr gammaMgr;

class Interface {
public:
    Interface();
    virtual ~Interface();

    // ---- scene, time and settings -------------------------------------------------------------
    virtual TimeValue GetTime();
    virtual void SetTime(TimeValue t, BOOL redraw = TRUE);
    virtual Interval GetAnimRange();
    virtual void SetAnimRange(Interval range);
    virtual int GetFrameRate(); // frames per second
    virtual void SetFrameRate(int fps);
    virtual int GetTicksPerFrame() { return TIME_TICKSPERSEC / GetFrameRate(); }
    virtual INode* GetRootNode();
    virtual INode* CreateObjectNode(Object* obj);
    // Deletes the node; its children move to its parent, keeping their placement.
    virtual void DeleteNode(INode* node, BOOL redraw = TRUE);
    // A closed group: a dummy head named name (made unique) holding the nodes as members.
    virtual INode* GroupNodes(const std::vector<INode*>& nodes, const MCHAR* name = nullptr);
    // Makes targNode the look-at target of laNode.
    virtual void BindToTarget(INode* laNode, INode* targNode);
    virtual INode* GetINodeByName(const MCHAR* name);
    virtual INode* GetINodeByHandle(ULONG handle);
    virtual int GetSelNodeCount();
    virtual INode* GetSelNode(int i);
    virtual void SelectNode(INode* node, int clearSel = 1);
    virtual void ClearNodeSelection(BOOL redraw = TRUE);
    // Length of one system unit expressed in the unit type (UNITS_*).
    virtual double GetMasterScale(int type = UNITS_INCHES);
    virtual void GetMasterUnitInfo(int* type, float* scale);
    virtual void SetMasterUnitInfo(int type, float scale);
    // Names a new material or map "Material #n" / "Map #n", n counting up over the session.
    virtual void AssignNewName(Mtl* m);
    virtual void AssignNewName(Texmap* m);
    virtual Texmap* GetEnvironmentMap();
    virtual void SetEnvironmentMap(Texmap* map);
    virtual BOOL GetUseEnvironmentMap();
    virtual void SetUseEnvironmentMap(BOOL onOff);
    virtual Renderer* GetProductionRenderer();
    virtual void AssignCurRenderer(Renderer* rend);
    virtual Renderer* GetRenderer(RenderSettingID id);
    virtual int GetRendWidth();
    virtual int GetRendHeight();
    virtual void SetRendWidth(int w);
    virtual void SetRendHeight(int h);
    virtual BOOL GetQuietMode(BOOL checkServerMode = TRUE);
    virtual void SetQuietMode(BOOL onOff);
    virtual HWND GetMAXHWnd();
    virtual void RedrawViews(TimeValue t);
    // Gamma correction settings (also reachable as the global gammaMgr).
    virtual GammaMgr& GetGammaMgr();
    // Resets the scene to empty (file reset): nodes, environment, time, units and gamma return to
    // their defaults; the production renderer stays assigned.
    virtual void ResetScene();
    // Scene files (sceneio.h): a failed load leaves the scene as it was and says why in error.
    virtual bool SaveToFile(const std::string& path, std::string* error = nullptr);
    virtual bool LoadFromFile(const std::string& path, std::string* error = nullptr);
    // Path of the scene last saved or loaded (empty after a reset).
    virtual const std::string& GetCurFilePath();

    // ---- user interaction (answered from scripts in the headless host) ------------------------
    // Edits nl; FALSE (nl unchanged) when cancelled. doShadows offers the shadow-casting option.
    virtual BOOL DoExclusionListDialog(ExclList* nl, BOOL doShadows = TRUE);
    // Leaves the active pick mode (ExitMode) and enters pc (EnterMode).
    virtual void SetPickMode(PickModeCallback* pc);
    virtual void ClearPickMode();
    virtual PickModeCallback* GetCurPickMode();
    // The node under the click being offered by the user, when filt accepts it; else null.
    virtual INode* PickNode(HWND hWnd, IPoint2 pt, PickNodeCallback* filt = nullptr);
    // fn(arg) runs at once; FALSE when a progress display is already up.
    virtual BOOL ProgressStart(const MCHAR* title, BOOL dispBar, LPTHREAD_START_ROUTINE fn, LPVOID arg);
    virtual void ProgressUpdate(int pct, BOOL showPct = TRUE, const MCHAR* title = nullptr);
    virtual void ProgressEnd();
    // Any thread.
    virtual BOOL GetCancel();
    virtual void SetCancel(BOOL sw);
    // dir: the starting folder in, the chosen one out; FALSE when cancelled.
    virtual BOOL ChooseDirectory(HWND hWnd, const MCHAR* title, MSTR& dir);
    // filter: "Description (*.ext)|*.ext[|...]"; path: the starting file in, the chosen one out.
    virtual BOOL DoFileOpenDialog(HWND hWnd, const MCHAR* title, const MCHAR* filter, MSTR& path);
    virtual BOOL DoFileSaveDialog(HWND hWnd, const MCHAR* title, const MCHAR* filter, MSTR& path);

    // ---- viewports ---------------------------------------------------------------------------
    // Four viewports, ids 0 to 3: top, front, left and perspective (active at start).
    virtual ViewExp& GetActiveViewExp();
    virtual ViewExp& GetViewExpByID(int viewID); // a viewport that is not alive for an unknown id
    virtual int getNumViewports();
    virtual int getActiveViewportIndex();
    virtual BOOL setActiveViewport(int index); // FALSE for an unknown index

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
using Interface11 = Interface;

// Broadcast notifications of the host (the codes used by plug-ins of this host).
inline constexpr int NOTIFY_UNITS_CHANGE = 0x0000003B;
struct NotifyInfo {
    int intcode = 0;
    void* callParam = nullptr;
};
using NOTIFYPROC = void (*)(void* param, NotifyInfo* info);
// Registering the same (proc, param, code) twice keeps one registration. Main thread only.
int RegisterNotification(NOTIFYPROC proc, void* param, int code);
int UnRegisterNotification(NOTIFYPROC proc, void* param, int code);
void BroadcastNotification(int code, void* callParam = nullptr);

Interface* GetCOREInterface();
Interface11* GetCOREInterface11();
