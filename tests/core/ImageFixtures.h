// Small images written for a test, and where the shared corpus of real files lies.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>
#include <OpenImageIO/imageio.h>

namespace qtest {

// Writes w x h pixels of nch channels (top row first, values 0..1 for integer types) in the file's
// format picked by its extension, stored as `type`.
inline void writeImage(const std::filesystem::path& path, int w, int h, int nch, const std::vector<float>& px,
                       OIIO::TypeDesc type = OIIO::TypeDesc::FLOAT) {
    auto out = OIIO::ImageOutput::create(path.string());
    if (!out) throw std::runtime_error("no writer for " + path.string());
    OIIO::ImageSpec layout(w, h, nch, type);
    if (nch == 4 || nch == 2) layout.alpha_channel = nch - 1;
    layout.attribute("oiio:UnassociatedAlpha", 1);
    if (!out->open(path.string(), layout) || !out->write_image(OIIO::TypeDesc::FLOAT, px.data()) ||
        !out->close())
        throw std::runtime_error("cannot write " + path.string() + ": " + out->geterror());
}

// The folder of the shared corpus: QUENRA_CORPUS_DIR, else the machine's shared copy; empty when
// neither exists (tests that need it then skip).
inline std::filesystem::path corpusDir() {
    const char* env = std::getenv("QUENRA_CORPUS_DIR");
    std::filesystem::path dir = env && *env ? env : "/work/shared/corpus";
    std::error_code ec;
    return std::filesystem::is_directory(dir / "images", ec) ? dir : std::filesystem::path();
}

} // namespace qtest
