// Chunked binary streams: chunk = id (u16) + payload length (u64) + payload; chunks nest.
// Private to the host library.
#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>
#include "ioapi.h"

inline constexpr size_t kChunkHeaderSize = 2 + 8;

// Appends chunks to a byte buffer; a chunk's length is patched in when it ends.
class ChunkWriter : public ISave {
public:
    explicit ChunkWriter(std::vector<char>& out) : out_(out) {}
    void BeginChunk(USHORT id) override;
    void EndChunk() override;
    int CurChunkDepth() override { return int(open_.size()); }
    IOResult Write(const void* buf, ULONG nbytes, ULONG* nwrit) override;
    IOResult WriteWString(const MCHAR* str) override;
    IOResult WriteCString(const char* str) override;
    int GetRefID(ReferenceTarget* ptr) override;

    void SetRefIDs(const std::unordered_map<ReferenceTarget*, int>* ids) { ids_ = ids; }
    // An EndChunk without an open chunk happened (a writer bug, reported by the caller).
    bool Unbalanced() const { return unbalanced_; }

private:
    std::vector<char>& out_;
    std::vector<size_t> open_; // offsets of the open chunks' headers
    const std::unordered_map<ReferenceTarget*, int>* ids_ = nullptr;
    bool unbalanced_ = false;
};

// Reads chunks from bytes in memory; every read is bounded by the innermost open chunk.
class ChunkReader : public ILoad {
public:
    ChunkReader(const char* data, size_t size, size_t start = 0) : data_(data), size_(size), pos_(start) {}
    IOResult OpenChunk() override;
    USHORT CurChunkID() override { return open_.empty() ? 0 : open_.back().id; }
    unsigned long long CurChunkLength() override {
        return open_.empty() ? 0 : open_.back().end - open_.back().begin;
    }
    IOResult CloseChunk() override;
    int CurChunkDepth() override { return int(open_.size()); }
    IOResult Read(void* buf, ULONG nbytes, ULONG* nread) override;
    IOResult ReadWStringChunk(MSTR& out) override;
    IOResult ReadCStringChunk(std::string& out) override;
    void RegisterPostLoadCallback(PostLoadCallback* cb) override { callbacks_.push_back(cb); }
    void SetError(const std::string& what) override;
    ReferenceTarget* GetObjectByRefID(int id) override;

    size_t Pos() const { return pos_; }
    size_t Remaining() const { return end() - pos_; }
    // Opens the next chunk and checks its id; a mismatch is an error naming both ids.
    bool OpenExpected(USHORT id, const char* what);
    bool Failed() const { return !error_.empty() || !detail_.empty(); }
    // What went wrong and at which byte offset.
    std::string ErrorText() const;
    void SetObjects(const std::vector<ReferenceTarget*>* objects) { objects_ = objects; }
    // Runs every registered callback once, by priority (lower first), in registration order.
    void RunPostLoadCallbacks();

private:
    struct Frame {
        USHORT id;
        size_t begin, end; // payload
    };
    size_t end() const { return open_.empty() ? size_ : open_.back().end; }
    void fail(const std::string& detail);

    const char* data_;
    size_t size_;
    size_t pos_;
    std::vector<Frame> open_;
    std::vector<PostLoadCallback*> callbacks_;
    const std::vector<ReferenceTarget*>* objects_ = nullptr;
    std::string error_, detail_;
    size_t errorPos_ = 0;
};

std::string Hex(unsigned long long v, int digits = 4);
