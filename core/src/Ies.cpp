/*
 * Parses IES LM-63 photometric text into a DirectionDistribution, a candela grid over vertical and
 * horizontal angles, and answers intensity queries on it. parseIesData reads the header lines up
 * to TILT= as labels, then hands the rest to TokenStream, which yields numbers in file order for
 * the tilt table, the fixed header fields, the two angle lists and the candela grid. The
 * distribution indexes each angle axis with an AxisIndex for fast lookup, folds query angles by
 * the symmetry derived from the horizontal range, and interpolates between grid points. Malformed
 * input ends in an Exception with INVALID_IES, carrying a line number where one is known.
 */
#include <quenra/Exception.h>
#include <quenra/Ies.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <string>

namespace Quenra {

namespace {

// DEG turns radians into degrees and RAD turns degrees into radians.
constexpr float DEG = float(180.0 / std::numbers::pi);
constexpr float RAD = float(std::numbers::pi / 180.0);
// Angles this close to a range end count as on it (files round their angles to a few decimals).
constexpr float ANGLE_EPS = 1e-3f;

// Parse errors go through here so they carry ErrorCode::INVALID_IES.
[[noreturn]] void invalid(const String& message) { throw Exception(message, ErrorCode::INVALID_IES); }

// Any control byte, space, comma or DEL splits numbers, so tabs, CR and comma-separated values all
// tokenise the same way.
bool isSeparator(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u <= 0x20 || c == ',' || u == 0x7F;
}

// Strips every byte up to 0x20 at both ends, which also removes the CR of CRLF line ends.
std::string_view trim(std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= 0x20)
        s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= 0x20)
        s.remove_suffix(1);
    return s;
}

// Compares ASCII case-insensitively, byte by byte, over the prefix length only.
bool startsWithNoCase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

// Checks only the lead-byte pattern and that each continuation byte has the form 10xxxxxx; a
// sequence that would run past the end fails.
bool validUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        // Lead byte 110xxxxx needs 1 more byte, 1110xxxx needs 2 and 11110xxx needs 3; any other
        // byte at or above 0x80 gives 0 and rejects the string.
        const std::size_t extra = (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 0;
        if (extra == 0 || i + extra >= s.size()) return false;
        for (std::size_t k = 1; k <= extra; ++k)
            if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
        i += extra + 1;
    }
    return true;
}

// Label text for users: UTF-8 as it stands, anything else read as Latin-1 (the files of the
// 1980s and 1990s); control characters dropped, length bounded.
String displayText(std::string_view raw) {
    // Cuts to 240 bytes before trimming; UTF-8 validity is decided for the whole cut text, not per
    // character.
    raw = trim(raw.substr(0, 240));
    const bool utf8 = validUtf8(raw);
    std::string out;
    for (char c : raw) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) continue;
        if (u < 0x80 || utf8) {
            out += c;
        } else {
            // A Latin-1 byte becomes two UTF-8 bytes, for example 0xE9 gives 0xC3 0xA9.
            out += char(0xC0 | (u >> 6));
            out += char(0x80 | (u & 0x3F));
        }
    }
    return String(std::move(out));
}

// A token as it appears in an error message: printable ASCII, short.
String quoted(std::string_view tok) {
    // Example: a 30-byte token shows its first 24 bytes followed by "...", with tabs and non-ASCII
    // bytes shown as '?'.
    std::string out = "'";
    for (char c : tok.substr(0, 24))
        out += (c > 0x20 && c < 0x7F) ? c : '?';
    if (tok.size() > 24) out += "...";
    return String(out + "'");
}

// text views the parser's input bytes, so those bytes must outlive the stream; line is the 1-based
// file line the token starts on.
struct Token {
    std::string_view text;
    int line;
};

// The numbers after the TILT line: blanks, line ends and commas separate them.
class TokenStream {
public:
    // Tokenises everything once up front; the newline test comes before the separator skip, so
    // every newline advances the count. mEndLine ends as the last line, used in messages when the
    // file runs out.
    TokenStream(std::string_view data, int firstLine) {
        int line = firstLine;
        std::size_t i = 0;
        while (i < data.size()) {
            if (data[i] == '\n') ++line;
            if (isSeparator(data[i])) {
                ++i;
                continue;
            }
            std::size_t j = i;
            while (j < data.size() && !isSeparator(data[j]))
                ++j;
            mTokens.push_back({data.substr(i, j - i), line});
            i = j;
        }
        mEndLine = line;
    }

