#pragma once

#include <cstddef>
#include <vector>

namespace Quenra {

/// The node set that limits a core shader's effect: opaque host node pointers and a flag telling
/// whether the set names the only nodes included (true) or the nodes excluded (false).
class ExcludedNodes {
public:
    ExcludedNodes() = default;
    explicit ExcludedNodes(bool include) : mInclude(include) {}

    /// Appends a node; null is ignored and a node already listed is not listed again.
    void add(void* node);
    void clear() { mNodes.clear(); }

    bool isInclude() const { return mInclude; }
    void setInclude(bool include) { mInclude = include; }

    std::size_t size() const { return mNodes.size(); }
    bool empty() const { return mNodes.empty(); }
    void* operator[](std::size_t i) const { return mNodes[i]; }
    const std::vector<void*>& getNodes() const { return mNodes; }
    bool contains(const void* node) const;

    /// Whether the shader must ignore node: listed in exclude mode, or not listed in include mode.
    bool isExcluded(const void* node) const { return contains(node) != mInclude; }

    bool operator==(const ExcludedNodes&) const = default;

private:
    std::vector<void*> mNodes;
    bool mInclude = false;
};

} // namespace Quenra
