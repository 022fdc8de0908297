// Small fixtures of the shading and asset tests: an in-memory chunk stream, a context with given
// UVW, a checker map, a file-using map, a plain material and a holder of references.
#pragma once
#include <cmath>
#include <cstring>
#include <string>
#include <vector>
#include "assetmanagement.h"
#include "imtl.h"

namespace shadetest {

// Chunks as id (u16), payload length (u32), payload.
class MemSave : public ISave {
public:
    // Everything written so far, in order. Each chunk's length field is patched in place when that
    // chunk ends.
    std::vector<unsigned char> bytes;
    // Writes the two-byte id, then pushes the offset of the length field onto open_ and writes a
    // zero length there for endChunk to fill. Nested chunks each keep their own entry on open_.
    void beginChunk(USHORT id) override {
        put(&id, 2);
        open_.push_back(bytes.size());
        std::uint32_t zero = 0;
        put(&zero, 4);
    }
    // Needs a matching beginChunk. The length counts the bytes after the 4-byte length field.
    // Example: a chunk started at offset 0 holding one uint32 has at = 2 and size 10, so len = 10
    // - 2 - 4 = 4.
    void endChunk() override {
        size_t at = open_.back();
        open_.pop_back();
        std::uint32_t len = std::uint32_t(bytes.size() - at - 4);
        std::memcpy(bytes.data() + at, &len, 4);
    }
    int CurChunkDepth() override { return int(open_.size()); }
    // Appends all n bytes and reports them written; this stream has no failure path.
    IOResult Write(const void* buf, ULONG n, ULONG* written) override {
        put(buf, n);
        *written = n;
        return IO_OK;
    }
    // Stores UTF-8 with no terminator and no length prefix, exactly the strlen bytes.
    IOResult WriteWString(const MCHAR* s) override { return WriteCString(ToUTF8(s).c_str()); }
    IOResult WriteCString(const char* s) override {
        ULONG w = 0;
        return Write(s, ULONG(std::strlen(s)), &w);
    }
    // Every target gets -1, because this stream keeps no reference table.
    int GetRefID(ReferenceTarget*) override { return -1; }

private:
    void put(const void* p, size_t n) {
        auto* c = static_cast<const unsigned char*>(p);
        bytes.insert(bytes.end(), c, c + n);
    }
    std::vector<size_t> open_;
};

// Reads the MemSave layout back. ends_ holds a stack of chunk ends, so OpenChunk and Read stay
// inside the innermost open chunk, or the whole buffer at top level.
class MemLoad : public ILoad {
public:
    explicit MemLoad(std::vector<unsigned char> b) : bytes_(std::move(b)) {}
    std::string error;
    // Returns IO_END at the end of the enclosing range and IO_ERROR when fewer than 6 header bytes
    // remain or the declared payload runs past that end. Otherwise it pushes the id and end and
    // leaves pos_ at the payload. Example: 10 bytes at top level with len 4 give an end of 6 + 4 =
    // 10.
    IOResult OpenChunk() override {
        size_t end = ends_.empty() ? bytes_.size() : ends_.back();
        if (pos_ >= end) return IO_END;
        if (end - pos_ < 6) return IO_ERROR;
        std::uint32_t len = 0;
        std::memcpy(&id_, &bytes_[pos_], 2);
        std::memcpy(&len, &bytes_[pos_ + 2], 4);
        // Subtracting on the left avoids the overflow that pos_ + 6 + len could hit with a huge
        // len. end - pos_ >= 6 is already known here.
        if (len > end - pos_ - 6) return IO_ERROR;
        pos_ += 6;
        ids_.push_back(id_);
        ends_.push_back(pos_ + len);
        return IO_OK;
    }
    USHORT CurChunkID() override { return ids_.empty() ? 0 : ids_.back(); }
    // Counts the bytes left from the read position, not the chunk's full declared length.
    unsigned long long CurChunkLength() override { return ends_.empty() ? 0 : ends_.back() - pos_; }
    // Jumps to the chunk's end whether or not its payload was read, which is how a loader can skip
    // an unknown sub-chunk.
    IOResult CloseChunk() override {
        if (ends_.empty()) return IO_ERROR;
        pos_ = ends_.back();
        ends_.pop_back();
        ids_.pop_back();
        return IO_OK;
    }
    int CurChunkDepth() override { return int(ends_.size()); }
    // Copies at most what remains in the current chunk. A short read still advances by the bytes
    // copied, reports their count in got and returns IO_ERROR.
    IOResult Read(void* buf, ULONG n, ULONG* got) override {
        size_t end = ends_.empty() ? bytes_.size() : ends_.back();
        size_t k = std::min<size_t>(n, end - pos_);
        std::memcpy(buf, bytes_.data() + pos_, k);
        pos_ += k;
        *got = ULONG(k);
        return k == n ? IO_OK : IO_ERROR;
    }
    // String chunks are not supported here; both readers always fail.
    IOResult ReadWStringChunk(MSTR& out) override { return IO_ERROR; }
    IOResult ReadCStringChunk(std::string& out) override { return IO_ERROR; }
    void RegisterPostLoadCallback(PostLoadCallback*) override {}
    void SetError(const std::string& what) override { error = what; }
    ReferenceTarget* GetObjectByRefID(int) override { return nullptr; }

private:
    std::vector<unsigned char> bytes_;
    size_t pos_ = 0;
    USHORT id_ = 0;
    std::vector<USHORT> ids_;
    std::vector<size_t> ends_;
};

// A context that answers UVW per channel and nothing else.
class UvwOnlyContext : public ShadeContext {
public:
    Point3 uvw[3];
    Point3 duvw[3];
    Point3 view;
    // channel % 3 folds channels onto the three slots, so channel 4 reads uvw[1].
    Point3 UVW(int channel) override { return uvw[channel % 3]; }
    Point3 DUVW(int channel) override { return duvw[channel % 3]; }
    Point3 V() override { return view; }
};

// Plain MtlBase duties of the test classes.
template <class Base>
class Plain : public Base {
public:
    // Fills the MtlBase duties with no-ops: nothing to update or reset, always valid, and no
    // parameter dialog.
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage) override {
        return REF_SUCCEED;
    }
    void Update(TimeValue, Interval&) override {}
    void Reset() override {}
    Interval Validity(TimeValue) override { return FOREVER; }
    ParamDlg* CreateParamDlg(HWND, IMtlParams*) override { return nullptr; }
};

