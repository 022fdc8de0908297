// A constant colour given as a swatch, an HDR triple, a colour temperature or a web hex code.
#pragma once
#include <string_view>
#include <ExportableTexmap.h>
#include "PluginTemplate.h"

namespace Quenra {

class ColorTex;

struct ColorTexTraits : PluginTraits<ColorTex, Texmap, "QuenraColor"> {};

class ColorTex : public TexmapTemplate<ColorTexTraits>, public ExportableTexmap {
public:
    // Stored in scenes and read by the renderer: never renumber, retype or reuse.
    enum ParamId : ParamID {
        method = 50,
        color = 52,
        colorHdr = 58,
        temperature = 51,
        hexColor = 59,
        inputIsLinear = 60,
        alpha = 56,
        multiplier = 57,
    };
    enum Method { METHOD_SOLID = 0, METHOD_HDR = 1, METHOD_KELVIN = 2, METHOD_HEX = 3 };

    void Update(TimeValue t, Interval& valid) override;
    AColor EvalColor(ShadeContext& sc) override;
    float EvalMono(ShadeContext& sc) override;
    Point3 EvalNormalPerturb(ShadeContext& sc) override { return Point3(); }
    Bitmap* GetVPDisplayDIB(TimeValue t, TexHandleMaker& thmaker, Interval& valid, BOOL mono, int forceW,
                            int forceH) override;
    bool exportMap(IResourceManager* resources, const ExportChild& exportChild, XmlWriterNode node) override;

    // The colour before multiplier and alpha, from the block at time t.
    Color baseColor(TimeValue t);
    // "#rrggbb" and kin: '#', spaces and tabs removed, then trimmed; six digits or pure red.
    static Color parseHex(std::string_view text);
    // The preview text of the rollout for a colour.
    static MSTR previewText(const Color& c);

private:
    // Render copy, filled at Update on the main thread and only read by render threads.
    struct RenderCopy {
        AColor color{1.f, 1.f, 1.f, 1.f};
        float intensity = 1.f;
    } mRender;
};

} // namespace Quenra
