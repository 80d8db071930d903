#pragma once
// Text rules shared by the note index, the code index and the AI replies:
// Unicode white space, full Unicode lower-casing (root locale) with an ASCII
// fast path, and cutting to a number of characters. Input is valid UTF-8
// unless a function says otherwise.
#include <cstddef>
#include <string>
#include <string_view>

#include "util/utf8.h"

namespace ondrix {

// Whether `cp` has the Unicode White_Space property.
bool is_unicode_space(char32_t cp);

// Byte length of the Unicode white space at the start of `s` (0 when none).
size_t leading_space_length(std::string_view s);

// `s` without Unicode white space at the start, or at either end.
std::string_view trim_unicode_start(std::string_view s);
std::string_view trim_unicode(std::string_view s);

inline char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c | 0x20) : c; }

// Lower-cases the ASCII letters of [in, in + n) into `out` (may equal `in`),
// leaving every other byte as it is.
void ascii_lower_copy(const char* in, size_t n, char* out);
// The same into a string, which is replaced.
void ascii_lower_into(std::string_view s, std::string& out);

// Appends the full Unicode lower-case form of `s` to `out` (root locale, so
// "İ" becomes "i" + U+0307 and a final capital sigma becomes "ς"): ASCII
// text byte by byte, anything else through ICU. Invalid input is appended
// unchanged.
void append_lower_full(std::string_view s, std::string& out);
std::string lower_full(std::string_view s);

// The first `max_scalars` Unicode scalar values of `s` (all of it when shorter).
std::string_view first_scalars(std::string_view s, size_t max_scalars);

}  // namespace ondrix
