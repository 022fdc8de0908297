/*
 * Binds scene-level host features to Lua: node properties through a property provider (nodeGet and
 * nodeSet), shared node methods, and global functions for nodes, scene and object files, file
 * search paths, time, frame rate, animation range, units and quiet mode. openScene registers all
 * of them. Each script-facing function runs its body through guarded and reports bad input by
 * throwing ScriptError. Node properties are read and written at the host's current time, from
 * currentTime, which is also declared for the other binding modules. Setters check a value's type
 * and finiteness before they change the scene.
 */
#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <assetmanagement.h>
#include <inode.h>
#include <maxapi.h>
#include <object.h>
#include <sceneio.h>
#include "LuaObjects.h"

namespace qmax {
namespace {

// The core interface is fetched on each use rather than stored.
Interface* ip() { return GetCOREInterface(); }

// selfObject runs only for its check that argument 1 is present and not deleted, and its result is
// discarded. objectAs then narrows to INode, so a node method called on another kind of object
// fails with a message naming "a node".
INode* selfNode(lua_State* L, const char* fn) {
    selfObject(L, fn);
    return objectAs<INode>(L, 1, fn, "object", "a node");
}

// A wire color packs red in the low byte, green in the next and blue in the third; each byte is
// scaled to 0..1, so 0x0000FF gives (1,0,0).
Color fromWire(DWORD c) {
    return Color(float(c & 255) / 255.f, float((c >> 8) & 255) / 255.f, float((c >> 16) & 255) / 255.f);
}
// Reverses fromWire: each channel is clamped to 0..1, scaled to 255 and rounded, so 0.5 becomes
// lround(127.5) = 128 and -0.2 becomes 0. Out-of-range channels are clamped, not rejected.
DWORD toWire(const Color& c) {
    auto ch = [](float v) { return int(std::lround(std::clamp(v, 0.f, 1.f) * 255.f)); };
    return MakeWireColor(ch(c.r), ch(c.g), ch(c.b));
}

// Requires exactly three components, all finite; a four-component vector is rejected.
Point3 argPoint(lua_State* L, int idx, const std::string& who) {
    float c[4];
    int n = 0;
    if (!toVec(L, idx, c, n) || n != 3) throw ScriptError(who + " expects point3, got " + describe(L, idx));
    checkFinite(c, 3, who);
    return {c[0], c[1], c[2]};
}

// Only the first three components are checked for finiteness, and they become r, g and b.
Color argColor(lua_State* L, int idx, const std::string& who) {
    float c[4];
    int n = 0;
    if (!toVec(L, idx, c, n)) throw ScriptError(who + " expects color, got " + describe(L, idx));
    checkFinite(c, 3, who);
    return {c[0], c[1], c[2]};
}

// Strict boolean: nil, numbers and strings are rejected instead of following Lua truthiness.
bool argFlag(lua_State* L, int idx, const std::string& who) {
    if (lua_type(L, idx) != LUA_TBOOLEAN)
        throw ScriptError(who + " expects boolean, got " + describe(L, idx));
    return lua_toboolean(L, idx) != 0;
}

// The parent a script sees: nil for top-level nodes (whose parent is the scene root).
INode* visibleParent(INode* n) {
    INode* p = n->GetParentNode();
    return p && !p->IsRootNode() ? p : nullptr;
}

using BoolGet = BOOL (INode::*)() const;
using BoolSet = void (INode::*)(BOOL);
// Pairs a script key with a getter and setter, so nodeGet and nodeSet can handle boolean node
// properties in one loop. Adding a row adds a property that can be both read and written.
struct NodeFlag {
    const char* name;
    BoolGet get;
    BoolSet set;
};
// Keys are lowercase and are compared exactly against the script's key.
const NodeFlag nodeFlags[] = {
    {"renderable", &INode::Renderable, &INode::SetRenderable},
    {"castshadows", &INode::CastShadows, &INode::SetCastShadows},
    {"receiveshadows", &INode::RcvShadows, &INode::SetRcvShadows},
    {"primaryvisibility", &INode::GetPrimaryVisibility, &INode::SetPrimaryVisibility},
    {"secondaryvisibility", &INode::GetSecondaryVisibility, &INode::SetSecondaryVisibility},
};

// Returns false only when t is not a node, so other providers can answer for other objects. On a
// node, an unknown key throws instead of returning false. Time-dependent values such as transform,
// pos and visibility are taken at the current time.
bool nodeGet(lua_State* L, ReferenceTarget* t, const std::string& key) {
    auto* n = dynamic_cast<INode*>(t);
    if (!n) return false;
    TimeValue now = currentTime();
    if (key == "name")
        pushWide(L, n->GetName());
    else if (key == "handle")
        lua_pushinteger(L, lua_Integer(n->GetHandle()));
    else if (key == "transform")
        pushMatrix3(L, n->GetNodeTM(now));
    else if (key == "pos")
        pushPoint3(L, n->GetNodeTM(now).GetTrans());
    else if (key == "transformkeys") {
        // The transform key times become a 1-based array of tick values.
        const std::vector<TimeValue> times = n->GetTMKeyTimes();
        lua_createtable(L, int(times.size()), 0);
        for (size_t i = 0; i < times.size(); ++i) {
            lua_pushinteger(L, times[i]);
            lua_rawseti(L, -2, lua_Integer(i + 1));
        }
    } else if (key == "objecttransform")
        pushMatrix3(L, n->GetObjectTM(now));
    else if (key == "objectoffsetpos")
        pushPoint3(L, n->GetObjOffsetPos());
    else if (key == "object")
        pushObject(L, n->GetObjectRef());
    else if (key == "baseobject")
        pushObject(L, n->GetObjectRef() ? n->GetObjectRef()->FindBaseObject() : nullptr);
    else if (key == "material")
        pushObject(L, n->GetMtlRef());
    else if (key == "parent")
        pushObject(L, visibleParent(n));
    else if (key == "target")
        pushObject(L, n->GetTarget());
    else if (key == "wirecolor")
        pushColor(L, fromWire(n->GetWireColor()));
    else if (key == "visibility")
        lua_pushnumber(L, n->GetVisibility(now));
    else if (key == "hidden")
        lua_pushboolean(L, n->IsHidden());
    else if (key == "frozen")
        lua_pushboolean(L, n->IsFrozen());
    else if (key == "selected")
        lua_pushboolean(L, n->Selected());
    else if (key == "isgrouphead")
        lua_pushboolean(L, n->IsGroupHead() || n->IsOpenGroupHead());
    else if (key == "isgroupmember")
        lua_pushboolean(L, n->IsGroupMember() || n->IsOpenGroupMember());
    else if (key == "children") {
        // Lists direct children only, in the host's child order; nodes() gives the whole tree.
        lua_createtable(L, n->NumberOfChildren(), 0);
        for (int i = 0; i < n->NumberOfChildren(); ++i) {
            pushObject(L, n->GetChildNode(i));
            lua_rawseti(L, -2, i + 1);
        }
    } else if (key == "modifiers") {
        // Only a derived object has a modifier stack. A node whose object is plain, or missing,
        // yields an empty table.
        auto* d = dynamic_cast<IDerivedObject*>(n->GetObjectRef());
        int count = d ? d->NumModifiers() : 0;
        lua_createtable(L, count, 0);
        for (int i = 0; i < count; ++i) {
            pushObject(L, d->GetModifier(i));
            lua_rawseti(L, -2, i + 1);
        }
    } else {
        // Any key not matched above is looked up in nodeFlags before the node is declared to lack
        // it.
        for (const NodeFlag& f : nodeFlags) {
            if (key != f.name) continue;
            lua_pushboolean(L, (n->*f.get)());
            return true;
        }
        throw ScriptError("node has no property '" + key + "'");
    }
    return true;
}

// Like nodeGet, this returns false only for non-nodes. Each branch reads and checks its value
// before its first change to the node, so a rejected value leaves the node as it was.
bool nodeSet(lua_State* L, ReferenceTarget* t, const std::string& key, int idx) {
    auto* n = dynamic_cast<INode*>(t);
    if (!n) return false;
    std::string who = "node." + key;
    TimeValue now = currentTime();
    if (key == "name") {
        if (lua_type(L, idx) != LUA_TSTRING)
            throw ScriptError(who + " expects string, got " + describe(L, idx));
        n->SetName(toStoredText(L, idx, who).c_str());
    } else if (key == "transform") {
        Matrix3 m;
        if (!toMatrix3(L, idx, m)) throw ScriptError(who + " expects matrix3, got " + describe(L, idx));
        // All four rows are checked, including the translation row, and errors name rows 1 to 4.
        for (int r = 0; r < 4; ++r)
            checkFinite(&m.GetRow(r).x, 3, who + " row " + std::to_string(r + 1));
        n->SetNodeTM(now, m);
    } else if (key == "pos") {
        // Only the translation of the current world transform is replaced; rotation and scale are
        // kept.
        Matrix3 m = n->GetNodeTM(now);
        m.SetTrans(argPoint(L, idx, who));
        n->SetNodeTM(now, m);
    } else if (key == "objectoffsetpos") {
        n->SetObjOffsetPos(argPoint(L, idx, who));
    } else if (key == "material") {
        ReferenceTarget* m = toObject(L, idx, who.c_str(), "value");
        // nil passes the check, so assigning nil calls SetMtlRef with null to remove the material.
        if (m && m->SuperClassID() != MATERIAL_CLASS_ID)
            throw ScriptError(who + " expects material, got " + describe(L, idx));
        n->SetMtlRef(m);
    } else if (key == "parent") {
        // The walk starts at the new parent and climbs to the root. Meeting n means n would end up
        // below itself, for example when a child is made its parent's parent. nil detaches n back
        // to top level, and the 1 passed to both calls keeps its world placement.
        INode* p = objectAs<INode>(L, idx, who.c_str(), "value", "a node");
        for (INode* a = p; a; a = a->GetParentNode())
            if (a == n) throw ScriptError(who + ": a node cannot be its own ancestor");
        if (p)
            p->AttachChild(n, 1);
        else
            n->Detach(now, 1);
    } else if (key == "target") {
        // nil clears the target directly; a node is bound through the host interface.
        INode* target = objectAs<INode>(L, idx, who.c_str(), "value", "a node");
        if (target)
            ip()->BindToTarget(n, target);
        else
            n->SetTarget(nullptr);
    } else if (key == "wirecolor") {
        n->SetWireColor(toWire(argColor(L, idx, who)));
    } else if (key == "visibility") {
        n->SetVisibility(now, argFloat(L, idx, who.c_str(), "value"));
    } else if (key == "hidden") {
        n->Hide(argFlag(L, idx, who));
    } else if (key == "frozen") {
        n->Freeze(argFlag(L, idx, who));
    } else if (key == "selected") {
        // true adds n to the current selection and keeps the other selected nodes. false first
        // copies every other selected node, because clearing the selection changes what GetSelNode
        // returns; it then clears and reselects that copy.
        if (argFlag(L, idx, who))
            ip()->SelectNode(n, 0);
        else {
            std::vector<INode*> keep;
            for (int i = 0; i < ip()->GetSelNodeCount(); ++i)
                if (ip()->GetSelNode(i) != n) keep.push_back(ip()->GetSelNode(i));
            ip()->ClearNodeSelection(FALSE);
            for (INode* k : keep)
                ip()->SelectNode(k, 0);
        }
    } else {
        // Boolean flags are set through the member-function pointer; argFlag rejects non-booleans
        // before the call.
        for (const NodeFlag& f : nodeFlags) {
            if (key != f.name) continue;
            (n->*f.set)(argFlag(L, idx, who));
            return true;
        }
        throw ScriptError("node has no property '" + key + "' to set");
    }
    return true;
}

// node:addmodifier(mod): puts mod on top of the node's modifier stack.
int mAddModifier(lua_State* L) {
    // If the node's object is not already a derived object, it is wrapped in a new one and that
    // becomes the node's object, so a node with a bare object gets a modifier stack. A node with
    // no object is rejected.
    return guarded(L, [&] {
        INode* n = selfNode(L, "addmodifier");
        auto* mod = objectAs<Modifier>(L, 2, "addmodifier", "modifier", "a modifier");
        if (!mod) throw ScriptError("addmodifier: needs a modifier");
        auto* d = dynamic_cast<IDerivedObject*>(n->GetObjectRef());
        if (!d) {
            if (!n->GetObjectRef()) throw ScriptError("addmodifier: the node has no object");
            d = CreateDerivedObject(n->GetObjectRef());
            n->SetObjectRef(d);
        }
        d->AddModifier(mod);
        return 0;
    });
}

// node:attach(child): child keeps its world placement.
int mAttach(lua_State* L) {
    return guarded(L, [&] {
        INode* n = selfNode(L, "attach");
        INode* c = objectAs<INode>(L, 2, "attach", "child", "a node");
        if (!c) throw ScriptError("attach: needs a child node");
        // Climbs from n to the root. If c is n itself or any ancestor of n, attaching it would
        // form a cycle.
        for (INode* a = n; a; a = a->GetParentNode())
            if (a == c) throw ScriptError("attach: a node cannot be attached below itself");
        n->AttachChild(c, 1);
        return 0;
    });
}

// node:worldboundingbox(): the world box of the node's object with its modifiers' gizmos (min, max;
// nothing when empty), as viewports frame it.
int mWorldBoundingBox(lua_State* L) {
    // Starts with the object's world box and adds the box of each modifier that is enabled both
    // overall and in views, skipping empty boxes. The result is two point3 values, or nothing for
    // a node without an object or with an empty box.
    return guarded(L, [&] {
        INode* n = selfNode(L, "worldboundingbox");
        Object* obj = n->GetObjectRef();
        if (!obj) return 0;
        TimeValue t = currentTime();
        // The bound-box calls take a viewport, so the active one is used.
        ViewExp* vp = &ip()->GetActiveViewExp();
        Box3 box;
        obj->GetWorldBoundBox(t, n, vp, box);
        if (auto* d = dynamic_cast<IDerivedObject*>(obj)) {
            for (int i = 0; i < d->NumModifiers(); ++i) {
                Modifier* m = d->GetModifier(i);
                if (!m || !m->IsEnabled() || !m->IsEnabledInViews()) continue;
                Box3 gizmo;
                m->GetWorldBoundBox(t, n, vp, gizmo, d->GetModContext(i));
                if (!gizmo.IsEmpty()) box += gizmo;
            }
        }
        if (box.IsEmpty()) return 0;
        pushPoint3(L, box.pmin);
        pushPoint3(L, box.pmax);
        return 2;
    });
}

// luaL_Reg arrays end with a null pair.
const luaL_Reg nodeMethods[] = {{"addmodifier", mAddModifier},
                                {"attach", mAttach},
                                {"worldboundingbox", mWorldBoundingBox},
                                {nullptr, nullptr}};

// createnode(object [, name]): a new scene node holding object.
int lCreateNode(lua_State* L) {
    // Only Object subclasses are accepted, so a material or modifier is rejected with the listed
    // kinds. Without a name, the node keeps the one the host gave it.
    return guarded(L, [&] {
        auto* obj =
            objectAs<Object>(L, 1, "createnode", "object", "a scene object (geometry, light, helper...)");
        if (!obj) throw ScriptError("createnode: needs an object");
        INode* n = ip()->CreateObjectNode(obj);
        if (!n) throw ScriptError("createnode: the host refused to create a node");
        if (!lua_isnoneornil(L, 2)) n->SetName(FromUTF8(argString(L, 2, "createnode", "name")).c_str());
        pushObject(L, n);
        return 1;
    });
}

int lGetNode(lua_State* L) {
    return guarded(L, [&] {
        // The result of the name lookup is passed straight to pushObject, including when nothing
        // is found.
        pushObject(L, ip()->GetINodeByName(FromUTF8(argString(L, 1, "getnode", "name")).c_str()));
        return 1;
    });
}

// Depth-first preorder: each child is pushed before its own children, and the starting node is not
// included. The recursion is as deep as the hierarchy.
void collect(INode* n, std::vector<INode*>& out) {
    for (int i = 0; i < n->NumberOfChildren(); ++i) {
        out.push_back(n->GetChildNode(i));
        collect(n->GetChildNode(i), out);
    }
}

// nodes(): every scene node, parents before their children.
int lNodes(lua_State* L) {
    // Starts at the scene root, so the root node itself is not in the list.
    return guarded(L, [&] {
        std::vector<INode*> all;
        collect(ip()->GetRootNode(), all);
        lua_createtable(L, int(all.size()), 0);
        for (size_t i = 0; i < all.size(); ++i) {
            pushObject(L, all[i]);
            lua_rawseti(L, -2, lua_Integer(i + 1));
        }
        return 1;
    });
}

int lDeleteNode(lua_State* L) {
    return guarded(L, [&] {
        INode* n = objectAs<INode>(L, 1, "deletenode", "node", "a node");
        if (!n) throw ScriptError("deletenode: needs a node");
        ip()->DeleteNode(n, FALSE);
        return 0;
    });
}

// group(nodes [, name]): a closed group of the nodes; returns its head.
int lGroup(lua_State* L) {
    // Entries 1..arrayLength are all converted before anything is grouped, so a nil or non-node
    // entry creates no group. The error names the 1-based entry. The name defaults to "Group".
    return guarded(L, [&] {
        if (lua_type(L, 1) != LUA_TTABLE)
            throw ScriptError("group: expects a table of nodes, got " + describe(L, 1));
        std::vector<INode*> nodes;
        int n = arrayLength(L, 1);
        for (int i = 1; i <= n; ++i) {
            lua_rawgeti(L, 1, i);
            INode* node = objectAs<INode>(L, -1, "group", "entry", "a node");
            // Pops the entry so the stack stays balanced across iterations.
            lua_pop(L, 1);
            if (!node) throw ScriptError("group: entry " + std::to_string(i) + " is nil");
            nodes.push_back(node);
        }
        MSTR name = lua_isnoneornil(L, 2) ? MSTR(L"Group") : FromUTF8(argString(L, 2, "group", "name"));
        pushObject(L, ip()->GroupNodes(nodes, name.c_str()));
        return 1;
    });
}

int lResetScene(lua_State* L) {
    return guarded(L, [&] {
        ip()->ResetScene();
        return 0;
    });
}

int lSaveScene(lua_State* L) {
    return guarded(L, [&] {
        std::string path = argPath(L, 1, "savescene", "path");
        std::string error;
        // The host's error text is appended to the message.
        if (!ip()->SaveToFile(path, &error)) throw ScriptError("savescene: " + error);
        return 0;
    });
}

int lLoadScene(lua_State* L) {
    return guarded(L, [&] {
        std::string path = argPath(L, 1, "loadscene", "path");
        std::string error;
        if (!ip()->LoadFromFile(path, &error)) throw ScriptError("loadscene: " + error);
        return 0;
    });
}

// saveobject(obj, path): obj and everything it references, in one file (nodes by handle).
int lSaveObject(lua_State* L) {
    return guarded(L, [&] {
        ReferenceTarget* obj = toObject(L, 1, "saveobject", "object");
        if (!obj) throw ScriptError("saveobject: needs an object");
        std::string path = argPath(L, 2, "saveobject", "path");
        std::string error;
        // The error text from SaveObjectFile is appended to the message.
        if (!SaveObjectFile(obj, path, &error)) throw ScriptError("saveobject: " + error);
        return 0;
    });
}

// loadobject(path): the object saved there (a new copy).
int lLoadObject(lua_State* L) {
    return guarded(L, [&] {
        std::string path = argPath(L, 1, "loadobject", "path");
        std::string error;
        ReferenceTarget* obj = LoadObjectFile(path, &error);
        if (!obj) throw ScriptError("loadobject: " + error);
        pushObject(L, obj);
        return 1;
    });
}

int lScenePath(lua_State* L) {
    return guarded(L, [&] {
        // The host's current file path is pushed as a Lua string.
        lua_pushstring(L, ip()->GetCurFilePath().c_str());
        return 1;
    });
}

namespace AM = MaxSDK::AssetManagement;

// An asset type by its script name (nil or none: every type).
int assetType(lua_State* L, int idx, const char* fn, bool allowAll) {
    static const std::pair<const char*, AM::AssetType> types[] = {
        {"other", AM::kOtherAsset},         {"bitmap", AM::kBitmapAsset},
        {"xref", AM::kXRefAsset},           {"photometric", AM::kPhotometricAsset},
        {"animation", AM::kAnimationAsset}, {"externallink", AM::kExternalLink},
    };
    if (lua_isnoneornil(L, idx)) {
        if (allowAll) return -1;
        return AM::kOtherAsset;
    }
    std::string name = argString(L, idx, fn, "asset type");
    // Names are compared exactly and are case-sensitive.
    for (const auto& [n, t] : types)
        if (name == n) return t;
    throw ScriptError(std::string(fn) + ": unknown asset type \"" + name +
                      "\" (other, bitmap, xref, photometric, animation, externallink)");
}

// addsearchpath(folder [, type]): a folder the host finds files in (of one asset type only when given).
int lAddSearchPath(lua_State* L) {
    return guarded(L, [&] {
        MSTR folder = FromUTF8(argPath(L, 1, "addsearchpath", "folder"));
        int type = assetType(L, 2, "addsearchpath", true);
        auto* frm = IFileResolutionManager::GetInstance();
        // Without a type the one-argument AddSearchPath is used; with one, the typed overload is
        // used.
        bool ok = type < 0 ? frm->AddSearchPath(folder) : frm->AddSearchPath(folder, AM::AssetType(type));
        // A false result from the host is reported as the folder not being a folder.
        if (!ok) throw ScriptError("addsearchpath: " + ToUTF8(folder) + " is not a folder");
        return 0;
    });
}

int lRemoveSearchPath(lua_State* L) {
    return guarded(L, [&] {
        MSTR folder = FromUTF8(argPath(L, 1, "removesearchpath", "folder"));
        // Returns the host's answer as a boolean.
        lua_pushboolean(L, IFileResolutionManager::GetInstance()->RemoveSearchPath(folder));
        return 1;
    });
}

int lSearchPaths(lua_State* L) {
    return guarded(L, [&] {
        int type = assetType(L, 1, "searchpaths", false);
        // With no type given, assetType yields the other-asset type, not all types.
        auto paths = IFileResolutionManager::GetInstance()->GetSearchPaths(AM::AssetType(type));
        lua_createtable(L, int(paths.size()), 0);
        for (size_t i = 0; i < paths.size(); ++i) {
            pushWide(L, paths[i].c_str());
            lua_rawseti(L, -2, lua_Integer(i + 1));
        }
        return 1;
    });
}

// projectfolder([folder]): the folder relative file names are tried in first ("" for the working
// folder); answers the folder in force.
int lProjectFolder(lua_State* L) {
    return guarded(L, [&] {
        auto* frm = IFileResolutionManager::GetInstance();
        if (!lua_isnoneornil(L, 1)) {
            std::string folder = argPath(L, 1, "projectfolder", "folder");
            // The empty string skips the directory check, so it can be passed to select the
            // working folder.
            if (!folder.empty() && !std::filesystem::is_directory(folder))
                throw ScriptError("projectfolder: " + folder + " is not a folder");
            frm->SetProjectFolder(FromUTF8(folder));
        }
        pushWide(L, frm->GetProjectFolder().c_str());
        return 1;
    });
}

// resolvefile(name [, type]): the full path the host finds for a file name, or nil.
int lResolveFile(lua_State* L) {
    return guarded(L, [&] {
        MSTR name = FromUTF8(argPath(L, 1, "resolvefile", "name"));
        int type = assetType(L, 2, "resolvefile", false);
        // An empty path from the host means the file was not found, and nil is returned.
        MSTR full = IFileResolutionManager::GetInstance()->GetFullFilePath(name.c_str(), AM::AssetType(type));
        if (full.empty())
            lua_pushnil(L);
        else
            pushWide(L, full.c_str());
        return 1;
    });
}

int lSetTime(lua_State* L) {
    return guarded(L, [&] {
        // Time is an integer tick count; gettime gives the same unit.
        ip()->SetTime(argInt(L, 1, "settime", "time (ticks)"));
        return 0;
    });
}

int lGetTime(lua_State* L) {
    return guarded(L, [&] {
        lua_pushinteger(L, ip()->GetTime());
        return 1;
    });
}

// frames(n): n frames in ticks at the scene's frame rate.
int lFrames(lua_State* L) {
    return guarded(L, [&] {
        // Fractional frames are allowed. At 160 ticks per frame, 2.5 frames give 400 ticks.
        double ticks = argNumber(L, 1, "frames", "frame count") * ip()->GetTicksPerFrame();
        // The comparison is negated so that NaN and infinity fail too, along with magnitudes
        // beyond INT_MAX.
        if (!(std::fabs(ticks) <= double(INT_MAX)))
            throw ScriptError("frames: " + describe(L, 1) + " frames do not fit a time in ticks");
        lua_pushinteger(L, lua_Integer(std::llround(ticks)));
        return 1;
    });
}

int lFrameRate(lua_State* L) {
    return guarded(L, [&] {
        // The previous rate is returned, even when a new one is set.
        int was = ip()->GetFrameRate();
        if (!lua_isnoneornil(L, 1)) {
            long long fps = argInteger(L, 1, "framerate", "frames per second");
            // The rate must divide the ticks per second so that each frame is a whole number of
            // ticks. With 4800 ticks per second, 30 passes and 7 fails.
            if (fps < 1 || fps > TIME_TICKSPERSEC || TIME_TICKSPERSEC % fps != 0)
                throw ScriptError("framerate: " + std::to_string(fps) + " does not divide " +
                                  std::to_string(TIME_TICKSPERSEC) + " ticks per second");
            ip()->SetFrameRate(int(fps));
        }
        lua_pushinteger(L, was);
        return 1;
    });
}

int lAnimRange(lua_State* L) {
    return guarded(L, [&] {
        Interval was = ip()->GetAnimRange();
        if (!lua_isnoneornil(L, 1)) {
            // When setting, both start and end are required; equal values make a one-tick range.
            // The range returned is the previous one.
            TimeValue s = argInt(L, 1, "animrange", "start (ticks)");
            TimeValue e = argInt(L, 2, "animrange", "end (ticks)");
            if (e < s) throw ScriptError("animrange: the end comes before the start");
            ip()->SetAnimRange(Interval(s, e));
        }
        lua_pushinteger(L, was.Start());
        lua_pushinteger(L, was.End());
        return 2;
    });
}

// A name's index is the unit type number sent to and read from the host, so the order of the names
// matters.
const char* unitNames[] = {"inches", "feet", "miles", "millimeters", "centimeters", "meters", "kilometers"};

// units([name, scale]): the system unit (one unit = scale of name); returns the previous setting.
int lUnits(lua_State* L) {
    return guarded(L, [&] {
        // The previous setting is read first so it can be returned after any change.
        int type = 0;
        float scale = 1;
        ip()->GetMasterUnitInfo(&type, &scale);
        if (!lua_isnoneornil(L, 1)) {
            std::string name = argString(L, 1, "units", "unit name");
            int newType = -1;
            for (int i = 0; i < int(std::size(unitNames)); ++i)
                if (name == unitNames[i]) newType = i;
            if (newType < 0)
                throw ScriptError("units: unknown unit '" + name + "' (inches, feet, ..., meters)");
            float s = lua_isnoneornil(L, 2) ? 1.f : argFloat(L, 2, "units", "scale");
            // The check rejects zero, negatives, NaN and values below the smallest normal float.
            if (!(s >= FLT_MIN)) throw ScriptError("units: the scale must be positive");
            ip()->SetMasterUnitInfo(newType, s);
        }
        // A type number outside the table is reported as "unknown" instead of indexing past it.
        lua_pushstring(L, type >= 0 && type < int(std::size(unitNames)) ? unitNames[type] : "unknown");
        lua_pushnumber(L, scale);
        return 2;
    });
}

int lQuiet(lua_State* L) {
    return guarded(L, [&] {
        // Returns the previous quiet mode; argBool checks the new value only when one is given.
        bool was = ip()->GetQuietMode(FALSE) != 0;
        if (!lua_isnoneornil(L, 1)) ip()->SetQuietMode(argBool(L, 1, "quiet", "on"));
        lua_pushboolean(L, was);
        return 1;
    });
}

} // namespace

// Defined outside the anonymous namespace because it is declared in the shared header for the
// other binding modules.
TimeValue currentTime() { return ip()->GetTime(); }

// addPropertyProvider takes no lua_State, so the node provider is registered apart from L, while
// the methods and globals go into L.
void openScene(lua_State* L) {
    addPropertyProvider({nodeGet, nodeSet});
    addMethods(L, nodeMethods);
    setGlobal(L, "createnode", lCreateNode);
    setGlobal(L, "getnode", lGetNode);
    setGlobal(L, "nodes", lNodes);
    setGlobal(L, "deletenode", lDeleteNode);
    setGlobal(L, "group", lGroup);
    setGlobal(L, "resetscene", lResetScene);
    setGlobal(L, "savescene", lSaveScene);
    setGlobal(L, "loadscene", lLoadScene);
    setGlobal(L, "saveobject", lSaveObject);
    setGlobal(L, "loadobject", lLoadObject);
    setGlobal(L, "scenepath", lScenePath);
    setGlobal(L, "settime", lSetTime);
    setGlobal(L, "gettime", lGetTime);
    setGlobal(L, "frames", lFrames);
    setGlobal(L, "framerate", lFrameRate);
    setGlobal(L, "animrange", lAnimRange);
    setGlobal(L, "units", lUnits);
    setGlobal(L, "quiet", lQuiet);
    setGlobal(L, "addsearchpath", lAddSearchPath);
    setGlobal(L, "removesearchpath", lRemoveSearchPath);
    setGlobal(L, "searchpaths", lSearchPaths);
    setGlobal(L, "projectfolder", lProjectFolder);
    setGlobal(L, "resolvefile", lResolveFile);
}

} // namespace qmax
