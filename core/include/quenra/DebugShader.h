#pragma once

#include <quenra/Color.h>
#include <quenra/ShadeContext.h>

#include <cstdint>
#include <optional>

namespace Quenra {

/// Shows renderer-internal shading data as colour, for inspection.
class DebugShader {
public:
    /// Numbering shared with the data map's parameter; never renumber.
    enum class Mode : int {
        PRIMITIVE_TYPE = 0,
        MATERIAL_TYPE = 1,
        BSDF_TYPE = 2,
        MATERIAL_ID = 3,
        PRIMITIVE_ID = 4,
        INSTANCE_ID = 5,
        DUVW = 6,
        ABS_DUVW = 7,
        PIXEL_WORLD_RATIO = 8,
        WIRE_COLOR = 9,
        WORLD_POSITION = 10,
        SHADING_NORMAL = 11,
        GEOMETRY_NORMAL = 12,
        DOT_PRODUCT_SHADING = 13,
        Z_DEPTH = 14,
        BACKSIDE_HIT = 15,
        TANGENT = 16,
    };
    static constexpr int MODE_COUNT = 17;
    /// The map channel that the UVW-based modes read.
    static constexpr int DEBUG_MAP_CHANNEL = 1;

    /// The mode with that number, or nothing when out of range.
    static std::optional<Mode> modeFromInt(int mode);

    DebugShader() = default;
    explicit DebugShader(Mode mode) : mMode(mode) {}

    Mode getMode() const { return mMode; }
    void setMode(Mode mode) { mMode = mode; }
    /// Throws std::out_of_range for a number that names no mode.
    void setMode(int mode);

    Rgb eval(const IShadeContext& sc) const;

    /// The colour shown for a small kind code (consecutive codes get clearly different hues).
    static Rgb kindColor(int kind);
    /// The colour shown for an identifier: a hash of it, so neighbouring ids differ.
    static Rgb idColor(std::uint64_t id);

private:
    Mode mMode = Mode::WIRE_COLOR;
};

} // namespace Quenra
