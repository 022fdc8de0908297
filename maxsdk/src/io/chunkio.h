// Chunked binary streams: chunk = id (u16) + payload length (u64) + payload; chunks nest.
// Private to the host library.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>
#include "ioapi.h"

// Pointer -> index, for the saver's index of every object of a scene: one flat open-addressed
// table, so that a look-up costs one cache miss rather than a node walk, and filling it allocates
// only when it grows.
class PointerIndex {
public:
    // Index of p, -1 when absent.
    int find(const void* p) const {
        if (slots_.empty()) return -1;
        for (size_t i = hash(p);; i = (i + 1) & mask()) {
            if (slots_[i].key == p) return slots_[i].value;
            if (!slots_[i].key) return -1;
        }
    }
    bool contains(const void* p) const { return find(p) >= 0; }
    // Adds p (not null) with value v >= 0; false, and nothing changed, when p is there already.
    bool insert(const void* p, int v) {
        if ((count_ + 1) * 2 > slots_.size()) grow((count_ + 1) * 2);
        for (size_t i = hash(p);; i = (i + 1) & mask()) {
            if (slots_[i].key == p) return false;
            if (!slots_[i].key) {
                slots_[i] = {p, v};
                ++count_;
                return true;
            }
        }
    }
    void reserve(size_t n) {
        if (n * 2 > slots_.size()) grow(n * 2);
    }

private:
    struct Slot {
        const void* key = nullptr;
        int value = -1;
    };
    size_t mask() const { return slots_.size() - 1; }
    size_t hash(const void* p) const {
        // Fibonacci hashing: heap addresses differ mostly in their middle bits.
        return size_t((std::uint64_t(reinterpret_cast<std::uintptr_t>(p)) * 0x9E3779B97F4A7C15ull) >> 32) &
               mask();
    }
    void grow(size_t atLeast) {
        size_t cap = 16;
        while (cap < atLeast)
            cap *= 2;
        std::vector<Slot> old;
        old.swap(slots_);
        slots_.assign(cap, Slot());
        count_ = 0;
        for (const Slot& s : old)
            if (s.key) insert(s.key, s.value);
    }
    std::vector<Slot> slots_;
    size_t count_ = 0;
};

// Leaves the bytes a vector grows by uninitialised: they are overwritten at once.
template <class T>
struct NoInitAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = NoInitAllocator<U>;
    };
    NoInitAllocator() = default;
    template <class U>
    NoInitAllocator(const NoInitAllocator<U>&) noexcept {}
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... A>
    void construct(U* p, A&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<A>(args)...);
    }
};
using Bytes = std::vector<char, NoInitAllocator<char>>;

// Bytes being saved. Grows by realloc, which moves a large block by remapping its pages where a
// vector copies every byte (a scene file is tens of megabytes); grown bytes are uninitialised.
class SaveBuffer {
public:
    SaveBuffer() = default;
    SaveBuffer(const SaveBuffer&) = delete;
    SaveBuffer& operator=(const SaveBuffer&) = delete;
    ~SaveBuffer() { std::free(data_); }
    char* data() { return data_; }
    const char* data() const { return data_; }
    size_t size() const { return size_; }
    size_t capacity() const { return capacity_; }
    void clear() { size_ = 0; }
    void resize(size_t n) {
        if (n > capacity_) {
            char* p = static_cast<char*>(std::realloc(data_, n));
            if (!p) throw std::bad_alloc();
            data_ = p;
            capacity_ = n;
        }
        size_ = n;
    }

private:
    char* data_ = nullptr;
    size_t size_ = 0, capacity_ = 0;
};

// Appends chunks to a byte buffer; a chunk's length is patched in when it ends. While it writes,
// the buffer is grown ahead (a write is a copy, not a vector insert); Finish (or the destructor)
// trims it to what was written.
class ChunkWriter final : public ISave {
public:
    explicit ChunkWriter(SaveBuffer& out);
    ~ChunkWriter() override { Finish(); }
    ChunkWriter(const ChunkWriter&) = delete;
    ChunkWriter& operator=(const ChunkWriter&) = delete;
    int CurChunkDepth() override { return depth_; }
    IOResult Write(const void* buf, ULONG nbytes, ULONG* nwrit) override;
    IOResult WriteWString(const MCHAR* str) override;
    IOResult WriteCString(const char* str) override;
    int GetRefID(ReferenceTarget* ptr) override;

    // How GetRefID finds an object's index in the file being written.
    void SetRefIDs(std::function<int(ReferenceTarget*)> lookup) { ids_ = std::move(lookup); }
    // An EndChunk without an open chunk happened (a writer bug, reported by the caller).
    bool Unbalanced() const { return unbalanced_; }
    size_t Size() const { return size_t(writeAt_ - out_.data()); }
    // Where the next n bytes go: the caller fills them and then passes them with Advance.
    char* Reserve(size_t n) {
        if (size_t(writeEnd_ - writeAt_) < n) grow(n);
        return writeAt_;
    }
    void Advance(size_t n) { writeAt_ += n; }
    void Finish() {
        out_.resize(Size());
        chunkBase_ = out_.data();
        writeAt_ = writeEnd_ = out_.data() + out_.size();
    }

protected:
    void beginChunk(USHORT id) override;
    void endChunk() override;

private:
    void grow(size_t n);
    SaveBuffer& out_;
    std::function<int(ReferenceTarget*)> ids_;
    bool unbalanced_ = false;
};

