#pragma once
#include <quenra/String.h>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Quenra::Io {

/// A run of elements somewhere in memory: base address, bytes from one element to the next, count.
/// Mesh arrays hold three floats per element (stride 12 when packed).
struct ArrayView {
    void* base = nullptr;
    std::size_t stride = 12;
    std::size_t count = 0;

    float* at(std::size_t i) const { return reinterpret_cast<float*>(static_cast<char*>(base) + i * stride); }
};

/// One triangle: indices into the sample's vertices and normals (normal indices are ignored when the
/// sample has no normals), its smoothing groups and its flags (edge visibility in the low bits,
/// material id in the upper 16 bits, as the host stores them).
struct FaceRecord {
    std::uint32_t v[3];
    std::uint32_t n[3];
    std::uint32_t smGroup;
    std::uint32_t flags;
};
static_assert(sizeof(FaceRecord) == 32);

/// Corner indices of one face into one map channel's vertices.
struct MapFace {
    std::uint32_t t[3];
};

/// Axis-aligned box; empty when min lies above max (the empty box is +inf / -inf).
struct MeshBox {
    float min[3] = {INFINITY, INFINITY, INFINITY};
    float max[3] = {-INFINITY, -INFINITY, -INFINITY};
    bool isEmpty() const { return min[0] > max[0] || min[1] > max[1] || min[2] > max[2]; }
    void add(const float* p) {
        for (int i = 0; i < 3; ++i) {
            if (p[i] < min[i]) min[i] = p[i];
            if (p[i] > max[i]) max[i] = p[i];
        }
    }
};

namespace Abstract {

/// Sink of one sample being read. The reader announces counts and fills the arrays the sink hands
/// back; map channels are announced in increasing channel order, and faces come last.
class MeshSnapshot {
public:
    virtual ~MeshSnapshot() = default;
    virtual ArrayView setVertexCount(std::size_t count) = 0;
    virtual ArrayView setNormalCount(std::size_t count) = 0;
    /// Switches the channel on; an empty view for a count below 1.
    virtual ArrayView setMapChannel(int channel, std::size_t count) = 0;
    /// mapFaces holds one entry per channel switched on, in the order they were switched on.
    virtual void addFace(const FaceRecord& face, const MapFace* mapFaces) = 0;
    virtual ArrayView vertices() = 0;
    virtual ArrayView normals() = 0;
    virtual ArrayView mapVertices(int channel) = 0;
    virtual int mapChannelCount() const = 0;
    /// Many faces at once: channelFaces[c][i] is face i of the c-th channel switched on. Sinks that
    /// store faces contiguously override it; the default adds them one by one.
    virtual void addFaces(std::size_t count, const FaceRecord* faces, const MapFace* const* channelFaces);
};

/// Source of a mesh to write: samples over time, their boxes and point clouds, names and units.
class Mesh {
public:
    virtual ~Mesh() = default;
    /// Time of the first sample and time between samples, in microseconds.
    virtual std::int64_t startTime() = 0;
    virtual std::int64_t samplePeriod() = 0;
    virtual int sampleCount() = 0;
    /// False when the sample cannot be given (the user cancelled, or it could not be read).
    virtual bool readSample(int index, MeshSnapshot& out) = 0;
    virtual MeshBox boundingBox(int index) = 0;
    /// Appends the sample's precomputed surface points (x, y, z, w: four floats each); false when
    /// there are none.
    virtual bool pointCloud(int index, std::vector<float>& out) = 0;
    virtual String originalObjectName() = 0;
    virtual String originalMaterialName() = 0;
    /// How many of the mesh's length units make one meter; 0 or less: no unit.
    virtual float units() = 0;
};

} // namespace Abstract

/// Result of MeshFile::write.
enum class WriteResult { Ok = 0, Failed = 1, Cancelled = 2 };

/// A mesh file on disk. create() opens the file and reads its directory (a missing or damaged file
/// gives an object that is not valid, with the reason in errorMessage()); samples are read on demand.
/// Formats by extension: ".obj" (Wavefront, one static sample) and the container ".qgeo" with its
/// earlier versions ".qmesh", ".qbin", ".qzmesh" and ".qproxy" (recognised by their header, whatever
/// their name). Reading is safe from several threads at once; writing is not.
class MeshFile : public Abstract::Mesh {
public:
    /// Version of the container that write() produces.
    static constexpr std::uint32_t CURRENT_VERSION = 5;

    static std::unique_ptr<MeshFile> create(const String& path);
    ~MeshFile() override;

    bool valid() const;
    /// Why the file is not valid, or why the last sample read failed (a damaged block); empty when
    /// nothing failed. Callers show it after "Error: ".
    String errorMessage() const;
    const String& path() const;

    int sampleCount() override;
    std::int64_t startTime() override;
    std::int64_t samplePeriod() override;
    /// True when the samples do not share one topology (so they cannot be blended).
    bool topologyChanges() const;
    bool readSample(int index, Abstract::MeshSnapshot& out) override;
    MeshBox boundingBox(int index) override;
    /// Stored points of a sample, four floats each, multiplied by scale; false when there are none.
    bool pointCloud(int index, float scale, std::vector<float>& out) const;
    bool pointCloud(int index, std::vector<float>& out) override { return pointCloud(index, 1.f, out); }
    float units() override;
    String originalObjectName() override;
    String originalMaterialName() override;

    /// Writes source to this file's path as the current container (through a temporary file renamed
    /// into place: the previous file survives any failure or cancel), then reopens it. Sample blocks
    /// are zstd-compressed when compress is set. The error text tells why a write failed.
    WriteResult write(Abstract::Mesh& source, bool compress = false);
    /// The same with an older container version (1 to 5): for converting tools and tests.
    WriteResult write(Abstract::Mesh& source, std::uint32_t version, bool compress);
    const String& writeError() const;

    struct Impl;

private:
    explicit MeshFile(const String& path);
    std::unique_ptr<Impl> mImpl;
};

} // namespace Quenra::Io
