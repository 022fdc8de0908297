// Remaps the brightness of an input map through a user-drawn colour gradient, edited in a window of
// its own (GradientControl.h).
#pragma once
#include <mutex>
#include <vector>
#include "MapCommon/SubMapDisplay.h"

namespace Quenra {

class ColorMapperTex;

struct ColorMapperTexTraits : PluginTraits<ColorMapperTex, Texmap, "QuenraColorMapper"> {};

class ColorMapperTex : public SubMapDisplayTexmap<ColorMapperTexTraits> {
public:
    // Stored in scenes: never renumber, retype or reuse.
    enum ParamId : ParamID { inputMap = 111, interpolationType = 10, points = 20 };
    enum Interpolation { NEAREST = 0, LINEAR = 1 };

    // One marker: a colour at a position along the gradient (0 left, 1 right), and the entry of the
    // `points` table it came from. Entries 0 and 1 are the end markers.
    struct Marker {
        Color color;
        float position = 0.f;
        int index = 0;
    };

    ColorMapperTex();

    void Reset() override;
    void Update(TimeValue t, Interval& valid) override;
    AColor EvalColor(ShadeContext& sc) override;
    float EvalMono(ShadeContext& sc) override;
    Point3 EvalNormalPerturb(ShadeContext&) override { return Point3(1.f, 0.f, 0.f); }

    // The table's markers at t, sorted by position (ties keep table order); positions and colours
    // brought into [0, 1], NaN read as 0. Takes the lock.
    std::vector<Marker> markersAt(TimeValue t);
    // The gradient's colour at x in [0, 1] over sorted markers: linear between the neighbours (or
    // the nearer one's colour), the last marker's from the last position on, the first marker's
    // before it; black without markers.
    static Color gradientAt(const std::vector<Marker>& sorted, float x, int interpolation);

    // Taken by the gradient control while it changes the table or paints, and by Update.
    std::recursive_mutex& lock() { return mLock; }

protected:
    Texmap* displayMap() override { return pblock->GetTexmap(inputMap, 0); }

private:
    void fillDefaultMarkers();

    std::recursive_mutex mLock;
    // Render copy, filled at Update on the main thread and only read by render threads.
    struct RenderCopy {
        Texmap* input = nullptr;
        int interpolation = LINEAR;
        std::vector<Marker> markers;
    } mRender;
};

} // namespace Quenra
