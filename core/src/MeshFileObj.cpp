// Wavefront OBJ into one mesh sample. The text is cut into chunks at line ends and the chunks are
// parsed in parallel; what depends on earlier lines (relative indices, the current material and
// smoothing group) is settled when the chunks are joined. Polygons become triangle fans whose
// inner edges are invisible; statements the mesh does not carry (lines, points, curves, mtllib)
// are skipped.
#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <tbb/parallel_for.h>
#include "MeshFileInternal.h"

namespace Quenra::Io::detail {

namespace {

// Marks a corner that gave no texture or normal index. It lies far below any encoded index,
// absolute or relative, so it cannot collide with one.
constexpr std::int64_t ABSENT = INT64_MIN;
// Relative indices are stored as the chunk-local position minus this bias (always negative).
constexpr std::int64_t REL_BIAS = std::int64_t(1) << 48;
// Marks a polygon that came before any usemtl or s line in its chunk; its value is taken from
// earlier chunks when the chunks are joined.
constexpr std::int64_t INHERIT = -1;

// One slice of the text and everything parsed from it, kept chunk-local so that chunks can be
// parsed independently. v, vt and vn each hold three floats per element.
struct Chunk {
    const char* begin = nullptr;
    const char* end = nullptr;
    std::vector<float> v, vt, vn;
    // Each index is either 0-based absolute (non-negative), encoded relative (below zero), or
    // ABSENT for the texture and normal slots.
    std::vector<std::int64_t> corners; // v, t, n per corner
    std::vector<std::uint32_t> polySize;
    std::vector<std::int32_t> polyMtl; // index into mtlNames, or INHERIT
    std::vector<std::int64_t> polySm;  // smoothing bits, or INHERIT
    std::vector<std::string> mtlNames;
    std::string firstObject, firstGroup;
    // Counts the lines read so far. An error line is numbered within the chunk and offset by the
    // line counts of earlier chunks, which finished without error.
    std::int64_t lines = 0;
    std::string error;
    std::int64_t errorLine = 0;
    // Flags gathered over every corner. At the join they decide whether the mesh keeps normals and
    // a UV channel.
    bool cornerWithoutN = false, cornerWithT = false, cornerWithoutT = false;
};

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

const char* skipBlanks(const char* p, const char* e) {
    while (p < e && isBlank(*p))
        ++p;
    return p;
}

// from_chars accepts no leading '+', so it is skipped here. Infinities and NaNs that parse are
// still rejected.
bool parseFloat(const char*& p, const char* e, float& out) {
    p = skipBlanks(p, e);
    if (p < e && *p == '+') ++p;
    auto [q, ec] = std::from_chars(p, e, out);
    if (ec != std::errc() || !std::isfinite(out)) return false;
    p = q;
    return true;
}

// A face index: 1-based, or negative counting back from the last element defined so far.
bool parseIndex(const char*& p, const char* e, std::int64_t& out) {
    bool neg = false;
    if (p < e && *p == '-') {
        neg = true;
        ++p;
    }
    if (p >= e || *p < '0' || *p > '9') return false;
    std::int64_t value = 0;
    while (p < e && *p >= '0' && *p <= '9') {
        value = value * 10 + (*p - '0');
        // The cap stops value * 10 from overflowing and keeps every relative code well inside
        // REL_BIAS.
        if (value > (std::int64_t(1) << 40)) return false;
        ++p;
    }
    // OBJ indices are 1-based, so 0 is never valid, with or without a minus sign.
    if (value == 0) return false;
    out = neg ? -value : value;
    return true;
}

// Absolute 1-based indices become 0-based. A relative index becomes its chunk-local position minus
// REL_BIAS. For example, with 5 vertices so far, -1 gives 4 - 2^48. That position may be negative
// when the index reaches back into earlier chunks.
std::int64_t encode(std::int64_t index, std::size_t localCount) {
    if (index > 0) return index - 1;
    return std::int64_t(localCount) + index - REL_BIAS;
}

// Trims blanks at both ends, so "usemtl  red \r" yields "red".
std::string restOfLine(const char* p, const char* e) {
    p = skipBlanks(p, e);
    const char* q = e;
    while (q > p && isBlank(q[-1]))
        --q;
    return std::string(p, q);
}

// Matches only a whole word at line start: "vt 0 1" matches "vt", but "vtx" does not.
bool keyword(const char* p, const char* e, const char* word, const char*& after) {
    const std::size_t n = std::strlen(word);
    if (std::size_t(e - p) < n || std::memcmp(p, word, n) != 0) return false;
    if (std::size_t(e - p) > n && !isBlank(p[n])) return false;
    after = p + n;
    return true;
}

// Parses the chunk line by line and stops at the first bad line. Lines it does not recognise are
// skipped.
void parseChunk(Chunk& c) {
    std::int32_t curMtl = INHERIT;
    std::int64_t curSm = INHERIT;
    const char* p = c.begin;
    // errorLine is the 1-based line within this chunk, because lines was already incremented for
    // the failing line.
    auto fail = [&](std::string why) {
        c.error = std::move(why);
        c.errorLine = c.lines;
    };
    while (p < c.end) {
        const char* nl = static_cast<const char*>(std::memchr(p, '\n', std::size_t(c.end - p)));
        const char* e = nl ? nl : c.end;
        ++c.lines;
        const char* s = skipBlanks(p, e);
        p = nl ? nl + 1 : c.end;
        if (s >= e || *s == '#') continue;
        const char* a;
        // Checked by hand rather than with keyword, so "v" needs a following blank and never
        // swallows "vt" or "vn".
        if (s[0] == 'v' && s + 1 < e && isBlank(s[1])) {
            a = s + 1;
            float x, y, z;
            if (!parseFloat(a, e, x) || !parseFloat(a, e, y) || !parseFloat(a, e, z))
                return fail("a vertex needs three finite coordinates");
            c.v.insert(c.v.end(), {x, y, z});
        } else if (keyword(s, e, "vt", a)) {
            // One to three coordinates are accepted and missing ones stay zero, so "vt 0.5 0.25"
            // stores {0.5, 0.25, 0}.
            float uvw[3] = {0.f, 0.f, 0.f};
            if (!parseFloat(a, e, uvw[0])) return fail("a texture vertex needs a finite coordinate");
            for (int k = 1; k < 3; ++k) {
                const char* t = skipBlanks(a, e);
                if (t >= e) break;
                if (!parseFloat(a, e, uvw[k]))
                    return fail("a texture vertex has a coordinate that is not a number");
            }
            c.vt.insert(c.vt.end(), uvw, uvw + 3);
        } else if (keyword(s, e, "vn", a)) {
            float x, y, z;
            if (!parseFloat(a, e, x) || !parseFloat(a, e, y) || !parseFloat(a, e, z))
                return fail("a normal needs three finite coordinates");
            c.vn.insert(c.vn.end(), {x, y, z});
        } else if (keyword(s, e, "f", a)) {
            std::uint32_t n = 0;
            for (;;) {
                a = skipBlanks(a, e);
                if (a >= e) break;
                std::int64_t iv, it = ABSENT, in = ABSENT;
                if (!parseIndex(a, e, iv)) return fail("a face corner is not a valid index");
                // Encoded against the elements defined so far in this chunk, so a negative index
                // refers to elements that precede this line.
                iv = encode(iv, c.v.size() / 3);
                if (a < e && *a == '/') {
                    ++a;
                    if (a < e && *a != '/') {
                        if (!parseIndex(a, e, it)) return fail("a face corner has an invalid texture index");
                        it = encode(it, c.vt.size() / 3);
                    }
                    if (a < e && *a == '/') {
                        ++a;
                        if (!parseIndex(a, e, in)) return fail("a face corner has an invalid normal index");
                        in = encode(in, c.vn.size() / 3);
                    }
                }
                // Rejects trailing junk such as "1/2/3x". Corners may be v, v/t, v//n or v/t/n.
                if (a < e && !isBlank(*a)) return fail("a face corner is not a valid index");
                c.corners.insert(c.corners.end(), {iv, it, in});
                c.cornerWithoutN |= in == ABSENT;
                (it == ABSENT ? c.cornerWithoutT : c.cornerWithT) = true;
                ++n;
            }
            if (n < 3) return fail("a face has fewer than three corners");
            c.polySize.push_back(n);
            c.polyMtl.push_back(curMtl);
            c.polySm.push_back(curSm);
        } else if (keyword(s, e, "usemtl", a)) {
            std::string name = restOfLine(a, e);
            auto it = std::find(c.mtlNames.begin(), c.mtlNames.end(), name);
            // Computed before any push, so a new name gets index size(), which it occupies once
            // pushed.
            curMtl = std::int32_t(it - c.mtlNames.begin());
            if (it == c.mtlNames.end()) c.mtlNames.push_back(std::move(name));
        } else if (keyword(s, e, "s", a)) {
            std::string v = restOfLine(a, e);
            std::int64_t group = 0;
            if (v != "off" && !v.empty()) {
                auto [q, ec] = std::from_chars(v.data(), v.data() + v.size(), group);
                if (ec != std::errc() || group < 0) group = 0;
            }
            // "off", empty, unparsable or negative means 0, no smoothing. Group g sets bit (g-1)
            // mod 32, so group 1 gives 1 and group 33 reuses that same bit.
            curSm = group == 0 ? 0 : std::int64_t(1) << ((group - 1) % 32);
        } else if (keyword(s, e, "o", a)) {
            // Only the first object and first group per chunk are kept. The join picks among
            // chunks in file order.
            if (c.firstObject.empty()) c.firstObject = restOfLine(a, e);
        } else if (keyword(s, e, "g", a)) {
            if (c.firstGroup.empty()) c.firstGroup = restOfLine(a, e);
        }
    }
}

} // namespace

bool parseObj(std::string_view text, SampleData& out, std::string& objectName, std::string& materialName,
              std::string& error) {
    // Chunks of at least 1 MiB, a few per worker, each ending after a line end.
    const std::size_t target = std::max<std::size_t>(1 << 20, text.size() / 64 + 1);
    std::vector<Chunk> chunks;
    // Each chunk is extended to just past the next line end, so no line spans two chunks. Empty
    // text yields no chunks.
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = std::min(text.size(), at + target);
        if (end < text.size()) {
            const std::size_t nl = text.find('\n', end);
            end = nl == std::string_view::npos ? text.size() : nl + 1;
        }
        Chunk c;
        c.begin = text.data() + at;
        c.end = text.data() + end;
        chunks.push_back(std::move(c));
        at = end;
    }
    // Chunks write only to their own Chunk, so they need no locking.
    tbb::parallel_for(std::size_t(0), chunks.size(), [&](std::size_t i) { parseChunk(chunks[i]); });

