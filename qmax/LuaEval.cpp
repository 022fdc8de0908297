// Maps and materials evaluated as a renderer or the host would: at a full shading point given by the
// script (in a host context or in the renderer's context carrying a core context), viewport images
// and the texture handles the host keeps, and the host's material setters.
#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <QuenraMaxRenderer.h>
#include <bitmap.h>
#include <imtl.h>
#include <inode.h>
#include <maxapi.h>
#include <plugapi.h>
#include <render.h>
#include <shadgen.h>
#include "LuaObjects.h"

namespace qmax {
namespace {

// Registry name of the image metatable.
constexpr const char* IMAGE = "qmax.image";

// A copy of a bitmap's pixels (float RGBA, top row first) that the script owns.
struct ImageUd {
    // The pixel array follows this header in the same userdata block; type and gamma are the
    // source bitmap's.
    int width, height, type;
    float gamma;
    char name[96];
    // The floats start right after the header, in the same allocation.
    float* pixels() { return reinterpret_cast<float*>(this + 1); }
};

void pushImage(lua_State* L, const Bitmap& bm) {
    int w = bm.Width(), h = bm.Height();
    // The size is worked out in size_t. A 256 x 256 image holds 65536 pixels, which adds 65536 x 4
    // floats x 4 bytes = 1,048,576 bytes to the userdata.
    size_t n = size_t(w) * size_t(h);
    auto* u = static_cast<ImageUd*>(lua_newuserdatauv(L, sizeof(ImageUd) + n * 4 * sizeof(float), 0));
    u->width = w;
    u->height = h;
    u->type = bm.Type();
    u->gamma = bm.Gamma();
    // The name is converted to UTF-8 and cut to 95 bytes.
    std::snprintf(u->name, sizeof u->name, "%s", ToUTF8(bm.Name()).c_str());
    // One row buffer is reused for every row; GetPixels fills it as float colours.
    std::vector<BMM_Color_fl> row(static_cast<size_t>(w));
    for (int y = 0; y < h; ++y) {
        if (!bm.GetPixels(0, y, w, row.data()))
            throw ScriptError("image: cannot read row " + std::to_string(y));
        // Rows are stored top first, 4 floats per pixel, so pixel (x, y) starts at (y x width + x)
        // x 4.
        float* out = u->pixels() + size_t(y) * size_t(w) * 4;
        for (int x = 0; x < w; ++x) {
            out[x * 4 + 0] = row[size_t(x)].r;
            out[x * 4 + 1] = row[size_t(x)].g;
            out[x * 4 + 2] = row[size_t(x)].b;
            out[x * 4 + 3] = row[size_t(x)].a;
        }
    }
    // The metatable is set only after every row has been copied.
    luaL_setmetatable(L, IMAGE);
}

// image.width, .height, .name, .type, .gamma; image:pixel(x, y) (0-based, top row first).
int imagePixel(lua_State* L) {
    return guarded(L, [&] {
        auto* u = static_cast<ImageUd*>(luaL_testudata(L, 1, IMAGE));
        if (!u) throw ScriptError("pixel: expects an image, got " + describe(L, 1));
        int x = argInt(L, 2, "pixel", "x"), y = argInt(L, 3, "pixel", "y");
        // Coordinates are 0-based and checked against the stored size. In a 4 x 2 image, pixel(3,
        // 1) is the last pixel, at float offset (1 x 4 + 3) x 4 = 28.
        if (x < 0 || y < 0 || x >= u->width || y >= u->height)
            throw ScriptError("pixel: (" + std::to_string(x) + ", " + std::to_string(y) +
                              ") is outside the " + std::to_string(u->width) + " x " +
                              std::to_string(u->height) + " image");
        const float* p = u->pixels() + (size_t(y) * size_t(u->width) + size_t(x)) * 4;
        pushAColor(L, AColor(p[0], p[1], p[2], p[3]));
        return 1;
    });
}

// Every field is computed from the header. The "pixel" key returns imagePixel itself, so
// image:pixel(x, y) calls it with the image as argument 1.
int imageIndex(lua_State* L) {
    return guarded(L, [&] {
        auto* u = static_cast<ImageUd*>(luaL_testudata(L, 1, IMAGE));
        std::string key = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : std::string();
        if (key == "width")
            lua_pushinteger(L, u->width);
        else if (key == "height")
            lua_pushinteger(L, u->height);
        else if (key == "type")
            lua_pushinteger(L, u->type);
        else if (key == "gamma")
            lua_pushnumber(L, u->gamma);
        else if (key == "name")
            lua_pushstring(L, u->name);
        else if (key == "pixel")
            lua_pushcfunction(L, imagePixel);
        else
            throw ScriptError("image has no field " + describe(L, 2));
        return 1;
    });
}

// Runs selfObject's checks first, then narrows argument 1 to a texture map.
Texmap* selfMap(lua_State* L, const char* fn) {
    selfObject(L, fn);
    return objectAs<Texmap>(L, 1, fn, "object", "a texture map");
}

MtlBase* selfMtlBase(lua_State* L, const char* fn) {
    selfObject(L, fn);
    return objectAs<MtlBase>(L, 1, fn, "object", "a material or texture map");
}

// A missing size means 256; a given size must lie in 1..16384.
int optSize(lua_State* L, int idx, const char* fn) {
    if (lua_isnoneornil(L, idx)) return 256;
    int s = argInt(L, idx, fn, "size");
    if (s < 1 || s > 16384)
        throw ScriptError(std::string(fn) + ": size " + std::to_string(s) + " is outside 1..16384");
    return s;
}

// One table per bitmap the map handed to the maker, with six fields.
void pushDibRecord(lua_State* L, const RecordingTexHandleMaker::DibRecord& d) {
    lua_createtable(L, 0, 6);
    lua_pushinteger(L, d.width);
    lua_setfield(L, -2, "width");
    lua_pushinteger(L, d.height);
    lua_setfield(L, -2, "height");
    lua_pushinteger(L, d.type);
    lua_setfield(L, -2, "type");
    lua_pushinteger(L, d.symflags);
    lua_setfield(L, -2, "symflags");
    lua_pushinteger(L, d.extraFlags);
    lua_setfield(L, -2, "extraflags");
    pushWide(L, d.name.c_str());
    lua_setfield(L, -2, "name");
}

// map:vpdisplaydib([size [, mono]]): the viewport image the map makes for a texture-handle maker
// asking for size pixels (the image, or nil), and what the map handed to the maker (source size,
// type, name, flags of each bitmap), in order.
int mVpDisplayDib(lua_State* L) {
    return guarded(L, [&] {
        Texmap* m = selfMap(L, "vpdisplaydib");
        // A new recording maker for each call, so the records returned cover this call only.
        RecordingTexHandleMaker maker(optSize(L, 2, "vpdisplaydib"));
        bool mono = !lua_isnoneornil(L, 3) && argBool(L, 3, "vpdisplaydib", "mono");
        // The map may narrow valid, but the interval is not used afterwards.
        Interval valid = FOREVER;
        Bitmap* bm = m->GetVPDisplayDIB(currentTime(), maker, valid, mono);
        // The guard deletes the map's bitmap on every exit, including a throw from pushImage. The
        // script keeps its own copy of the pixels, so the bitmap is not needed once it has been
        // read.
        struct Drop {
            Bitmap* b;
            ~Drop() {
                if (b) b->DeleteThis();
            }
        } drop{bm};
        if (bm)
            pushImage(L, *bm);
        else
            lua_pushnil(L);
        // The second result lists the records in the order the map made them.
        lua_createtable(L, int(maker.DibRecords().size()), 0);
        int i = 0;
        for (const auto& d : maker.DibRecords()) {
            pushDibRecord(L, d);
            lua_rawseti(L, -2, ++i);
        }
        return 2;
    });
}

// The host's texture-handle maker of viewports: handles made by GetActiveTexHandle live here.
RecordingTexHandleMaker& viewportMaker() {
    // One function-local maker shared by activetexhandle and texhandles, so handles from all calls
    // build up there and its size setting carries over to later calls.
    static RecordingTexHandleMaker maker;
    return maker;
}

// obj:activetexhandle([size]): the handle value the object answers (0 for none).
int mActiveTexHandle(lua_State* L) {
    return guarded(L, [&] {
        MtlBase* m = selfMtlBase(L, "activetexhandle");
        // The requested size (256 if none) is set on the shared maker before the object is asked
        // for its handle.
        viewportMaker().SetSize(optSize(L, 2, "activetexhandle"));
        lua_pushinteger(L, lua_Integer(m->GetActiveTexHandle(currentTime(), viewportMaker())));
        return 1;
    });
}

int mActivateTexDisplay(lua_State* L) {
    return guarded(L, [&] {
        MtlBase* m = selfMtlBase(L, "activatetexdisplay");
        m->ActivateTexDisplay(argBool(L, 2, "activatetexdisplay", "on"));
        return 0;
    });
}

// texhandles(): every handle the viewports' maker made: {handle, width, height, name, deleted}, and
// the number still alive.
int lTexHandles(lua_State* L) {
    // The handle field is the record's position plus one, and the second result is the maker's
    // count of handles not yet deleted.
    return guarded(L, [&] {
        RecordingTexHandleMaker& mk = viewportMaker();
        lua_createtable(L, mk.NumRecords(), 0);
        for (int i = 0; i < mk.NumRecords(); ++i) {
            const auto& r = mk.GetRecord(i);
            lua_createtable(L, 0, 6);
            lua_pushinteger(L, i + 1);
            lua_setfield(L, -2, "handle");
            lua_pushinteger(L, r.width);
            lua_setfield(L, -2, "width");
            lua_pushinteger(L, r.height);
            lua_setfield(L, -2, "height");
            pushWide(L, r.name.c_str());
            lua_setfield(L, -2, "name");
            lua_pushboolean(L, r.deleted);
            lua_setfield(L, -2, "deleted");
            lua_pushinteger(L, r.symflags);
            lua_setfield(L, -2, "symflags");
            lua_rawseti(L, -2, i + 1);
        }
        lua_pushinteger(L, mk.NumLiveHandles());
        return 2;
    });
}

// One shading point as the script gives it.
struct Point {
    // Defaults when the script gives nothing: normal and geometric normal +Z, view -Z, camera at
    // (0, 0, 1). The has* flags record which of these were given.
    Point3 p, n{0, 0, 1}, gn{0, 0, 1}, view{0, 0, -1}, camPos{0, 0, 1};
    bool hasCam = false, hasView = false, hasGn = false;
    // Filled only when the script gives uvw as a table keyed by channel.
    std::map<int, Point3> uvw; // by map channel; a single uvw answers every channel
    Point3 anyUvw;
    // True while uvw is a single point, or absent, so every channel answers anyUvw.
    bool singleUvw = true;
    Point3 duvw;
    TimeValue time = 0;
    bool mtlEditor = false, backFace = false;
    int mtlNum = 0;
    Color wire{0, 0, 0};
    int rayKind = 0;
    // The renderer context's pixel-to-world ratio when the script gives none.
    float pixelRatio = 0.01f;
    INode* node = nullptr;
    // Used only by the renderer context of shade and by environmentimage.
    INode* sun = nullptr; // the renderer's sun, for the "renderer" context