// cells x cells squares of a and b over channel 1's unit square.
class CheckerMap : public Plain<Texmap> {
public:
    CheckerMap(int cells, Color a, Color b) : cells_(cells), a_(a), b_(b) {}
    AColor EvalColor(ShadeContext& sc) override {
        Point3 uvw = sc.UVW(1);
        // Picks b_ when the column index plus the row index is odd. With 2 cells, uvw (0.7, 0.2)
        // gives 1 + 0 = 1, so b_. floor keeps negative u on the pattern: u = -0.2 is cell -1, and
        // -1 & 1 is 1.
        int i = int(std::floor(uvw.x * float(cells_))) + int(std::floor(uvw.y * float(cells_)));
        return AColor((i & 1) ? b_ : a_, 1.f);
    }
    Point3 EvalNormalPerturb(ShadeContext&) override { return Point3(); }

private:
    int cells_;
    Color a_, b_;
};

// A map that uses one image file, reporting it as the host's own maps do.
class FileMap : public Plain<Texmap> {
public:
    explicit FileMap(MSTR file) : file_(std::move(file)) {}
    AColor EvalColor(ShadeContext&) override { return AColor(); }
    Point3 EvalNormalPerturb(ShadeContext&) override { return Point3(); }
    const MSTR& file() const { return file_; }

