/*
 * Holds the out-of-line parts of the chunk writer and reader. The writer works through raw
 * pointers into its SaveBuffer, which it stretches to full capacity so that writes are plain
 * copies; after any realloc it rebuilds those pointers. The reader's failure paths run only once
 * an inline check has failed. They keep the first error and the first detail, together with the
 * byte offset where things first went wrong, and ErrorText joins them into one message. Post-load
 * callbacks run once, in priority order.
 */
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include "chunkio.h"

std::string Hex(unsigned long long v, int digits) {
    char buf[32];
    // Zero-padded upper-case hex: Hex(255, 8) gives "0x000000FF".
    std::snprintf(buf, sizeof buf, "0x%0*llX", digits, v);
    return buf;
}

ChunkWriter::ChunkWriter(SaveBuffer& out) : out_(out) {
    const size_t n = out_.size();
    // The slack up to capacity becomes writable room, and writing resumes after the n bytes
    // already there.
    out_.resize(out_.capacity());
    chunkBase_ = out_.data();
    writeAt_ = out_.data() + n;
    writeEnd_ = out_.data() + out_.size();
}

void ChunkWriter::grow(size_t n) {
    const size_t used = Size();
    // Grows to at least the request, doubling and never below 64 KiB: used 70000, size 80000 and n
    // 20000 give 160000.
    out_.resize(std::max({used + n, out_.size() * 2, size_t(1) << 16}));
    // The pointers are rebuilt because realloc may move the block.
    chunkBase_ = out_.data();
    writeAt_ = out_.data() + used;
    writeEnd_ = out_.data() + out_.size();
}

// Called when the chunk header does not fit the room grown so far.
void ChunkWriter::beginChunk(USHORT id) {
    // With header room reserved, BeginChunk is called again.
    Reserve(kChunkHeaderSize);
    BeginChunk(id);
}

// Called on an EndChunk without an open chunk.
void ChunkWriter::endChunk() { unbalanced_ = true; }

IOResult ChunkWriter::Write(const void* buf, ULONG nbytes, ULONG* nwrit) {
    // nwrit is zeroed first, so a failure reports 0 bytes written.
    if (nwrit) *nwrit = 0;
    if (nbytes == 0) return IO_OK;
    if (!buf) return IO_ERROR;
    std::memcpy(Reserve(nbytes), buf, nbytes);
    Advance(nbytes);
    if (nwrit) *nwrit = nbytes;
    return IO_OK;
}

// Encoded straight into the output: a scene's every node name passes here.
IOResult ChunkWriter::WriteWString(const MCHAR* str) {
    const std::wstring_view s = str ? std::wstring_view(str) : std::wstring_view();
    // Reserves the worst case plus a terminator but advances only past the bytes actually encoded.
    // A null string is written as just the terminator.
    char* p = Reserve(s.size() * kMaxUTF8PerChar + 1);
    const size_t n = EncodeUTF8(s, p);
    p[n] = '\0';
    Advance(n + 1);
    return IO_OK;
}

IOResult ChunkWriter::WriteCString(const char* str) {
    const char* s = str ? str : "";
    ULONG n = 0;
    // The terminating zero byte is written too.
    return Write(s, ULONG(std::strlen(s) + 1), &n);
}

int ChunkWriter::GetRefID(ReferenceTarget* ptr) { return ptr && ids_ ? ids_(ptr) : -1; }

void ChunkReader::fail(const std::string& detail) {
    // Only the first detail counts, and its offset is kept only if no error came before it.
    if (detail_.empty()) {
        detail_ = detail;
        if (error_.empty()) errorPos_ = Pos();
    }
}

void ChunkReader::SetError(const std::string& what) {
    if (error_.empty()) {
        // An empty message would read as no error, so it is replaced.
        error_ = what.empty() ? "unspecified error" : what;
        if (detail_.empty()) errorPos_ = Pos();
    }
}

std::string ChunkReader::ErrorText() const {
    // With both set, the result is "error (detail) at byte offset N".
    std::string s = error_.empty() ? detail_ : (detail_.empty() ? error_ : error_ + " (" + detail_ + ")");
    if (s.empty()) s = "load failed";
    return s + " at byte offset " + std::to_string(errorPos_);
}

