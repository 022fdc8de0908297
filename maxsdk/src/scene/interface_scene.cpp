/*
 * Holds the host's single scene and the Interface calls that act on it. scene() creates the scene
 * state, with its root node, on first use, and every other function reaches the state through it.
 * Node names are counted by 64-bit hash in an open-addressed table, and a per-base lowest free
 * number lets uniqueName produce names such as Box001 without scanning the tree. InstallScene
 * swaps in a loaded scene, reattaching its nodes and repairing node handles, while ResetScene
 * returns to an empty scene. Notification callbacks are kept in a list and broadcast by code.
 */
#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <filesystem>
#include <unordered_set>
#include "assetmanagement.h"
#include "builtins.h"
#include "hostui.h"
#include "imtl.h"
#include "inode.h"
#include "maxapi.h"
#include "plugapi.h"
#include "scene_state.h"
#include "sceneio.h"

GammaMgr gammaMgr;

namespace {
SceneState* g_scene = nullptr;

SceneState& scene() {
    // The root is built on first use. underRoot excludes it, so its name is never counted among
    // the scene's names.
    if (!g_scene) {
        g_scene = new SceneState;
        g_scene->root = new INode;
        g_scene->root->MakeRoot();
        g_scene->root->SetName(_M("Scene Root"));
    }
    return *g_scene;
}

void collect(INode* n, std::vector<INode*>& out) {
    // Preorder: each child comes before its own children. The root itself is not included.
    for (int i = 0; i < n->NumberOfChildren(); ++i) {
        INode* c = n->GetChildNode(i);
        out.push_back(c);
        collect(c, out);
    }
}

// Returns the first exact match, in the same preorder as collect.
INode* findByName(INode* n, const MSTR& name) {
    for (int i = 0; i < n->NumberOfChildren(); ++i) {
        INode* c = n->GetChildNode(i);
        if (name == c->GetName()) return c;
        if (INode* f = findByName(c, name)) return f;
    }
    return nullptr;
}

MSTR uniqueName(const MSTR& base) { return scene().names.unique(base); }

// Deletes the subtree below n, children first and the last child first (each node is detached
// and deleted in one visit: a large scene does not fit in the caches).
void deleteBelow(INode* n) {
    // Counting down means removing child i leaves the indices below i unchanged.
    for (int i = n->NumberOfChildren(); i-- > 0;) {
        INode* c = n->GetChildNode(i);
        deleteBelow(c);
        c->RemoveFromParent(false);
        c->DeleteMe();
    }
}

// Deletes every node below the root.
void deleteAllNodes(SceneState& s) {
    // The selection is cleared first so it holds no deleted nodes. Names are suspended while nodes
    // are deleted and resumed afterwards.
    s.selection.clear();
    s.names.suspend();
    deleteBelow(s.root);
    s.names.resume();
}
} // namespace

SceneState& TheScene() { return scene(); }

void SceneNames::suspend() {
    // Clears the counts and marks names suspended. invalidate instead marks them stale, so the
    // next unique rebuilds them from the tree.
    counts_.clear();
    lowestFree_.clear();
    suspended_ = true;
    stale_ = false;
}

void SceneNames::invalidate() {
    counts_.clear();
    lowestFree_.clear();
    stale_ = true;
}

std::uint64_t NameHashCounts::hash(std::wstring_view name) {
    const std::uint64_t h = std::hash<std::wstring_view>()(name);
    // Key 0 marks an empty slot, so a zero hash is stored as 1. Names are counted by hash alone,
    // so two names with the same hash count as one.
    return h ? h : 1;
}

size_t NameHashCounts::find(std::uint64_t h) const {
    if (slots_.empty()) return npos;
    // Linear probing starts from the home slot, and because the size is a power of two, & (size -
    // 1) wraps. add keeps the table at most half full, so an empty slot always ends the search.
    for (size_t i = home(h);; i = (i + 1) & (slots_.size() - 1)) {
        if (slots_[i].key == h) return i;
        if (!slots_[i].key) return npos;
    }
}

