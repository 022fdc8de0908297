// Animatable structure as the host walks it: sub-anims, references and parameter blocks by index, the
// block's own value access by parameter id, and a log of the notifications an object receives.
#include <unordered_map>
#include <iparamb2.h>
#include "LuaObjects.h"

namespace qmax {
namespace {

// Reads argument idx as an integer and names it "index" in any error message; it does no range
// check of its own.
int argIndex(lua_State* L, int idx, const char* fn) { return argInt(L, idx, fn, "index"); }

// obj:numsubs(), obj:subanim(i) (object or nil), obj:subanimname(i): any index is handed to the object
// as it is, as the host would.
int mNumSubs(lua_State* L) {
    return guarded(L, [&] {
        // Pushes the count the object itself reports as one Lua integer.
        lua_pushinteger(L, selfObject(L, "numsubs")->NumSubs());
        return 1;
    });
}

int mSubAnim(lua_State* L) {
    return guarded(L, [&] {
        ReferenceTarget* t = selfObject(L, "subanim");
        // SubAnim hands back an Animatable, but pushObject takes a ReferenceTarget. A sub-anim
        // that is null, or that is only an Animatable, becomes a null pointer through the
        // dynamic_cast, which is the nil case promised above.
        Animatable* a = t->SubAnim(argIndex(L, 2, "subanim"));
        pushObject(L, dynamic_cast<ReferenceTarget*>(a));
        return 1;
    });
}

int mSubAnimName(lua_State* L) {
    return guarded(L, [&] {
        ReferenceTarget* t = selfObject(L, "subanimname");
        // The wide string returned by SubAnimName is a temporary that lives until the end of this
        // statement, long enough for pushWide to read it.
        pushWide(L, t->SubAnimName(argIndex(L, 2, "subanimname")).c_str());
        return 1;
    });
}

int mNumRefs(lua_State* L) {
    return guarded(L, [&] {
        lua_pushinteger(L, selfObject(L, "numrefs")->NumRefs());
        return 1;
    });
}

int mReference(lua_State* L) {
    return guarded(L, [&] {
        ReferenceTarget* t = selfObject(L, "reference");
        // Unlike setreference, the index goes to GetReference unchecked, so what an index outside
        // the slots gives is the object's own answer.
        pushObject(L, t->GetReference(argIndex(L, 2, "reference")));
        return 1;
    });
}

// obj:setreference(i, target or nil): the host's ReplaceReference.
int mSetReference(lua_State* L) {
    return guarded(L, [&] {
        ReferenceTarget* t = selfObject(L, "setreference");
        int i = argIndex(L, 2, "setreference");
        // The range is checked here so the script gets a readable error instead of a bad slot
        // reaching ReplaceReference. With NumRefs() of 3 and i = 5, the message reads "index 5 is
        // outside 0..2"; an object with no references reports "0..-1".
        if (i < 0 || i >= t->NumRefs())
            throw ScriptError("setreference: index " + std::to_string(i) + " is outside 0.." +
                              std::to_string(t->NumRefs() - 1));
        // lua_isnone tells a missing argument from an explicit nil. obj:setreference(0) is an
        // error, while obj:setreference(0, nil) reaches ReplaceReference with a null target.
        if (lua_isnone(L, 3)) throw ScriptError("setreference: needs a target (or nil)");
        ReferenceTarget* target = toObject(L, 3, "setreference", "target");
        // Any answer other than REF_SUCCEED is turned into a script error that names the slot and
        // the holder's script class.
        if (t->ReplaceReference(i, target) != REF_SUCCEED)
            throw ScriptError("setreference: the host refused the reference " + std::to_string(i) + " of " +
                              scriptClassName(t));
        return 0;
    });
}

int mNumParamBlocks(lua_State* L) {
    return guarded(L, [&] {
        lua_pushinteger(L, selfObject(L, "numparamblocks")->NumParamBlocks());
        return 1;
    });
}

int mParamBlock(lua_State* L) {
    return guarded(L, [&] {
        ReferenceTarget* t = selfObject(L, "paramblock");
        // The index is passed to GetParamBlock as given, with no check against numparamblocks.
        pushObject(L, t->GetParamBlock(argIndex(L, 2, "paramblock")));
        return 1;
    });
}

int mParamBlockById(lua_State* L) {
    return guarded(L, [&] {
        ReferenceTarget* t = selfObject(L, "paramblockbyid");
        int id = argInt(L, 2, "paramblockbyid", "block id");
        // Ids outside the 16-bit range are rejected before the BlockID conversion, so a value such
        // as 70000 is reported instead of being narrowed to some other block id.
        if (id < SHRT_MIN || id > SHRT_MAX) throw ScriptError("paramblockbyid: block ids are 16-bit");
        pushObject(L, t->GetParamBlockByID(BlockID(id)));
        return 1;
    });
}

// selfObject runs first so its checks of argument 1 apply and its error names fn; its result is
// discarded. objectAs then narrows the same argument to a parameter block.
IParamBlock2* selfBlock(lua_State* L, const char* fn) {
    selfObject(L, fn);
    return objectAs<IParamBlock2>(L, 1, fn, "object", "a parameter block");
}

ParamRef paramById(IParamBlock2* pb, lua_State* L, int idx, const char* fn) {
    int id = argInt(L, idx, fn, "parameter id");
    // Ids outside the 16-bit range never reach GetParamDef and count as absent, so both an
    // out-of-range id and an unknown id give the same "has no parameter N" error.
    const ParamDef* d = id >= SHRT_MIN && id <= SHRT_MAX ? pb->GetParamDef(ParamID(id)) : nullptr;
    if (!d) throw ScriptError(std::string(fn) + ": the block has no parameter " + std::to_string(id));
    ParamRef p;
    p.pb = pb;
    p.def = d;
    p.who = scriptClassName(pb->GetOwner()) + "." + ToUTF8(d->int_name);
    return p;
}

// pb:getvalue(id [, t [, tab]]) and pb:setvalue(id, v [, t [, tab]]): by parameter id, as plug-ins read
// and write their blocks (types and finite numbers are checked, ranges are not).
int pbGetValue(lua_State* L) {
    return guarded(L, [&] {
        IParamBlock2* pb = selfBlock(L, "getvalue");
        ParamRef p = paramById(pb, L, 2, "getvalue");
        // A missing or nil time means the current time, and a missing or nil table index means 0.
        TimeValue t = lua_isnoneornil(L, 3) ? currentTime() : argInt(L, 3, "getvalue", "time (ticks)");
        int tab = lua_isnoneornil(L, 4) ? 0 : argInt(L, 4, "getvalue", "table index");
        pushParamElement(L, p, t, tab);
        return 1;
    });
}

int pbSetValue(lua_State* L) {
    return guarded(L, [&] {
        IParamBlock2* pb = selfBlock(L, "setvalue");
        ParamRef p = paramById(pb, L, 2, "setvalue");
        // In setvalue the new value sits in slot 3, which shifts the optional time and table index
        // to slots 4 and 5.
        TimeValue t = lua_isnoneornil(L, 4) ? currentTime() : argInt(L, 4, "setvalue", "time (ticks)");
        int tab = lua_isnoneornil(L, 5) ? 0 : argInt(L, 5, "setvalue", "table index");
        setParamElement(L, 3, p, t, tab);
        return 0;
    });
}

// pb:setsaveas(version [, {omitted ids}]): the block is saved as a build of that block version would
// save it, leaving out the parameters listed (scenes of older versions, for their conversions).
int pbSetSaveAs(lua_State* L) {
    return guarded(L, [&] {
        IParamBlock2* pb = selfBlock(L, "setsaveas");
        int version = argInt(L, 2, "setsaveas", "version");
        // An empty list is what SetSaveAs receives when no table is given, so then no parameter is
        // left out.
        std::vector<ParamID> omit;
        if (!lua_isnoneornil(L, 3)) {
            if (lua_type(L, 3) != LUA_TTABLE)
                throw ScriptError("setsaveas: omitted ids must be a table, got " + describe(L, 3));
            // Only the array part 1..n is walked. Each entry is pushed, read as an integer and
            // popped before it is checked, which keeps the stack level the same from one entry to
            // the next.
            for (int i = 1; i <= arrayLength(L, 3); ++i) {
                lua_rawgeti(L, 3, i);
                int id = argInt(L, -1, "setsaveas", "omitted id");
                lua_pop(L, 1);
                // Each omitted id must name a parameter the block defines. Duplicates are kept in
                // the list as given.
                if (!pb->GetParamDef(ParamID(id)))
                    throw ScriptError("setsaveas: the block has no parameter " + std::to_string(id));
                omit.push_back(ParamID(id));
            }
        }
        // The validated list is moved into the block, so omit is not used after this call.
        pb->SetSaveAs(version, std::move(omit));
        return 0;
    });
}

// pb:blockinfo(): id, internal name, version, owner, number of parameters, loaded version.
int pbInfo(lua_State* L) {
    return guarded(L, [&] {
        IParamBlock2* pb = selfBlock(L, "blockinfo");
        ParamBlockDesc2* d = pb->GetDesc();
        // Fields come from two sources: id, loadedversion, numparams and owner come from the block
        // itself, and name, version and flags come from its descriptor.
        lua_newtable(L);
        lua_pushinteger(L, pb->ID());
        lua_setfield(L, -2, "id");
        // A block without a descriptor still answers its block-level fields, but its table has no
        // name, version or flags.
        if (d) {
            pushWide(L, d->int_name.c_str());
            lua_setfield(L, -2, "name");
            lua_pushinteger(L, d->version);
            lua_setfield(L, -2, "version");
            lua_pushinteger(L, lua_Integer(d->flags));
            lua_setfield(L, -2, "flags");
        }
        lua_pushinteger(L, lua_Integer(pb->GetVersion()));
        lua_setfield(L, -2, "loadedversion");
        lua_pushinteger(L, pb->NumParams());
        lua_setfield(L, -2, "numparams");
        // An owner that is missing, or that is not a ReferenceTarget, becomes a null pointer here.
        pushObject(L, dynamic_cast<ReferenceTarget*>(pb->GetOwner()));
        lua_setfield(L, -2, "owner");
        return 1;
    });
}

// The notification log: per watched object, what reached its NotifyRefChanged.
struct Received {
    // The notification code as it reached the receiver.
    RefMessage message;
    // The part flags sent with the message.
    PartID part;
    // The sender's script class name, taken at the moment of receipt, so the record keeps it even
    // after the sender is gone.
    std::string from;
    int ref; // the receiver's reference index that holds the sender, or -1
};
// One map for the whole process, keyed by receiver pointer and shared by observe, lognotifications
// and notifications. A key that is present means the object is watched, even when its vector is
// empty.
std::unordered_map<ReferenceMaker*, std::vector<Received>>& logs() {
    static std::unordered_map<ReferenceMaker*, std::vector<Received>> l;
    return l;
}

// Installed by lognotifications as the host's notify observer; it is called with the receiver
// (to), the sender (from) and the message.
void observe(ReferenceMaker* to, ReferenceTarget* from, PartID part, RefMessage message) {
    // Because the map is keyed by pointer, erasing a deleted sender's entry stops a later object
    // at the same address from looking watched with an old log.
    auto& all = logs();
    // A watched object is held by its script, so its deletion reaches the script's holder first.
    if (message == REFMSG_TARGET_DELETED) all.erase(from);
    auto it = all.find(to);
    // Messages to receivers that are not watched are dropped after this one lookup.
    if (it == all.end()) return;
    int ref = -1;
    // Finds the first reference slot of the receiver that holds the sender and stops there. With
    // references [A, B, A] and sender A, ref is 0; a sender found in no slot keeps -1.
    for (int i = 0; i < to->NumRefs() && ref < 0; ++i)
        if (to->GetReference(i) == from) ref = i;
    // Messages are appended, so the vector keeps the order of arrival.
    it->second.push_back({message, part, scriptClassName(from), ref});
}

// A linear search of a fixed table of known message names.
const char* messageName(RefMessage m) {
    static const std::pair<RefMessage, const char*> names[] = {
        {REFMSG_LOOPTEST, "REFMSG_LOOPTEST"},
        {REFMSG_TARGET_DELETED, "REFMSG_TARGET_DELETED"},
        {REFMSG_MODAPP_DELETING, "REFMSG_MODAPP_DELETING"},
        {REFMSG_EVAL, "REFMSG_EVAL"},
        {REFMSG_RESET_ORIGIN, "REFMSG_RESET_ORIGIN"},
        {REFMSG_CHANGE, "REFMSG_CHANGE"},
        {REFMSG_FLAGDEPENDENTS, "REFMSG_FLAGDEPENDENTS"},
        {REFMSG_TARGET_SELECTIONCHANGE, "REFMSG_TARGET_SELECTIONCHANGE"},
        {REFMSG_BEGIN_EDIT, "REFMSG_BEGIN_EDIT"},
        {REFMSG_END_EDIT, "REFMSG_END_EDIT"},
        {REFMSG_DISABLE, "REFMSG_DISABLE"},
        {REFMSG_ENABLE, "REFMSG_ENABLE"},
        {REFMSG_TURNON, "REFMSG_TURNON"},
        {REFMSG_TURNOFF, "REFMSG_TURNOFF"},
        {REFMSG_LOOKAT_TARGET_DELETED, "REFMSG_LOOKAT_TARGET_DELETED"},
        {REFMSG_INVALIDATE_IF_BG, "REFMSG_INVALIDATE_IF_BG"},
        {REFMSG_BEGIN_MODIFY_PARAMS, "REFMSG_BEGIN_MODIFY_PARAMS"},
        {REFMSG_END_MODIFY_PARAMS, "REFMSG_END_MODIFY_PARAMS"},
        {REFMSG_NODE_NAMECHANGE, "REFMSG_NODE_NAMECHANGE"},
        {REFMSG_NODE_WIRECOLOR_CHANGED, "REFMSG_NODE_WIRECOLOR_CHANGED"},
        {REFMSG_SUBANIM_STRUCTURE_CHANGED, "REFMSG_SUBANIM_STRUCTURE_CHANGED"},
        {REFMSG_REF_DELETED, "REFMSG_REF_DELETED"},
        {REFMSG_REF_ADDED, "REFMSG_REF_ADDED"},
        {REFMSG_NODE_MATERIAL_CHANGED, "REFMSG_NODE_MATERIAL_CHANGED"},
    };
    for (auto& [id, name] : names)
        if (id == m) return name;
    // A code not in the table gets "REFMSG_USER" if it is at or above REFMSG_USER, and ""
    // otherwise.
    return m >= REFMSG_USER ? "REFMSG_USER" : "";
}

// obj:lognotifications(on): starts (clearing) or stops the log of what obj receives.
int mLogNotifications(lua_State* L) {
    return guarded(L, [&] {
        ReferenceTarget* t = selfObject(L, "lognotifications");
        if (argBool(L, 2, "lognotifications", "on")) {
            // Installing the observer again when another object is already watched just sets the
            // same function.
            SetRefNotifyObserver(observe);
            // operator[] creates the entry if it is missing, so this both starts watching and
            // clears an earlier log.
            logs()[t].clear();
        } else {
            logs().erase(t);
            // The observer is removed only when the last watched object stops, so stopping one
            // object leaves the others logging. Stopping an object that was never watched still
            // removes the observer when nothing else is watched.
            if (logs().empty()) SetRefNotifyObserver(nullptr);
        }
        return 0;
    });
}

// obj:notifications([clear]): {message, name, part, from, ref} in the order received.
int mNotifications(lua_State* L) {
    return guarded(L, [&] {
        ReferenceTarget* t = selfObject(L, "notifications");
        // The log is cleared only when a second argument is given and is true.
        bool clear = !lua_isnoneornil(L, 2) && argBool(L, 2, "notifications", "clear");
        auto it = logs().find(t);
        // An unwatched object is an error rather than an empty list, so a missing
        // lognotifications(true) call is reported.
        if (it == logs().end()) throw ScriptError("notifications: call obj:lognotifications(true) first");
        // The outer table is presized to the number of records and filled 1..n in the order of
        // arrival.
        lua_createtable(L, int(it->second.size()), 0);
        int i = 0;
        for (const Received& r : it->second) {
            lua_createtable(L, 0, 5);
            lua_pushinteger(L, lua_Integer(r.message));
            lua_setfield(L, -2, "message");
            lua_pushstring(L, messageName(r.message));
            lua_setfield(L, -2, "name");
            lua_pushinteger(L, lua_Integer(r.part));
            lua_setfield(L, -2, "part");
            lua_pushstring(L, r.from.c_str());
            lua_setfield(L, -2, "from");
            lua_pushinteger(L, r.ref);
            lua_setfield(L, -2, "ref");
            lua_rawseti(L, -2, ++i);
        }
        // The log is cleared after the table is built, so the records just returned are not lost,
        // and the object stays watched.
        if (clear) it->second.clear();
        return 1;
    });
}

// Registered through addMethods for every script object; the null pair ends the list as luaL_Reg
// needs.
const luaL_Reg methods[] = {
    {"numsubs", mNumSubs},
    {"subanim", mSubAnim},
    {"subanimname", mSubAnimName},
    {"numrefs", mNumRefs},
    {"reference", mReference},
    {"setreference", mSetReference},
    {"numparamblocks", mNumParamBlocks},
    {"paramblock", mParamBlock},
    {"paramblockbyid", mParamBlockById},
    {"getvalue", pbGetValue},
    {"setvalue", pbSetValue},
    {"blockinfo", pbInfo},
    {"setsaveas", pbSetSaveAs},
    {"lognotifications", mLogNotifications},
    {"notifications", mNotifications},
    {nullptr, nullptr},
};

} // namespace

// Adds the methods above to every object and defines no globals.
void openAnims(lua_State* L) { addMethods(L, methods); }

} // namespace qmax
