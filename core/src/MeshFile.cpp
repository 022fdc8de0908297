// The mesh-file container and its reader and writer.
//
// Every version shares one frame: a 16-byte header, the sample blocks (each starting on a 64-byte
// boundary, so that a mapped block's arrays are aligned), the directory, and a 32-byte trailer at the
// end of the file. Writing the directory last lets a writer stream samples of any number and size.
//
//   header:  magic "QGEOMESH", u32 version, u32 reserved (0)
//   trailer: u64 directory offset, u64 directory bytes, u64 checksum, magic "QGEO-END"
//            (checksum: 64-bit FNV-1a over the header and the directory)
//
// Directory, by version (all numbers little-endian):
//   u32 flags (bit 0: the samples' topologies differ), u32 sample count
//   v4+: i64 start time, i64 sample period (microseconds), u32 object-name bytes, u32 material-name
//        bytes, the two names (UTF-8, no terminator)
//   v5:  f32 units (file length units per meter; 0: none), u32 reserved
//   per sample: u64 block offset, u64 stored bytes, u64 raw bytes
//        v2+: box (min xyz, max xyz: six f32)
//        v3+: u32 compression (0 none, 1 zstd), u32 reserved
//        v4+: u64 point-cloud offset, u32 point count, u32 reserved (points: four f32 each, raw)
//
// Sample block (raw; a compressed block is one zstd frame of it, with the frame's checksum):
//   u32 vertex count, v2+: u32 normal count, u32 face count, u32 channel count,
//   per channel: i32 channel number, u32 map-vertex count; then, each array starting on a 16-byte
//   boundary of the block: vertices (3 f32), normals (3 f32), faces (v2+: FaceRecord, 32 bytes;
//   v1: vertex indices, smoothing groups, flags, 20 bytes), and per channel its map vertices (3 f32)
//   and one MapFace (3 u32) per face.
//
// The versions, and the extensions that were written with them:
//   1 ".qmesh":  one static sample; positions, faces, map channels. No normals, boxes or names.
//   2 ".qbin":   adds explicit normals (faces carry normal indices) and the sample's box.
//   3 ".qzmesh": version 2 with every block zstd-compressed.
//   4 ".qproxy": samples over time (start, period, topology flag), precomputed point clouds, the
//                original object and material names; compression chosen per block.
//   5 ".qgeo":   adds the file's length units.
#include <quenra/MeshFile.h>
#include <fileio/SafeFile.h>
#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zstd.h>
#include "MeshFileInternal.h"

