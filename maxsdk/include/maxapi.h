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
    virtual void DeleteNode(INode* node, BOOL redraw = TRUE);
    virtual INode* GetINodeByName(const MCHAR* name);
    virtual int GetSelNodeCount();
    virtual INode* GetSelNode(int i);
    virtual void SelectNode(INode* node, int clearSel = 1);
    virtual void ClearNodeSelection(BOOL redraw = TRUE);
    virtual double GetMasterScale(); // one system unit in inches? no: in the unit type below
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
    // Resets the scene to empty (file reset).
    virtual void ResetScene();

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
