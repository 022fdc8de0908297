/*
 * Builds the pixel offset patterns for every marker type and looks up fixed 3 x 5 glyph bitmaps
 * for text. The patterns are generated once, on the first markerPattern call, from a few shape
 * helpers parameterised by half-size. Sized variants reuse the same helpers, and the asterisk is
 * the plus with the cross's diagonals appended. Glyph lookup folds ASCII lowercase to uppercase
 * and scans a constant table, falling back to a solid block.
 */
#include <array>
#include <cmath>
#include "gfx_internal.h"

namespace gfx_detail {
namespace {

using Pattern = std::vector<std::pair<int, int>>;

// A square of side 2 * half + 1. The top and bottom rows are full, and the side columns skip the
// corners so no offset repeats. For half 3 that gives 14 + 10 = 24 points.
Pattern outlineBox(int half) {
    Pattern p;
    for (int d = -half; d <= half; ++d) {
        p.emplace_back(d, -half);
        p.emplace_back(d, half);
        if (d != -half && d != half) {
            p.emplace_back(-half, d);
            p.emplace_back(half, d);
        }
    }
    return p;
}

Pattern filledBox(int lo, int hi) {
    Pattern p;
    for (int y = lo; y <= hi; ++y)
        for (int x = lo; x <= hi; ++x)
            p.emplace_back(x, y);
    return p;
}

// Keeps the pixels whose distance from the centre lies within half a pixel of r, giving a
// one-pixel-wide ring.
Pattern ring(int r) {
    Pattern p;
    for (int y = -r; y <= r; ++y)
        for (int x = -r; x <= r; ++x) {
            const float d = std::sqrt(float(x * x + y * y));
            if (std::fabs(d - float(r)) < 0.5f) p.emplace_back(x, y);
        }
    return p;
}

// The apex is at (0, -half) and the full base row is at y = half.
Pattern triangleOutline(int half) {
    Pattern p;
    for (int x = -half; x <= half; ++x)
        p.emplace_back(x, half); // base
    for (int y = -half; y < half; ++y) {
        // Sides from the apex (0, -half) to the base corners.
        const int w = int(std::lround(float(y + half) * float(half) / float(2 * half)));
        p.emplace_back(-w, y);
        // When w is zero only one pixel is emitted, so the apex is not duplicated.
        if (w) p.emplace_back(w, y);
    }
    return p;
}

Pattern diamond(int half) {
    Pattern p;
    for (int y = -half; y <= half; ++y) {
        // The half-width shrinks by one per row away from the centre, so the top and bottom rows
        // are single pixels.
        const int w = half - std::abs(y);
        p.emplace_back(-w, y);
        if (w) p.emplace_back(w, y);
    }
    return p;
}

Pattern plus(int half) {
    // The centre comes first and is followed by four arm pixels per step, giving 13 points for
    // half 3.
    Pattern p{{0, 0}};
    for (int d = 1; d <= half; ++d)
        p.insert(p.end(), {{d, 0}, {-d, 0}, {0, d}, {0, -d}});
    return p;
}

Pattern cross(int half) {
    Pattern p{{0, 0}};
    for (int d = 1; d <= half; ++d)
        p.insert(p.end(), {{d, d}, {-d, d}, {d, -d}, {-d, -d}});
    return p;
}

std::array<Pattern, NUM_MARKER_TYPES> makePatterns() {
    std::array<Pattern, NUM_MARKER_TYPES> t;
    t[POINT_MRKR] = {{0, 0}};
    t[HOLLOW_BOX_MRKR] = outlineBox(3);
    t[PLUS_SIGN_MRKR] = plus(3);
    t[ASTERISK_MRKR] = plus(3);
    const Pattern x = cross(3);
    // This starts after the cross's first element, its centre (0, 0), so the asterisk holds the
    // centre only once: 13 plus 12 diagonal points.
    t[ASTERISK_MRKR].insert(t[ASTERISK_MRKR].end(), x.begin() + 1, x.end());
    t[X_MRKR] = x;
    t[BIG_BOX_MRKR] = outlineBox(4);
    t[CIRCLE_MRKR] = ring(3);
    t[TRIANGLE_MRKR] = triangleOutline(3);
    t[DIAMOND_MRKR] = diamond(3);
    t[SM_HOLLOW_BOX_MRKR] = outlineBox(2);
    t[SM_CIRCLE_MRKR] = ring(2);
    t[SM_TRIANGLE_MRKR] = triangleOutline(2);
    t[SM_DIAMOND_MRKR] = diamond(2);
    t[DOT_MRKR] = filledBox(-1, 1);
    // A 2 x 2 block covering offsets 0 and 1, so it sits towards +x and +y rather than centred.
    // DOT_MRKR above is a centred 3 x 3.
    t[SM_DOT_MRKR] = filledBox(0, 1);
    // Types are indexed from BOX2_MRKR and DOT2_MRKR by n - 2, filling each run of six in order.
    // For n = 2 the box is 5 x 5 and the dot 3 x 3; for n = 7 the box is 15 x 15 and the dot 13 x
    // 13.
    for (int n = 2; n <= 7; ++n) {
        t[BOX2_MRKR + n - 2] = outlineBox(n);
        t[DOT2_MRKR + n - 2] = filledBox(-(n - 1), n - 1);
    }
    return t;
}

// 3 x 5 glyphs, one row per entry, bit 2 the left column.
struct Glyph {
    wchar_t c;
    std::uint8_t rows[5];
};
constexpr Glyph kGlyphs[] = {
    {L'0', {7, 5, 5, 5, 7}},  {L'1', {2, 6, 2, 2, 7}},  {L'2', {7, 1, 7, 4, 7}}, {L'3', {7, 1, 7, 1, 7}},
    {L'4', {5, 5, 7, 1, 1}},  {L'5', {7, 4, 7, 1, 7}},  {L'6', {7, 4, 7, 5, 7}}, {L'7', {7, 1, 2, 2, 2}},
    {L'8', {7, 5, 7, 5, 7}},  {L'9', {7, 5, 7, 1, 7}},  {L'A', {2, 5, 7, 5, 5}}, {L'B', {6, 5, 6, 5, 6}},
    {L'C', {3, 4, 4, 4, 3}},  {L'D', {6, 5, 5, 5, 6}},  {L'E', {7, 4, 6, 4, 7}}, {L'F', {7, 4, 6, 4, 4}},
    {L'G', {3, 4, 5, 5, 3}},  {L'H', {5, 5, 7, 5, 5}},  {L'I', {7, 2, 2, 2, 7}}, {L'J', {1, 1, 1, 5, 2}},
    {L'K', {5, 5, 6, 5, 5}},  {L'L', {4, 4, 4, 4, 7}},  {L'M', {5, 7, 7, 5, 5}}, {L'N', {6, 5, 5, 5, 5}},
    {L'O', {2, 5, 5, 5, 2}},  {L'P', {6, 5, 6, 4, 4}},  {L'Q', {2, 5, 5, 6, 3}}, {L'R', {6, 5, 6, 5, 5}},
    {L'S', {3, 4, 2, 1, 6}},  {L'T', {7, 2, 2, 2, 2}},  {L'U', {5, 5, 5, 5, 7}}, {L'V', {5, 5, 5, 5, 2}},
    {L'W', {5, 5, 7, 7, 5}},  {L'X', {5, 5, 2, 5, 5}},  {L'Y', {5, 5, 2, 2, 2}}, {L'Z', {7, 1, 2, 4, 7}},
    {L' ', {0, 0, 0, 0, 0}},  {L'.', {0, 0, 0, 0, 2}},  {L',', {0, 0, 0, 2, 4}}, {L':', {0, 2, 0, 2, 0}},
    {L';', {0, 2, 0, 2, 4}},  {L'-', {0, 0, 7, 0, 0}},  {L'+', {0, 2, 7, 2, 0}}, {L'_', {0, 0, 0, 0, 7}},
    {L'/', {1, 1, 2, 4, 4}},  {L'\\', {4, 4, 2, 1, 1}}, {L'(', {1, 2, 2, 2, 1}}, {L')', {4, 2, 2, 2, 4}},
    {L'[', {3, 2, 2, 2, 3}},  {L']', {6, 2, 2, 2, 6}},  {L'!', {2, 2, 2, 0, 2}}, {L'?', {6, 1, 2, 0, 2}},
    {L'=', {0, 7, 0, 7, 0}},  {L'*', {0, 5, 2, 5, 0}},  {L'%', {5, 1, 2, 4, 5}}, {L'#', {5, 7, 5, 7, 5}},
    {L'\'', {2, 2, 0, 0, 0}}, {L'"', {5, 5, 0, 0, 0}},  {L'<', {1, 2, 4, 2, 1}}, {L'>', {4, 2, 1, 2, 4}},
    {L'|', {2, 2, 2, 2, 2}},  {L'@', {7, 5, 7, 4, 7}},  {L'&', {2, 5, 2, 5, 3}}, {L'^', {2, 5, 0, 0, 0}},
};
// Every row has all three columns set, so characters without a glyph draw as a solid block.
constexpr std::uint8_t kUnknown[5] = {7, 7, 7, 7, 7};

} // namespace

const std::vector<std::pair<int, int>>& markerPattern(MarkerType t) {
    // Built on the first call; initialisation of a function-local static happens once, even with
    // concurrent first calls.
    static const std::array<Pattern, NUM_MARKER_TYPES> patterns = makePatterns();
    // An out-of-range type falls back to entry 0 instead of reading past the array.
    return patterns[std::size_t(t) < patterns.size() ? std::size_t(t) : 0];
}

const std::uint8_t* glyphRows(wchar_t c) {
    // Only ASCII lowercase is folded; any other character must match a table entry exactly.
    if (c >= L'a' && c <= L'z') c = wchar_t(c - L'a' + L'A');
    // Linear scan over the table; the first matching entry wins.
    for (const Glyph& g : kGlyphs)
        if (g.c == c) return g.rows;
    return kUnknown;
}

} // namespace gfx_detail
