// Mesh files: one sample of a 2-million-triangle file read into reused buffers beside a copy of the
// same bytes; the same mesh imported from OBJ text beside tinyobjloader on the same file; a file
// written beside writing the same bytes through the same safe writer. Medians of alternated runs.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <fileio/SafeFile.h>
#include <quenra/MeshFile.h>
#include <tiny_obj_loader.h>
#include <unistd.h>
#include "BenchSupport.h"

using namespace Quenra::Io;

namespace {

constexpr int GRID = 1000; // quads per side: 2 000 000 triangles, 1 002 001 vertices

// A wavy grid with normals and one texture channel, as a mesh source.
class Grid : public Abstract::Mesh {
public:
    // Flat xyz triples, one per grid point in row-major order at index j * (GRID + 1) + i; uvs
    // keep a zero third component, and every normal is (0, 0, 1) whatever the height.
    std::vector<float> verts, normals, uvs;
    // Two entries per quad, kept parallel: faces[k] and uvFaces[k] describe the same triangle.
    std::vector<FaceRecord> faces;
    std::vector<MapFace> uvFaces;
    Grid() {
        const int n = GRID + 1;
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                const float x = float(i) / GRID, y = float(j) / GRID;
                verts.insert(verts.end(), {x, y, 0.05f * std::sin(20 * x) * std::cos(15 * y)});
                normals.insert(normals.end(), {0.f, 0.f, 1.f});
                uvs.insert(uvs.end(), {x, y, 0.f});
            }
        for (int j = 0; j < GRID; ++j)
            for (int i = 0; i < GRID; ++i) {
                // The quad's corners: b is right of a, d one row up and c diagonal. For i = j = 0
                // they are 0, 1, 1002 and 1001; for the last quad c is 999 * 1001 + 999 + 1002 =
                // 1,002,000, the last vertex.
                const std::uint32_t a = std::uint32_t(j * n + i), b = a + 1, c = a + std::uint32_t(n) + 1,
                                    d = a + std::uint32_t(n);
                // Both triangles share the a–c diagonal; the normal indices repeat the vertex
                // indices because there is one normal per vertex.
                faces.push_back({{a, b, c}, {a, b, c}, 1, 3});
                faces.push_back({{c, d, a}, {c, d, a}, 1, 6});
                // The texture faces repeat the vertex indices too, one uv per vertex.
                uvFaces.push_back({{a, b, c}});
                uvFaces.push_back({{c, d, a}});
            }
    }
    // One sample at time zero, with no period to step through.
    std::int64_t startTime() override { return 0; }
    std::int64_t samplePeriod() override { return 0; }
    int sampleCount() override { return 1; }
    // Each array is copied as raw 4-byte floats into the view the snapshot returns after sizing it
    // to size/3 elements; addFaces takes one MapFace array pointer per map channel, and this mesh
    // has one.
    bool readSample(int, Abstract::MeshSnapshot& out) override {
        std::memcpy(out.setVertexCount(verts.size() / 3).base, verts.data(), verts.size() * 4);
        std::memcpy(out.setNormalCount(normals.size() / 3).base, normals.data(), normals.size() * 4);
        std::memcpy(out.setMapChannel(1, uvs.size() / 3).base, uvs.data(), uvs.size() * 4);
        const MapFace* channel = uvFaces.data();
        out.addFaces(faces.size(), faces.data(), &channel);
        return true;
    }
    MeshBox boundingBox(int) override { return {}; }
    bool pointCloud(int, std::vector<float>&) override { return false; }
    Quenra::String originalObjectName() override { return "Grid"; }
    Quenra::String originalMaterialName() override { return "[none]"; }
    float units() override { return 1.f; }
};

// A sink whose buffers are reused from one read to the next, as a renderer's would be.
class Sink : public Abstract::MeshSnapshot {
public:
    std::vector<float> verts, norms, uvs;
    std::vector<FaceRecord> faces;
    std::vector<MapFace> uvFaces;
    // Resizes to 3n floats and returns a view of n elements 12 bytes apart. A later read of the
    // same mesh resizes to the same length, which keeps the storage, so timed reads do not
    // reallocate.
    ArrayView setVertexCount(std::size_t n) override {
        verts.resize(3 * n);
        return {verts.data(), 12, n};
    }
    ArrayView setNormalCount(std::size_t n) override {
        norms.resize(3 * n);
        return {norms.data(), 12, n};
    }
    ArrayView setMapChannel(int, std::size_t n) override {
        uvs.resize(3 * n);
        return {uvs.data(), 12, n};
    }
    // Per-face path: keeps only the first channel's map face.
    void addFace(const FaceRecord& f, const MapFace* m) override {
        faces.push_back(f);
        uvFaces.push_back(m[0]);
    }
    // Bulk path: sizes both arrays, then copies them as raw bytes, taking only the first channel's
    // face array.
    void addFaces(std::size_t n, const FaceRecord* f, const MapFace* const* m) override {
        faces.resize(n);
        uvFaces.resize(n);
        std::memcpy(faces.data(), f, n * sizeof(FaceRecord));
        std::memcpy(uvFaces.data(), m[0], n * sizeof(MapFace));
    }
    ArrayView vertices() override { return {verts.data(), 12, verts.size() / 3}; }
    ArrayView normals() override { return {norms.data(), 12, norms.size() / 3}; }
    ArrayView mapVertices(int) override { return {uvs.data(), 12, uvs.size() / 3}; }
    int mapChannelCount() const override { return 1; }
};

