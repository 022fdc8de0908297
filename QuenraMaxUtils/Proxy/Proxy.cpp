/*
 * Proxy is a scene object that stands in for a mesh file opened through Io::MeshFile. In viewports
 * it shows the file as a solid or wire box, a point cloud or the full mesh, while renders get the
 * mesh itself. Setting the filename parameter runs the block accessor, which calls load to resolve
 * the path and open the file; changes to the cache and animation parameters drop cached data.
 * Display, hit testing, bounds and conversion call updateCache, which turns the time into a
 * SampleState (sample pair and blend), then fills mBox, mBoxMesh, mCloud and mFullMesh, reading
 * meshes through MaxMeshSample. RenderBegin and RenderEnd bracket a render, changing validity and
 * the hide mode until it ends.
 */
#include "Proxy.h"
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <assetmanagement.h>
#include <custcont.h>
#include <hostui.h>
#include <quenra/Log.h>
#include <quenra/RandomStream.h>
#include "../MapCommon/IconCreate.h"
#include "../RolloutPaint.h"

namespace Quenra {

QUENRA_REGISTER_CLASS(Proxy);

using namespace MaxSDK::AssetManagement;

namespace {

using P = Proxy;

// The method switch's failure site: callers know it by the proxy's source.
constexpr AssertSite METHOD_SITE{"Proxy/Proxy", 642};

// Filter string for the file-open dialog: a description followed by its semicolon-separated
// patterns, each part ended by a bar.
constexpr const char* FILE_FILTER = "All formats (*.qproxy, *.obj, *.qmesh, *.qbin, *.qzmesh, *.qgeo)|"
                                    "*.obj;*.qmesh;*.qbin;*.qzmesh;*.qproxy;*.qgeo|";
constexpr const MCHAR* NULL_ASSET = _M("{00000000-0000-0000-0000-000000000000}");

// Ids count up from 1500; the rollout template, the parameter block bindings and
// ProxyDlgProc::command all refer to them.
enum Ctrl : int {
    IDC_PICK = 1500,
    IDC_LOAD,
    IDC_FILE_EDIT,
    IDC_STATS_GROUP,
    IDC_STATS,
    IDC_VIEWPORT_GROUP,
    IDC_METHOD,
    IDC_DENSITY_EDIT,
    IDC_DENSITY_SPIN,
    IDC_ANIM_GROUP,
    IDC_ANIM_ENABLE,
    IDC_ANIM_MODE,
    IDC_OFFSET_EDIT,
    IDC_OFFSET_SPIN,
    IDC_SPEED_EDIT,
    IDC_SPEED_SPIN,
    IDC_CACHE,
    IDC_RELOAD,
    IDC_BATCH,
    IDC_DUPLICATE,
};

constexpr int IDD_PROXY = 0x4051;
const DialogTemplate rolloutTemplate{
    IDD_PROXY,
    {
        {IDC_PICK, CtrlKind::CheckButton, L"Pick from scene...",
         L"Creates a new proxy from an object picked from the scene."},
        {IDC_LOAD, CtrlKind::Button, L"Load from file..."},
        {IDC_FILE_EDIT, CtrlKind::Edit, L""},
        {IDC_STATS_GROUP, CtrlKind::Group, L"Stats"},
        {IDC_STATS, CtrlKind::Static, L"", L"", IDC_STATS_GROUP},
        {IDC_VIEWPORT_GROUP, CtrlKind::Group, L"Viewport Display"},
        {IDC_METHOD, CtrlKind::ComboBox, L"Method", L"", IDC_VIEWPORT_GROUP},
        {IDC_DENSITY_EDIT, CtrlKind::Edit, L"", L"", IDC_VIEWPORT_GROUP},
        {IDC_DENSITY_SPIN, CtrlKind::Spinner, L"Point cloud displayed [%]:", L"", IDC_VIEWPORT_GROUP},
        {IDC_ANIM_GROUP, CtrlKind::Group, L"Animation Parameters"},
        {IDC_ANIM_ENABLE, CtrlKind::CheckBox, L"Enable animation", L"", IDC_ANIM_GROUP},
        {IDC_ANIM_MODE, CtrlKind::ComboBox, L"Mode:", L"", IDC_ANIM_GROUP},
        {IDC_OFFSET_EDIT, CtrlKind::Edit, L"", L"", IDC_ANIM_GROUP},
        {IDC_OFFSET_SPIN, CtrlKind::Spinner, L"Frame offset:", L"", IDC_ANIM_GROUP},
        {IDC_SPEED_EDIT, CtrlKind::Edit, L"", L"", IDC_ANIM_GROUP},
        {IDC_SPEED_SPIN, CtrlKind::Spinner, L"Speed multiplier:", L"", IDC_ANIM_GROUP},
        {IDC_CACHE, CtrlKind::CheckBox, L"Keep in memory"},
        {IDC_RELOAD, CtrlKind::Button, L"Reload from disk"},
        {IDC_BATCH, CtrlKind::Button, L"Batch convert...",
         L"Prompts for a directory, and converts all proxies in that directory, and in its subdirectories, "
         L"to "
         L"the latest Quenra format (.qproxy). Original proxy files are preserved."},
        {IDC_DUPLICATE, CtrlKind::Button, L"Duplicate to mesh",
         L"Clones this proxy to a regular mesh object."},
    }};

// Runs when a parameter bound with .accessor is set, and keeps the loaded file and the caches in
// step with the block.
class ProxyPBAccessor : public PBAccessor {
public:
    void Set(PB2Value& v, ReferenceMaker* owner, ParamID id, int, TimeValue t) override {
        auto* proxy = dynamic_cast<Proxy*>(owner);
        if (!proxy || !proxy->pblock) return;
        switch (id) {
        // load also writes the name into the transient edit box parameter, so both controls show
        // the same file.
        case P::filename:
            proxy->load(v.s);
            break;
        // Dropping the cache makes the next updateCache decide afresh whether to keep the full
        // mesh.
        case P::cacheInRam:
            proxy->pblock->GetDesc()->InvalidateUI();
            proxy->clearCache();
            break;
        // Full mesh forces caching on, and an animated proxy shown any other way forces it off;
        // paint disables the checkbox in exactly these cases. setMethod then decides whether
        // cached data survives the switch.
        case P::previzType:
            if (v.i == P::FULL_MESH)
                proxy->pblock->SetValue(P::cacheInRam, 0, TRUE);
            else if (proxy->animated())
                proxy->pblock->SetValue(P::cacheInRam, 0, FALSE);
            proxy->setMethod(v.i);
            break;
        // These values decide which sample is shown at a given time, so cached geometry for the
        // old values is dropped.
        case P::animationEnabled:
        case P::animationMode:
        case P::animationOffset:
        case P::animationSpeedMultiplier:
            proxy->clearCache();
            break;
        default:
            break;
        }
    }
};
ProxyPBAccessor accessor;

class ProxyDlgProc : public PaintDlgProc {
public:
    INT_PTR DlgProc(TimeValue t, IParamMap2* map, HWND hWnd, UINT msg, WPARAM wParam,
                    LPARAM lParam) override {
        // Messages go to the proxy only when the map's block is owned by a Proxy; all messages
        // still reach the base procedure.
        auto* proxy = map ? dynamic_cast<Proxy*>(map->GetParamBlock()->GetOwner()) : nullptr;
        if (proxy && msg == WM_COMMAND) command(*proxy, hWnd, LOWORD(wParam));
        // Enter in the file edit box writes its text into filename, whose accessor then loads that
        // file.
        if (proxy && msg == WM_CUSTEDIT_ENTER && LOWORD(wParam) == IDC_FILE_EDIT) {
            MSTR text;
            if (ICustEdit* e = GetICustEdit(GetDlgItem(hWnd, IDC_FILE_EDIT))) {
                e->GetText(text);
                ReleaseICustEdit(e);
            }
            proxy->pblock->SetValue(P::filename, 0, text.c_str());
        }
        // Pick mode is turned off when the rollout closes, so it does not outlive the dialog.
        if (proxy && msg == WM_DESTROY) proxy->togglePickMode(false);
        return PaintDlgProc::DlgProc(t, map, hWnd, msg, wParam, lParam);
    }

protected:
    // The cache checkbox is enabled only where the accessor leaves its value free: not full mesh
    // and not animated.
    void paint(TimeValue t, IParamMap2* map, HWND hWnd) override {
        auto* proxy = dynamic_cast<Proxy*>(map->GetParamBlock()->GetOwner());
        if (!proxy) return;
        const int method = proxy->pblock->GetInt(P::previzType, t);
        enableControls(hWnd, {IDC_CACHE}, method != P::FULL_MESH && !proxy->animated());
        enableControls(hWnd, {IDC_DENSITY_EDIT, IDC_DENSITY_SPIN}, method == P::POINT_CLOUD);
        SetWindowText(GetDlgItem(hWnd, IDC_STATS), proxy->infoText().c_str());
    }

private:
    static void command(Proxy& proxy, HWND hWnd, int id) {
        switch (id) {
        // While the proxy is still being created and not yet displayed, the button is unchecked
        // again and pick mode is not entered.
        case IDC_PICK: {
            bool on = false;
            if (ICustButton* b = GetICustButton(GetDlgItem(hWnd, IDC_PICK))) {
                on = b->IsChecked();
                if (proxy.notYetShown()) b->SetCheck(FALSE);
                ReleaseICustButton(b);
            }
            if (!proxy.notYetShown()) proxy.togglePickMode(on);
            break;
        }
        // Reload is ignored until the proxy has been displayed once.
        case IDC_RELOAD:
            if (!proxy.notYetShown()) proxy.reload();
            break;
        case IDC_BATCH:
            proxy.batchConvertInteractive();
            break;
        case IDC_DUPLICATE:
            proxy.duplicateToMesh(GetCOREInterface()->GetTime());
            break;
        default:
            break;
        }
    }
};
ProxyDlgProc dlgProc;

// Parameters bound to the accessor trigger loads or cache drops when set. filenameeditbox is
// transient and only mirrors filename for the edit box. viewportIconSize has no control in the
// rollout and is set by the creation callback.
ParamBlockDesc2 proxyPb(
    {0, "QuenraProxyPb", "Proxy paramblock", &ProxyTraits::descriptor(),
     P_AUTO_CONSTRUCT | P_AUTO_UI | P_VERSION, P::PB_VERSION, 0},
    {{0, &rolloutTemplate, L"Quenra Proxy", 0, 0, &dlgProc}},
    {
        PFilename(P::filename, "filename", P_ANIMATABLE)
            .local("filename")
            .fileopen(IDC_LOAD, FILE_FILTER)
            .tip("Loads an existing proxy object from a file")
            .accessor(&accessor),
        PFilename(P::filenameeditbox, "filenameeditbox", P_TRANSIENT)
            .local("fileNameStr")
            .editbox(IDC_FILE_EDIT)
            .accessor(&accessor),
        PBool(P::cacheInRam, "cacheInRam", P_ANIMATABLE)
            .def(true)
            .checkbox(IDC_CACHE)
            .tip("Do not flush the model from RAM between renders. Increases scene parsing speed and memory "
                 "consumption when enabled.")
            .accessor(&accessor),
        PInt(P::previzType, "previzType", P_ANIMATABLE)
            .local("viewportVisualizationMethod")
            .def(P::WIRE_BOX)
            .range(0, 3)
            .combo(IDC_METHOD, {"Solid bounding box", "Wire bounding box", "Point cloud", "Full mesh"})
            .accessor(&accessor),
        PPercent(P::pointcloudDensity, "pointcloudDensity", P_ANIMATABLE)
            .local("pointCloudDisplayed")
            .def(0.05f)
            .range(0.f, 100.f)
            .spinner(EDITTYPE_FLOAT, IDC_DENSITY_EDIT, IDC_DENSITY_SPIN)
            .accessor(&accessor),
        PFloat(P::viewportIconSize, "viewportIconSize", P_ANIMATABLE).def(1.f).range(0.001f, 1e30f),
        PBool(P::animationEnabled, "animationEnabled", P_ANIMATABLE)
            .def(true)
            .checkbox(IDC_ANIM_ENABLE)
            .accessor(&accessor),
        PInt(P::animationMode, "animationMode", P_ANIMATABLE)
            .def(P::REPEAT)
            .range(0, 3)
            .combo(IDC_ANIM_MODE, {"Repeat", "Ping Pong", "Freeze out of range", "Hide out of range"})
            .accessor(&accessor),
        PFloat(P::animationOffset, "animationOffset", P_ANIMATABLE)
            .def(0.f)
            .range(-1e30f, 1e30f)
            .spinner(EDITTYPE_FLOAT, IDC_OFFSET_EDIT, IDC_OFFSET_SPIN)
            .accessor(&accessor),
        PFloat(P::animationSpeedMultiplier, "animationSpeedMultiplier", P_ANIMATABLE)
            .def(1.f)
            .range(-1e30f, 1e30f)
            .spinner(EDITTYPE_FLOAT, IDC_SPEED_EDIT, IDC_SPEED_SPIN)
            .accessor(&accessor),
    });

// Older scenes stored the point cloud share as a percentage.
class ProxyPostLoad : public PostLoadCallback {
public:
    // Made with new in Load for each load; proc deletes it, so it must never live on the stack.
    explicit ProxyPostLoad(Proxy* proxy) : mProxy(proxy) {}
    void proc(ILoad*) override {
        if (IParamBlock2* pb = mProxy->pblock) {
            auto* info =
                dynamic_cast<IParamBlock2PostLoadInfo*>(pb->GetInterface(IPARAMBLOCK2POSTLOADINFO_ID));
            // The version is read as a signed 32-bit value. Only versions 548 to 649 keep the
            // density as stored. Any other version, including PB_VERSION when no post-load info is
            // found, divides it by 100, so a stored 5 becomes 0.05.
            const std::int64_t version =
                info ? std::int64_t(std::int32_t(info->GetVersion())) : P::PB_VERSION;
            if (version < 548 || version > 649)
                pb->SetValue(P::pointcloudDensity, 0, pb->GetFloat(P::pointcloudDensity, 0) / 100.f);
            // The block was read without its accessor: open the file it names.
            mProxy->reload();
        }
        // The callback owns itself and is freed once it has run.
        delete this;
    }

private:
    Proxy* mProxy;
};

// An asset accessor whose new path goes into the proxy's file name (which reloads it).
class ProxyAssetAccessor : public IAssetAccessor {
public:
    // Holds a reference to the proxy and must not outlive it; EnumAuxFiles keeps it on the stack.
    explicit ProxyAssetAccessor(Proxy& proxy) : mProxy(proxy) {}
    AssetType GetAssetType() const override { return kExternalLink; }
    AssetUser GetAsset() const override {
        const MCHAR* name = mProxy.pblock ? mProxy.pblock->GetStr(P::filename, 0) : nullptr;
        return IAssetManager::GetInstance()->GetAsset(name ? MSTR(name) : MSTR(), kExternalLink);
    }
    // Fails without a block; otherwise it returns whether the write succeeded, and the accessor
    // then loads the new path.
    bool SetAsset(const AssetUser& asset) override {
        return mProxy.pblock && mProxy.pblock->SetValue(P::filename, 0, asset.GetFileName().c_str());
    }

private:
    Proxy& mProxy;
};

// The low byte of the wire colour becomes x, the next y and the third z, each scaled to 0..1; for
// example 0x0000FF00 gives (0, 1, 0).
Point3 wireColorOf(INode* node) {
    const DWORD c = node->GetWireColor();
    return {float(c & 255) / 255.f, float((c >> 8) & 255) / 255.f, float((c >> 16) & 255) / 255.f};
}

// Box mesh: 8 corners, 12 triangles facing outwards.
void buildBoxMesh(const Box3& b, Mesh& m) {
    // Resetting first means an empty box leaves a mesh with no faces, which drawInto and
    // UpdateDisplay skip.
    m = Mesh();
    if (b.IsEmpty()) return;
    m.setNumVerts(8);
    // Corners follow Box3's indexing, which both the quads below and the wire-box edges in
    // drawInto rely on.
    for (int i = 0; i < 8; ++i)
        m.setVert(i, b[i]);
    static const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                    {1, 3, 7, 5}, {3, 2, 6, 7}, {2, 0, 4, 6}};
    m.setNumFaces(12);
    for (int s = 0; s < 6; ++s) {
        const int* q = quads[s];
        // Each quad becomes two triangles sharing the q[2]-q[0] diagonal. That diagonal is edge 2
        // in both triangles and is hidden, so wireframes show only the box edges.
        m.faces[size_t(2 * s)].setVerts(DWORD(q[0]), DWORD(q[1]), DWORD(q[2]));
        m.faces[size_t(2 * s + 1)].setVerts(DWORD(q[2]), DWORD(q[3]), DWORD(q[0]));
        for (int k = 0; k < 2; ++k) {
            m.faces[size_t(2 * s + k)].setEdgeVisFlags(EDGE_VIS, EDGE_VIS, EDGE_INVIS);
            // Each side gets its own smoothing bit, 1 << s, so no two sides smooth together and
            // the box shades flat.
            m.faces[size_t(2 * s + k)].setSmGroup(DWORD(1) << s);
        }
    }
    m.InvalidateTopologyCache();
}

// Digits grouped by three with commas.
MSTR grouped(long long n) {
    // Commas go before each digit whose distance from the end is a multiple of three: 1234567 has
    // seven digits, gets commas at positions 1 and 4, and becomes "1,234,567".
    std::string digits = std::to_string(n < 0 ? -n : n), out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return FromUTF8((n < 0 ? "-" : "") + out);
}

// Asked each time, so the current frame rate is used.
int ticksPerFrame() { return GetCOREInterface()->GetTicksPerFrame(); }

// One decimal place, so 12.34 becomes "12.3".
MSTR fixed1(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1f", v);
    return FromUTF8(buf);
}

} // namespace

