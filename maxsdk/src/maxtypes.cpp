/*
 * Converts between wide strings and UTF-8, and prints a Class_ID as text. EncodeUTF8 and
 * DecodeUTF8 write into caller buffers and return how much they wrote. ToUTF8 and FromUTF8 size a
 * string for the worst case, let the codec fill it, then shrink it to that count.
 */
#include "maxtypes.h"
#include <cstdio>

// Each wchar_t is taken as one code point and becomes one to four bytes, so out needs four bytes
// per input character. Values above U+10FFFF and surrogates are written as U+FFFD, so 0xD800
// becomes EF BF BD.
size_t EncodeUTF8(std::wstring_view s, char* out) {
    char* at = out;
    for (wchar_t wc : s) {
        auto c = static_cast<std::uint32_t>(wc);
        if (c < 0x80) {
            *at++ = char(c);
            continue;
        }
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
        if (c < 0x800) {
            *at++ = char(0xC0 | (c >> 6));
            *at++ = char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            *at++ = char(0xE0 | (c >> 12));
            *at++ = char(0x80 | ((c >> 6) & 0x3F));
            *at++ = char(0x80 | (c & 0x3F));
        } else {
            *at++ = char(0xF0 | (c >> 18));
            *at++ = char(0x80 | ((c >> 12) & 0x3F));
            *at++ = char(0x80 | ((c >> 6) & 0x3F));
            *at++ = char(0x80 | (c & 0x3F));
        }
    }
    return size_t(at - out);
}

std::string ToUTF8(std::wstring_view s) {
    // Relies on kMaxUTF8PerChar covering the four-byte worst case of EncodeUTF8.
    std::string out(s.size() * kMaxUTF8PerChar, '\0');
    out.resize(EncodeUTF8(s, out.data()));
    return out;
}

// Malformed sequences become U+FFFD; never reads past the end. Text that is all ASCII, as names
// almost always are, is widened a character at a time without decoding.
size_t DecodeUTF8(std::string_view s, wchar_t* out) {
    size_t i = 0, n = 0;
    while (i < s.size()) {
        auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            out[n++] = wchar_t(b);
            ++i;
            continue;
        }
        // The top bits of the lead byte give the length. For example, 0xE2 has b>>4 == 14, so len
        // is 3 and c starts as 0xE2 & 0x0F = 0x2. With 82 AC following, c becomes 0x82 and then
        // 0x20AC.
        int len = (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        if (len == 0 || i + size_t(len) > s.size()) {
            out[n++] = wchar_t(0xFFFD);
            ++i;
            continue;
        }
        std::uint32_t c = b & (0x7F >> len);
        bool ok = true;
        for (int k = 1; k < len; ++k) {
            auto cb = static_cast<unsigned char>(s[i + size_t(k)]);
            if ((cb & 0xC0) != 0x80) ok = false;
            c = (c << 6) | (cb & 0x3F);
        }
        // Only the lead byte is consumed, so each byte after it is examined again on its own.
        if (!ok) {
            out[n++] = wchar_t(0xFFFD);
            ++i;
            continue;
        }
        out[n++] = wchar_t(c);
        i += size_t(len);
    }
    return n;
}

MSTR FromUTF8(std::string_view s) {
    MSTR out;
    // Each input byte yields at most one character, so s.size() is enough room before shrinking.
    out.resize(s.size());
    out.resize(DecodeUTF8(s, &out[0]));
    return out;
}

std::string MSTR::ToUTF8() const { return ::ToUTF8(*this); }
MSTR MSTR::FromUTF8(std::string_view s) { return ::FromUTF8(s); }

std::string Class_ID::ToString() const {
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%08X 0x%08X", unsigned(a_), unsigned(b_));
    return buf;
}
