#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <initializer_list>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>
#include <fileio/SafeFile.h>
#include <libdeflate.h>
#include "../scene/scene_state.h"
#include "chunkio.h"
#include "inode.h"
#include "plugapi.h"
#include "sceneio.h"

// File layout (little-endian):
//   "QMXS", format version (u32), kind (u32: 1 scene, 2 object graph); from version 2 the CRC-32
//   of everything after the header (u32) and its length (u64); then chunks:
//   0x1000 class table: count, then per class: super class, class id a, b (u32), name (u32 + UTF-8)
//   0x2000 objects: count, then per object a chunk 0x2010 holding its class index (u32), chunk
//          0x2011 with its own Save data and chunk 0x2012 with its references: count, then per
//          slot an index (i32): an object, -1 for none, or (graphs) objects + k for external node k
//   0x2100 (graphs) external nodes: count, node handles (u32)
//   0x3000 (scenes) scene data in sub-chunks: 0x3001 nodes (count, then node and parent object
//          indices, parents first, -1 for the root), 0x3002 environment map and its use flag,
//          0x3003 renderer, 0x3004 time (current, range start and end, frame rate), 0x3005 output
//          width and height, 0x3006 units (type, scale), 0x3007 gamma (enable, display, in, out)
namespace {
constexpr char kMagic[4] = {'Q', 'M', 'X', 'S'};
// 2 added the checksum header; 3 stores each parameter block's records in one chunk.
constexpr std::uint32_t kFormatVersion = 3;
constexpr std::uint32_t kKindScene = 1;
constexpr std::uint32_t kKindGraph = 2;
constexpr size_t kPreambleSizeV1 = 12; // version 1 had no checksum
constexpr size_t kPreambleSize = 24;

std::uint32_t loadU32(const char* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Where the chunks start: version 1 files have the short header.
size_t preambleSize(const char* data, size_t size) {
    return size >= kPreambleSizeV1 && loadU32(data + 4) == 1 ? kPreambleSizeV1 : kPreambleSize;
}

// CRC-32 (the zlib polynomial); libdeflate's folds with carry-less multiplies, several times faster.
std::uint32_t checksum(const char* data, size_t size) { return libdeflate_crc32(0, data, size); }

constexpr USHORT kClassTableChunk = 0x1000;
constexpr USHORT kObjectsChunk = 0x2000;
constexpr USHORT kObjectChunk = 0x2010;
constexpr USHORT kObjectDataChunk = 0x2011;
constexpr USHORT kObjectRefsChunk = 0x2012;
constexpr USHORT kExternalNodesChunk = 0x2100;
constexpr USHORT kSceneChunk = 0x3000;
constexpr USHORT kSceneNodesChunk = 0x3001;
constexpr USHORT kSceneEnvChunk = 0x3002;
constexpr USHORT kSceneRendererChunk = 0x3003;
constexpr USHORT kSceneTimeChunk = 0x3004;
constexpr USHORT kSceneOutputChunk = 0x3005;
constexpr USHORT kSceneUnitsChunk = 0x3006;
constexpr USHORT kSceneGammaChunk = 0x3007;

std::string describeClass(const std::string& name, SClass_ID sid, const Class_ID& cid) {
    return "\"" + name + "\" (super class " + Hex(sid, 8) + ", class id " + cid.ToString() + ")";
}

std::string describeObject(ReferenceTarget* obj) {
    MSTR n;
    obj->GetClassName(n);
    return describeClass(n.ToUTF8(), obj->SuperClassID(), obj->ClassID());
}

void setError(std::string* error, const std::string& msg) {
    if (error) *error = msg;
}

// A scene save numbers its objects in the objects themselves (ReferenceTarget::HostSaveMark), as
// a table look-up per object and reference would miss the cache each time; one such save runs at
// a time (scenes are saved on the main thread), any other save keeps its numbers in tables.
bool g_marking = false;
std::uint64_t g_lastStamp = 0;

// Saves in two passes over the objects (after the walk over the scene's hierarchy), each touching
// an object once: the first numbers them depth first and learns everything that needs an object at
// hand (class, reference indices), the second writes each object's own data. A large scene does
// not fit in the caches, so every further pass would cost a cache miss per object.
class GraphSaver {
public:
    explicit GraphSaver(bool scene) : scene_(scene), marks_(scene && !g_marking) {
        if (marks_) {
            g_marking = true;
            stamp_ = ++g_lastStamp;
        }
    }
    ~GraphSaver() {
        if (marks_) g_marking = false;
    }
    GraphSaver(const GraphSaver&) = delete;
    GraphSaver& operator=(const GraphSaver&) = delete;

    // A node of the scene's hierarchy (only they are saved among the nodes reached), after its
    // parent; parent is the position of the parent in this list, -1 for the root. Returns n's
    // position.
    int addSceneNode(INode* n, int parent) {
        if (marks_)
            n->HostSaveMark() = {stamp_, -1};
        else
            sceneNodes_.insert(n, 0);
        nodes_.push_back(n);
        nodeParents_.push_back(parent);
        return int(nodes_.size()) - 1;
    }
    // Writes the listed nodes, then the other roots and everything they reach: the preamble and
    // class table to head, the rest to body (the checksum and length are left to the caller).
    bool run(const std::vector<ReferenceTarget*>& roots, ChunkWriter& head, ChunkWriter& body,
             std::string& err);

private:
    // The object's index in the file, -1 when it is not saved.
    int id(ReferenceTarget* t) const {
        if (!marks_) return ids_.find(t);
        const ReferenceTarget::SaveMark& m = t->HostSaveMark();
        return m.stamp == stamp_ ? m.index : -1;
    }
    bool listed(ReferenceTarget* n) const {
        return marks_ ? n->HostSaveMark().stamp == stamp_ : sceneNodes_.contains(n);
    }
    void number(ReferenceTarget* t, int k) {
        if (marks_)
            t->HostSaveMark() = {stamp_, k};
        else
            ids_.insert(t, k);
    }
    // What a reference to t stores, numbering t (and queueing its references) when it is new:
    // an object index, -1 for none, or (graphs) kExternal - k for external node k until the
    // number of objects is known.
    int visit(ReferenceTarget* t);
    // Visits what the queued references point to, depth first.
    void drain();
    std::uint32_t classOf(ReferenceTarget* t, SClass_ID sid);
    void writeObjects(ChunkWriter& w, std::string& err);
    void writeScene(ChunkWriter& w);
    std::int32_t stored(int v) const {
        return v <= kExternal ? std::int32_t(objects_.size()) + (kExternal - v) : std::int32_t(v);
    }

    static constexpr int kExternal = -2;
    struct Queued {
        ReferenceTarget* target;
        size_t slot; // in refIds_
    };
    struct ClassEntry {
        SClass_ID sid;
        ULONG a, b;
        ClassDesc* cd;
    };

    bool scene_;
    bool marks_;
    std::uint64_t stamp_ = 0;
    std::string classError_;
    std::vector<ReferenceTarget*> objects_;
    std::vector<std::uint32_t> objClass_;
    // Every object's references end to end: object k's are [refStart_[k], refStart_[k + 1]).
    std::vector<int> refIds_;
    std::vector<size_t> refStart_{0};
    std::vector<Queued> queue_;
    std::vector<ClassEntry> classes_;
    std::vector<INode*> nodes_;
    std::vector<int> nodeParents_;
    std::vector<int> nodeIds_;
    std::vector<int> rootIds_;
    PointerIndex ids_;
    PointerIndex sceneNodes_; // values unused
    std::vector<ULONG> externals_;
    PointerIndex externalIds_;
};

std::uint32_t GraphSaver::classOf(ReferenceTarget* t, SClass_ID sid) {
    const Class_ID cid = t->ClassID();
    for (size_t i = classes_.size(); i-- > 0;) // few classes; the newest is the likeliest
        if (classes_[i].sid == sid && classes_[i].a == cid.PartA() && classes_[i].b == cid.PartB())
            return std::uint32_t(i);
    ClassDesc* cd = ClassDirectory::Get().FindClass(sid, cid);
    if (!cd && classError_.empty())
        classError_ = "object " + std::to_string(objects_.size() - 1) + " of class " + describeObject(t) +
                      " has no class descriptor in the class directory, so it could not be loaded again";
    classes_.push_back({sid, cid.PartA(), cid.PartB(), cd});
    return std::uint32_t(classes_.size() - 1);
}

int GraphSaver::visit(ReferenceTarget* t) {
    if (!t) return -1;
    if (int k = id(t); k >= 0) return k;
    if (!scene_)
        if (int e = externalIds_.find(t); e >= 0) return kExternal - e;
    const SClass_ID sid = t->SuperClassID();
    if (sid == BASENODE_CLASS_ID) {
        if (!scene_) {
            INode* node = AsNode(t);
            const int e = int(externals_.size());
            externalIds_.insert(t, e);
            externals_.push_back(node ? node->GetHandle() : 0);
            return kExternal - e;
        }
        // A node outside the scene's hierarchy is not saved: references to it load as none.
        if (!listed(t)) return -1;
    }
    const int k = int(objects_.size());
    number(t, k);
    objects_.push_back(t);
    objClass_.push_back(classOf(t, sid));
    const int n = std::max(0, t->NumRefs());
    const size_t base = refIds_.size();
    for (int i = 0; i < n; ++i) // a few each: a fill call would cost more
        refIds_.push_back(-1);
    refStart_.push_back(refIds_.size());
    for (int i = n - 1; i >= 0; --i)
        if (ReferenceTarget* r = t->GetReference(i)) queue_.push_back({r, base + size_t(i)});
    return k;
}

void GraphSaver::drain() {
    while (!queue_.empty()) {
        const Queued q = queue_.back();
        queue_.pop_back();
        const int v = visit(q.target); // may grow refIds_
        refIds_[q.slot] = v;
    }
}

bool GraphSaver::run(const std::vector<ReferenceTarget*>& roots, ChunkWriter& head, ChunkWriter& body,
                     std::string& err) {
    if (!marks_) ids_.reserve(nodes_.size() * 3 + roots.size() * 4 + 16);
    objects_.reserve(nodes_.size() * 3 + 16);
    objClass_.reserve(nodes_.size() * 3 + 16);
    refStart_.reserve(nodes_.size() * 3 + 16);
    refIds_.reserve(nodes_.size() * 4 + 16);
    nodeIds_.reserve(nodes_.size());
    for (INode* n : nodes_) {
        nodeIds_.push_back(visit(n));
        drain();
    }
    for (ReferenceTarget* r : roots) {
        rootIds_.push_back(visit(r));
        drain();
    }
    if (!classError_.empty()) {
        err = classError_;
        return false;
    }

    std::uint32_t preamble[6] = {0, kFormatVersion, scene_ ? kKindScene : kKindGraph, 0, 0, 0};
    std::memcpy(preamble, kMagic, 4);
    static_assert(sizeof preamble == kPreambleSize);
    ULONG n = 0;
    head.Write(preamble, ULONG(kPreambleSize), &n); // checksum and length are filled in later
    head.BeginChunk(kClassTableChunk);
    head.WriteValue(std::uint32_t(classes_.size()));
    for (const ClassEntry& c : classes_) {
        head.WriteValue(std::uint32_t(c.sid));
        head.WriteValue(std::uint32_t(c.a));
        head.WriteValue(std::uint32_t(c.b));
        std::string name = ToUTF8(c.cd->ClassName() ? c.cd->ClassName() : L"");
        head.WriteValue(std::uint32_t(name.size()));
        head.Write(name.data(), ULONG(name.size()), &n);
    }
    head.EndChunk();

    body.SetRefIDs([this](ReferenceTarget* t) { return t ? id(t) : -1; });
    writeObjects(body, err);
    if (!err.empty()) return false;
    if (!scene_) {
        body.BeginChunk(kExternalNodesChunk);
        body.WriteValue(std::uint32_t(externals_.size()));
        for (ULONG h : externals_)
            body.WriteValue(std::uint32_t(h));
        body.EndChunk();
    } else {
        writeScene(body);
    }
    return true;
}

void GraphSaver::writeObjects(ChunkWriter& w, std::string& err) {
    w.BeginChunk(kObjectsChunk);
    w.WriteValue(std::uint32_t(objects_.size()));
    for (size_t k = 0; k < objects_.size(); ++k) {
        ReferenceTarget* o = objects_[k];
        w.BeginChunk(kObjectChunk);
        w.WriteValue(objClass_[k]);
        w.BeginChunk(kObjectDataChunk);
        int depth = w.CurChunkDepth();
        IOResult r = IO_ERROR;
        std::string thrown;
        try {
            r = o->Save(&w);
        } catch (const std::exception& e) {
            thrown = e.what();
        }
        if (r != IO_OK) {
            err = "object " + std::to_string(k) + " of class " + describeObject(o) + " failed to save" +
                  (thrown.empty() ? std::string() : ": " + thrown);
            return;
        }
        if (w.CurChunkDepth() != depth || w.Unbalanced()) {
            err = "object " + std::to_string(k) + " of class " + describeObject(o) +
                  " left its chunks unbalanced";
            return;
        }
        w.EndChunk();
        w.BeginChunk(kObjectRefsChunk);
        const size_t begin = refStart_[k], count = refStart_[k + 1] - begin;
        char* out = w.Reserve(4 + 4 * count);
        const std::uint32_t c32 = std::uint32_t(count);
        std::memcpy(out, &c32, 4);
        for (size_t i = 0; i < count; ++i) {
            const std::int32_t v = stored(refIds_[begin + i]);
            std::memcpy(out + 4 + 4 * i, &v, 4);
        }
        w.Advance(4 + 4 * count);
        w.EndChunk();
        w.EndChunk();
    }
    w.EndChunk();
}

void GraphSaver::writeScene(ChunkWriter& w) {
    SceneState& s = TheScene();
    w.BeginChunk(kSceneChunk);
    w.BeginChunk(kSceneNodesChunk);
    w.WriteValue(std::uint32_t(nodes_.size()));
    for (size_t i = 0; i < nodes_.size(); ++i) {
        w.WriteValue(std::int32_t(nodeIds_[i]));
        w.WriteValue(std::int32_t(nodeParents_[i] >= 0 ? nodeIds_[size_t(nodeParents_[i])] : -1));
    }
    w.EndChunk();
    w.BeginChunk(kSceneEnvChunk);
    w.WriteValue(std::int32_t(rootIds_.size() > 0 ? rootIds_[0] : -1));
    w.WriteValue(std::int32_t(s.settings.useEnvMap));
    w.EndChunk();
    w.BeginChunk(kSceneRendererChunk);
    w.WriteValue(std::int32_t(rootIds_.size() > 1 ? rootIds_[1] : -1));
    w.EndChunk();
    w.BeginChunk(kSceneTimeChunk);
    w.WriteValue(std::int32_t(s.settings.time));
    w.WriteValue(std::int32_t(s.settings.animRange.Start()));
    w.WriteValue(std::int32_t(s.settings.animRange.End()));
    w.WriteValue(std::int32_t(s.settings.fps));
    w.EndChunk();
    w.BeginChunk(kSceneOutputChunk);
    w.WriteValue(std::int32_t(s.settings.rendWidth));
    w.WriteValue(std::int32_t(s.settings.rendHeight));
    w.EndChunk();
    w.BeginChunk(kSceneUnitsChunk);
    w.WriteValue(std::int32_t(s.settings.unitType));
    w.WriteValue(s.settings.unitScale);
    w.EndChunk();
    w.BeginChunk(kSceneGammaChunk);
    w.WriteValue(std::int32_t(gammaMgr.enable));
    w.WriteValue(gammaMgr.dispGamma);
    w.WriteValue(gammaMgr.fileInGamma);
    w.WriteValue(gammaMgr.fileOutGamma);
    w.EndChunk();
    w.EndChunk();
}

struct ClassRecord {
    SClass_ID sid = 0;
    Class_ID cid;
    std::string name;
    ClassDesc* cd = nullptr;
};

// Reads a file into fresh objects; owns them until Release hands them over.
class GraphLoader {
public:
    GraphLoader(const char* data, size_t size)
        : data_(data), size_(size), r_(data, size, preambleSize(data, size)) {
        r_.SetObjects(&objects_);
    }
    ~GraphLoader() { destroy(); }

    bool Load(std::uint32_t kind);
    const std::string& Error() const { return error_; }
    ReferenceTarget* Root() const { return objects_.empty() ? nullptr : objects_[0]; }
    const LoadedScene& Scene() const { return scene_; }
    // Keeps the reachable objects (unlocked, as if just created) and deletes the rest.
    void Release();

private:
    bool fail(const std::string& what);
    bool failObject(size_t k, const std::string& what);
    bool readPreamble(std::uint32_t kind);
    bool readClasses();
    bool readObjects();
    bool readObject(size_t k);
    bool readExternals();
    bool readScene();
    bool checkCycles();
    // Links object k's references to the objects read so far, and the references that waited for
    // k to it, while k is at hand; references to later objects wait for them.
    bool linkObject(size_t k);
    bool link(size_t k, size_t slot, ReferenceTarget* t);
    bool linkExternals();
    ReferenceTarget* target(int idx) const;
    // The usual outcome inline, the failure (which builds its message) out of line.
    template <class T>
    [[gnu::always_inline]] bool read(T& v, const char* what) {
        return r_.ReadValue(v) == IO_OK || truncated(what);
    }
    [[gnu::noinline]] bool truncated(const char* what) {
        r_.SetError(std::string(what) + " is truncated");
        return fail("");
    }
    [[gnu::always_inline]] bool close() { return r_.CloseChunk() == IO_OK || closeFailed(); }
    [[gnu::noinline]] bool closeFailed() { return fail(""); }
    void destroy();

    // The loaded objects are not locked one by one: until Release, none is deleted for want of
    // dependents (a failed load deletes them all).
    std::optional<AutoDeleteHold> hold_{std::in_place};
    const char* data_;
    size_t size_;
    ChunkReader r_;
    std::vector<ClassRecord> classes_;
    std::vector<ReferenceTarget*> objects_;
    std::vector<SClass_ID> sids_; // each object's super class, known without touching it
    // Each node object as a node and its handle, learnt while it loads (null, 0 for other objects).
    std::vector<INode*> nodeOf_;
    std::vector<ULONG> handleOf_;
    // Every object's stored reference list, end to end: object k's is refs(k).
    std::vector<std::int32_t, NoInitAllocator<std::int32_t>> refData_; // filled as it grows
    std::vector<size_t> refEnd_;
    std::span<const std::int32_t> refs(size_t k) const {
        const size_t begin = k == 0 ? 0 : refEnd_[k - 1];
        return {refData_.data() + begin, refEnd_[k] - begin};
    }
    // References waiting for a later object: waitFirst_[object] starts a list through waiting_.
    struct Waiting {
        std::uint32_t maker, slot;
        int next;
    };
    std::vector<int> waitFirst_;
    std::vector<Waiting> waiting_;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> toExternals_; // (graphs) maker, slot
    std::uint32_t kind_ = 0;
    std::vector<ULONG> externals_;
    std::vector<INode*> externalNodes_;
    LoadedScene scene_;
    std::vector<size_t> roots_; // what the loaded objects hang from: scene nodes, environment, renderer
    std::string error_;
};

bool GraphLoader::fail(const std::string& what) {
    if (error_.empty()) {
        if (!what.empty()) r_.SetError(what);
        error_ = r_.ErrorText();
    }
    return false;
}

bool GraphLoader::failObject(size_t k, const std::string& what) {
    if (!what.empty()) r_.SetError(what);
    const std::string& cls =
        k < objects_.size() && objects_[k] ? describeObject(objects_[k]) : std::string("?");
    return fail("") || (error_ = "object " + std::to_string(k) + " of class " + cls + ": " + error_, false);
}

bool GraphLoader::readPreamble(std::uint32_t kind) {
    if (size_ < kPreambleSizeV1)
        return fail("the file is " + std::to_string(size_) + " bytes, too short for a header");
    if (std::memcmp(data_, kMagic, 4) != 0) return fail("not a scene file: the header tag is wrong");
    const std::uint32_t version = loadU32(data_ + 4), k = loadU32(data_ + 8);
    if (version < 1 || version > kFormatVersion)
        return fail("format version " + std::to_string(version) + " is not supported (this host reads 1 to " +
                    std::to_string(kFormatVersion) + ")");
    if (version >= 2) {
        if (size_ < kPreambleSize)
            return fail("the file is " + std::to_string(size_) + " bytes, too short for a header");
        std::uint64_t length = 0;
        std::memcpy(&length, data_ + 16, 8);
        if (length != size_ - kPreambleSize)
            return fail("the header announces " + std::to_string(length) + " bytes after offset " +
                        std::to_string(kPreambleSize) + " but there are " +
                        std::to_string(size_ - kPreambleSize) +
                        " (the file is cut short or has bytes appended)");
        if (checksum(data_ + kPreambleSize, size_ - kPreambleSize) != loadU32(data_ + 12))
            return fail("the contents do not match their checksum: the file is damaged (bytes from offset " +
                        std::to_string(kPreambleSize) + " were changed)");
    }
    if (k != kind)
        return fail(kind == kKindScene ? "the file holds an object graph, not a scene"
                                       : "the data holds a scene, not an object graph");
    return true;
}

bool GraphLoader::readClasses() {
    if (!r_.OpenExpected(kClassTableChunk, "class table")) return fail("");
    std::uint32_t n = 0;
    if (!read(n, "the class count")) return false;
    if (n > r_.Remaining() / 16)
        return fail("the class count " + std::to_string(n) + " exceeds the class table");
    classes_.resize(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        ClassRecord& c = classes_[i];
        size_t at = r_.Pos();
        std::uint32_t sid = 0, a = 0, b = 0, len = 0;
        if (!read(sid, "the class table") || !read(a, "the class table") || !read(b, "the class table") ||
            !read(len, "the class table"))
            return false;
        if (len > r_.Remaining())
            return fail("class name " + std::to_string(i) + " runs past the class table");
        c.name.resize(len);
        ULONG got = 0;
        if (len && r_.Read(c.name.data(), len, &got) != IO_OK) return fail("");
        c.sid = sid;
        c.cid = Class_ID(a, b);
        c.cd = ClassDirectory::Get().FindClass(sid, c.cid);
        if (!c.cd) {
            error_ = "unknown class " + describeClass(c.name, sid, c.cid) + " in class table entry " +
                     std::to_string(i) + " at byte offset " + std::to_string(at) +
                     ": no loaded library provides it";
            return false;
        }
    }
    return close();
}

bool GraphLoader::readObjects() {
    if (!r_.OpenExpected(kObjectsChunk, "object list")) return fail("");
    std::uint32_t n = 0;
    if (!read(n, "the object count")) return false;
    if (n > r_.Remaining() / kChunkHeaderSize)
        return fail("the object count " + std::to_string(n) + " exceeds the object list");
    // Each object's entries are set as it loads (only objects_ grows: it says how many loaded).
    objects_.reserve(n);
    sids_.assign(n, 0);
    refEnd_.assign(n, 0);
    waitFirst_.assign(n, -1);
    nodeOf_.assign(n, nullptr);
    handleOf_.assign(n, 0);
    refData_.reserve(size_t(n) * 2);
    for (std::uint32_t k = 0; k < n; ++k)
        if (!readObject(k)) return false;
    if (r_.OpenChunk() != IO_END)
        return fail("the object list holds more than " + std::to_string(n) + " objects");
    return close();
}

bool GraphLoader::readObject(size_t k) {
    if (!r_.OpenExpected(kObjectChunk, "object record")) return fail("");
    std::uint32_t ci = 0;
    if (!read(ci, "the object's class index")) return false;
    if (ci >= classes_.size())
        return fail("object " + std::to_string(k) + " has class index " + std::to_string(ci) + " of " +
                    std::to_string(classes_.size()));
    const ClassRecord& c = classes_[ci];
    ReferenceTarget* obj = nullptr;
    try {
        // Descriptors hand out their objects as void*; host objects have ReferenceTarget first.
        obj = static_cast<ReferenceTarget*>(c.cd->Create(TRUE));
    } catch (const std::exception& e) {
        return fail("creating an object of class " + describeClass(c.name, c.sid, c.cid) +
                    " threw: " + e.what());
    }
    if (!obj) return fail("class " + describeClass(c.name, c.sid, c.cid) + " created no object");
    objects_.push_back(obj);
    refEnd_[k] = refData_.size();
    if (obj->SuperClassID() != c.sid || !(obj->ClassID() == c.cid))
        return failObject(k, "its descriptor made an object of class " + describeObject(obj));
    sids_[k] = c.sid;

    if (!r_.OpenExpected(kObjectDataChunk, "object data")) return failObject(k, "");
    IOResult res = IO_ERROR;
    try {
        res = obj->Load(&r_);
    } catch (const std::exception& e) {
        return failObject(k, std::string("Load threw: ") + e.what());
    }
    if (res != IO_OK || r_.Failed()) return failObject(k, "its data could not be read");
    INode* node = AsNode(obj);
    nodeOf_[k] = node;
    handleOf_[k] = node ? node->GetHandle() : 0;
    // The object's Load must leave its data chunk open (the object list, the object, its data).
    if (r_.CurChunkDepth() < 3) return failObject(k, "its Load closed chunks it did not open");
    while (r_.CurChunkDepth() > 3)
        r_.CloseChunk();
    if (!close()) return false;

    if (!r_.OpenExpected(kObjectRefsChunk, "reference list")) return failObject(k, "");
    std::uint32_t nrefs = 0;
    if (!read(nrefs, "the reference count")) return failObject(k, "");
    if (nrefs != r_.Remaining() / 4 || r_.Remaining() % 4)
        return failObject(k, "its reference list does not hold " + std::to_string(nrefs) + " references");
    const size_t at = refData_.size();
    refData_.resize(at + nrefs);
    refEnd_[k] = refData_.size();
    ULONG got = 0;
    if (nrefs && r_.Read(refData_.data() + at, ULONG(nrefs * 4), &got) != IO_OK) return failObject(k, "");
    if (!close()) return false;
    return linkObject(k) && close();
}

bool GraphLoader::link(size_t k, size_t slot, ReferenceTarget* t) {
    ReferenceTarget* obj = objects_[k];
    try {
        // A reference that would close a loop is refused here; checkCycles names it once the
        // whole list is known (loops through nodes are the host's to refuse).
        // A refused target may have nothing else: the hold's end sees to it.
        if (obj->ReplaceReference(int(slot), t) == REF_FAIL && t) t->MaybeAutoDelete();
    } catch (const std::exception& e) {
        return fail("restoring reference " + std::to_string(slot) + " of object " + std::to_string(k) +
                    " threw: " + e.what());
    }
    return true;
}

bool GraphLoader::linkObject(size_t k) {
    ReferenceTarget* obj = objects_[k];
    const auto refs = this->refs(k);
    const size_t n = waitFirst_.size();
    const int numRefs = obj->NumRefs();
    for (size_t i = 0; i < refs.size(); ++i) {
        const std::int32_t idx = refs[i];
        if (idx < -1 || (idx >= std::int32_t(n) && kind_ != kKindGraph))
            return fail("object " + std::to_string(k) + " references object " + std::to_string(idx) + " of " +
                        std::to_string(n));
        if (idx >= std::int32_t(n)) { // an external node, known once the list of them is read
            toExternals_.push_back({std::uint32_t(k), std::uint32_t(i)});
            continue;
        }
        if (int(i) >= numRefs) {
            if (idx >= 0)
                return fail("object " + std::to_string(k) + " of class " + describeObject(obj) +
                            " stores reference " + std::to_string(i) + " but has " + std::to_string(numRefs));
            continue;
        }
        if (idx < 0) {
            if (obj->GetReference(int(i)) && !link(k, i, nullptr)) return false;
        } else if (size_t(idx) <= k) {
            if (!link(k, i, objects_[size_t(idx)])) return false;
        } else {
            waiting_.push_back({std::uint32_t(k), std::uint32_t(i), waitFirst_[size_t(idx)]});
            waitFirst_[size_t(idx)] = int(waiting_.size()) - 1;
        }
    }
    for (int w = waitFirst_[k]; w >= 0; w = waiting_[size_t(w)].next)
        if (!link(waiting_[size_t(w)].maker, waiting_[size_t(w)].slot, obj)) return false;
    return true;
}

bool GraphLoader::linkExternals() {
    const size_t limit = objects_.size() + externals_.size();
    for (auto [k, i] : toExternals_) {
        const std::int32_t idx = refs(k)[i];
        if (size_t(idx) >= limit)
            return fail("object " + std::to_string(k) + " references object " + std::to_string(idx) + " of " +
                        std::to_string(objects_.size()));
        ReferenceTarget* t = target(idx);
        const int numRefs = objects_[k]->NumRefs();
        if (int(i) >= numRefs) {
            if (t)
                return fail("object " + std::to_string(k) + " of class " + describeObject(objects_[k]) +
                            " stores reference " + std::to_string(i) + " but has " + std::to_string(numRefs));
            continue;
        }
        if ((t || objects_[k]->GetReference(int(i))) && !link(k, i, t)) return false;
    }
    return true;
}

bool GraphLoader::readExternals() {
    if (!r_.OpenExpected(kExternalNodesChunk, "external node list")) return fail("");
    std::uint32_t n = 0;
    if (!read(n, "the external node count")) return false;
    if (n != r_.Remaining() / 4)
        return fail("the external node list does not hold " + std::to_string(n) + " nodes");
    externals_.resize(n);
    for (ULONG& h : externals_) {
        std::uint32_t v = 0;
        if (!read(v, "the external node list")) return false;
        h = v;
    }
    Interface* ip = GetCOREInterface();
    for (ULONG h : externals_)
        externalNodes_.push_back(h ? ip->GetINodeByHandle(h) : nullptr);
    return close();
}

ReferenceTarget* GraphLoader::target(int idx) const {
    if (idx < 0) return nullptr;
    if (size_t(idx) < objects_.size()) return objects_[size_t(idx)];
    size_t e = size_t(idx) - objects_.size();
    return e < externalNodes_.size() ? externalNodes_[e] : nullptr;
}

bool GraphLoader::readScene() {
    if (!r_.OpenExpected(kSceneChunk, "scene data")) return fail("");
    IOResult res;
    std::vector<bool> listed(objects_.size(), false);
    auto object = [&](std::int32_t idx, SClass_ID sid, const char* what) -> ReferenceTarget* {
        if (idx < -1 || idx >= std::int32_t(objects_.size())) {
            fail(std::string(what) + " index " + std::to_string(idx) + " is out of range");
            return nullptr;
        }
        if (idx >= 0 && sids_[size_t(idx)] != sid) {
            fail(std::string(what) + " is object " + std::to_string(idx) + " of class " +
                 describeObject(objects_[size_t(idx)]));
            return nullptr;
        }
        return idx < 0 ? nullptr : objects_[size_t(idx)];
    };
    while ((res = r_.OpenChunk()) == IO_OK) {
        switch (r_.CurChunkID()) {
        case kSceneNodesChunk: {
            std::uint32_t n = 0;
            if (!read(n, "the node count")) return false;
            if (n != r_.Remaining() / 8)
                return fail("the node list does not hold " + std::to_string(n) + " nodes");
            for (std::uint32_t i = 0; i < n; ++i) {
                std::int32_t ni = 0, pi = 0;
                if (!read(ni, "the node list") || !read(pi, "the node list")) return false;
                if (ni < 0) return fail("node entry " + std::to_string(i) + " names no node");
                if (!object(ni, BASENODE_CLASS_ID, "a scene node") || !nodeOf_[size_t(ni)])
                    return fail("node entry " + std::to_string(i) + " is not a node");
                INode* node = nodeOf_[size_t(ni)];
                if (listed[size_t(ni)]) return fail("node object " + std::to_string(ni) + " is listed twice");
                if (pi >= 0 && (pi >= std::int32_t(objects_.size()) || !listed[size_t(pi)]))
                    return fail("node object " + std::to_string(ni) + " has parent " + std::to_string(pi) +
                                ", which is not an earlier node");
                INode* parent = pi >= 0 ? nodeOf_[size_t(pi)] : nullptr;
                listed[size_t(ni)] = true;
                scene_.nodes.push_back({node, parent});
                scene_.handles.push_back(handleOf_[size_t(ni)]);
                roots_.push_back(size_t(ni));
            }
            break;
        }
        case kSceneEnvChunk: {
            std::int32_t idx = 0, use = 0;
            if (!read(idx, "the environment") || !read(use, "the environment")) return false;
            scene_.env = object(idx, TEXMAP_CLASS_ID, "the environment map");
            if (idx >= 0 && !scene_.env) return false;
            if (idx >= 0) roots_.push_back(size_t(idx));
            scene_.settings.useEnvMap = use ? TRUE : FALSE;
            break;
        }
        case kSceneRendererChunk: {
            std::int32_t idx = 0;
            if (!read(idx, "the renderer")) return false;
            scene_.renderer = object(idx, RENDERER_CLASS_ID, "the renderer");
            if (idx >= 0 && !scene_.renderer) return false;
            if (idx >= 0) roots_.push_back(size_t(idx));
            scene_.hasRenderer = scene_.renderer != nullptr;
            break;
        }
        case kSceneTimeChunk: {
            std::int32_t t = 0, a = 0, b = 0, fps = 0;
            if (!read(t, "the time settings") || !read(a, "the time settings") ||
                !read(b, "the time settings") || !read(fps, "the time settings"))
                return false;
            if (a > b || fps <= 0 || fps > TIME_TICKSPERSEC || TIME_TICKSPERSEC % fps != 0)
                return fail("the time settings are invalid (range " + std::to_string(a) + ".." +
                            std::to_string(b) + ", " + std::to_string(fps) + " frames per second)");
            scene_.settings.time = t;
            scene_.settings.animRange = Interval(a, b);
            scene_.settings.fps = fps;
            break;
        }
        case kSceneOutputChunk: {
            std::int32_t w = 0, h = 0;
            if (!read(w, "the output size") || !read(h, "the output size")) return false;
            if (w <= 0 || h <= 0)
                return fail("the output size " + std::to_string(w) + " x " + std::to_string(h) +
                            " is invalid");
            scene_.settings.rendWidth = w;
            scene_.settings.rendHeight = h;
            break;
        }
        case kSceneUnitsChunk: {
            std::int32_t type = 0;
            float scale = 0;
            if (!read(type, "the units") || !read(scale, "the units")) return false;
            if (type < UNITS_INCHES || type > UNITS_KILOMETERS || !(scale > 0) || !std::isfinite(scale))
                return fail("the system units (type " + std::to_string(type) + ", scale " +
                            std::to_string(scale) + ") are invalid");
            scene_.settings.unitType = type;
            scene_.settings.unitScale = scale;
            break;
        }
        case kSceneGammaChunk: {
            std::int32_t on = 0;
            GammaMgr& g = scene_.gamma;
            if (!read(on, "the gamma settings") || !read(g.dispGamma, "the gamma settings") ||
                !read(g.fileInGamma, "the gamma settings") || !read(g.fileOutGamma, "the gamma settings"))
                return false;
            for (float v : {g.dispGamma, g.fileInGamma, g.fileOutGamma})
                if (!(v > 0) || !std::isfinite(v))
                    return fail("a gamma of " + std::to_string(v) + " is invalid");
            g.enable = on ? TRUE : FALSE;
            break;
        }
        default:
            break;
        }
        if (!error_.empty()) return false;
        if (!close()) return false;
    }
    if (res == IO_ERROR) return fail("");
    for (size_t k = 0; k < objects_.size(); ++k)
        if (!listed[k] && sids_[k] == BASENODE_CLASS_ID)
            return fail("node object " + std::to_string(k) + " is not in the scene's hierarchy");
    return close();
}

// References among objects other than nodes must not form a loop (nodes are deleted explicitly,
// which breaks loops through them; other loops would never be freed).
bool GraphLoader::checkCycles() {
    size_t n = objects_.size();
    std::vector<char> state(n, 0); // 0 new, 1 on the path, 2 done
    auto isNode = [&](size_t k) { return sids_[k] == BASENODE_CLASS_ID; };
    std::vector<std::pair<size_t, size_t>> stack;
    for (size_t s = 0; s < n; ++s) {
        if (state[s] || isNode(s)) continue;
        stack.assign(1, {s, 0});
        state[s] = 1;
        while (!stack.empty()) {
            auto& [k, i] = stack.back();
            if (i == refs(k).size()) {
                state[k] = 2;
                stack.pop_back();
                continue;
            }
            std::int32_t idx = refs(k)[i++];
            if (idx < 0 || size_t(idx) >= n || isNode(size_t(idx))) continue;
            if (state[size_t(idx)] == 1)
                return fail("object " + std::to_string(idx) + " of class " +
                            describeObject(objects_[size_t(idx)]) +
                            " references itself through its references");
            if (state[size_t(idx)] == 0) {
                state[size_t(idx)] = 1;
                stack.push_back({size_t(idx), 0});
            }
        }
    }
    return true;
}

bool GraphLoader::Load(std::uint32_t kind) {
    kind_ = kind;
    bool ok = readPreamble(kind) && readClasses() && readObjects() &&
              (kind == kKindGraph ? readExternals() && linkExternals() : readScene()) && checkCycles();
    if (ok && kind == kKindGraph && objects_.empty()) ok = fail("the object graph is empty");
    if (ok && kind == kKindGraph) roots_ = {0};
    if (ok && kind == kKindGraph)
        for (size_t k = 0; k < objects_.size() && ok; ++k)
            if (sids_[k] == BASENODE_CLASS_ID)
                ok = fail("object " + std::to_string(k) + " is a node, which object graphs do not hold");
    // Every registered callback runs once, also on failure, before the objects go away.
    r_.RunPostLoadCallbacks();
    if (ok && r_.Failed()) ok = fail("");
    return ok;
}

void GraphLoader::destroy() {
    std::vector<ReferenceTarget*> objs;
    objs.swap(objects_);
    for (ReferenceTarget* o : objs)
        o->DeleteAllRefsFromMe();
    for (ReferenceTarget* o : objs)
        o->DeleteThis();
}

void GraphLoader::Release() {
    // Reachability over the file's own reference lists: they are what was just restored.
    std::vector<char> reach(objects_.size(), 0);
    std::vector<size_t> stack = roots_;
    while (!stack.empty()) {
        size_t k = stack.back();
        stack.pop_back();
        if (k >= objects_.size() || reach[k]) continue;
        reach[k] = 1;
        for (std::int32_t idx : refs(k))
            if (idx >= 0 && size_t(idx) < objects_.size()) stack.push_back(size_t(idx));
    }
    std::vector<ReferenceTarget*> stray;
    for (size_t k = 0; k < objects_.size(); ++k)
        if (!reach[k]) stray.push_back(objects_[k]);
    for (ReferenceTarget* o : stray)
        o->DeleteAllRefsFromMe();
    for (ReferenceTarget* o : stray)
        o->DeleteThis();
    // Objects that lost their last dependent while loading (an old sub-object that a post-load
    // step replaced) go when the hold ends, with what only they held; the roots other than nodes
    // (which hold themselves) wait for the caller to link them.
    std::vector<ReferenceTarget*> roots;
    for (size_t k : roots_)
        if (k < objects_.size() && sids_[k] != BASENODE_CLASS_ID) roots.push_back(objects_[k]);
    for (ReferenceTarget* r : roots)
        r->LockAutoDelete(true);
    hold_.reset();
    for (ReferenceTarget* r : roots)
        r->LockAutoDelete(false);
    objects_.clear();
}

// Reads a saved file into out: the header first, so that anything else is refused after a few
// bytes, then exactly what the header announces (version 1 files: up to the end). Special files
// are refused without blocking.
template <class Buffer>
bool readFile(const std::string& path, Buffer& out, std::string& err) {
    try {
        fileio::InputFile f(path);
        out.resize(kPreambleSize);
        out.resize(f.readSome(out.data(), kPreambleSize));
        if (out.size() < kPreambleSizeV1 || std::memcmp(out.data(), kMagic, 4) != 0)
            return true; // the loader names what is wrong with the header
        std::uint64_t rest = f.size() - std::min<std::uint64_t>(f.size(), out.size());
        if (preambleSize(out.data(), out.size()) == kPreambleSize) {
            if (out.size() < kPreambleSize || loadU32(out.data() + 4) > kFormatVersion) return true;
            std::uint64_t announced = 0;
            std::memcpy(&announced, out.data() + 16, 8);
            if (announced > rest) return true; // the loader reports the shortfall
            rest = announced + 1;              // one more shows bytes appended
        }
        const size_t head = out.size();
        out.resize(head + size_t(rest));
        out.resize(head + f.readSome(out.data() + head, size_t(rest)));
        return true;
    } catch (const std::exception& e) {
        err = e.what();
        return false;
    }
}

// Fills in the checksum and length of a file saved as head (preamble and class table) and body.
void seal(SaveBuffer& head, const SaveBuffer& body) {
    std::uint32_t crc = checksum(head.data() + kPreambleSize, head.size() - kPreambleSize);
    crc = libdeflate_crc32(crc, body.data(), body.size());
    const std::uint64_t length = head.size() - kPreambleSize + body.size();
    std::memcpy(head.data() + 12, &crc, 4);
    std::memcpy(head.data() + 16, &length, 8);
}

// Saves roots (scene nodes listed in saver first) into head and body, sealed.
bool saveGraph(GraphSaver& saver, const std::vector<ReferenceTarget*>& roots, SaveBuffer& head,
               SaveBuffer& body, std::string& err) {
    head.clear();
    body.clear();
    {
        ChunkWriter h(head), b(body);
        if (!saver.run(roots, h, b, err)) return false;
    }
    seal(head, body);
    return true;
}

bool writeFile(const std::string& path, std::initializer_list<std::string_view> parts, std::string& err) {
    try {
        fileio::SafeFile f(path);
        for (std::string_view p : parts)
            f.write(p);
        f.commit();
        return true;
    } catch (const std::exception& e) {
        err = e.what();
        return false;
    }
}

// The scene's nodes under n in hierarchy order, parents first.
void listNodes(INode* n, int parent, GraphSaver& saver) {
    for (int i = 0; i < n->NumberOfChildren(); ++i) {
        INode* c = n->GetChildNode(i);
        listNodes(c, saver.addSceneNode(c, parent), saver);
    }
}
} // namespace

bool SaveScene(const std::string& path, std::string* error) {
    GetCOREInterface();
    SceneState& s = TheScene();
    GraphSaver saver(true);
    listNodes(s.root, -1, saver);
    // Kept between saves, as the host keeps its file buffers (main thread only).
    static SaveBuffer head, body;
    std::string err;
    if (!saveGraph(saver, {s.refs.env, s.refs.renderer}, head, body, err) ||
        !writeFile(path, {{head.data(), head.size()}, {body.data(), body.size()}}, err)) {
        setError(error, "saving " + path + " failed: " + err);
        return false;
    }
    return true;
}

bool LoadScene(const std::string& path, std::string* error) {
    GetCOREInterface();
    static Bytes bytes; // kept between loads (main thread only)
    std::string err;
    if (!readFile(path, bytes, err)) {
        setError(error, err);
        return false;
    }
    GraphLoader loader(bytes.data(), bytes.size());
    if (!loader.Load(kKindScene)) {
        setError(error, path + ": " + loader.Error());
        return false;
    }
    // Released first, so that the hold on deletions ends before the previous scene is deleted.
    loader.Release();
    InstallScene(loader.Scene(), path);
    return true;
}

bool SaveObjectFile(ReferenceTarget* root, const std::string& path, std::string* error) {
    std::vector<char> bytes;
    std::string err;
    if (!SaveToBuffer(root, bytes, &err) || !writeFile(path, {{bytes.data(), bytes.size()}}, err)) {
        setError(error, "saving " + path + " failed: " + err);
        return false;
    }
    return true;
}

ReferenceTarget* LoadObjectFile(const std::string& path, std::string* error) {
    std::vector<char> bytes;
    std::string err;
    if (!readFile(path, bytes, err)) {
        setError(error, err);
        return nullptr;
    }
    ReferenceTarget* obj = LoadFromBuffer(bytes, &err);
    if (!obj) setError(error, path + ": " + err);
    return obj;
}

void SealBuffer(std::vector<char>& bytes) {
    if (bytes.size() < kPreambleSize || preambleSize(bytes.data(), bytes.size()) != kPreambleSize) return;
    const std::uint32_t crc = checksum(bytes.data() + kPreambleSize, bytes.size() - kPreambleSize);
    const std::uint64_t length = bytes.size() - kPreambleSize;
    std::memcpy(bytes.data() + 12, &crc, 4);
    std::memcpy(bytes.data() + 16, &length, 8);
}

bool SaveToBuffer(ReferenceTarget* root, std::vector<char>& out, std::string* error) {
    GetCOREInterface();
    if (!root) {
        setError(error, "nothing to save: the root object is null");
        return false;
    }
    if (root->SuperClassID() == BASENODE_CLASS_ID) {
        setError(error, "a node cannot be the root of an object graph");
        return false;
    }
    GraphSaver saver(false);
    SaveBuffer head, body;
    std::string err;
    if (!saveGraph(saver, {root}, head, body, err)) {
        setError(error, err);
        return false;
    }
    out.assign(head.data(), head.data() + head.size());
    out.insert(out.end(), body.data(), body.data() + body.size());
    return true;
}

ReferenceTarget* LoadFromBuffer(const std::vector<char>& bytes, std::string* error) {
    GetCOREInterface();
    GraphLoader loader(bytes.data(), bytes.size());
    if (!loader.Load(kKindGraph)) {
        setError(error, loader.Error());
        return nullptr;
    }
    ReferenceTarget* root = loader.Root();
    loader.Release();
    return root;
}
