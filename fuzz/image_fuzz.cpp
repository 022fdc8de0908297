// libFuzzer target: image files through the bitmap manager (the host's own checks before the image
// library, then the library's readers) must load or fail with a reason, never crash.
#include <OpenImageIO/imageio.h>
#include <bitmap.h>
#include <fstream>
#include <iterator>
#include <vector>
#include "fuzz_support.h"
#include "readers.h"

namespace {

// With QMAX_FUZZ_SEEDS=DIR, small images of every format the host writes are put there as seeds.
void writeSeeds(const std::string& dir) {
    BitmapInfo bi;
    bi.SetWidth(7);
    bi.SetHeight(5);
    bi.SetType(BMM_FLOAT_RGBA_32);
    bi.SetFlags(MAP_HAS_ALPHA);
    Bitmap* bm = TheManager->Create(&bi);
    if (!bm) return;
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) {
            BMM_Color_fl c{x / 6.f, y / 4.f, 0.5f, (x + y) / 10.f};
            bm->PutPixels(x, y, 1, &c);
        }
    for (int k = 0; k < 4; ++k) {
        const std::string file = fuzzsupport::scratchFile(fuzzreaders::kImageExtensions[k]);
        BitmapInfo out(MSTR::FromUTF8(file).c_str());
        if (bm->OpenOutput(&out) != BMMRES_SUCCESS || bm->Write(&out) != BMMRES_SUCCESS) continue;
        std::ifstream in(file, std::ios::binary);
        std::vector<char> bytes(1, char(k));
        bytes.insert(bytes.end(), std::istreambuf_iterator<char>(in), {});
        std::ofstream(dir + "/seed" + fuzzreaders::kImageExtensions[k], std::ios::binary)
            .write(bytes.data(), std::streamsize(bytes.size()));
        std::remove(file.c_str());
    }
    bm->DeleteThis();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Each input decoded on the fuzzing thread: no hand-offs to pools, the same work every run.
    OIIO::attribute("threads", 1);
    OIIO::attribute("exr_threads", -1);
    GetCOREInterface();
    if (const char* dir = std::getenv("QMAX_FUZZ_SEEDS")) writeSeeds(dir);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string scratch = fuzzsupport::scratchFile("");
    std::string error;
    fuzzreaders::readImage(data, size, scratch, error);
    return 0;
}