    // Returns at once when the caller asks to check A_WORK1 and the flag is set. For render
    // enumeration it looks the file up as a bitmap asset. It then either hands the callback an
    // Accessor that can rename the file, or records the asset; with FILE_ENUM_MISSING_ONLY it
    // records only when the full path is empty. Texmap::EnumAuxFiles runs on every path except
    // that first early return.
    void EnumAuxFiles(AssetEnumCallback& cb, DWORD flags) override {
        using namespace MaxSDK::AssetManagement;
        if ((flags & FILE_ENUM_CHECK_AWORK1) && TestAFlag(A_WORK1)) return;
        if (flags & FILE_ENUM_RENDER) {
            AssetUser asset = IAssetManager::GetInstance()->GetAsset(file_, kBitmapAsset);
            if (!asset.IsNull()) {
                if (flags & FILE_ENUM_ACCESSOR_INTERFACE) {
                    Accessor acc(*this);
                    // The accessor-interface flag means cb is taken to be an
                    // IEnumAuxAssetsCallback, and the cast depends on that.
                    static_cast<IEnumAuxAssetsCallback&>(cb).DeclareAsset(acc);
                } else if (!(flags & FILE_ENUM_MISSING_ONLY) || asset.GetFullFilePath().empty()) {
                    cb.RecordAsset(asset);
                }
            }
        }
        Texmap::EnumAuxFiles(cb, flags);
    }

private:
    // Reads and replaces the map's file through the asset manager. SetAsset writes the new file
    // name straight into file_ and reports success, and the reference to the map must not outlive
    // it.
    class Accessor : public MaxSDK::AssetManagement::IAssetAccessor {
    public:
        explicit Accessor(FileMap& m) : map_(m) {}
        MaxSDK::AssetManagement::AssetType GetAssetType() const override {
            return MaxSDK::AssetManagement::kBitmapAsset;
        }
        MaxSDK::AssetManagement::AssetUser GetAsset() const override {
            return MaxSDK::AssetManagement::IAssetManager::GetInstance()->GetAsset(map_.file_,
                                                                                   GetAssetType());
        }
        bool SetAsset(const MaxSDK::AssetManagement::AssetUser& a) override {
            map_.file_ = a.GetFileName();
            return true;
        }

    private:
        FileMap& map_;
    };
    MSTR file_;
};

// Ambient and diffuse are one settable colour. Specular is white, shininess and transparency are
// zero, and Shade does nothing.
class ColorMtl : public Plain<Mtl> {
public:
    explicit ColorMtl(Color diffuse) : diffuse_(diffuse) {}
    Color GetAmbient(int, BOOL) override { return diffuse_; }
    Color GetDiffuse(int, BOOL) override { return diffuse_; }
    Color GetSpecular(int, BOOL) override { return Color(1.f, 1.f, 1.f); }
    float GetShininess(int, BOOL) override { return 0.f; }
    float GetShinStr(int, BOOL) override { return 0.f; }
    float GetXParency(int, BOOL) override { return 0.f; }
    BOOL GetSelfIllumColorOn(int, BOOL) override { return FALSE; }
    void SetAmbient(Color, TimeValue) override {}
    void SetDiffuse(Color c, TimeValue) override { diffuse_ = c; }
    void SetSpecular(Color, TimeValue) override {}
    void SetShininess(float, TimeValue) override {}
    void Shade(ShadeContext&) override {}

private:
    Color diffuse_;
};

// Holds any number of references; the root of test graphs.
class Holder : public ReferenceTarget {
public:
    // Starts with n null references, and indices must lie in 0..n-1.
    explicit Holder(int n) : refs_(size_t(n), nullptr) {}
    int NumRefs() override { return int(refs_.size()); }
    RefTargetHandle GetReference(int i) override { return refs_[size_t(i)]; }

protected:
    void SetReference(int i, RefTargetHandle r) override { refs_[size_t(i)] = r; }

private:
    std::vector<RefTargetHandle> refs_;
};

} // namespace shadetest
