// Private to the mesh-file code: one sample held in memory, and a read-only view of a sample
// wherever its arrays live (a mapped file, a decompressed block, memory).
#pragma once
#include <quenra/MeshFile.h>
#include <string>
#include <string_view>
#include <vector>

namespace Quenra::Io::detail {

struct SampleData {
    struct Channel {
        int channel = 0;
        std::vector<float> verts; // three floats each
        std::vector<MapFace> faces;
    };
    std::vector<float> verts;
    std::vector<float> normals;
    std::vector<FaceRecord> faces;
    std::vector<Channel> channels;
};

struct SampleRef {
    struct Channel {
        int channel;
        std::size_t vertCount;
        const float* verts;
        const MapFace* faces;
    };
    std::size_t vertCount = 0, normalCount = 0, faceCount = 0;
    const float* verts = nullptr;
    const float* normals = nullptr;
    const FaceRecord* faces = nullptr;
    std::vector<Channel> channels;

    static SampleRef of(const SampleData& d);
    /// Empty when every index lies in its array, else what is wrong.
    std::string checkIndices() const;
    void fill(Abstract::MeshSnapshot& out) const;
    MeshBox box() const;
};

/// A snapshot that keeps what it is given (the writer's sink).
class CollectSnapshot : public Abstract::MeshSnapshot {
public:
    SampleData data;
    ArrayView setVertexCount(std::size_t count) override;
    ArrayView setNormalCount(std::size_t count) override;
    ArrayView setMapChannel(int channel, std::size_t count) override;
    void addFace(const FaceRecord& face, const MapFace* mapFaces) override;
    void addFaces(std::size_t count, const FaceRecord* faces, const MapFace* const* channelFaces) override;
    ArrayView vertices() override;
    ArrayView normals() override;
    ArrayView mapVertices(int channel) override;
    int mapChannelCount() const override { return int(data.channels.size()); }
};

/// Parses Wavefront OBJ text into one sample; on failure returns false with the reason in error.
/// objectName and materialName receive the first object (or group) and material named.
bool parseObj(std::string_view text, SampleData& out, std::string& objectName, std::string& materialName,
              std::string& error);

} // namespace Quenra::Io::detail
