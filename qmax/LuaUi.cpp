/*
 * Lua globals that drive the host's user interface from scripts: opening objects in the command
 * panel or the material editor, inspecting rollouts and controls, acting on controls as a user
 * would, queuing answers for dialogs before they appear, reading records of message boxes, dialogs
 * and posted messages, and drawing or querying viewports. Window handles cross into Lua as light
 * userdata and return through argWindow. Script tables are read only with raw access and the
 * throwing argument readers, and each body runs inside guarded. An answer must be queued before
 * the action that opens its dialog; pendinganswers and clearanswers inspect and drop that queue.
 */
#include <hostui.h>
#include <imtl.h>
#include <inode.h>
#include <object.h>
#include <winui.h>
#include "LuaObjects.h"

namespace qmax {
namespace {

// Windows (rollouts, controls) travel as light userdata; HostUI checks them on every use.
HWND argWindow(lua_State* L, int idx, const char* fn, const char* what) {
    // Only light userdata is accepted; nil, numbers or other values raise an error naming the
    // argument. pushHwnd never hands a null handle to scripts, so a handle arriving here came from
    // these functions or from a script's own light userdata.
    if (lua_type(L, idx) != LUA_TLIGHTUSERDATA)
        throw ScriptError(std::string(fn) + ": " + what + " must be a window handle, got " +
                          describe(L, idx));
    return static_cast<HWND>(lua_touserdata(L, idx));
}

// A null handle becomes nil so scripts can test for absence; any other handle becomes light
// userdata.
void pushHwnd(lua_State* L, HWND h) {
    if (h)
        lua_pushlightuserdata(L, h);
    else
        lua_pushnil(L);
}

// Builds a 1-based array; a null entry is pushed as nil and leaves a hole in that slot.
void pushHwnds(lua_State* L, const std::vector<HWND>& v) {
    lua_createtable(L, int(v.size()), 0);
    for (size_t i = 0; i < v.size(); ++i) {
        pushHwnd(L, v[i]);
        lua_rawseti(L, -2, lua_Integer(i + 1));
    }
}

// Converts each wide string into a 1-based Lua array of UTF-8 strings.
void pushWides(lua_State* L, const std::vector<MSTR>& v) {
    lua_createtable(L, int(v.size()), 0);
    for (size_t i = 0; i < v.size(); ++i) {
        pushWide(L, v[i].c_str());
        lua_rawseti(L, -2, lua_Integer(i + 1));
    }
}

// editobject(obj): shows obj in the command panel; returns its rollouts.
int lEditObject(lua_State* L) {
    return guarded(L, [&] {
        ReferenceTarget* obj = toObject(L, 1, "editobject", "object");
        // toObject yields null for nil, so this check turns a missing object into an explicit
        // error.
        if (!obj) throw ScriptError("editobject: needs an object");
        // The result is the array of rollout handles that EditObject reports.
        pushHwnds(L, HostUI::EditObject(obj));
        return 1;
    });
}

int lEndEdit(lua_State* L) {
    return guarded(L, [&] {
        HostUI::EndEditObject();
        return 0;
    });
}

// mtleditor(obj): shows a material or map in the material editor; returns the open rollouts.
int lMtlEditor(lua_State* L) {
    return guarded(L, [&] {
        MtlBase* m = objectAs<MtlBase>(L, 1, "mtleditor", "object", "a material or texture map");
        // objectAs yields null for nil, hence this separate check; a false result from
        // EditInMtlEditor means the object produced no dialog.
        if (!m) throw ScriptError("mtleditor: needs a material or texture map");
        if (!HostUI::EditInMtlEditor(m))
            throw ScriptError("mtleditor: " + scriptClassName(m) + " made no dialog");
        // Of all open rollouts only those flagged as belonging to the material editor are
        // returned, in the order Rollouts lists them.
        std::vector<HWND> open;
        for (HWND r : HostUI::Rollouts())
            if (HostUI::GetRollout(r).materialEditor) open.push_back(r);
        pushHwnds(L, open);
        return 1;
    });
}

int lCloseMtlEditor(lua_State* L) {
    return guarded(L, [&] {
        HostUI::CloseMtlEditor();
        return 0;
    });
}

int lRollouts(lua_State* L) {
    return guarded(L, [&] {
        pushHwnds(L, HostUI::Rollouts());
        return 1;
    });
}

// rollout(title): the last opened rollout with that title.
int lRollout(lua_State* L) {
    return guarded(L, [&] {
        // The title is converted from UTF-8; when FindRollout finds no window the result is nil.
        pushHwnd(L, HostUI::FindRollout(FromUTF8(argString(L, 1, "rollout", "title"))));
        return 1;
    });
}

int lRolloutInfo(lua_State* L) {
    return guarded(L, [&] {
        // Copies the rollout's recorded state into a table; controls is a 1-based array of control
        // ids.
        HostUI::RolloutState r = HostUI::GetRollout(argWindow(L, 1, "rolloutinfo", "rollout"));
        lua_newtable(L);
        pushWide(L, r.title.c_str());
        lua_setfield(L, -2, "title");
        lua_pushboolean(L, r.open);
        lua_setfield(L, -2, "open");
        lua_pushinteger(L, r.mapId);
        lua_setfield(L, -2, "map");
        lua_pushboolean(L, r.materialEditor);
        lua_setfield(L, -2, "materialeditor");
        lua_pushinteger(L, r.paints);
        lua_setfield(L, -2, "paints");
        lua_createtable(L, int(r.controlIds.size()), 0);
        for (size_t i = 0; i < r.controlIds.size(); ++i) {
            lua_pushinteger(L, r.controlIds[i]);
            lua_rawseti(L, -2, lua_Integer(i + 1));
        }
        lua_setfield(L, -2, "controls");
        return 1;
    });
}

int lSetRolloutOpen(lua_State* L) {
    return guarded(L, [&] {
        HostUI::SetRolloutOpen(argWindow(L, 1, "setrolloutopen", "rollout"),
                               argBool(L, 2, "setrolloutopen", "open"));
        return 0;
    });
}

// control(rollout, id or label): a control handle.
int lControl(lua_State* L) {
    return guarded(L, [&] {
        HWND r = argWindow(L, 1, "control", "rollout");
        // A string is looked up by label and anything else must be an integer id, so a numeric
        // string such as "12" searches labels, not ids.
        if (lua_type(L, 2) == LUA_TSTRING)
            pushHwnd(L, HostUI::FindControlByLabel(r, toWide(L, 2)));
        else
            pushHwnd(L, HostUI::FindControl(r, argInt(L, 2, "control", "id or label")));
        return 1;
    });
}

// Shared by controlstate and dialogs. Every field is set whatever the control's kind, so a script
// reads only the ones that matter for that kind.
void pushControlState(lua_State* L, const HostUI::ControlState& c) {
    lua_newtable(L);
    lua_pushinteger(L, c.id);
    lua_setfield(L, -2, "id");
    // CtrlKindName turns the kind into its script name.
    lua_pushstring(L, CtrlKindName(c.kind));
    lua_setfield(L, -2, "kind");
    pushWide(L, c.label.c_str());
    lua_setfield(L, -2, "label");
    pushWide(L, c.text.c_str());
    lua_setfield(L, -2, "text");
    pushWide(L, c.tooltip.c_str());
    lua_setfield(L, -2, "tooltip");
    lua_pushboolean(L, c.enabled);
    lua_setfield(L, -2, "enabled");
    lua_pushboolean(L, c.visible);
    lua_setfield(L, -2, "visible");
    lua_pushnumber(L, c.value);
    lua_setfield(L, -2, "value");
    lua_pushboolean(L, c.checked);
    lua_setfield(L, -2, "checked");
    lua_pushinteger(L, c.selection);
    lua_setfield(L, -2, "selection");
    pushWides(L, c.items);
    lua_setfield(L, -2, "items");
    pushAColor(L, c.color);
    lua_setfield(L, -2, "color");
    lua_pushnumber(L, c.low);
    lua_setfield(L, -2, "low");
    lua_pushnumber(L, c.high);
    lua_setfield(L, -2, "high");
    lua_pushinteger(L, c.param);
    lua_setfield(L, -2, "param");
    lua_pushinteger(L, c.group);
    lua_setfield(L, -2, "group");
}

// controlstate(control): kind, label, text, enabled, visible, value, checked, items, colour, limits.
int lControlState(lua_State* L) {
    return guarded(L, [&] {
        pushControlState(L, HostUI::GetControl(argWindow(L, 1, "controlstate", "control")));
        return 1;
    });
}

int lClick(lua_State* L) {
    return guarded(L, [&] {
        HostUI::Click(argWindow(L, 1, "click", "control"));
        return 0;
    });
}

int lRightClick(lua_State* L) {
    return guarded(L, [&] {
        HostUI::RightClick(argWindow(L, 1, "rightclick", "control"));
        return 0;
    });
}

// setvalue(control, v): spinner value, check state, list index or radio selection, as a user would.
int lSetValue(lua_State* L) {
    return guarded(L, [&] {
        HWND c = argWindow(L, 1, "setvalue", "control");
        // A boolean sets the check state; any other value must be a finite number that fits a
        // float. setvalue(c, true) checks a box, while setvalue(c, 3) sets the value 3.0.
        if (lua_type(L, 2) == LUA_TBOOLEAN)
            HostUI::SetChecked(c, lua_toboolean(L, 2) != 0);
        else
            HostUI::SetValue(c, argFloat(L, 2, "setvalue", "value"));
        return 0;
    });
}

int lSelectItem(lua_State* L) {
    return guarded(L, [&] {
        // The index is passed as given, without a range check at this level.
        HostUI::SelectItem(argWindow(L, 1, "selectitem", "control"), argInt(L, 2, "selectitem", "index"));
        return 0;
    });
}

int lEnterText(lua_State* L) {
    return guarded(L, [&] {
        // The text is converted from UTF-8 and handed to the control as typed input.
        HostUI::EnterText(argWindow(L, 1, "entertext", "control"),
                          FromUTF8(argString(L, 2, "entertext", "text")));
        return 0;
    });
}

int lSetSwatch(lua_State* L) {
    return guarded(L, [&] {
        HWND c = argWindow(L, 1, "setswatch", "control");
        float v[4];
        int n = 0;
        // Accepts any value toVec reads; a three-component value gets alpha 1, while a fourth
        // component becomes the alpha.
        if (!toVec(L, 2, v, n)) throw ScriptError("setswatch: colour must be a color, got " + describe(L, 2));
        HostUI::SetSwatchColor(c, AColor(v[0], v[1], v[2], n == 4 ? v[3] : 1.f));
        return 0;
    });
}

int lDropOn(lua_State* L) {
    return guarded(L, [&] {
        HWND c = argWindow(L, 1, "dropon", "control");
        // The object may be nil, which is passed as null; the boolean returned is what DropOn
        // reports.
        lua_pushboolean(L, HostUI::DropOn(c, toObject(L, 2, "dropon", "object")));
        return 1;
    });
}

int lDropFiles(lua_State* L) {
    return guarded(L, [&] {
        HWND r = argWindow(L, 1, "dropfiles", "rollout");
        // Elements 1 to n are read raw; each must be a path without NUL bytes. Every element is
        // popped before the next is pushed, so index 2 keeps pointing at the table.
        if (lua_type(L, 2) != LUA_TTABLE)
            throw ScriptError("dropfiles: expects a table of paths, got " + describe(L, 2));
        std::vector<MSTR> paths;
        for (int i = 1; i <= arrayLength(L, 2); ++i) {
            lua_rawgeti(L, 2, i);
            paths.push_back(FromUTF8(argPath(L, -1, "dropfiles", "path")));
            lua_pop(L, 1);
        }
        HostUI::DropFiles(r, paths);
        return 0;
    });
}

// Maps a script button name to its dialog result id; an unknown name raises an error listing the
// accepted names.
int buttonId(const std::string& name) {
    static const std::pair<const char*, int> names[] = {
        {"ok", IDOK},         {"cancel", IDCANCEL}, {"abort", IDABORT}, {"retry", IDRETRY},
        {"ignore", IDIGNORE}, {"yes", IDYES},       {"no", IDNO}};
    for (auto& [n, id] : names)
        if (name == n) return id;
    throw ScriptError("answer: unknown button '" + name + "' (ok, cancel, abort, retry, ignore, yes, no)");
}

// Reverse of buttonId for reporting; any id outside this list reads as "none".
const char* buttonName(int id) {
    switch (id) {
    case IDOK:
        return "ok";
    case IDCANCEL:
        return "cancel";
    case IDABORT:
        return "abort";
    case IDRETRY:
        return "retry";
    case IDIGNORE:
        return "ignore";
    case IDYES:
        return "yes";
    case IDNO:
        return "no";
    default:
        return "none";
    }
}

// Raw read of a required string field of the table at t; a missing field is nil, so argString
// throws with the key as the argument name.
std::string field(lua_State* L, int t, const char* key, const char* fn) {
    rawField(L, t, key);
    std::string s = argString(L, -1, fn, key);
    lua_pop(L, 1);
    return s;
}

// Maps mouse message names to the MOUSE_* codes given to creation procedures; an unknown name
// raises an error.
int mouseMsg(const std::string& name) {
    static const std::pair<const char*, int> names[] = {
        {"point", MOUSE_POINT}, {"move", MOUSE_MOVE},         {"freemove", MOUSE_FREEMOVE},
        {"abort", MOUSE_ABORT}, {"dblclick", MOUSE_DBLCLICK}, {"propclick", MOUSE_PROPCLICK}};
    for (auto& [n, m] : names)
        if (name == n) return m;
    throw ScriptError("creation step: unknown mouse message '" + name +
                      "' (point, move, freemove, abort, ...)");
}

// Steps as {{"point", x, y}, {"move", x, y}, ...}.
std::vector<HostUI::CreationStep> creationSteps(lua_State* L, int idx, const char* fn) {
    // The index is made absolute because the loop pushes values, which would shift a relative
    // index such as -1.
    idx = lua_absindex(L, idx);
    if (lua_type(L, idx) != LUA_TTABLE)
        throw ScriptError(std::string(fn) + ": steps must be a table, got " + describe(L, idx));
    std::vector<HostUI::CreationStep> steps;
    for (int i = 1; i <= arrayLength(L, idx); ++i) {
        lua_rawgeti(L, idx, i);
        // s records the step's stack slot, so settop(s - 1) later drops the step table and its
        // three fields in one call.
        int s = lua_gettop(L);
        if (lua_type(L, s) != LUA_TTABLE)
            throw ScriptError(std::string(fn) + ": step " + std::to_string(i) + " must be {msg, x, y}");
        HostUI::CreationStep step;
        lua_rawgeti(L, s, 1);
        // Each step is {msg, x, y}: {"point", 100, 40} becomes MOUSE_POINT at pixel (100, 40).
        step.msg = mouseMsg(argString(L, -1, fn, "step message"));
        lua_rawgeti(L, s, 2);
        lua_rawgeti(L, s, 3);
        step.m = IPoint2(argInt(L, -2, fn, "step x"), argInt(L, -1, fn, "step y"));
        lua_settop(L, s - 1);
        steps.push_back(step);
    }
    return steps;
}

// Dialog actions as {{control [, value]}, ...}: control an id or a label; value a number or boolean
// (set), a string (typed and entered), none (a click).
std::vector<HostUI::DialogStep> dialogSteps(lua_State* L, int idx, const char* fn) {
    // Absolute for the same reason as in creationSteps, since the loop pushes values above idx.
    idx = lua_absindex(L, idx);
    if (lua_type(L, idx) != LUA_TTABLE)
        throw ScriptError(std::string(fn) + ": actions must be a table, got " + describe(L, idx));
    std::vector<HostUI::DialogStep> steps;
    for (int i = 1; i <= arrayLength(L, idx); ++i) {
        lua_rawgeti(L, idx, i);
        const int s = lua_gettop(L);
        if (lua_type(L, s) != LUA_TTABLE)
            throw ScriptError(std::string(fn) + ": action " + std::to_string(i) +
                              " must be {control [, value]}, got " + describe(L, s));
        HostUI::DialogStep step;
        lua_rawgeti(L, s, 1);
        // A string first element names the control by its label; anything else must be an integer
        // control id.
        if (lua_type(L, -1) == LUA_TSTRING)
            step.label = toWide(L, -1);
        else
            step.id = argInt(L, -1, fn, "action control");
        lua_rawgeti(L, s, 2);
        // The second element decides the action: nil leaves a click, a boolean becomes 1.0 or 0.0,
        // a string is text to enter, and anything else must be a finite float, so {"From:", 5}
        // sets 5.0.
        switch (lua_type(L, -1)) {
        case LUA_TNIL:
            break;
        case LUA_TBOOLEAN:
            step.value = lua_toboolean(L, -1) ? 1.0 : 0.0;
            break;
        case LUA_TSTRING:
            step.text = toWide(L, -1);
            break;
        default:
            step.value = argFloat(L, -1, fn, "action value");
        }
        // Drops the action table and both of its fields in one call.
        lua_settop(L, s - 1);
        steps.push_back(std::move(step));
    }
    return steps;
}

// answer{kind = ..., ...}: queues what the next dialog of that kind answers.
//   {kind="messagebox", button="yes"}  {kind="file", path=..., gamma=2.2}  {kind="directory", path=...}
//   {kind="cancel", of="file"}  {kind="popup", index=2}  {kind="color", color=color(1,0,0)}
//   {kind="exclusion", nodes={...}, include=true}  {kind="pick", node=n}  {kind="creation", steps={...}}
//   {kind="browse", class="QuenraColor"}  {kind="browse", object=map}
//   {kind="dialog", title="Create Proxy", actions={{"Custom Frame Range"}, {"From:", 5}, {"Create"}}}
int lAnswer(lua_State* L) {
    return guarded(L, [&] {
        // kind is required and read raw. Each branch below reads only the fields its kind uses and
        // builds the Answer, which is queued only after every field has been parsed, so an error
        // in any field queues nothing.
        if (lua_type(L, 1) != LUA_TTABLE) throw ScriptError("answer: expects a table, got " + describe(L, 1));
        std::string kind = field(L, 1, "kind", "answer");
        HostUI::Answer a;
        if (kind == "messagebox") {
            a = HostUI::Answer::MessageBox(buttonId(field(L, 1, "button", "answer")));
        } else if (kind == "file") {
            // gamma is optional: nil leaves it empty, and any other value must be a finite float.
            rawField(L, 1, "gamma");
            std::optional<float> gamma;
            if (!lua_isnil(L, -1)) gamma = argFloat(L, -1, "answer", "gamma");
            lua_pop(L, 1);
            std::string path = field(L, 1, "path", "answer");
            // A path holding a NUL byte is refused before it is converted.
            checkPath(path, "answer: path");
            a = HostUI::Answer::File(FromUTF8(path), gamma);
        } else if (kind == "directory") {
            std::string path = field(L, 1, "path", "answer");
            checkPath(path, "answer: path");
            a = HostUI::Answer::Directory(FromUTF8(path));
        } else if (kind == "cancel") {
            std::string of = field(L, 1, "of", "answer");
            // Only these kinds can be cancelled; messagebox, pick and creation have no entry here.
            static const std::pair<const char*, HostUI::AnswerKind> kinds[] = {
                {"file", HostUI::AnswerKind::File},           {"directory", HostUI::AnswerKind::Directory},
                {"popup", HostUI::AnswerKind::Popup},         {"color", HostUI::AnswerKind::Color},
                {"exclusion", HostUI::AnswerKind::Exclusion}, {"browse", HostUI::AnswerKind::Browse},
                {"dialog", HostUI::AnswerKind::Dialog}};
            bool found = false;
            for (auto& [n, k] : kinds)
                if (of == n) a = HostUI::Answer::Cancel(k), found = true;
            if (!found)
                throw ScriptError("answer: cannot cancel '" + of +
                                  "' (file, directory, popup, color, exclusion, browse, dialog)");
        } else if (kind == "popup") {
            rawField(L, 1, "index");
            // index is required and must be an integer; it is passed on as given.
            a = HostUI::Answer::Popup(argInt(L, -1, "answer", "index"));
            lua_pop(L, 1);
        } else if (kind == "color") {
            rawField(L, 1, "color");
            float v[4];
            int n = 0;
            if (!toVec(L, -1, v, n))
                throw ScriptError("answer: color must be a color, got " + describe(L, -1));
            lua_pop(L, 1);
            // As in setswatch, a three-component colour gets alpha 1.
            a = HostUI::Answer::Color(AColor(v[0], v[1], v[2], n == 4 ? v[3] : 1.f));
        } else if (kind == "exclusion") {
            std::vector<INode*> nodes;
            rawField(L, 1, "nodes");
            // nodes is optional: a missing or non-table value gives an empty list, and entries
            // that come back null are left out.
            if (lua_type(L, -1) == LUA_TTABLE) {
                int t = lua_gettop(L);
                for (int i = 1; i <= arrayLength(L, t); ++i) {
                    lua_rawgeti(L, t, i);
                    INode* n = objectAs<INode>(L, -1, "answer", "exclusion entry", "a node");
                    if (n) nodes.push_back(n);
                    lua_pop(L, 1);
                }
            }
            lua_pop(L, 1);
            rawField(L, 1, "include");
            // include follows Lua truthiness: missing or false is false, any other value is true.
            bool include = lua_toboolean(L, -1) != 0;
            lua_pop(L, 1);
            a = HostUI::Answer::Exclusion(std::move(nodes), include);
        } else if (kind == "pick") {
            rawField(L, 1, "node");
            // A nil node passes null to Pick.
            INode* n = objectAs<INode>(L, -1, "answer", "node", "a node");
            lua_pop(L, 1);
            a = HostUI::Answer::Pick(n);
        } else if (kind == "creation") {
            rawField(L, 1, "steps");
            // creationSteps throws if steps is missing or not a table.
            a = HostUI::Answer::Creation(creationSteps(L, -1, "answer"));
            lua_pop(L, 1);
        } else if (kind == "dialog") {
            MSTR title;
            // title is optional and stays empty when absent; actions likewise defaults to no
            // steps.
            if (rawField(L, 1, "title") != LUA_TNIL) title = FromUTF8(argString(L, -1, "answer", "title"));
            lua_pop(L, 1);
            rawField(L, 1, "actions");
            a = HostUI::Answer::Dialog(title, lua_isnil(L, -1) ? std::vector<HostUI::DialogStep>{}
                                                               : dialogSteps(L, -1, "answer"));
            lua_pop(L, 1);
        } else if (kind == "browse") {
            // An object field takes precedence over class; only when object is absent is class
            // required.
            if (rawField(L, 1, "object") != LUA_TNIL) {
                ReferenceTarget* t = toObject(L, -1, "answer", "object");
                lua_pop(L, 1);
                if (!t) throw ScriptError("answer: object must be a material or map");
                a = HostUI::Answer::Browse(t);
            } else {
                lua_pop(L, 1);
                a = HostUI::Answer::Browse(FromUTF8(field(L, 1, "class", "answer")));
            }
        } else {
            throw ScriptError(
                "answer: unknown kind '" + kind +
                "' (messagebox, file, directory, cancel, popup, color, exclusion, pick, creation, browse, "
                "dialog)");
        }
        HostUI::QueueAnswer(std::move(a));
        return 0;
    });
}

int lPendingAnswers(lua_State* L) {
    return guarded(L, [&] {
        // The count of queued answers not yet used.
        lua_pushinteger(L, lua_Integer(HostUI::PendingAnswers()));
        return 1;
    });
}

int lClearAnswers(lua_State* L) {
    return guarded(L, [&] {
        HostUI::ClearAnswers();
        return 0;
    });
}

// querybox(text [, caption]): a yes/no question in a message box owned by the main window, as the
// host's own scripts ask one; true for yes. Scripted answers and quiet mode apply as to any box.
int lQueryBox(lua_State* L) {
    return guarded(L, [&] {
        MSTR text = toWide(L, 1);
        // The caption defaults to "Question" when absent or nil.
        MSTR caption = lua_isnoneornil(L, 2) ? MSTR(L"Question") : toWide(L, 2);
        int r = MessageBox(HostUI::MainWindow(), text.c_str(), caption.c_str(), MB_YESNO | MB_ICONQUESTION);
        // Any result other than IDYES gives false.
        lua_pushboolean(L, r == IDYES);
        return 1;
    });
}

// messageboxes(): every message box shown (or suppressed) so far.
int lMessageBoxes(lua_State* L) {
    return guarded(L, [&] {
        // Each record becomes a table: type is the box's raw style flags and result the button
        // name from buttonName.
        auto boxes = HostUI::MessageBoxes();
        lua_createtable(L, int(boxes.size()), 0);
        for (size_t i = 0; i < boxes.size(); ++i) {
            const auto& b = boxes[i];
            lua_newtable(L);
            pushWide(L, b.caption.c_str());
            lua_setfield(L, -2, "caption");
            pushWide(L, b.text.c_str());
            lua_setfield(L, -2, "text");
            lua_pushinteger(L, lua_Integer(b.type));
            lua_setfield(L, -2, "type");
            lua_pushstring(L, buttonName(b.result));
            lua_setfield(L, -2, "result");
            lua_pushboolean(L, b.suppressed);
            lua_setfield(L, -2, "suppressed");
            lua_pushboolean(L, b.scripted);
            lua_setfield(L, -2, "scripted");
            lua_rawseti(L, -2, lua_Integer(i + 1));
        }
        return 1;
    });
}

int lDialogs(lua_State* L) {
    return guarded(L, [&] {
        // Each record becomes a table, and controls is added only for modal dialogs, from their
        // recorded control states.
        auto dialogs = HostUI::Dialogs();
        lua_createtable(L, int(dialogs.size()), 0);
        for (size_t i = 0; i < dialogs.size(); ++i) {
            const auto& d = dialogs[i];
            lua_newtable(L);
            lua_pushstring(L, HostUI::DialogKindName(d.kind));
            lua_setfield(L, -2, "kind");
            pushWide(L, d.title.c_str());
            lua_setfield(L, -2, "title");
            pushWide(L, d.detail.c_str());
            lua_setfield(L, -2, "detail");
            pushWides(L, d.items);
            lua_setfield(L, -2, "items");
            lua_pushboolean(L, d.ok);
            lua_setfield(L, -2, "ok");
            pushWide(L, d.result.c_str());
            lua_setfield(L, -2, "result");
            if (d.kind == HostUI::DialogKind::Modal) {
                lua_createtable(L, int(d.controls.size()), 0);
                for (size_t k = 0; k < d.controls.size(); ++k) {
                    pushControlState(L, d.controls[k]);
                    lua_rawseti(L, -2, lua_Integer(k + 1));
                }
                lua_setfield(L, -2, "controls");
            }
            lua_rawseti(L, -2, lua_Integer(i + 1));
        }
        return 1;
    });
}

// postedmessages(["mtleditor" | "main"]): messages posted to the material editor (default) or the
// main window since the last clearrecords(): {msg, wparam, lparam} each; an lparam that is the
// material or map the editor shows comes back as that object, any other as a number.
int lPostedMessages(lua_State* L) {
    return guarded(L, [&] {
        // The window defaults to the material editor; only the two names are accepted.
        std::string which = lua_isnoneornil(L, 1) ? "mtleditor" : argString(L, 1, "postedmessages", "window");
        HWND wnd = nullptr;
        if (which == "mtleditor")
            wnd = HostUI::MtlEditorHWnd();
        else if (which == "main")
            wnd = HostUI::MainWindow();
        else
            throw ScriptError("postedmessages: window must be \"mtleditor\" or \"main\", got \"" + which +
                              "\"");
        auto posted = HostUI::PostedMessages(wnd);
        lua_createtable(L, int(posted.size()), 0);
        for (size_t i = 0; i < posted.size(); ++i) {
            lua_newtable(L);
            lua_pushinteger(L, lua_Integer(posted[i].msg));
            lua_setfield(L, -2, "msg");
            lua_pushinteger(L, lua_Integer(posted[i].wParam));
            lua_setfield(L, -2, "wparam");
            // The object the editor shows is fetched per message. lParam is compared with it cast
            // both to Mtl and to Texmap, since under multiple inheritance the two base pointers of
            // one object can differ; without an editor dialog every lParam is a number.
            ParamDlg* dlg = HostUI::MtlEditorDlg();
            ReferenceTarget* shown = dlg ? dlg->GetThing() : nullptr;
            auto* mtl = dynamic_cast<Mtl*>(shown);
            auto* map = dynamic_cast<Texmap*>(shown);
            if (shown && (posted[i].lParam == LPARAM(mtl) || posted[i].lParam == LPARAM(map)))
                pushObject(L, shown);
            else
                lua_pushinteger(L, lua_Integer(posted[i].lParam));
            lua_setfield(L, -2, "lparam");
            lua_rawseti(L, -2, lua_Integer(i + 1));
        }
        return 1;
    });
}

int lClearRecords(lua_State* L) {
    return guarded(L, [&] {
        HostUI::ClearRecords();
        return 0;
    });
}

// picknode(node): offers node to the active pick mode as a click would; returns whether it was taken.
int lPickNode(lua_State* L) {
    return guarded(L, [&] {
        INode* n = objectAs<INode>(L, 1, "picknode", "node", "a node");
        // objectAs yields null for nil, so a missing node becomes an explicit error.
        if (!n) throw ScriptError("picknode: needs a node");
        lua_pushboolean(L, HostUI::PickNode(n));
        return 1;
    });
}

int lProgress(lua_State* L) {
    return guarded(L, [&] {
        // Copies the progress record into a table.
        HostUI::ProgressState p = HostUI::Progress();
        lua_newtable(L);
        lua_pushboolean(L, p.active);
        lua_setfield(L, -2, "active");
        pushWide(L, p.title.c_str());
        lua_setfield(L, -2, "title");
        lua_pushinteger(L, p.percent);
        lua_setfield(L, -2, "percent");
        lua_pushboolean(L, p.cancelled);
        lua_setfield(L, -2, "cancelled");
        lua_pushinteger(L, p.updates);
        lua_setfield(L, -2, "updates");
        lua_pushinteger(L, p.starts);
        lua_setfield(L, -2, "starts");
        return 1;
    });
}

// setcancel(on): the host's cancel flag (the user pressing Escape), which long viewport work polls;
// returns the flag it replaced.
int lSetCancel(lua_State* L) {
    return guarded(L, [&] {
        Interface* ip = GetCOREInterface();
        // The old flag is read before SetCancel so the value it replaced can be returned.
        const bool was = ip->GetCancel() != FALSE;
        ip->SetCancel(argBool(L, 1, "setcancel", "on") ? TRUE : FALSE);
        lua_pushboolean(L, was);
        return 1;
    });
}

int lCancelProgressAfter(lua_State* L) {
    return guarded(L, [&] {
        // The update count must be an integer that fits an int.
        HostUI::CancelProgressAfter(argInt(L, 1, "cancelprogressafter", "updates"));
        return 0;
    });
}

// createinteractive(className, steps [, view]): creates an object with its creation mouse procedure
// fed by steps in a viewport; returns its node, or nil when the creation was aborted.
int lCreateInteractive(lua_State* L) {
    return guarded(L, [&] {
        std::string name = argString(L, 1, "createinteractive", "class name");
        // The steps are parsed before any object is created, so malformed steps leave the scene
        // unchanged.
        auto steps = creationSteps(L, 2, "createinteractive");
        Interface* ip = GetCOREInterface();
        // Without a view argument the active viewport is used; an id that names no viewport fails
        // the IsAlive check.
        ViewExp& vp = lua_isnoneornil(L, 3) ? ip->GetActiveViewExp()
                                            : ip->GetViewExpByID(argInt(L, 3, "createinteractive", "view"));
        if (!vp.IsAlive()) throw ScriptError("createinteractive: no such viewport");
        ClassDesc* cd = ClassDirectory::Get().FindByName(name);
        if (!cd) throw ScriptError("createinteractive: no class named '" + name + "' is loaded");
        // The created instance must be a scene Object; any other class raises an error.
        auto* obj = dynamic_cast<Object*>(static_cast<Animatable*>(cd->Create(FALSE)));
        if (!obj) throw ScriptError("createinteractive: " + name + " is not a scene object");
        CreateMouseCallBack* cb = obj->GetCreateMouseCallBack();
        if (!cb) {
            // Without a mouse procedure the new object is deleted before any node is made for it.
            obj->DeleteThis();
            throw ScriptError("createinteractive: " + name + " has no creation procedure");
        }
        // The node exists before the steps run so the callback can move it whenever the procedure
        // reports a new matrix.
        INode* node = ip->CreateObjectNode(obj);
        Matrix3 mat;
        int result = HostUI::RunCreation(cb, &vp, mat, steps,
                                         [&](const Matrix3& m) { node->SetNodeTM(ip->GetTime(), m); });
        // An aborted creation deletes the node and returns no values, which a script reads as nil.
        if (result == CREATE_ABORT) {
            ip->DeleteNode(node, FALSE);
            return 0;
        }
        // The final matrix from RunCreation is applied at the current time before the node is
        // returned.
        node->SetNodeTM(ip->GetTime(), mat);
        pushObject(L, node);
        return 1;
    });
}

// Redraws a viewport as the host does (its recording starts afresh); items: the render items drawn.
GraphicsWindow* drawScene(lua_State* L, int viewArg, const char* fn,
                          std::vector<HostUI::ViewportRenderItem>* items = nullptr) {
    Interface* ip = GetCOREInterface();
    // The view is chosen as in the other viewport functions. The drawn items are handed out only
    // when items is given, and the returned window holds the fresh recording that snapshot and
    // viewportprimitives read.
    ViewExp& vp = lua_isnoneornil(L, viewArg) ? ip->GetActiveViewExp()
                                              : ip->GetViewExpByID(argInt(L, viewArg, fn, "view"));
    if (!vp.IsAlive()) throw ScriptError(std::string(fn) + ": no such viewport");
    std::vector<HostUI::ViewportRenderItem> drawn = HostUI::DrawViewport(&vp);
    if (items) *items = std::move(drawn);
    return vp.getGW();
}

// retainedmode([on]): whether the viewports run in retained mode; with on, switches it and answers
// the mode it replaced.
int lRetainedMode(lua_State* L) {
    return guarded(L, [&] {
        // The old mode is captured before any switch, so the return value is the previous mode
        // whether or not on is given.
        const bool was = MaxSDK::Graphics::IsRetainedModeEnabled();
        if (!lua_isnoneornil(L, 1))
            MaxSDK::Graphics::SetRetainedModeEnabled(argBool(L, 1, "retainedmode", "on"));
        lua_pushboolean(L, was);
        return 1;
    });
}

// renderitems([view]): redraws a viewport like snapshot and lists the render items it drew in
// retained mode: node, numverts, numfaces, color (the object's), shown (the colour drawn), min and
// max (the item's box in world space).
int lRenderItems(lua_State* L) {
    return guarded(L, [&] {
        std::vector<HostUI::ViewportRenderItem> items;
        drawScene(L, 1, "renderitems", &items);
        // Boxes are taken at the interface's current time: each item's mesh is transformed into
        // world space by its node's object matrix.
        const TimeValue t = GetCOREInterface()->GetTime();
        lua_createtable(L, int(items.size()), 0);
        for (size_t i = 0; i < items.size(); ++i) {
            HostUI::ViewportRenderItem& it = items[i];
            // Sized for the seven fields set below; min and max are left out when the box is
            // empty.
            lua_createtable(L, 0, 7);
            pushObject(L, it.node);
            lua_setfield(L, -2, "node");
            lua_pushinteger(L, it.item.mesh.getNumVerts());
            lua_setfield(L, -2, "numverts");
            lua_pushinteger(L, it.item.mesh.getNumFaces());
            lua_setfield(L, -2, "numfaces");
            pushColor(L, it.item.color);
            lua_setfield(L, -2, "color");
            pushColor(L, it.shown);
            lua_setfield(L, -2, "shown");
            Matrix3 tm = it.node->GetObjectTM(t);
            const Box3 box = it.item.mesh.getBoundingBox(&tm);
            if (!box.IsEmpty()) {
                pushPoint3(L, box.pmin);
                lua_setfield(L, -2, "min");
                pushPoint3(L, box.pmax);
                lua_setfield(L, -2, "max");
            }
            lua_rawseti(L, -2, lua_Integer(i + 1));
        }
        return 1;
    });
}

// selectat(x, y [, view [, add]]): the user's click in a viewport at window pixel (x, y); returns the
// nodes it selected.
int lSelectAt(lua_State* L) {
    return guarded(L, [&] {
        IPoint2 m(argInt(L, 1, "selectat", "x"), argInt(L, 2, "selectat", "y"));
        Interface* ip = GetCOREInterface();
        ViewExp& vp = lua_isnoneornil(L, 3) ? ip->GetActiveViewExp()
                                            : ip->GetViewExpByID(argInt(L, 3, "selectat", "view"));
        if (!vp.IsAlive()) throw ScriptError("selectat: no such viewport");
        // add is false when absent or nil; otherwise it must be a boolean.
        bool add = !lua_isnoneornil(L, 4) && argBool(L, 4, "selectat", "add");
        std::vector<INode*> chosen = HostUI::SelectAt(m, &vp, add);
        lua_createtable(L, int(chosen.size()), 0);
        for (size_t i = 0; i < chosen.size(); ++i) {
            pushObject(L, chosen[i]);
            lua_rawseti(L, -2, lua_Integer(i + 1));
        }
        return 1;
    });
}

// worldtoscreen(point [, view]): the window pixel of a world point in a viewport (x, y).
int lWorldToScreen(lua_State* L) {
    return guarded(L, [&] {
        float v[4];
        int n = 0;
        // Only a three-component value is accepted as the point.
        if (!toVec(L, 1, v, n) || n != 3)
            throw ScriptError("worldtoscreen: point must be a point3, got " + describe(L, 1));
        Interface* ip = GetCOREInterface();
        ViewExp& vp = lua_isnoneornil(L, 2) ? ip->GetActiveViewExp()
                                            : ip->GetViewExpByID(argInt(L, 2, "worldtoscreen", "view"));
        if (!vp.IsAlive()) throw ScriptError("worldtoscreen: no such viewport");
        const Point3 p(v[0], v[1], v[2]);
        IPoint3 s;
        // The world point is projected through the viewport's graphics window; only x and y of the
        // result are returned.
        vp.getGW()->wTransPoint(&p, &s);
        lua_pushinteger(L, s.x);
        lua_pushinteger(L, s.y);
        return 2;
    });
}

// snapshot(path [, view]): draws every visible node into a viewport and writes it as a PNG; returns
// the number of primitives drawn.
int lSnapshot(lua_State* L) {
    return guarded(L, [&] {
        std::string path = argPath(L, 1, "snapshot", "path");
        GraphicsWindow* gw = drawScene(L, 2, "snapshot");
        // The image is rasterized from the recording drawScene just made, and the count returned
        // is the number of recorded primitives.
        RasterImage img = gw->rasterize();
        MSTR error;
        if (!img.SavePNG(FromUTF8(path).c_str(), &error)) throw ScriptError("snapshot: " + ToUTF8(error));
        lua_pushinteger(L, lua_Integer(gw->recording().size()));
        return 1;
    });
}

// Script name for each primitive kind; a value outside the switch falls through to "unknown".
const char* primKindName(GWPrimKind k) {
    switch (k) {
    case GWPrimKind::Polyline:
        return "polyline";
    case GWPrimKind::Segments:
        return "segments";
    case GWPrimKind::Marker:
        return "marker";
    case GWPrimKind::Text:
        return "text";
    case GWPrimKind::Triangles:
        return "triangles";
    case GWPrimKind::Mesh:
        return "mesh";
    }
    return "unknown";
}

void pushPoints(lua_State* L, const std::vector<Point3>& pts, const Matrix3* tm) {
    lua_createtable(L, int(pts.size()), 0);
    for (size_t i = 0; i < pts.size(); ++i) {
        // With tm each point is multiplied as a row vector into world space; with null the points
        // are pushed as recorded.
        pushPoint3(L, tm ? pts[i] * *tm : pts[i]);
        lua_rawseti(L, -2, lua_Integer(i + 1));
    }
}

// viewportprimitives([view]): draws the scene like snapshot and returns what was drawn, one table per
// primitive: kind, points (world space; window pixels for screen-space ones), colors (per point, when
// given), linecolor, fillcolor, textcolor, text, closed, screenspace, hittest, numfaces.
int lViewportPrimitives(lua_State* L) {
    return guarded(L, [&] {
        GraphicsWindow* gw = drawScene(L, 1, "viewportprimitives");
        const auto& rec = gw->recording();
        lua_createtable(L, int(rec.size()), 0);
        for (size_t i = 0; i < rec.size(); ++i) {
            const GWPrimitive& p = rec[i];
            lua_createtable(L, 0, 12);
            lua_pushstring(L, primKindName(p.kind));
            lua_setfield(L, -2, "kind");
            // Screen-space primitives keep their recorded window coordinates; all others are moved
            // to world space by their own tm.
            pushPoints(L, p.points, p.screenSpace ? nullptr : &p.tm);
            lua_setfield(L, -2, "points");
            if (!p.colors.empty()) {
                lua_createtable(L, int(p.colors.size()), 0);
                for (size_t k = 0; k < p.colors.size(); ++k) {
                    // Per-point colours are stored as Point3 and converted one component to one
                    // channel.
                    pushColor(L, Color(p.colors[k].x, p.colors[k].y, p.colors[k].z));
                    lua_rawseti(L, -2, lua_Integer(k + 1));
                }
                lua_setfield(L, -2, "colors");
            }
            pushColor(L, p.lineColor);
            lua_setfield(L, -2, "linecolor");
            pushColor(L, p.fillColor);
            lua_setfield(L, -2, "fillcolor");
            pushColor(L, p.textColor);
            lua_setfield(L, -2, "textcolor");
            pushWide(L, p.text.c_str());
            lua_setfield(L, -2, "text");
            lua_pushboolean(L, p.closed);
            lua_setfield(L, -2, "closed");
            lua_pushboolean(L, p.screenSpace);
            lua_setfield(L, -2, "screenspace");
            lua_pushboolean(L, p.hitTest);
            lua_setfield(L, -2, "hittest");
            // numfaces is the size of the recorded face list and is set for every kind.
            lua_pushinteger(L, lua_Integer(p.faces.size()));
            lua_setfield(L, -2, "numfaces");
            lua_rawseti(L, -2, lua_Integer(i + 1));
        }
        return 1;
    });
}

} // namespace

void openUi(lua_State* L) {
    static const luaL_Reg fns[] = {
        {"editobject", lEditObject},
        {"selectat", lSelectAt},
        {"worldtoscreen", lWorldToScreen},
        {"endedit", lEndEdit},
        {"mtleditor", lMtlEditor},
        {"closemtleditor", lCloseMtlEditor},
        {"rollouts", lRollouts},
        {"rollout", lRollout},
        {"rolloutinfo", lRolloutInfo},
        {"setrolloutopen", lSetRolloutOpen},
        {"control", lControl},
        {"controlstate", lControlState},
        {"click", lClick},
        {"rightclick", lRightClick},
        {"setvalue", lSetValue},
        {"selectitem", lSelectItem},
        {"entertext", lEnterText},
        {"setswatch", lSetSwatch},
        {"dropon", lDropOn},
        {"dropfiles", lDropFiles},
        {"answer", lAnswer},
        {"pendinganswers", lPendingAnswers},
        {"clearanswers", lClearAnswers},
        {"messageboxes", lMessageBoxes},
        {"querybox", lQueryBox},
        {"dialogs", lDialogs},
        {"clearrecords", lClearRecords},
        {"postedmessages", lPostedMessages},
        {"picknode", lPickNode},
        {"progress", lProgress},
        {"cancelprogressafter", lCancelProgressAfter},
        {"setcancel", lSetCancel},
        {"createinteractive", lCreateInteractive},
        {"snapshot", lSnapshot},
        {"retainedmode", lRetainedMode},
        {"renderitems", lRenderItems},
        {"viewportprimitives", lViewportPrimitives},
        {nullptr, nullptr},
    };
    // Each entry becomes a global function of the same name; the loop stops at the null entry.
    for (const luaL_Reg* f = fns; f->name; ++f)
        setGlobal(L, f->name, f->func);
}

} // namespace qmax
