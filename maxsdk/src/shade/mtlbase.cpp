/*
 * Writes and reads the header shared by materials and maps (name, flags and G-buffer id) as three
 * sub-chunks, and copies that header from one object to another. Save writes the chunks in a fixed
 * order. Load takes them in any order and skips unknown IDs, so extra chunks do not break reading.
 * The MTL_BEING_EDITED bit is never taken from another object or from a file: each object keeps
 * its own. The Texmap helpers hand back the UV generator's answers, or fixed defaults when there
 * is none.
 */
#include <string>
#include "imtl.h"

namespace {
// Header chunks, nested in the owner's own chunk (4000 for plug-ins).
constexpr USHORT kNameChunk = 0x5300;  // u32 byte count, UTF-8 bytes
constexpr USHORT kFlagsChunk = 0x5301; // u32 flags
constexpr USHORT kGBufChunk = 0x5302;  // u16 G-buffer id
// A 65536-byte cap on the UTF-8 name: longer names are cut on save and rejected on load.
constexpr std::uint32_t kMaxNameBytes = 1u << 16;
} // namespace

MtlBase& MtlBase::operator=(const MtlBase& m) {
    if (this == &m) return *this;
    name_ = m.name_;
    // Every flag bit comes from m, except MTL_BEING_EDITED, which this object keeps.
    flags_ = (m.flags_ & ~MTL_BEING_EDITED) | (flags_ & MTL_BEING_EDITED);
    gbufID_ = m.gbufID_;
    return *this;
}

IOResult MtlBase::Save(ISave* isave) {
    std::string name = name_.ToUTF8();
    if (name.size() > kMaxNameBytes) name.resize(kMaxNameBytes);
    std::uint32_t n = std::uint32_t(name.size());
    ULONG written = 0;
    isave->BeginChunk(kNameChunk);
    // An empty name writes only the count 0 and no bytes.
    if (isave->WriteValue(n) != IO_OK || (n && isave->Write(name.data(), n, &written) != IO_OK))
        return IO_ERROR;
    isave->EndChunk();
    isave->BeginChunk(kFlagsChunk);
    if (isave->WriteValue(std::uint32_t(flags_ & ~MTL_BEING_EDITED)) != IO_OK) return IO_ERROR;
    isave->EndChunk();
    isave->BeginChunk(kGBufChunk);
    if (isave->WriteValue(std::uint16_t(gbufID_)) != IO_OK) return IO_ERROR;
    isave->EndChunk();
    return IO_OK;
}

IOResult MtlBase::Load(ILoad* iload) {
    IOResult res;
    while ((res = iload->OpenChunk()) == IO_OK) {
        switch (iload->CurChunkID()) {
        case kNameChunk: {
            std::uint32_t n = 0;
            // The count is checked against the cap and the chunk's length before the buffer is
            // allocated, so a corrupt count cannot cause a huge allocation.
            if (iload->ReadValue(n) != IO_OK || n > kMaxNameBytes || n > iload->CurChunkLength()) {
                iload->SetError("material name chunk is corrupt");
                return IO_ERROR;
            }
            std::string name(n, '\0');
            ULONG got = 0;
            // A short read fails the load instead of keeping a name padded with zero bytes.
            if (n && (iload->Read(name.data(), n, &got) != IO_OK || got != n)) {
                iload->SetError("material name is truncated");
                return IO_ERROR;
            }
            name_ = FromUTF8(name);
            break;
        }
        case kFlagsChunk: {
            std::uint32_t f = 0;
            if (iload->ReadValue(f) != IO_OK) {
                iload->SetError("material flags are truncated");
                return IO_ERROR;
            }
            flags_ = (f & ~MTL_BEING_EDITED) | (flags_ & MTL_BEING_EDITED);
            break;
        }
        case kGBufChunk: {
            std::uint16_t g = 0;
            if (iload->ReadValue(g) != IO_OK) {
                iload->SetError("material G-buffer id is truncated");
                return IO_ERROR;
            }
            gbufID_ = g;
            break;
        }
        default:
            break;
        }
        // Each opened chunk is closed, including the unknown ones that the default case skips.
        if (iload->CloseChunk() != IO_OK) return IO_ERROR;
    }
    // IO_END from OpenChunk is the normal end of the header. Any other result is passed back as
    // the error.
    return res == IO_END ? IO_OK : res;
}

ULONG MtlBase::Requirements(int subMtlNum) {
    ULONG req = LocalRequirements(subMtlNum);
    for (int i = 0; i < NumSubTexmaps(); ++i)
        if (Texmap* m = GetSubTexmap(i); m && SubTexmapOn(i)) req |= m->Requirements(subMtlNum);
    return req;
}

void Texmap::GetUVTransform(Matrix3& uvtrans) {
    if (UVGen* g = GetTheUVGen())
        g->GetUVTransform(uvtrans);
    else
        uvtrans.IdentityMatrix();
}

int Texmap::GetTextureTiling() {
    UVGen* g = GetTheUVGen();
    // With no UV generator, a map wraps in U and V, uses explicit UVW and reads map channel 1.
    return g ? g->GetTextureTiling() : U_WRAP | V_WRAP;
}

int Texmap::GetUVWSource() {
    UVGen* g = GetTheUVGen();
    return g ? g->GetUVWSource() : UVWSRC_EXPLICIT;
}

int Texmap::GetMapChannel() {
    UVGen* g = GetTheUVGen();
    return g ? g->GetMapChannel() : 1;
}