// Reads chunks from bytes in memory; every read is bounded by the innermost open chunk. Opening,
// closing and reading succeed inline (a scene's objects make millions of such calls); the
// failures, which name what went wrong, are out of line.
class ChunkReader final : public ILoad {
public:
    static constexpr size_t kMaxDepth = 1024;

    ChunkReader(const char* data, size_t size, size_t start = 0) : data_(data), size_(size) {
        readAt_ = data + std::min(start, size);
        readEnd_ = data + size;
    }
    [[gnu::always_inline]] IOResult OpenChunk() override {
        const size_t avail = size_t(readEnd_ - readAt_);
        if (avail >= kChunkHeaderSize && depth_ < kMaxDepth) {
            USHORT id = 0;
            std::uint64_t len = 0;
            std::memcpy(&id, readAt_, 2);
            std::memcpy(&len, readAt_ + 2, 8);
            if (len <= avail - kChunkHeaderSize) {
                const char* begin = readAt_ + kChunkHeaderSize;
                open_[depth_++] = {begin, begin + len, id};
                readAt_ = begin;
                readEnd_ = begin + len;
                return IO_OK;
            }
        }
        return openFailed();
    }
    USHORT CurChunkID() override { return depth_ ? open_[depth_ - 1].id : 0; }
    unsigned long long CurChunkLength() override {
        return depth_ ? size_t(open_[depth_ - 1].end - open_[depth_ - 1].begin) : 0;
    }
    [[gnu::always_inline]] IOResult CloseChunk() override {
        if (!depth_) return closeFailed();
        readAt_ = open_[--depth_].end;
        readEnd_ = depth_ ? open_[depth_ - 1].end : data_ + size_;
        return IO_OK;
    }
    int CurChunkDepth() override { return int(depth_); }
    [[gnu::always_inline]] IOResult Read(void* buf, ULONG nbytes, ULONG* nread) override {
        if (buf && nbytes <= size_t(readEnd_ - readAt_)) {
            std::memcpy(buf, readAt_, nbytes);
            readAt_ += nbytes;
            if (nread) *nread = nbytes;
            return IO_OK;
        }
        return readFailed(buf, nbytes, nread);
    }
    IOResult ReadWStringChunk(MSTR& out) override;
    IOResult ReadCStringChunk(std::string& out) override;
    // The priority is asked here, while the registering object is at hand (a scene's objects
    // no longer fit in the caches when the callbacks run).
    void RegisterPostLoadCallback(PostLoadCallback* cb) override {
        callbacks_.push_back({cb->Priority(), cb});
    }
    void SetError(const std::string& what) override;
    ReferenceTarget* GetObjectByRefID(int id) override;

    size_t Pos() const { return size_t(readAt_ - data_); }
    size_t Remaining() const { return size_t(readEnd_ - readAt_); }
    // Opens the next chunk and checks its id; a mismatch is an error naming both ids.
    [[gnu::always_inline]] bool OpenExpected(USHORT id, const char* what) {
        const char* at = readAt_;
        const IOResult r = OpenChunk();
        return (r == IO_OK && open_[depth_ - 1].id == id) || expectedFailed(r, at, id, what);
    }
    bool Failed() const { return !error_.empty() || !detail_.empty(); }
    // What went wrong and at which byte offset.
    std::string ErrorText() const;
    void SetObjects(const std::vector<ReferenceTarget*>* objects) { objects_ = objects; }
    // Runs every registered callback once, by priority (lower first), in registration order.
    void RunPostLoadCallbacks();

private:
    struct Frame {
        const char* begin;
        const char* end; // payload
        USHORT id;
    };
    IOResult openFailed();
    IOResult closeFailed();
    IOResult readFailed(void* buf, ULONG nbytes, ULONG* nread);
    bool expectedFailed(IOResult r, const char* at, USHORT id, const char* what);
    void fail(const std::string& detail);

    const char* data_;
    size_t size_;
    // The open chunks, innermost last: room for the deepest nesting allowed, made once.
    std::unique_ptr<Frame[]> open_{new Frame[kMaxDepth]};
    size_t depth_ = 0;
    std::vector<std::pair<int, PostLoadCallback*>> callbacks_; // priority, callback
    const std::vector<ReferenceTarget*>* objects_ = nullptr;
    std::string error_, detail_;
    size_t errorPos_ = 0;
};

std::string Hex(unsigned long long v, int digits = 4);
