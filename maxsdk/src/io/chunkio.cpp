#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include "chunkio.h"

namespace {
constexpr size_t kMaxDepth = 1024;
}

std::string Hex(unsigned long long v, int digits) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%0*llX", digits, v);
    return buf;
}

void ChunkWriter::BeginChunk(USHORT id) {
    size_t at = out_.size();
    open_.push_back(at);
    out_.resize(at + kChunkHeaderSize);
    std::memcpy(out_.data() + at, &id, 2);
}

void ChunkWriter::EndChunk() {
    if (open_.empty()) {
        unbalanced_ = true;
        return;
    }
    size_t at = open_.back();
    open_.pop_back();
    std::uint64_t len = out_.size() - at - kChunkHeaderSize;
    std::memcpy(out_.data() + at + 2, &len, 8);
}

IOResult ChunkWriter::Write(const void* buf, ULONG nbytes, ULONG* nwrit) {
    if (nwrit) *nwrit = 0;
    if (nbytes == 0) return IO_OK;
    if (!buf) return IO_ERROR;
    auto* p = static_cast<const char*>(buf);
    out_.insert(out_.end(), p, p + nbytes);
    if (nwrit) *nwrit = nbytes;
    return IO_OK;
}

IOResult ChunkWriter::WriteWString(const MCHAR* str) {
    std::string u = ToUTF8(str ? std::wstring_view(str) : std::wstring_view());
    return WriteCString(u.c_str());
}

IOResult ChunkWriter::WriteCString(const char* str) {
    const char* s = str ? str : "";
    ULONG n = 0;
    return Write(s, ULONG(std::strlen(s) + 1), &n);
}

int ChunkWriter::GetRefID(ReferenceTarget* ptr) { return ptr && ids_ ? ids_(ptr) : -1; }

void ChunkReader::fail(const std::string& detail) {
    if (detail_.empty()) {
        detail_ = detail;
        if (error_.empty()) errorPos_ = pos_;
    }
}

void ChunkReader::SetError(const std::string& what) {
    if (error_.empty()) {
        error_ = what.empty() ? "unspecified error" : what;
        if (detail_.empty()) errorPos_ = pos_;
    }
}

std::string ChunkReader::ErrorText() const {
    std::string s = error_.empty() ? detail_ : (detail_.empty() ? error_ : error_ + " (" + detail_ + ")");
    if (s.empty()) s = "load failed";
    return s + " at byte offset " + std::to_string(errorPos_);
}

IOResult ChunkReader::OpenChunk() {
    size_t e = end();
    if (pos_ == e) return IO_END;
    if (e - pos_ < kChunkHeaderSize) {
        fail("chunk header truncated: " + std::to_string(e - pos_) + " bytes left where " +
             std::to_string(kChunkHeaderSize) + " are needed");
        return IO_ERROR;
    }
    if (open_.size() >= kMaxDepth) {
        fail("chunks nested deeper than " + std::to_string(kMaxDepth));
        return IO_ERROR;
    }
    USHORT id = 0;
    std::uint64_t len = 0;
    std::memcpy(&id, data_ + pos_, 2);
    std::memcpy(&len, data_ + pos_ + 2, 8);
    size_t avail = e - pos_ - kChunkHeaderSize;
    if (len > avail) {
        fail("chunk " + Hex(id) + " claims " + std::to_string(len) + " bytes but only " +
             std::to_string(avail) + " remain in its parent");
        return IO_ERROR;
    }
    pos_ += kChunkHeaderSize;
    open_.push_back({id, pos_, pos_ + size_t(len)});
    return IO_OK;
}

bool ChunkReader::OpenExpected(USHORT id, const char* what) {
    size_t at = pos_;
    IOResult r = OpenChunk();
    if (r == IO_ERROR) {
        SetError(std::string("cannot read the ") + what);
        return false;
    }
    if (r == IO_END) {
        SetError(std::string("the ") + what + " (chunk " + Hex(id) + ") is missing");
        return false;
    }
    if (CurChunkID() != id) {
        pos_ = at;
        SetError(std::string("expected the ") + what + " (chunk " + Hex(id) + ") but found chunk " +
                 Hex(open_.back().id));
        open_.pop_back();
        return false;
    }
    return true;
}

IOResult ChunkReader::CloseChunk() {
    if (open_.empty()) {
        fail("CloseChunk without an open chunk");
        return IO_ERROR;
    }
    pos_ = open_.back().end;
    open_.pop_back();
    return IO_OK;
}

IOResult ChunkReader::Read(void* buf, ULONG nbytes, ULONG* nread) {
    if (nread) *nread = 0;
    size_t left = end() - pos_;
    if (nbytes > left) {
        fail("read of " + std::to_string(nbytes) + " bytes with " + std::to_string(left) + " left in chunk " +
             Hex(CurChunkID()));
        return IO_ERROR;
    }
    if (nbytes == 0) return IO_OK;
    if (!buf) return IO_ERROR;
    std::memcpy(buf, data_ + pos_, nbytes);
    pos_ += nbytes;
    if (nread) *nread = nbytes;
    return IO_OK;
}

IOResult ChunkReader::ReadCStringChunk(std::string& out) {
    if (open_.empty()) {
        fail("string read outside a chunk");
        return IO_ERROR;
    }
    const char* b = data_ + pos_;
    size_t n = end() - pos_;
    out.assign(b, strnlen(b, n));
    pos_ = end();
    return IO_OK;
}

IOResult ChunkReader::ReadWStringChunk(MSTR& out) {
    std::string u;
    if (ReadCStringChunk(u) != IO_OK) return IO_ERROR;
    out = FromUTF8(u);
    return IO_OK;
}

ReferenceTarget* ChunkReader::GetObjectByRefID(int id) {
    return objects_ && id >= 0 && size_t(id) < objects_->size() ? (*objects_)[size_t(id)] : nullptr;
}

void ChunkReader::RunPostLoadCallbacks() {
    std::vector<PostLoadCallback*> cbs;
    cbs.swap(callbacks_);
    std::vector<std::pair<int, size_t>> order;
    order.reserve(cbs.size());
    for (size_t i = 0; i < cbs.size(); ++i)
        order.push_back({cbs[i]->Priority(), i});
    auto byPriority = [](auto& a, auto& b) { return a.first < b.first; };
    if (!std::is_sorted(order.begin(), order.end(), byPriority)) // usually all alike
        std::stable_sort(order.begin(), order.end(), byPriority);
    for (auto& [prio, i] : order) {
        try {
            cbs[i]->proc(this);
        } catch (const std::exception& e) {
            SetError(std::string("a post-load callback failed: ") + e.what());
        }
    }
}
