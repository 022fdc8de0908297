// Shows a different input for each kind of ray: global illumination, reflection, refraction and
// direct visibility.
#pragma once
#include <array>
#include "MapCommon/MapExport.h"
#include "MapCommon/MapOrColor.h"
#include "MapCommon/SubMapDisplay.h"

namespace Quenra {

class RaySwitchTex;

struct RaySwitchTexTraits : PluginTraits<RaySwitchTex, Texmap, "QuenraRaySwitch"> {};

class RaySwitchTex : public SubMapDisplayTexmap<RaySwitchTexTraits>, public ExportableTexmap {
public:
    // Stored in scenes and read by the renderer: never renumber, retype or reuse. Slot i is the pair
    // (100 + i, 110 + i), numbered as the renderer's ray kinds.
    enum ParamId : ParamID {
        giColor = 100,
        reflectColor = 101,
        refractColor = 102,
        directColor = 103,
        giTexmap = 110,
        reflectTexmap = 111,
        refractTexmap = 112,
        directTexmap = 113,
    };
    enum Slot { SLOT_GI, SLOT_REFLECT, SLOT_REFRACT, SLOT_DIRECT, SLOT_COUNT };

    void Update(TimeValue t, Interval& valid) override;
    AColor EvalColor(ShadeContext& sc) override;
    float EvalMono(ShadeContext& sc) override;
    Point3 EvalNormalPerturb(ShadeContext& sc) override;
    bool exportMap(IResourceManager* resources, const ExportChild& exportChild, XmlWriterNode node) override;

    // The slot a shading point sees: the renderer's ray kind; in the material editor, four vertical
    // bands of the sample; elsewhere global illumination.
    static int slotFor(ShadeContext& sc);

protected:
    // The first map set, in the order GI, direct, reflect, refract.
    Texmap* displayMap() override;

private:
    // Render copy, filled at Update on the main thread and only read by render threads.
    std::array<MapOrColor, SLOT_COUNT> mSlots;
};

} // namespace Quenra
