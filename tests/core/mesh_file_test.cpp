/*
 * Tests for RandomStream and for MeshFile: writing binary mesh files at several format versions,
 * reading them back, and parsing OBJ text. MemMesh is an in-memory Abstract::Mesh that
 * MeshFile::write pulls samples from. SampleSink is an Abstract::MeshSnapshot that readSample
 * fills and that take() turns into a Sample, so whole samples can be compared with ==. The write
 * helper reopens the file from disk after writing, so every check reads back what reached the
 * file. Further tests damage files, break writes and feed bad OBJ text, and expect a refusal with
 * a message rather than a crash.
 */
#include <gtest/gtest.h>
#include <quenra/MeshFile.h>
#include <quenra/RandomStream.h>
#include <fileio/SafeFile.h>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include "TempDir.h"

using namespace Quenra;
using namespace Quenra::Io;

namespace {

// One sample as plain arrays.
struct Sample {
    std::vector<float> verts, normals;
    std::vector<FaceRecord> faces;
    // Each channel maps to its map vertices as xyz triples, plus one MapFace per face, in face
    // order.
    std::map<int, std::pair<std::vector<float>, std::vector<MapFace>>> channels;
    bool operator==(const Sample& o) const {
        auto sameFaces = [](const auto& a, const auto& b) {
            // Compares raw bytes, since the records are compared without an operator==; equal
            // means the whole object representation matches.
            return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(a[0])) == 0;
        };
        // With equal channel counts and unique map keys, finding each of this side's channels in o
        // is enough to prove both hold the same set.
        if (verts != o.verts || normals != o.normals || !sameFaces(faces, o.faces) ||
            channels.size() != o.channels.size())
            return false;
        for (const auto& [ch, data] : channels) {
            auto it = o.channels.find(ch);
            if (it == o.channels.end() || data.first != it->second.first ||
                !sameFaces(data.second, it->second.second))
                return false;
        }
        return true;
    }
};

// A snapshot that stores into a Sample, with strided vertex storage to exercise the views' stride.
class SampleSink : public Abstract::MeshSnapshot {
public:
    Sample s;
    // Vertices are stored with a 16-byte stride, and the fourth float stays -1. A reader that
    // ignored the view's stride would misplace coordinates and fail the comparison.
    std::vector<float> padded; // four floats per vertex
    // Channels in the order setMapChannel was called; addFace's m[c] belongs to order[c].
    std::vector<int> order;
    ArrayView setVertexCount(std::size_t n) override {
        // assign resets the storage, so the vertex array reflects only the latest count.
        padded.assign(4 * n, -1.f);
        // Pointer, byte stride, element count.
        return {padded.data(), 16, n};
    }
    ArrayView setNormalCount(std::size_t n) override {
        s.normals.assign(3 * n, 0.f);
        return normals();
    }
    ArrayView setMapChannel(int ch, std::size_t n) override {
        order.push_back(ch);
        // Map vertices are packed three floats apart, so a 12-byte stride.
        s.channels[ch].first.assign(3 * n, 0.f);
        return mapVertices(ch);
    }
    void addFace(const FaceRecord& f, const MapFace* m) override {
        s.faces.push_back(f);
        // m holds one MapFace per announced channel, read in the same order the channels were
        // announced.
        for (std::size_t c = 0; c < order.size(); ++c)
            s.channels[order[c]].second.push_back(m[c]);
    }
    ArrayView vertices() override { return {padded.data(), 16, padded.size() / 4}; }
    ArrayView normals() override { return {s.normals.data(), 12, s.normals.size() / 3}; }
    ArrayView mapVertices(int ch) override {
        auto& v = s.channels[ch].first;
        return {v.data(), 12, v.size() / 3};
    }
    int mapChannelCount() const override { return int(order.size()); }
    // Packs the strided vertices into xyz triples and drops the fourth float. Each call appends
    // again, so a sink gives one take().
    Sample take() {
        for (std::size_t i = 0; i < padded.size(); i += 4)
            s.verts.insert(s.verts.end(), {padded[i], padded[i + 1], padded[i + 2]});
        return s;
    }
};