    // The parser checks this before sizing any buffer from a declared count.
    std::size_t remaining() const { return mTokens.size() - mPos; }
    std::size_t consumed() const { return mPos; }

    // Consumes one token. from_chars rejects a leading '+', so one is stripped first, and a bare
    // "+" then fails as empty; trailing text such as "1.5x" and non-finite values are rejected
    // too.
    double number(const char* what) {
        if (mPos == mTokens.size())
            invalid(String("The file ends where the ") + what + " was expected (line " + mEndLine + ")");
        const Token& t = mTokens[mPos++];
        std::string_view s = t.text;
        if (!s.empty() && s.front() == '+') s.remove_prefix(1);
        double v = 0.0;
        const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
        if (ec != std::errc() || end != s.data() + s.size() || s.empty() || !std::isfinite(v))
            invalid(String("Line ") + t.line + ": expected the " + what + ", found " + quoted(t.text));
        return v;
    }
    // The line is read before consuming so the message points at the offending token; the range
    // test runs on the double, so int(v) cannot overflow. Example: for the range 1 to 3, both 2.5
    // and 0 fail.
    int integer(const char* what, int lo, int hi) {
        const int line = mPos < mTokens.size() ? mTokens[mPos].line : mEndLine;
        const double v = number(what);
        if (v != std::floor(v) || v < lo || v > hi)
            invalid(String("Line ") + line + ": the " + what + " must be a whole number from " + lo + " to " +
                    hi + ", found " + v);
        return int(v);
    }
    // Line of the next token, or the last line once all tokens are consumed.
    int line() const { return mPos < mTokens.size() ? mTokens[mPos].line : mEndLine; }

private:
    std::vector<Token> mTokens;
    std::size_t mPos = 0;
    int mEndLine = 0;
};

// Each value must lie in [lo, hi] widened by ANGLE_EPS and be strictly above the previous one, so
// duplicate angles fail; values are stored as read, not clamped.
void readAscending(TokenStream& in, std::vector<float>& out, std::size_t count, const char* what, float lo,
                   float hi) {
    out.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        const int line = in.line();
        const double v = in.number(what);
        if (v < lo - ANGLE_EPS || v > hi + ANGLE_EPS)
            invalid(String("Line ") + line + ": " + what + " " + v + " is outside " + lo + " to " + hi);
        out[i] = float(v);
        if (i > 0 && !(out[i] > out[i - 1]))
            invalid(String("Line ") + line + ": " + what + "s must ascend, found " + out[i] + " after " +
                    out[i - 1]);
    }
}

String formatOf(std::string_view firstLine, bool& hasFormatLine) {
    const std::string_view t = trim(firstLine);
    hasFormatLine = startsWithNoCase(t, "IESNA") || startsWithNoCase(t, "IES:");
    if (!hasFormatLine) return "LM-63-1986";
    if (t.find("2002") != std::string_view::npos) return "LM-63-2002";
    if (t.find("95") != std::string_view::npos) return "LM-63-1995";
    if (t.find("91") != std::string_view::npos) return "LM-63-1991";
    // Later editions keep the 2002 layout.
    return String("LM-63-2002 (") + displayText(t) + ")";
}

// Wording for describe; the empty string is reached only for a value outside the enum.
const char* symmetryName(DirectionDistribution::Symmetry s) {
    using S = DirectionDistribution::Symmetry;
    switch (s) {
    case S::Full:
        return "full";
    case S::Rotational:
        return "rotational symmetry";
    case S::Quadrant:
        return "quadrant symmetry";
    case S::Bilateral:
        return "bilateral symmetry";
    case S::Bilateral90:
        return "symmetric about the 90-270 plane";
    case S::Lateral:
        return "lateral symmetry";
    case S::Partial:
        return "partial";
    }
    return "";
}

