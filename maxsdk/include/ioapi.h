// Chunked load/save interfaces. Every Read is bounded by the current chunk; a short read is IO_ERROR.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include "ref.h"

// A chunk's header: its id (u16) and payload length (u64).
inline constexpr size_t kChunkHeaderSize = 2 + 8;

class ISave {
public:
    virtual ~ISave() = default;
    // A scene saves a dozen chunks per object: a writer that keeps its output in memory lets them
    // be written here without a call (see chunkBase_); any other writer does it in its hooks.
    void BeginChunk(USHORT id) {
        if (chunkBase_ && size_t(writeEnd_ - writeAt_) >= kChunkHeaderSize) {
            std::memcpy(writeAt_, &id, 2);
            std::memcpy(writeAt_ + 2, &innermost_, 8);
            innermost_ = std::uint64_t(writeAt_ - chunkBase_);
            writeAt_ += kChunkHeaderSize;
            ++depth_;
            return;
        }
        beginChunk(id);
    }
    void EndChunk() {
        if (chunkBase_ && depth_ > 0) {
            char* header = chunkBase_ + innermost_;
            const std::uint64_t length = std::uint64_t(writeAt_ - header) - kChunkHeaderSize;
            std::memcpy(&innermost_, header + 2, 8);
            std::memcpy(header + 2, &length, 8);
            --depth_;
            return;
        }
        endChunk();
    }
    virtual int CurChunkDepth() = 0;
    virtual IOResult Write(const void* buf, ULONG nbytes, ULONG* nwrit) = 0;
    virtual IOResult WriteWString(const MCHAR* str) = 0;
    virtual IOResult WriteCString(const char* str) = 0;
    // Index under which a target is stored in this file (-1 for null).
    virtual int GetRefID(ReferenceTarget* ptr) = 0;

    // A plain value goes straight into the writer's buffer when it has room: a scene holds
    // millions of them.
    template <class T>
    IOResult WriteValue(const T& v) {
        if (size_t(writeEnd_ - writeAt_) >= sizeof(T)) {
            std::memcpy(writeAt_, &v, sizeof(T));
            writeAt_ += sizeof(T);
            return IO_OK;
        }
        ULONG n = 0;
        return Write(&v, sizeof(T), &n);
    }

protected:
    // What BeginChunk and EndChunk do when they cannot do it inline.
    virtual void beginChunk(USHORT id) = 0;
    virtual void endChunk() = 0;

    // Where the next byte goes and the end of the room there (none: every value goes to Write).
    char* writeAt_ = nullptr;
    char* writeEnd_ = nullptr;
    // Set by a writer whose chunks are id (u16) and payload length (u64) in memory starting at
    // chunkBase_: an open chunk's length field holds the offset of the chunk open around it
    // (innermost_ is the innermost's offset) until the chunk ends, so the stack of open chunks
    // lives in the output itself.
    char* chunkBase_ = nullptr;
    std::uint64_t innermost_ = 0;
    int depth_ = 0;
};

class ILoad;
class PostLoadCallback {
public:
    virtual ~PostLoadCallback() = default;
    // Runs after every object and reference of the file is restored. A callback that was
    // allocated for one load deletes itself at the end of proc.
    virtual void proc(ILoad* iload) = 0;
    virtual int Priority() { return 5; }
};

class ILoad {
public:
    virtual ~ILoad() = default;
    // IO_OK with a chunk open, IO_END when the enclosing chunk has no more, IO_ERROR when corrupt.
    virtual IOResult OpenChunk() = 0;
    virtual USHORT CurChunkID() = 0;
    virtual unsigned long long CurChunkLength() = 0; // payload bytes
    virtual IOResult CloseChunk() = 0;
    virtual int CurChunkDepth() = 0;
    virtual IOResult Read(void* buf, ULONG nbytes, ULONG* nread) = 0;
    virtual IOResult ReadWStringChunk(MSTR& out) = 0;
    virtual IOResult ReadCStringChunk(std::string& out) = 0;
    virtual void RegisterPostLoadCallback(PostLoadCallback* cb) = 0;
    // Names the problem for the load's error message.
    virtual void SetError(const std::string& what) = 0;
    virtual ReferenceTarget* GetObjectByRefID(int id) = 0;

    // A plain value comes straight from the reader's bytes when the current chunk holds it.
    template <class T>
    IOResult ReadValue(T& v) {
        if (size_t(readEnd_ - readAt_) >= sizeof(T)) {
            std::memcpy(&v, readAt_, sizeof(T));
            readAt_ += sizeof(T);
            return IO_OK;
        }
        ULONG n = 0;
        IOResult r = Read(&v, sizeof(T), &n);
        return r == IO_OK && n == sizeof(T) ? IO_OK : IO_ERROR;
    }

    // The rest of the current chunk in place, when the reader holds it in memory (else empty):
    // valid until the next call on this reader.
    std::string_view Unread() const {
        return readAt_ ? std::string_view(readAt_, size_t(readEnd_ - readAt_)) : std::string_view();
    }

protected:
    // The next unread byte and the end of what may be read there (none: every value goes to Read).
    const char* readAt_ = nullptr;
    const char* readEnd_ = nullptr;
};

// The usual layout of an object's own data: one chunk `id` whose payload `body` writes or reads.
// Saving returns the first failing result at once; loading skips other chunks and stops at the
// first failure.
template <class F>
IOResult SaveInChunk(ISave* isave, USHORT id, F&& body) {
    isave->BeginChunk(id);
    IOResult res = body();
    if (res != IO_OK) return res;
    isave->EndChunk();
    return IO_OK;
}
template <class F>
IOResult LoadFromChunk(ILoad* iload, USHORT id, F&& body) {
    IOResult res;
    while ((res = iload->OpenChunk()) == IO_OK) {
        IOResult r = iload->CurChunkID() == id ? body() : IO_OK;
        IOResult closed = iload->CloseChunk();
        if (r != IO_OK) return r;
        if (closed != IO_OK) return closed;
    }
    return res == IO_END ? IO_OK : res;
}
