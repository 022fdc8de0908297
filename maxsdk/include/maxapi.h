// The host's core interface: one headless host per process, reached through GetCOREInterface().
// Sections are owned by separate parts of the host: keep additions inside the right one.
#pragma once
#include <memory>
#include <string>
#include <vector>
#include "geom.h"
#include "ref.h"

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
enum { UNITS_INCHES = 0, UNITS_FEET, UNITS_MILES, UNITS_MILLIMETERS, UNITS_CENTIMETERS, UNITS_METERS, UNITS_KILOMETERS };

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
    void SetDisplayGamma(float g) { dispGamma = g; }
    float GetFileInGamma() const { return fileInGamma; }
    void SetFileInGamma(float g) { fileInGamma = g; }
    float GetFileOutGamma() const { return fileOutGamma; }
    void SetFileOutGamma(float g) { fileOutGamma = g; }
    bool operator==(const GammaMgr&) const = default;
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

Interface* GetCOREInterface();
Interface11* GetCOREInterface11();