const char* typeName(DirectionDistribution::PhotometricType t) {
    using T = DirectionDistribution::PhotometricType;
    return t == T::C ? "C" : t == T::B ? "B" : "A";
}

// Builds the multi-line summary: format, type and lamp count, then keyword labels or free text,
// both angle ranges with the symmetry, the peak candela and the tilt state.
String describe(const IesHeader& h, const DirectionDistribution& d) {
    String s =
        h.format + ", type " + typeName(d.getType()) + ", " + h.lamps + (h.lamps == 1 ? " lamp" : " lamps");
    // The keywords users recognise a luminaire by, else the first free-text lines.
    int shown = 0;
    // For each keyword in this order the first label starting with it is shown; shown < 4 lets at
    // most four of the five keywords appear.
    for (const char* key : {"[MANUFAC]", "[LUMCAT]", "[LUMINAIRE]", "[LAMPCAT]", "[LAMP]"})
        for (const String& label : h.labels)
            if (startsWithNoCase(label.str(), key) && shown < 4) {
                s += "\n" + label;
                ++shown;
                break;
            }
    // Free text is used only when no keyword label matched; it stops at the first bracketed label,
    // skips rule lines made only of -, _, =, * and spaces, and shows at most two lines.
    for (const String& label : h.labels) {
        if (shown > 0 || label.startsWith("[")) break;
        if (label.str().find_first_not_of("-_=* ") == std::string::npos) continue;
        s += "\n" + label;
        if (++shown == 2) break;
    }
    const auto& v = d.getVerticalAngles();
    const auto& hz = d.getHorizontalAngles();
    // front() and back() need both angle lists non-empty, which the parser guarantees.
    s += String("\nVertical: ") + v.size() + " angles, " + v.front() + " to " + v.back() + " deg";
    s += String("\nHorizontal: ") + hz.size() + (hz.size() == 1 ? " angle, " : " angles, ") + hz.front() +
         " to " + hz.back() + " deg (" + symmetryName(d.getSymmetry()) + ")";
    s += String("\nMaximum: ") + d.getMaximum() + " cd";
    if (h.tilt == IesHeader::Tilt::Include) s += "\nTilt: included";
    if (h.tilt == IesHeader::Tilt::File) s += "\nTilt file " + h.tiltFile + " not used";
    return s;
}

} // namespace

// Splits [first, last] into equal buckets, 2n clamped to 16..65536, and records for each bucket
// boundary the segment (angles[i], angles[i + 1]) that holds it; seg stops at n - 2 so locate can
// always read angles[i + 1]. With one angle nothing is built. Example: {0, 10, 90} gives 16
// buckets of 5.625 degrees; bucket 2 starts at 11.25, inside segment 1.
void DirectionDistribution::AxisIndex::build(const std::vector<float>& angles) {
    first = angles.front();
    last = angles.back();
    const std::size_t n = angles.size();
    if (n < 2) return;
    const std::size_t buckets = std::clamp<std::size_t>(2 * n, 16, 1 << 16);
    bucketStart.assign(buckets + 1, 0);
    const float width = (last - first) / float(buckets);
    scale = float(buckets) / (last - first);
    std::size_t seg = 0;
    for (std::size_t b = 0; b <= buckets; ++b) {
        const float low = first + width * float(b);
        while (seg + 2 < n && angles[seg + 1] <= low)
            ++seg;
        bucketStart[b] = unsigned(seg);
    }
}

// Jumps to the bucket of x, then walks forward to the segment holding x. Example with {0, 10, 90}
// and x = 45: t = 8, i = bucketStart[8] = 1, w = (45 - 10) / 80 = 0.4375. With one angle it
// returns segment 0 and weight 0.
void DirectionDistribution::AxisIndex::locate(const std::vector<float>& angles, float x, std::size_t& i,
                                              float& w) const {
    const std::size_t n = angles.size();
    if (n < 2) {
        i = 0;
        w = 0.f;
        return;
    }
    const std::size_t buckets = bucketStart.size() - 1;
    const float t = (x - first) * scale;
    // t is clamped to 0 below and to the last table entry above, so x beyond either end still
    // indexes the table; w is then clamped to [0, 1].
    const std::size_t b = t <= 0.f ? 0 : std::min(buckets, std::size_t(t));
    i = bucketStart[b];
    while (i + 2 < n && angles[i + 1] < x)
        ++i;
    const float a0 = angles[i], a1 = angles[i + 1];
    w = std::clamp((x - a0) / (a1 - a0), 0.f, 1.f);
}