Sample read(MeshFile& f, int index) {
    SampleSink sink;
    // EXPECT rather than ASSERT, so a failed read still returns whatever the sink received for the
    // comparison.
    EXPECT_TRUE(f.readSample(index, sink)) << f.errorMessage();
    return sink.take();
}

// A mesh source from memory.
class MemMesh : public Abstract::Mesh {
public:
    std::vector<Sample> samples;
    std::vector<std::vector<float>> clouds;
    std::int64_t start = 0, period = 0;
    float unitsPerMeter = 0.f;
    std::string object, material;
    // readSample fails at this index, standing in for a cancelled source; -1 matches no valid
    // index.
    int cancelAt = -1;

    std::int64_t startTime() override { return start; }
    std::int64_t samplePeriod() override { return period; }
    int sampleCount() override { return int(samples.size()); }
    // Feeds the snapshot in this order: vertices, normals, map channels, then faces. std::map
    // visits channels in ascending order, so the per-face MapFace list below is built in the same
    // order the channels were announced.
    bool readSample(int i, Abstract::MeshSnapshot& out) override {
        if (i == cancelAt) return false;
        const Sample& s = samples[std::size_t(i)];
        auto copy = [](const std::vector<float>& from, ArrayView to) {
            // Writes 12 bytes per element through at(k), so the target's stride decides where each
            // triple lands.
            for (std::size_t k = 0; k < to.count; ++k)
                std::memcpy(to.at(k), &from[3 * k], 12);
        };
        copy(s.verts, out.setVertexCount(s.verts.size() / 3));
        copy(s.normals, out.setNormalCount(s.normals.size() / 3));
        for (const auto& [ch, data] : s.channels)
            copy(data.first, out.setMapChannel(ch, data.first.size() / 3));
        for (std::size_t f = 0; f < s.faces.size(); ++f) {
            std::vector<MapFace> m;
            for (const auto& [ch, data] : s.channels)
                m.push_back(data.second[f]);
            out.addFace(s.faces[f], m.data());
        }
        return true;
    }
    // Box over every vertex of sample i.
    MeshBox boundingBox(int i) override {
        MeshBox b;
        const auto& v = samples[std::size_t(i)].verts;
        for (std::size_t k = 0; k < v.size(); k += 3)
            b.add(&v[k]);
        return b;
    }
    bool pointCloud(int i, std::vector<float>& out) override {
        if (std::size_t(i) >= clouds.size()) return false;
        // Appends to out rather than replacing it; indices past the stored clouds report false.
        out.insert(out.end(), clouds[std::size_t(i)].begin(), clouds[std::size_t(i)].end());
        return true;
    }
    String originalObjectName() override { return object; }
    String originalMaterialName() override { return material; }
    float units() override { return unitsPerMeter; }
};

// A quad (two triangles) lifted by z, with normals and two map channels.
Sample quad(float z, bool flip = false) {
    Sample s;
    // Four corners of a unit square at height z.
    s.verts = {0, 0, z, 1, 0, z, 1, 1, z, 0, 1, z};
    s.normals = {0, 0, 1, 0, 0.6f, 0.8f};
    // Two triangles; the top 16 bits of flags differ between them. With flip, the second face
    // becomes {3,3,0}, repeating an index, so its topology differs from the unflipped quad.
    s.faces = {FaceRecord{{0, 1, 2}, {0, 0, 1}, 1, 3 | (2u << 16)},
               FaceRecord{{flip ? 3u : 2u, 3, 0}, {1, 1, 0}, 1, 6}};
    s.channels[1] = {{0, 0, 0, 1, 0, 0, 1, 1, 0}, {MapFace{{0, 1, 2}}, MapFace{{2, 0, 1}}}};
    // Channel 3 has a single map vertex that every corner of every face shares.
    s.channels[3] = {{0.5f, 0.5f, 0.5f}, {MapFace{{0, 0, 0}}, MapFace{{0, 0, 0}}}};
    return s;
}