namespace Quenra::Io {

// Gathers, for each face i, the i-th MapFace of every channel into one corner array and hands it
// to addFace, so a snapshot that only implements addFace still receives whole faces one by one.
// channelFaces must hold mapChannelCount() arrays, each with at least count entries.
void Abstract::MeshSnapshot::addFaces(std::size_t count, const FaceRecord* faces,
                                      const MapFace* const* channelFaces) {
    const int channels = mapChannelCount();
    // Sized to at least one entry so that data() points at storage even when there are no map
    // channels.
    std::vector<MapFace> corner(std::size_t(std::max(channels, 1)));
    for (std::size_t i = 0; i < count; ++i) {
        for (int c = 0; c < channels; ++c)
            corner[std::size_t(c)] = channelFaces[c][i];
        addFace(faces[i], corner.data());
    }
}

namespace detail {

namespace {
// Copies xyz triples of 12 bytes into a view. The count is clipped to the view's count, so a
// smaller view drops the tail, and a null base or a zero count copies nothing. Stride 12 means
// tightly packed, so one memcpy does it; any other stride copies triple by triple through
// to.at(i).
void copyArray(const float* from, std::size_t count, const ArrayView& to) {
    const std::size_t n = std::min(count, to.count);
    if (!to.base || n == 0) return;
    if (to.stride == 12) {
        std::memcpy(to.base, from, n * 12);
        return;
    }
    for (std::size_t i = 0; i < n; ++i)
        std::memcpy(to.at(i), from + 3 * i, 12);
}

// Returns the largest of `width` consecutive words in each of `count` records spaced `step` words
// apart, or 0 for no records. For example, 32-byte faces are 8 words with vertex indices in words
// 0 to 2, so the call is step 8, width 3.
std::uint32_t maxIndex(const std::uint32_t* first, std::size_t count, std::size_t step, std::size_t width) {
    std::uint32_t m = 0;
    for (std::size_t i = 0; i < count; ++i)
        for (std::size_t k = 0; k < width; ++k)
            m = std::max(m, first[i * step + k]);
    return m;
}
} // namespace

// Builds a view over the vectors without copying them. Counts come from dividing float counts by
// 3, so 12 floats give 4 vertices. The pointers stay valid only while d lives and its vectors are
// not resized.
SampleRef SampleRef::of(const SampleData& d) {
    SampleRef r;
    r.vertCount = d.verts.size() / 3;
    r.normalCount = d.normals.size() / 3;
    r.faceCount = d.faces.size();
    r.verts = d.verts.data();
    r.normals = d.normals.data();
    r.faces = d.faces.data();
    for (const auto& c : d.channels)
        r.channels.push_back({c.channel, c.verts.size() / 3, c.verts.data(), c.faces.data()});
    return r;
}

// Checks every face index against the matching count and returns the first problem as text, or an
// empty string when all are in range. For example, with 4 vertices a face holding index 4 gives
// max 4 >= 4 and an error.
std::string SampleRef::checkIndices() const {
    // With no faces nothing can be out of range, and the face pointer may then be null.
    if (faceCount == 0) return {};
    auto words = reinterpret_cast<const std::uint32_t*>(faces);
    // Reads FaceRecord as raw words: three vertex indices in words 0 to 2 and normal indices in
    // words 3 to 5, eight words per record.
    if (maxIndex(words, faceCount, 8, 3) >= vertCount)
        return "a face refers to a vertex beyond the " + std::to_string(vertCount) + " vertices";
    // Normal indices are checked only when there are normals, so version-1 faces, whose normal
    // indices are zeroed and which have no normals, pass.
    if (normalCount > 0 && maxIndex(words + 3, faceCount, 8, 3) >= normalCount)
        return "a face refers to a normal beyond the " + std::to_string(normalCount) + " normals";
    // Each channel's MapFace is three words, checked against that channel's own map-vertex count.
    for (const auto& c : channels)
        if (maxIndex(reinterpret_cast<const std::uint32_t*>(c.faces), faceCount, 3, 3) >= c.vertCount)
            return "a face of map channel " + std::to_string(c.channel) +
                   " refers to a map vertex beyond its " + std::to_string(c.vertCount);
    return {};
}

// Sets the counts first, since each setter returns the view to copy into. Faces come last, and
// channelFaces is built in the same order as the setMapChannel calls, which is the order addFaces
// pairs them with channels.
void SampleRef::fill(Abstract::MeshSnapshot& out) const {
    copyArray(verts, vertCount, out.setVertexCount(vertCount));
    copyArray(normals, normalCount, out.setNormalCount(normalCount));
    std::vector<const MapFace*> channelFaces;
    for (const auto& c : channels) {
        copyArray(c.verts, c.vertCount, out.setMapChannel(c.channel, c.vertCount));
        channelFaces.push_back(c.faces);
    }
    out.addFaces(faceCount, faces, channelFaces.data());
}

MeshBox SampleRef::box() const {
    MeshBox b;
    for (std::size_t i = 0; i < vertCount; ++i)
        b.add(verts + 3 * i);
    return b;
}

// Keeps everything in its own SampleData. Each setter zero-fills 3*count floats and returns a
// packed 12-byte-stride view for the caller to fill.
ArrayView CollectSnapshot::setVertexCount(std::size_t count) {
    data.verts.assign(3 * count, 0.f);
    return vertices();
}
ArrayView CollectSnapshot::setNormalCount(std::size_t count) {
    data.normals.assign(3 * count, 0.f);
    return normals();
}
// Looks the channel up by number and creates it on first use. A repeated number reuses the same
// channel and resets its vertices but keeps its faces, so channels keep first-seen order.
ArrayView CollectSnapshot::setMapChannel(int channel, std::size_t count) {
    auto it = std::find_if(data.channels.begin(), data.channels.end(),
                           [&](const SampleData::Channel& c) { return c.channel == channel; });
    if (it == data.channels.end()) {
        data.channels.push_back({channel, {}, {}});
        it = data.channels.end() - 1;
    }
    it->verts.assign(3 * count, 0.f);
    return mapVertices(channel);
}
// mapFaces must hold one MapFace per channel, in data.channels order. A channel created after
// earlier faces ends up with fewer faces than data.faces.
void CollectSnapshot::addFace(const FaceRecord& face, const MapFace* mapFaces) {
    data.faces.push_back(face);
    for (std::size_t c = 0; c < data.channels.size(); ++c)
        data.channels[c].faces.push_back(mapFaces[c]);
}
// Appends count faces, and count map faces per channel, in bulk, without the per-face corner
// gathering of the base class.
void CollectSnapshot::addFaces(std::size_t count, const FaceRecord* faces,
                               const MapFace* const* channelFaces) {
    data.faces.insert(data.faces.end(), faces, faces + count);
    for (std::size_t c = 0; c < data.channels.size(); ++c)
        data.channels[c].faces.insert(data.channels[c].faces.end(), channelFaces[c], channelFaces[c] + count);
}
ArrayView CollectSnapshot::vertices() { return {data.verts.data(), 12, data.verts.size() / 3}; }
ArrayView CollectSnapshot::normals() { return {data.normals.data(), 12, data.normals.size() / 3}; }
// An unknown channel number yields an empty default view.
ArrayView CollectSnapshot::mapVertices(int channel) {
    for (auto& c : data.channels)
        if (c.channel == channel) return {c.verts.data(), 12, c.verts.size() / 3};
    return {};
}

} // namespace detail

using detail::SampleData;
using detail::SampleRef;

namespace {

constexpr char MAGIC[8] = {'Q', 'G', 'E', 'O', 'M', 'E', 'S', 'H'};
constexpr char END_MAGIC[8] = {'Q', 'G', 'E', 'O', '-', 'E', 'N', 'D'};
// Header: 8 magic bytes, u32 version and u32 reserved. Trailer: three u64 values and 8 magic
// bytes.
constexpr std::size_t HEADER_BYTES = 16, TRAILER_BYTES = 32;
// Bounds that no real file reaches and that keep a hostile directory from asking for huge memory.
constexpr std::uint32_t MAX_SAMPLES = 1u << 20;
// Bounds the map-channel table of one block, checked before the table is allocated.
constexpr std::uint32_t MAX_CHANNELS = 100;
// A compressed block may expand at most this many times its stored size, with stored counted as at
// least 1024 bytes: 100 stored bytes allow up to 1 MiB raw.
constexpr std::uint64_t MAX_COMPRESSION_RATIO = 1024;

// These are the 64-bit FNV-1a offset basis and prime. The h argument chains ranges, so the
// checksum is fnv1a(directory, fnv1a(header)).
std::uint64_t fnv1a(const unsigned char* p, std::size_t n, std::uint64_t h = 0xCBF29CE484222325ULL) {
    for (std::size_t i = 0; i < n; ++i)
        h = (h ^ p[i]) * 0x100000001B3ULL;
    return h;
}

// A fast 64-bit hash of the topology arrays (a word at a time); only compared within one write.
std::uint64_t hashWords(const unsigned char* p, std::size_t n, std::uint64_t h) {
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, p + i, 8);
        h = (h ^ w) * 0x9E3779B97F4A7C15ULL;
        h ^= h >> 29;
    }
    // Tail bytes left after the last whole word are mixed one at a time with an FNV step.
    for (; i < n; ++i)
        h = (h ^ p[i]) * 0x100000001B3ULL;
    return h;
}

