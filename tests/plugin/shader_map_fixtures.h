// Render points for the maps that drive scene-querying core shaders: hits whose scene answers a
// test chooses, and a scene node to name in include/exclude lists.
#pragma once
#include <functional>
#include <hostui.h>
#include <inode.h>
#include <maxapi.h>
#include <object.h>
#include "map_fixtures.h"
#include "render_hit.h"

namespace qtest {

// A render hit whose occlusion answer is a test's function of the ray, its reach and the filter.
class SceneHit : public FakeHit {
public:
    std::function<bool(const Quenra::Ray&, float, const Quenra::HitFilter&)> occluded;
    const void* self = nullptr;
    bool isOccluded(const Quenra::Ray& r, float tMax, const Quenra::HitFilter& f) const override {
        return occluded && occluded(r, tMax, f);
    }
    const void* getInstanceNode() const override { return self; }
};

struct SceneRenderPoint {
    SceneHit hit;
    Quenra::MaxShadeContext sc{&hit};
    SceneRenderPoint() { sc.doMaps = TRUE; }
};

// A renderer context of a kind derived from the renderer's: not exactly a MaxShadeContext.
class DerivedRenderContext : public Quenra::MaxShadeContext {
public:
    using MaxShadeContext::MaxShadeContext;
};

// Box nodes deleted with the holder.
struct BoxNodes {
    std::vector<INode*> nodes;
    INode* make(const char* name) {
        GetCOREInterface(); // the host registers its built-in classes as it starts
        auto* obj = static_cast<Object*>(ClassDirectory::Get().FindByName("Box")->Create(FALSE));
        INode* n = GetCOREInterface()->CreateObjectNode(obj);
        n->SetName(FromUTF8(name).c_str());
        nodes.push_back(n);
        return n;
    }
    ~BoxNodes() {
        for (auto it = nodes.rbegin(); it != nodes.rend(); ++it)
            GetCOREInterface()->DeleteNode(*it);
    }
};

// Clicks the control labelled `label` in the rollout titled `title` of the edited map.
inline void clickInRollout(Texmap* map, const wchar_t* title, const wchar_t* label) {
    HostUI::EditInMtlEditor(map);
    HostUI::Pump();
    HWND r = HostUI::FindRollout(title);
    ASSERT_NE(r, nullptr);
    HWND c = HostUI::FindControlByLabel(r, label);
    ASSERT_NE(c, nullptr);
    HostUI::Click(c);
    HostUI::CloseMtlEditor();
}

} // namespace qtest
