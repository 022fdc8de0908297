// Picks one of up to 100 colours or maps per primitive, material, instance or id, with optional
// random tinting towards the average of all items.
#pragma once
#include <cstdint>
#include <vector>
#include "MapCommon/MapExport.h"
#include "MapCommon/MapOrColor.h"
#include "MapCommon/SubMapDisplay.h"
#include "ItemKey.h"

namespace Quenra {

class MultiMapTex;

struct MultiMapTexTraits : PluginTraits<MultiMapTex, Texmap, "QuenraMultiMap"> {
    // The slots are the entries of the map table; see the overrides below.
};

class MultiMapTex : public SubMapDisplayTexmap<MultiMapTexTraits>, public ExportableTexmap {
public:
    static constexpr int MAX_ITEMS = 100;

    // Stored in scenes and read by the renderer: never renumber, retype or reuse.
    enum ParamId : ParamID {
        mode = 700,
        items = 701,
        texmaps = 702,
        colors = 703,
        mixAmount = 704,
        seed = 705
    };

    void Update(TimeValue t, Interval& valid) override;
    AColor EvalColor(ShadeContext& sc) override;
    float EvalMono(ShadeContext& sc) override;
    Point3 EvalNormalPerturb(ShadeContext& sc) override;
    bool exportMap(IResourceManager* resources, const ExportChild& exportChild, XmlWriterNode node) override;

    int NumSubTexmaps() override { return MAX_ITEMS; }
    Texmap* GetSubTexmap(int i) override;
    void SetSubTexmap(int i, Texmap* map) override;
    MSTR GetSubTexmapSlotName(int i) override;

private:
    using Item = MapOrColor;
    // Render copy, filled at Update on the main thread and only read by render threads.
    struct RenderCopy {
        int mode = MultiMapMode::MATERIAL_ID;
        std::vector<Item> items;
        AColor colorSum{0.f, 0.f, 0.f, 0.f}; // of the items without a map
        float intensitySum = 0.f;
        bool anyMap = false;
        float tintMin = 0.f, tintMax = 0.f;
        std::uint32_t seed = 0; // scrambled
    } mRender;

protected:
    // The first sub-map set, in slot order.
    Texmap* displayMap() override;
};

} // namespace Quenra