// Bounds-checked little-endian reading of a byte range.
class Cursor {
public:
    // Keeps mBegin so that align counts from the start of the range, not from an absolute address.
    // Values are copied with memcpy, so unaligned mapped bytes can be read, and they are taken in
    // the host's byte order.
    Cursor(const unsigned char* p, std::size_t n) : mP(p), mEnd(p + n), mBegin(p) {}
    template <class T>
    bool get(T& v) {
        // A failed read leaves both the position and v unchanged, so callers only test the result.
        if (std::size_t(mEnd - mP) < sizeof(T)) return false;
        std::memcpy(&v, mP, sizeof(T));
        mP += sizeof(T);
        return true;
    }
    bool bytes(std::size_t n, const unsigned char*& out) {
        if (std::size_t(mEnd - mP) < n) return false;
        out = mP;
        mP += n;
        return true;
    }
    // Skips to the next multiple of a from the start.
    bool align(std::size_t a) {
        std::size_t off = std::size_t(mP - mBegin);
        // Example with a = 16: offset 20 gives (16 - 4) % 16 = 12 bytes of padding, so the next
        // read starts at 32. Offset 32 gives 0.
        std::size_t pad = (a - off % a) % a;
        const unsigned char* dummy;
        return bytes(pad, dummy);
    }
    std::size_t left() const { return std::size_t(mEnd - mP); }

private:
    const unsigned char* mP;
    const unsigned char* mEnd;
    const unsigned char* mBegin;
};

// Appends little-endian values to a byte buffer.
struct Bytes {
    std::vector<unsigned char> b;
    template <class T>
    void put(const T& v) {
        const auto* p = reinterpret_cast<const unsigned char*>(&v);
        b.insert(b.end(), p, p + sizeof(T));
    }
    void raw(const void* p, std::size_t n) {
        const auto* c = static_cast<const unsigned char*>(p);
        b.insert(b.end(), c, c + n);
    }
    // Zero-pads up to the next multiple: size 20 with a = 16 becomes 32.
    void align(std::size_t a) { b.resize((b.size() + a - 1) / a * a, 0); }
};

// One directory record per sample. hasBox stays false only for version-1 files, which store no
// box. A cloudCount of 0 means no point cloud.
struct Entry {
    std::uint64_t offset = 0, stored = 0, raw = 0;
    MeshBox box;
    bool hasBox = false;
    std::uint32_t compression = 0;
    std::uint64_t cloudOffset = 0;
    std::uint32_t cloudCount = 0;
};

} // namespace

// Holds the read-only mapping and the parsed directory. The mapping is owned here and released by
// unmap. For an OBJ file the map stays null and obj holds the parsed sample.
struct MeshFile::Impl {
    String path;
    std::string error;
    String writeError;
    bool valid = false;
    // Container state.
    const unsigned char* map = nullptr;
    std::size_t mapSize = 0;
    std::uint32_t version = 0;
    std::uint32_t flags = 0;
    std::int64_t start = 0, period = 0;
    float units = 0.f;
    std::string objectName, materialName;
    std::vector<Entry> entries;
    // An OBJ file: its one sample.
    bool isObj = false;
    SampleData obj;
    MeshBox objBox;

    ~Impl() { unmap(); }
    // Can be called again after unmapping: map is null by then, so nothing is released twice.
    void unmap() {
        if (map) munmap(const_cast<unsigned char*>(map), mapSize);
        map = nullptr;
        mapSize = 0;
    }
    // Returns false so that callers can write `return fail(...)`.
    bool fail(std::string why) {
        error = std::move(why);
        valid = false;
        return false;
    }
    bool open();
    bool openObj();
    bool parseDirectory();
    // The sample's raw block: a view into the mapping, or decompressed into buffer.
    bool block(std::size_t index, std::vector<unsigned char>& buffer, const unsigned char*& data,
               std::size_t& size, std::string& why) const;
    bool parseBlock(const unsigned char* data, std::size_t size, SampleRef& out,
                    std::vector<FaceRecord>& converted, std::string& why) const;
    int openRegular(const std::string& p, struct stat& st);
};

// Opens a regular file for reading without blocking on a FIFO or device; -1 after fail() when it
// cannot be opened or is not a regular file.
int MeshFile::Impl::openRegular(const std::string& p, struct stat& st) {
    // O_NONBLOCK keeps open from waiting for a writer when the path is a FIFO. fstat then rejects
    // anything that is not a regular file.
    int fd = ::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        fail("cannot open " + p + ": " + std::strerror(errno));
        return -1;
    }
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        fail(p + " is not a regular file");
        return -1;
    }
    return fd;
}