// The host's mesh written by the core's sample reader: faces are gathered and put into the mesh
// when reading ends (finish).
class MaxMeshSample : public Io::Abstract::MeshSnapshot {
public:
    // Clears the target mesh, then lets the reader size its arrays and write into them. Faces are
    // buffered here because their count is not given up front, so finish must be called before the
    // mesh is used.
    explicit MaxMeshSample(Mesh& mesh) : mMesh(mesh) { mMesh = Mesh(); }
    // Returns a view over the mesh's own vertex storage, so the reader writes positions in place
    // with Point3 stride.
    Io::ArrayView setVertexCount(std::size_t count) override {
        mMesh.setNumVerts(int(count));
        return vertices();
    }
    // A count of zero leaves the mesh without specified normals, so finish copies no normal faces.
    Io::ArrayView setNormalCount(std::size_t count) override {
        if (count == 0) return {};
        mMesh.SpecifyNormals();
        mMesh.GetSpecifiedNormals()->SetNumNormals(int(count));
        return normals();
    }
    // Channels outside the host's range [-NUM_HIDDENMAPS, MAX_MESHMAPS) get an empty view and are
    // not recorded. Each accepted channel gets its own face list, and entry c of the map faces
    // passed to addFace(s) goes to the c-th accepted channel. Existing maps are kept when the
    // count grows.
    Io::ArrayView setMapChannel(int channel, std::size_t count) override {
        if (channel < -NUM_HIDDENMAPS || channel >= MAX_MESHMAPS) return {};
        if (channel >= mMesh.getNumMaps()) mMesh.setNumMaps(channel + 1, TRUE);
        mMesh.setMapSupport(channel, TRUE);
        mMesh.setNumMapVerts(channel, int(count));
        mChannels.push_back(channel);
        mMapFaces.emplace_back();
        return count < 1 ? Io::ArrayView{} : mapVertices(channel);
    }
    // FACE_HIDDEN is cleared so every face read is shown. Each corner gets the normal index the
    // file gives it.
    void addFace(const Io::FaceRecord& f, const Io::MapFace* mapFaces) override {
        Face face;
        face.setVerts(f.v[0], f.v[1], f.v[2]);
        face.smGroup = f.smGroup;
        face.flags = f.flags & ~FACE_HIDDEN;
        mFaces.push_back(face);
        MeshNormalFace nf;
        for (int k = 0; k < 3; ++k)
            nf.SpecifyNormalID(k, int(f.n[k]));
        mNormalFaces.push_back(nf);
        for (std::size_t c = 0; c < mChannels.size(); ++c)
            mMapFaces[c].emplace_back(mapFaces[c].t[0], mapFaces[c].t[1], mapFaces[c].t[2]);
    }
    // Same result as calling addFace per face, but the three normal ids are written directly and
    // all three corners are marked specified (7). Map faces are copied in bulk, which the
    // static_assert below makes sound.
    void addFaces(std::size_t count, const Io::FaceRecord* faces,
                  const Io::MapFace* const* channelFaces) override {
        mFaces.reserve(mFaces.size() + count);
        mNormalFaces.reserve(mNormalFaces.size() + count);
        for (std::size_t i = 0; i < count; ++i) {
            const Io::FaceRecord& f = faces[i];
            Face face;
            face.setVerts(f.v[0], f.v[1], f.v[2]);
            face.smGroup = f.smGroup;
            face.flags = f.flags & ~FACE_HIDDEN;
            mFaces.push_back(face);
            MeshNormalFace nf;
            nf.n[0] = int(f.n[0]);
            nf.n[1] = int(f.n[1]);
            nf.n[2] = int(f.n[2]);
            nf.specified = 7;
            mNormalFaces.push_back(nf);
        }
        for (std::size_t c = 0; c < mChannels.size(); ++c) {
            auto& to = mMapFaces[c];
            to.resize(to.size() + count);
            std::memcpy(static_cast<void*>(to.data() + to.size() - count), channelFaces[c],
                        count * sizeof(TVFace));
        }
    }
    // The view stays valid only until the vertex count changes.
    Io::ArrayView vertices() override { return {mMesh.verts.data(), sizeof(Point3), mMesh.verts.size()}; }
    Io::ArrayView normals() override {
        MeshNormalSpec* specified = mMesh.GetSpecifiedNormals();
        if (!specified) return {};
        return {specified->GetNormalArray(), sizeof(Point3), std::size_t(specified->GetNumNormals())};
    }
    Io::ArrayView mapVertices(int channel) override {
        if (!mMesh.mapSupport(channel)) return {};
        return {mMesh.mapVerts(channel), sizeof(UVVert), std::size_t(mMesh.getNumMapVerts(channel))};
    }
    int mapChannelCount() const override { return int(mChannels.size()); }