// Sample i sits at z = i. The period is 1000000 / 30 = 33333 after integer division. Each cloud
// holds two points of four floats.
MemMesh animated(int n, bool changing = false) {
    MemMesh m;
    for (int i = 0; i < n; ++i)
        m.samples.push_back(quad(float(i), changing && i == n - 1));
    m.start = -40000;
    m.period = 1000000 / 30;
    m.unitsPerMeter = 39.37f;
    m.object = "Teapot001";
    m.material = "Chrome";
    for (int i = 0; i < n; ++i)
        m.clouds.push_back({0.5f, 0.5f, float(i), 0.f, 0.25f, 0.75f, float(i), 0.f});
    return m;
}

std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
void spit(const std::filesystem::path& p, const std::string& bytes) {
    // The temporary stream is flushed and closed at the end of the statement.
    std::ofstream(p, std::ios::binary) << bytes;
}

// Writes src, then returns a new MeshFile opened on the same path, so callers see the file as
// stored.
std::unique_ptr<MeshFile> write(const std::filesystem::path& p, MemMesh& src, std::uint32_t version = 5,
                                bool compress = false) {
    auto f = MeshFile::create(p.string());
    EXPECT_EQ(f->write(src, version, compress), WriteResult::Ok) << f->writeError();
    return MeshFile::create(p.string());
}

TEST(RandomStream, SeedsReproduceAndDiffer) {
    RandomStream a(1337), b(1337), c(1338);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(a.next(), b.next());
    EXPECT_NE(RandomStream(1337).next(), c.next());
    // An xorshift state of zero would stay zero forever, so seed 0 must give some other state.
    EXPECT_NE(RandomStream(0).state(), 0u);
    // The step is xorshift64* of the state.
    RandomStream s(7);
    // Repeats one step by hand: three shifts of the state, then a multiply, compared with next().
    std::uint64_t x = s.state();
    x ^= x >> 12;
    x ^= x << 25;
    x ^= x >> 27;
    EXPECT_EQ(s.next(), x * 0x2545F4914F6CDD1DULL);
}

TEST(RandomStream, FloatsCoverTheUnitInterval) {
    EXPECT_EQ(RandomStream::toFloat(0), 0.f);
    // In float, (2^32 - 1) / 2^32 would round up to 1, so the top input must be mapped in a way
    // that stays below 1.
    EXPECT_LT(RandomStream::toFloat(0xFFFFFFFFu), 1.f);
    // 2^31 maps to 0.5, so inputs are scaled by 2^-32.
    EXPECT_FLOAT_EQ(RandomStream::toFloat(0x80000000u), 0.5f);
    RandomStream s(99);
    double sum = 0;
    for (int i = 0; i < 20000; ++i) {
        float f = s.nextFloat();
        ASSERT_GE(f, 0.f);
        ASSERT_LT(f, 1.f);
        sum += f;
    }
    // 20000 uniform draws have a mean within 0.01 of 0.5.
    EXPECT_NEAR(sum / 20000, 0.5, 0.01);
}