void NameHashCounts::add(std::uint64_t h) {
    if (size_t i = find(h); i != npos) {
        ++slots_[i].count;
        return;
    }
    // The table doubles, starting at 16, before it would pass half full. With 16 slots and 8 keys,
    // (8 + 1) * 2 = 18 > 16, so it grows to 32. Every key is then reinserted from its home slot in
    // the new size.
    if ((used_ + 1) * 2 > slots_.size()) {
        std::vector<Slot> old(std::max<size_t>(16, slots_.size() * 2));
        old.swap(slots_);
        for (const Slot& s : old)
            if (s.key) {
                size_t i = home(s.key);
                while (slots_[i].key)
                    i = (i + 1) & (slots_.size() - 1);
                slots_[i] = s;
            }
    }
    size_t i = home(h);
    while (slots_[i].key)
        i = (i + 1) & (slots_.size() - 1);
    slots_[i] = {h, 1};
    ++used_;
}

void NameHashCounts::remove(std::uint64_t h) {
    size_t i = find(h);
    // A name still counted keeps its slot.
    if (i == npos || --slots_[i].count > 0) return;
    // Backward-shift deletion keeps every remaining key reachable from its home slot.
    const size_t mask = slots_.size() - 1;
    // With 16 slots, a hole at 14 and an entry at 1 whose home is 15, i > j and i < k, so the
    // entry stays; moving it to 14 would place it before its home.
    for (size_t j = (i + 1) & mask; slots_[j].key; j = (j + 1) & mask) {
        const size_t k = home(slots_[j].key);
        // Move j into the hole at i unless its home lies cyclically in (i, j].
        if (i <= j ? (i < k && k <= j) : (i < k || k <= j)) continue;
        slots_[i] = slots_[j];
        i = j;
    }
    slots_[i] = Slot();
    --used_;
}

void SceneNames::add(std::wstring_view name) { counts_.add(NameHashCounts::hash(name)); }

void SceneNames::remove(std::wstring_view name) {
    const std::uint64_t h = NameHashCounts::hash(name);
    // Names never counted are ignored. Lowest free numbers change only once the last copy of a
    // name is gone.
    if (!counts_.contains(h)) return;
    counts_.remove(h);
    if (counts_.contains(h)) return;
    // The name may be base + number for any base that leaves 3 to 9 trailing digits.
    size_t digits = 0;
    while (digits < name.size() && name[name.size() - 1 - digits] >= L'0' &&
           name[name.size() - 1 - digits] <= L'9')
        ++digits;
    // Each split of the trailing digits is tried. Removing Box012 lowers Box's free number to at
    // most 12, so unique(Box) offers Box012 again. Box1234 is tried as Box1 with 234 and as Box
    // with 1234. Bases never asked for are skipped, and a number of 0 counts as 1.
    for (size_t j = 3; j <= std::min<size_t>(digits, 9); ++j) {
        auto base = lowestFree_.find(std::wstring(name.substr(0, name.size() - j)));
        if (base == lowestFree_.end()) continue;
        size_t k = 0;
        for (wchar_t c : name.substr(name.size() - j))
            k = k * 10 + size_t(c - L'0');
        base->second = std::min(base->second, std::max<size_t>(k, 1));
    }
}

void SceneNames::addTree(INode* n) {
    add(n->GetName());
    for (int i = 0; i < n->NumberOfChildren(); ++i)
        addTree(n->GetChildNode(i));
}

void SceneNames::removeTree(INode* n) {
    remove(n->GetName());
    for (int i = 0; i < n->NumberOfChildren(); ++i)
        removeTree(n->GetChildNode(i));
}

MSTR SceneNames::unique(const MSTR& base) {
    // Stale counts are rebuilt from every node below the root before a name is handed out.
    if (stale_) {
        stale_ = false;
        INode* root = scene().root;
        for (int i = 0; i < root->NumberOfChildren(); ++i)
            addTree(root->GetChildNode(i));
    }
    // k refers into lowestFree_, so the number found stays stored for the next call. The returned
    // name is not counted until a node below the root takes it.
    size_t& k = lowestFree_.try_emplace(base, 1).first->second;
    wchar_t num[24];
    for (;; ++k) {
        // At least three digits: base Box with k = 1 gives Box001, and k = 1000 gives Box1000.
        std::swprintf(num, 24, L"%03zu", k);
        MSTR name = base + num;
        if (!counts_.contains(NameHashCounts::hash(name))) return name;
    }
}

