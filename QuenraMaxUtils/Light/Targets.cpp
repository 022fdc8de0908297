/*
 * Adds or removes look-at targets for each scene node whose object reference is obj. Matching
 * nodes are gathered from obj's dependents before any node is created or deleted, and each is then
 * switched at the current time.
 */
#include <inode.h>
#include <maxapi.h>
#include <plugapi.h>
#include "Targets.h"

namespace Quenra {

void setNodeTargets(ReferenceTarget& obj, bool on, float distance) {
    Interface* ip = GetCOREInterface();
    const TimeValue t = ip->GetTime();
    std::vector<INode*> nodes;
    for (ReferenceMaker* dep : obj.Dependents())
        if (auto* node = dynamic_cast<INode*>(dep); node && node->GetObjectRef() == &obj)
            nodes.push_back(node);
    for (INode* node : nodes) {
        // A node already in the requested state is skipped, so calling again with the same flag
        // changes nothing.
        if ((node->GetTarget() != nullptr) == on) continue;
        if (!on) {
            ip->DeleteNode(node->GetTarget(), FALSE);
            continue;
        }
        auto* target = static_cast<Object*>(CreateInstance(GEOMOBJECT_CLASS_ID, TARGET_CLASS_ID));
        if (!target) continue;
        Matrix3 tm = node->GetNodeTM(t);
        // Row 2 is the node's local Z axis. For example, with distance 10 the target sits 10 units
        // from the node's position along local -Z, keeping the node's rotation.
        tm.SetTrans(tm.GetTrans() - Normalize(tm.GetRow(2)) * distance);
        INode* targetNode = ip->CreateObjectNode(target);
        targetNode->SetName((node->GetNameString() + _M(".Target")).c_str());
        targetNode->SetNodeTM(t, tm);
        targetNode->SetWireColor(MakeWireColor(255, 255, 0));
        ip->BindToTarget(node, targetNode);
    }
}

} // namespace Quenra