// Every version and compression keeps what it can hold; what it cannot hold reads as absent.
TEST(MeshFile, RoundTripByVersion) {
    TempDir dir;
    struct Case {
        std::uint32_t version;
        bool compress;
    };
    for (Case c : {Case{1, false}, Case{2, false}, Case{3, true}, Case{4, false}, Case{4, true},
                   Case{5, false}, Case{5, true}}) {
        SCOPED_TRACE("version " + std::to_string(c.version) + (c.compress ? " compressed" : ""));
        // Versions below 4 are tested with one sample; from 4 on, three.
        MemMesh src = animated(c.version >= 4 ? 3 : 1);
        auto f = write(dir / ("m" + std::to_string(c.version) + std::to_string(c.compress)), src, c.version,
                       c.compress);
        ASSERT_TRUE(f->valid()) << f->errorMessage();
        EXPECT_EQ(f->sampleCount(), int(src.samples.size()));
        EXPECT_FALSE(f->topologyChanges());
        for (int i = 0; i < f->sampleCount(); ++i) {
            Sample expect = src.samples[std::size_t(i)];
            // Version 1 keeps no normals, so expected face normal indices read back as zero.
            if (c.version < 2) {
                expect.normals.clear();
                for (FaceRecord& face : expect.faces)
                    std::fill(face.n, face.n + 3, 0u);
            }
            EXPECT_EQ(read(*f, i), expect);
            MeshBox box = f->boundingBox(i);
            EXPECT_EQ(box.min[2], float(i));
            EXPECT_EQ(box.max[0], 1.f);
            std::vector<float> cloud;
            // Point clouds exist from version 4 on. The expected values are the stored cloud
            // scaled by 2, e.g. 0.25 becomes 0.5 and 0.75 becomes 1.5.
            EXPECT_EQ(f->pointCloud(i, 2.f, cloud), c.version >= 4);
            if (c.version >= 4) {
                EXPECT_EQ(cloud, (std::vector<float>{1, 1, 2.f * i, 0, 0.5f, 1.5f, 2.f * i, 0}));
            }
        }
        // Timing and names exist from version 4, units from version 5; older files report zero or
        // empty.
        EXPECT_EQ(f->startTime(), c.version >= 4 ? src.start : 0);
        EXPECT_EQ(f->samplePeriod(), c.version >= 4 ? src.period : 0);
        EXPECT_EQ(f->originalObjectName(), String(c.version >= 4 ? "Teapot001" : ""));
        EXPECT_EQ(f->originalMaterialName(), String(c.version >= 4 ? "Chrome" : ""));
        EXPECT_EQ(f->units(), c.version >= 5 ? 39.37f : 0.f);
        // Indices one past the end, or negative, must fail.
        EXPECT_FALSE(f->readSample(f->sampleCount(), *std::make_unique<SampleSink>()));
        EXPECT_FALSE(f->readSample(-1, *std::make_unique<SampleSink>()));
    }
}

TEST(MeshFile, TopologyFlagAndCompressionShrinks) {
    TempDir dir;
    MemMesh changing = animated(3, true);
    // The flipped last sample changes topology, so the file is flagged.
    EXPECT_TRUE(write(dir / "c.qgeo", changing)->topologyChanges());
    // A file converted from another (the batch converter's road) keeps everything.
    MemMesh src = animated(4);
    // 2000 unreferenced zero vertices per sample give compression something to shrink; the packed
    // file must come out under a quarter of the plain size.
    for (auto& s : src.samples)
        for (int k = 0; k < 2000; ++k)
            s.verts.insert(s.verts.end(), {0.f, 0.f, 0.f});
    auto plain = write(dir / "p.qgeo", src);
    auto packed = write(dir / "z.qgeo", src, 5, true);
    EXPECT_LT(std::filesystem::file_size(dir / "z.qgeo") * 4, std::filesystem::file_size(dir / "p.qgeo"));
    auto copy = MeshFile::create((dir / "copy.qgeo").string());
    // Writing from another MeshFile copies it; the copy must match the uncompressed file sample
    // for sample.
    ASSERT_EQ(copy->write(*packed), WriteResult::Ok) << copy->writeError();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(read(*copy, i), read(*plain, i));
    EXPECT_EQ(copy->originalObjectName(), String("Teapot001"));
    EXPECT_EQ(copy->units(), 39.37f);
}

