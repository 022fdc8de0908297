// Selection by clicking in a viewport: the host's hit testing of scene nodes.
#include <limits>
#include "inode.h"
#include "object.h"
#include "uiimpl.h"

namespace HostUI {

// Walks the scene depth-first from the root node with an explicit stack and collects each node
// that is not the root, is not hidden and has an object reference. Each node is visited before its
// children, and children are visited in index order.
std::vector<INode*> DisplayedNodes() {
    std::vector<INode*> out;
    std::vector<INode*> stack{GetCOREInterface()->GetRootNode()};
    while (!stack.empty()) {
        INode* n = stack.back();
        stack.pop_back();
        // Children are pushed last-to-first so that they pop in index order, e.g. children 0, 1, 2
        // are pushed as 2, 1, 0 and visited as 0, 1, 2.
        for (int i = n->NumberOfChildren() - 1; i >= 0; --i)
            stack.push_back(n->GetChildNode(i));
        // Nodes without an object reference are left out because SelectAt calls HitTest on that
        // reference.
        if (!n->IsRootNode() && !n->IsHidden() && n->GetObjectRef()) out.push_back(n);
    }
    return out;
}

std::vector<INode*> SelectAt(IPoint2 m, ViewExp* vpt, bool add) {
    Interface* ip = GetCOREInterface();
    // A null viewport falls back to the default one. The call fails if that viewport is not alive
    // or has no graphics window.
    if (!vpt) vpt = detail::defaultViewport();
    if (!vpt || !vpt->IsAlive() || !vpt->getGW()) detail::fail("SelectAt: no such viewport");
    GraphicsWindow* gw = vpt->getGW();
    const TimeValue t = ip->GetTime();
    INode* best = nullptr;
    DWORD bestDistance = std::numeric_limits<DWORD>::max();
    for (INode* n : DisplayedNodes()) {
        if (n->IsFrozen()) continue;
        // The target-pair flag is cleared before each test, so only this node's own hit test can
        // set it. It is read again below for the winning node.
        n->SetTargetNodePair(0);
        gw->clearHitCode();
        // The distance is reset to the maximum so that an object which reports none keeps it. The
        // next line then clamps that value to INT_MAX.
        gw->setHitDistance(std::numeric_limits<DWORD>::max());
        if (!n->GetObjectRef()->HitTest(t, n, HITTYPE_POINT, TRUE, 0, &m, vpt)) continue;
        // Objects that do not report a distance count as hit at the cursor's edge.
        DWORD d = std::min(gw->getHitDistance(), DWORD(std::numeric_limits<int>::max()));
        // Because of the `<=`, a later node in walk order wins a tie: two hits at distance 3 leave
        // the second one chosen. A clamped INT_MAX is still below the starting DWORD maximum, so
        // such a hit always beats having no hit.
        if (d <= bestDistance) {
            best = n;
            bestDistance = d;
        }
    }
    // The hit region and hit code are cleared so the graphics window is not left in its hit-test
    // state.
    gw->setHitRegion(nullptr);
    gw->clearHitCode();
    std::vector<INode*> chosen;
    if (!best) {
        // Clicking on nothing clears the selection, unless the click adds to it.
        if (!add) ip->ClearNodeSelection(FALSE);
        return chosen;
    }
    chosen.push_back(best);
    if (best->GetTargetNodePair() && best->GetTarget()) chosen.push_back(best->GetTarget());
    // Only the first node is selected with the clearing flag, and only when not adding. The target
    // is then selected with 0 so it joins the selection instead of replacing it.
    ip->SelectNode(chosen.front(), add ? 0 : 1);
    for (size_t i = 1; i < chosen.size(); ++i)
        ip->SelectNode(chosen[i], 0);
    return chosen;
}

} // namespace HostUI