    // This sequential pass, in file order, settles everything that depends on earlier chunks.
    std::int64_t lineBase = 0;
    std::size_t nv = 0, nt = 0, nn = 0, triangles = 0;
    bool withoutN = false, withT = false, withoutT = false;
    struct Base {
        std::size_t v, t, n, tri;
    };
    std::vector<Base> bases;
    std::vector<std::string> materials;
    std::unordered_map<std::string, std::uint32_t> materialIds;
    std::vector<std::vector<std::uint32_t>> mtlIds(chunks.size());
    std::vector<std::vector<std::uint32_t>> smGroups(chunks.size());
    // Polygons before any usemtl get material 0, and those before any s line get smoothing bit 1.
    std::uint32_t curMtl = 0, curSm = 1;
    for (std::size_t ci = 0; ci < chunks.size(); ++ci) {
        Chunk& c = chunks[ci];
        if (!c.error.empty()) {
            error = "line " + std::to_string(lineBase + c.errorLine) + ": " + c.error;
            return false;
        }
        lineBase += c.lines;
        // Prefix sums: the first global vertex, texture vertex, normal and triangle of this chunk.
        bases.push_back({nv, nt, nn, triangles});
        nv += c.v.size() / 3;
        nt += c.vt.size() / 3;
        nn += c.vn.size() / 3;
        withoutN |= c.cornerWithoutN;
        withT |= c.cornerWithT;
        withoutT |= c.cornerWithoutT;
        // A chunk's object name wins over its group. A group named "default" is ignored. A
        // non-empty name passed in is left unchanged.
        if (objectName.empty()) objectName = c.firstObject;
        if (objectName.empty() && !c.firstGroup.empty() && c.firstGroup != "default")
            objectName = c.firstGroup;
        // Maps the chunk-local material indices to ids that are deduplicated by name across the
        // whole file.
        std::vector<std::uint32_t> local;
        for (const std::string& name : c.mtlNames) {
            auto [it, added] = materialIds.emplace(name, std::uint32_t(materials.size()));
            if (added) materials.push_back(name);
            local.push_back(it->second);
        }
        mtlIds[ci].resize(c.polySize.size());
        smGroups[ci].resize(c.polySize.size());
        for (std::size_t k = 0; k < c.polySize.size(); ++k) {
            if (c.polyMtl[k] != INHERIT) curMtl = local[std::size_t(c.polyMtl[k])];
            if (c.polySm[k] != INHERIT) curSm = std::uint32_t(c.polySm[k]);
            mtlIds[ci][k] = curMtl;
            smGroups[ci][k] = curSm;
            triangles += c.polySize[k] - 2;
        }
    }
    if (!materials.empty()) materialName = materials.front();
    // nt must stay below UINT32_MAX because index nt itself is reserved for a zero UV used by
    // corners without a texture index.
    if (nv > UINT32_MAX || nt > UINT32_MAX - 1 || nn > UINT32_MAX || triangles > UINT32_MAX) {
        error = "the mesh is too large";
        return false;
    }
    // Normals are kept only if every corner names one; otherwise all normal indices are ignored.
    const bool useNormals = nn > 0 && !withoutN;
    const bool useUvs = withT;