    // Moves the buffered faces into the mesh, then sets the count again with keep on so the mesh's
    // own bookkeeping matches the moved vector. Normal faces and each channel's map faces are then
    // sized to the face count, so every face has one entry per channel.
    void finish() {
        mMesh.faces = std::move(mFaces);
        mMesh.setNumFaces(mMesh.getNumFaces(), TRUE);
        if (MeshNormalSpec* specified = mMesh.GetSpecifiedNormals()) {
            specified->SetNumFaces(mMesh.getNumFaces());
            std::copy(mNormalFaces.begin(), mNormalFaces.end(), specified->GetFaceArray());
        }
        for (std::size_t c = 0; c < mChannels.size(); ++c) {
            MeshMap& map = mMesh.Map(mChannels[c]);
            map.tf = std::move(mMapFaces[c]);
            map.tf.resize(mMesh.faces.size());
        }
        mMesh.InvalidateTopologyCache();
    }

private:
    // Guards the memcpy in addFaces, which copies Io::MapFace records as TVFace.
    static_assert(sizeof(TVFace) == sizeof(Io::MapFace));
    Mesh& mMesh;
    std::vector<Face> mFaces;
    std::vector<MeshNormalFace> mNormalFaces;
    std::vector<int> mChannels;
    std::vector<std::vector<TVFace>> mMapFaces;
};

