// Proxy files from scene nodes (the pick mode and the script interface), batch conversion of older
// files, duplication to plain meshes, and the proxy's script interfaces.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <tuple>
#include <custcont.h>
#include <ifnpub.h>
#include <imtl.h>
#include <inode.h>
#include <maxapi.h>
#include <quenra/Log.h>
#include <quenra/WinApi.h>
#include "Proxy.h"

namespace Quenra {

namespace {

using P = Proxy;

// Scripted and batch runs usually set the host's quiet mode, so every message box in this file is
// gated on it to avoid blocking them.
bool quiet() { return GetCOREInterface()->GetQuietMode(); }

// Shown only outside quiet mode; the caller gets no indication whether the box appeared.
void errorBox(const MCHAR* text, const MCHAR* caption) {
    if (!quiet()) MessageBox(GetCOREInterface()->GetMAXHWnd(), text, caption, MB_OK);
}

// Converts host ticks to the whole microseconds the file format stores, rounding to the nearest.
// With 4800 ticks per second, one frame of 160 ticks gives 160 / 4800 * 1e6 = 33333.3, stored as
// 33333.
std::int64_t ticksToMicroseconds(double ticks) { return std::llround(ticks / TIME_TICKSPERSEC * 1000000.0); }

// Every scene node whose object is (or stands on) obj.
std::vector<INode*> nodesOf(::Object* obj) {
    // Walks the whole hierarchy from the root, so nodes at any depth are found, not just top-level
    // ones.
    std::vector<INode*> out;
    std::function<void(INode*)> walk = [&](INode* n) {
        ::Object* o = n->GetObjectRef();
        // Comparing the base object as well catches nodes where modifiers sit on top of obj, and
        // instanced nodes sharing obj each match once.
        if (o && (o == obj || o->FindBaseObject() == obj)) out.push_back(n);
        for (int i = 0; i < n->NumberOfChildren(); ++i)
            walk(n->GetChildNode(i));
    };
    // The root node itself is visited too; it has no object reference, so the null check above
    // skips it.
    walk(GetCOREInterface()->GetRootNode());
    return out;
}

// An empty view handed to GetRenderMesh, which requires a View reference even when there is no
// viewport to describe.
class NullView : public View {};

// One scene node sampled over time, as the core's writer reads it.
class MaxNodeIoMesh : public Io::Abstract::Mesh {
public:
    // Sample i is taken at first + i * ticksPerSample. count samples are read, each with up to
    // cloudSize surface points. The names are stored in the file as the original object and
    // material.
    MaxNodeIoMesh(INode* node, TimeValue first, TimeValue ticksPerSample, int count, int cloudSize,
                  String objectName, String materialName)
        : mNode(node), mFirst(first), mTicksPerSample(ticksPerSample), mCount(count), mCloudSize(cloudSize),
          mObjectName(std::move(objectName)), mMaterialName(std::move(materialName)) {}
    // Frees whatever mesh and triangle object the last prepare call left behind.
    ~MaxNodeIoMesh() override { release(); }

    // Both times go out in microseconds so the file stays independent of the host's tick rate.
    std::int64_t startTime() override { return ticksToMicroseconds(double(mFirst)); }
    std::int64_t samplePeriod() override { return ticksToMicroseconds(double(mTicksPerSample)); }
    int sampleCount() override { return mCount; }

