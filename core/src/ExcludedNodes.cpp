/*
 * Keeps a duplicate-free list of non-null node pointers; adds and lookups scan linearly.
 */
#include <quenra/ExcludedNodes.h>

#include <algorithm>

namespace Quenra {

void ExcludedNodes::add(void* node) {
    if (node && !contains(node)) mNodes.push_back(node);
}

bool ExcludedNodes::contains(const void* node) const {
    return std::find(mNodes.begin(), mNodes.end(), node) != mNodes.end();
}

} // namespace Quenra