IOResult ChunkReader::openFailed() {
    const size_t avail = Remaining();
    // Nothing left is the normal end of a chunk list, not an error.
    if (avail == 0) return IO_END;
    if (avail < kChunkHeaderSize) {
        fail("chunk header truncated: " + std::to_string(avail) + " bytes left where " +
             std::to_string(kChunkHeaderSize) + " are needed");
        return IO_ERROR;
    }
    if (depth_ >= kMaxDepth) {
        fail("chunks nested deeper than " + std::to_string(kMaxDepth));
        return IO_ERROR;
    }
    USHORT id = 0;
    std::uint64_t len = 0;
    std::memcpy(&id, readAt_, 2);
    std::memcpy(&len, readAt_ + 2, 8);
    // Reaching here means the header's length is larger than what its parent holds.
    fail("chunk " + Hex(id) + " claims " + std::to_string(len) + " bytes but only " +
         std::to_string(avail - kChunkHeaderSize) + " remain in its parent");
    return IO_ERROR;
}

bool ChunkReader::expectedFailed(IOResult r, const char* at, USHORT id, const char* what) {
    if (r == IO_ERROR) {
        SetError(std::string("cannot read the ") + what);
        return false;
    }
    if (r == IO_END) {
        SetError(std::string("the ") + what + " (chunk " + Hex(id) + ") is missing");
        return false;
    }
    // The wrong chunk: the error points at its header, and it stays unopened.
    readAt_ = at;
    SetError(std::string("expected the ") + what + " (chunk " + Hex(id) + ") but found chunk " +
             Hex(open_[depth_ - 1].id));
    --depth_;
    readEnd_ = depth_ ? open_[depth_ - 1].end : data_ + size_;
    return false;
}

IOResult ChunkReader::closeFailed() {
    fail("CloseChunk without an open chunk");
    return IO_ERROR;
}

IOResult ChunkReader::readFailed(void* buf, ULONG nbytes, ULONG* nread) {
    if (nread) *nread = 0;
    const size_t left = Remaining();
    if (nbytes > left) {
        fail("read of " + std::to_string(nbytes) + " bytes with " + std::to_string(left) + " left in chunk " +
             Hex(CurChunkID()));
        return IO_ERROR;
    }
    // Reached on a null buffer; a zero-byte read still succeeds.
    return nbytes == 0 ? IO_OK : IO_ERROR; // nowhere to put them
}

IOResult ChunkReader::ReadCStringChunk(std::string& out) {
    if (!depth_) {
        fail("string read outside a chunk");
        return IO_ERROR;
    }
    // Takes the rest of the chunk up to the first zero byte, or up to the chunk's end if there is
    // none. The read then skips to the chunk's end.
    out.assign(readAt_, strnlen(readAt_, Remaining()));
    readAt_ = readEnd_;
    return IO_OK;
}

IOResult ChunkReader::ReadWStringChunk(MSTR& out) {
    std::string u;
    if (ReadCStringChunk(u) != IO_OK) return IO_ERROR;
    out = FromUTF8(u);
    return IO_OK;
}

ReferenceTarget* ChunkReader::GetObjectByRefID(int id) {
    // Null when no object table is set or the id is out of range.
    return objects_ && id >= 0 && size_t(id) < objects_->size() ? (*objects_)[size_t(id)] : nullptr;
}

void ChunkReader::RunPostLoadCallbacks() {
    std::vector<std::pair<int, PostLoadCallback*>> cbs;
    // Swapped out first, so callbacks registered while these run go to a new list and are not run
    // here.
    cbs.swap(callbacks_);
    auto byPriority = [](auto& a, auto& b) { return a.first < b.first; };
    if (!std::is_sorted(cbs.begin(), cbs.end(), byPriority)) // usually all alike
        std::stable_sort(cbs.begin(), cbs.end(), byPriority);
    for (auto& [prio, cb] : cbs) {
        try {
            cb->proc(this);
        } catch (const std::exception& e) {
            // A throwing callback records an error, and the remaining callbacks still run.
            SetError(std::string("a post-load callback failed: ") + e.what());
        }
    }
}