    // The writer calls this once per sample. Cancellation only sticks after the user confirms; a
    // "No" clears the host's cancel flag and writing carries on with this sample.
    bool readSample(int index, Io::Abstract::MeshSnapshot& out) override {
        if (!prepare(index)) return false;
        Interface* ip = GetCOREInterface();
        // Percent of samples done, counting this one: sample index 4 of 10 reports 100 * 5 / 10 =
        // 50.
        ip->ProgressUpdate(int(100.0 * (index + 1) / mCount));
        if (ip->GetCancel()) {
            if (MessageBox(ip->GetMAXHWnd(), _M("Really cancel Quenra proxy creation?"), _M("Quenra"),
                           MB_YESNO) == IDYES) {
                // Read by createFileFromObject to tell a user cancel apart from a failed
                // conversion.
                cancelled = true;
                return false;
            }
            ip->SetCancel(FALSE);
        }
        ::Mesh& m = *mRenderMesh;
        // Copies 12 bytes (three floats) per element and never more elements than the destination
        // was sized for, so a short array cannot overrun.
        auto fill = [](Io::ArrayView to, const Point3* from, std::size_t n) {
            for (std::size_t i = 0; i < std::min(n, to.count); ++i)
                std::memcpy(to.at(i), &from[i], 12);
        };
        fill(out.setVertexCount(std::size_t(m.getNumVerts())), m.verts.data(), std::size_t(m.getNumVerts()));
        const MeshNormalSpec* specified = m.GetSpecifiedNormals();
        // Specified normals are written only when they cover exactly the mesh's faces and pass
        // their own check; otherwise the faces keep zero normal ids.
        const bool normals =
            specified && specified->GetNumFaces() == m.getNumFaces() && specified->CheckNormals();
        if (normals)
            fill(out.setNormalCount(std::size_t(specified->GetNumNormals())), &specified->Normal(0),
                 std::size_t(specified->GetNumNormals()));
        // Only map channels whose face count matches the mesh can be indexed per face below; other
        // channels are left out of the file.
        std::vector<int> channels;
        for (int mp = 0; mp < m.getNumMaps(); ++mp)
            if (m.mapSupport(mp) && m.Map(mp).getNumFaces() == m.getNumFaces()) {
                channels.push_back(mp);
                fill(out.setMapChannel(mp, std::size_t(m.getNumMapVerts(mp))), m.mapVerts(mp),
                     std::size_t(m.getNumMapVerts(mp)));
            }
        // One slot per kept channel plus one spare, so data() still points at storage when no
        // channel qualifies.
        std::vector<Io::MapFace> corner(channels.size() + 1);
        for (int f = 0; f < m.getNumFaces(); ++f) {
            const Face& face = m.faces[size_t(f)];
            Io::FaceRecord r{{face.v[0], face.v[1], face.v[2]}, {0, 0, 0}, face.smGroup, face.flags};
            if (normals)
                for (int k = 0; k < 3; ++k)
                    r.n[k] = std::uint32_t(std::max(0, specified->Face(f).GetNormalID(k)));
            for (std::size_t c = 0; c < channels.size(); ++c) {
                const TVFace& tf = m.Map(channels[c]).tf[size_t(f)];
                // The slot order follows channels, which is the order in which the map channels
                // were registered with the snapshot.
                corner[c] = Io::MapFace{{tf.t[0], tf.t[1], tf.t[2]}};
            }
            out.addFace(r, corner.data());
        }
        return true;
    }

    // A default MeshBox comes back both when the sample cannot be prepared and when the mesh has
    // no vertices.
    Io::MeshBox boundingBox(int index) override {
        Io::MeshBox b;
        if (!prepare(index)) return b;
        const Box3 box = mRenderMesh->getBoundingBox();
        if (box.IsEmpty()) return b;
        for (int k = 0; k < 3; ++k) {
            b.min[k] = box.pmin[k];
            b.max[k] = box.pmax[k];
        }
        return b;
    }

    bool pointCloud(int index, std::vector<float>& out) override {
        if (mCloudSize <= 0 || !prepare(index)) return false;
        std::vector<float> points;
        // surfacePoints gives three floats per point and is repeatable for the same mesh, so
        // rewriting the same source yields the same cloud.
        Proxy::surfacePoints(*mRenderMesh, mCloudSize, points);
        for (std::size_t i = 0; i + 3 <= points.size(); i += 3)
            out.insert(out.end(), {points[i], points[i + 1], points[i + 2], 0.f});
        return !points.empty();
    }

    String originalObjectName() override { return mObjectName; }
    String originalMaterialName() override { return mMaterialName; }
    float units() override {
        // Meters per system unit; with centimeters as the system unit this is 0.01 and the
        // function returns 100 units per meter. A non-positive scale yields 0.
        const double m = GetCOREInterface()->GetMasterScale(UNITS_METERS);
        return m > 0 ? float(1.0 / m) : 0.f;
    }

    bool cancelled = false;
    bool failed = false;

private:
    // Evaluates the node at sample index and keeps the result until a different index is asked
    // for, so readSample, boundingBox and pointCloud on one sample evaluate the node once.
    bool prepare(int index) {
        if (index == mPrepared) return mRenderMesh != nullptr;
        release();
        mPrepared = index;
        const TimeValue t = mFirst + TimeValue(index) * mTicksPerSample;
        // The scene clock is moved so that the node and its controllers evaluate at t.
        // createFileFromObject restores the previous time afterwards.
        GetCOREInterface()->SetTime(t, TRUE);
        const ObjectState& os = mNode->EvalWorldState(t);
        ::Object* obj = os.obj;
        // Converting may return obj itself (already triangles) or a new TriObject that this class
        // must delete; mOwnTri below records which.
        mTri = obj && obj->CanConvertToType(TRIOBJ_CLASS_ID)
                   ? dynamic_cast<TriObject*>(obj->ConvertToType(t, TRIOBJ_CLASS_ID))
                   : nullptr;
        if (!mTri) {
            // Marks the failure so the caller shows only this message and not a second save error.
            failed = true;
            errorBox(_M("Proxy can only by created from a geometric object convertable to triangles."),
                     _M("Quenra Error"));
            return false;
        }
        mOwnTri = mTri != obj;
        NullView view;
        BOOL needDelete = FALSE;
        auto* geom = dynamic_cast<GeomObject*>(obj);
        // The render mesh is preferred over the triangle mesh, so render-only detail ends up in
        // the proxy. If the object supplies none, the triangle mesh is used and nothing is
        // deleted.
        mRenderMesh = geom ? geom->GetRenderMesh(t, mNode, view, needDelete) : &mTri->mesh;
        if (!mRenderMesh) {
            mRenderMesh = &mTri->mesh;
            needDelete = FALSE;
        }
        mDeleteMesh = needDelete;
        return true;
    }
    // Order matters: the render mesh may belong to mTri, so it is dropped before mTri is deleted.
    // Resetting mPrepared forces the next prepare to evaluate again.
    void release() {
        if (mDeleteMesh) delete mRenderMesh;
        mRenderMesh = nullptr;
        mDeleteMesh = false;
        if (mOwnTri && mTri) mTri->DeleteThis();
        mTri = nullptr;
        mOwnTri = false;
        mPrepared = -1;
    }