// Reloading on a unit change rescales the geometry through unitFactor.
Proxy::Proxy() { RegisterNotification(&Proxy::onUnitsChange, this, NOTIFY_UNITS_CHANGE); }

// Unregisters the same callback and this pair that the constructor registered.
Proxy::~Proxy() {
    UnRegisterNotification(&Proxy::onUnitsChange, this, NOTIFY_UNITS_CHANGE);
    togglePickMode(false);
}

void Proxy::onUnitsChange(void* param, NotifyInfo*) {
    DEBUG_PRINT("Proxy::OnUnitsChange");
    static_cast<Proxy*>(param)->reload();
}

// The copy opens the file named by its own block, so it has its own loaded state.
ReferenceTarget* Proxy::Clone(RemapDir& remap) {
    auto* copy = static_cast<Proxy*>(PluginTemplate::Clone(remap));
    copy->reload();
    return copy;
}

// A loaded proxy counts as already shown. The post-load callback runs after the whole scene is
// read, rescales the density where needed and reopens the file.
IOResult Proxy::Load(ILoad* iload) {
    mNotYetShown = false;
    iload->RegisterPostLoadCallback(new ProxyPostLoad(this));
    return PluginTemplate::Load(iload);
}

// Proxies already visited in this pass are skipped when the caller asks through A_WORK1. With the
// accessor flag, the accessor is declared so asset tracking can change the path through SetAsset.
// Otherwise the asset is recorded, and with FILE_ENUM_MISSING_ONLY only when its full path did not
// resolve.
void Proxy::EnumAuxFiles(AssetEnumCallback& assetEnum, DWORD flags) {
    if ((flags & FILE_ENUM_CHECK_AWORK1) && TestAFlag(A_WORK1)) return;
    ProxyAssetAccessor accessor(*this);
    const AssetUser asset = accessor.GetAsset();
    if (!asset.IsNull()) {
        if (flags & FILE_ENUM_ACCESSOR_INTERFACE) {
            static_cast<IEnumAuxAssetsCallback&>(assetEnum).DeclareAsset(accessor);
        } else if (!(flags & FILE_ENUM_MISSING_ONLY) || asset.GetFullFilePath().empty()) {
            assetEnum.RecordAsset(asset);
        }
    }
    PluginTemplate::EnumAuxFiles(assetEnum, flags);
}

CreateMouseCallBack* Proxy::GetCreateMouseCallBack() {
    // One static callback is shared by all proxies. Each call rebinds it to this proxy's block,
    // and once creation ends the proxy counts as shown.
    static IconSizeCreateCallBack cb(P::viewportIconSize, 0.001f);
    cb.attach(&pblock, [this] { setNotYetShown(false); });
    return &cb;
}

BaseInterface* proxyOpsInterface(Proxy& proxy, Interface_ID id);

BaseInterface* Proxy::GetInterface(Interface_ID id) {
    // The display interface is answered first, then the proxy operations, then the base class.
    if (id == MaxSDK::Graphics::IOBJECT_DISPLAY_INTERFACE_ID) return static_cast<IObjectDisplay*>(this);
    if (BaseInterface* ops = proxyOpsInterface(*this, id)) return ops;
    return PluginTemplate::GetInterface(id);
}

