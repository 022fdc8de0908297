// Basic types of the host SDK stand-in: text, ids, time and intervals.
#pragma once
#include <climits>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

using BOOL = int;
#ifndef TRUE
// Defined only when no earlier header supplied them, so BOOL code here still sees 1 and 0.
#define TRUE 1
#define FALSE 0
#endif
using DWORD = std::uint32_t;
using ULONG = unsigned long;
using UINT = unsigned int;
using USHORT = unsigned short;
using BYTE = unsigned char;
using WORD = std::uint16_t;
using LRESULT = std::intptr_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using INT_PTR = std::intptr_t;
using DWORD_PTR = std::uintptr_t;
using UINT_PTR = std::uintptr_t;

// Window handles are opaque ids into the headless UI.
struct HWND__;
using HWND = HWND__*;
struct HINSTANCE__;
using HINSTANCE = HINSTANCE__*;

using MCHAR = wchar_t;
// Pastes the L prefix so a literal matches MCHAR: _M("Box") becomes the wide literal L"Box".
#define _M(x) L##x

// Host text: wide characters, as the host's own string class.
class MSTR : public std::wstring {
public:
    using std::wstring::wstring;
    MSTR() = default;
    // Lets MSTR take std::wstring values; the moving form reuses the buffer instead of copying it.
    MSTR(const std::wstring& s) : std::wstring(s) {}
    MSTR(std::wstring&& s) : std::wstring(std::move(s)) {}
    // Hides std::wstring::data() and returns c_str(), so the pointer always ends in a null
    // character.
    const MCHAR* data() const { return c_str(); }
    // Narrows size() to int; text longer than INT_MAX characters would not fit.
    int Length() const { return static_cast<int>(size()); }
    // A null pointer assigns the empty string rather than being passed to assign.
    MSTR& operator=(const MCHAR* s) {
        assign(s ? s : L"");
        return *this;
    }
    std::string ToUTF8() const;
    static MSTR FromUTF8(std::string_view s);
};
using TSTR = MSTR;

std::string ToUTF8(std::wstring_view s);
MSTR FromUTF8(std::string_view s);
// The codecs behind them, for writers and readers that work in their own buffers. Decoding: out
// has room for s.size() characters; returns how many it wrote. Encoding: out has room for
// kMaxUTF8PerChar bytes per character; returns the bytes written.
size_t DecodeUTF8(std::string_view s, wchar_t* out);
// Sizes encoding buffers: 10 wide characters need room for 40 bytes.
inline constexpr size_t kMaxUTF8PerChar = 4;
size_t EncodeUTF8(std::wstring_view s, char* out);

using TimeValue = int;
// Frame length is derived from this: GetTicksPerFrame at 30 fps gives 4800 / 30 = 160 ticks.
inline constexpr TimeValue TIME_TICKSPERSEC = 4800;
inline constexpr TimeValue TIME_NegInfinity = INT_MIN;
inline constexpr TimeValue TIME_PosInfinity = INT_MAX;

// Closed interval of ticks; empty when start > end.
class Interval {
public:
    // The default start is one past its end (INT_MIN + 1 against INT_MIN), so a default Interval
    // is empty; NEVER is this value.
    constexpr Interval() : start_(TIME_NegInfinity + 1), end_(TIME_NegInfinity) {}
    constexpr Interval(TimeValue s, TimeValue e) : start_(s), end_(e) {}
    constexpr TimeValue Start() const { return start_; }
    constexpr TimeValue End() const { return end_; }
    void Set(TimeValue s, TimeValue e) {
        start_ = s;
        end_ = e;
    }
    void SetStart(TimeValue s) { start_ = s; }
    void SetEnd(TimeValue e) { end_ = e; }
    void SetInfinite() { *this = Interval(TIME_NegInfinity, TIME_PosInfinity); }
    void SetEmpty() { *this = Interval(); }
    void SetInstant(TimeValue t) { *this = Interval(t, t); }
    // Both bounds are inclusive, so Interval(t, t) holds exactly one tick and is not empty.
    constexpr bool Empty() const { return start_ > end_; }
    constexpr bool IsInfinite() const { return start_ == TIME_NegInfinity && end_ == TIME_PosInfinity; }
    constexpr bool InInterval(TimeValue t) const { return t >= start_ && t <= end_; }
    // Intersection keeps the later start and the earlier end: [0,100] &= [50,200] gives [50,100];
    // [0,10] &= [20,30] gives [20,10], which Empty() reports.
    Interval& operator&=(const Interval& o) {
        start_ = start_ > o.start_ ? start_ : o.start_;
        end_ = end_ < o.end_ ? end_ : o.end_;
        return *this;
    }
    // Every empty interval equals every other whatever its bounds, so [20,10] == NEVER holds.
    constexpr bool operator==(const Interval& o) const {
        return (Empty() && o.Empty()) || (start_ == o.start_ && end_ == o.end_);
    }

private:
    TimeValue start_, end_;
};
// The same bounds SetInfinite sets, so IsInfinite() holds for FOREVER.
inline constexpr Interval FOREVER(TIME_NegInfinity, TIME_PosInfinity);
inline constexpr Interval NEVER{};