    INode* mNode;
    TimeValue mFirst, mTicksPerSample;
    int mCount, mCloudSize;
    String mObjectName, mMaterialName;
    int mPrepared = -1;
    TriObject* mTri = nullptr;
    bool mOwnTri = false;
    ::Mesh* mRenderMesh = nullptr;
    bool mDeleteMesh = false;
};

// The "Create Proxy" choice, remembered between uses.
struct RangeChoice {
    // The radio buttons have consecutive ids, so choice is also the offset from IDC_RANGE_CURRENT.
    int choice = 0; // 0 current frame, 1 active time segment, 2 custom range
    int from = 0, to = 100;
};
// File-scope, so the choice lasts for the whole session but is not saved with the scene.
RangeChoice rangeChoice;

enum {
    IDC_RANGE_CURRENT = 1601,
    IDC_RANGE_ACTIVE,
    IDC_RANGE_CUSTOM,
    IDC_FROM_EDIT,
    IDC_FROM_SPIN,
    IDC_TO_EDIT,
    IDC_TO_SPIN,
};
// Frames a custom range may reach either way.
constexpr int FRAME_LIMIT = 1000000;

// The layout is built in code from this description instead of a resource script.
const DialogTemplate createProxyTemplate{
    0x4052,
    {
        {IDC_RANGE_CURRENT, CtrlKind::RadioButton, L"Current Frame"},
        {IDC_RANGE_ACTIVE, CtrlKind::RadioButton, L"Active Time Segment"},
        {IDC_RANGE_CUSTOM, CtrlKind::RadioButton, L"Custom Frame Range"},
        {IDC_FROM_EDIT, CtrlKind::Edit, L""},
        {IDC_FROM_SPIN, CtrlKind::Spinner, L"From:"},
        {IDC_TO_EDIT, CtrlKind::Edit, L""},
        {IDC_TO_SPIN, CtrlKind::Spinner, L"To:"},
        {IDOK, CtrlKind::Button, L"Create"},
        {IDCANCEL, CtrlKind::Button, L"Cancel"},
    },
    L"Create Proxy"};

// Each spinner handle is released right after use, so no handle outlives the call.
int spinnerValue(HWND dlg, int id) {
    ISpinnerControl* s = GetISpinner(GetDlgItem(dlg, id));
    const int v = s->GetIVal();
    ReleaseISpinner(s);
    return v;
}

void setSpinner(HWND dlg, int id, int v) {
    ISpinnerControl* s = GetISpinner(GetDlgItem(dlg, id));
    s->SetValue(v, FALSE);
    ReleaseISpinner(s);
}

// The custom range's spinners take input only while that range is chosen.
void enableRange(HWND dlg) {
    // Both spinners follow the custom radio button; their linked edit boxes are not changed here.
    const BOOL custom = IsDlgButtonChecked(dlg, IDC_RANGE_CUSTOM) == BST_CHECKED;
    for (int id : {IDC_FROM_SPIN, IDC_TO_SPIN}) {
        ISpinnerControl* s = GetISpinner(GetDlgItem(dlg, id));
        s->Enable(custom);
        ReleaseISpinner(s);
    }
}

// The dialog reads its initial values from rangeChoice and writes them back only on OK, so Cancel
// leaves the remembered choice as it was.
INT_PTR createProxyDlgProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM) {
    switch (msg) {
    case WM_INITDIALOG:
        // Each spinner is linked to its edit box, limited to plus or minus FRAME_LIMIT, and seeded
        // from the remembered range.
        for (auto [spin, edit, v] : {std::tuple{IDC_FROM_SPIN, IDC_FROM_EDIT, rangeChoice.from},
                                     std::tuple{IDC_TO_SPIN, IDC_TO_EDIT, rangeChoice.to}}) {
            ISpinnerControl* s = GetISpinner(GetDlgItem(dlg, spin));
            s->LinkToEdit(GetDlgItem(dlg, edit), EDITTYPE_INT);
            s->SetLimits(-FRAME_LIMIT, FRAME_LIMIT, FALSE);
            s->SetValue(v, FALSE);
            ReleaseISpinner(s);
        }
        CheckRadioButton(dlg, IDC_RANGE_CURRENT, IDC_RANGE_CUSTOM, IDC_RANGE_CURRENT + rangeChoice.choice);
        enableRange(dlg);
        return TRUE;
    case CC_SPINNER_CHANGE: {
        // The range never runs backwards: the other end follows.
        const int from = spinnerValue(dlg, IDC_FROM_SPIN), to = spinnerValue(dlg, IDC_TO_SPIN);
        // The spinner that did not move is pulled to the one that did. Dragging From to 120 while
        // To is 100 sets To to 120; dragging To to 5 while From is 10 sets From to 5.
        if (from > to)
            setSpinner(dlg, LOWORD(wParam) == IDC_FROM_SPIN ? IDC_TO_SPIN : IDC_FROM_SPIN,
                       LOWORD(wParam) == IDC_FROM_SPIN ? from : to);
        return TRUE;
    }
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDC_RANGE_CURRENT:
        case IDC_RANGE_ACTIVE:
        case IDC_RANGE_CUSTOM:
            enableRange(dlg);
            return TRUE;
        case IDOK:
            // Whichever radio button is checked becomes the new choice. The spinner values are
            // stored even when the custom range is not chosen.
            for (int k = 0; k < 3; ++k)
                if (IsDlgButtonChecked(dlg, IDC_RANGE_CURRENT + k) == BST_CHECKED) rangeChoice.choice = k;
            rangeChoice.from = spinnerValue(dlg, IDC_FROM_SPIN);
            rangeChoice.to = spinnerValue(dlg, IDC_TO_SPIN);
            EndDialog(dlg, IDOK);
            return TRUE;
        case IDCANCEL:
            EndDialog(dlg, IDCANCEL);
            return TRUE;
        default:
            return FALSE;
        }
    default:
        return FALSE;
    }
}

