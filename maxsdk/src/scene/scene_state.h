// The scene behind the Interface: nodes under the root, scene settings, environment and renderer.
// Private to the host library (scene and io).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>
#include "inode.h"
#include "maxapi.h"

// Settings stored with a scene.
struct SceneSettings {
    TimeValue time = 0;
    Interval animRange{0, 100 * (TIME_TICKSPERSEC / 30)};
    int fps = 30;
    int unitType = UNITS_INCHES;
    float unitScale = 1;
    int rendWidth = 640;
    int rendHeight = 480;
    BOOL useEnvMap = TRUE;
};

// Holds the environment map (reference 0) and the production renderer (reference 1).
class SceneRefs : public ReferenceMaker {
public:
    ReferenceTarget* env = nullptr;
    ReferenceTarget* renderer = nullptr;
    int NumRefs() override { return 2; }
    RefTargetHandle GetReference(int i) override { return i == 0 ? env : i == 1 ? renderer : nullptr; }
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage) override {
        return REF_SUCCEED;
    }

protected:
    void SetReference(int i, RefTargetHandle r) override {
        if (i == 0)
            env = r;
        else if (i == 1)
            renderer = r;
    }
};

// How many names carry each 64-bit name hash: one flat table, so that a scene of many nodes costs
// no allocation per name and is forgotten at once. Two names sharing a hash only make a fresh name
// skip a number that is in fact free.
class NameHashCounts {
public:
    static std::uint64_t hash(std::wstring_view name);
    bool contains(std::uint64_t h) const { return find(h) != npos; }
    void add(std::uint64_t h);
    void remove(std::uint64_t h);
    void clear() {
        slots_ = {};
        used_ = 0;
    }

private:
    struct Slot {
        std::uint64_t key = 0; // 0: empty (hash() never returns it)
        std::uint32_t count = 0;
    };
    static constexpr size_t npos = size_t(-1);
    size_t find(std::uint64_t h) const;
    size_t home(std::uint64_t h) const { return size_t(h) & (slots_.size() - 1); }
    std::vector<Slot> slots_;
    size_t used_ = 0;
};

// Names of the nodes under the root, kept up to date as nodes are named, attached and detached, so
// that a fresh node name costs a few look-ups instead of a walk over the scene.
class SceneNames {
public:
    void add(std::wstring_view name);
    void remove(std::wstring_view name);
    // Every node of the subtree of n (n included).
    void addTree(INode* n);
    void removeTree(INode* n);
    // base + "001", "002", ...: the smallest number that no node under the root carries.
    MSTR unique(const MSTR& base);
    // Forgets every name and ignores changes until resumed: the whole scene is being deleted.
    void suspend();
    void resume() { suspended_ = false; }
    // Forgets every name and ignores changes until a fresh name is asked for, which reads the
    // names from the scene once: a loaded scene is not indexed unless a node is created in it.
    void invalidate();
    bool tracking() const { return !suspended_ && !stale_; }

private:
    bool suspended_ = false;
    bool stale_ = false;
    NameHashCounts counts_;
    // Per base name: every number below this one is taken (lowered when such a name goes).
    std::unordered_map<std::wstring, size_t> lowestFree_;
};

struct SceneState {
    INode* root = nullptr;
    SceneRefs refs;
    SceneSettings settings;
    std::vector<INode*> selection;
    ULONG nextHandle = 1;
    BOOL quiet = FALSE;
    std::string curFile;
    TimeValue redrawTime = 0;
    SceneNames names;
};

// The one scene of this process (created with the Interface).
SceneState& TheScene();

// Every node under the root, parents before children, in child order.
std::vector<INode*> SceneNodes();

// A scene read from a file, ready to replace the current one.
struct LoadedScene {
    std::vector<std::pair<INode*, INode*>> nodes; // node and its parent (null: the root), parents first
    std::vector<ULONG> handles;                   // each node's stored handle, beside nodes
    ReferenceTarget* env = nullptr;
    ReferenceTarget* renderer = nullptr;
    bool hasRenderer = false;
    SceneSettings settings;
    GammaMgr gamma;
};
// Deletes the current scene's nodes and puts the loaded ones in their place.
void InstallScene(const LoadedScene& scene, const std::string& path);