// Takes ownership of the grid, stored plane by plane: values[h * nv + v] for horizontal index h
// and vertical index v. Symmetry is classified from the horizontal end angles within ANGLE_EPS:
// one plane means rotational, types A and B can only be lateral (0 to 90) or partial, and type C
// tells apart 0-90, 0-180, 90-270 and spans over 180 degrees.
DirectionDistribution::DirectionDistribution(PhotometricType type, std::vector<float> vertical,
                                             std::vector<float> horizontal, std::vector<float> values)
    : mType(type), mVertical(std::move(vertical)), mHorizontal(std::move(horizontal)),
      mValues(std::move(values)) {
    for (float v : mValues)
        mMaximum = std::max(mMaximum, v);
    mVIndex.build(mVertical);
    mHIndex.build(mHorizontal);
    const float first = mHorizontal.front(), last = mHorizontal.back();
    auto is = [](float a, float b) { return std::abs(a - b) <= ANGLE_EPS; };
    if (mHorizontal.size() == 1)
        mSymmetry = Symmetry::Rotational;
    else if (type != PhotometricType::C)
        mSymmetry = is(first, 0.f) && is(last, 90.f) ? Symmetry::Lateral : Symmetry::Partial;
    else if (is(first, 0.f) && is(last, 90.f))
        mSymmetry = Symmetry::Quadrant;
    else if (is(first, 0.f) && is(last, 180.f))
        mSymmetry = Symmetry::Bilateral;
    else if (is(first, 90.f) && is(last, 270.f))
        mSymmetry = Symmetry::Bilateral90;
    else if (last - first > 180.f)
        mSymmetry = Symmetry::Full; // a full turn measured with its last plane short of 360
    else
        mSymmetry = Symmetry::Partial;
}

// The horizontal angle folded into the measured range by the symmetry; NaN outside it.
float DirectionDistribution::horizontalInRange(float h) const {
    const float first = mHorizontal.front(), last = mHorizontal.back();
    // Negative angles, from atan2 or fmod, are moved into [0, 360) first.
    if (mType == PhotometricType::C && h < 0.f) h += 360.f; // [0, 360)
    switch (mSymmetry) {
    case Symmetry::Rotational:
        return first;
    case Symmetry::Quadrant:
        // Example: 300 becomes 60 and 135 becomes 45, both within 0 to 90.
        if (h > 180.f) h = 360.f - h;
        return h > 90.f ? 180.f - h : h;
    case Symmetry::Bilateral:
        return h > 180.f ? 360.f - h : h;
    case Symmetry::Bilateral90:
        // Mirrors about the 90-270 plane: 30 becomes 150 and 300 becomes 240.
        return h < 90.f ? 180.f - h : (h > 270.f ? 540.f - h : h);
    case Symmetry::Lateral:
        // Reached only for types A and B, whose angles lie in [-180, 180]; negative angles mirror
        // onto positive ones.
        return std::abs(h);
    case Symmetry::Full: {
        // The result lies in [first, first + 360) and may exceed last; interpolate then blends the
        // last plane with the first. Example: first 0, last 350, h 355 stays 355.
        float r = h - first; // h in [0, 360) or [-180, 180], first in [0, 360]: r in (-540, 360)
        while (r < 0.f)
            r += 360.f;
        return first + r;
    }
    case Symmetry::Partial:
        break;
    }
    // Partial: angles more than ANGLE_EPS outside the measured range give NaN, which interpolate
    // turns into 0 intensity; angles within it are clamped.
    if (h < first - ANGLE_EPS || h > last + ANGLE_EPS) return std::numeric_limits<float>::quiet_NaN();
    return std::clamp(h, first, last);
}