// Picks the node to make a proxy file from.
class ProxyPick : public PickModeCallback, public PickNodeCallback {
public:
    // Set by togglePickMode before the mode starts; a single picker instance serves every proxy.
    Proxy* proxy = nullptr;
    BOOL Filter(INode* node) override {
        ::Object* obj = node ? node->EvalWorldState(GetCOREInterface()->GetTime()).obj : nullptr;
        // Only nodes that convert to triangles can be picked, and never a node whose base object
        // is this proxy, since a proxy cannot be built from itself.
        return obj && obj->CanConvertToType(TRIOBJ_CLASS_ID) && obj->FindBaseObject() != proxy;
    }
    PickNodeCallback* GetFilter() override { return this; }
    BOOL HitTest(Interface* ip, HWND hWnd, ViewExp*, IPoint2 m, int) override {
        // The hit node is kept for Pick, which runs after a successful hit test.
        picked = ip->PickNode(hWnd, m, this);
        return picked != nullptr;
    }
    BOOL Pick(Interface* ip, ViewExp*) override;
    void ExitMode(Interface*) override {
        // Button 1500 on the rollout is the pick button; it is unchecked so the rollout matches
        // the mode having ended.
        if (proxy && proxy->rollout())
            if (ICustButton* b = GetICustButton(GetDlgItem(proxy->rollout(), 1500))) {
                b->SetCheck(FALSE);
                ReleaseICustButton(b);
            }
    }
    INode* picked = nullptr;
};
ProxyPick pickMode;

// The "Create Proxy" dialog: the frames to sample, or false when the user cancelled.
bool chooseRange(Interface* ip, int& from, int& to) {
    // The dialog procedure has already stored the choice in rangeChoice, so it is read back from
    // there.
    if (DialogBoxParam(moduleHandle(), &createProxyTemplate, ip->GetMAXHWnd(), createProxyDlgProc, 0) != IDOK)
        return false;
    const int tpf = ip->GetTicksPerFrame();
    if (rangeChoice.choice == 0) {
        // Frames are ticks divided by ticks per frame, truncated, so a time between frames maps to
        // the frame before it.
        from = to = ip->GetTime() / tpf;
    } else if (rangeChoice.choice == 1) {
        from = ip->GetAnimRange().Start() / tpf;
        to = ip->GetAnimRange().End() / tpf;
    } else {
        from = rangeChoice.from;
        to = rangeChoice.to;
    }
    return true;
}

BOOL ProxyPick::Pick(Interface* ip, ViewExp*) {
    // The pick is consumed up front so a later pick cannot reuse a stale node. Returning TRUE ends
    // pick mode in every case.
    INode* node = picked;
    picked = nullptr;
    if (!node || !proxy) return TRUE;
    MSTR path;
    if (!ip->DoFileSaveDialog(ip->GetMAXHWnd(), _M("Create Proxy"), _M("Quenra Proxy (*.qgeo)|*.qgeo"),
                              path) ||
        path.empty())
        return TRUE;
    const TimeValue t = ip->GetTime();
    const int frame = t / ip->GetTicksPerFrame();
    int from = frame, to = frame;
    const ObjectState& os = node->EvalWorldState(t);
    // An object whose state is valid forever does not change over time, so it is saved as the
    // current frame alone without asking for a range.
    if (!(os.Validity(t) == FOREVER) && !chooseRange(ip, from, to)) return TRUE;
    // Interactive creation always uses SURFACE_POINTS cloud points and one sample per frame.
    proxy->createFileFromObject(path, node, from, to, Proxy::SURFACE_POINTS, 1);
    return TRUE;
}

} // namespace

