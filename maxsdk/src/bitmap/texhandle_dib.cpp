/*
 * Copies a bitmap into a new 32-bit true-colour bitmap of the same name, size and alpha flag, row
 * by row through float pixels. The recording maker logs each request's size, type and flags before
 * converting.
 */
#include <vector>
#include "bitmap.h"

// The flag and force arguments are ignored here; the copy keeps the source size. Null input or a
// failed create gives null.
Bitmap* TexHandleMaker::BitmapToDIB(Bitmap* bm, int, int, BOOL, BOOL) {
    if (!bm) return nullptr;
    BitmapInfo bi(bm->Name());
    bi.SetType(BMM_TRUE_32);
    bi.SetWidth(bm->Width());
    bi.SetHeight(bm->Height());
    if (bm->HasAlpha()) bi.SetFlags(MAP_HAS_ALPHA);
    Bitmap* dib = TheManager->Create(&bi);
    if (!dib) return nullptr;
    std::vector<BMM_Color_fl> row(static_cast<size_t>(bm->Width()));
    for (int y = 0; y < bm->Height(); ++y) {
        bm->GetPixels(0, y, bm->Width(), row.data());
        dib->PutPixels(0, y, bm->Width(), row.data());
    }
    return dib;
}

Bitmap* RecordingTexHandleMaker::BitmapToDIB(Bitmap* bm, int symflags, int extraFlags, BOOL forceW,
                                             BOOL forceH) {
    // A null bitmap is not logged.
    if (bm) dibs_.push_back({bm->Width(), bm->Height(), bm->Type(), symflags, extraFlags, MSTR(bm->Name())});
    return TexHandleMaker::BitmapToDIB(bm, symflags, extraFlags, forceW, forceH);
}