// Returns 0 outside the vertical range or for a NaN horizontal angle; otherwise interpolates
// linearly in vertical within each needed plane, then linearly between two planes.
float DirectionDistribution::interpolate(float vertical, float horizontal) const {
    if (!(vertical >= mVertical.front() - ANGLE_EPS && vertical <= mVertical.back() + ANGLE_EPS)) return 0.f;
    const float h = horizontalInRange(horizontal);
    if (std::isnan(h)) return 0.f;
    std::size_t vi;
    float vw;
    mVIndex.locate(mVertical, std::clamp(vertical, mVertical.front(), mVertical.back()), vi, vw);
    const std::size_t nv = mVertical.size();
    auto column = [&](std::size_t row) {
        const float* r = &mValues[row * nv + vi];
        // r[1] is not read when vw is 0, as locate reports for a single vertical angle.
        return vw == 0.f ? r[0] : r[0] + (r[1] - r[0]) * vw;
    };
    const std::size_t nh = mHorizontal.size();
    if (nh == 1) return column(0);
    const float last = mHorizontal.back();
    // Example: first 0, last 350, h 355 gives w = 5 / 10 = 0.5, halfway between the 350 plane and
    // the 0 plane.
    if (h > last) { // Full symmetry: between the last plane and the first one turned by 360
        const float w = (h - last) / (mHorizontal.front() + 360.f - last);
        const float a = column(nh - 1), b = column(0);
        return a + (b - a) * w;
    }
    std::size_t hi;
    float hw;
    mHIndex.locate(mHorizontal, std::max(h, mHorizontal.front()), hi, hw);
    const float a = column(hi), b = column(hi + 1);
    return a + (b - a) * hw;
}

// Angles in degrees; non-finite input gives 0. Type C wraps into (-360, 360) for horizontalInRange
// to finish; types A and B map into [-180, 180), so 190 becomes -170 and -190 becomes 170.
float DirectionDistribution::getValue(float vertical, float horizontal) const {
    if (!std::isfinite(vertical) || !std::isfinite(horizontal)) return 0.f;
    if (mType == PhotometricType::C) {
        horizontal = std::fmod(horizontal, 360.f);
    } else {
        horizontal = std::fmod(horizontal + 180.f, 360.f);
        horizontal += horizontal < 0.f ? 180.f : -180.f;
    }
    return interpolate(vertical, horizontal);
}

// Zero, NaN or infinite length gives 0. Type C measures the vertical angle from -z, so (0, 0, -1)
// is vertical 0 and (0, 0, 1) is 180, with the horizontal angle atan2(y, x); types B and A take
// asin of y or x as the vertical angle and measure the horizontal one around from -z.
float DirectionDistribution::getValue(const Dir& d) const {
    const float len = d.length();
    if (!(len > 0.f) || !std::isfinite(len)) return 0.f;
    const float inv = 1.f / len; // atan2 needs no unit length: only the polar component is scaled
    switch (mType) {
    case PhotometricType::C:
        return interpolate(std::acos(std::clamp(-d.z * inv, -1.f, 1.f)) * DEG, std::atan2(d.y, d.x) * DEG);
    case PhotometricType::B:
        return interpolate(std::asin(std::clamp(d.y * inv, -1.f, 1.f)) * DEG, std::atan2(d.x, -d.z) * DEG);
    case PhotometricType::A:
        return interpolate(std::asin(std::clamp(d.x * inv, -1.f, 1.f)) * DEG, std::atan2(d.y, -d.z) * DEG);
    }
    return 0.f;
}

// Inverse of getValue(Dir) for each type, from degrees to a unit vector; for example type C with
// (0, 0) gives (0, 0, -1).
Dir DirectionDistribution::getDirection(float vertical, float horizontal) const {
    const float v = vertical * RAD, h = horizontal * RAD;
    switch (mType) {
    case PhotometricType::C:
        return {std::sin(v) * std::cos(h), std::sin(v) * std::sin(h), -std::cos(v)};
    case PhotometricType::B:
        return {std::cos(v) * std::sin(h), std::sin(v), -std::cos(v) * std::cos(h)};
    case PhotometricType::A:
        return {std::sin(v), std::cos(v) * std::sin(h), -std::cos(v) * std::cos(h)};
    }
    return Dir::ZERO;
}