void copyNodeProperties(INode* from, INode* to) {
    // Null nodes and copying a node onto itself are ignored.
    if (!from || !to || from == to) return;
    // Visibility and the node transform are taken at the current time only; animated values are
    // not copied as keys.
    const TimeValue t = GetCOREInterface()->GetTime();
    to->SetMtlRef(from->GetMtlRef());
    to->SetWireColor(from->GetWireColor());
    to->SetVisibility(t, from->GetVisibility(t));
    to->SetRenderable(from->Renderable());
    to->SetCastShadows(from->CastShadows());
    to->SetRcvShadows(from->RcvShadows());
    to->SetPrimaryVisibility(from->GetPrimaryVisibility());
    to->SetSecondaryVisibility(from->GetSecondaryVisibility());
    // The object offset is copied together with the node transform, so the target ends up with the
    // same world placement of its object.
    to->SetNodeTM(t, from->GetNodeTM(t));
    to->SetObjOffsetPos(from->GetObjOffsetPos());
    to->SetObjOffsetRot(from->GetObjOffsetRot());
    to->SetObjOffsetScale(from->GetObjOffsetScale());
}

int Proxy::createFileFromObject(const MSTR& file, INode* node, int frameFrom, int frameTo, int pointCloudSize,
                                int samplesPerFrame) {
    Interface* ip = GetCOREInterface();
    // The current file is released before writing, since the target path may be the file this
    // proxy has open.
    dropFile();
    const bool progress = ip->ProgressStart(_M("Creating Quenra Proxy ..."), TRUE, nullptr, nullptr);
    ip->SetCancel(FALSE);
    Mtl* mtl = node->GetMtl();
    const String materialName = mtl ? String(ToUTF8(mtl->GetName())) : String("[none]");
    const String objectName = ToUTF8(node->GetName());
    const int tpf = ip->GetTicksPerFrame();
    // Sample spacing is at least one tick. With 160 ticks per frame and 3 samples per frame this
    // is 160 / 3 = 53 ticks.
    const int ticksPerSample = std::max(1, tpf / std::max(1, samplesPerFrame));
    const long long span = std::max(0LL, (long long)(frameTo)-frameFrom) * tpf;
    // Frames 0 to 10 at 160 ticks per frame span 1600 ticks; one sample per frame gives 1600 / 160
    // + 1 = 11 samples, three per frame 1600 / 53 + 1 = 31. A reversed range gives one sample, and
    // the count never exceeds 1 << 20.
    const int count = int(std::min<long long>(span / ticksPerSample + 1, 1 << 20));
    const TimeValue before = ip->GetTime();
    const auto started = std::chrono::steady_clock::now();

    MaxNodeIoMesh source(node, TimeValue(frameFrom * tpf), ticksPerSample, count, pointCloudSize, objectName,
                         materialName);
    auto out = Io::MeshFile::create(ToUTF8(file));
    Io::WriteResult written = out->write(source);
    int result = written == Io::WriteResult::Ok ? CREATE_OK : CREATE_FAILED;
    // A sample that could not become triangles stops the writer as a cancel would; the failed flag
    // turns that back into a failure.
    if (written == Io::WriteResult::Cancelled) result = source.failed ? CREATE_FAILED : CREATE_CANCELLED;

    // The scene time moved while sampling, so it is put back as the user left it before any
    // message appears.
    ip->SetTime(before, TRUE);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
            .count();
    DEBUG_PRINT(String("Saving proxy: elapsed: ") + (long long)ms);
    if (progress) ip->ProgressEnd();

    if (result == CREATE_FAILED) {
        // The filename is cleared on failure, so the proxy does not point at a partly written
        // file.
        pblock->SetValue(filename, 0, _M(""));
        // A node that cannot become triangles has said so already.
        if (!source.failed)
            errorBox((_M("Cannot save to the specified file. ") + FromUTF8(out->writeError().str())).c_str(),
                     _M("Error"));
        return CREATE_FAILED;
    }
    if (result != CREATE_OK) return result;
    // Every node using this proxy takes on the source node's material, colour, render flags and
    // placement, so the proxy stands in for it visually.
    for (INode* n : nodesOf(this))
        copyNodeProperties(node, n);
    pblock->SetValue(filename, 0, file.c_str());
    if (validFile()) {
        // The file's start time in microseconds becomes the offset in frames. With 4800 ticks per
        // second, 33333 microseconds round to 160 ticks, which is frame 1 at 160 ticks per frame.
        const double ticks = std::round(double(mFile->startTime()) / 1000000.0 * TIME_TICKSPERSEC);
        pblock->SetValue(animationOffset, 0, float(ticks / tpf));
    }
    return CREATE_OK;
}

