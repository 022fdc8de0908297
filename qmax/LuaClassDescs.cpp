// Class descriptors as scripts see them: by name, by object, or by a library's own index (through its
// LibClassDesc entry point, so an index out of range gets the library's own answer), with the
// material-browser entry info and the browser filters that materials and maps offer.
#include <dlfcn.h>
#include <cstdio>
#include <IMaterialBrowserEntryInfo.h>
#include <IMtlBrowserFilter.h>
#include <imtl.h>
#include <pluginload.h>
#include "LuaObjects.h"

namespace qmax {
namespace {

// Registry names of the two metatables; luaL_testudata uses them to recognise descriptor and
// filter handles.
constexpr const char* CD = "qmax.classdesc";
constexpr const char* FILTER = "qmax.browserfilter";

// A descriptor is valid while its library stays loaded (built-in ones always): the handle keeps the
// library's file name and checks it on every use.
struct CdUd {
    // A raw pointer into the library that made the descriptor; the handle has no __gc, since it
    // owns nothing.
    ClassDesc* cd;
    // A fixed 256-byte buffer; snprintf in pushClassDesc stores at most 255 bytes of the name plus
    // its terminator.
    char library[256]; // "" for built-in classes
};

// Null when no loaded library has that file name.
const PluginLibrary* libraryNamed(const std::string& file) { return PluginManager::Get().Find(file); }

void pushClassDesc(lua_State* L, ClassDesc* cd, const std::string& library) {
    // A null descriptor gives nil and makes no userdata.
    if (!cd) return lua_pushnil(L);
    // A full userdata with no user values, holding only the pointer and the library name.
    auto* u = static_cast<CdUd*>(lua_newuserdatauv(L, sizeof(CdUd), 0));
    u->cd = cd;
    std::snprintf(u->library, sizeof u->library, "%s", library.c_str());
    luaL_setmetatable(L, CD);
}

ClassDesc* toClassDesc(lua_State* L, int idx, const char* fn) {
    auto* u = static_cast<CdUd*>(luaL_testudata(L, idx, CD));
    if (!u) throw ScriptError(std::string(fn) + ": expects a class descriptor, got " + describe(L, idx));
    // Descriptors with an empty library name are never checked. The rest are looked up by name on
    // every use, so after their library is unloaded the pointer is refused before it is used.
    if (u->library[0] && !libraryNamed(u->library))
        throw ScriptError(std::string(fn) + ": the library " + u->library +
                          " of this descriptor is unloaded");
    return u->cd;
}

// An empty string for a descriptor that no loaded library claims, which pushClassDesc then treats
// as built-in.
std::string libraryOf(ClassDesc* cd) {
    const PluginLibrary* lib = PluginManager::Get().LibraryOf(cd);
    return lib ? lib->file : std::string();
}

// Returns a reference to the plug-in manager's own record of the named library.
const PluginLibrary& argLibrary(lua_State* L, int idx, const char* fn) {
    std::string file = argString(L, idx, fn, "library file");
    const PluginLibrary* lib = libraryNamed(file);
    if (!lib) throw ScriptError(std::string(fn) + ": no library '" + file + "' is loaded");
    return *lib;
}

template <class F>
F entryPoint(const PluginLibrary& lib, const char* name, const char* fn) {
    // A library without a handle is treated the same as one that lacks the symbol: both give the
    // "exports no" error.
    void* sym = lib.handle ? dlsym(lib.handle, name) : nullptr;
    if (!sym) throw ScriptError(std::string(fn) + ": " + lib.file + " exports no " + name);
    // The symbol address is cast to the function-pointer type the caller names in F.
    return reinterpret_cast<F>(sym);
}

// libclassdesc(library, i): what the library's LibClassDesc answers for index i (any integer).
int lLibClassDesc(lua_State* L) {
    return guarded(L, [&] {
        const PluginLibrary& lib = argLibrary(L, 1, "libclassdesc");
        int i = argInt(L, 2, "libclassdesc", "index");
        // The index goes to the library's own entry point unchecked; a null answer becomes nil
        // through pushClassDesc.
        auto get = entryPoint<LibClassDescFn>(lib, "LibClassDesc", "libclassdesc");
        pushClassDesc(L, get(i), lib.file);
        return 1;
    });
}

int lLibNumberClasses(lua_State* L) {
    return guarded(L, [&] {
        const PluginLibrary& lib = argLibrary(L, 1, "libnumberclasses");
        // The entry point is looked up and called in one step, and its integer result is pushed.
        lua_pushinteger(L, entryPoint<LibNumberClassesFn>(lib, "LibNumberClasses", "libnumberclasses")());
        return 1;
    });
}

// classdesc(name or object): the registered descriptor.
int lClassDesc(lua_State* L) {
    return guarded(L, [&] {
        ClassDesc* cd = nullptr;
        // A string is looked up as a class name. Anything else must be an object, whose superclass
        // and class id select the descriptor.
        if (lua_type(L, 1) == LUA_TSTRING) {
            cd = ClassDirectory::Get().FindByName(lua_tostring(L, 1));
        } else {
            ReferenceTarget* t = toObject(L, 1, "classdesc", "class name or object");
            // toObject gives null for an argument it accepts but that holds no object, and that
            // case is reported here.
            if (!t) throw ScriptError("classdesc: needs a class name or an object");
            cd = ClassDirectory::Get().FindClass(t->SuperClassID(), t->ClassID());
        }
        // The library name goes into the handle so later uses can check that the library is still
        // loaded; an unknown class gives nil.
        pushClassDesc(L, cd, cd ? libraryOf(cd) : std::string());
        return 1;
    });
}

Interface_ID parseId(const std::string& text, const char* fn) {
    unsigned long a = 0, b = 0;
    char tail = 0;
    // Spaces in the format skip any whitespace, and %lx accepts an optional 0x. Exactly two
    // conversions must succeed: "0x12, 0x34" gives a = 0x12 and b = 0x34, but "0x12,0x34x" also
    // fills tail and counts 3, so it is refused. Parts wider than 32 bits are also refused.
    if (std::sscanf(text.c_str(), "%lx , %lx %c", &a, &b, &tail) != 2 || a > 0xFFFFFFFFul || b > 0xFFFFFFFFul)
        throw ScriptError(std::string(fn) + ": '" + text +
                          "' is not an identifier \"0xAAAAAAAA,0xBBBBBBBB\"");
    return Interface_ID(ULONG(a), ULONG(b));
}

// Null when the descriptor hands out no interface for that id, or one of another type.
IMaterialBrowserEntryInfo* entryInfo(ClassDesc* cd) {
    return dynamic_cast<IMaterialBrowserEntryInfo*>(cd->GetInterface(IMATERIAL_BROWSER_ENTRY_INFO_INTERFACE));
}

// The __index handler. The listed keys are computed on each access, and any other key is looked up
// in the "methods" table kept in the metatable.
int cdIndex(lua_State* L) {
    return guarded(L, [&] {
        ClassDesc* cd = toClassDesc(L, 1, "classdesc");
        // A non-string key becomes "", which matches no field and falls through to the methods
        // lookup.
        std::string key = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : std::string();
        if (key == "name")
            pushWide(L, cd->ClassName());
        else if (key == "internalname")
            pushWide(L, cd->InternalName());
        else if (key == "category")
            pushWide(L, cd->Category());
        else if (key == "superclass")
            lua_pushstring(L, superClassName(cd->SuperClassID()).c_str());
        else if (key == "classid")
            lua_pushstring(L, classIdText(cd->ClassID()).c_str());
        else if (key == "public")
            lua_pushboolean(L, cd->IsPublic() != 0);
        else if (key == "library")
            lua_pushstring(L, libraryOf(cd).c_str());
        else if (key == "rolloutstate")
            lua_pushinteger(L, lua_Integer(cd->InitialRollupPageState()));
        else if (key == "numparamblockdescs")
            lua_pushinteger(L, cd->NumParamBlockDescs());
        else {
            // The stack ends as metatable, methods table, value. Only the top value is returned,
            // so the two tables left under it do not matter.
            lua_getmetatable(L, 1);
            rawField(L, -1, "methods");
            lua_pushvalue(L, 2);
            if (lua_rawget(L, -2) == LUA_TNIL)
                throw ScriptError("class descriptor has no field " + describe(L, 2));
        }
        return 1;
    });
}

// cd:getinterface(id): whether the descriptor hands out the interface "0xA,0xB".
int cdHasInterface(lua_State* L) {
    return guarded(L, [&] {
        ClassDesc* cd = toClassDesc(L, 1, "getinterface");
        // Only whether an interface is handed out is reported, never the interface itself.
        lua_pushboolean(L, cd->GetInterface(parseId(argString(L, 2, "getinterface", "id"), "getinterface")) !=
                               nullptr);
        return 1;
    });
}

// cd:entryinfo(): the material browser's entry (name, category, thumbnail, hascustomdefaultname), or
// nil when the descriptor does not offer it.
int cdEntryInfo(lua_State* L) {
    return guarded(L, [&] {
        IMaterialBrowserEntryInfo* info = entryInfo(toClassDesc(L, 1, "entryinfo"));
        // Returning no values gives the caller nil.
        if (!info) return 0;
        lua_newtable(L);
        pushWide(L, info->GetEntryName());
        lua_setfield(L, -2, "name");
        pushWide(L, info->GetEntryCategory());
        lua_setfield(L, -2, "category");
        // Only whether a thumbnail exists is reported, not the image.
        lua_pushboolean(L, info->GetEntryThumbnail() != nullptr);
        lua_setfield(L, -2, "thumbnail");
        lua_pushboolean(L, info->HasCustomDefaultName());
        lua_setfield(L, -2, "hascustomdefaultname");
        return 1;
    });
}

// cd:customdefaultname(): asks the entry info for its custom default name text.
int cdCustomDefaultName(lua_State* L) {
    return guarded(L, [&] {
        IMaterialBrowserEntryInfo* info = entryInfo(toClassDesc(L, 1, "customdefaultname"));
        // Unlike entryinfo, a descriptor without entry info is an error here, not nil.
        if (!info) throw ScriptError("customdefaultname: the descriptor has no material-browser entry info");
        pushWide(L, info->GetCustomDefaultName());
        return 1;
    });
}

int cdCreate(lua_State* L) {
    return guarded(L, [&] {
        ClassDesc* cd = toClassDesc(L, 1, "create");
        // Create returns an untyped pointer. It is read as an Animatable and must also be a
        // ReferenceTarget to be handed to the script.
        void* made = cd->Create(FALSE);
        auto* t = made ? dynamic_cast<ReferenceTarget*>(static_cast<Animatable*>(made)) : nullptr;
        if (!t) {
            // A made object of the wrong kind is deleted through DeleteThis before the error, so
            // it is not left behind.
            if (made) static_cast<Animatable*>(made)->DeleteThis();
            throw ScriptError("create: the descriptor made no reference target");
        }
        pushObject(L, t);
        return 1;
    });
}

// Handles are equal when they point at the same descriptor, even if they came from different
// lookups. Values that are not descriptors never compare equal.
int cdEq(lua_State* L) {
    auto* a = static_cast<CdUd*>(luaL_testudata(L, 1, CD));
    auto* b = static_cast<CdUd*>(luaL_testudata(L, 2, CD));
    lua_pushboolean(L, a && b && a->cd == b->cd);
    return 1;
}

// Only the descriptor's address is shown; a value that is not a descriptor prints as a null
// pointer.
int cdToString(lua_State* L) {
    auto* u = static_cast<CdUd*>(luaL_testudata(L, 1, CD));
    lua_pushfstring(L, "<classdesc %p>", u ? static_cast<void*>(u->cd) : nullptr);
    return 1;
}

// Browser filters, kept with the object that offered them (it must still exist on use).
struct FilterUd {
    // A raw pointer owned by the object that offered it; the owner's script handle sits in user
    // value 1.
    IMtlBrowserFilter* filter;
};

// Gets the filter pointer only after checking that the owner in user value 1 still resolves to an
// object.
IMtlBrowserFilter* liveFilter(lua_State* L, const char* fn) {
    auto* u = static_cast<FilterUd*>(luaL_testudata(L, 1, FILTER));
    if (!u) throw ScriptError(std::string(fn) + ": expects a browser filter, got " + describe(L, 1));
    lua_getiuservalue(L, 1, 1);
    bool alive = true;
    // Any ScriptError that toObject raises for the stored owner counts as a deleted owner, so it
    // gives the message below.
    try {
        alive = toObject(L, -1, fn, "owner") != nullptr;
    } catch (const ScriptError&) {
        alive = false;
    }
    // The owner value is popped on both paths before the result or the error, which keeps the
    // stack balanced.
    lua_pop(L, 1);
    if (!alive) throw ScriptError(std::string(fn) + ": the object of this filter has been deleted");
    return u->filter;
}

// obj:browserfilter(["map" | "mtl"]): the filter the object offers for its sub-map (default) or
// sub-material slots, or nil.
int mBrowserFilter(lua_State* L) {
    return guarded(L, [&] {
        ReferenceTarget* t = selfObject(L, "browserfilter");
        // "map" is the default kind; any other text is refused on the next line.
        std::string which = lua_isnoneornil(L, 2) ? "map" : argString(L, 2, "browserfilter", "kind");
        if (which != "map" && which != "mtl")
            throw ScriptError("browserfilter: kind must be \"map\" or \"mtl\", got \"" + which + "\"");
        // Null for an object that offers no sub-material or sub-map filter, which leads to nil
        // below.
        ISubMtlMap_BrowserFilter* holder = Get_ISubMtlMap_BrowserFilter(t);
        IMtlBrowserFilter* f = !holder          ? nullptr
                               : which == "map" ? holder->GetSubMapBrowserFilter()
                                                : holder->GetSubMtlBrowserFilter();
        if (!f) return 0;
        // One user-value slot is reserved for the owner, which liveFilter reads back.
        auto* u = static_cast<FilterUd*>(lua_newuserdatauv(L, sizeof(FilterUd), 1));
        u->filter = f;
        luaL_setmetatable(L, FILTER);
        // Argument 1, the owner, is stored in the filter handle, which keeps the owner's script
        // handle reachable as long as the filter is.
        lua_pushvalue(L, 1);
        lua_setiuservalue(L, -2, 1);
        return 1;
    });
}

// A descriptor standing for a class that is not loaded, known only by its identifier.
class IdOnlyDesc : public ClassDesc {
public:
    // Carries only a class id. It makes nothing, has empty names and superclass 0, and lives on
    // the stack for a single Include call.
    explicit IdOnlyDesc(Class_ID id) : id_(id) {}
    int IsPublic() override { return FALSE; }
    void* Create(BOOL) override { return nullptr; }
    const MCHAR* ClassName() override { return L""; }
    SClass_ID SuperClassID() override { return 0; }
    Class_ID ClassID() override { return id_; }
    const MCHAR* Category() override { return L""; }

private:
    Class_ID id_;
};

// filter:include(what [, flags]): what is a class descriptor, a class name, a class identifier
// "0xA,0xB" (loaded or not) or a material or map object.
int fInclude(lua_State* L) {
    return guarded(L, [&] {
        IMtlBrowserFilter* f = liveFilter(L, "include");
        // Flags default to 0 and are passed through unchanged.
        DWORD flags = lua_isnoneornil(L, 3) ? 0 : DWORD(argInt(L, 3, "include", "flags"));
        bool r = false;
        // The checks run in order: a descriptor handle, then a script object, then text.
        if (luaL_testudata(L, 2, CD)) {
            r = f->Include(*toClassDesc(L, 2, "include"), flags);
        } else if (isObject(L, 2)) {
            // The object must be a material or map.
            auto* m = objectAs<MtlBase>(L, 2, "include", "object", "a material or map");
            if (!m) throw ScriptError("include: needs a class or an object");
            r = f->Include(*m, flags);
        } else {
            std::string s = argString(L, 2, "include", "class");
            // Text is first taken as a registered class name. Only when no class has that name is
            // it parsed as an identifier, so a class whose name looks like "0x1,0x2" wins over the
            // id.
            if (ClassDesc* cd = ClassDirectory::Get().FindByName(s)) {
                r = f->Include(*cd, flags);
            } else {
                Interface_ID id = parseId(s, "include");
                IdOnlyDesc stand(Class_ID(id.PartA(), id.PartB()));
                r = f->Include(stand, flags);
            }
        }
        lua_pushboolean(L, r);
        return 1;
    });
}

int fEnabled(lua_State* L) {
    return guarded(L, [&] {
        lua_pushboolean(L, liveFilter(L, "enabled")->Enabled());
        return 1;
    });
}

int fEnable(lua_State* L) {
    return guarded(L, [&] {
        IMtlBrowserFilter* f = liveFilter(L, "enable");
        f->Enable(argBool(L, 2, "enable", "on"));
        return 0;
    });
}

int fName(lua_State* L) {
    return guarded(L, [&] {
        pushWide(L, liveFilter(L, "name")->FilterName());
        return 1;
    });
}

int fId(lua_State* L) {
    return guarded(L, [&] {
        // A filter's id is an Interface_ID, shown in the class-id text form built from the same
        // two parts.
        Interface_ID id = liveFilter(L, "id")->GetID();
        lua_pushstring(L, classIdText(Class_ID(id.PartA(), id.PartB())).c_str());
        return 1;
    });
}

// Added to every script object by openClassDescs.
const luaL_Reg objectMethods[] = {{"browserfilter", mBrowserFilter}, {nullptr, nullptr}};

} // namespace

// Descriptors use a function __index because some fields are computed. It finds methods through
// the "methods" field set below, so that field must be in place before any descriptor is indexed.
void openClassDescs(lua_State* L) {
    luaL_newmetatable(L, CD);
    static const luaL_Reg cdMethods[] = {{"getinterface", cdHasInterface},
                                         {"entryinfo", cdEntryInfo},
                                         {"customdefaultname", cdCustomDefaultName},
                                         {"create", cdCreate},
                                         {nullptr, nullptr}};
    lua_newtable(L);
    luaL_setfuncs(L, cdMethods, 0);
    lua_setfield(L, -2, "methods");
    static const luaL_Reg cdMeta[] = {
        {"__index", cdIndex}, {"__eq", cdEq}, {"__tostring", cdToString}, {nullptr, nullptr}};
    // The metamethods are set on the same metatable that now holds "methods".
    luaL_setfuncs(L, cdMeta, 0);
    lua_pop(L, 1);

    // Filters have no computed fields, so a plain method table serves as their __index.
    luaL_newmetatable(L, FILTER);
    static const luaL_Reg filterMethods[] = {{"include", fInclude}, {"enabled", fEnabled},
                                             {"enable", fEnable},   {"name", fName},
                                             {"id", fId},           {nullptr, nullptr}};
    lua_newtable(L);
    luaL_setfuncs(L, filterMethods, 0);
    lua_setfield(L, -2, "__index");
    lua_pop(L, 1);

    // The browserfilter method is added to every object, and the three lookups become globals.
    addMethods(L, objectMethods);
    setGlobal(L, "libclassdesc", lLibClassDesc);
    setGlobal(L, "libnumberclasses", lLibNumberClasses);
    setGlobal(L, "classdesc", lClassDesc);
}

} // namespace qmax
