/*
 * Formats values as text and edits strings. Numbers go through std::to_chars into a stack buffer
 * and are appended directly, with no locale and no stream. toLower and replaceAll build a new
 * std::string from mText and return it.
 */
#include <quenra/String.h>

#include <charconv>
#include <ostream>
#include <system_error>

namespace Quenra {

namespace {

template <class T>
void appendChars(std::string& out, T value, auto... format) {
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, format...);
    // 64 bytes hold any integer and any %g-style float with six significant digits.
    out.append(buf, res.ptr);
}

} // namespace

// Only the ASCII letters A to Z change; every other byte, including each byte of a multibyte UTF-8
// sequence, is copied unchanged.
String String::toLower() const {
    std::string out = mText;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

// Matches are found left to right and do not overlap, and the search resumes after each match, so
// inserted text is never searched again. Example: "aaa" with "aa" to "b" finds 0, appends "b",
// resumes at 2, finds nothing and appends "a", giving "ba".
String String::replaceAll(std::string_view from, std::string_view to) const {
    if (from.empty()) return *this;
    std::string out;
    out.reserve(mText.size());
    std::size_t pos = 0;
    for (std::size_t hit; (hit = mText.find(from, pos)) != std::string::npos; pos = hit + from.size()) {
        out.append(mText, pos, hit - pos);
        out.append(to);
    }
    out.append(mText, pos);
    return out;
}

void String::appendNumber(bool value) { mText += value ? "true" : "false"; }
// The character itself is appended, not its numeric code.
void String::appendNumber(char value) { mText += value; }
// std::chars_format::general with precision 6 is exactly printf's %g, i.e. the default ostream form.
void String::appendNumber(float value) { appendChars(mText, value, std::chars_format::general, 6); }
void String::appendNumber(double value) { appendChars(mText, value, std::chars_format::general, 6); }
void String::appendSigned(long long value) { appendChars(mText, value); }
void String::appendUnsigned(unsigned long long value) { appendChars(mText, value); }

std::ostream& operator<<(std::ostream& os, const String& s) { return os << s.str(); }

} // namespace Quenra