std::vector<INode*> SceneNodes() {
    std::vector<INode*> out;
    collect(scene().root, out);
    return out;
}

namespace {
// Relative asset names of a scene resolve beside its file.
void setSceneFolder(const std::string& scenePath) {
    // A bare file name gives the current folder; an empty path gives an empty folder.
    std::filesystem::path folder = std::filesystem::path(scenePath).parent_path();
    if (folder.empty() && !scenePath.empty()) folder = ".";
    IFileResolutionManager::GetInstance()->SetSceneFolder(FromUTF8(folder.string()));
}

// Whether every handle is set (not 0) and none repeats; highest receives the largest. Saved handles
// are ascending or lie in a range not much wider than their count (handles are handed out in
// turn), so a linear pass usually settles it: sorting is left for handles spread wide.
bool handlesUnique(const std::vector<ULONG>& handles, ULONG& highest) {
    // highest is computed over every handle even when false is returned. An empty list gives false
    // with highest 0.
    highest = 0;
    if (handles.empty()) return false;
    ULONG lowest = handles[0];
    bool ascending = true;
    for (size_t i = 0; i < handles.size(); ++i) {
        highest = std::max(highest, handles[i]);
        lowest = std::min(lowest, handles[i]);
        ascending = ascending && (i == 0 || handles[i - 1] < handles[i]);
    }
    if (lowest == 0) return false;
    if (ascending) return true;
    // When the span is under four times the count, a bitmap over the span finds repeats. Handles
    // 3, 1, 2 span 1 to 3, so three flags are checked.
    if (highest - lowest < 4 * handles.size()) {
        std::vector<bool> seen(highest - lowest + 1);
        for (ULONG h : handles) {
            if (seen[h - lowest]) return false;
            seen[h - lowest] = true;
        }
        return true;
    }
    std::vector<ULONG> sorted = handles;
    std::sort(sorted.begin(), sorted.end());
    return std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end();
}
} // namespace

void InstallScene(const LoadedScene& loaded, const std::string& path) {
    SceneState& s = scene();
    // Existing nodes are deleted first. Reference slot 0 holds the environment and slot 1 the
    // renderer, which is replaced only when the loaded scene has one.
    deleteAllNodes(s);
    s.refs.ReplaceReference(0, loaded.env);
    if (loaded.hasRenderer) s.refs.ReplaceReference(1, loaded.renderer);
    // Marking names stale makes the next unique name count the installed tree afresh.
    s.names.invalidate();
    for (const auto& [node, parent] : loaded.nodes)
        (parent ? parent : s.root)->AttachChild(node, FALSE);
    // Handles must stay unique: a node without one (or a repeated one) gets a fresh handle. The
    // loader learnt them while each node was at hand; a scene's nodes no longer fit in the caches.
    ULONG highest = 0;
    const bool unique = handlesUnique(loaded.handles, highest);
    // Fresh handles start above the highest loaded one, so they never collide with a loaded
    // handle.
    s.nextHandle = highest + 1;
    if (!unique) {
        std::unordered_set<ULONG> taken;
        // The first node holding a handle keeps it; zeros and later repeats get fresh handles in
        // node order.
        for (const auto& [node, parent] : loaded.nodes)
            if (node->GetHandle() == 0 || !taken.insert(node->GetHandle()).second)
                node->SetHandle(s.nextHandle++);
    }
    s.settings = loaded.settings;
    gammaMgr = loaded.gamma;
    s.curFile = path;
    setSceneFolder(path);
}

struct Interface::Impl {};

Interface::Interface() : impl_(std::make_unique<Impl>()) {
    // Builtin classes are registered before the scene and its root are created.
    RegisterBuiltinClasses();
    scene();
}
Interface::~Interface() = default;