    // The outputs are sized in full before the parallel pass, so each chunk writes disjoint ranges
    // starting at its bases.
    out = SampleData();
    out.verts.resize(nv * 3);
    if (useNormals) out.normals.resize(nn * 3);
    out.faces.resize(triangles);
    SampleData::Channel uv;
    uv.channel = 1;
    if (useUvs) {
        // When any corner lacks a texture index, one extra zero UV is appended at index nt for
        // such corners.
        uv.verts.resize((nt + (withoutT ? 1 : 0)) * 3, 0.f);
        uv.faces.resize(triangles);
    }
    // The first failing corner sets the message under the lock. The other chunks stop at their
    // next polygon.
    std::atomic<bool> bad{false};
    std::mutex badLock;
    std::string badWhy;
    tbb::parallel_for(std::size_t(0), chunks.size(), [&](std::size_t ci) {
        const Chunk& c = chunks[ci];
        const Base& b = bases[ci];
        std::copy(c.v.begin(), c.v.end(), out.verts.begin() + std::ptrdiff_t(b.v * 3));
        if (useNormals) std::copy(c.vn.begin(), c.vn.end(), out.normals.begin() + std::ptrdiff_t(b.n * 3));
        if (useUvs) std::copy(c.vt.begin(), c.vt.end(), uv.verts.begin() + std::ptrdiff_t(b.t * 3));
        auto resolve = [&](std::int64_t code, std::size_t base, std::size_t total, const char* what,
                           std::uint32_t& outIndex) {
            // A relative code becomes base plus chunk-local position. With base 100, local
            // position -5 resolves to 95, a vertex from an earlier chunk.
            std::int64_t global = code >= 0 ? code : std::int64_t(base) + (code + REL_BIAS);
            if (global < 0 || std::uint64_t(global) >= total) {
                std::lock_guard lock(badLock);
                if (!bad.exchange(true))
                    badWhy = std::string("a face refers to a ") + what +
                             " that the file does not define (it has " + std::to_string(total) + ")";
                return false;
            }
            outIndex = std::uint32_t(global);
            return true;
        };
        std::size_t tri = b.tri, corner = 0;
        std::vector<std::uint32_t> vi, ti, ni;
        for (std::size_t k = 0; k < c.polySize.size() && !bad.load(std::memory_order_relaxed); ++k) {
            const std::uint32_t n = c.polySize[k];
            vi.resize(n);
            // The defaults cover corners that are not resolved: nt is the zero UV, and 0 is a
            // normal slot that goes unused.
            ti.assign(n, std::uint32_t(nt));
            ni.assign(n, 0);
            for (std::uint32_t j = 0; j < n; ++j, ++corner) {
                const std::int64_t* cc = &c.corners[3 * corner];
                if (!resolve(cc[0], b.v, nv, "vertex", vi[j])) return;
                if (useUvs && cc[1] != ABSENT && !resolve(cc[1], b.t, nt, "texture vertex", ti[j])) return;
                if (useNormals && !resolve(cc[2], b.n, nn, "normal", ni[j])) return;
            }
            // Fans the polygon from its first corner, giving n-2 triangles (0, j, j+1).
            for (std::uint32_t j = 1; j + 1 < n; ++j, ++tri) {
                FaceRecord& f = out.faces[tri];
                f = FaceRecord{{vi[0], vi[j], vi[j + 1]}, {ni[0], ni[j], ni[j + 1]}, smGroups[ci][k], 0};
                // Edge visibility: only edges of the polygon's outline show.
                const std::uint32_t edges = (j == 1 ? 1u : 0u) | 2u | (j + 2 == n ? 4u : 0u);
                // Bits 0 to 2 mark the visible edges. For a quad, the first triangle gets 3 and
                // the second gets 6; a lone triangle gets 7. The material id, capped at 0xFFFF,
                // goes in bits 16 and up.
                f.flags = edges | (std::uint32_t(std::min<std::uint32_t>(mtlIds[ci][k], 0xFFFF)) << 16);
                if (useUvs) uv.faces[tri] = MapFace{{ti[0], ti[j], ti[j + 1]}};
            }
        }
    });
    if (bad) {
        error = badWhy;
        return false;
    }
    // The UV channel, numbered 1, is attached only after every corner has resolved.
    if (useUvs) out.channels.push_back(std::move(uv));
    return true;
}

} // namespace Quenra::Io::detail