// Files ending in ".obj", in any letter case, go to the text parser. Anything else is mapped whole
// and read-only. The descriptor is closed right after mmap because the mapping stays valid without
// it, and blocks are later read straight from that mapping.
bool MeshFile::Impl::open() {
    const std::string p = path.str();
    if (p.empty()) return fail("no file name given");
    if (String(p).toLower().endsWith(".obj")) return openObj();
    struct stat st {};
    const int fd = openRegular(p, st);
    if (fd < 0) return false;
    mapSize = std::size_t(st.st_size);
    // Checked before mapping, so parseDirectory can read the header and the trailer without
    // further bounds checks.
    if (mapSize < HEADER_BYTES + TRAILER_BYTES) {
        ::close(fd);
        return fail(p + " is too short to be a mesh file (" + std::to_string(mapSize) + " bytes)");
    }
    void* m = mmap(nullptr, mapSize, PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (m == MAP_FAILED) {
        mapSize = 0;
        return fail("cannot map " + p + ": " + std::strerror(errno));
    }
    map = static_cast<const unsigned char*>(m);
    if (!parseDirectory()) {
        unmap();
        return false;
    }
    // valid becomes true only once the directory has parsed, so every accessor reports zero or
    // empty for a file that failed.
    return valid = true;
}

bool MeshFile::Impl::openObj() {
    isObj = true;
    // The text is parsed straight from a mapping of the file: a copy would cost as much as the
    // parse on two cores, and the mapping lasts only as long as the parse.
    const std::string p = path.str();
    struct stat st {};
    const int fd = openRegular(p, st);
    if (fd < 0) return false;
    const auto size = std::uint64_t(st.st_size);
    // Larger files are rejected before mapping.
    if (size > std::uint64_t(std::numeric_limits<std::size_t>::max() / 2)) {
        ::close(fd);
        return fail(p + " is too large");
    }
    // mmap rejects a zero length, so an empty file gets no mapping and the parser sees empty text.
    // MAP_POPULATE faults the pages in up front.
    void* m =
        size == 0 ? nullptr : mmap(nullptr, std::size_t(size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    ::close(fd);
    if (m == MAP_FAILED) return fail("cannot map " + p + ": " + std::strerror(errno));
    struct Unmap {
        void* at;
        std::size_t size;
        ~Unmap() {
            if (at) munmap(at, size);
        }
    } unmap{m, std::size_t(size)};
    const std::string_view text(static_cast<const char*>(m), std::size_t(size));
    std::string why;
    if (!detail::parseObj(text, obj, objectName, materialName, why)) return fail(p + ": " + why);
    // Computed once here, because an OBJ file stores no box.
    objBox = SampleRef::of(obj).box();
    return valid = true;
}

// Checks run in order (magic, version, trailer magic, directory bounds, checksum) before any
// directory field is trusted. Each step relies on the earlier ones.
bool MeshFile::Impl::parseDirectory() {
    const std::string p = path.str();
    if (std::memcmp(map, MAGIC, 8) != 0) return fail(p + " is not a mesh file (no mesh-file header)");
    std::memcpy(&version, map + 8, 4);
    if (version < 1 || version > CURRENT_VERSION)
        return fail(p + " has mesh-file version " + std::to_string(version) +
                    ", which this reader does not know");
    // The length check in open guarantees at least 48 bytes, so the trailer lies inside the
    // mapping.
    const unsigned char* tail = map + mapSize - TRAILER_BYTES;
    if (std::memcmp(tail + 24, END_MAGIC, 8) != 0)
        return fail(p + " is truncated (its directory is missing)");
    std::uint64_t dirOffset, dirBytes, checksum;
    std::memcpy(&dirOffset, tail, 8);
    std::memcpy(&dirBytes, tail + 8, 8);
    std::memcpy(&checksum, tail + 16, 8);
    // The directory must end exactly where the trailer begins. For example, in a 1000-byte file
    // the trailer starts at 968, so a 100-byte directory must start at 868.
    if (dirOffset < HEADER_BYTES || dirBytes > mapSize || dirOffset > mapSize - TRAILER_BYTES - dirBytes ||
        dirOffset + dirBytes != mapSize - TRAILER_BYTES)
        return fail(p + " is damaged (its directory lies outside the file)");
    // Sample blocks are not covered by this checksum; compressed ones carry zstd's own frame
    // checksum.
    if (fnv1a(map + dirOffset, dirBytes, fnv1a(map, HEADER_BYTES)) != checksum)
        return fail(p + " is damaged (the checksum of its directory does not match)");

    Cursor c(map + dirOffset, dirBytes);
    std::uint32_t count = 0;
    if (!c.get(flags) || !c.get(count)) return fail(p + " is damaged (short directory)");
    if (count < 1 || count > MAX_SAMPLES) return fail(p + " declares " + std::to_string(count) + " samples");
    // Versions 1 to 3 hold one static sample.
    if (version < 4 && count != 1)
        return fail(p + " is a static mesh-file version but declares " + std::to_string(count) + " samples");
    if (version >= 4) {
        std::uint32_t objLen, mtlLen;
        const unsigned char *objBytes, *mtlBytes;
        if (!c.get(start) || !c.get(period) || !c.get(objLen) || !c.get(mtlLen) ||
            !c.bytes(objLen, objBytes) || !c.bytes(mtlLen, mtlBytes))
            return fail(p + " is damaged (short directory)");
        if (period < 0) return fail(p + " declares a negative sample period");
        // The names are copied out of the mapping, so they do not depend on it.
        objectName.assign(reinterpret_cast<const char*>(objBytes), objLen);
        materialName.assign(reinterpret_cast<const char*>(mtlBytes), mtlLen);
    }
    if (version >= 5) {
        std::uint32_t reserved;
        if (!c.get(units) || !c.get(reserved)) return fail(p + " is damaged (short directory)");
        // A non-finite value is treated as 0, meaning no units.
        if (!std::isfinite(units)) units = 0.f;
    }
    entries.resize(count);
    for (Entry& e : entries) {
        if (!c.get(e.offset) || !c.get(e.stored) || !c.get(e.raw))
            return fail(p + " is damaged (short directory)");
        if (version >= 2) {
            for (float& v : e.box.min)
                if (!c.get(v)) return fail(p + " is damaged (short directory)");
            for (float& v : e.box.max)
                if (!c.get(v)) return fail(p + " is damaged (short directory)");
            e.hasBox = true;
        }
        if (version >= 3) {
            std::uint32_t reserved;
            if (!c.get(e.compression) || !c.get(reserved)) return fail(p + " is damaged (short directory)");
            // Only 0 (none) and 1 (zstd) exist, and version 3 requires every block to be
            // compressed. Versions 1 and 2 have no such field, so compression stays 0.
            if (e.compression > 1 || (version == 3 && e.compression != 1))
                return fail(p + " declares an unknown compression " + std::to_string(e.compression));
        }
        if (version >= 4) {
            std::uint32_t reserved;
            if (!c.get(e.cloudOffset) || !c.get(e.cloudCount) || !c.get(reserved))
                return fail(p + " is damaged (short directory)");
            // A cloud must lie between the header and the directory at 16 bytes per point. For
            // example, cloudOffset 900 with dirOffset 1000 allows at most 6 points. The product is
            // taken in 64 bits from a u32.
            if (e.cloudCount > 0 && (e.cloudOffset < HEADER_BYTES || e.cloudOffset > dirOffset ||
                                     std::uint64_t(e.cloudCount) * 16 > dirOffset - e.cloudOffset))
                return fail(p + " is damaged (a point cloud lies outside the file)");
        }
        // Same rule for the stored block: it must end at or before the directory.
        if (e.offset < HEADER_BYTES || e.offset > dirOffset || e.stored > dirOffset - e.offset)
            return fail(p + " is truncated or damaged (a sample lies outside the file)");
        if (e.compression == 0 && e.raw != e.stored)
            return fail(p + " is damaged (a sample's sizes disagree)");
        // Caps the buffer that block() will allocate for decompression.
        if (e.compression == 1 && e.raw > std::max<std::uint64_t>(e.stored, 1024) * MAX_COMPRESSION_RATIO)
            return fail(p + " is damaged (a compressed sample declares an implausible size)");
    }
    // The directory's length must match its fields exactly; leftover bytes mean a layout this
    // reader does not expect.
    if (c.left() != 0) return fail(p + " is damaged (unexpected bytes after its directory)");
    return true;
}

// Index must be below entries.size(). An uncompressed block is a pointer into the mapping and
// leaves buffer untouched. A compressed one is decompressed into buffer, so data is valid only
// while buffer lives unchanged.
bool MeshFile::Impl::block(std::size_t index, std::vector<unsigned char>& buffer, const unsigned char*& data,
                           std::size_t& size, std::string& why) const {
    const Entry& e = entries[index];
    if (e.compression == 0) {
        data = map + e.offset;
        size = std::size_t(e.stored);
        return true;
    }
    // The size the frame declares must equal the directory's raw size before anything is
    // allocated.
    const unsigned long long declared = ZSTD_getFrameContentSize(map + e.offset, std::size_t(e.stored));
    if (declared != e.raw) {
        why = "sample " + std::to_string(index) + " is damaged (its compressed size does not match)";
        return false;
    }
    // raw was bounded by the ratio check in parseDirectory.
    buffer.resize(std::size_t(e.raw));
    const std::size_t got =
        ZSTD_decompress(buffer.data(), buffer.size(), map + e.offset, std::size_t(e.stored));
    if (ZSTD_isError(got) || got != e.raw) {
        why = "sample " + std::to_string(index) + " is damaged (" +
              (ZSTD_isError(got) ? std::string(ZSTD_getErrorName(got)) : std::string("short data")) + ")";
        return false;
    }
    data = buffer.data();
    size = got;
    return true;
}

// Points out at the arrays inside data without copying them. The exception is version-1 faces,
// which are rebuilt in converted, so out is usable only while both data and converted live.
// Indices are checked before success is reported.
bool MeshFile::Impl::parseBlock(const unsigned char* data, std::size_t size, SampleRef& out,
                                std::vector<FaceRecord>& converted, std::string& why) const {
    Cursor c(data, size);
    std::uint32_t verts = 0, normals = 0, faces = 0, channels = 0;
    if (!c.get(verts) || (version >= 2 && !c.get(normals)) || !c.get(faces) || !c.get(channels)) {
        why = "a sample block is cut short";
        return false;
    }
    if (channels > MAX_CHANNELS) {
        why = "a sample declares " + std::to_string(channels) + " map channels";
        return false;
    }
    std::vector<std::pair<std::int32_t, std::uint32_t>> table(channels);
    for (auto& [channel, count] : table)
        if (!c.get(channel) || !c.get(count) || channel < -2 || channel >= 100) {
            why = "a sample's map-channel table is damaged";
            return false;
        }
    const unsigned char* p;
    // Each array starts on a 16-byte boundary counted from the block start, matching the writer's
    // align16. It leaves p at the array's first byte.
    auto array = [&](std::size_t bytes) { return c.align(16) && c.bytes(bytes, p); };
    const std::size_t faceBytes = version >= 2 ? 32 : 20;
    if (!array(std::size_t(verts) * 12)) goto shortBlock;
    out.vertCount = verts;
    out.verts = reinterpret_cast<const float*>(p);
    if (!array(std::size_t(normals) * 12)) goto shortBlock;
    out.normalCount = normals;
    out.normals = reinterpret_cast<const float*>(p);
    if (!array(std::size_t(faces) * faceBytes)) goto shortBlock;
    out.faceCount = faces;
    if (version >= 2) {
        out.faces = reinterpret_cast<const FaceRecord*>(p);
    } else {
        // A version-1 face is 20 bytes: three vertex indices, a smoothing group and flags. Normal
        // indices become zero, and the missing normals keep checkIndices from testing them.
        converted.resize(faces);
        for (std::size_t i = 0; i < faces; ++i) {
            std::uint32_t w[5];
            std::memcpy(w, p + i * 20, 20);
            converted[i] = FaceRecord{{w[0], w[1], w[2]}, {0, 0, 0}, w[3], w[4]};
        }
        out.faces = converted.data();
    }
    // For each channel in table order: its map vertices, then one MapFace per face.
    for (auto [channel, count] : table) {
        SampleRef::Channel ch{channel, count, nullptr, nullptr};
        if (!array(std::size_t(count) * 12)) goto shortBlock;
        ch.verts = reinterpret_cast<const float*>(p);
        if (!array(std::size_t(faces) * 12)) goto shortBlock;
        ch.faces = reinterpret_cast<const MapFace*>(p);
        out.channels.push_back(ch);
    }
    if (std::string bad = out.checkIndices(); !bad.empty()) {
        why = bad;
        return false;
    }
    return true;
// The one exit for every array that runs past the block. out may already hold some pointers by
// then.
shortBlock:
    why = "a sample block is shorter than the arrays it declares";
    return false;
}

MeshFile::MeshFile(const String& path) : mImpl(std::make_unique<Impl>()) { mImpl->path = path; }
MeshFile::~MeshFile() = default;

// Always returns an object, even when opening fails. Callers check valid() and errorMessage().
std::unique_ptr<MeshFile> MeshFile::create(const String& path) {
    std::unique_ptr<MeshFile> f(new MeshFile(path));
    f->mImpl->open();
    return f;
}

bool MeshFile::valid() const { return mImpl->valid; }
String MeshFile::errorMessage() const { return String(mImpl->error); }
const String& MeshFile::path() const { return mImpl->path; }
// Zero for an invalid file, which makes readSample and boundingBox reject every index.
int MeshFile::sampleCount() {
    if (!mImpl->valid) return 0;
    return mImpl->isObj ? 1 : int(mImpl->entries.size());
}
std::int64_t MeshFile::startTime() { return mImpl->valid ? mImpl->start : 0; }
std::int64_t MeshFile::samplePeriod() { return mImpl->valid ? mImpl->period : 0; }
bool MeshFile::topologyChanges() const { return mImpl->valid && (mImpl->flags & 1u); }
float MeshFile::units() { return mImpl->valid ? mImpl->units : 0.f; }
String MeshFile::originalObjectName() { return mImpl->valid ? String(mImpl->objectName) : String(); }
String MeshFile::originalMaterialName() { return mImpl->valid ? String(mImpl->materialName) : String(); }
const String& MeshFile::writeError() const { return mImpl->writeError; }

// An OBJ sample is copied from the parsed data. A container sample is decompressed and parsed on
// each call into local buffers, then copied into out by fill before those buffers go away. A
// failure replaces error but leaves valid unchanged.
bool MeshFile::readSample(int index, Abstract::MeshSnapshot& out) {
    if (index < 0 || index >= sampleCount()) return false;
    if (mImpl->isObj) {
        SampleRef::of(mImpl->obj).fill(out);
        return true;
    }
    std::vector<unsigned char> buffer;
    std::vector<FaceRecord> converted;
    const unsigned char* data;
    std::size_t size;
    SampleRef ref;
    std::string why;
    if (!mImpl->block(std::size_t(index), buffer, data, size, why) ||
        !mImpl->parseBlock(data, size, ref, converted, why)) {
        // A damaged sample is reported once the caller asks for the reason; the directory was sound.
        mImpl->error = mImpl->path.str() + ": " + why;
        return false;
    }
    ref.fill(out);
    return true;
}

// Versions 2 and later return the stored box. Version 1 reads and parses the block. An index out
// of range, or a damaged block, gives a default box.
MeshBox MeshFile::boundingBox(int index) {
    if (index < 0 || index >= sampleCount()) return {};
    if (mImpl->isObj) return mImpl->objBox;
    const Entry& e = mImpl->entries[std::size_t(index)];
    if (e.hasBox) return e.box;
    // Version 1 stores no box: the sample's own vertices give it.
    std::vector<unsigned char> buffer;
    std::vector<FaceRecord> converted;
    const unsigned char* data;
    std::size_t size;
    SampleRef ref;
    std::string why;
    if (!mImpl->block(std::size_t(index), buffer, data, size, why) ||
        !mImpl->parseBlock(data, size, ref, converted, why))
        return {};
    return ref.box();
}

// Appends to out, keeping what it held, four floats per point copied straight from the mapping.
// For example, 3 points added to an empty out give 12 floats, each multiplied by scale when scale
// is not 1.
bool MeshFile::pointCloud(int index, float scale, std::vector<float>& out) const {
    if (!mImpl->valid || mImpl->isObj || index < 0 || std::size_t(index) >= mImpl->entries.size())
        return false;
    const Entry& e = mImpl->entries[std::size_t(index)];
    if (e.cloudCount == 0) return false;
    const std::size_t first = out.size();
    out.resize(first + std::size_t(e.cloudCount) * 4);
    std::memcpy(out.data() + first, mImpl->map + e.cloudOffset, std::size_t(e.cloudCount) * 16);
    if (scale != 1.f)
        for (std::size_t i = first; i < out.size(); ++i)
            out[i] *= scale;
    return true;
}

// Writes the newest version.
WriteResult MeshFile::write(Abstract::Mesh& source, bool compress) {
    return write(source, CURRENT_VERSION, compress);
}

// Writes the header, then each sample's block at a 64-byte offset, followed by its point cloud
// when it has one. The directory and trailer come last, then commit. The result is then reopened
// so this object reads what it wrote. Cancelled means the source stopped mid-way; Failed carries a
// reason in writeError.
WriteResult MeshFile::write(Abstract::Mesh& source, std::uint32_t version, bool compress) {
    Impl& m = *mImpl;
    m.writeError = String();
    auto failed = [&](std::string why) {
        m.writeError = String(std::move(why));
        return WriteResult::Failed;
    };
    if (version < 1 || version > CURRENT_VERSION) return failed("unknown mesh-file version");
    // Version 3 readers reject uncompressed blocks, so compression is forced.
    if (version == 3) compress = true;
    const int count = source.sampleCount();
    if (count < 1 || std::uint32_t(count) > MAX_SAMPLES) return failed("the mesh has no samples to write");
    if (version < 4 && count != 1) return failed("this mesh-file version holds one sample only");

    // Read everything the source offers up front, before the file is touched.
    const std::int64_t start = source.startTime(), period = source.samplePeriod();
    const std::string objName = source.originalObjectName().str(),
                      mtlName = source.originalMaterialName().str();
    const float units = source.units();
    if (period < 0) return failed("the sample period is negative");

    std::unique_ptr<fileio::SafeFile> out;
    try {
        out = std::make_unique<fileio::SafeFile>(m.path.str());
    } catch (const fileio::FileError& e) {
        return failed(e.what());
    }
    // Entries are filled as blocks are written; the directory follows once all offsets are known.
    std::vector<Entry> entries(static_cast<std::size_t>(count));
    std::uint64_t written = 0;
    std::uint32_t flags = 0;
    std::uint64_t firstTopology = 0;
    Bytes header;
    header.raw(MAGIC, 8);
    header.put(version);
    header.put(std::uint32_t(0));
    // The context exists only when compressing. CtxFree releases it on every return, and
    // ZSTD_freeCCtx accepts null. The checksum flag adds the frame checksum that the reader's
    // decompression verifies.
    ZSTD_CCtx* cctx = compress ? ZSTD_createCCtx() : nullptr;
    struct CtxFree {
        ZSTD_CCtx* c;
        ~CtxFree() { ZSTD_freeCCtx(c); }
    } ctxFree{cctx};
    if (cctx) {
        ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, 3);
        ZSTD_CCtx_setParameter(cctx, ZSTD_c_checksumFlag, 1);
    }
    try {
        out->write(header.b.data(), header.b.size());
        written = header.b.size();
        // Writes zeros up to the next multiple of 64 of the file offset: written 16 gets 48 zeros
        // and reaches 64.
        auto pad = [&] {
            static const unsigned char zeros[64] = {};
            const std::size_t n = std::size_t((64 - written % 64) % 64);
            out->write(zeros, n);
            written += n;
        };
        std::vector<unsigned char> packed;
        std::vector<float> cloud;
        for (int i = 0; i < count; ++i) {
            detail::CollectSnapshot snap;
            // A source that stops returns Cancelled, not Failed, and nothing is committed in this
            // call.
            if (!source.readSample(i, snap)) {
                m.writeError = String("the source stopped at sample " + std::to_string(i));
                return WriteResult::Cancelled;
            }
            SampleData& d = snap.data;
            // Sorting by channel number makes the file independent of the order in which the
            // snapshot received its channels.
            std::sort(d.channels.begin(), d.channels.end(),
                      [](const auto& a, const auto& b) { return a.channel < b.channel; });
            // A channel created after some faces has too few map faces; zero map faces fill it to
            // one per face, as the block layout needs.
            for (auto& ch : d.channels)
                ch.faces.resize(d.faces.size(), MapFace{{0, 0, 0}});
            // Version 1 has no normal count or normal array, so normals are dropped.
            if (version < 2) d.normals.clear();
            SampleRef ref = SampleRef::of(d);
            // Checked before writing, so a file is never written with indices its own reader would
            // reject.
            if (std::string bad = ref.checkIndices(); !bad.empty())
                return failed("sample " + std::to_string(i) + ": " + bad);
            // The block goes to the file from the sample's own arrays, a small header and padding
            // between them: a whole copy of it first cost as much as the write itself.
            Bytes head;
            head.put(std::uint32_t(ref.vertCount));
            if (version >= 2) head.put(std::uint32_t(ref.normalCount));
            head.put(std::uint32_t(ref.faceCount));
            head.put(std::uint32_t(d.channels.size()));
            for (const auto& ch : d.channels) {
                head.put(std::int32_t(ch.channel));
                head.put(std::uint32_t(ch.verts.size() / 3));
            }
            // Padding the header to 16 bytes puts the vertices on the boundary where the reader's
            // align(16) looks for them.
            head.align(16);
            static const unsigned char zeros[16] = {};
            std::vector<std::pair<const unsigned char*, std::size_t>> pieces;
            std::size_t blockSize = 0;
            // Records each piece by pointer and adds its size. The pointers refer to d, head,
            // oldFaces or zeros, all of which live until the pieces are written in this iteration.
            auto add = [&](const void* data, std::size_t n) {
                if (n > 0) pieces.emplace_back(static_cast<const unsigned char*>(data), n);
                blockSize += n;
            };
            // Pads relative to the block start, matching Cursor::align in parseBlock.
            auto align16 = [&] { add(zeros, (16 - blockSize % 16) % 16); };
            add(head.b.data(), head.b.size());
            add(d.verts.data(), d.verts.size() * 4);
            align16();
            add(d.normals.data(), d.normals.size() * 4);
            align16();
            Bytes oldFaces;
            // Builds the 20-byte version-1 face: 12 bytes of vertex indices, then the smoothing
            // group and flags, as parseBlock rebuilds it.
            if (version < 2) {
                oldFaces.b.reserve(20 * d.faces.size());
                for (const FaceRecord& f : d.faces) {
                    oldFaces.raw(f.v, 12);
                    oldFaces.put(f.smGroup);
                    oldFaces.put(f.flags);
                }
            }
            const auto* faceBytes =
                version >= 2 ? reinterpret_cast<const unsigned char*>(d.faces.data()) : oldFaces.b.data();
            const std::size_t faceSize =
                version >= 2 ? d.faces.size() * sizeof(FaceRecord) : oldFaces.b.size();
            add(faceBytes, faceSize);
            // Hashes the leading 16 header bytes (the counts), the faces and every channel's map
            // faces, but no positions. Two samples that differ only in vertex positions hash alike
            // and leave the flag clear.
            std::uint64_t topology = hashWords(head.b.data(), 16, 0);
            topology = hashWords(faceBytes, faceSize, topology);
            for (const auto& ch : d.channels) {
                align16();
                add(ch.verts.data(), ch.verts.size() * 4);
                align16();
                add(ch.faces.data(), ch.faces.size() * sizeof(MapFace));
                topology = hashWords(reinterpret_cast<const unsigned char*>(ch.faces.data()),
                                     ch.faces.size() * sizeof(MapFace), topology);
            }
            // Bit 0 is set as soon as any sample's topology differs from the first.
            if (i == 0)
                firstTopology = topology;
            else if (topology != firstTopology)
                flags |= 1u;

            Entry& e = entries[std::size_t(i)];
            e.raw = blockSize;
            // Joins the pieces into one buffer, compresses it, and replaces the pieces with the
            // single compressed range. e.raw keeps the uncompressed size the reader checks
            // against.
            if (cctx) {
                Bytes whole;
                whole.b.reserve(blockSize);
                for (const auto& [data, n] : pieces)
                    whole.raw(data, n);
                packed.resize(ZSTD_compressBound(whole.b.size()));
                const std::size_t n =
                    ZSTD_compress2(cctx, packed.data(), packed.size(), whole.b.data(), whole.b.size());
                if (ZSTD_isError(n))
                    return failed(std::string("compression failed: ") + ZSTD_getErrorName(n));
                pieces.assign(1, {packed.data(), n});
                blockSize = n;
                e.compression = 1;
            }
            // Aligns the block to a 64-byte file offset before its offset is recorded.
            pad();
            e.offset = written;
            e.stored = blockSize;
            for (const auto& [data, n] : pieces)
                out->write(data, n);
            written += blockSize;
            // Taken from the source for every version, but only versions 2 and later write it.
            e.box = source.boundingBox(i);
            cloud.clear();
            // Written only for version 4 and later, and only with at least one whole point. A
            // partial point is dropped: 10 floats give 2 points and 8 floats written.
            if (version >= 4 && source.pointCloud(i, cloud) && cloud.size() >= 4) {
                pad();
                e.cloudOffset = written;
                e.cloudCount = std::uint32_t(cloud.size() / 4);
                out->write(cloud.data(), std::size_t(e.cloudCount) * 16);
                written += std::uint64_t(e.cloudCount) * 16;
            }
        }
        // Mirrors parseDirectory field by field and version by version; the two must change
        // together.
        Bytes dir;
        dir.put(flags);
        dir.put(std::uint32_t(count));
        if (version >= 4) {
            dir.put(start);
            dir.put(period);
            dir.put(std::uint32_t(objName.size()));
            dir.put(std::uint32_t(mtlName.size()));
            dir.raw(objName.data(), objName.size());
            dir.raw(mtlName.data(), mtlName.size());
        }
        if (version >= 5) {
            // A non-finite value is written as 0, meaning no units.
            dir.put(std::isfinite(units) ? units : 0.f);
            dir.put(std::uint32_t(0));
        }
        for (const Entry& e : entries) {
            dir.put(e.offset);
            dir.put(e.stored);
            dir.put(e.raw);
            if (version >= 2) {
                for (float v : e.box.min)
                    dir.put(v);
                for (float v : e.box.max)
                    dir.put(v);
            }
            if (version >= 3) {
                dir.put(e.compression);
                dir.put(std::uint32_t(0));
            }
            if (version >= 4) {
                dir.put(e.cloudOffset);
                dir.put(e.cloudCount);
                dir.put(std::uint32_t(0));
            }
        }
        Bytes trailer;
        // written now equals the directory's offset, since the directory follows the last block or
        // cloud directly.
        trailer.put(written);
        trailer.put(std::uint64_t(dir.b.size()));
        // Same chain as the reader: header first, then directory.
        trailer.put(fnv1a(dir.b.data(), dir.b.size(), fnv1a(header.b.data(), header.b.size())));
        trailer.raw(END_MAGIC, 8);
        out->write(dir.b.data(), dir.b.size());
        out->write(trailer.b.data(), trailer.b.size());
        // A mapping of the previous file stays readable after the rename (it holds the old inode).
        out->commit();
    } catch (const fileio::FileError& e) {
        return failed(e.what());
    } catch (const std::bad_alloc&) {
        return failed("out of memory while writing " + m.path.str());
    }
    // Reopen what was written, so this object reads the new file.
    Impl fresh;
    fresh.path = m.path;
    fresh.open();
    String keep = m.writeError;
    // The swap moves this object's old mapping into fresh, whose destructor unmaps it when write
    // returns.
    std::swap(m.map, fresh.map);
    std::swap(m.mapSize, fresh.mapSize);
    m.valid = fresh.valid;
    m.error = fresh.error;
    m.version = fresh.version;
    m.flags = fresh.flags;
    m.start = fresh.start;
    m.period = fresh.period;
    m.units = fresh.units;
    m.objectName = fresh.objectName;
    m.materialName = fresh.materialName;
    m.entries = fresh.entries;
    m.isObj = fresh.isObj;
    m.obj = std::move(fresh.obj);
    m.objBox = fresh.objBox;
    m.writeError = keep;
    // A committed file that fails to read back is still reported as Failed, with the reader's
    // reason.
    if (!m.valid) return failed("the written file does not read back: " + m.error);
    return WriteResult::Ok;
}

} // namespace Quenra::Io
