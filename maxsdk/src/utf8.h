// UTF-8 encoding into a caller's buffer, for writers that put strings straight into their output.
// Private to the host library.
#pragma once
#include <cstddef>
#include <string_view>

// At most this many bytes per character of the input.
inline constexpr size_t kMaxUTF8PerChar = 4;
// Encodes s as ToUTF8 does into out, which has room for kMaxUTF8PerChar bytes per character;
// returns the bytes written.
size_t EncodeUTF8(std::wstring_view s, char* out);