TEST(MeshFile, FailedOrCancelledWriteKeepsThePreviousFile) {
    TempDir dir;
    const auto path = dir / "keep.qgeo";
    MemMesh good = animated(2);
    write(path, good);
    const std::string before = slurp(path);

    MemMesh cancelled = animated(3);
    // The third sample's read fails, so the write reports Cancelled.
    cancelled.cancelAt = 2;
    auto f = MeshFile::create(path.string());
    EXPECT_EQ(f->write(cancelled), WriteResult::Cancelled);
    MemMesh badIndex = animated(1);
    // Index 4 on a quad with vertices 0 to 3 is out of range, and the message must mention the
    // vertex.
    badIndex.samples[0].faces[0].v[1] = 4;
    EXPECT_EQ(f->write(badIndex), WriteResult::Failed);
    EXPECT_NE(f->writeError().str().find("vertex"), std::string::npos);
    // Makes the next rename fail with EIO, so the write fails at its last step.
    fileio::testing::failNext(fileio::testing::Step::Rename, EIO);
    EXPECT_EQ(f->write(good), WriteResult::Failed);
    EXPECT_FALSE(f->writeError().empty());
    fileio::testing::clearFaults();
    // All three failed writes left the bytes from the first write untouched, and f still reads
    // them.
    EXPECT_EQ(slurp(path), before);
    EXPECT_TRUE(f->valid());
    EXPECT_EQ(read(*f, 1), good.samples[1]);
    // Nothing but the file is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

    // The parent folder does not exist.
    auto nowhere = MeshFile::create((dir / "missing" / "x.qgeo").string());
    EXPECT_EQ(nowhere->write(good), WriteResult::Failed);
}

// Every prefix and every single-bit flip of a small file: invalid with a reason, or readable; a read
// that fails says why. Nothing crashes (the sanitizer runs see the rest).
TEST(MeshFile, TruncatedAndBitFlippedFilesAreRefusedWithAReason) {
    TempDir dir;
    for (bool compress : {false, true}) {
        MemMesh src = animated(2);
        write(dir / "src.qgeo", src, 5, compress);
        const std::string bytes = slurp(dir / "src.qgeo");
        const auto probe = dir / "probe.qgeo";
        // Writes the damaged bytes and opens them. An invalid file must give a reason; a valid one
        // must give a reason for each failed read, and its box and cloud calls must not crash.
        auto check = [&](const std::string& damaged, const std::string& what) {
            spit(probe, damaged);
            auto f = MeshFile::create(probe.string());
            if (!f->valid()) {
                EXPECT_FALSE(f->errorMessage().empty()) << what;
                return;
            }
            for (int i = 0; i < f->sampleCount(); ++i) {
                SampleSink sink;
                if (!f->readSample(i, sink)) {
                    EXPECT_FALSE(f->errorMessage().empty()) << what;
                }
                f->boundingBox(i);
                std::vector<float> cloud;
                f->pointCloud(i, 1.f, cloud);
            }
        };
        // Steps one byte at a time through the first and last 64 lengths, and 7 at a time between.
        // For a 500-byte file: 0 to 63, then 64, 71, … until n + 64 exceeds 500, then single steps
        // again.
        for (std::size_t n = 0; n < bytes.size(); n += n < 64 || n + 64 > bytes.size() ? 1 : 7)
            check(bytes.substr(0, n), "prefix " + std::to_string(n));
        for (std::size_t at = 0; at < bytes.size(); ++at) {
            std::string flipped = bytes;
            // Flips a different bit position as the offset advances, bit at % 8 of byte at.
            flipped[at] = char(flipped[at] ^ (1 << (at % 8)));
            check(flipped, "flip at " + std::to_string(at));
        }
    }
}

TEST(MeshFile, UnreadablePathsSayWhy) {
    TempDir dir;
    struct Case {
        std::string path, says;
    } cases[] = {{(dir / "none.qgeo").string(), "cannot open"},
                 {dir.path().string(), "not a regular file"},
                 {(dir / "none.obj").string(), "none.obj"},
                 {"", "no file name"}};
    // The file holds only 8 bytes, too few to be read as a mesh file.
    spit(dir / "short.qgeo", "QGEOMESH");
    spit(dir / "text.qbin", std::string(100, 'x'));
    for (const Case& c : cases) {
        auto f = MeshFile::create(c.path);
        EXPECT_FALSE(f->valid());
        EXPECT_EQ(f->sampleCount(), 0);
        EXPECT_NE(f->errorMessage().str().find(c.says), std::string::npos) << f->errorMessage();
    }
    EXPECT_NE(MeshFile::create((dir / "short.qgeo").string())->errorMessage().str().find("too short"),
              std::string::npos);
    EXPECT_NE(MeshFile::create((dir / "text.qbin").string())->errorMessage().str().find("not a mesh file"),
              std::string::npos);
}

