// Modifiers of the library carry settings for the renderer and leave the object unchanged; editing
// them tells their dependents before and after, as the host's own modifiers do.
#pragma once
#include "PluginTemplate.h"

namespace Quenra {

template <class Traits>
class ModifierTemplate : public PluginTemplate<Traits> {
public:
    void BeginEditParams(IObjParam* ip, ULONG flags, Animatable* prev) override {
        this->NotifyDependents(Interval(ip->GetTime(), ip->GetTime()), PART_ALL, REFMSG_BEGIN_MODIFY_PARAMS);
        PluginTemplate<Traits>::BeginEditParams(ip, flags, prev);
    }
    void EndEditParams(IObjParam* ip, ULONG flags, Animatable* next) override {
        this->NotifyDependents(Interval(ip->GetTime(), ip->GetTime()), PART_ALL, REFMSG_END_MODIFY_PARAMS);
        PluginTemplate<Traits>::EndEditParams(ip, flags, next);
    }
    void ModifyObject(TimeValue, ModContext&, ObjectState*, INode*) override {}
    CreateMouseCallBack* GetCreateMouseCallBack() override { return nullptr; }
};

} // namespace Quenra