template <class F>
double seconds(F&& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Positions, then only u and v from the uvs, then normals, then faces with 1-based v/vt/vn where
// vt reuses the vertex index; the first face is written as f 1/1/1 2/2/2 1003/1003/1003.
std::string objText(const Grid& g) {
    std::ostringstream s;
    s.precision(7);
    for (size_t i = 0; i < g.verts.size(); i += 3)
        s << "v " << g.verts[i] << ' ' << g.verts[i + 1] << ' ' << g.verts[i + 2] << '\n';
    for (size_t i = 0; i < g.uvs.size(); i += 3)
        s << "vt " << g.uvs[i] << ' ' << g.uvs[i + 1] << '\n';
    for (size_t i = 0; i < g.normals.size(); i += 3)
        s << "vn " << g.normals[i] << ' ' << g.normals[i + 1] << ' ' << g.normals[i + 2] << '\n';
    for (const FaceRecord& f : g.faces) {
        s << 'f';
        for (int k = 0; k < 3; ++k)
            s << ' ' << f.v[k] + 1 << '/' << f.v[k] + 1 << '/' << f.n[k] + 1;
        s << '\n';
    }
    return s.str();
}

} // namespace

int main(int argc, char** argv) {
    using bench::median;
    // One directory per process id, so two runs at once do not share files.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("qmax-bench-mesh-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string qgeo = (dir / "grid.qgeo").string(), obj = (dir / "grid.obj").string();
    Grid grid;
    // The file read below comes from the same writer; any result but Ok ends the run with status
    // 1.
    if (MeshFile::create(qgeo)->write(grid) != WriteResult::Ok) return 1;
    fileio::writeFile(obj, objText(grid));
    // Run count from the first argument, at least 1, so 0 or a non-number becomes 1; 7 without
    // one.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;

    // One sample read beside a copy of the same bytes (buffers reused by both).
    {
        auto file = MeshFile::create(qgeo);
        Sink sink;
        file->readSample(0, sink); // first touch of the sink's buffers and of the mapping
        // Bytes the sink holds after a read, each float counted as 4 bytes; the vertices, normals
        // and uvs alone are 9 * 1,002,001 * 4 = 36,072,036 bytes.
        const std::size_t bytes = (sink.verts.size() + sink.norms.size() + sink.uvs.size()) * 4 +
                                  sink.faces.size() * sizeof(FaceRecord) +
                                  sink.uvFaces.size() * sizeof(MapFace);
        // Both buffers are written when constructed, so their pages are touched before the first
        // timed copy.
        std::vector<char> from(bytes, 1), to(bytes, 0);
        std::vector<double> read, copy;
        // Read and copy alternate within each run, so load on the machine weighs on both alike.
        for (int r = 0; r < runs; ++r) {
            read.push_back(seconds([&] { file->readSample(0, sink); }));
            copy.push_back(seconds([&] {
                std::memcpy(to.data(), from.data(), bytes);
                benchmark::DoNotOptimize(to.data());
            }));
        }
        std::printf(
            "read one sample (%zu faces, %.1f MB): %.1f ms | memcpy of the same bytes %.1f ms | ratio %.2f "
            "(goal <= 2)\n",
            sink.faces.size(), bytes / 1e6, median(read) * 1e3, median(copy) * 1e3,
            median(read) / median(copy));
    }
    // OBJ import beside tinyobjloader on the same file.
    {
        std::vector<double> ours, theirs;
        std::size_t faces = 0, theirFaces = 0;
        // At least three runs, else half the requested count: 3 with the default 7.
        for (int r = 0; r < std::max(3, runs / 2); ++r) {
            // Each timing opens the file and fills a new sink, and the other side starts from a
            // new reader, so both include their allocations.
            ours.push_back(seconds([&] {
                auto f = MeshFile::create(obj);
                Sink sink;
                f->readSample(0, sink);
                faces = sink.faces.size();
            }));
            theirs.push_back(seconds([&] {
                tinyobj::ObjReader reader;
                tinyobj::ObjReaderConfig config;
                config.triangulate = true;
                reader.ParseFromFile(obj, config);
                // Reset per run, so the printed count is the last run's, summed over shapes.
                theirFaces = 0;
                for (const auto& shape : reader.GetShapes())
                    theirFaces += shape.mesh.num_face_vertices.size();
            }));
        }
        // Printing both face counts shows whether the two importers agree; the worker figure is
        // the hardware thread count.
        std::printf(
            "OBJ import (%zu / %zu faces, %.0f MB of text, %d workers): %.0f ms | tinyobjloader %.0f ms | "
            "speed-up %.2f (goal >= 2)\n",
            faces, theirFaces, std::filesystem::file_size(obj) / 1e6,
            int(std::thread::hardware_concurrency()), median(ours) * 1e3, median(theirs) * 1e3,
            median(theirs) / median(ours));
    }
    // Writing a file beside writing the same bytes.
    {
        // As large as the written mesh file, so the plain write moves the same number of bytes.
        std::string bytes(std::filesystem::file_size(qgeo), '\1');
        std::vector<double> ours, plain;
        for (int r = 0; r < std::max(3, runs / 2); ++r) {
            // Each run rewrites the mesh file in place; the plain write goes to its own file in
            // the same directory.
            ours.push_back(seconds([&] { MeshFile::create(qgeo)->write(grid); }));
            plain.push_back(seconds([&] { fileio::writeFile((dir / "plain.bin").string(), bytes); }));
        }
        std::printf("write %.0f MB: %.0f ms | the same bytes through the safe writer %.0f ms | ratio %.2f\n",
                    bytes.size() / 1e6, median(ours) * 1e3, median(plain) * 1e3,
                    median(ours) / median(plain));
    }
    std::filesystem::remove_all(dir);
    return 0;
}