// Overwrites the same t.obj on every call.
std::unique_ptr<MeshFile> obj(const TempDir& dir, const std::string& text) {
    spit(dir / "t.obj", text);
    return MeshFile::create((dir / "t.obj").string());
}

TEST(MeshFileObj, PolygonsIndicesAndChannels) {
    TempDir dir;
    // A pentagon fan with relative indices, a material switch and smoothing off for the triangle.
    auto f = obj(dir, "# test\n  o Thing\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0.5 1.5 0\nv 0 1 0\n"
                      "vt 0 0\nvt 1 0\nvt 1 1 0.5\n"
                      "usemtl Red\nf -5/1 -4/2 -3/3 -2/1 -1/2\nusemtl Blue\ns off\nf 1/1 2/2 3\n");
    // Relative indices -5 to -1 refer to the five vertices defined so far. The pentagon is split
    // as a fan from its first corner, giving three triangles plus the one after usemtl Blue.
    ASSERT_TRUE(f->valid()) << f->errorMessage();
    EXPECT_EQ(f->originalObjectName(), String("Thing"));
    EXPECT_EQ(f->originalMaterialName(), String("Red"));
    Sample s = read(*f, 0);
    ASSERT_EQ(s.faces.size(), 4u);
    EXPECT_TRUE(s.normals.empty());
    const std::uint32_t fan[3][3] = {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(std::vector<std::uint32_t>(s.faces[k].v, s.faces[k].v + 3),
                  std::vector<std::uint32_t>(fan[k], fan[k] + 3));
        // Top bits zero for faces under the first material; the face after usemtl Blue reads 1.
        EXPECT_EQ(s.faces[k].flags >> 16, 0u);
        EXPECT_EQ(s.faces[k].smGroup, 1u);
    }
    // Only the outline of the pentagon is visible.
    EXPECT_EQ(s.faces[0].flags & 7, 3u);
    EXPECT_EQ(s.faces[1].flags & 7, 2u);
    EXPECT_EQ(s.faces[2].flags & 7, 6u);
    EXPECT_EQ(s.faces[3].flags >> 16, 1u);
    EXPECT_EQ(s.faces[3].smGroup, 0u);
    // Channel 1 holds the texture vertices plus one for the corner without one.
    ASSERT_EQ(s.channels.count(1), 1u);
    // Three texture vertices plus one added for the corner written without one: 4 × 3 = 12 floats.
    EXPECT_EQ(s.channels[1].first.size(), 12u);
    // Index 8 is the w of the third texture vertex, "vt 1 1 0.5".
    EXPECT_EQ(s.channels[1].first[8], 0.5f);
    // The last face's third corner, written as "3" without a texture index, uses the added map
    // vertex 3.
    EXPECT_EQ(s.channels[1].second[3].t[2], 3u);
    EXPECT_EQ(f->boundingBox(0).max[1], 1.5f);
}

