#include <algorithm>
#include <unordered_set>
#include <vector>
#include "assetmanagement.h"

void Animatable::EnumAuxFiles(AssetEnumCallback&, DWORD flags) {
    if (flags & FILE_ENUM_CHECK_AWORK1) SetAFlag(A_WORK1);
}

void ReferenceMaker::EnumAuxFiles(AssetEnumCallback& assetEnum, DWORD flags) {
    if (flags & FILE_ENUM_CHECK_AWORK1) {
        if (TestAFlag(A_WORK1)) return;
        SetAFlag(A_WORK1);
    }
    if (flags & FILE_ENUM_DONT_RECURSE) return;
    // Without the marks a cycle in the graph would recurse forever: makers on the way down are skipped.
    thread_local std::vector<ReferenceMaker*> path;
    if (std::find(path.begin(), path.end(), this) != path.end()) return;
    path.push_back(this);
    const bool isNode = SuperClassID() == BASENODE_CLASS_ID;
    for (int i = 0; i < NumRefs(); ++i) {
        RefTargetHandle r = GetReference(i);
        // A node is reached through the node tree, not through the objects that point at it.
        if (!r || (!isNode && r->SuperClassID() == BASENODE_CLASS_ID)) continue;
        r->EnumAuxFiles(assetEnum, flags);
    }
    path.pop_back();
}

void EnumerateAuxFiles(Animatable& root, AssetEnumCallback& assetEnum, DWORD flags) {
    if (flags & FILE_ENUM_CHECK_AWORK1) {
        std::unordered_set<Animatable*> seen;
        std::vector<Animatable*> todo{&root};
        while (!todo.empty()) {
            Animatable* a = todo.back();
            todo.pop_back();
            if (!seen.insert(a).second) continue;
            a->ClearAFlag(A_WORK1);
            if (auto* m = dynamic_cast<ReferenceMaker*>(a))
                for (int i = 0; i < m->NumRefs(); ++i)
                    if (RefTargetHandle r = m->GetReference(i)) todo.push_back(r);
        }
    }
    root.EnumAuxFiles(assetEnum, flags);
}
