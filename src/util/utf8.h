#pragma once
// UTF-8 at the byte level: validation, decoding and encoding of scalars.
#include <cstddef>
#include <string>
#include <string_view>

namespace ondrix {

// Offset of the first byte >= 0x80 in [s, s + n), or n when it is all ASCII.
// performance-critical: sixteen bytes at a time where the processor allows.
size_t first_non_ascii(const char* s, size_t n);
inline bool is_ascii(std::string_view s) { return first_non_ascii(s.data(), s.size()) == s.size(); }

// Length of the valid UTF-8 sequence starting at byte `i` of `s`, or 0 when
// the bytes there are not one (overlong forms and surrogates are invalid).
size_t utf8_sequence_at(std::string_view s, size_t i);

// Byte length of the sequence that begins with `lead`, for text already known
// to be valid (1 for a continuation byte).
inline size_t utf8_sequence_length(unsigned char lead) {
  return lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

// Decodes the scalar value at byte `i` of valid UTF-8 and moves `i` past it;
// a sequence cut off by the end of `s` gives U+FFFD and one byte.
char32_t decode_utf8(std::string_view s, size_t& i);

// Appends the UTF-8 form of the scalar value `cp`.
void append_utf8(char32_t cp, std::string& out);

// Whether `text` is valid UTF-8 (any bytes accepted).
bool is_valid_utf8(std::string_view text);

// Decodes `text` as UTF-8, replacing every invalid sequence with U+FFFD.
std::string sanitize_utf8(std::string_view text);

}  // namespace ondrix