// description receives the summary text built by describe.
std::shared_ptr<const DirectionDistribution> IesParser::parseIesLight(const FileReader& reader,
                                                                      String& description) {
    return parseIesData(reader.getData(), description);
}

// Steps in order: size limit, byte order mark, header lines up to TILT, optional tilt table, fixed
// numeric header, count check, the two angle lists, then the candela grid. Throws on any failure;
// description and headerOut are written only on success.
std::shared_ptr<const DirectionDistribution>
IesParser::parseIesData(std::string_view bytes, String& description, IesHeader* headerOut) {
    if (bytes.size() > MAX_FILE_BYTES)
        invalid(String("The file is larger than ") + MAX_FILE_BYTES + " bytes");
    // Strips a UTF-8 byte order mark so it cannot hide the format line.
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    if (trim(bytes).empty()) invalid("The file is empty");

    IesHeader header;
    // Header lines up to and including the TILT line.
    std::size_t pos = 0;
    int line = 0;
    bool hasFormatLine = false, tiltFound = false;
    while (pos < bytes.size() && !tiltFound) {
        std::size_t end = bytes.find('\n', pos);
        if (end == std::string_view::npos) end = bytes.size();
        const std::string_view raw = bytes.substr(pos, end - pos);
        pos = std::min(bytes.size(), end + 1);
        ++line;
        const std::string_view text = trim(raw);
        if (line == 1) {
            header.format = formatOf(text, hasFormatLine);
            if (hasFormatLine) continue;
        }
        // A prefix test in any case, so TILT is found with any spacing before '='.
        if (startsWithNoCase(text, "TILT")) {
            std::size_t eq = text.find('=');
            if (eq == std::string_view::npos) invalid(String("Line ") + line + ": expected TILT=");
            const std::string_view value = trim(text.substr(eq + 1));
            // Only exactly NONE or INCLUDE, in any case, are keywords; any other value is kept as
            // a tilt file name.
            if (startsWithNoCase(value, "NONE") && value.size() == 4) {
                header.tilt = IesHeader::Tilt::None;
            } else if (startsWithNoCase(value, "INCLUDE") && value.size() == 7) {
                header.tilt = IesHeader::Tilt::Include;
            } else {
                if (value.empty()) invalid(String("Line ") + line + ": TILT= names nothing");
                header.tilt = IesHeader::Tilt::File;
                header.tiltFile = displayText(value);
            }
            tiltFound = true;
            break;
        }
        if (text.empty()) continue;
        // [MORE] appends to the previous label after a space; with no earlier label it becomes a
        // label itself. Past 1000 labels lines are no longer stored but are still scanned for
        // TILT.
        if (startsWithNoCase(text, "[MORE]") && !header.labels.empty()) {
            header.labels.back() += " " + displayText(text.substr(6));
            continue;
        }
        if (header.labels.size() < 1000) header.labels.push_back(displayText(text));
    }
    if (!tiltFound) invalid("No TILT= line: this is not an IES photometric file");

    // The numbers start on the line after TILT.
    TokenStream in(bytes.substr(pos), line + 1);
    if (header.tilt == IesHeader::Tilt::Include) {
        header.lampToLuminaireGeometry = in.integer("lamp-to-luminaire geometry", 1, 3);
        const int pairs = in.integer("number of tilt angles", 1, 100000);
        // The count is checked against the remaining tokens before any resize, so a huge declared
        // count cannot allocate beyond the file's numbers.
        if (std::size_t(pairs) * 2 > in.remaining())
            invalid(String("The tilt table declares ") + pairs + " angles but the file ends before them");
        readAscending(in, header.tiltAngles, std::size_t(pairs), "tilt angle", 0.f, 180.f);
        header.tiltFactors.resize(std::size_t(pairs));
        for (float& f : header.tiltFactors) {
            const int l = in.line();
            f = float(in.number("tilt factor"));
            if (f < 0.f) invalid(String("Line ") + l + ": tilt factors cannot be negative, found " + f);
        }
    }

    // Fixed header fields in file order; lumens per lamp, the three dimensions and input watts
    // accept any finite number.
    header.lamps = in.integer("number of lamps", 0, 1000000);
    header.lumensPerLamp = float(in.number("lumens per lamp"));
    {
        const int l = in.line();
        header.candelaMultiplier = float(in.number("candela multiplier"));
        if (!(header.candelaMultiplier > 0.f))
            invalid(String("Line ") + l + ": the candela multiplier must be above 0, found " +
                    header.candelaMultiplier);
    }
    const int nv = in.integer("number of vertical angles", 2, 100000);
    const int nh = in.integer("number of horizontal angles", 1, 100000);
    const int type = in.integer("photometric type", 1, 3);
    header.unitsType = in.integer("units type", 1, 2);
    header.width = float(in.number("luminous width"));
    header.length = float(in.number("luminous length"));
    header.height = float(in.number("luminous height"));
    {
        const int l = in.line();
        header.ballastFactor = float(in.number("ballast factor"));
        if (!(header.ballastFactor > 0.f))
            invalid(String("Line ") + l + ": the ballast factor must be above 0, found " +
                    header.ballastFactor);
    }
    // Formats starting LM-63-2002, later editions included, neither check this factor nor apply it
    // to candela values.
    const bool lampFactorApplies = !header.format.startsWith("LM-63-2002");
    {
        const int l = in.line();
        header.ballastLampFactor = float(in.number("ballast-lamp photometric factor"));
        if (lampFactorApplies && !(header.ballastLampFactor > 0.f))
            invalid(String("Line ") + l + ": the ballast-lamp photometric factor must be above 0, found " +
                    header.ballastLampFactor);
    }
    header.inputWatts = float(in.number("input watts"));

    // Example: 37 vertical and 1 horizontal angles need 37 + 1 + 37 = 75 numbers; tested before
    // any vector is sized.
    const std::size_t needed = std::size_t(nv) + std::size_t(nh) + std::size_t(nv) * std::size_t(nh);
    if (needed > in.remaining())
        invalid(String("The header declares ") + nv + " vertical and " + nh +
                " horizontal angles, which need " + needed + " numbers, but only " + in.remaining() +
                " follow");

    const auto ptype = static_cast<DirectionDistribution::PhotometricType>(type);
    const bool typeC = ptype == DirectionDistribution::PhotometricType::C;
    std::vector<float> vertical, horizontal, values;
    // Type C takes vertical 0 to 180 and horizontal 0 to 360; types A and B take vertical -90 to
    // 90 and horizontal -180 to 180.
    readAscending(in, vertical, std::size_t(nv), "vertical angle", typeC ? 0.f : -90.f, typeC ? 180.f : 90.f);
    readAscending(in, horizontal, std::size_t(nh), "horizontal angle", typeC ? 0.f : -180.f,
                  typeC ? 360.f : 180.f);
    // Formed in double; for example multiplier 2, ballast 0.95 and lamp factor 1 give 1.9.
    const double scale = double(header.candelaMultiplier) * header.ballastFactor *
                         (lampFactorApplies ? header.ballastLampFactor : 1.0);
    values.resize(std::size_t(nv) * std::size_t(nh));
    for (float& v : values) {
        const double cd = in.number("candela value") * scale;
        // Tested after narrowing, so a product finite as a double but too large for a float is
        // rejected.
        if (!std::isfinite(float(cd))) invalid(String("A candela value is too large: ") + cd);
        // Measurement noise gives a few real files tiny negative values; no luminaire emits less
        // than nothing.
        v = float(std::max(0.0, cd));
    }
    // Whatever follows the grid (END, a Ctrl-Z, padding) is not part of the data.

    auto dist = std::make_shared<const DirectionDistribution>(ptype, std::move(vertical),
                                                              std::move(horizontal), std::move(values));
    // A grid that is all zero, or all negative and so clamped to zero, is rejected.
    if (!(dist->getMaximum() > 0.f)) invalid("All candela values are zero");
    description = describe(header, *dist);
    if (headerOut) *headerOut = std::move(header);
    return dist;
}

} // namespace Quenra
