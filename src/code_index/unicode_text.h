#pragma once
// The text rules the code index shares: Unicode white space, full Unicode
// lower-casing (root locale) with an ASCII fast path, and fast checks over
// UTF-8 bytes. All input is valid UTF-8 unless a function says otherwise.
#include <cstddef>
#include <string>
#include <string_view>

namespace ondrix::code_index {

// Whether `cp` has the Unicode White_Space property.
bool is_unicode_space(char32_t cp);

// Byte length of the Unicode white space at the start of `s` (0 when none).
size_t leading_space_length(std::string_view s);

// `s` without Unicode white space at either end.
std::string_view trim_unicode(std::string_view s);

// Offset of the first byte >= 0x80 in `s`, or s.size() when it is all ASCII.
size_t first_non_ascii(const char* s, size_t n);
inline bool is_ascii(std::string_view s) { return first_non_ascii(s.data(), s.size()) == s.size(); }

// Whether `s` is valid UTF-8 (any byte sequence accepted).
bool is_valid_utf8_fast(std::string_view s);

inline char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c | 0x20) : c; }

// Lower-cases the ASCII letters of [in, in + n) into `out` (may equal `in`).
void ascii_lower_copy(const char* in, size_t n, char* out);

// Appends the full Unicode lower-case form of `s` to `out`: ASCII text
// byte by byte, anything else through ICU (root locale, context-sensitive
// mappings such as the final sigma included).
void append_lower_full(std::string_view s, std::string& out);
std::string lower_full(std::string_view s);

// The first `max_scalars` Unicode scalar values of `s`.
std::string_view first_scalars(std::string_view s, size_t max_scalars);

// Byte length of the UTF-8 sequence that begins with `lead` (1 for a stray byte).
inline size_t utf8_sequence_length(unsigned char lead) {
  return lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

}  // namespace ondrix::code_index
