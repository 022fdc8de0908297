// How the fuzz targets hand bytes to each reader, shared with the test that reads the inputs kept in
// tests/data/regressions/<reader>/, so that a saved input is read again exactly as it was fuzzed.
#pragma once
#include <bitmap.h>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <maxapi.h>
#include <quenra/Exception.h>
#include <quenra/Ies.h>
#include <quenra/MeshFile.h>
#include <sceneio.h>
#include <string>
#include <string_view>
#include <vector>

namespace fuzzreaders {

inline bool writeFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

// "scene": the header's kind word picks the reader: scenes (kind 1) through a file named scratch as
// users load them, object graphs from the buffer. True when the bytes loaded.
inline bool readScene(const std::uint8_t* data, std::size_t size, const std::string& scratch,
                      std::string& error) {
    std::uint32_t kind = 0;
    if (size >= 12) std::memcpy(&kind, data + 8, 4);
    if (kind == 1) {
        if (!writeFile(scratch, data, size)) {
            error = "cannot write " + scratch;
            return false;
        }
        const bool ok = LoadScene(scratch, &error);
        std::remove(scratch.c_str());
        if (ok) GetCOREInterface()->ResetScene();
        return ok;
    }
    std::vector<char> bytes(reinterpret_cast<const char*>(data), reinterpret_cast<const char*>(data) + size);
    ReferenceTarget* root = LoadFromBuffer(bytes, &error);
    if (root) root->MaybeAutoDelete();
    return root != nullptr;
}

// "image": the first byte picks the file name's extension (and so the reader), the rest is the file.
inline const char* const kImageExtensions[] = {".png", ".exr", ".tif", ".hdr", ".jpg", ".tga"};

// `pixels`, when given, receives the loaded image's size and pixels (top row first).
inline bool readImagePixels(const std::uint8_t* data, std::size_t size, const std::string& scratchBase,
                            std::string& error, std::vector<float>* pixels) {
    if (size < 1) {
        error = "no extension byte";
        return false;
    }
    const std::string path = scratchBase + kImageExtensions[data[0] % 6];
    if (!writeFile(path, data + 1, size - 1)) {
        error = "cannot write " + path;
        return false;
    }
    BitmapInfo bi(MSTR::FromUTF8(path).c_str());
    Bitmap* bm = TheManager->Load(&bi);
    if (bm && pixels) {
        const int w = bm->Width(), h = bm->Height();
        std::vector<BMM_Color_fl> row(std::size_t(std::max(w, 0)));
        pixels->assign({float(w), float(h)});
        for (int y = 0; y < h; ++y) {
            bm->GetPixels(0, y, w, row.data());
            for (const BMM_Color_fl& c : row)
                pixels->insert(pixels->end(), {c.r, c.g, c.b, c.a});
        }
    }
    if (bm)
        bm->DeleteThis();
    else
        error = TheManager->GetLastErrorText().ToUTF8();
    std::remove(path.c_str());
    return bm != nullptr;
}

inline bool readImage(const std::uint8_t* data, std::size_t size, const std::string& scratchBase,
                      std::string& error) {
    return readImagePixels(data, size, scratchBase, error, nullptr);
}

// "ies": the bytes are a photometric file, parsed by the core.
inline bool readIes(const std::uint8_t* data, std::size_t size, const std::string&, std::string& error) {
    Quenra::String description;
    try {
        Quenra::IesParser::parseIesData(std::string_view(reinterpret_cast<const char*>(data), size),
                                        description);
        return true;
    } catch (const Quenra::Exception& e) {
        error = e.what();
        return false;
    }
}

// "mesh": the first byte picks the reader (even: the mesh container, odd: OBJ text), the rest is the
// file. Every sample, box and point cloud is read; a damaged sample must say why.
class MeshSink : public Quenra::Io::Abstract::MeshSnapshot {
public:
    std::vector<float> verts, norms;
    std::vector<std::vector<float>> maps;
    std::size_t faces = 0;
    Quenra::Io::ArrayView setVertexCount(std::size_t n) override {
        verts.assign(3 * n, 0.f);
        return vertices();
    }
    Quenra::Io::ArrayView setNormalCount(std::size_t n) override {
        norms.assign(3 * n, 0.f);
        return normals_();
    }
    Quenra::Io::ArrayView setMapChannel(int, std::size_t n) override {
        maps.emplace_back(3 * n, 0.f);
        return {maps.back().data(), 12, n};
    }
    void addFace(const Quenra::Io::FaceRecord&, const Quenra::Io::MapFace*) override { ++faces; }
    Quenra::Io::ArrayView vertices() override { return {verts.data(), 12, verts.size() / 3}; }
    Quenra::Io::ArrayView normals() override { return normals_(); }
    Quenra::Io::ArrayView mapVertices(int) override { return {}; }
    int mapChannelCount() const override { return int(maps.size()); }

private:
    Quenra::Io::ArrayView normals_() { return {norms.data(), 12, norms.size() / 3}; }
};

inline bool readMesh(const std::uint8_t* data, std::size_t size, const std::string& scratchBase,
                     std::string& error) {
    if (size < 1) {
        error = "no reader byte";
        return false;
    }
    const std::string path = scratchBase + (data[0] % 2 ? ".obj" : ".qgeo");
    if (!writeFile(path, data + 1, size - 1)) {
        error = "cannot write " + path;
        return false;
    }
    auto file = Quenra::Io::MeshFile::create(path);
    bool ok = file->valid();
    for (int i = 0; ok && i < file->sampleCount(); ++i) {
        MeshSink sink;
        if (!file->readSample(i, sink)) {
            if (file->errorMessage().empty()) __builtin_trap();
            ok = false;
        }
        file->boundingBox(i);
        std::vector<float> cloud;
        file->pointCloud(i, 1.f, cloud);
    }
    if (!ok) error = file->errorMessage().str();
    if (!ok && error.empty()) __builtin_trap();
    std::remove(path.c_str());
    return ok;
}

} // namespace fuzzreaders