Interface* GetCOREInterface() {
    // Never destroyed: objects of unloaded plug-in libraries must not be deleted at exit.
    static Interface* ip = new Interface;
    return ip;
}
Interface11* GetCOREInterface11() { return GetCOREInterface(); }

TimeValue Interface::GetTime() { return scene().settings.time; }
void Interface::SetTime(TimeValue t, BOOL redraw) {
    scene().settings.time = t;
    if (redraw) RedrawViews(t);
}
Interval Interface::GetAnimRange() { return scene().settings.animRange; }
void Interface::SetAnimRange(Interval range) {
    // An empty range is ignored.
    if (!range.Empty()) scene().settings.animRange = range;
}
int Interface::GetFrameRate() { return scene().settings.fps; }
void Interface::SetFrameRate(int fps) {
    // Only rates that divide a second of ticks evenly keep frames on whole ticks.
    if (fps > 0 && fps <= TIME_TICKSPERSEC && TIME_TICKSPERSEC % fps == 0) scene().settings.fps = fps;
}

INode* Interface::GetRootNode() { return scene().root; }

INode* Interface::CreateObjectNode(Object* obj) {
    SceneState& s = scene();
    auto* node = new INode;
    MSTR base = _M("Object");
    if (obj) {
        // The object may change the base name before it is made unique. The name is given before
        // attaching, so the counts learn it when AttachChild adds the node below the root.
        obj->InitNodeName(base);
        node->SetObjectRef(obj);
    }
    node->SetName(uniqueName(base).c_str());
    // Handles come from a counter that only grows until a reset or a load.
    node->SetHandle(s.nextHandle++);
    s.root->AttachChild(node, FALSE);
    return node;
}

void Interface::DeleteNode(INode* node, BOOL redraw) {
    SceneState& s = scene();
    if (!node || node->IsRootNode()) return;
    INode* parent = node->GetParentNode();
    // Children are reattached to the node's parent keeping their world transforms, or made
    // parentless. Either way they leave this node's list, so index 0 always reaches the next
    // child.
    while (node->NumberOfChildren() > 0) {
        INode* c = node->GetChildNode(0);
        if (parent)
            parent->AttachChild(c, TRUE);
        else
            c->RemoveFromParent(true);
    }
    // The node leaves the selection before it is deleted.
    s.selection.erase(std::remove(s.selection.begin(), s.selection.end(), node), s.selection.end());
    node->RemoveFromParent(false);
    node->DeleteMe();
    if (redraw) RedrawViews(GetTime());
}

INode* Interface::GroupNodes(const std::vector<INode*>& nodes, const MCHAR* name) {
    if (nodes.empty()) return nullptr;
    Box3 box;
    for (INode* n : nodes) {
        if (!n) continue;
        Box3 b;
        // A node with an empty world box adds only its position to the group's box.
        if (Object* o = n->GetObjectRef()) o->GetWorldBoundBox(GetTime(), n, nullptr, b);
        if (b.IsEmpty())
            box += n->GetNodeTM(GetTime()).GetTrans();
        else
            box += b;
    }
    auto* dummy = static_cast<Object*>(CreateInstance(HELPER_CLASS_ID, DUMMY_CLASS_ID));
    INode* head = CreateObjectNode(dummy);
    // The head, already named by CreateObjectNode, takes the given name, or Group, made unique.
    head->SetName(uniqueName(name && *name ? MSTR(name) : MSTR(_M("Group"))).c_str());
    if (IParamBlock2* pb = dummy ? dummy->GetParamBlock(0) : nullptr) pb->SetValue(0, 0, box.Width());
    // The head sits at the box centre with no rotation, and members attach keeping their world
    // transforms, so they do not move. Null entries and the head itself are skipped.
    head->SetNodeTM(GetTime(), TransMatrix(box.Center()));
    head->SetGroupHead(TRUE);
    for (INode* n : nodes) {
        if (!n || n == head) continue;
        head->AttachChild(n, TRUE);
        n->SetGroupMember(TRUE);
    }
    return head;
}