using SClass_ID = DWORD;

class Class_ID {
public:
    // Both parts default to 0xFFFFFFFF, unlike Interface_ID, whose parts default to 0.
    constexpr Class_ID() : a_(0xFFFFFFFF), b_(0xFFFFFFFF) {}
    // Each part is cast to 32 bits, so where ULONG is wider its upper bits are dropped.
    constexpr Class_ID(ULONG a, ULONG b)
        : a_(static_cast<std::uint32_t>(a)), b_(static_cast<std::uint32_t>(b)) {}
    constexpr ULONG PartA() const { return a_; }
    constexpr ULONG PartB() const { return b_; }
    constexpr bool operator==(const Class_ID&) const = default;
    // Orders by PartA, then by PartB on a tie: (1, 9) < (2, 0) and (2, 0) < (2, 1), which lets ids
    // key ordered containers.
    constexpr bool operator<(const Class_ID& o) const { return a_ < o.a_ || (a_ == o.a_ && b_ < o.b_); }
    std::string ToString() const;

private:
    std::uint32_t a_, b_;
};

class Interface_ID {
public:
    constexpr Interface_ID() : a_(0), b_(0) {}
    constexpr Interface_ID(ULONG a, ULONG b)
        : a_(static_cast<std::uint32_t>(a)), b_(static_cast<std::uint32_t>(b)) {}
    constexpr ULONG PartA() const { return a_; }
    constexpr ULONG PartB() const { return b_; }
    constexpr bool operator==(const Interface_ID&) const = default;
    // Same PartA-then-PartB order as Class_ID, so interface ids can key ordered containers too.
    constexpr bool operator<(const Interface_ID& o) const { return a_ < o.a_ || (a_ == o.a_ && b_ < o.b_); }

private:
    std::uint32_t a_, b_;
};

// Super class ids.
inline constexpr SClass_ID GEOMOBJECT_CLASS_ID = 0x10;
inline constexpr SClass_ID CAMERA_CLASS_ID = 0x20;
inline constexpr SClass_ID LIGHT_CLASS_ID = 0x30;
inline constexpr SClass_ID SHAPE_CLASS_ID = 0x40;
inline constexpr SClass_ID HELPER_CLASS_ID = 0x50;
inline constexpr SClass_ID BASENODE_CLASS_ID = 0x1;
inline constexpr SClass_ID PARAMETER_BLOCK2_CLASS_ID = 0x82;
inline constexpr SClass_ID OSM_CLASS_ID = 0x810;
inline constexpr SClass_ID WSM_CLASS_ID = 0x820;
inline constexpr SClass_ID MATERIAL_CLASS_ID = 0xC00;
inline constexpr SClass_ID TEXMAP_CLASS_ID = 0xC10;
inline constexpr SClass_ID RENDERER_CLASS_ID = 0x900;
inline constexpr SClass_ID SHADOW_TYPE_CLASS_ID = 0x10D0;
inline constexpr SClass_ID REF_TARGET_CLASS_ID = 0x900000;
inline constexpr SClass_ID GEN_DERIVOB_CLASS_ID = 0x2;

inline constexpr Class_ID TRIOBJ_CLASS_ID(0x0009, 0);
inline constexpr Class_ID defObjectClassID(0x0AF3, 0);
inline constexpr Class_ID NODE_CLASS_ID(0x0001, 0);
inline constexpr Class_ID PARAMBLOCK2_CLASS_ID(0x82, 0);
inline constexpr Class_ID DERIVOB_CLASS_ID(0x0002, 0);

using ParamID = short;
using BlockID = short;
using MapID = short;
