// The library's own UVW shade context, published to scripts: what it answers for a filled-in point
// and what any map evaluates to in it (as viewport bakes and distribution sampling see the map).
#include <cmath>
#include <vector>
#include <ifnpub.h>
#include "MapCommon/UvwContext.h"

namespace Quenra {
namespace {

// Identifies the interface published under the name QuenraUvwContext.
inline constexpr Interface_ID UVW_CONTEXT_INTERFACE_ID(0x3C71D0A5, 0x48E2B961);

// Function ids 0 to 3 in this order, each given to one FPFn in the descriptor below.
enum : FunctionID { FN_EVAL_COLOR, FN_UVW, FN_CAM_POS, FN_VIEW };

FPParamDef uvwArg() {
    // Entry i becomes the context's UVW for map channel i, because fill pushes the entries in list
    // order.
    return FPArg(TYPE_POINT3_TAB, "uvw", "One point per map channel, from channel 0 (at least one)");
}
FPParamDef positionArg() { return FPArg(TYPE_POINT3, "position", "The shading point"); }
// No camera leaves its position NaN, as the viewport bake fills the context.
FPParamDef cameraArg() {
    // The camera argument is optional and defaults to an empty list. fill refuses more than one
    // entry.
    return FPArg(TYPE_POINT3_TAB, "camera", "The camera position, or an empty list for none")
        .defaultValue(FPValue::Tab(TYPE_POINT3_TAB, {}));
}

// Each call builds a fresh UvwContext from its arguments, so no state is kept between calls.
class UvwContextFp final : public FPInterfaceDesc {
public:
    UvwContextFp()
        : FPInterfaceDesc({UVW_CONTEXT_INTERFACE_ID, "QuenraUvwContext", "The library's UVW shade context",
                           nullptr, FP_CORE},
                          {
                              FPFn(FN_EVAL_COLOR, "evalColor", TYPE_FRGBA)
                                  .caption("A map's colour in the context (updated at the time first)")
                                  .args({FPArg(TYPE_TEXMAP, "map"), uvwArg(), positionArg(), cameraArg(),
                                         FPArg(TYPE_TIMEVALUE, "time").defaultValue(FPValue(0))})
                                  .impl(&UvwContextFp::evalColor),
                              FPFn(FN_UVW, "uvw", TYPE_POINT3)
                                  .caption("The context's UVW of a map channel")
                                  .args({uvwArg(), FPArg(TYPE_INT, "channel")})
                                  .impl(&UvwContextFp::uvw),
                              FPFn(FN_CAM_POS, "camPos", TYPE_POINT3)
                                  .caption("The context's camera position")
                                  .args({uvwArg(), positionArg(), cameraArg()})
                                  .impl(&UvwContextFp::camPos),
                              FPFn(FN_VIEW, "view", TYPE_POINT3)
                                  .caption("The context's view direction")
                                  .args({uvwArg(), positionArg(), cameraArg()})
                                  .impl(&UvwContextFp::view),
                          }) {}

    AColor evalColor(Texmap* map, const std::vector<Point3>& uvw, Point3 position,
                     const std::vector<Point3>& camera, int time) {
        // A null map is reported to the script as an error rather than evaluated.
        if (!map) throw FPError("no map to evaluate");
        UvwContext sc;
        fill(sc, uvw, position, camera);
        sc.time = time;
        // The normal is fixed at +Z, since the arguments carry no normal.
        sc.normal = Dir(0.f, 0.f, 1.f);
        Interval valid = FOREVER;
        // The map is updated at the evaluation time before it is sampled. The validity interval it
        // narrows is discarded.
        map->Update(time, valid);
        return map->EvalColor(sc);
    }
    Point3 uvw(const std::vector<Point3>& uvw, int channel) {
        UvwContext sc;
        // Only the UVW list matters here, so the position is the zero point and no camera is set.
        fill(sc, uvw, Point3(), {});
        return sc.UVW(channel);
    }
    Point3 camPos(const std::vector<Point3>& uvw, Point3 position, const std::vector<Point3>& camera) {
        UvwContext sc;
        fill(sc, uvw, position, camera);
        return sc.CamPos();
    }
    Point3 view(const std::vector<Point3>& uvw, Point3 position, const std::vector<Point3>& camera) {
        UvwContext sc;
        fill(sc, uvw, position, camera);
        return sc.V();
    }

private:
    // Fillers always put at least one uvw entry before anything is asked: an empty list is refused.
    static void fill(UvwContext& sc, const std::vector<Point3>& uvw, const Point3& position,
                     const std::vector<Point3>& camera) {
        // Both checks run before anything is written, so a refused call leaves the context empty.
        if (uvw.empty()) throw FPError("the uvw list is empty: the context needs at least one entry");
        if (camera.size() > 1)
            throw FPError("camera: one position or none, got " + std::to_string(camera.size()));
        for (const Point3& p : uvw)
            sc.uvw.push(Pos(p.x, p.y, p.z));
        sc.position = Pos(position.x, position.y, position.z);
        // The camera is set only when one is given. Otherwise the context keeps its own default.
        if (!camera.empty()) sc.setCameraPos(Pos(camera[0].x, camera[0].y, camera[0].z));
    }
};

// The one instance of the descriptor, built when the module loads.
UvwContextFp uvwContextFp;

} // namespace
} // namespace Quenra