// Every file under root with a listed extension is read and rewritten next to itself as .qgeo. The
// returned text counts successes and lists each failure on its own line.
MSTR Proxy::batchConvert(const MSTR& root) {
    int saved = 0;
    std::vector<std::string> failures;
    for (const String& path : WinApi::getFiles(String(ToUTF8(root)))) {
        // Matching is done on a lowercased copy, so ".OBJ" counts as ".obj".
        const String lower = path.toLower();
        const char* exts[] = {".qbin", ".qmesh", ".obj", ".qzmesh"};
        const char* ext = nullptr;
        for (const char* e : exts)
            if (lower.endsWith(e)) ext = e;
        if (!ext) continue;
        auto source = Io::MeshFile::create(path);
        if (!source->valid()) {
            failures.push_back("Cannot load: " + path.str());
            continue;
        }
        // Only the matched extension is replaced: "dir/tree.OBJ" becomes "dir/tree.qgeo". An
        // existing .qgeo at that path is written over.
        const std::string target = path.str().substr(0, path.size() - std::strlen(ext)) + ".qgeo";
        auto out = Io::MeshFile::create(target);
        if (out->write(*source) == Io::WriteResult::Ok)
            ++saved;
        else
            failures.push_back("Cannot save: " + target);
    }
    std::string text = "Successfully resaved " + std::to_string(saved) + " proxies.";
    if (!failures.empty()) {
        text += "\n" + std::to_string(failures.size()) + " proxies failed:\n";
        for (const std::string& f : failures)
            text += f + "\n";
    }
    return FromUTF8(text);
}

// Cancelling the folder chooser returns without converting anything. Otherwise the summary is
// shown even in quiet mode.
void Proxy::batchConvertInteractive() {
    Interface* ip = GetCOREInterface();
    MSTR dir;
    if (!ip->ChooseDirectory(ip->GetMAXHWnd(), _M("Select a root directory with proxies"), dir)) return;
    const MSTR text = batchConvert(dir);
    MessageBox(ip->GetMAXHWnd(), text.c_str(), _M("Conversion result"), MB_OK);
}

int Proxy::duplicateToMesh(TimeValue t) {
    // Only the first sample at t is copied; any blend towards the second sample is ignored.
    const SampleState s = sampleState(t);
    TriObject* tri = nullptr;
    if (validFile() && s.usable()) {
        tri = CreateNewTriObject();
        if (!getMesh(s.first, tri->mesh)) {
            tri->DeleteThis();
            tri = nullptr;
        }
    }
    if (!tri) {
        errorBox(_M("The proxy does not have any mesh loaded"), _M("Error"));
        return 0;
    }
    Interface* ip = GetCOREInterface();
    int made = 0;
    // One triangle object is shared by every created node, so the copies are instances of each
    // other, one per node that uses this proxy.
    for (INode* n : nodesOf(this)) {
        INode* copy = ip->CreateObjectNode(tri);
        MSTR name = n->GetNameString() + _M("-mesh");
        // Names are tried as "Box01-mesh", then "Box01-mesh1", "Box01-mesh2" and so on until no
        // other node has the name. A match on the new node itself does not count as taken.
        for (int k = 1; ip->GetINodeByName(name.c_str()) && ip->GetINodeByName(name.c_str()) != copy; ++k)
            name = n->GetNameString() + _M("-mesh") + FromUTF8(std::to_string(k));
        copy->SetName(name.c_str());
        copyNodeProperties(n, copy);
        ++made;
    }
    // With no nodes created, nothing references the triangle object, so it is offered for
    // deletion.
    if (made == 0) tri->MaybeAutoDelete();
    return made;
}

void Proxy::togglePickMode(bool on) {
    Interface* ip = GetCOREInterface();
    if (on) {
        // The shared picker is pointed at this proxy, which takes it over from any other proxy
        // using it.
        pickMode.proxy = this;
        ip->SetPickMode(&pickMode);
    } else if (ip->GetCurPickMode() == &pickMode && pickMode.proxy == this) {
        ip->ClearPickMode();
    }
}