void Interface::BindToTarget(INode* laNode, INode* targNode) {
    if (laNode) laNode->SetTarget(targNode);
}

INode* Interface::GetINodeByName(const MCHAR* name) {
    return name ? findByName(scene().root, MSTR(name)) : nullptr;
}

INode* Interface::GetINodeByHandle(ULONG handle) {
    for (INode* n : SceneNodes())
        if (n->GetHandle() == handle) return n;
    return nullptr;
}

int Interface::GetSelNodeCount() { return int(scene().selection.size()); }
INode* Interface::GetSelNode(int i) {
    auto& sel = scene().selection;
    // An out-of-range index gives null.
    return i >= 0 && size_t(i) < sel.size() ? sel[size_t(i)] : nullptr;
}

void Interface::SelectNode(INode* node, int clearSel) {
    auto& sel = scene().selection;
    if (clearSel) ClearNodeSelection(FALSE);
    // Clearing happens even when node is null or the root. Those are never selected, and a node
    // already selected is not added twice.
    if (!node || node->IsRootNode()) return;
    if (std::find(sel.begin(), sel.end(), node) == sel.end()) sel.push_back(node);
    node->SetSelectedFlag(true);
}

void Interface::ClearNodeSelection(BOOL redraw) {
    auto& sel = scene().selection;
    // Each selected node's flag is cleared before the list is emptied.
    for (INode* n : sel)
        n->SetSelectedFlag(false);
    sel.clear();
    if (redraw) RedrawViews(GetTime());
}

namespace {
// Length of each unit type in inches.
double inchesPer(int type) {
    // Unknown unit types give 0, which callers treat as invalid.
    switch (type) {
    case UNITS_INCHES:
        return 1.0;
    case UNITS_FEET:
        return 12.0;
    case UNITS_MILES:
        return 63360.0;
    case UNITS_MILLIMETERS:
        return 1.0 / 25.4;
    case UNITS_CENTIMETERS:
        return 1.0 / 2.54;
    case UNITS_METERS:
        return 100.0 / 2.54;
    case UNITS_KILOMETERS:
        return 100000.0 / 2.54;
    default:
        return 0.0;
    }
}
} // namespace

double Interface::GetMasterScale(int type) {
    const SceneSettings& st = scene().settings;
    double per = inchesPer(type);
    // Gives the length of one master unit in units of type. With meters at scale 1 and type
    // centimeters: 1 * (100 / 2.54) / (1 / 2.54) = 100.
    return per > 0 ? double(st.unitScale) * inchesPer(st.unitType) / per : 0.0;
}

void Interface::GetMasterUnitInfo(int* type, float* scale) {
    if (type) *type = scene().settings.unitType;
    if (scale) *scale = scene().settings.unitScale;
}

void Interface::SetMasterUnitInfo(int type, float scale) {
    // !(scale > 0) also rejects NaN. Listeners hear of units only when the type or scale actually
    // changes.
    if (inchesPer(type) <= 0 || !(scale > 0) || !std::isfinite(scale)) return;
    const bool changed = scene().settings.unitType != type || scene().settings.unitScale != scale;
    scene().settings.unitType = type;
    scene().settings.unitScale = scale;
    if (changed) BroadcastNotification(NOTIFY_UNITS_CHANGE);
}

namespace {
// A registration is the triple of callback, parameter and code, and equality compares all three.
struct Registration {
    NOTIFYPROC proc;
    void* param;
    int code;
    bool operator==(const Registration&) const = default;
};
std::vector<Registration>& registrations() {
    static std::vector<Registration> r;
    return r;
}
} // namespace

int RegisterNotification(NOTIFYPROC proc, void* param, int code) {
    if (!proc) return FALSE;
    auto& r = registrations();
    // A repeated triple is ignored but still returns TRUE. The same callback may register under
    // other codes or parameters.
    if (std::find(r.begin(), r.end(), Registration{proc, param, code}) == r.end())
        r.push_back({proc, param, code});
    return TRUE;
}

