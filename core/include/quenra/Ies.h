#pragma once

#include <quenra/FileReader.h>
#include <quenra/Object.h>
#include <quenra/String.h>
#include <quenra/Vector.h>

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

namespace Quenra {

/// Luminous intensity of a luminaire over the sphere of directions, as measured in an IES LM-63
/// photometric file: candela values on a grid of vertical and horizontal angles (degrees), already
/// scaled by the file's candela multiplier and ballast factors. Immutable once built, so one
/// instance may be shared by any number of threads.
///
/// Directions are in the light's object space, whose emission axis is -Z:
/// - type C: the vertical angle is measured from -Z (0 = straight down, 180 = straight up), the
///   horizontal angle counter-clockwise around Z from +X;
/// - type B: the polar axis is +Y; the horizontal angle turns from -Z towards +X about it, the
///   vertical angle rises from that plane towards +Y;
/// - type A: the polar axis is +X; the horizontal angle turns from -Z towards +Y about it, the
///   vertical angle rises towards +X.
class DirectionDistribution : public Polymorphic {
public:
    enum class PhotometricType { C = 1, B = 2, A = 3 };
    /// How the horizontal angles cover the full turn.
    enum class Symmetry {
        Full,        ///< the angles span 360 degrees (values between the last and first angle wrap)
        Rotational,  ///< one horizontal angle: the same values all around
        Quadrant,    ///< 0..90: mirrored about the 0-180 and 90-270 planes
        Bilateral,   ///< 0..180: mirrored about the 0-180 plane
        Bilateral90, ///< 90..270: mirrored about the 90-270 plane
        Lateral,     ///< types A and B, 0..90: mirrored about the vertical plane
        Partial,     ///< anything else: directions outside the measured range get 0
    };

    /// values holds horizontal.size() rows of vertical.size() candela values each. Angles must be
    /// finite and strictly ascending; values finite and non-negative (checked by the parser).
    DirectionDistribution(PhotometricType type, std::vector<float> vertical, std::vector<float> horizontal,
                          std::vector<float> values);

    PhotometricType getType() const { return mType; }
    Symmetry getSymmetry() const { return mSymmetry; }
    const std::vector<float>& getVerticalAngles() const { return mVertical; }
    const std::vector<float>& getHorizontalAngles() const { return mHorizontal; }
    /// Candela value at (horizontal index h, vertical index v).
    float getSample(std::size_t h, std::size_t v) const { return mValues[h * mVertical.size() + v]; }
    /// Largest candela value of the grid.
    float getMaximum() const { return mMaximum; }

    /// Intensity in candela for a direction (need not be of unit length; zero gives 0), bilinear
    /// in the two angles between the measured ones; 0 outside the measured vertical range.
    float getValue(const Dir& direction) const;
    /// The same for angles in degrees in the profile's own coordinates.
    float getValue(float vertical, float horizontal) const;

    /// Unit direction of the given angles in degrees (the inverse of what getValue reads).
    Dir getDirection(float vertical, float horizontal) const;

private:
    // Finds the segment [i, i + 1] holding x in constant time: buckets of one degree remember the
    // first segment that reaches into them.
    struct AxisIndex {
        float first = 0.f, last = 0.f, scale = 0.f; // scale: buckets per degree
        std::vector<unsigned> bucketStart;
        void build(const std::vector<float>& angles);
        // Index i with angles[i] <= x <= angles[i + 1] (x within [first, last]) and the weight of
        // i + 1.
        void locate(const std::vector<float>& angles, float x, std::size_t& i, float& w) const;
    };

    float horizontalInRange(float h) const;
    float interpolate(float vertical, float horizontal) const;

    PhotometricType mType;
    Symmetry mSymmetry = Symmetry::Partial;
    std::vector<float> mVertical, mHorizontal, mValues;
    float mMaximum = 0.f;
    AxisIndex mVIndex, mHIndex;
};

/// What an IES file says beside its intensity grid.
struct IesHeader {
    String format;              ///< "LM-63-1986", "LM-63-1991", "LM-63-1995" or "LM-63-2002"
    std::vector<String> labels; ///< keyword lines ("[MANUFAC] ...") or, in LM-63-1986, free text lines
    enum class Tilt { None, Include, File } tilt = Tilt::None;
    String tiltFile; ///< for Tilt::File: the name the file gives (not read)
    int lampToLuminaireGeometry = 0;
    std::vector<float> tiltAngles, tiltFactors; ///< for Tilt::Include
    int lamps = 0;
    float lumensPerLamp = 0.f; ///< -1: absolute photometry
    float candelaMultiplier = 1.f;
    int unitsType = 0; ///< 1 feet, 2 metres
    float width = 0.f, length = 0.f, height = 0.f;
    float ballastFactor = 1.f;
    float ballastLampFactor = 1.f; ///< "future use" in LM-63-2002, where it is not applied
    float inputWatts = 0.f;
};

/// Parser of IES LM-63 photometric files (1986, 1991, 1995 and 2002 editions): TILT=NONE, INCLUDE
/// or a tilt file name (not followed), photometric types A, B and C, every horizontal symmetry;
/// numbers may be wrapped over lines and separated by blanks or commas; LF or CRLF line ends.
/// Anything else that is wrong raises Exception with ErrorCode::INVALID_IES and a message naming
/// the line and what was expected.
class IesParser {
public:
    /// Files above this size are refused: real profiles are a few hundred kilobytes at most.
    static constexpr std::size_t MAX_FILE_BYTES = std::size_t(16) << 20;

    /// Parses the reader's bytes; description receives a short multi-line summary for users.
    static std::shared_ptr<const DirectionDistribution> parseIesLight(const FileReader& reader,
                                                                      String& description);
    /// The same for bytes in memory; header (when given) receives what the file says beside the grid.
    static std::shared_ptr<const DirectionDistribution>
    parseIesData(std::string_view bytes, String& description, IesHeader* header = nullptr);
};

} // namespace Quenra
