// A vector of plain values that keeps its first N elements inside the object: the reference lists
// and names of scene objects, which hold one or two entries almost always, allocate nothing.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include "maxtypes.h"

template <class T, unsigned N>
class SmallVector {
    static_assert(std::is_trivially_copyable_v<T> && N > 0);

public:
    using value_type = T;
    using iterator = T*;
    using const_iterator = const T*;

    SmallVector() = default;
    SmallVector(const SmallVector& o) { assign(o.begin(), o.end()); }
    SmallVector(SmallVector&& o) noexcept { steal(o); }
    SmallVector& operator=(const SmallVector& o) {
        if (this != &o) assign(o.begin(), o.end());
        return *this;
    }
    SmallVector& operator=(SmallVector&& o) noexcept {
        if (this != &o) {
            release();
            steal(o);
        }
        return *this;
    }
    ~SmallVector() { release(); }

    T* data() { return onHeap() ? heap_ : inline_; }
    const T* data() const { return onHeap() ? heap_ : inline_; }
    size_t size() const { return size_; }
    size_t capacity() const { return cap_; }
    bool empty() const { return size_ == 0; }
    T* begin() { return data(); }
    T* end() { return data() + size_; }
    const T* begin() const { return data(); }
    const T* end() const { return data() + size_; }
    T& operator[](size_t i) { return data()[i]; }
    const T& operator[](size_t i) const { return data()[i]; }
    T& back() { return data()[size_ - 1]; }

    void push_back(T v) { // by value: v may be an element of this vector
        if (size_ == cap_) reserve(size_ + 1);
        data()[size_++] = v;
    }
    void pop_back() { --size_; }
    void resize(size_t n, T fill = T()) {
        reserve(n);
        for (size_t i = size_; i < n; ++i)
            data()[i] = fill;
        size_ = std::uint32_t(n);
    }
    void assign(const T* b, const T* e) { // [b, e) may lie in this vector
        const size_t n = size_t(e - b);
        checkSize(n);
        if (n > cap_) {
            T* p = static_cast<T*>(std::malloc(n * sizeof(T)));
            if (!p) throw std::bad_alloc();
            std::memcpy(p, b, n * sizeof(T));
            release();
            heap_ = p;
            cap_ = std::uint32_t(n);
        } else if (n) {
            std::memmove(data(), b, n * sizeof(T));
        }
        size_ = std::uint32_t(n);
    }
    void erase(T* at) {
        std::memmove(at, at + 1, size_t(end() - at - 1) * sizeof(T));
        --size_;
    }
    void clear() { size_ = 0; }
    void swap(SmallVector& o) noexcept {
        SmallVector t(std::move(o));
        o = std::move(*this);
        *this = std::move(t);
    }
    void reserve(size_t n) {
        if (n <= cap_) return;
        checkSize(n);
        size_t cap = size_t(cap_) * 2;
        if (cap < n) cap = n;
        if (cap > kMaxSize) cap = kMaxSize;
        T* p = static_cast<T*>(std::malloc(cap * sizeof(T)));
        if (!p) throw std::bad_alloc();
        if (size_) std::memcpy(p, data(), size_ * sizeof(T));
        release();
        heap_ = p;
        cap_ = std::uint32_t(cap);
    }

private:
    static constexpr size_t kMaxSize = size_t(UINT32_MAX) / sizeof(T);
    static void checkSize(size_t n) {
        if (n > kMaxSize) throw std::length_error("SmallVector: too many elements");
    }
    bool onHeap() const { return cap_ > N; }
    void release() {
        if (onHeap()) std::free(heap_);
        cap_ = N;
    }
    // Takes o's elements (its heap block when it has one) and leaves o empty.
    void steal(SmallVector& o) {
        size_ = o.size_;
        cap_ = o.cap_;
        if (o.onHeap())
            heap_ = o.heap_;
        else if (o.size_)
            std::memcpy(inline_, o.inline_, o.size_ * sizeof(T));
        o.size_ = 0;
        o.cap_ = N;
    }

    union {
        T inline_[N];
        T* heap_;
    };
    std::uint32_t size_ = 0;
    std::uint32_t cap_ = N;
};

// A NUL-terminated wide string that keeps short texts (node names) inside its owner.
class SmallWString {
public:
    SmallWString() { chars_.push_back(L'\0'); }
    explicit SmallWString(std::wstring_view s) { assign(s); }
    void assign(std::wstring_view s) { // s may be this string
        SmallVector<wchar_t, kInline> next;
        next.reserve(s.size() + 1);
        next.assign(s.data(), s.data() + s.size());
        next.push_back(L'\0');
        chars_ = std::move(next);
    }
    // Decoded straight into this string (a loaded node's name makes no temporary).
    void assignUTF8(std::string_view utf8) {
        SmallVector<wchar_t, kInline> next;
        next.resize(utf8.size() + 1);
        next.resize(DecodeUTF8(utf8, next.data()));
        next.push_back(L'\0');
        chars_ = std::move(next);
    }
    const wchar_t* c_str() const { return chars_.data(); }
    std::wstring_view view() const { return {chars_.data(), size()}; }
    size_t size() const { return chars_.size() - 1; }
    bool empty() const { return size() == 0; }

private:
    static constexpr unsigned kInline = 24; // "Box000001" and most other node names fit
    SmallVector<wchar_t, kInline> chars_;
};