void Proxy::BeginEditParams(IObjParam* ip, ULONG flags, Animatable* prev) {
    PluginTemplate::BeginEditParams(ip, flags, prev);
    if (IParamMap2* map = pblock ? pblock->GetMap() : nullptr) mRollout = map->GetHWnd();
}

void Proxy::EndEditParams(IObjParam* ip, ULONG flags, Animatable* next) {
    togglePickMode(false);
    mRollout = nullptr;
    PluginTemplate::EndEditParams(ip, flags, next);
}

// Resets everything derived from the file; cache, file, name and path are all left empty.
void Proxy::dropFile() {
    clearCache();
    mFile.reset();
    mName.clear();
    mPath.clear();
    if (pblock) pblock->GetDesc()->InvalidateUI();
}

// The edit box is updated even for an empty name. An empty name or NULL_ASSET stops after the
// reset with no file open. An unresolved path leaves mFile empty.
void Proxy::load(const MSTR& name) {
    dropFile();
    mName = name;
    if (pblock) pblock->SetValue(filenameeditbox, 0, name.c_str());
    if (name.empty() || name == NULL_ASSET) return;
    mPath = IFileResolutionManager::GetInstance()->GetFullFilePath(name.c_str(), kExternalLink);
    if (!mPath.empty()) mFile = Io::MeshFile::create(ToUTF8(mPath));
    // The same rule the accessor applies: an animated proxy not shown as full mesh is not kept in
    // RAM.
    if (animated() && pblock->GetInt(previzType, 0) != FULL_MESH) pblock->SetValue(cacheInRam, 0, FALSE);
    pblock->GetDesc()->InvalidateUI();
}

// Writes filename back to itself so the accessor runs load. The name is copied into an MSTR first
// because the pointer from GetStr refers to the block's storage, which the write replaces. Setting
// cacheInRam to its own value then runs the accessor again, refreshing the UI and dropping the
// cache.
void Proxy::reload() {
    dropFile();
    if (!pblock) return;
    const MCHAR* name = pblock->GetStr(filename, 0);
    pblock->SetValue(filename, 0, name ? MSTR(name).c_str() : _M(""));
    pblock->SetValue(cacheInRam, 0, pblock->GetInt(cacheInRam, 0));
}

void Proxy::setMethod(int method) {
    if (pblock) pblock->GetDesc()->InvalidateUI();
    // Both box methods draw from mBox and mBoxMesh, so switching between them keeps the cache; any
    // other switch drops it.
    const bool boxes =
        (mPrevMethod == SOLID_BOX || mPrevMethod == WIRE_BOX) && (method == SOLID_BOX || method == WIRE_BOX);
    if (!boxes) clearCache();
    mPrevMethod = method;
}

void Proxy::clearCache() {
    mCacheValid = false;
    mFullMesh = Mesh();
    mBoxMesh = Mesh();
    mBox.Init();
    mCloud.clear();
}

bool Proxy::animated() {
    return validFile() && pblock && pblock->GetInt(animationEnabled, 0) && mFile->sampleCount() > 1;
}

// At 4800 ticks per second, a period of 33333 µs gives 159.998 ticks, which rounds to 160. Results
// outside the uint32 range give 0, which callers treat as no animation.
std::uint32_t Proxy::ticksPerSample() const {
    if (!validFile()) return 0;
    // Rounded, not truncated: the microseconds were themselves rounded from whole ticks when the file
    // was written, and truncating again would lose a tick per sample (a whole sample every 160).
    const double ticks = std::round(double(mFile->samplePeriod()) / 1000000.0 * TIME_TICKSPERSEC);
    return ticks >= 0 && ticks < 4294967296.0 ? std::uint32_t(ticks) : 0;
}

// The multiplier divides the period: 2 plays twice as fast, and a negative value gives a negative
// period. A value of 0 gives an infinite or NaN period, which callers reject with isfinite.
float Proxy::samplePeriod(TimeValue t) {
    return float(ticksPerSample()) / pblock->GetFloat(animationSpeedMultiplier, t);
}

// Maps a sample step i to an index in [0, n), or -1 for none. With n = 4: REPEAT maps -1 to 3.
// PING_PONG maps 5 to 2 and -1 to 1, giving 0,1,2,3,3,2,1,0,… with the ends repeated. FREEZE
// clamps, and HIDE gives -1 outside the range.
int Proxy::mapIndex(long long i, int n, int mode) {
    if (n <= 0) return -1;
    switch (mode) {
    case REPEAT:
        return int(((i % n) + n) % n);
    case PING_PONG: {
        const long long a = i < 0 ? -i : i, q = a / n, r = a % n;
        return int(q % 2 == 0 ? r : n - 1 - r);
    }
    case FREEZE:
        return int(std::clamp<long long>(i, 0, n - 1));
    case HIDE:
        return i >= 0 && i < n ? int(i) : -1;
    default:
        return -1;
    }
}

// A single sample or disabled animation shows sample 0 unblended. Otherwise x counts periods since
// the offset; with period 160, offset 0 and t = 400, x = 2.5, so in REPEAT with n > 3 the state is
// samples 2 and 3 at blend 0.5. The 9e15 limit keeps floor(x) and k + 1 exact in long long. Equal
// indices (a clamp or a ping-pong turn) and a missing second sample both leave blend at 0.
SampleState Proxy::sampleState(TimeValue t) {
    SampleState s;
    if (!validFile()) return s;
    const int n = mFile->sampleCount();
    if (n == 1 || !pblock->GetInt(animationEnabled, t)) return {0, -1, 0.f};
    const float period = samplePeriod(t);
    if (period == 0.f || !std::isfinite(period)) return {0, -1, 0.f};
    const double offset = double(pblock->GetFloat(animationOffset, t)) * ticksPerFrame();
    const double x = (double(t) - offset) / double(period);
    if (!std::isfinite(x) || std::abs(x) > 9e15) return s;
    const long long k = (long long)std::floor(x);
    const int mode = pblock->GetInt(animationMode, t);
    s.first = mapIndex(k, n, mode);
    s.second = mapIndex(k + 1, n, mode);
    if (s.first == s.second)
        s.second = -1;
    else if (s.second != -1)
        s.blend = float(x - double(k));
    return s;
}

// Scales file coordinates into system units as 1 / (master scale in meters × file units); for
// example, a master scale of 0.01 with units 1 gives 100. Units that are zero, negative or NaN
// give 1.
float Proxy::unitFactor() const {
    if (!validFile()) return 1.f;
    const float u = mFile->units();
    if (!(u > 0.f)) return 1.f;
    const double meters = GetCOREInterface()->GetMasterScale(UNITS_METERS);
    return meters > 0 ? float(1.0 / (meters * u)) : 1.f;
}