namespace {

inline constexpr Interface_ID PROXY_FP_INTERFACE_ID(0x000ADEA4, 0x00668468);
inline constexpr Interface_ID PROXY_OPS_INTERFACE_ID(0x3A51C0DE, 0x5F1E0B27);

const MCHAR* NO_PROXY_TEXT = _M("[ERROR] 1 parameter - pointer to proxy node - is required");
const MCHAR* NOT_PROXY_TEXT = _M("[ERROR] Provided node is not a Quenra Proxy");

// The base object is checked, so a proxy with modifiers on top is still found.
Proxy* proxyOf(INode* node) {
    ::Object* obj = node ? node->GetObjectRef() : nullptr;
    return obj ? dynamic_cast<Proxy*>(obj->FindBaseObject()) : nullptr;
}

FPParamDef nodeArg(const char* name, const char* caption) {
    // The node argument defaults to null, so scripts may omit it and get the missing-node result.
    return FPArg(TYPE_INODE, name, caption).defaultValue(FPValue::Ref(TYPE_INODE, nullptr));
}

// "ProxyFp": the class's static script interface.
class ProxyFpImp : public FPStaticInterface {
public:
    using FPStaticInterface::FPStaticInterface;
    int fromScene(INode* proxyNode, INode* node, MSTR file) {
        // Both ends of the range are the current frame, so a single sample is written.
        const TimeValue frame = GetCOREInterface()->GetTime() / GetCOREInterface()->GetTicksPerFrame();
        return fromSceneAnimated(proxyNode, node, std::move(file), frame, frame, Proxy::SURFACE_POINTS, 1);
    }
    int fromSceneAnimated(INode* proxyNode, INode* node, MSTR file, int from, int to, int cloud,
                          int perFrame) {
        Proxy* proxy = proxyOf(proxyNode);
        if (!proxy || !node || file.empty()) return CREATE_FAILED;
        const int r = proxy->createFileFromObject(file, node, from, to, cloud, perFrame);
        // Scripts get 1 for failure and 0 otherwise; a user cancel also returns 0.
        return r == CREATE_FAILED ? 1 : 0;
    }
    MSTR originalObjectName(INode* proxyNode) { return name(proxyNode, true); }
    MSTR originalMaterialName(INode* proxyNode) { return name(proxyNode, false); }

private:
    // The error texts are returned as the string itself, not raised as script errors. A proxy
    // without a valid file yields an empty string.
    static MSTR name(INode* proxyNode, bool object) {
        if (!proxyNode) return NO_PROXY_TEXT;
        Proxy* proxy = proxyOf(proxyNode);
        if (!proxy) return NOT_PROXY_TEXT;
        if (!proxy->validFile()) return MSTR();
        Io::MeshFile* f = proxy->meshFile();
        return FromUTF8((object ? f->originalObjectName() : f->originalMaterialName()).str());
    }
};

ProxyFpImp proxyFp(
    {.id = PROXY_FP_INTERFACE_ID,
     .internal_name = "ProxyFp",
     .description = "Proxy function publishing",
     .cd = &ProxyTraits::descriptor(),
     .flags = FP_STATIC},
    {
        FPFn(0, "fromScene", TYPE_INT)
            .caption("Create proxy from scene object")
            .args({nodeArg("proxy", "Proxy (parent) object"),
                   nodeArg("node", "Node from which to create the proxy"),
                   FPArg(TYPE_FILENAME, "filename", "Where to save the proxy").defaultValue(FPValue(""))})
            .impl(&ProxyFpImp::fromScene),
        FPFn(1, "fromSceneAnimated", TYPE_INT)
            .caption("Create animated proxy from scene object")
            .args({nodeArg("proxy", "Proxy (parent) object"),
                   nodeArg("node", "Node from which to create the proxy"),
                   FPArg(TYPE_FILENAME, "filename", "Where to save the proxy"), FPArg(TYPE_INT, "frameFrom"),
                   FPArg(TYPE_INT, "frameTo"),
                   FPArg(TYPE_INT, "precomputedPointcloudSize").range(0, 2147483647),
                   FPArg(TYPE_INT, "samplesPerFrame").range(1, 200)})
            .impl(&ProxyFpImp::fromSceneAnimated),
        FPFn(2, "originalObjectName", TYPE_STRING)
            .caption("Original object name")
            .args({nodeArg("proxy", "Proxy (parent) object")})
            .impl(&ProxyFpImp::originalObjectName),
        FPFn(3, "originalMaterialName", TYPE_STRING)
            .caption("Original material name")
            .args({nodeArg("proxy", "Proxy (parent) object")})
            .impl(&ProxyFpImp::originalMaterialName),
    });

// "QuenraProxyOps": what the host and the rollout ask of one proxy, for scripts.
class ProxyOps : public FPMixinInterface {
public:
    explicit ProxyOps(Proxy& p) : mProxy(p) {}
    FPInterfaceDesc* GetDesc() override;
    void reload() { mProxy.reload(); }
    MSTR infoText() { return mProxy.infoText(); }
    // Returns 0 when the proxy has no valid file.
    int sampleCount() { return mProxy.validFile() ? mProxy.meshFile()->sampleCount() : 0; }
    Point3 sampleState(int t) {
        const SampleState s = mProxy.sampleState(t);
        // The sample indices travel as floats in x and y with the blend in z, so -1 still marks a
        // missing sample.
        return Point3(float(s.first), float(s.second), s.blend);
    }
    Point3 validity(int t) {
        const Interval v = mProxy.ObjectValidity(t);
        // Start and end ticks are carried in x and y as floats; z is always 0.
        return Point3(float(v.Start()), float(v.End()), 0.f);
    }
    Point3 polygonCount(int t) {
        int faces = 0, verts = 0;
        mProxy.PolygonCount(t, faces, verts);
        return Point3(float(faces), float(verts), 0.f);
    }
    int cloudCount(int t) {
        // The cache is refreshed at t first, so the count reflects that time. The cloud holds
        // three floats per point.
        mProxy.updateCache(t);
        return int(mProxy.cachedCloud().size() / 3);
    }
    int renderBegin(int t) { return mProxy.RenderBegin(t); }
    int renderEnd(int t) { return mProxy.RenderEnd(t); }
    MSTR batchConvert(MSTR root) { return mProxy.batchConvert(root); }
    int duplicateToMesh() { return mProxy.duplicateToMesh(GetCOREInterface()->GetTime()); }
    ReferenceTarget* convertTo(MSTR kind, int t) {
        // "poly" selects an editable poly; any other string falls back to a triangle mesh.
        return mProxy.ConvertToType(t, kind == _M("poly") ? EPOLYOBJ_CLASS_ID : TRIOBJ_CLASS_ID);
    }
    Point3 convertedCounts(MSTR kind, int t) {
        ::Object* o = mProxy.ConvertToType(t, kind == _M("poly") ? EPOLYOBJ_CLASS_ID : TRIOBJ_CLASS_ID);
        Point3 r;
        if (auto* tri = dynamic_cast<TriObject*>(o))
            r = Point3(tri->mesh.getNumFaces(), tri->mesh.getNumVerts(), 0);
        // z is 0 for a mesh and 1 for a poly, and all three stay 0 when the result is neither.
        if (auto* poly = dynamic_cast<PolyObject*>(o)) r = Point3(poly->mm.numf(), poly->mm.numv(), 1);
        // The converted object is freed unless the conversion returned the proxy itself.
        if (o != &mProxy) o->DeleteThis();
        return r;
    }

private:
    Proxy& mProxy;
};

FPInterfaceDesc proxyOpsDesc(
    {.id = PROXY_OPS_INTERFACE_ID,
     .internal_name = "QuenraProxyOps",
     .description = "Quenra proxy operations",
     .cd = &ProxyTraits::descriptor(),
     .flags = FP_MIXIN},
    {
        FPFn(0, "reload", TYPE_VOID).impl(&ProxyOps::reload),
        FPFn(1, "infoText", TYPE_STRING).impl(&ProxyOps::infoText),
        FPFn(2, "sampleCount", TYPE_INT).impl(&ProxyOps::sampleCount),
        FPFn(3, "sampleState", TYPE_POINT3)
            .caption("First sample, second sample and blend at a time")
            .args({FPArg(TYPE_TIMEVALUE, "t")})
            .impl(&ProxyOps::sampleState),
        FPFn(4, "validity", TYPE_POINT3)
            .caption("Start and end of the object's validity at a time")
            .args({FPArg(TYPE_TIMEVALUE, "t")})
            .impl(&ProxyOps::validity),
        FPFn(5, "polygonCount", TYPE_POINT3).args({FPArg(TYPE_TIMEVALUE, "t")}).impl(&ProxyOps::polygonCount),
        FPFn(6, "cloudCount", TYPE_INT).args({FPArg(TYPE_TIMEVALUE, "t")}).impl(&ProxyOps::cloudCount),
        FPFn(7, "renderBegin", TYPE_INT).args({FPArg(TYPE_TIMEVALUE, "t")}).impl(&ProxyOps::renderBegin),
        FPFn(8, "renderEnd", TYPE_INT).args({FPArg(TYPE_TIMEVALUE, "t")}).impl(&ProxyOps::renderEnd),
        FPFn(9, "batchConvert", TYPE_STRING)
            .args({FPArg(TYPE_FILENAME, "root")})
            .impl(&ProxyOps::batchConvert),
        FPFn(10, "duplicateToMesh", TYPE_INT).impl(&ProxyOps::duplicateToMesh),
        FPFn(11, "convertedCounts", TYPE_POINT3)
            .caption("Faces and vertices of the object converted to \"mesh\" or \"poly\"")
            .args({FPArg(TYPE_STRING, "kind"), FPArg(TYPE_TIMEVALUE, "t")})
            .impl(&ProxyOps::convertedCounts),
    });

// Every ProxyOps shares this one descriptor, which carries the function table above.
FPInterfaceDesc* ProxyOps::GetDesc() { return &proxyOpsDesc; }

} // namespace

BaseInterface* proxyOpsInterface(Proxy& proxy, Interface_ID id) {
    // Other interface ids get null here, so the caller can try its other interfaces.
    if (id != PROXY_OPS_INTERFACE_ID) return nullptr;
    // Made on first request and owned by the proxy, so later requests return the same object for
    // as long as the proxy lives.
    if (!proxy.mOps) proxy.mOps = std::make_unique<ProxyOps>(proxy);
    return proxy.mOps.get();
}

} // namespace Quenra