TEST(MeshFileObj, NormalsAndLargeFilesAcrossChunks) {
    TempDir dir;
    // Enough text for several parse chunks, with relative indices that reach back across them.
    std::ostringstream text;
    const int quads = 40000;
    for (int q = 0; q < quads; ++q) {
        // Each quad defines four vertices and one normal, and refers back only through relative
        // indices.
        text << "v " << q << " 0 0\nv " << q << " 1 0\nv " << q << " 1 1\nv " << q << " 0 1\nvn 0 0 1\n";
        text << "f -4//-1 -3//-1 -2//-1 -1//-1\n";
    }
    auto f = obj(dir, text.str());
    ASSERT_TRUE(f->valid()) << f->errorMessage();
    Sample s = read(*f, 0);
    ASSERT_EQ(s.faces.size(), std::size_t(2 * quads));
    ASSERT_EQ(s.normals.size(), std::size_t(3 * quads));
    for (int q = 0; q < quads; q += 997) {
        // The second triangle of quad q is (4q, 4q+2, 4q+3), and all its corners use normal q.
        const FaceRecord& a = s.faces[std::size_t(2 * q + 1)];
        EXPECT_EQ(a.v[0], std::uint32_t(4 * q));
        EXPECT_EQ(a.v[2], std::uint32_t(4 * q + 3));
        EXPECT_EQ(a.n[1], std::uint32_t(q));
    }
}

TEST(MeshFileObj, BadTextNamesTheLine) {
    TempDir dir;
    struct Case {
        std::string text, says;
    } cases[] = {
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 4\n", "vertex that the file does not define"},
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf -4 1 2\n", "does not define"},
        {"v 0 0\n", "line 1: a vertex needs three"},
        {"v 0 0 0\n\nv 1 nan 0\n", "line 3"},
        {"v 0 0 0\nf 1 1\n", "fewer than three"},
        {"v 0 0 0\nf 1 0 1\n", "not a valid index"},
        {"v 0 0 0\nf 1/x 1 1\n", "texture index"},
        {"v 0 0 0\nf 1 1 1a\n", "not a valid index"},
        {"v 0 0 0\nvt 0 0\nf 1/1 1/2 1/1\n", "texture vertex"},
    };
    for (const Case& c : cases) {
        auto f = obj(dir, c.text);
        EXPECT_FALSE(f->valid()) << c.text;
        EXPECT_NE(f->errorMessage().str().find(c.says), std::string::npos) << f->errorMessage();
    }
    // Empty text is a valid file.
    EXPECT_TRUE(obj(dir, "")->valid());
}

// Files written by other tools (the corpus named by QMAX_CORPUS, when present).
TEST(MeshFileObj, OutsideFiles) {
    const char* root = std::getenv("QMAX_CORPUS");
    // The path comes from QMAX_CORPUS when it is set and non-empty.
    std::filesystem::path folder =
        std::filesystem::path(root && *root ? root : "/work/shared/corpus") / "obj";
    if (!std::filesystem::is_directory(folder)) GTEST_SKIP() << "no corpus";
    struct Case {
        const char* file;
        std::size_t triangles, verts;
        bool normals, uvs;
    } cases[] = {
        {"v-vt-vn_triangles.obj", 400, 218, true, true},
        {"v-f-only_ngons_groups.obj", 0, 230, false, false},
        {"v-f-only_8-gon_large-coords.obj", 5 + 6 + 3, 20, false, false},
        {"negative-indices_objects_usemtl.obj", 36, 76, false, false},
        {"groups_usemtl_quads.obj", 12, 8, false, false},
    };
    for (const Case& c : cases) {
        auto f = MeshFile::create((folder / c.file).string());
        ASSERT_TRUE(f->valid()) << c.file << ": " << f->errorMessage();
        Sample s = read(*f, 0);
        // A triangle count of 0 means the count is not checked, only that some faces were read.
        if (c.triangles) {
            EXPECT_EQ(s.faces.size(), c.triangles) << c.file;
        }
        EXPECT_GT(s.faces.size(), 0u);
        EXPECT_EQ(s.verts.size(), 3 * c.verts) << c.file;
        EXPECT_EQ(!s.normals.empty(), c.normals) << c.file;
        EXPECT_EQ(s.channels.count(1) == 1, c.uvs) << c.file;
    }
    auto bad = MeshFile::create((folder / "bad_out_of_range_index.obj").string());
    EXPECT_FALSE(bad->valid());
    EXPECT_NE(bad->errorMessage().str().find("does not define"), std::string::npos);
}

} // namespace