// On a failed read the target is left empty. finish must come before scaling, because vertices are
// complete only after it; only positions are scaled.
bool Proxy::getMesh(int sample, Mesh& out) const {
    if (!validFile()) return false;
    MaxMeshSample sink(out);
    if (!mFile->readSample(sample, sink)) {
        out = Mesh();
        return false;
    }
    sink.finish();
    const float f = unitFactor();
    if (f != 1.f)
        for (Point3& p : out.verts)
            p *= f;
    return true;
}

// Blending happens only when blend is nonzero, the topology never changes (so vertex indices match
// between samples) and a second sample exists. Each array is lerped over the shorter length,
// normals are renormalised, and every map channel both meshes support is lerped, hidden ones
// included. If the second read fails, the whole call fails.
bool Proxy::meshForState(const SampleState& s, Mesh& out) const {
    if (!s.usable() || !getMesh(s.first, out)) return false;
    if (s.blend == 0.f || mFile->topologyChanges() || s.second < 0) return true;
    Mesh second;
    if (!getMesh(s.second, second)) return false;
    const float b = s.blend;
    auto lerp = [b](std::vector<Point3>& a, const std::vector<Point3>& z) {
        const size_t n = std::min(a.size(), z.size());
        for (size_t i = 0; i < n; ++i)
            a[i] = a[i] + (z[i] - a[i]) * b;
    };
    lerp(out.verts, second.verts);
    MeshNormalSpec* na = out.GetSpecifiedNormals();
    const MeshNormalSpec* nz = second.GetSpecifiedNormals();
    if (na && nz) {
        const int n = std::min(na->GetNumNormals(), nz->GetNumNormals());
        for (int i = 0; i < n; ++i)
            na->Normal(i) = (na->Normal(i) + (nz->Normal(i) - na->Normal(i)) * b).Normalize();
    }
    for (int mp = -NUM_HIDDENMAPS; mp < out.getNumMaps(); ++mp)
        if (out.mapSupport(mp) && mp < second.getNumMaps() && second.mapSupport(mp))
            lerp(out.Map(mp).tv, second.Map(mp).tv);
    return true;
}

// Built from the file's per-sample boxes without reading meshes. The corners are blended linearly
// whenever a second sample exists, then scaled like the mesh.
Box3 Proxy::boxForState(const SampleState& s) const {
    Box3 box;
    if (!validFile() || !s.usable()) return box;
    auto toBox = [](const Io::MeshBox& b) {
        return Box3(Point3(b.min[0], b.min[1], b.min[2]), Point3(b.max[0], b.max[1], b.max[2]));
    };
    box = toBox(mFile->boundingBox(s.first));
    if (s.blend != 0.f && s.second >= 0) {
        const Box3 z = toBox(mFile->boundingBox(s.second));
        box = Box3(box.pmin * (1.f - s.blend) + z.pmin * s.blend,
                   box.pmax * (1.f - s.blend) + z.pmax * s.blend);
    }
    if (box.IsEmpty()) return Box3();
    const float f = unitFactor();
    return Box3(box.pmin * f, box.pmax * f);
}

// Picks points spread evenly over the surface. running holds cumulative face areas, so upper_bound
// on u2 × total chooses a face in proportion to its area, with the last face used when target
// reaches total. Inside the face, s = sqrt(u1) weights the corners as s(1-u3), s·u3 and 1-s, which
// spreads points evenly over the triangle. The fixed seed gives the same points on every rebuild.
void Proxy::surfacePoints(const Mesh& mesh, int count, std::vector<float>& out) {
    const int nf = mesh.getNumFaces();
    if (nf == 0 || count <= 0) return;
    std::vector<Point3> origin(static_cast<size_t>(nf)), e1(static_cast<size_t>(nf)),
        e2(static_cast<size_t>(nf));
    std::vector<double> running(static_cast<size_t>(nf));
    double total = 0;
    for (int f = 0; f < nf; ++f) {
        const Face& face = mesh.faces[size_t(f)];
        const int nv = mesh.getNumVerts();
        // Out-of-range vertex indices read as the origin.
        auto at = [&](int k) { return face.v[k] < DWORD(nv) ? mesh.verts[face.v[k]] : Point3(); };
        origin[size_t(f)] = at(0);
        e1[size_t(f)] = at(1) - at(0);
        e2[size_t(f)] = at(2) - at(0);
        total += 0.5 * double(Length(e1[size_t(f)] ^ e2[size_t(f)]));
        running[size_t(f)] = total;
    }
    RandomStream rng(SURFACE_SEED);
    out.reserve(out.size() + 3 * size_t(count));
    for (int i = 0; i < count; ++i) {
        const std::uint64_t r = rng.next();
        const float u1 = RandomStream::toFloat(std::uint32_t(r));
        const float u2 = RandomStream::toFloat(std::uint32_t(r >> 32));
        const double target = double(u2) * total;
        auto it = std::upper_bound(running.begin(), running.end(), target);
        const size_t f = it == running.end() ? size_t(nf - 1) : size_t(it - running.begin());
        const float u3 = RandomStream::toFloat(std::uint32_t(rng.next()));
        const float s = std::sqrt(u1);
        const Point3 p = origin[f] + e1[f] * (s * u3) + e2[f] * (1.f - s);
        out.insert(out.end(), {p.x, p.y, p.z});
    }
}

void Proxy::updateCache(TimeValue t) {
    // A cache built for this time is reused, and for a static proxy a valid cache is reused at any
    // time.
    if (mCacheValid && t == mCacheTime) return;
    if (mCacheValid && !animated()) return;
    clearCache();
    if (!pblock) return;
    const int method = pblock->GetInt(previzType, 0);
    // The full mesh is read and kept only when caching is on or the method is full mesh.
    const bool keep = pblock->GetInt(cacheInRam, 0) || method == FULL_MESH;
    const SampleState s = sampleState(t);
    // Returning here leaves the cache invalid, so the next call tries again.
    if (!s.usable()) return;
    Mesh mesh;
    bool haveMesh = keep && meshForState(s, mesh);
    mBox = boxForState(s);
    if (method == POINT_CLOUD) {
        std::vector<float> points;
        // The file's own cloud has four floats per point; the fourth is dropped. Without one,
        // points are sampled from the mesh, which is read just for this even if it is not kept.
        // Either way only the first sample is used, without blending.
        if (mFile->pointCloud(s.first, 1.f, points)) {
            const float f = unitFactor();
            for (size_t i = 0; i + 4 <= points.size(); i += 4)
                mCloud.insert(mCloud.end(), {points[i] * f, points[i + 1] * f, points[i + 2] * f});
        } else {
            if (!haveMesh) haveMesh = meshForState(s, mesh);
            if (haveMesh) surfacePoints(mesh, SURFACE_POINTS, mCloud);
        }
    }
    if (keep && haveMesh) mFullMesh = std::move(mesh);
    buildBoxMesh(mBox, mBoxMesh);
    mCacheTime = t;
    mCacheValid = true;
}

