/*
 * Builds the scatter object: its parameter block and four rollouts, the rewriting of older
 * parameter layouts after load, instance generation, viewport drawing and a script interface.
 * Edits reach the object through the shared block accessor and NotifyRefChanged, both of which set
 * a dirty flag. update rebuilds when that flag is set, on first use, when the time changes, or
 * when the camera moves while a map is assigned. fullUpdate reads every setting, feeds
 * distribution triangles or boxes and the instanced objects' bounds into mDist, and lets it
 * generate the instances. Drawing, hit testing, bounds, conversion and the script functions then
 * read that result, and full-preview meshes are built per object on first use.
 */
#include "Scatter.h"
#include <algorithm>
#include <cmath>
#include <custcont.h>
#include <gfx.h>
#include <hostui.h>
#include <ifnpub.h>
#include <quenra/Log.h>
#include "../MapCommon/IconCreate.h"
#include "../MapCommon/NodeLists.h"
#include "../MapCommon/UvwContext.h"
#include "../RolloutPaint.h"

namespace Quenra {

QUENRA_REGISTER_CLASS(Scatter);

namespace {

using P = Scatter;

// The preview switch's failure site: callers know it by the scatter's source.
constexpr AssertSite PREVIZ_SITE{"Scatter/Scatter", 1};

// Ids run consecutively from 1600 in declaration order, so this block ends at 1634. The point
// controls use a separate block from 1700 that pointCtrl computes, and the two ranges must not
// meet.
enum Ctrl : int {
    IDC_DIST_LIST = 1600,
    IDC_DIST_PICK,
    IDC_DIST_REMOVE,
    IDC_DIST_EDIT_LIST,
    IDC_DENSITY_EDIT,
    IDC_DENSITY_SPIN,
    IDC_INST_LIST,
    IDC_INST_PICK,
    IDC_INST_REMOVE,
    IDC_INST_EDIT_LIST,
    IDC_FREQ_EDIT,
    IDC_FREQ_SPIN,
    IDC_ENABLE,
    IDC_SCATTER_TYPE,
    IDC_RANDOM_TYPE,
    IDC_COUNT_EDIT,
    IDC_COUNT_SPIN,
    IDC_SEED_EDIT,
    IDC_SEED_SPIN,
    IDC_DENSITY_MAP,
    IDC_COLLISION_GROUP,
    IDC_COLLISION,
    IDC_SPACING_EDIT,
    IDC_SPACING_SPIN,
    IDC_CONVERT,
    IDC_ALIGN,
    IDC_UNIFORM,
    IDC_SCALE_MAP_X,
    IDC_SCALE_MAP_Y,
    IDC_SCALE_MAP_Z,
    IDC_PREVIZ,
    IDC_DISPLAYED_EDIT,
    IDC_DISPLAYED_SPIN,
    IDC_ICON_EDIT,
    IDC_ICON_SPIN,
    // Point spinners: From X, Y, Z, To X, Y, Z (edit, spinner) for rotation, translation, scale.
    IDC_POINTS_FIRST = 1700,
};
// Each group has From and To rows, each row has three axes, and each axis has an edit and a
// spinner. For example, the Scale To Z spinner is pointCtrl(2, 1, 2, true) = 1700 +
// ((2*2+1)*3+2)*2 + 1 = 1735, which is the last of the 36 ids.
constexpr int pointCtrl(int group, int to, int axis, bool spin) {
    return IDC_POINTS_FIRST + ((group * 2 + to) * 3 + axis) * 2 + (spin ? 1 : 0);
}
// These values index pointCtrl, and their order must match the group labels that transformTemplate
// loops over.
enum PointGroup { ROTATION = 0, TRANSLATION = 1, SCALE = 2 };

// This text is UTF-8 and is converted with FromUTF8 where the Convert button's tooltip is built,
// while the question below is already MCHAR for MessageBox.
constexpr const char* CONVERT_TIP =
    "Replicates this scatter with 3ds Max instances. This is usable only for small number of objects.";
constexpr const MCHAR* CONVERT_QUESTION =
    _M("Really convert this scatter to 3ds Max objects? When converting large number of instances, this "
       "operation will slow down or freeze 3ds Max.");

// Rollout 0. The Density and Frequency spinners are bound to no parameter here;
// ScatterObjectDlgProc reads and writes the selected table entry through them.
const DialogTemplate objectsTemplate{
    0x4061,
    {
        {IDC_DIST_LIST, CtrlKind::NodeList, L"Distribute on objects:"},
        {IDC_DIST_PICK, CtrlKind::CheckButton, L"+"},
        {IDC_DIST_REMOVE, CtrlKind::Button, L"-"},
        {IDC_DIST_EDIT_LIST, CtrlKind::Button, L"[...]"},
        {IDC_DENSITY_EDIT, CtrlKind::Edit, L""},
        {IDC_DENSITY_SPIN, CtrlKind::Spinner, L"Density:",
         L"Relative density of scattering on the currently selected distribution object"},
        {IDC_INST_LIST, CtrlKind::NodeList, L"Instanced objects:"},
        {IDC_INST_PICK, CtrlKind::CheckButton, L"+"},
        {IDC_INST_REMOVE, CtrlKind::Button, L"-"},
        {IDC_INST_EDIT_LIST, CtrlKind::Button, L"[...]"},
        {IDC_FREQ_EDIT, CtrlKind::Edit, L""},
        {IDC_FREQ_SPIN, CtrlKind::Spinner, L"Frequency:",
         L"Relative frequency of the currently selected scattered object"},
    }};

// Rollout 1. The collision checkbox, spacing edit and spacing spinner name IDC_COLLISION_GROUP as
// their enclosing group.
const DialogTemplate scatteringTemplate{
    0x4062,
    {
        {IDC_ENABLE, CtrlKind::CheckBox, L"Enable"},
        {IDC_SCATTER_TYPE, CtrlKind::ComboBox, L"Scatter type:",
         L"Whether to scatter objects on geometry surfaces, or freely in volumes."},
        {IDC_RANDOM_TYPE, CtrlKind::ComboBox, L"Rand generator:"},
        {IDC_COUNT_EDIT, CtrlKind::Edit, L""},
        {IDC_COUNT_SPIN, CtrlKind::Spinner, L"Scatter count:"},
        {IDC_SEED_EDIT, CtrlKind::Edit, L""},
        {IDC_SEED_SPIN, CtrlKind::Spinner, L"Random seed:"},
        {IDC_DENSITY_MAP, CtrlKind::MapButton, L"Density:"},
        {IDC_COLLISION_GROUP, CtrlKind::Group, L"Avoid collisions"},
        {IDC_COLLISION, CtrlKind::CheckBox, L"Enable", L"", IDC_COLLISION_GROUP},
        {IDC_SPACING_EDIT, CtrlKind::Edit, L"", L"", IDC_COLLISION_GROUP},
        {IDC_SPACING_SPIN, CtrlKind::Spinner, L"Spacing [%]:", L"", IDC_COLLISION_GROUP},
        {IDC_CONVERT, CtrlKind::Button, L"Convert to max geometry", FromUTF8(CONVERT_TIP)},
    }};

// Emits the 36 point controls in the same order as pointCtrl's ids, then the align, scale-map and
// uniform controls. Only the spinner carries a label, for example "Scale To Y".
DialogTemplate transformTemplate() {
    DialogTemplate t{0x4063, {}};
    const wchar_t* groups[3] = {L"Rotation [degrees]", L"Translation", L"Scale"};
    const wchar_t* axes[3] = {L"X", L"Y", L"Z"};
    for (int g = 0; g < 3; ++g)
        for (int to = 0; to < 2; ++to)
            for (int a = 0; a < 3; ++a) {
                std::wstring label = std::wstring(groups[g]) + (to ? L" To " : L" From ") + axes[a];
                t.items.push_back({pointCtrl(g, to, a, false), CtrlKind::Edit, L""});
                t.items.push_back({pointCtrl(g, to, a, true), CtrlKind::Spinner, label});
            }
    t.items.push_back({IDC_ALIGN, CtrlKind::CheckBox, L"Align frame to normal"});
    t.items.push_back({IDC_SCALE_MAP_X, CtrlKind::MapButton, L"X axis:"});
    t.items.push_back({IDC_SCALE_MAP_Y, CtrlKind::MapButton, L"Y axis:"});
    t.items.push_back({IDC_SCALE_MAP_Z, CtrlKind::MapButton, L"Z axis:"});
    t.items.push_back({IDC_UNIFORM, CtrlKind::CheckBox, L"Uniform"});
    return t;
}
// Built once during static initialization so that scatterPb can keep its address.
const DialogTemplate transformTemplateValue = transformTemplate();

const DialogTemplate displayTemplate{
    0x4064,
    {
        {IDC_PREVIZ, CtrlKind::ComboBox, L"Previz type:"},
        {IDC_DISPLAYED_EDIT, CtrlKind::Edit, L""},
        {IDC_DISPLAYED_SPIN, CtrlKind::Spinner, L"Displayed [%]:",
         L"The fraction of scattered objects displayed in the viewport"},
        {IDC_ICON_EDIT, CtrlKind::Edit, L""},
        {IDC_ICON_SPIN, CtrlKind::Spinner, L"Icon size:", L"Display size of the gizmo"},
    }};

// Angles are kept in radians and shown in degrees.
class DegreesDim : public ParamDimension {
public:
    // Radians to degrees for display, so a stored PI/2 shows as 90; UnConvert turns typed degrees
    // back into radians.
    float Convert(float v) override { return v * 180.f / PI; }
    float UnConvert(float v) override { return v * PI / 180.f; }
};
// A single instance serves both rotation parameters.
DegreesDim degreesDim;

// Gives null for any owner that is not a Scatter, and every caller checks for that.
Scatter* scatterOf(ReferenceMaker* owner) { return dynamic_cast<Scatter*>(owner); }

// Every change marks the instances out of date; the two weight tables follow their node lists.
class ScatterPBAccessor : public PBAccessor {
public:
    // Any value change marks the instances out of date; the value itself is left as set.
    void Set(PB2Value&, ReferenceMaker* owner, ParamID, int, TimeValue) override {
        if (Scatter* s = scatterOf(owner)) s->setDirty();
    }
    // Keeps distributionObjectsDensity and scatteredObjectsFrequency as long as their node lists,
    // inserting and deleting entries at the same positions so that each weight stays with its
    // node.
    void TabChanged(tab_changes change, ReferenceMaker* owner, ParamID id, int tabIndex, int count) override {
        Scatter* s = scatterOf(owner);
        if (!s || !s->pblock) return;
        s->setDirty();
        // Only the two node lists have weight tables; for any other tab parameter the scatter is
        // only marked dirty.
        ParamID weights = id == P::distributionObjects ? ParamID(P::distributionObjectsDensity)
                          : id == P::scatteredObjects  ? ParamID(P::scatteredObjectsFrequency)
                                                       : ParamID(-1);
        if (weights == ParamID(-1)) return;
        IParamBlock2* pb = s->pblock;
        PB2Value one;
        one.f = 1.f;
        switch (change) {
        case tab_append:
        case tab_insert: {
            // max(0, count) keeps a negative count from turning into a huge vector size.
            std::vector<PB2Value> ones(std::size_t(std::max(0, count)), one);
            // The index is clamped to the table's current length, so an insert past the end
            // appends instead.
            int at = std::clamp(tabIndex, 0, pb->Count(weights));
            pb->Insert(weights, at, count, ones.data());
            break;
        }
        case tab_delete:
            // A delete that starts past the table end is ignored, and the count is cut to what
            // exists: deleting 5 from index 1 of a 3-entry table removes 2.
            if (tabIndex < pb->Count(weights))
                pb->Delete(weights, tabIndex, std::min(count, pb->Count(weights) - tabIndex));
            break;
        default:
            break;
        }
        // Whatever happened, the tables end as long as their lists (new entries weigh 1).
        int n = pb->Count(id), have = pb->Count(weights);
        // This final pass also repairs tables that were already out of step. With 5 nodes and 3
        // weights, two entries of 1 are appended; with 2 nodes and 3 weights, the last weight is
        // dropped.
        if (have > n) pb->Delete(weights, n, have - n);
        if (have < n) {
            std::vector<PB2Value> ones(std::size_t(n - have), one);
            pb->Append(weights, n - have, ones.data());
        }
    }
};
// One accessor is shared by every parameter that has one; it keeps no state of its own.
ScatterPBAccessor accessor;

// Both node lists take what becomes a triangle mesh; the instanced list also takes proxies and
// the library's lights.
class TriMeshNodeValidator : public PBValidator {
public:
    // The one-argument form has no parameter id, so it validates as the distribution list, where
    // proxies and lights are rejected.
    BOOL Validate(PB2Value& v) override { return Validate(v, nullptr, P::distributionObjects, 0); }
    BOOL Validate(PB2Value& v, ReferenceMaker*, ParamID id, int) override {
        auto* node = dynamic_cast<INode*>(v.r);
        // Conversion is tested at the interface's current time, not at a time passed in.
        return Scatter::acceptsNode(node, id == P::scatteredObjects, GetCOREInterface()->GetTime());
    }
};
TriMeshNodeValidator validator;

// "Scattering": conversion after the user confirms.
class DistributionDlgProc : public ParamMap2UserDlgProc {
public:
    // Always returns FALSE so that the parameter map still handles every message itself.
    INT_PTR DlgProc(TimeValue t, IParamMap2* map, HWND hWnd, UINT msg, WPARAM wParam, LPARAM) override {
        Scatter* s = map ? scatterOf(map->GetParamBlock()->GetOwner()) : nullptr;
        if (s && msg == WM_COMMAND && LOWORD(wParam) == IDC_CONVERT &&
            MessageBox(hWnd, CONVERT_QUESTION, _M("Quenra warning"), MB_YESNO) == IDYES)
            s->convertToGeometry(t);
        return FALSE;
    }
    // The instance is static, so there is nothing to free.
    void DeleteThis() override {}
};
DistributionDlgProc distributionDlgProc;

// "Objects": the Density and Frequency spinners edit the entry selected in their node list.
class ScatterObjectDlgProc : public ParamMap2UserDlgProc {
public:
    // Runs both bindings on every message, reading each list's selection fresh each time.
    INT_PTR DlgProc(TimeValue t, IParamMap2* map, HWND hWnd, UINT msg, WPARAM wParam, LPARAM) override {
        Scatter* s = map ? scatterOf(map->GetParamBlock()->GetOwner()) : nullptr;
        if (!s || !s->pblock) return FALSE;
        struct Binding {
            int list, spin;
            ParamID table;
        };
        static constexpr Binding bindings[2] = {
            {IDC_DIST_LIST, IDC_DENSITY_SPIN, P::distributionObjectsDensity},
            {IDC_INST_LIST, IDC_FREQ_SPIN, P::scatteredObjectsFrequency}};
        for (const Binding& b : bindings) {
            // LB_GETCURSEL gives a negative value when nothing is selected, so valid is false and
            // the spinner shows 1 and is disabled.
            int sel = int(SendDlgItemMessage(hWnd, b.list, LB_GETCURSEL, 0, 0));
            bool valid = sel >= 0 && sel < s->pblock->Count(b.table);
            if ((msg == WM_COMMAND && LOWORD(wParam) == b.list && HIWORD(wParam) == LBN_SELCHANGE) ||
                msg == WM_INITDIALOG) {
                if (ISpinnerControl* spin = GetISpinner(GetDlgItem(hWnd, b.spin))) {
                    // The limits match the parameter range of the weight tables.
                    spin->SetLimits(0.f, 1e30f, FALSE);
                    spin->SetValue(valid ? s->pblock->GetFloat(b.table, t, sel) : 1.f, FALSE);
                    spin->Enable(valid);
                    ReleaseISpinner(spin);
                }
            }
            // Writes only while a valid entry is selected; a negative spinner value is stored as
            // 0.
            if (msg == CC_SPINNER_CHANGE && LOWORD(wParam) == b.spin && valid) {
                if (ISpinnerControl* spin = GetISpinner(GetDlgItem(hWnd, b.spin))) {
                    s->pblock->SetValue(b.table, t, std::max(0.f, spin->GetFVal()), sel);
                    ReleaseISpinner(spin);
                }
            }
        }
        if (msg == WM_COMMAND &&
            (LOWORD(wParam) == IDC_DIST_EDIT_LIST || LOWORD(wParam) == IDC_INST_EDIT_LIST)) {
            ParamID list =
                LOWORD(wParam) == IDC_DIST_EDIT_LIST ? P::distributionObjects : P::scatteredObjects;
            // The rollout is refreshed only when editNodeList reports a change.
            if (editNodeList(s->pblock, list, -1)) map->Invalidate();
        }
        return FALSE;
    }
    void DeleteThis() override {}
};
ScatterObjectDlgProc objectDlgProc;

// "Transformations": the Y and Z scale inputs matter only without uniform scaling.
class TransformDlgProc : public PaintDlgProc {
protected:
    // With uniform scaling on, only the X scale inputs and the X map are used, so the Y and Z
    // From/To controls and their maps are disabled.
    void paint(TimeValue t, IParamMap2* map, HWND hWnd) override {
        Scatter* s = scatterOf(map->GetParamBlock()->GetOwner());
        if (!s || !s->pblock) return;
        bool on = !s->pblock->GetInt(P::uniformScaling, t);
        for (int to = 0; to < 2; ++to)
            for (int a = 1; a < 3; ++a)
                enableControls(hWnd, {pointCtrl(SCALE, to, a, false), pointCtrl(SCALE, to, a, true)}, on);
        enableControls(hWnd, {IDC_SCALE_MAP_Y, IDC_SCALE_MAP_Z}, on);
    }
};
TransformDlgProc transformDlgProc;

// Binds the three components of a Point3 parameter to one row of the transformation rollout; the
// accessor marks the scatter dirty on change.
ParamSpec<Point3> pointParam(ParamID id, std::string_view name, std::string_view local, int group, int to,
                             Point3 def, EditSpinnerType type) {
    ParamSpec<Point3> p = PPoint3(id, name, P_ANIMATABLE);
    p.local(local).def(def).rollout(2).accessor(&accessor);
    p.ui.type = TYPE_SPINNER;
    p.ui.spin_type = type;
    // The list is cleared first so that the ids arrive in X, Y, Z order, each as an edit followed
    // by its spinner, which the spinner binding expects.
    p.ui.ctrl_ids.clear();
    for (int a = 0; a < 3; ++a) {
        p.ui.ctrl_ids.push_back(pointCtrl(group, to, a, false));
        p.ui.ctrl_ids.push_back(pointCtrl(group, to, a, true));
    }
    return p;
}

// Ids 301-303 and 311-313 were world-unit translation components and keep TYPE_WORLD; the other
// ids up to 320 were plain floats.
ParamDef obsoleteFloat(ParamID id) {
    bool world = (id >= 301 && id <= 303) || (id >= 311 && id <= 313);
    return PObsolete(id, world ? TYPE_WORLD : TYPE_FLOAT);
}

// Every parameter except previzType, displayedFraction, iconSize, lastRenderCamera and the
// rotation pairs carries the dirty-marking accessor.
std::vector<ParamDef> scatterParams() {
    std::vector<ParamDef> v{
        PNode(P::distributionObjects, "distributionObjects")
            .tab(0)
            .rollout(0)
            .nodelist(IDC_DIST_LIST, IDC_DIST_PICK, 0, 0, IDC_DIST_REMOVE)
            .validator(&validator)
            .accessor(&accessor),
        PFloat(P::distributionObjectsDensity, "distributionObjectsDensity", P_ANIMATABLE)
            .tab(0)
            .def(1.f)
            .range(0.f, 1e30f)
            .rollout(0)
            .tip("Relative density of scattering on the currently selected distribution object")
            .accessor(&accessor),
        PNode(P::scatteredObjects, "scatteredObjects")
            .tab(0)
            .rollout(0)
            .nodelist(IDC_INST_LIST, IDC_INST_PICK, 0, 0, IDC_INST_REMOVE)
            .validator(&validator)
            .accessor(&accessor),
        PFloat(P::scatteredObjectsFrequency, "scatteredObjectsFrequency", P_ANIMATABLE)
            .tab(0)
            .def(1.f)
            .range(0.f, 1e30f)
            .rollout(0)
            .tip("Relative frequency of the currently selected scattered object")
            .accessor(&accessor),
        PBool(P::enable, "enable", P_ANIMATABLE)
            .def(true)
            .rollout(1)
            .checkbox(IDC_ENABLE)
            .accessor(&accessor),
        PInt(P::scatterType, "scatterType", P_ANIMATABLE)
            .def(SCATTER_ON_SURFACES)
            .range(66, 67)
            .rollout(1)
            .combo(IDC_SCATTER_TYPE, {"On surfaces", "In bounding box"}, {66, 67})
            .tip("Whether to scatter objects on geometry surfaces, or freely in volumes.")
            .accessor(&accessor),
        PInt(P::randomType, "randomType", P_ANIMATABLE)
            .local("randGenerator")
            .def(1)
            .range(0, 1)
            .rollout(1)
            .combo(IDC_RANDOM_TYPE, {"Congruent", "Halton"})
            .accessor(&accessor),
        PInt(P::count, "count", P_ANIMATABLE)
            .local("scatterCount")
            .def(10)
            .range(1, 1000000000)
            .rollout(1)
            .spinner(EDITTYPE_INT, IDC_COUNT_EDIT, IDC_COUNT_SPIN)
            .accessor(&accessor),
        PInt(P::seed, "seed", P_ANIMATABLE)
            .local("randomSeed")
            .def(1)
            .range(1, 31337)
            .rollout(1)
            .spinner(EDITTYPE_INT, IDC_SEED_EDIT, IDC_SEED_SPIN)
            .tip("Determines the particular random distribution used. Changing the value makes random "
                 "permutations of the scattered objects.")
            .accessor(&accessor),
        PTexmap(P::distributionObjectDensityMap, "distributionObjectDensityMap")
            .local("distributionDensity")
            .rollout(1)
            .mapbutton(IDC_DENSITY_MAP)
            .accessor(&accessor),
        PBool(P::collisionDetect, "Collision Detect", P_ANIMATABLE)
            .local("collisionDetect")
            .def(false)
            .rollout(1)
            .checkbox(IDC_COLLISION)
            .tip("When enabled, instances that would collide with others will be discarded. This results in "
                 "no "
                 "overlaps between instances. Note that when using this feature, real number of created "
                 "instances is lower than the number specified in settings.")
            .accessor(&accessor),
        PPercent(P::collisionStrictness, "collisionStrictness", P_ANIMATABLE)
            .def(1.f)
            .range(1.f, 10000.f)
            .rollout(1)
            .spinner(EDITTYPE_FLOAT, IDC_SPACING_EDIT, IDC_SPACING_SPIN)
            .tip(
                "This value is a multiplier enlarging/shrinking the bounding boxes used to detect and remove "
                "collisions of scattered objects. Use lower values to achieve higher density of scattered "
                "objects at cost of some minor collisions. Use higher values to keep scattered objects "
                "further "
                "apart from each other.")
            .accessor(&accessor),
        pointParam(P::rotateMin, "rotateMin", "rotationFrom", ROTATION, 0, Point3(), EDITTYPE_FLOAT)
            .dimension(&degreesDim),
        pointParam(P::rotateMax, "rotateMax", "rotationTo", ROTATION, 1, Point3(), EDITTYPE_FLOAT)
            .dimension(&degreesDim),
        PBool(P::alignNormals, "alignNormals", P_ANIMATABLE)
            .local("alignFrameToNormal")
            .def(true)
            .rollout(2)
            .checkbox(IDC_ALIGN)
            .tip("If true, each scattered object is rotated so that its Z axis matches the local normal on "
                 "the "
                 "distribution surface")
            .accessor(&accessor),
        pointParam(P::translateMin, "translateMin", "translationFrom", TRANSLATION, 0, Point3(),
                   EDITTYPE_UNIVERSE),
        pointParam(P::translateMax, "translateMax", "translationTo", TRANSLATION, 1, Point3(),
                   EDITTYPE_UNIVERSE),
        pointParam(P::scaleMin, "scaleMin", "scaleFrom", SCALE, 0, Point3(1, 1, 1), EDITTYPE_FLOAT)
            .dimension(stdPercentDim),
        pointParam(P::scaleMax, "scaleMax", "scaleTo", SCALE, 1, Point3(1, 1, 1), EDITTYPE_FLOAT)
            .dimension(stdPercentDim),
        PTexmap(P::scaleMapX, "Scale Map X")
            .local("scaleMapX")
            .rollout(2)
            .mapbutton(IDC_SCALE_MAP_X)
            .accessor(&accessor),
        PTexmap(P::scaleMapY, "Scale Map Y")
            .local("scaleMapY")
            .rollout(2)
            .mapbutton(IDC_SCALE_MAP_Y)
            .accessor(&accessor),
        PTexmap(P::scaleMapZ, "Scale Map Z")
            .local("scaleMapZ")
            .rollout(2)
            .mapbutton(IDC_SCALE_MAP_Z)
            .accessor(&accessor),
        PBool(P::uniformScaling, "Uniform Scaling")
            .local("uniformScale")
            .def(true)
            .rollout(2)
            .checkbox(IDC_UNIFORM)
            .tip("When enabled, all 3 axes are scaled using the values for X axis. When disabled, each axis "
                 "uses "
                 "independent values.")
            .accessor(&accessor),
        PInt(P::previzType, "previzType", P_ANIMATABLE)
            .def(P::PREVIZ_WIRE_BOX)
            .range(0, 4)
            .rollout(3)
            .combo(IDC_PREVIZ, {"None", "Dot", "Box", "Wire box", "Full"}),
        PPercent(P::displayedFraction, "displayedFraction", P_ANIMATABLE)
            .def(1.f)
            .range(0.f, 1.f)
            .rollout(3)
            .spinner(EDITTYPE_FLOAT, IDC_DISPLAYED_EDIT, IDC_DISPLAYED_SPIN)
            .tip("The fraction of scattered objects displayed in the viewport"),
        PFloat(P::iconSize, "iconSize", P_ANIMATABLE)
            .def(1.f)
            .range(0.0001f, 1e30f)
            .rollout(3)
            .spinner(EDITTYPE_FLOAT, IDC_ICON_EDIT, IDC_ICON_SPIN)
            .tip("Display size of the gizmo"),
        PPoint3(P::lastRenderCamera, "lastRenderCamera", P_ANIMATABLE).def(Point3(NAN, NAN, NAN)),
    };
    // The obsolete ids 301-320 stay declared so that older blocks still load and ScatterPostLoad
    // can read their values before rewriting them.
    for (ParamID id = 301; id <= 320; ++id)
        v.push_back(obsoleteFloat(id));
    // Id 403 is kept only so that older files load; nothing in this code reads it.
    v.push_back(PObsolete(403, TYPE_BOOL));
    return v;
}

// The four rollout indices match the .rollout(n) values given in scatterParams; the Display
// rollout has no dialog procedure.
ParamBlockDesc2 scatterPb({0, "QuenraScatterPb", "Paramblock for QuenraScatter", &ScatterTraits::descriptor(),
                           P_AUTO_CONSTRUCT | P_AUTO_UI | P_MULTIMAP | P_VERSION, P::PB_VERSION, 0},
                          {{0, &objectsTemplate, L"Objects", 0, 0, &objectDlgProc},
                           {1, &scatteringTemplate, L"Scattering", 0, 0, &distributionDlgProc},
                           {2, &transformTemplateValue, L"Transformations", 0, 0, &transformDlgProc},
                           {3, &displayTemplate, L"Display", 0, 0, nullptr}},
                          scatterParams());

// Older layouts: every range component a float of its own (ids 301-320); 1234 kept scale Z apart.
class ScatterPostLoad : public PostLoadCallback {
public:
    // Created in Load and owned by the loader until proc runs.
    explicit ScatterPostLoad(Scatter* s) : mScatter(s) {}
    // Runs once after loading, then frees itself.
    void proc(ILoad*) override {
        if (IParamBlock2* pb = mScatter->pblock) {
            auto* info =
                dynamic_cast<IParamBlock2PostLoadInfo*>(pb->GetInterface(IPARAMBLOCK2POSTLOADINFO_ID));
            // The stored version is widened through int32 so that it keeps its sign; without
            // post-load info the block is taken as current, and the only changes made are the ones
            // PB_VERSION's own case in migrate calls for.
            std::int64_t version = info ? std::int64_t(std::int32_t(info->GetVersion())) : P::PB_VERSION;
            migrate(*mScatter, version);
        }
        delete this;
    }
    // Versions 1236 through 1336 are left unchanged. 1235 switches only to the legacy random mode.
    // 1234 and anything older get their scale Z and random mode fixed, and versions other than
    // 1234 first rebuild the Point3 ranges from single floats.
    static void migrate(Scatter& s, std::int64_t version) {
        IParamBlock2* pb = s.pblock;
        if (version >= 1236 && version <= 1336) return;
        if (version == 1235) {
            s.setLegacyRandom(true);
            return;
        }
        // Each older range component is a float of its own. Rotations become radians and scales
        // become fractions: an old rotate X of 90 becomes PI/2, and a scale of 150 becomes 1.5.
        if (version != 1234) {
            auto comp = [&](ParamID id) { return pb->GetFloat(id, 0); };
            auto point = [&](ParamID first, float f) {
                return Point3(comp(first) * f, comp(first + 1) * f, comp(first + 2) * f);
            };
            const float rad = PI / 180.f;
            pb->SetValue(P::translateMin, 0, point(301, 1.f));
            pb->SetValue(P::translateMax, 0, point(311, 1.f));
            pb->SetValue(P::rotateMin, 0, point(304, rad));
            pb->SetValue(P::rotateMax, 0, point(314, rad));
            // Z is left at 0 here and filled from id 310 or 320 by the shared tail below.
            pb->SetValue(P::scaleMin, 0, Point3(comp(307) / 100.f, comp(308) / 100.f, 0.f));
            pb->SetValue(P::scaleMax, 0, Point3(comp(317) / 100.f, comp(318) / 100.f, 0.f));
            // 301 + 9 is id 310, so this rewrites the Z percentage in place as a fraction, which
            // the tail then reads.
            pb->SetValue(301 + 9, 0, comp(310) / 100.f);
            pb->SetValue(311 + 9, 0, comp(320) / 100.f);
        }
        // This tail runs for 1234 and for the older layouts, and takes Z from the separately kept
        // ids 310 and 320.
        Point3 lo = pb->GetPoint3(P::scaleMin, 0), hi = pb->GetPoint3(P::scaleMax, 0);
        lo.z = pb->GetFloat(310, 0);
        hi.z = pb->GetFloat(320, 0);
        pb->SetValue(P::scaleMin, 0, lo);
        pb->SetValue(P::scaleMax, 0, hi);
        // Migrated scenes scale each axis independently and keep the legacy random mode.
        pb->SetValue(P::uniformScaling, 0, FALSE);
        s.setLegacyRandom(true);
    }

private:
    Scatter* mScatter;
};

// The scatter's four maps, evaluated in the library's UVW context at a surface point.
class ScatterMapContext : public ScatterMaps {
public:
    // Fetches and updates the four maps once at construction, so a fullUpdate sees each map in its
    // state at time t.
    ScatterMapContext(IParamBlock2* pb, TimeValue t, const Point3& camera) {
        const ParamID ids[COUNT] = {P::distributionObjectDensityMap, P::scaleMapX, P::scaleMapY,
                                    P::scaleMapZ};
        for (int i = 0; i < COUNT; ++i)
            if ((mMaps[i] = pb->GetTexmap(ids[i], t))) {
                Interval valid = FOREVER;
                mMaps[i]->Update(t, valid);
            }
        mContext.time = t;
        // lastRenderCamera defaults to NaN, and a non-finite camera leaves the context without a
        // camera position.
        if (IsFinite(camera)) mContext.setCameraPos(Pos(camera.x, camera.y, camera.z));
    }
    // The index Map selects the slot: density first, then scale X, Y and Z.
    bool has(Map m) const override { return mMaps[m] != nullptr; }
    // Loads the point, normal and every UVW channel into the shared context before evaluating;
    // callers must check has(m) first, since an empty slot is null.
    float eval(Map m, const ScatterSurfacePoint& at) override {
        mContext.position = Pos(at.p.x, at.p.y, at.p.z);
        mContext.normal = Dir(at.n.x, at.n.y, at.n.z);
        mContext.uvw.clear();
        for (const Point3& c : at.uvw)
            mContext.uvw.push(Pos(c.x, c.y, c.z));
        // Maps always get at least channel 0, set to zero, when the point has no UVW channels.
        if (mContext.uvw.empty()) mContext.uvw.push(Pos(0, 0, 0));
        return mMaps[m]->EvalMono(mContext);
    }

private:
    Texmap* mMaps[COUNT] = {};
    UvwContext mContext;
};

// Red is in the low byte. For example, 0x00FF8000 gives red 0, green 128/255 (about 0.5) and blue
// 1.
Point3 wireColorOf(INode* node) {
    DWORD c = node->GetWireColor();
    return {float(c & 255) / 255.f, float((c >> 8) & 255) / 255.f, float((c >> 16) & 255) / 255.f};
}

// Box3 corner indexes: edges 0-1-3-2 and 4-5-7-6 form two rings, and i to i+4 joins them.
constexpr int BOX_EDGES[12][2] = {{0, 1}, {1, 3}, {3, 2}, {2, 0}, {4, 5}, {5, 7},
                                  {7, 6}, {6, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
// One quad per box side; boxMesh splits each quad into triangles (q0, q1, q2) and (q2, q3, q0).
constexpr int BOX_QUADS[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                 {1, 3, 7, 5}, {3, 2, 6, 7}, {2, 0, 4, 6}};

// Replaces m entirely with the 8 corners and 12 triangles of b, in the corner order that Box3
// indexing gives.
void boxMesh(const Box3& b, Mesh& m) {
    m = Mesh();
    m.setNumVerts(8);
    for (int i = 0; i < 8; ++i)
        m.setVert(i, b[i]);
    m.setNumFaces(12);
    for (int s = 0; s < 6; ++s) {
        const int* q = BOX_QUADS[s];
        m.faces[size_t(2 * s)].setVerts(DWORD(q[0]), DWORD(q[1]), DWORD(q[2]));
        m.faces[size_t(2 * s + 1)].setVerts(DWORD(q[2]), DWORD(q[3]), DWORD(q[0]));
    }
    m.InvalidateTopologyCache();
}

} // namespace

// --- nodes and lifecycle ----------------------------------------------------------------------

bool Scatter::acceptsNode(INode* node, bool instanced, TimeValue t) {
    // Null nodes and nodes that evaluate to no object are rejected.
    if (!node) return false;
    ::Object* obj = node->EvalWorldState(t).obj;
    if (!obj) return false;
    // Proxies convert to meshes too, but only as instanced objects: their surfaces are not loaded
    // for distribution.
    Class_ID id = obj->FindBaseObject()->ClassID();
    bool special = id == classIdOf("QProxy") || id == classIdOf("QuenraLight");
    if (special) return instanced;
    // Any other object is accepted only if it can be converted into a triangle mesh.
    return obj->CanConvertToType(TRIOBJ_CLASS_ID) != 0;
}

// Marks the instances dirty so that the first update rebuilds them, and queues the layout
// migration to run after the block has loaded.
IOResult Scatter::Load(ILoad* iload) {
    mDirty = true;
    iload->RegisterPostLoadCallback(new ScatterPostLoad(this));
    return PluginTemplate::Load(iload);
}

// Only parameter-block notifications carry a parameter id; any other target reaches the comparison
// with -1 and marks dirty.
RefResult Scatter::NotifyRefChanged(const Interval&, RefTargetHandle target, PartID&, RefMessage) {
    // Display settings and the stored camera leave the instances as they are (the camera is
    // compared by update itself).
    ParamID id = pblock && target == pblock ? pblock->LastNotifyParamID() : ParamID(-1);
    if (id != lastRenderCamera && id != previzType && id != displayedFraction && id != iconSize)
        mDirty = true;
    return REF_SUCCEED;
}

// One static callback is shared by all scatters and re-attached to this scatter's block on each
// call; 0.0001 matches the icon-size minimum.
CreateMouseCallBack* Scatter::GetCreateMouseCallBack() {
    static IconSizeCreateCallBack cb(P::iconSize, 0.0001f);
    cb.attach(&pblock);
    return &cb;
}

// Out-of-range indexes give null. The index is an instance index, and its object field selects the
// node in mNodes.
INode* Scatter::instanceNode(int i) const {
    if (i < 0 || std::size_t(i) >= mDist.instances().size()) return nullptr;
    return mNodes[mDist.instances()[std::size_t(i)].object];
}

// --- the instances ----------------------------------------------------------------------------

void Scatter::update(TimeValue t, const Point3& camera) {
    // Without a block there is nothing to build, and the previous instances are kept.
    if (!pblock) return;
    // Not dirty, already built, same time: skip the rebuild when the camera is unchanged, or when
    // no map is assigned that could use the camera. Any other case falls through to fullUpdate.
    if (!mDirty && mUpdated && mLastTime == t) {
        auto same = [](const Point3& a, const Point3& b) {
            for (int i = 0; i < 3; ++i)
                if (!(a[i] == b[i] || (std::isnan(a[i]) && std::isnan(b[i])))) return false;
            return true;
        };
        // NaN components count as equal, so the default all-NaN camera does not force a rebuild on
        // every call.
        if (same(camera, mLastCamera)) return;
        bool maps = pblock->GetTexmap(distributionObjectDensityMap, t) || pblock->GetTexmap(scaleMapX, t) ||
                    pblock->GetTexmap(scaleMapY, t) || pblock->GetTexmap(scaleMapZ, t);
        if (!maps) return;
    }
    // Stored before the rebuild so that the next call compares against this camera.
    mLastCamera = camera;
    fullUpdate(t);
}

// Rebuilds everything from scratch at t. The camera the maps receive comes from the
// lastRenderCamera parameter, not from update's argument.
void Scatter::fullUpdate(TimeValue t) {
    // Counts rebuilds; this code only increments it.
    ++mFullUpdates;
    IParamBlock2* pb = pblock;
    ScatterSettings s;
    s.count = pb->GetInt(count, t);
    s.randomType = pb->GetInt(randomType, t);
    s.seed = pb->GetInt(seed, t);
    s.scatterType = pb->GetInt(scatterType, t);
    s.displayedFraction = pb->GetFloat(displayedFraction, t);
    s.previzType = pb->GetInt(previzType, t);
    // Stores the lower bound and the span up to the upper bound. For example, translate from
    // (0,0,0) to (10,0,-2) gives min (0,0,0) and span (10,0,-2).
    auto range = [&](ParamID lo, ParamID hi, Point3& min, Point3& span) {
        min = pb->GetPoint3(lo, t);
        span = pb->GetPoint3(hi, t) - min;
    };
    range(translateMin, translateMax, s.translateMin, s.translateRange);
    range(rotateMin, rotateMax, s.rotateMin, s.rotateRange);
    range(scaleMin, scaleMax, s.scaleMin, s.scaleRange);
    s.align = pb->GetInt(alignNormals, t) != 0;
    s.uniform = pb->GetInt(uniformScaling, t) != 0;
    s.collision = pb->GetInt(collisionDetect, t) != 0;
    s.strictness = pb->GetFloat(collisionStrictness, t);
    s.camera = pb->GetPoint3(lastRenderCamera, t);
    s.legacyRandom = mLegacyRandom;
    // Only 0 and 1 are supported random types; the assertion is reported under the generators'
    // site.
    if (s.randomType < 0 || s.randomType > 1) assertionFailure(AssertSite{"Scatter/RandomGenerators", 1});

    // Old results are cleared even when the scatter is disabled or a list is empty, so the
    // generated set is then empty.
    mDist.clear();
    mNodes.clear();
    mMeshes.clear();
    const int nd = pb->Count(distributionObjects), ni = pb->Count(scatteredObjects);
    if (pb->GetInt(enable, t) && nd > 0 && ni > 0) {
        std::vector<Point3> uvws;
        for (int i = 0; i < nd; ++i) {
            INode* node = pb->GetINode(distributionObjects, t, i);
            ::Object* obj = node ? node->EvalWorldState(t).obj : nullptr;
            // Nodes that are missing or cannot become triangle meshes add nothing to the
            // distribution.
            if (!obj || !obj->CanConvertToType(TRIOBJ_CLASS_ID)) continue;
            auto* tri = dynamic_cast<TriObject*>(obj->ConvertToType(t, TRIOBJ_CLASS_ID));
            if (!tri) continue;
            // The density table can be shorter than the list before the accessor has repaired it,
            // and missing entries weigh 1.
            float density = i < pb->Count(distributionObjectsDensity)
                                ? pb->GetFloat(distributionObjectsDensity, t, i)
                                : 1.f;
            // Object-TM transforms put vertices and normals in world space, which is where
            // instances live.
            Matrix3 tm = node->GetObjectTM(t);
            Mesh& mesh = tri->mesh;
            // Box mode adds only the mesh's local bounding box, with its transform and density.
            if (s.scatterType == SCATTER_IN_BOXES) {
                mDist.addBox(mesh.getBoundingBox(), tm, density);
            } else {
                // Every channel from 0 keeps its place, so that a map's channel number is its index.
                const int channels = std::max(0, mesh.getNumMaps());
                // Surface mode adds every face as a world-space triangle with its three corner
                // normals.
                for (int f = 0; f < mesh.getNumFaces(); ++f) {
                    const Face& face = mesh.faces[std::size_t(f)];
                    Point3 p[3], n[3];
                    for (int k = 0; k < 3; ++k) {
                        p[k] = tm.PointTransform(mesh.getVert(int(face.v[k])));
                        n[k] = tm.VectorTransform(mesh.getCornerNormal(f, k)).Normalize();
                    }
                    uvws.clear();
                    // The uvws vector holds 3 points per channel, so channel c sits at entries 3c
                    // to 3c+2. With 3 channels and channel 1 unsupported, entries 3-5 are zeros.
                    // Bad map-vertex indexes also give zeros.
                    for (int c = 0; c < channels; ++c) {
                        if (!mesh.mapSupport(c) || f >= mesh.Map(c).getNumFaces()) {
                            uvws.insert(uvws.end(), 3, Point3());
                            continue;
                        }
                        const TVFace& tv = mesh.mapFaces(c)[f];
                        for (int k = 0; k < 3; ++k) {
                            int v = int(tv.t[k]);
                            uvws.push_back(v >= 0 && v < mesh.getNumMapVerts(c) ? mesh.mapVerts(c)[v]
                                                                                : Point3());
                        }
                    }
                    mDist.addTriangle(p, n, uvws, density);
                }
            }
            // ConvertToType may return a new TriObject, which must be freed here, or the object
            // itself, which must not be freed.
            if (tri != obj) tri->DeleteThis();
        }
        for (int i = 0; i < ni; ++i) {
            INode* node = pb->GetINode(scatteredObjects, t, i);
            ::Object* obj = node ? node->EvalWorldState(t).obj : nullptr;
            // Target objects are skipped, and so are missing nodes.
            if (!obj || obj->ClassID() == TARGET_CLASS_ID) continue;
            float freq = i < pb->Count(scatteredObjectsFrequency)
                             ? pb->GetFloat(scatteredObjectsFrequency, t, i)
                             : 1.f;
            Box3 box;
            obj->GetLocalBoundBox(t, node, nullptr, box);
            // The offset of the object from its node's pivot, applied to instances together with
            // the local box.
            Matrix3 offset = node->GetObjectTM(t) * Inverse(node->GetNodeTM(t));
            // The object index is the position in mNodes, not in the list, so skipped nodes leave
            // no gaps; the frequency still comes from list index i.
            mDist.addObject(int(mNodes.size()), offset, box, freq);
            mNodes.push_back(node);
        }
    }
    // Maps are evaluated at t with the stored camera while mDist generates.
    ScatterMapContext maps(pb, t, s.camera);
    // generate runs even with nothing added, leaving an empty instance set.
    mDist.generate(s, &maps);
    // Slots are empty until instanceMesh fills them on demand.
    mMeshes.resize(mNodes.size());
    mLastTime = t;
    mUpdated = true;
    mDirty = false;
}

// An empty cached mesh means not built yet. The first call converts the object at the last
// update's time; if that fails or yields no faces, the object's box is used, so later calls find a
// non-empty mesh.
const Mesh* Scatter::instanceMesh(std::size_t object) const {
    if (object >= mNodes.size()) return nullptr;
    Mesh& m = const_cast<Mesh&>(mMeshes[object]);
    if (m.getNumFaces() == 0) {
        TimeValue t = mLastTime;
        ::Object* obj = mNodes[object]->EvalWorldState(t).obj;
        if (obj && obj->CanConvertToType(TRIOBJ_CLASS_ID)) {
            if (auto* tri = dynamic_cast<TriObject*>(obj->ConvertToType(t, TRIOBJ_CLASS_ID))) {
                m = tri->mesh;
                if (tri != obj) tri->DeleteThis();
            }
        }
        if (m.getNumFaces() == 0) boxMesh(mDist.objects()[object].box, m);
    }
    return &m;
}

// Rebuilds if needed, then creates one node per instance, sharing the source object's reference so
// that the copies are instances rather than copies. Always returns 0.
int Scatter::convertToGeometry(TimeValue t) {
    update(t, pblock->GetPoint3(lastRenderCamera, t));
    Interface* ip = GetCOREInterface();
    for (std::size_t i = 0; i < mDist.instances().size(); ++i) {
        INode* source = mNodes[mDist.instances()[i].object];
        INode* made = ip->CreateObjectNode(source->GetObjectRef());
        if (!made) continue;
        // Names look like "QScatter_convert_" followed by the source node's name, so several nodes
        // can share a name.
        made->SetName((MSTR(_M("QScatter_convert_")) + source->GetName()).c_str());
        made->SetNodeTM(t, mDist.instanceTm(i));
    }
    return 0;
}

// --- viewport ---------------------------------------------------------------------------------

void Scatter::drawInto(TimeValue t, INode* inode, GraphicsWindow* gw, HitRegion* hitRegion) {
    // Draws in the node's object space first: a square of half-width iconSize plus three dot
    // markers.
    update(t, pblock->GetPoint3(lastRenderCamera, t));
    Matrix3 objectTm = inode->GetObjectTM(t);
    gw->setTransform(objectTm);
    Point3 color = inode->Selected()   ? GetSelColor()
                   : inode->IsFrozen() ? GetFreezeColor()
                                       : wireColorOf(inode);
    gw->setColor(LINE_COLOR, color);
    gw->setColor(FILL_COLOR, color);
    float size = pblock->GetFloat(iconSize, t);
    const Point3 square[4] = {{-size, -size, 0.f}, {-size, size, 0.f}, {size, size, 0.f}, {size, -size, 0.f}};
    gw->polyline(4, square, nullptr, TRUE, nullptr);
    // The emblem: three dots scattered inside the square.
    const Point3 dots[3] = {
        {-0.4f * size, -0.3f * size, 0.f}, {0.35f * size, -0.1f * size, 0.f}, {0.f, 0.45f * size, 0.f}};
    for (const Point3& d : dots)
        gw->marker(&d, BIG_BOX_MRKR);

    int type = pblock->GetInt(previzType, t);
    // Preview types outside PREVIZ_NONE..PREVIZ_FULL are reported as an assertion failure.
    if (type < PREVIZ_NONE || type > PREVIZ_FULL) assertionFailure(PREVIZ_SITE);
    if (type == PREVIZ_NONE) return;
    float fraction = pblock->GetFloat(displayedFraction, t);
    // Instances are in world space.
    gw->setTransform(Matrix3());
    // Only the diffuse colour is set; the same colour is used for lines, fills and meshes.
    Material mtl;
    mtl.Kd = color;
    const auto& instances = mDist.instances();
    for (std::size_t i = 0; i < instances.size(); ++i) {
        // Instances with a key above the displayed fraction are skipped. At 0.25, only instances
        // whose key is at most 0.25 are drawn.
        if (instances[i].key > fraction) continue;
        // While hit testing, drawing stops at the first hit, since one hit answers the test.
        if (hitRegion && gw->checkHitCode()) return;
        if (type == PREVIZ_DOT) {
            gw->startMarkers();
            gw->marker(&instances[i].p, DOT_MRKR);
            gw->endMarkers();
            continue;
        }
        Matrix3 tm = mDist.instanceTm(i);
        const Box3& box = mDist.objects()[instances[i].object].box;
        if (type == PREVIZ_WIRE_BOX) {
            // Empty boxes are skipped in both box previews, since they have no corners to draw.
            if (box.IsEmpty()) continue;
            gw->startSegments();
            for (const auto& e : BOX_EDGES) {
                const Point3 pts[2] = {tm.PointTransform(box[e[0]]), tm.PointTransform(box[e[1]])};
                gw->segment(pts, 1);
            }
            gw->endSegments();
            continue;
        }
        Mesh boxOnly;
        // PREVIZ_BOX always falls back to a temporary box mesh; PREVIZ_FULL uses the cached mesh.
        const Mesh* mesh = type == PREVIZ_FULL ? instanceMesh(instances[i].object) : nullptr;
        if (!mesh) {
            if (box.IsEmpty()) continue;
            boxMesh(box, boxOnly);
            mesh = &boxOnly;
        }
        // The transform is set per instance and reset afterwards, so the next dot or wire pass
        // starts in world space.
        gw->setTransform(tm);
        if (hitRegion)
            const_cast<Mesh*>(mesh)->select(gw, &mtl, hitRegion, TRUE);
        else {
            gw->setMaterial(mtl);
            gw->drawMesh(*mesh);
        }
        gw->setTransform(Matrix3());
    }
}

// Does nothing when the node, viewport, graphics window or block is missing, and always returns 0.
int Scatter::Display(TimeValue t, INode* inode, ViewExp* vpt, int) {
    if (!inode || !vpt || !vpt->getGW() || !pblock) return 0;
    drawInto(t, inode, vpt->getGW(), nullptr);
    return 0;
}

// Draws once in pick mode with the hit region set, then restores the render limits; the result is
// nonzero when anything was hit.
int Scatter::HitTest(TimeValue t, INode* inode, int type, int crossing, int, IPoint2* p, ViewExp* vpt) {
    if (!inode || !vpt || !vpt->getGW() || !p || !pblock) return 0;
    GraphicsWindow* gw = vpt->getGW();
    HitRegion region;
    // The hit region is built with a 4-pixel tolerance around the cursor.
    MakeHitRegion(region, type, crossing, 4, p);
    DWORD limits = gw->getRndLimits();
    // Picking turns illumination off, and the original limits are restored after drawing.
    gw->setRndLimits((limits | GW_PICK) & ~GW_ILLUM);
    gw->setHitRegion(&region);
    gw->clearHitCode();
    drawInto(t, inode, gw, &region);
    BOOL hit = gw->checkHitCode();
    gw->setRndLimits(limits);
    return hit;
}

// Starts with the icon square and, unless the preview is off, grows it by every displayed
// instance. Each dot or box is mapped from world space into the scatter's object space.
void Scatter::GetLocalBoundBox(TimeValue t, INode* inode, ViewExp*, Box3& box) {
    float size = pblock ? pblock->GetFloat(iconSize, t) : 1.f;
    box = Box3(Point3(-size, -size, 0.f), Point3(size, size, 0.f));
    if (!pblock || !inode) return;
    update(t, pblock->GetPoint3(lastRenderCamera, t));
    int type = pblock->GetInt(previzType, t);
    if (type == PREVIZ_NONE) return;
    float fraction = pblock->GetFloat(displayedFraction, t);
    // Instances are in world space; the box is in the scatter's object space.
    Matrix3 toLocal = Inverse(inode->GetObjectTM(t));
    const auto& instances = mDist.instances();
    for (std::size_t i = 0; i < instances.size(); ++i) {
        if (instances[i].key > fraction) continue;
        if (type == PREVIZ_DOT) {
            box += toLocal.PointTransform(instances[i].p);
            continue;
        }
        const Box3& local = mDist.objects()[instances[i].object].box;
        // Box3 times Matrix3 transforms the local box through the instance transform and then into
        // object space.
        if (!local.IsEmpty()) box += local * (mDist.instanceTm(i) * toLocal);
    }
}

// Counts from the current instances without calling update: 4 vertices for the icon, 1 per dot, 12
// faces and 8 vertices per box, and the mesh's own counts in full preview.
void Scatter::PolygonCount(TimeValue t, int& numFaces, int& numVerts) {
    numFaces = 0;
    numVerts = 4;
    if (!pblock) return;
    int type = pblock->GetInt(previzType, t);
    float fraction = pblock->GetFloat(displayedFraction, t);
    const auto& instances = mDist.instances();
    for (std::size_t i = 0; i < instances.size(); ++i) {
        if (instances[i].key > fraction) continue;
        if (type == PREVIZ_DOT) numVerts += 1;
        if (type == PREVIZ_BOX || type == PREVIZ_WIRE_BOX) {
            numFaces += 12;
            numVerts += 8;
        }
        if (type == PREVIZ_FULL)
            if (const Mesh* m = instanceMesh(mDist.instances()[i].object)) {
                numFaces += const_cast<Mesh*>(m)->getNumFaces();
                numVerts += const_cast<Mesh*>(m)->getNumVerts();
            }
    }
}

// --- script interface -------------------------------------------------------------------------

namespace {

// Fixed id that scripts use to find these functions.
inline constexpr Interface_ID SCATTER_OPS_INTERFACE_ID(0x05784ade, 0x6ace5785);

// The scatter argument defaults to a null object, which each function handles.
FPParamDef scatterArg() {
    return FPArg(TYPE_OBJECT, "scatter", "Parent scatter object")
        .defaultValue(FPValue::Ref(TYPE_OBJECT, nullptr));
}

class ScatterFpImp : public FPStaticInterface {
public:
    using FPStaticInterface::FPStaticInterface;
    // Returns 1 when the object is not a scatter or has no block. Storing the camera is ignored by
    // NotifyRefChanged, so update itself decides, from the camera and maps, whether to rebuild.
    int update(::Object* o, Point3 camera, int time) {
        Scatter* s = dynamic_cast<Scatter*>(o);
        if (!s || !s->pblock) return 1;
        s->pblock->SetValue(Scatter::lastRenderCamera, time, camera);
        s->update(time, camera);
        return 0;
    }
    int convertToGeometry(::Object* o, int time) {
        Scatter* s = dynamic_cast<Scatter*>(o);
        if (!s || !s->pblock) return 1;
        return s->convertToGeometry(time);
    }
    // Gives -1 for a non-scatter and otherwise the current count, without updating first.
    int getNumInstances(::Object* o) {
        Scatter* s = dynamic_cast<Scatter*>(o);
        return s ? int(s->distribution().instances().size()) : -1;
    }
    INode* getInstanceObject(::Object* o, int id) {
        Scatter* s = dynamic_cast<Scatter*>(o);
        return s ? s->instanceNode(id) : nullptr;
    }
    // An index out of range gives the identity.
    Matrix3 getInstanceTm(::Object* o, int id) {
        Scatter* s = dynamic_cast<Scatter*>(o);
        // Negative ids give the identity here without reaching instanceTm.
        return s && id >= 0 ? s->instanceTm(id) : Matrix3();
    }
};

// Exposes five functions with ids 0 to 4, registered statically on the scatter's class descriptor.
ScatterFpImp scatterOps(
    {.id = SCATTER_OPS_INTERFACE_ID,
     .internal_name = "ScatterOps",
     .description = "ScatterOps",
     .cd = &ScatterTraits::descriptor(),
     .flags = FP_STATIC},
    {
        FPFn(0, "update", TYPE_INT)
            .args({scatterArg(), FPArg(TYPE_POINT3, "renderCameraPos", "lastRenderCamera"),
                   FPArg(TYPE_INT, "time", "actual time")})
            .impl(&ScatterFpImp::update),
        FPFn(1, "convertToGeometry", TYPE_INT)
            .args({scatterArg(), FPArg(TYPE_INT, "time", "actual time")})
            .impl(&ScatterFpImp::convertToGeometry),
        FPFn(2, "getNumInstances", TYPE_INT).args({scatterArg()}).impl(&ScatterFpImp::getNumInstances),
        FPFn(3, "getInstanceObject", TYPE_INODE)
            .args({scatterArg(), FPArg(TYPE_INT, "instanceId")})
            .impl(&ScatterFpImp::getInstanceObject),
        FPFn(4, "getInstanceTm", TYPE_MATRIX3)
            .args({scatterArg(), FPArg(TYPE_INT, "instanceId")})
            .impl(&ScatterFpImp::getInstanceTm),
    });

} // namespace

// Only forwards to the template's implementation.
BaseInterface* Scatter::GetInterface(Interface_ID id) { return PluginTemplate::GetInterface(id); }

} // namespace Quenra