    Point3 channel(int ch) const {
        if (singleUvw) return anyUvw;
        auto it = uvw.find(ch);
        // With a per-channel table, a channel the script left out gives a default-constructed
        // Point3.
        return it == uvw.end() ? Point3() : it->second;
    }
};

// Reads t[key] raw. present tells whether the key exists, and def is returned when it does not.
// The field is always popped before returning.
Point3 fieldPoint(lua_State* L, int t, const char* key, const char* fn, bool& present, Point3 def) {
    present = rawField(L, t, key) != LUA_TNIL;
    Point3 out = def;
    if (present) {
        float c[4];
        int n = 0;
        // At least three components are needed, and any fourth is ignored.
        if (!toVec(L, -1, c, n) || n < 3)
            throw ScriptError(std::string(fn) + ": " + key + " must be a point3, got " + describe(L, -1));
        out = Point3(c[0], c[1], c[2]);
    }
    lua_pop(L, 1);
    return out;
}

// Fields are read in a fixed order because later ones default from earlier ones: gn from n, and
// view from p and campos.
Point readPoint(lua_State* L, int t, const char* fn) {
    if (lua_type(L, t) != LUA_TTABLE)
        throw ScriptError(std::string(fn) + ": expects a shading point table {p=, n=, uvw=, ...}, got " +
                          describe(L, t));
    Point s;
    bool have = false;
    // The time starts at the current time and is replaced only when the table has "time".
    s.time = currentTime();
    s.p = fieldPoint(L, t, "p", fn, have, Point3());
    // have is reused for fields whose presence matters to nothing else. The normal is normalised,
    // so a given (0, 0, 2) becomes (0, 0, 1).
    s.n = fieldPoint(L, t, "n", fn, have, s.n).Normalize();
    s.gn = fieldPoint(L, t, "gn", fn, s.hasGn, s.n).Normalize();
    s.camPos = fieldPoint(L, t, "campos", fn, s.hasCam, s.camPos);
    s.view = fieldPoint(L, t, "view", fn, s.hasView, s.view);
    // With campos but no view, the view runs from the camera to the point. For p = (0, 0, 0) and
    // campos = (0, 0, 5) that gives (0, 0, -5), normalised on the next line to (0, 0, -1).
    if (!s.hasView && s.hasCam) s.view = s.p - s.camPos;
    s.view = s.view.Normalize();
    s.duvw = fieldPoint(L, t, "duvw", fn, have, Point3());
    Point3 w = fieldPoint(L, t, "wirecolor", fn, have, Point3());
    s.wire = Color(w.x, w.y, w.z);
    // A uvw table that is not a script object is either one vector or a channel map. A table that
    // is a script object, or any other non-nil value, must be a vector and is handled by the else
    // branch.
    if (rawField(L, t, "uvw") == LUA_TTABLE && !isObject(L, -1)) {
        float c[4];
        int n = 0;
        // A table toVec reads as a vector is a single uvw for every channel.
        if (toVec(L, -1, c, n)) {
            s.anyUvw = Point3(c[0], c[1], c[2]);
        } else {
            s.singleUvw = false;
            // u is the stack slot of the uvw table that lua_next walks. Each value is popped and
            // its key kept for the next step, so {[1] = {0.5, 0.5, 0}, [2] = {1, 0, 0}} fills
            // channels 1 and 2.
            int u = lua_gettop(L);
            lua_pushnil(L);
            while (lua_next(L, u) != 0) {
                if (!lua_isinteger(L, -2))
                    throw ScriptError(std::string(fn) + ": uvw channels are integers, got " +
                                      describe(L, -2));
                if (!toVec(L, -1, c, n) || n < 3)
                    throw ScriptError(std::string(fn) + ": uvw of a channel must be a point3, got " +
                                      describe(L, -1));
                s.uvw[int(lua_tointeger(L, -2))] = Point3(c[0], c[1], c[2]);
                lua_pop(L, 1);
            }
        }
    } else if (!lua_isnil(L, -1)) {
        float c[4];
        int n = 0;
        if (!toVec(L, -1, c, n) || n < 3)
            throw ScriptError(std::string(fn) + ": uvw must be a point3 or {[channel] = point3}, got " +
                              describe(L, -1));
        s.anyUvw = Point3(c[0], c[1], c[2]);
    }
    lua_pop(L, 1);
    // The optional scalars follow the same pattern: each field is pushed raw, read only if it is
    // not nil, then popped.
    if (rawField(L, t, "time") != LUA_TNIL) s.time = argInt(L, -1, fn, "time (ticks)");
    lua_pop(L, 1);
    if (rawField(L, t, "mtleditor") != LUA_TNIL) s.mtlEditor = argBool(L, -1, fn, "mtleditor");
    lua_pop(L, 1);
    if (rawField(L, t, "backface") != LUA_TNIL) s.backFace = argBool(L, -1, fn, "backface");
    lua_pop(L, 1);
    if (rawField(L, t, "mtlnum") != LUA_TNIL) s.mtlNum = argInt(L, -1, fn, "mtlnum");
    lua_pop(L, 1);
    if (rawField(L, t, "raykind") != LUA_TNIL) s.rayKind = argInt(L, -1, fn, "raykind");
    lua_pop(L, 1);
    // raykind must be 0..3 because CoreContext casts it directly to the renderer's RayKind.
    if (s.rayKind < 0 || s.rayKind > 3) throw ScriptError(std::string(fn) + ": raykind is 0..3");
    if (rawField(L, t, "pixelratio") != LUA_TNIL) s.pixelRatio = argFloat(L, -1, fn, "pixelratio");
    lua_pop(L, 1);
    // node and sun are read without the nil test the fields above use; the Point fields start out
    // null.
    rawField(L, t, "node");
    s.node = objectAs<INode>(L, -1, fn, "node", "a node");
    lua_pop(L, 1);
    rawField(L, t, "sun");
    s.sun = objectAs<INode>(L, -1, fn, "sun", "a node");
    lua_pop(L, 1);
    return s;
}

// The host's own shading of a point (material editor, other renderers): answers from the point.
class HostContext : public ShadeContext {
public:
    // Points the base context's map flags, back-face flag and material number at the script's
    // point. The context keeps a reference to the Point, so it must not outlive it.
    explicit HostContext(const Point& s) : s_(s) {
        doMaps = TRUE;
        filterMaps = TRUE;
        backFace = s.backFace;
        mtlNum = s.mtlNum;
    }
    BOOL InMtlEditor() override { return s_.mtlEditor; }
    TimeValue CurTime() override { return s_.time; }
    INode* Node() override { return s_.node; }
    // The node's handle when a node is given, and -1 otherwise.
    int NodeID() override { return s_.node ? int(s_.node->GetHandle()) : -1; }
    Point3 Normal() override { return s_.n; }
    Point3 GNormal() override { return s_.gn; }
    Point3 V() override { return s_.view; }
    Point3 CamPos() override { return s_.camPos; }
    Point3 P() override { return s_.p; }
    // The object-space position is the world position given, since no transform is applied.
    Point3 PObj() override { return s_.p; }
    Point3 UVW(int channel) override { return s_.channel(channel); }
    Point3 DUVW(int) override { return s_.duvw; }
    // Constant answers: the uvw normal is +Z, and the uvw derivatives are the world axes.
    Point3 UVWNormal(int) override { return Point3(0.f, 0.f, 1.f); }
    void DPdUVW(Point3 dP[3], int) override {
        dP[0] = Point3::XAxis;
        dP[1] = Point3::YAxis;
        dP[2] = Point3::ZAxis;
    }

private:
    const Point& s_;
};

// The core's view of the same point, as the renderer would hand it to core shaders.
class CoreContext : public Quenra::IShadeContext {
public:
    // Holds a reference to the Point, so the Point must outlive it. Most answers are fixed, since
    // the point has no primitive, material or tangent data.
    explicit CoreContext(const Point& s) : s_(s) {}
    int getKind() const override { return KIND_RENDER_HIT; }
    Quenra::Pos getPosition() const override { return pos(s_.p); }
    Quenra::Dir getShadingNormal() const override { return dir(s_.n); }
    Quenra::Dir getGeometricNormal() const override { return dir(s_.gn); }
    bool isBackSide() const override { return s_.backFace; }
    // The ray starts at the camera position and runs along the view direction.
    Quenra::Ray getRay() const override { return {pos(s_.camPos), dir(s_.view)}; }
    Quenra::RayKind getRayKind() const override { return Quenra::RayKind(s_.rayKind); }
    // Ticks become seconds: a time of 2 x TIME_TICKSPERSEC gives 2.0.
    float getTime() const override { return float(s_.time) / float(TIME_TICKSPERSEC); }
    Quenra::Pos getUvw(int channel) const override { return pos(s_.channel(channel)); }
    Quenra::Dir getDuvw(int) const override { return dir(s_.duvw); }
    Quenra::Matrix33 getTangentFrame(int) const override { return Quenra::Matrix33::IDENTITY; }
    float getPixelToWorldRatio() const override { return s_.pixelRatio; }
    int getPrimitiveType() const override { return 0; }
    std::uint32_t getPrimitiveId() const override { return 0; }
    int getMaterialType() const override { return 0; }
    int getBsdfType() const override { return 0; }
    bool hasMaterial() const override { return false; }
    Quenra::String getMaterialName() const override { return Quenra::String(""); }
    int getMaterialId() const override { return s_.mtlNum; }
    std::uint32_t getMaterialGBufferId() const override { return 0; }
    std::uint64_t getInstanceId() const override { return s_.node ? s_.node->GetHandle() : 0; }
    std::uint32_t getInstanceGBufferId() const override { return 0; }
    Quenra::String getInstanceName() const override {
        return Quenra::String(s_.node ? ToUTF8(s_.node->GetName()).c_str() : "");
    }
    Quenra::Rgb getWireColor() const override { return {s_.wire.r, s_.wire.g, s_.wire.b}; }
    // No colour mapping in a script's render: removing it changes nothing.
    Quenra::Rgb removeColorMapping(const Quenra::Rgb& c) const override { return c; }

private:
    static Quenra::Pos pos(const Point3& p) { return {p.x, p.y, p.z}; }
    static Quenra::Dir dir(const Point3& p) { return {p.x, p.y, p.z}; }
    const Point& s_;
};

// obj:shade(point [, "host" | "renderer"]): a map's colour, mono value and normal perturbation, or a
// material's shaded colour and transparency, at the point.
int mShade(lua_State* L) {
    return guarded(L, [&] {
        MtlBase* m = selfMtlBase(L, "shade");
        Point s = readPoint(L, 2, "shade");
        // The host context is the default; only "host" and "renderer" are accepted.
        std::string kind = lua_isnoneornil(L, 3) ? "host" : argString(L, 3, "shade", "context");
        if (kind != "host" && kind != "renderer")
            throw ScriptError("shade: context must be \"host\" or \"renderer\", got \"" + kind + "\"");
        Interval valid = FOREVER;
        // The object is updated at the point's time before it is evaluated; the narrowed interval
        // is not used.
        m->Update(s.time, valid);
        // Built in both cases but read only by the renderer context. It is declared before sc, so
        // it is destroyed after the context that points at it.
        CoreContext core(s);
        std::unique_ptr<ShadeContext> sc;
        if (kind == "host") {
            sc = std::make_unique<HostContext>(s);
        } else {
            // The renderer's context wraps the core context and is given the sun, node, time, map
            // flags, back face and material number from the point.
            auto rsc = std::make_unique<Quenra::MaxShadeContext>(&core);
            rsc->setSun(s.sun);
            rsc->node = s.node;
            rsc->time = s.time;
            rsc->doMaps = TRUE;
            rsc->filterMaps = TRUE;
            rsc->backFace = s.backFace;
            rsc->mtlNum = s.mtlNum;
            sc = std::move(rsc);
        }
        lua_newtable(L);
        // Maps answer colour, mono and normal perturbation. Materials answer colour and
        // transparency. Anything else gets an empty table.
        if (auto* map = dynamic_cast<Texmap*>(m)) {
            pushAColor(L, map->EvalColor(*sc));
            lua_setfield(L, -2, "color");
            lua_pushnumber(L, map->EvalMono(*sc));
            lua_setfield(L, -2, "mono");
            pushPoint3(L, map->EvalNormalPerturb(*sc));
            lua_setfield(L, -2, "perturb");
        } else if (auto* mtl = dynamic_cast<Mtl*>(m)) {
            // The output is reset before Shade so the material starts from the context's reset
            // values.
            sc->out.Reset();
            mtl->Shade(*sc);
            pushColor(L, sc->out.c);
            lua_setfield(L, -2, "color");
            pushColor(L, sc->out.t);
            lua_setfield(L, -2, "transparency");
        }
        return 1;
    });
}

// map:environmentimage(path, width, height [, {sun = node, exposure = e, time = t}]): the map as an
// environment seen from the origin, evaluated through the renderer's context in every direction of a
// latitude-longitude image (+Z up, the top row looking up, longitude from -X through +Y), scaled by
// exposure, gamma 2.2 and written as an 8-bit image (format by extension).
int mEnvironmentImage(lua_State* L) {
    return guarded(L, [&] {
        constexpr const char* fn = "environmentimage";
        // Only texture maps can be drawn as environments; materials are refused here.
        auto* map = dynamic_cast<Texmap*>(selfMtlBase(L, fn));
        if (!map) throw ScriptError("environmentimage: the object is not a texture map");
        const std::string path = argPath(L, 2, fn, "path");
        const int width = argInt(L, 3, fn, "width"), height = argInt(L, 4, fn, "height");
        if (width < 1 || height < 1 || width > 16384 || height > 16384)
            throw ScriptError("environmentimage: width and height must be 1 to 16384");
        // Only view, time and sun vary from the Point defaults; view is set again for every pixel.
        Point s;
        s.time = currentTime();
        float exposure = 1.f;
        if (!lua_isnoneornil(L, 5)) {
            if (lua_type(L, 5) != LUA_TTABLE)
                throw ScriptError("environmentimage: options must be a table, got " + describe(L, 5));
            rawField(L, 5, "sun");
            s.sun = objectAs<INode>(L, -1, fn, "sun", "a node");
            lua_pop(L, 1);
            if (rawField(L, 5, "exposure") != LUA_TNIL) exposure = argFloat(L, -1, fn, "exposure");
            lua_pop(L, 1);
            if (rawField(L, 5, "time") != LUA_TNIL) s.time = argInt(L, -1, fn, "time (ticks)");
            lua_pop(L, 1);
        }
        Interval valid = FOREVER;
        map->Update(s.time, valid);
        BitmapInfo bi;
        // A 32-bit true-colour bitmap of the requested size holds the encoded rows before they are
        // written.
        bi.SetType(BMM_TRUE_32);
        bi.SetWidth(width);
        bi.SetHeight(height);
        Bitmap* bmp = TheManager->Create(&bi);
        if (!bmp)
            throw ScriptError("environmentimage: cannot make a " + std::to_string(width) + " x " +
                              std::to_string(height) + " image");
        std::vector<BMM_Color_fl> row(static_cast<size_t>(width));
        // Exposure is applied first, then the value is clamped to 0..1, then gamma 1/2.2. A value
        // of 0.5 at exposure 1 encodes to about 0.73, and 2.0 clamps to 1.
        auto encode = [&](float v) { return std::pow(std::clamp(v * exposure, 0.f, 1.f), 1.f / 2.2f); };
        for (int y = 0; y < height; ++y) {
            // Row centres run from the top down: for a height of 180, row 0 sits about 89.5
            // degrees up and the last row about 89.5 degrees down.
            const float elevation = PI * (0.5f - (float(y) + 0.5f) / float(height));
            for (int x = 0; x < width; ++x) {
                // Column centres span -PI..PI: for a width of 360, column 0 looks about 179.5
                // degrees round from +X, close to -X.
                const float azimuth = TWOPI * (float(x) + 0.5f) / float(width) - PI;
                s.view = Point3(std::cos(elevation) * std::cos(azimuth),
                                std::cos(elevation) * std::sin(azimuth), std::sin(elevation));
                // Both contexts are rebuilt for each direction from the updated Point.
                CoreContext core(s);
                Quenra::MaxShadeContext sc(&core);
                sc.setSun(s.sun);
                sc.time = s.time;
                sc.doMaps = TRUE;
                const AColor c = map->EvalColor(sc);
                // Alpha is always 1; only colour is encoded.
                row[size_t(x)] = BMM_Color_fl(encode(c.r), encode(c.g), encode(c.b), 1.f);
            }
            // Each row is stored as soon as it is complete, so the row buffer can be reused.
            bmp->PutPixels(0, y, width, row.data());
        }
        MSTR wide = FromUTF8(path);
        bi.SetName(wide.c_str());
        // Write runs only if OpenOutput succeeded, and the first failing result is kept for the
        // error.
        BMMRES r = bmp->OpenOutput(&bi);
        if (r == BMMRES_SUCCESS) r = bmp->Write(&bi);
        // The bitmap is closed and deleted before any error is thrown, so a failed write leaves no
        // bitmap behind.
        bmp->Close(&bi);
        bmp->DeleteThis();
        if (r != BMMRES_SUCCESS)
            throw ScriptError("environmentimage: " + ToUTF8(TheManager->GetLastErrorText()));
        return 0;
    });
}

// Runs selfObject's checks first, then narrows argument 1 to a material.
Mtl* selfMtl(lua_State* L, const char* fn) {
    selfObject(L, fn);
    return objectAs<Mtl>(L, 1, fn, "object", "a material");
}

// A missing or nil time means the current time.
TimeValue optTime(lua_State* L, int idx, const char* fn) {
    return lua_isnoneornil(L, idx) ? currentTime() : argInt(L, idx, fn, "time (ticks)");
}

Color argStoredColor(lua_State* L, int idx, const char* fn) {
    float c[4];
    int n = 0;
    if (!toVec(L, idx, c, n))
        throw ScriptError(std::string(fn) + ": expects a color, got " + describe(L, idx));
    // Only the three components kept are checked to be finite.
    checkFinite(c, 3, fn);
    return Color(c[0], c[1], c[2]);
}

// The host's material setters: mtl:setambient(c [, t]), setdiffuse, setspecular, setshininess(v [, t]).
template <void (Mtl::*Set)(Color, TimeValue)>
int mSetColor(lua_State* L) {
    // The template parameter picks the Mtl setter, so one body serves setambient, setdiffuse and
    // setspecular, all reporting errors as "setcolor".
    return guarded(L, [&] {
        Mtl* m = selfMtl(L, "setcolor");
        (m->*Set)(argStoredColor(L, 2, "setcolor"), optTime(L, 3, "setcolor"));
        return 0;
    });
}

int mSetShininess(lua_State* L) {
    return guarded(L, [&] {
        Mtl* m = selfMtl(L, "setshininess");
        // The value and time go to the material unchanged.
        m->SetShininess(argFloat(L, 2, "setshininess", "value"), optTime(L, 3, "setshininess"));
        return 0;
    });
}

// The methods are added to every object; each checks the object's kind itself.
const luaL_Reg methods[] = {
    {"vpdisplaydib", mVpDisplayDib},
    {"activetexhandle", mActiveTexHandle},
    {"activatetexdisplay", mActivateTexDisplay},
    {"shade", mShade},
    {"environmentimage", mEnvironmentImage},
    {"setambient", mSetColor<&Mtl::SetAmbient>},
    {"setdiffuse", mSetColor<&Mtl::SetDiffuse>},
    {"setspecular", mSetColor<&Mtl::SetSpecular>},
    {"setshininess", mSetShininess},
    {nullptr, nullptr},
};

} // namespace

// shadowsample(lightNode, point [, {factor = f, samples = {{u, v}, ...}, shadow = type, time = t}]):
// what a shadow type computes for a light at a world point as the renderer asks it. The light's
// shadow type (or `shadow`) makes a generator for the light's description at t, updated with the
// node's object transform, and samples it in the renderer's light-shading context at the point:
// sample-count factor `factor` (default 1), the renderer's 2D sequence or the script's `samples`
// (taken in turn, cycling), and shadow rays against the renderable geometry of the scene at t.
// Answers {color, point, rays = {{from, to, transmission}, ...}, samples = {{u, v}, ...}}.
int lShadowSample(lua_State* L) {
    return guarded(L, [&] {
        constexpr const char* fn = "shadowsample";
        // The light is the base object under the node's object reference, below any modifiers, and
        // it must be a LightObject.
        INode* node = objectAs<INode>(L, 1, fn, "light", "a node");
        Object* obj = node && node->GetObjectRef() ? node->GetObjectRef()->FindBaseObject() : nullptr;
        auto* light = dynamic_cast<LightObject*>(obj);
        if (!light) throw ScriptError("shadowsample: expects a light node, got " + describe(L, 1));
        float c[4];
        int n = 0;
        if (!toVec(L, 2, c, n) || n < 3)
            throw ScriptError("shadowsample: expects a point, got " + describe(L, 2));
        checkFinite(c, 3, "shadowsample: point");
        const Point3 p(c[0], c[1], c[2]);
        float factor = 1.f;
        TimeValue t = currentTime();
        // Only a GenLight offers a default shadow type; other lights need the "shadow" option.
        auto* gen = dynamic_cast<GenLight*>(light);
        ShadowType* type = gen ? gen->GetShadowGenerator() : nullptr;
        std::vector<Point2> given;
        if (!lua_isnoneornil(L, 3)) {
            if (lua_type(L, 3) != LUA_TTABLE)
                throw ScriptError("shadowsample: options must be a table, got " + describe(L, 3));
            if (rawField(L, 3, "factor") != LUA_TNIL) factor = argFloat(L, -1, fn, "factor");
            lua_pop(L, 1);
            if (rawField(L, 3, "time") != LUA_TNIL) t = argInt(L, -1, fn, "time (ticks)");
            lua_pop(L, 1);
            if (rawField(L, 3, "shadow") != LUA_TNIL)
                type = objectAs<ShadowType>(L, -1, fn, "shadow", "a shadow type");
            lua_pop(L, 1);
            if (rawField(L, 3, "samples") != LUA_TNIL) {
                if (lua_type(L, -1) != LUA_TTABLE)
                    throw ScriptError("shadowsample: samples must be a list of {u, v}, got " +
                                      describe(L, -1));
                // Each sample must be a two-item list of numbers. A missing or non-number item
                // stays -1 and so fails the range check.
                for (int i = 1, count = arrayLength(L, -1); i <= count; ++i) {
                    lua_rawgeti(L, -1, i);
                    double uv[2] = {-1.0, -1.0};
                    const bool pair = lua_type(L, -1) == LUA_TTABLE && arrayLength(L, -1) == 2;
                    for (int k = 0; pair && k < 2; ++k) {
                        lua_rawgeti(L, -1, k + 1);
                        if (lua_type(L, -1) == LUA_TNUMBER) uv[k] = lua_tonumber(L, -1);
                        lua_pop(L, 1);
                    }
                    if (!(uv[0] >= 0.0 && uv[0] < 1.0 && uv[1] >= 0.0 && uv[1] < 1.0))
                        throw ScriptError("shadowsample: sample " + std::to_string(i) +
                                          " must be {u, v} in [0, 1), got " + describe(L, -1));
                    // The cap is the largest float below 1. A double such as 0.99999999 rounds to
                    // 1.0f when converted, and the cap keeps it inside [0, 1).
                    given.emplace_back(std::min(float(uv[0]), 0x1.fffffep-1f),
                                       std::min(float(uv[1]), 0x1.fffffep-1f));
                    lua_pop(L, 1);
                }
                // An empty "samples" list is an error, not a fallback to the renderer's sequence.
                if (given.empty()) throw ScriptError("shadowsample: samples is empty");
            }
            // Pops the "samples" field, whether or not it was nil.
            lua_pop(L, 1);
        }
        // Checked after the options, so a "shadow" option can supply the type the light lacks.
        if (!type) throw ScriptError("shadowsample: the light has no shadow type (give one as shadow)");

        // The light description is filled from the node: light state at t, and light-to-world as
        // the node's object transform at t.
        ObjLightDesc desc(node);
        Interval valid = FOREVER;
        light->EvalLightState(t, valid, &desc.ls);
        desc.lightToWorld = node->GetObjectTM(t);
        // The generator is freed through DeleteThis on every exit. unique_ptr does not call the
        // deleter for null, so the null check below is enough.
        std::unique_ptr<ShadowGenerator, void (*)(ShadowGenerator*)> generator(
            type->CreateShadowGenerator(light, &desc, 0), [](ShadowGenerator* g) { g->DeleteThis(); });
        if (!generator) throw ScriptError("shadowsample: the shadow type makes no generator");
        RendContext rc;
        // The update gets an empty render context, the light-to-world transform and the light's
        // aspect.
        if (!generator->Update(t, rc, nullptr, desc.lightToWorld, desc.ls.aspect, 0.f))
            throw ScriptError("shadowsample: the generator refused its update");

        Interface* ip = GetCOREInterface();
        // The production renderer is used if it is Quenra's. Otherwise a temporary instance is
        // made and kept from deleting itself while in use.
        auto* renderer = dynamic_cast<Quenra::QuenraMax*>(ip->GetProductionRenderer());
        auto* temporary =
            renderer ? nullptr
                     : static_cast<Renderer*>(CreateInstance(RENDERER_CLASS_ID, Quenra::QUENRA_MAX_CLASS_ID));
        if (!renderer) renderer = dynamic_cast<Quenra::QuenraMax*>(temporary);
        if (!renderer) throw ScriptError("shadowsample: the Quenra renderer plug-in is not loaded");
        if (temporary) temporary->LockAutoDelete(true);
        // At scope end the temporary renderer is unlocked and allowed to delete itself. Nothing
        // happens when the production renderer was used.
        struct Release {
            Renderer* r;
            ~Release() {
                if (r) {
                    r->LockAutoDelete(false);
                    r->MaybeAutoDelete();
                }
            }
        } release{temporary};
        // Declared after the release guard, so the context is destroyed before a temporary
        // renderer can be deleted.
        std::unique_ptr<Quenra::LightShadeContext> ctx =
            renderer->makeLightShadeContext(ip->GetRootNode(), t, p, factor);

        // The generator sees the renderer's context; what it asks of it is recorded on the way.
        struct Traced {
            Point3 from, to;
            float transmission;
        };
        std::vector<Traced> rays;
        std::vector<Point2> drawn;
        // The original tracer is copied first, so the wrapper can call it and record each ray with
        // its transmission.
        auto trace = ctx->traceShadowRay;
        ctx->traceShadowRay = [&](const Point3& from, const Point3& to) {
            const float v = trace(from, to);
            rays.push_back({from, to, v});
            return v;
        };
        std::function<Point2(int)> sequence = ctx->sample2D;
        // Given samples cycle, with a negative index i mapped to -(i + 1). With two samples, i = 5
        // takes sample 1 and i = -1 takes sample 0.
        if (!given.empty())
            sequence = [&given](int i) { return given[size_t(i < 0 ? -(i + 1) : i) % given.size()]; };
        // Every sample handed to the generator is recorded in order, whether it came from the
        // renderer or from the script.
        ctx->sample2D = [&](int i) {
            const Point2 s = sequence(i);
            drawn.push_back(s);
            return s;
        };
        Point3 norm;
        Color col;
        // The norm and colour outputs are not used; the answer is read from the context's shadow
        // result and shading point.
        generator->Sample(*ctx, norm, col);

        lua_createtable(L, 0, 4);
        pushColor(L, ctx->shadowResult);
        lua_setfield(L, -2, "color");
        pushPoint3(L, ctx->shadingPoint);
        lua_setfield(L, -2, "point");
        lua_createtable(L, int(rays.size()), 0);
        for (size_t i = 0; i < rays.size(); ++i) {
            lua_createtable(L, 0, 3);
            pushPoint3(L, rays[i].from);
            lua_setfield(L, -2, "from");
            pushPoint3(L, rays[i].to);
            lua_setfield(L, -2, "to");
            lua_pushnumber(L, rays[i].transmission);
            lua_setfield(L, -2, "transmission");
            lua_rawseti(L, -2, lua_Integer(i + 1));
        }
        lua_setfield(L, -2, "rays");
        lua_createtable(L, int(drawn.size()), 0);
        for (size_t i = 0; i < drawn.size(); ++i) {
            lua_createtable(L, 2, 0);
            lua_pushnumber(L, drawn[i].x);
            lua_rawseti(L, -2, 1);
            lua_pushnumber(L, drawn[i].y);
            lua_rawseti(L, -2, 2);
            lua_rawseti(L, -2, lua_Integer(i + 1));
        }
        lua_setfield(L, -2, "samples");
        return 1;
    });
}

// The image metatable uses a function __index for its computed fields. The map and material
// methods go on every object, and texhandles and shadowsample become globals.
void openEval(lua_State* L) {
    luaL_newmetatable(L, IMAGE);
    lua_pushcfunction(L, imageIndex);
    lua_setfield(L, -2, "__index");
    lua_pop(L, 1);
    addMethods(L, methods);
    setGlobal(L, "texhandles", lTexHandles);
    setGlobal(L, "shadowsample", lShadowSample);
}

} // namespace qmax