// Static proxies are valid forever. With fixed topology, positions blend at every tick, so
// validity is NEVER; with changing topology the mesh stays the same through one sample period. For
// example, with period 160, offset 0 and t = 400, k = 2 and the interval is [320, 479]. Before the
// first or after the last sample, FREEZE and HIDE stay fixed out to infinity.
Interval Proxy::ObjectValidity(TimeValue t) {
    if (!validFile() || !pblock) return FOREVER;
    const int n = mFile->sampleCount();
    if (n == 1 || !pblock->GetInt(animationEnabled, t)) return FOREVER;
    const float period = samplePeriod(t);
    if (period == 0.f || !std::isfinite(period)) return FOREVER;
    if (!mFile->topologyChanges()) return NEVER;
    if (mRendering) return FOREVER;
    const double offset = double(pblock->GetFloat(animationOffset, t)) * ticksPerFrame();
    const long long k = (long long)std::floor((double(t) - offset) / double(period));
    const int mode = pblock->GetInt(animationMode, t);
    if (mode < 0 || mode > 3) return NEVER;
    auto clampTime = [](double v) {
        return TimeValue(std::clamp(v, double(TIME_NegInfinity), double(TIME_PosInfinity)));
    };
    if ((mode == FREEZE || mode == HIDE) && k < 0) return Interval(TIME_NegInfinity, clampTime(offset - 1));
    if ((mode == FREEZE || mode == HIDE) && k >= n)
        return Interval(clampTime(double(n) * period + offset), TIME_PosInfinity);
    const TimeValue start = clampTime(double(k) * period + offset);
    return Interval(start, clampTime(double(start) + period - 1));
}

// A mesh cached for this time is returned with needDelete FALSE, so the caller must not free it.
// Otherwise a new mesh is read from disk and handed over with needDelete TRUE; the unique_ptr
// frees it if the read fails.
Mesh* Proxy::GetRenderMesh(TimeValue t, INode*, View&, BOOL& needDelete) {
    needDelete = FALSE;
    if (!validFile()) return nullptr;
    const SampleState s = sampleState(t);
    if (!s.usable()) return nullptr;
    if (mCacheValid && t == mCacheTime && mFullMesh.getNumVerts() > 0) return &mFullMesh;
    const auto started = std::chrono::steady_clock::now();
    auto mesh = std::make_unique<Mesh>();
    if (!meshForState(s, *mesh)) return nullptr;
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
            .count();
    DEBUG_PRINT(String("PROXY: loading from HDD. Elapsed: ") + (long long)ms + "ms.");
    needDelete = TRUE;
    return mesh.release();
}

int Proxy::CanConvertToType(Class_ID obtype) {
    return obtype == TRIOBJ_CLASS_ID || obtype == EPOLYOBJ_CLASS_ID || obtype == ClassID();
}

::Object* Proxy::ConvertToType(TimeValue t, Class_ID obtype) {
    // Box methods convert the box mesh. Full mesh uses the cache when it matches t, or reads the
    // mesh. A point cloud or no valid file gives an empty mesh.
    if (obtype == ClassID()) return this;
    Mesh mesh;
    if (validFile() && (obtype == TRIOBJ_CLASS_ID || obtype == EPOLYOBJ_CLASS_ID)) {
        const int method = pblock->GetInt(previzType, t);
        if (method < 0 || method > 3) assertionFailure(METHOD_SITE);
        updateCache(t);
        if (method == SOLID_BOX || method == WIRE_BOX)
            mesh = mBoxMesh;
        else if (method == FULL_MESH && mCacheValid && t == mCacheTime && mFullMesh.getNumVerts() > 0)
            mesh = mFullMesh;
        else if (method == FULL_MESH && !meshForState(sampleState(t), mesh))
            mesh = Mesh();
    }
    if (obtype == TRIOBJ_CLASS_ID) {
        TriObject* tri = CreateNewTriObject();
        tri->mesh = std::move(mesh);
        return tri;
    }
    // Only positions and triangles are copied into the poly; normals and maps are left out.
    PolyObject* poly = CreateEditablePolyObject();
    poly->mm.v = mesh.verts;
    for (const Face& f : mesh.faces)
        poly->mm.NewTri(int(f.v[0]), int(f.v[1]), int(f.v[2]));
    return poly;
}

// When the hide mode is on and the render time falls inside the samples, the mode is switched to
// FREEZE for the render, and mHideSwitched records the switch so RenderEnd can undo exactly this
// change.
int Proxy::RenderBegin(TimeValue t, ULONG) {
    mRendering = true;
    if (validFile() && pblock && pblock->GetInt(animationMode, t) == HIDE) {
        const float period = samplePeriod(t);
        if (period != 0.f && std::isfinite(period)) {
            const double offset = double(pblock->GetFloat(animationOffset, t)) * ticksPerFrame();
            const long long k = (long long)std::floor((double(t) - offset) / double(period));
            if (k >= 0 && k < mFile->sampleCount()) {
                pblock->SetValue(animationMode, t, int(FREEZE));
                mHideSwitched = true;
            }
        }
    }
    return 1;
}

int Proxy::RenderEnd(TimeValue t) {
    if (mHideSwitched && pblock) pblock->SetValue(animationMode, t, int(HIDE));
    mHideSwitched = false;
    mRendering = false;
    return 1;
}

