/*
 * Lua bindings for materials, texture maps, lights and geometry: methods added to script objects
 * through shadingMethods, a name property for materials and maps, and globals for the environment
 * map, the production renderer and bitmap loading. Each method resolves its receiver at stack
 * index 1 through selfObject and objectAs, reads further arguments with the throwing readers,
 * calls the host and pushes plain Lua values or tables. Texture evaluation first updates the map
 * to the current time, then builds a UvwContext from the script's coordinates and optional context
 * table. Every body runs inside guarded, so bad arguments and host exceptions surface as Lua
 * errors.
 */
#include <bitmap.h>
#include <imtl.h>
#include <inode.h>
#include <maxapi.h>
#include <memory>
#include <mesh.h>
#include <object.h>
#include "LuaObjects.h"

namespace qmax {
namespace {

// A shading point that is nothing but texture coordinates: every map channel answers uvw, the point
// lies at uvw in every space, facing the viewer along -Z.
class UvwContext : public ShadeContext {
public:
    // doMaps is switched on so that map evaluation is enabled for this context; the other
    // ShadeContext members, such as mtlNum and backFace, keep their base defaults unless
    // applyContext overrides them.
    UvwContext(const Point3& uvw, TimeValue t) : uvw_(uvw), time_(t) { doMaps = TRUE; }
    // Defaults reported to the evaluated map, face 0 and node -1; applyContext can overwrite both
    // from the script's context table.
    int face = 0, node = -1;
    // Reported through InMtlEditor and set only from the context table's mtleditor entry.
    bool mtlEditor = false;
    BOOL InMtlEditor() override { return mtlEditor; }
    int FaceNumber() override { return face; }
    int NodeID() override { return node; }
    TimeValue CurTime() override { return time_; }
    // The frame is fixed: the surface faces +Z and the view ray travels along -Z, so the point is
    // seen head-on whatever uvw is.
    Point3 Normal() override { return Point3(0.f, 0.f, 1.f); }
    Point3 V() override { return Point3(0.f, 0.f, -1.f); }
    Point3 P() override { return uvw_; }
    Point3 PObj() override { return uvw_; }
    // The channel argument is ignored, so every map channel resolves to the same coordinates.
    Point3 UVW(int) override { return uvw_; }
    Point3 UVWNormal(int) override { return Point3(0.f, 0.f, 1.f); }
    // The derivatives of P with respect to u, v and w are the unit axes, which is consistent with
    // P returning uvw unchanged.
    void DPdUVW(Point3 dP[3], int) override {
        dP[0] = Point3::XAxis;
        dP[1] = Point3::YAxis;
        dP[2] = Point3::ZAxis;
    }

private:
    Point3 uvw_;
    TimeValue time_;
};

// Each self helper validates the receiver at index 1 and casts it to the interface it needs; the
// last argument of objectAs is the wording of the expected kind used in its error.
Texmap* selfMap(lua_State* L, const char* fn) {
    selfObject(L, fn);
    return objectAs<Texmap>(L, 1, fn, "object", "a texture map");
}
Mtl* selfMtl(lua_State* L, const char* fn) {
    selfObject(L, fn);
    return objectAs<Mtl>(L, 1, fn, "object", "a material");
}
MtlBase* selfMtlBase(lua_State* L, const char* fn) {
    selfObject(L, fn);
    return objectAs<MtlBase>(L, 1, fn, "object", "a material or texture map");
}

// Accepts a point3 userdata or a table of three numbers through toVec; a four-component value such
// as a point4 or an rgba colour is refused because n must be exactly 3.
Point3 argUvw(lua_State* L, int idx, const char* fn) {
    float c[4];
    int n = 0;
    if (!toVec(L, idx, c, n) || n != 3)
        throw ScriptError(std::string(fn) + ": uvw must be a point3, got " + describe(L, idx));
    return {c[0], c[1], c[2]};
}

// The optional third argument of the eval functions: {mtlnum=, face=, nodeid=, backface=, mtleditor=}.
void applyContext(lua_State* L, int idx, const char* fn, UvwContext& sc) {
    // An absent or nil context leaves the defaults from UvwContext and ShadeContext untouched.
    if (lua_isnoneornil(L, idx)) return;
    if (!lua_istable(L, idx))
        throw ScriptError(std::string(fn) + ": context must be a table, got " + describe(L, idx));
    // A missing or nil field keeps the current value in out; a present one must be an integer that
    // fits an int, or argInt throws naming the field.
    auto intField = [&](const char* name, int& out) {
        lua_getfield(L, idx, name);
        if (!lua_isnil(L, -1)) out = argInt(L, -1, fn, name);
        lua_pop(L, 1);
    };
    // Unlike intField, a missing boolean does not keep the earlier value: it yields false, so
    // backface and mtleditor are always assigned.
    auto boolField = [&](const char* name) {
        lua_getfield(L, idx, name);
        bool on = !lua_isnil(L, -1) && argBool(L, -1, fn, name);
        lua_pop(L, 1);
        return on;
    };
    intField("mtlnum", sc.mtlNum);
    intField("face", sc.face);
    intField("nodeid", sc.node);
    sc.backFace = boolField("backface");
    sc.mtlEditor = boolField("mtleditor");
}

// The map is brought to time t before any evaluation; the validity interval it reports is
// discarded, so every eval call updates the map again.
Texmap* updatedMap(lua_State* L, const char* fn, TimeValue t) {
    Texmap* m = selfMap(L, fn);
    Interval valid = FOREVER;
    m->Update(t, valid);
    return m;
}

// map:evalcolor(uvw): the map's colour at texture coordinates uvw (current time).
int mEvalColor(lua_State* L) {
    // The receiver is checked and updated first, then uvw at index 2 and the optional context at
    // index 3 are read; the result is pushed as an rgba colour.
    return guarded(L, [&] {
        TimeValue t = currentTime();
        Texmap* m = updatedMap(L, "evalcolor", t);
        UvwContext sc(argUvw(L, 2, "evalcolor"), t);
        applyContext(L, 3, "evalcolor", sc);
        pushAColor(L, m->EvalColor(sc));
        return 1;
    });
}

// Same steps as mEvalColor, returning the map's single-channel value as a Lua number.
int mEvalMono(lua_State* L) {
    return guarded(L, [&] {
        TimeValue t = currentTime();
        Texmap* m = updatedMap(L, "evalmono", t);
        UvwContext sc(argUvw(L, 2, "evalmono"), t);
        applyContext(L, 3, "evalmono", sc);
        lua_pushnumber(L, m->EvalMono(sc));
        return 1;
    });
}

// Same steps as mEvalColor, returning the map's normal perturbation as a point3.
int mEvalNormalPerturb(lua_State* L) {
    return guarded(L, [&] {
        TimeValue t = currentTime();
        Texmap* m = updatedMap(L, "evalnormalperturb", t);
        UvwContext sc(argUvw(L, 2, "evalnormalperturb"), t);
        applyContext(L, 3, "evalnormalperturb", sc);
        pushPoint3(L, m->EvalNormalPerturb(sc));
        return 1;
    });
}

// mtl:displaycolors([mtlNum]): what viewports and other renderers show of the material.
int mDisplayColors(lua_State* L) {
    return guarded(L, [&] {
        Mtl* m = selfMtl(L, "displaycolors");
        // The sub-material number defaults to 0 and is passed unchanged to every getter below.
        int sub = lua_isnoneornil(L, 2) ? 0 : argInt(L, 2, "displaycolors", "sub-material number");
        Interval valid = FOREVER;
        // The material is updated at the current time before the getters so the colours reflect
        // animated values.
        m->Update(currentTime(), valid);
        lua_newtable(L);
        pushColor(L, m->GetAmbient(sub));
        lua_setfield(L, -2, "ambient");
        pushColor(L, m->GetDiffuse(sub));
        lua_setfield(L, -2, "diffuse");
        pushColor(L, m->GetSpecular(sub));
        lua_setfield(L, -2, "specular");
        lua_pushnumber(L, m->GetShininess(sub));
        lua_setfield(L, -2, "shininess");
        lua_pushnumber(L, m->GetShinStr(sub));
        lua_setfield(L, -2, "shinstr");
        lua_pushnumber(L, m->GetXParency(sub));
        lua_setfield(L, -2, "xparency");
        lua_pushnumber(L, m->GetSelfIllum(sub));
        lua_setfield(L, -2, "selfillum");
        lua_pushboolean(L, m->GetSelfIllumColorOn(sub));
        lua_setfield(L, -2, "selfillumcoloron");
        pushColor(L, m->GetSelfIllumColor(sub));
        lua_setfield(L, -2, "selfillumcolor");
        lua_pushnumber(L, m->WireSize(sub));
        lua_setfield(L, -2, "wiresize");
        // Unlike every other entry in the table, this value does not depend on sub.
        lua_pushinteger(L, m->VPDisplaySubMtl());
        lua_setfield(L, -2, "vpdisplaysubmtl");
        return 1;
    });
}

// Sub-maps and sub-materials by the host's 0-based slot numbers.
int mNumSubTexmaps(lua_State* L) {
    return guarded(L, [&] {
        lua_pushinteger(L, selfMtlBase(L, "numsubtexmaps")->NumSubTexmaps());
        return 1;
    });
}

// Reads the slot at index 2 and requires 0 <= i < count. Reading it as long long first means a
// value beyond int range is reported as it was given rather than truncated. With count 0 every
// slot is refused and the message reads "outside 0..-1".
int slotArg(lua_State* L, const char* fn, int count) {
    long long i = argInteger(L, 2, fn, "slot");
    if (i < 0 || i >= count)
        throw ScriptError(std::string(fn) + ": slot " + std::to_string(i) + " is outside 0.." +
                          std::to_string(count - 1));
    return int(i);
}

// Returns two values: the slot's map as GetSubTexmap gives it, and the slot's display name.
int mSubTexmap(lua_State* L) {
    return guarded(L, [&] {
        MtlBase* m = selfMtlBase(L, "subtexmap");
        int i = slotArg(L, "subtexmap", m->NumSubTexmaps());
        pushObject(L, m->GetSubTexmap(i));
        pushWide(L, m->GetSubTexmapSlotName(i).c_str());
        return 2;
    });
}

// The host refuses the reference; the setters return nothing, so the script is told here.
void refuseLoop(MtlBase* owner, ReferenceTarget* sub, const char* fn) {
    // A null sub never closes a loop. The message tells apart assigning the object into its own
    // slot from giving an object that already depends on the owner.
    if (sub && owner->ClosesLoop(sub))
        throw ScriptError(std::string(fn) + ": the " + (sub == owner ? "object itself" : "object given") +
                          " depends on " + scriptClassName(owner) + ", so it would close a reference loop");
}

// Argument 3 may be nil, which yields a null map that refuseLoop passes over. The loop check runs
// before SetSubTexmap so that a refused reference raises an error in the script.
int mSetSubTexmap(lua_State* L) {
    return guarded(L, [&] {
        MtlBase* m = selfMtlBase(L, "setsubtexmap");
        int i = slotArg(L, "setsubtexmap", m->NumSubTexmaps());
        Texmap* map = objectAs<Texmap>(L, 3, "setsubtexmap", "map", "a texture map");
        refuseLoop(m, map, "setsubtexmap");
        m->SetSubTexmap(i, map);
        return 0;
    });
}

// obj:subtexmapon(i), obj:mapslottype(i): whether the slot's map is used, and the slot's kind
// ("texture", "environ", "displacement" or "background").
int mSubTexmapOn(lua_State* L) {
    return guarded(L, [&] {
        MtlBase* m = selfMtlBase(L, "subtexmapon");
        lua_pushboolean(L, m->SubTexmapOn(slotArg(L, "subtexmapon", m->NumSubTexmaps())));
        return 1;
    });
}

int mMapSlotType(lua_State* L) {
    return guarded(L, [&] {
        MtlBase* m = selfMtlBase(L, "mapslottype");
        static const char* kinds[] = {"texture", "environ", "displacement", "background"};
        // Results 0 to 3 are returned as names from kinds; any other value comes back as the raw
        // integer, so a result of 5 is returned as 5 rather than a string.
        int k = m->MapSlotType(slotArg(L, "mapslottype", m->NumSubTexmaps()));
        if (k >= 0 && k < 4)
            lua_pushstring(L, kinds[k]);
        else
            lua_pushinteger(L, k);
        return 1;
    });
}

// obj:requirements([n]), obj:localrequirements([n]): the renderer requirement flags (MTLREQ_*) for
// sub-material n (default 0), with and without the sub-maps.
template <bool Local>
int mRequirements(lua_State* L) {
    return guarded(L, [&] {
        // Local is fixed at compile time, so both instantiations share this body and report errors
        // under their own names.
        const char* fn = Local ? "localrequirements" : "requirements";
        MtlBase* m = selfMtlBase(L, fn);
        int sub = lua_isnoneornil(L, 2) ? 0 : argInt(L, 2, fn, "sub-material number");
        // The flags come back as one integer bitmask; scripts test the individual bits themselves.
        lua_pushinteger(L, lua_Integer(Local ? m->LocalRequirements(sub) : m->Requirements(sub)));
        return 1;
    });
}

int mNumSubMtls(lua_State* L) {
    return guarded(L, [&] {
        lua_pushinteger(L, selfMtl(L, "numsubmtls")->NumSubMtls());
        return 1;
    });
}

// Returns the sub-material in the slot and the slot's display name, checked against NumSubMtls in
// the same way as subtexmap.
int mSubMtl(lua_State* L) {
    return guarded(L, [&] {
        Mtl* m = selfMtl(L, "submtl");
        int i = slotArg(L, "submtl", m->NumSubMtls());
        pushObject(L, m->GetSubMtl(i));
        pushWide(L, m->GetSubMtlSlotName(i).c_str());
        return 2;
    });
}

// Mirrors mSetSubTexmap: nil empties the slot, and the loop check runs before SetSubMtl.
int mSetSubMtl(lua_State* L) {
    return guarded(L, [&] {
        Mtl* m = selfMtl(L, "setsubmtl");
        int i = slotArg(L, "setsubmtl", m->NumSubMtls());
        Mtl* sub = objectAs<Mtl>(L, 3, "setsubmtl", "material", "a material");
        refuseLoop(m, sub, "setsubmtl");
        m->SetSubMtl(i, sub);
        return 0;
    });
}

// obj:swatch(path [, size [, gamma]]): the material editor's sample sphere as a PNG.
int mSwatch(lua_State* L) {
    return guarded(L, [&] {
        MtlBase* m = selfMtlBase(L, "swatch");
        std::string path = argPath(L, 2, "swatch", "path");
        // Options start from SwatchOptions defaults; only the time, plus size and display gamma
        // when given, are set here.
        SwatchOptions opts;
        opts.time = currentTime();
        if (!lua_isnoneornil(L, 3)) opts.size = argInt(L, 3, "swatch", "size");
        if (!lua_isnoneornil(L, 4)) opts.displayGamma = argFloat(L, 4, "swatch", "gamma");
        SwatchImage img;
        // Texmap is tested before Mtl; a MtlBase that is neither raises an error naming its script
        // class.
        if (auto* map = dynamic_cast<Texmap*>(m))
            RenderSwatch(*map, opts, img);
        else if (auto* mtl = dynamic_cast<Mtl*>(m))
            RenderSwatch(*mtl, opts, img);
        else
            throw ScriptError("swatch: " + scriptClassName(m) + " is neither a material nor a texture map");
        std::string error;
        // The image is written only after rendering, and the writer's error text is carried into
        // the script error.
        if (!WriteSwatchPNG(img, path, &error)) throw ScriptError("swatch: " + error);
        return 0;
    });
}

// map:viewportimage(path [, size]): the map's viewport texture as the host asks for it at size pixels
// (default 256), written as an image file; returns its width and height, or nil when the map has none.
int mViewportImage(lua_State* L) {
    return guarded(L, [&] {
        // A material passes selfMtlBase and is then rejected here with a message of its own.
        auto* map = dynamic_cast<Texmap*>(selfMtlBase(L, "viewportimage"));
        if (!map) throw ScriptError("viewportimage: the object is not a texture map");
        std::string path = argPath(L, 2, "viewportimage", "path");
        int size = lua_isnoneornil(L, 3) ? 256 : argInt(L, 3, "viewportimage", "size");
        // The size defaults to 256 and must lie in 1..8192 inclusive; it is checked before the
        // handle maker is built.
        if (size < 1 || size > 8192) throw ScriptError("viewportimage: size must be 1 to 8192");
        RecordingTexHandleMaker maker(size);
        Interval valid = FOREVER;
        Bitmap* bmp = map->GetVPDisplayDIB(currentTime(), maker, valid);
        // When the map gives no bitmap the function returns no values, which a script reads as
        // nil.
        if (!bmp) return 0;
        BitmapInfo bi;
        MSTR wide = FromUTF8(path);
        bi.SetName(wide.c_str());
        // Write is attempted only after OpenOutput succeeds; Close runs either way, and the width
        // and height are read before DeleteThis frees the bitmap.
        BMMRES r = bmp->OpenOutput(&bi);
        if (r == BMMRES_SUCCESS) r = bmp->Write(&bi);
        bmp->Close(&bi);
        int w = bmp->Width(), h = bmp->Height();
        bmp->DeleteThis();
        // The error is raised only after the bitmap is deleted, so a failed write does not leave
        // it allocated.
        if (r != BMMRES_SUCCESS)
            throw ScriptError("viewportimage: " + ToUTF8(TheManager->GetLastErrorText()));
        lua_pushinteger(L, w);
        lua_pushinteger(L, h);
        return 2;
    });
}

// obj:boundingbox([node]): the object's local box at the current time (min, max; nil when empty).
int mBoundingBox(lua_State* L) {
    return guarded(L, [&] {
        selfObject(L, "boundingbox");
        // Any BaseObject qualifies, modifiers included; the node at index 2 may be nil, in which
        // case a null node is passed to the host.
        auto* obj = objectAs<BaseObject>(L, 1, "boundingbox", "object", "a scene object or modifier");
        INode* node = objectAs<INode>(L, 2, "boundingbox", "node", "a node");
        Box3 box;
        obj->GetLocalBoundBox(currentTime(), node, &GetCOREInterface()->GetActiveViewExp(), box);
        // An empty box returns no values instead of a min that lies above max.
        if (box.IsEmpty()) return 0;
        pushPoint3(L, box.pmin);
        pushPoint3(L, box.pmax);
        return 2;
    });
}

// obj:rendermesh([node]): counts and box of the mesh a renderer would get.
int mRenderMesh(lua_State* L) {
    return guarded(L, [&] {
        selfObject(L, "rendermesh");
        auto* obj = objectAs<GeomObject>(L, 1, "rendermesh", "object", "a geometric object");
        INode* node = objectAs<INode>(L, 2, "rendermesh", "node", "a node");
        View view;
        BOOL needDelete = FALSE;
        // needDelete reports whether the host built a mesh for this call; only then does the
        // unique_ptr take ownership, so a mesh the object keeps is left alone.
        Mesh* mesh = obj->GetRenderMesh(currentTime(), node, view, needDelete);
        std::unique_ptr<Mesh> owned(needDelete ? mesh : nullptr);
        // A null mesh returns no values; owned is then empty and deletes nothing.
        if (!mesh) return 0;
        lua_newtable(L);
        lua_pushinteger(L, mesh->getNumVerts());
        lua_setfield(L, -2, "numverts");
        lua_pushinteger(L, mesh->getNumFaces());
        lua_setfield(L, -2, "numfaces");
        Box3 box = mesh->getBoundingBox();
        // min and max are left out for an empty mesh, so scripts must test for them.
        if (!box.IsEmpty()) {
            pushPoint3(L, box.pmin);
            lua_setfield(L, -2, "min");
            pushPoint3(L, box.pmax);
            lua_setfield(L, -2, "max");
        }
        return 1;
    });
}

// light:lightstate(): the state renderers read at the current time.
int mLightState(lua_State* L) {
    return guarded(L, [&] {
        selfObject(L, "lightstate");
        auto* light = objectAs<LightObject>(L, 1, "lightstate", "object", "a light");
        LightState ls;
        Interval valid = FOREVER;
        // ls is filled at the current time, and the validity interval is ignored.
        light->EvalLightState(currentTime(), valid, &ls);
        lua_newtable(L);
        // The light type is passed on as its raw enum value.
        lua_pushinteger(L, int(ls.type));
        lua_setfield(L, -2, "type");
        pushColor(L, ls.color);
        lua_setfield(L, -2, "color");
        lua_pushnumber(L, ls.intens);
        lua_setfield(L, -2, "intens");
        lua_pushnumber(L, ls.hotsize);
        lua_setfield(L, -2, "hotsize");
        lua_pushnumber(L, ls.fallsize);
        lua_setfield(L, -2, "fallsize");
        lua_pushboolean(L, ls.on);
        lua_setfield(L, -2, "on");
        lua_pushboolean(L, ls.shadow);
        lua_setfield(L, -2, "shadow");
        lua_pushboolean(L, ls.affectDiffuse);
        lua_setfield(L, -2, "affectdiffuse");
        lua_pushboolean(L, ls.affectSpecular);
        lua_setfield(L, -2, "affectspecular");
        lua_pushboolean(L, ls.ambientOnly);
        lua_setfield(L, -2, "ambientonly");
        pushMatrix3(L, ls.tm);
        lua_setfield(L, -2, "tm");
        return 1;
    });
}

// The name of a material or map (unless the class has a parameter called "name").
bool mtlNameGet(lua_State* L, ReferenceTarget* t, const std::string& key) {
    auto* m = dynamic_cast<MtlBase*>(t);
    ParamRef p;
    // Returns false, which leaves the key to other property providers, when t is not a material or
    // map, when the key is not "name", or when the class has its own "name" parameter, which then
    // takes precedence.
    if (!m || key != "name" || tryFindParam(t, key, p)) return false;
    pushWide(L, m->GetName().c_str());
    return true;
}

bool mtlNameSet(lua_State* L, ReferenceTarget* t, const std::string& key, int idx) {
    auto* m = dynamic_cast<MtlBase*>(t);
    ParamRef p;
    if (!m || key != "name" || tryFindParam(t, key, p)) return false;
    // Only a genuine string is accepted: a number is refused rather than converted.
    if (lua_type(L, idx) != LUA_TSTRING) throw ScriptError("name expects string, got " + describe(L, idx));
    m->SetName(toWide(L, idx));
    return true;
}

// environmentmap([map]): the scene's environment map; with an argument (nil clears) sets it.
int lEnvironmentMap(lua_State* L) {
    return guarded(L, [&] {
        Interface* ip = GetCOREInterface();
        // Any argument, nil included, counts as setting, and nil passes a null map that clears it.
        // The value returned is read back from the interface after the call.
        if (lua_gettop(L) >= 1)
            ip->SetEnvironmentMap(objectAs<Texmap>(L, 1, "environmentmap", "map", "a texture map"));
        pushObject(L, ip->GetEnvironmentMap());
        return 1;
    });
}

// renderer([renderer]): the current production renderer; with an argument (nil clears) makes it current.
int lRenderer(lua_State* L) {
    return guarded(L, [&] {
        Interface* ip = GetCOREInterface();
        if (lua_gettop(L) >= 1)
            ip->AssignCurRenderer(objectAs<Renderer>(L, 1, "renderer", "renderer", "a renderer"));
        pushObject(L, ip->GetProductionRenderer());
        return 1;
    });
}

// openbitmap(path): reads an image file as maps do; its width, height, hdr, alpha and gamma, or an
// error with the reader's reason.
int lOpenBitmap(lua_State* L) {
    return guarded(L, [&] {
        const std::string path = argString(L, 1, "openbitmap", "path");
        BitmapInfo bi(FromUTF8(path).c_str());
        // The deleter calls DeleteThis, so the bitmap is released when the body returns or throws.
        std::unique_ptr<Bitmap, void (*)(Bitmap*)> bm(TheManager->Load(&bi),
                                                      [](Bitmap* b) { b->DeleteThis(); });
        // A null result means the load failed; the manager's last error text becomes the script
        // error.
        if (!bm) throw ScriptError("openbitmap: " + TheManager->GetLastErrorText().ToUTF8());
        lua_newtable(L);
        lua_pushinteger(L, bm->Width());
        lua_setfield(L, -2, "width");
        lua_pushinteger(L, bm->Height());
        lua_setfield(L, -2, "height");
        lua_pushboolean(L, bm->IsHighDynamicRange());
        lua_setfield(L, -2, "hdr");
        lua_pushboolean(L, bm->HasAlpha());
        lua_setfield(L, -2, "alpha");
        lua_pushnumber(L, bm->Gamma());
        lua_setfield(L, -2, "gamma");
        return 1;
    });
}

// bitmaperrors(): the image files that failed to load since the last call (maps included), each
// with the reason.
int lBitmapErrors(lua_State* L) {
    return guarded(L, [&] {
        const std::vector<MSTR> errors = TheManager->TakeLoadErrors();
        // The table is preallocated to the error count and filled 1-based with rawseti, in the
        // order the manager returned them.
        lua_createtable(L, int(errors.size()), 0);
        for (std::size_t i = 0; i < errors.size(); ++i) {
            pushWide(L, errors[i].c_str());
            lua_rawseti(L, -2, lua_Integer(i + 1));
        }
        return 1;
    });
}

// Registered through addMethods in openShading; which objects each method applies to is decided
// inside the function by its self helper, not by this table. The null pair ends the list.
const luaL_Reg shadingMethods[] = {
    {"evalcolor", mEvalColor},
    {"evalmono", mEvalMono},
    {"evalnormalperturb", mEvalNormalPerturb},
    {"displaycolors", mDisplayColors},
    {"numsubtexmaps", mNumSubTexmaps},
    {"subtexmap", mSubTexmap},
    {"setsubtexmap", mSetSubTexmap},
    {"subtexmapon", mSubTexmapOn},
    {"mapslottype", mMapSlotType},
    {"requirements", mRequirements<false>},
    {"localrequirements", mRequirements<true>},
    {"numsubmtls", mNumSubMtls},
    {"submtl", mSubMtl},
    {"setsubmtl", mSetSubMtl},
    {"swatch", mSwatch},
    {"viewportimage", mViewportImage},
    {"boundingbox", mBoundingBox},
    {"rendermesh", mRenderMesh},
    {"lightstate", mLightState},
    {nullptr, nullptr},
};

} // namespace

// Registers the methods, the name property provider as a get and set pair, and four global
// functions.
void openShading(lua_State* L) {
    addMethods(L, shadingMethods);
    addPropertyProvider({mtlNameGet, mtlNameSet});
    setGlobal(L, "environmentmap", lEnvironmentMap);
    setGlobal(L, "renderer", lRenderer);
    setGlobal(L, "openbitmap", lOpenBitmap);
    setGlobal(L, "bitmaperrors", lBitmapErrors);
}

} // namespace qmax