int UnRegisterNotification(NOTIFYPROC proc, void* param, int code) {
    auto& r = registrations();
    auto it = std::find(r.begin(), r.end(), Registration{proc, param, code});
    // Removes one matching triple, or returns FALSE if there is none.
    if (it == r.end()) return FALSE;
    r.erase(it);
    return TRUE;
}

void BroadcastNotification(int code, void* callParam) {
    // A receiver may unregister (or register) while it is told: tell a copy of the list.
    const std::vector<Registration> now = registrations();
    NotifyInfo info{code, callParam};
    for (const Registration& reg : now) {
        auto& r = registrations();
        // Each entry of the copy is called only if it is still registered. An entry removed
        // earlier in this broadcast is skipped, and one added during it waits for the next
        // broadcast.
        if (reg.code == code && std::find(r.begin(), r.end(), reg) != r.end()) reg.proc(reg.param, &info);
    }
}

namespace {
// Session-wide, as the host's: a name once handed out is never handed out again.
int nextMaterialNumber = 1;
int nextMapNumber = 1;
} // namespace

// The counters are never reset, not even by ResetScene.
void Interface::AssignNewName(Mtl* m) {
    if (m) m->SetName(MSTR(L"Material #") + std::to_wstring(nextMaterialNumber++));
}
void Interface::AssignNewName(Texmap* m) {
    if (m) m->SetName(MSTR(L"Map #") + std::to_wstring(nextMapNumber++));
}

// Slot 0 holds the environment; the result is null if it is not a Texmap.
Texmap* Interface::GetEnvironmentMap() { return dynamic_cast<Texmap*>(scene().refs.env); }
void Interface::SetEnvironmentMap(Texmap* map) { scene().refs.ReplaceReference(0, map); }
BOOL Interface::GetUseEnvironmentMap() { return scene().settings.useEnvMap; }
void Interface::SetUseEnvironmentMap(BOOL onOff) { scene().settings.useEnvMap = onOff ? TRUE : FALSE; }

Renderer* Interface::GetProductionRenderer() { return dynamic_cast<Renderer*>(scene().refs.renderer); }
void Interface::AssignCurRenderer(Renderer* rend) { scene().refs.ReplaceReference(1, rend); }
// The draft, material-editor and reshading renderers are locked to the production renderer.
Renderer* Interface::GetRenderer(RenderSettingID) { return GetProductionRenderer(); }

int Interface::GetRendWidth() { return scene().settings.rendWidth; }
int Interface::GetRendHeight() { return scene().settings.rendHeight; }
// Non-positive sizes are ignored.
void Interface::SetRendWidth(int w) {
    if (w > 0) scene().settings.rendWidth = w;
}
void Interface::SetRendHeight(int h) {
    if (h > 0) scene().settings.rendHeight = h;
}

BOOL Interface::GetQuietMode(BOOL) { return scene().quiet; }
void Interface::SetQuietMode(BOOL onOff) { scene().quiet = onOff ? TRUE : FALSE; }
HWND Interface::GetMAXHWnd() { return HostUI::MainWindow(); }
// Only records the time to draw.
void Interface::RedrawViews(TimeValue t) { scene().redrawTime = t; }

GammaMgr& Interface::GetGammaMgr() { return gammaMgr; }

void Interface::ResetScene() {
    SceneState& s = scene();
    deleteAllNodes(s);
    // The renderer in slot 1 is kept. Handles restart at 1 since no nodes remain, and the empty
    // path clears the scene folder.
    s.refs.ReplaceReference(0, nullptr);
    s.settings = SceneSettings();
    gammaMgr = GammaMgr();
    s.nextHandle = 1;
    s.curFile.clear();
    setSceneFolder(s.curFile);
}

bool Interface::SaveToFile(const std::string& path, std::string* error) {
    // The path and scene folder change only when the save succeeds.
    if (!SaveScene(path, error)) return false;
    scene().curFile = path;
    setSceneFolder(path);
    return true;
}
bool Interface::LoadFromFile(const std::string& path, std::string* error) { return LoadScene(path, error); }
const std::string& Interface::GetCurFilePath() { return scene().curFile; }