// Shared by Display and HitTest; a non-null hitRegion means a pick pass. Selected nodes take the
// selection colour, frozen ones the freeze colour, and others their wire colour. Without a valid
// file, a square with two diagonals of half-size viewportIconSize is drawn instead.
void Proxy::drawInto(TimeValue t, INode* inode, GraphicsWindow* gw, HitRegion* hitRegion) {
    updateCache(t);
    gw->setTransform(inode->GetObjectTM(t));
    const Point3 color = inode->Selected()   ? GetSelColor()
                         : inode->IsFrozen() ? GetFreezeColor()
                                             : wireColorOf(inode);
    gw->setColor(LINE_COLOR, color);
    gw->setColor(FILL_COLOR, color);
    if (validFile()) {
        const int method = pblock->GetInt(previzType, t);
        switch (method) {
        case WIRE_BOX: {
            if (mBox.IsEmpty()) break;
            static const int edges[12][2] = {{0, 1}, {1, 3}, {3, 2}, {2, 0}, {4, 5}, {5, 7},
                                             {7, 6}, {6, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
            gw->startSegments();
            for (const auto& e : edges) {
                const Point3 pts[2] = {mBox[e[0]], mBox[e[1]]};
                gw->segment(pts, 1);
            }
            gw->endSegments();
            break;
        }
        case POINT_CLOUD: {
            // Draws the first floor(points × density) cached points, with density clamped to 0..1;
            // for example, 20000 points at 0.05 give 1000 dots. Points from surfacePoints are in
            // random order, so such a prefix spreads over the whole surface.
            const size_t count = size_t(std::floor(
                float(mCloud.size() / 3) * std::clamp(pblock->GetFloat(pointcloudDensity, 0), 0.f, 1.f)));
            gw->startMarkers();
            for (size_t i = 0; i < count; ++i) {
                const Point3 p(mCloud[3 * i], mCloud[3 * i + 1], mCloud[3 * i + 2]);
                gw->marker(&p, DOT_MRKR);
            }
            gw->endMarkers();
            break;
        }
        case SOLID_BOX:
        case FULL_MESH: {
            Mesh& mesh = method == SOLID_BOX ? mBoxMesh : mFullMesh;
            if (mesh.getNumFaces() == 0) break; // an empty cache (a hidden sample)
            Material mtl;
            mtl.Kd = color;
            // In retained mode meshes are not drawn here, only hit-tested.
            if (hitRegion) {
                mesh.select(gw, &mtl, hitRegion, TRUE);
            } else if (!MaxSDK::Graphics::IsRetainedModeEnabled()) {
                gw->setMaterial(mtl);
                gw->drawMesh(mesh);
            }
            break;
        }
        default:
            assertionFailure(METHOD_SITE);
        }
        return;
    }
    const float s = pblock ? pblock->GetFloat(viewportIconSize, t) : 1.f;
    const Point3 square[4] = {{-s, -s, 0.f}, {-s, s, 0.f}, {s, s, 0.f}, {s, -s, 0.f}};
    gw->polyline(4, square, nullptr, TRUE, nullptr);
    const Point3 d1[2] = {{0.8f * s, 0.8f * s, 0.f}, {-0.8f * s, -0.8f * s, 0.f}};
    const Point3 d2[2] = {{0.8f * s, -0.8f * s, 0.f}, {-0.8f * s, 0.8f * s, 0.f}};
    gw->polyline(2, d1, nullptr, FALSE, nullptr);
    gw->polyline(2, d2, nullptr, FALSE, nullptr);
}

// The first draw marks the proxy as shown, which enables the pick and reload buttons.
int Proxy::Display(TimeValue t, INode* inode, ViewExp* vpt, int flags) {
    if (!inode || !vpt || !vpt->getGW()) return 0;
    drawInto(t, inode, vpt->getGW(), nullptr);
    mNotYetShown = false;
    return 0;
}

// Draws into a 4-pixel pick region with lighting off, reads the hit code, then restores the
// previous render limits.
int Proxy::HitTest(TimeValue t, INode* inode, int type, int crossing, int flags, IPoint2* p, ViewExp* vpt) {
    if (!inode || !vpt || !vpt->getGW() || !p) return 0;
    GraphicsWindow* gw = vpt->getGW();
    HitRegion region;
    MakeHitRegion(region, type, crossing, 4, p);
    const DWORD limits = gw->getRndLimits();
    gw->setRndLimits((limits | GW_PICK) & ~GW_ILLUM);
    gw->setHitRegion(&region);
    gw->clearHitCode();
    drawInto(t, inode, gw, &region);
    const BOOL hit = gw->checkHitCode();
    gw->setRndLimits(limits);
    return hit;
}

void Proxy::GetLocalBoundBox(TimeValue t, INode*, ViewExp*, Box3& box) {
    updateCache(t);
    box = mBox;
    // With no file or a hidden sample, the icon's extent is used, with a thickness of 0.2 × size.
    if (box.IsEmpty()) {
        const float s = pblock ? pblock->GetFloat(viewportIconSize, t) : 1.f;
        box = Box3(Point3(-s, -s, 0.f), Point3(s, s, 0.2f * s));
    }
}

void Proxy::GetDeformBBox(TimeValue t, Box3& box, Matrix3* tm) {
    GetLocalBoundBox(t, nullptr, nullptr, box);
    if (tm) box = box * *tm;
}

// Only solid box and full mesh produce render items; the wire box and the point cloud give none
// here.
bool Proxy::UpdateDisplay(TimeValue t, INode* node, MaxSDK::Graphics::RenderItemHandleArray& targets) {
    targets.clear();
    updateCache(t);
    if (!validFile()) return false;
    const int method = pblock->GetInt(previzType, t);
    const Color color = node ? Color(wireColorOf(node)) : Color(1.f, 1.f, 1.f);
    switch (method) {
    case SOLID_BOX:
    case FULL_MESH: {
        const Mesh& mesh = method == SOLID_BOX ? mBoxMesh : mFullMesh;
        if (mesh.getNumFaces() == 0) return false; // an empty cache (a hidden sample)
        targets.push_back({mesh, color});
        return true;
    }
    case WIRE_BOX:
    case POINT_CLOUD:
        return false;
    default:
        assertionFailure(METHOD_SITE);
    }
}

void Proxy::PolygonCount(TimeValue t, int& numFaces, int& numVerts) {
    updateCache(t);
    // Defaults to the box's 8 corners and no faces, which is what the wire box and the no-file
    // case report.
    numFaces = 0;
    numVerts = 8;
    if (!validFile()) return;
    switch (pblock->GetInt(previzType, t)) {
    case SOLID_BOX:
        numFaces = 12;
        break;
    case POINT_CLOUD:
        numVerts = int(std::floor(float(mCloud.size() / 3) * pblock->GetFloat(pointcloudDensity, t)));
        break;
    case FULL_MESH:
        numFaces = mFullMesh.getNumFaces();
        numVerts = mFullMesh.getNumVerts();
        break;
    default:
        break;
    }
}

MSTR Proxy::infoText() {
    if (!mFile) return _M("[No proxy loaded]");
    MSTR s;
    const MSTR nl = _M("\r\n");
    if (!mFile->valid()) {
        s += _M("Error: ") + FromUTF8(mFile->errorMessage().str()) + nl;
    } else {
        const int n = mFile->sampleCount();
        if (n > 1) {
            s += _M("Animated proxy") + nl;
            if (mFile->topologyChanges()) s += _M(" Changing topology") + nl;
            s += _M(" Samples: ") + grouped(n) + nl;
            s += _M(" Duration:") + nl;
            const double ticks = double(n) * double(ticksPerSample());
            s += _M("  Seconds: ") + fixed1(ticks / TIME_TICKSPERSEC) + nl;
            s += _M("  Frames: ") + fixed1(ticks / ticksPerFrame()) + nl;
        } else {
            s += _M("Static proxy") + nl;
        }
        const MCHAR* current = pblock ? pblock->GetStr(filename, 0) : nullptr;
        if (mPath != MSTR(current ? current : _M(""))) s += _M(" Path: ") + mPath + nl;
    }
    s += nl;
    if (mFullMesh.getNumVerts() > 0) {
        s += _M("Loaded in RAM") + nl;
        s += _M(" Vertices: ") + grouped(mFullMesh.getNumVerts()) + nl;
        s += _M(" Faces: ") + grouped(mFullMesh.getNumFaces()) + nl;
    } else {
        s += _M("Unloaded from RAM") + nl;
    }
    return s;
}

} // namespace Quenra
