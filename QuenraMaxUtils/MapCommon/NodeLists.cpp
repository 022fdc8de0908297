/*
 * Connects node tables in parameter blocks with the host's include/exclude dialog and with the
 * shaders' node sets. Editing copies the table into an ExclList, shows the dialog, then deletes
 * dropped nodes and appends new ones. Collecting expands group heads into their members.
 */
#include <algorithm>
#include <inode.h>
#include <maxapi.h>
#include "NodeLists.h"

namespace Quenra {

bool editNodeList(IParamBlock2* pb, ParamID nodeTableId, ParamID includeFlagId) {
    ExclList list;
    list.SetFlag(NT_AFFECT_ILLUM | NT_AFFECT_SHADOWCAST);
    // A negative id means there is no include flag, and the dialog then starts as an exclude list.
    if (includeFlagId >= 0 && pb->GetInt(includeFlagId, 0)) list.SetFlag(NT_INCLUDE);
    for (int i = 0; i < pb->Count(nodeTableId); ++i)
        if (INode* n = pb->GetINode(nodeTableId, 0, i); n && list.FindNode(n) < 0) list.AddNode(n);
    if (!GetCOREInterface()->DoExclusionListDialog(&list, FALSE)) return false;

    // Runs backwards, so deleting an entry does not shift the indices still to visit.
    for (int i = pb->Count(nodeTableId) - 1; i >= 0; --i) {
        INode* n = pb->GetINode(nodeTableId, 0, i);
        if (n && list.FindNode(n) < 0) pb->Delete(nodeTableId, i, 1);
    }
    MSTR refused;
    for (int k = 0; k < list.Count(); ++k) {
        INode* n = list[k];
        if (!n) continue;
        bool present = false;
        // A node already in the table keeps its place instead of being appended again.
        for (int i = 0; i < pb->Count(nodeTableId) && !present; ++i)
            present = pb->GetINode(nodeTableId, 0, i) == n;
        if (present) continue;
        PB2Value v;
        v.r = n;
        // The host refuses a node whose own map or material holds this list: a reference loop.
        if (pb->Append(nodeTableId, 1, &v) < 0 ||
            pb->GetINode(nodeTableId, 0, pb->Count(nodeTableId) - 1) != n)
            refused += MSTR(L"\n") + n->GetName();
    }
    Interface* ip = GetCOREInterface();
    // In quiet mode no warning is shown, and refused nodes simply stay out of the table.
    if (!refused.empty() && !ip->GetQuietMode())
        MessageBox(ip->GetMAXHWnd(),
                   (MSTR(L"These nodes use this map or material themselves and cannot be listed:") + refused)
                       .c_str(),
                   L"Quenra warning", MB_OK | MB_ICONWARNING);
    if (includeFlagId >= 0) pb->SetValue(includeFlagId, 0, list.TestFlag(NT_INCLUDE) ? 1 : 0);
    return true;
}

namespace {
void collect(INode* node, ExcludedNodes& out) {
    out.add(node);
    // Only group heads recurse. A member that is itself a group head recurses in turn, and
    // non-members among the children are skipped.
    if (!node->IsGroupHead() && !node->IsOpenGroupHead()) return;
    for (int i = 0; i < node->NumberOfChildren(); ++i) {
        INode* child = node->GetChildNode(i);
        if (child && (child->IsGroupMember() || child->IsOpenGroupMember())) collect(child, out);
    }
}
} // namespace

ExcludedNodes collectNodeList(IParamBlock2* pb, ParamID nodeTableId, ParamID includeFlagId) {
    ExcludedNodes out;
    out.setInclude(includeFlagId >= 0 && pb->GetInt(includeFlagId, 0) != 0);
    for (int i = 0; i < pb->Count(nodeTableId); ++i)
        if (INode* n = pb->GetINode(nodeTableId, 0, i)) collect(n, out);
    return out;
}

} // namespace Quenra
