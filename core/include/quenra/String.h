#pragma once

#include <compare>
#include <concepts>
#include <cstddef>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>

namespace Quenra {

/// Text held as narrow UTF-8. Numbers joined with + are formatted the way a default std::ostream
/// formats them (integers in decimal, floating point with six significant digits, bools as
/// "true"/"false", a char as itself), independent of the global locale.
class String {
public:
    String() = default;
    String(const char* text) : mText(text ? text : "") {} // null reads as empty text
    String(std::string text) : mText(std::move(text)) {}
    String(std::string_view text) : mText(text) {}

    template <class T>
    requires std::integral<T> || std::floating_point<T>
    static String fromNumber(T value) {
        String s;
        s.appendNumber(value);
        return s;
    }

    /// The bytes as std::string. On this platform the narrow "ASCII" code page is UTF-8, so the
    /// text is returned unchanged.
    std::string buildAscii() const { return mText; }
    const std::string& str() const { return mText; }
    const char* c_str() const { return mText.c_str(); }
    std::size_t size() const { return mText.size(); }
    bool empty() const { return mText.empty(); }

    bool startsWith(std::string_view prefix) const { return mText.starts_with(prefix); }
    bool endsWith(std::string_view suffix) const { return mText.ends_with(suffix); }
    /// ASCII letters lowered; other bytes (including UTF-8 sequences) kept.
    String toLower() const;
    String replaceAll(std::string_view from, std::string_view to) const;

    String& operator+=(const String& other) {
        mText += other.mText;
        return *this;
    }
    String& operator+=(const char* other) {
        if (other) mText += other;
        return *this;
    }
    template <class T>
    requires std::integral<T> || std::floating_point<T> String& operator+=(T value) {
        appendNumber(value);
        return *this;
    }

    friend String operator+(String a, const String& b) { return a += b; }
    friend String operator+(String a, const char* b) { return a += b; }
    friend String operator+(const char* a, const String& b) { return String(a) += b; }
    template <class T>
    requires std::integral<T> || std::floating_point<T>
    friend String operator+(String a, T b) { return a += b; }
    template <class T>
    requires std::integral<T> || std::floating_point<T>
    friend String operator+(T a, const String& b) { return fromNumber(a) += b; }

    bool operator==(const String& other) const = default;
    std::strong_ordering operator<=>(const String& other) const = default;

private:
    void appendNumber(bool value);
    void appendNumber(char value);
    void appendNumber(float value);
    void appendNumber(double value);
    void appendNumber(long double value) { appendNumber(static_cast<double>(value)); }
    void appendSigned(long long value);
    void appendUnsigned(unsigned long long value);
    template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>) void appendNumber(T value) {
        if constexpr (std::is_signed_v<T>)
            appendSigned(value);
        else
            appendUnsigned(value);
    }

    std::string mText;
};

std::ostream& operator<<(std::ostream& os, const String& s);

} // namespace Quenra

template <>
struct std::hash<Quenra::String> {
    std::size_t operator()(const Quenra::String& s) const noexcept {
        return std::hash<std::string>{}(s.str());
    }
};
