#pragma once
// Text rules shared by the note parser, the index queries and note search:
// Unicode white space, full Unicode lower-casing (root locale) and cutting to
// a number of characters. Input is valid UTF-8 unless a function says
// otherwise.
#include <cstddef>
#include <string>
#include <string_view>

namespace ondrix::vault {

// Whether `cp` has the Unicode White_Space property.
bool is_white_space(char32_t cp);

// `s` without Unicode white space at either end.
std::string_view trim(std::string_view s);
std::string_view trim_start(std::string_view s);

// Appends the full Unicode lower-case form of `s` (root locale, so "İ"
// becomes "i" + U+0307 and a final capital sigma becomes "ς") to `out`.
// performance-critical: ASCII text and ordinary letters are mapped in place;
// ICU handles the two context or length changing cases.
void append_lower(std::string_view s, std::string& out);
std::string lower(std::string_view s);

// The first `max_chars` Unicode scalar values of `s` (all of it when shorter).
std::string_view first_chars(std::string_view s, size_t max_chars);

// Whether every byte of `s` is below 0x80.
bool is_ascii(std::string_view s);

// Whether `s` is valid UTF-8 (any bytes accepted). performance-critical:
// runs over every note and the whole cache file; ASCII goes eight bytes at
// a time.
bool valid_utf8(std::string_view s);

// Whether `s` is valid UTF-8, and whether it holds one of the two non-ASCII
// characters whose full lower-case form contains ASCII letters (U+0130,
// which becomes "i" and a combining dot, and U+212A, the Kelvin sign, which
// becomes "k"). Without those, an ASCII text occurs in the lower-cased text
// exactly where it occurs in the text with only its ASCII letters
// lower-cased.
struct Utf8Scan {
  bool valid = false;
  bool lowers_into_ascii = false;
};
Utf8Scan scan_utf8(std::string_view s);

// `s` with its ASCII letters lower-cased and every other byte as it is, into
// `out` (replaced). performance-critical: eight bytes at a time.
void ascii_lower_into(std::string_view s, std::string& out);

// Length of the valid UTF-8 sequence starting at byte `i` of `s`, or 0 when
// the bytes there are not one.
size_t utf8_sequence_at(std::string_view s, size_t i);

}  // namespace ondrix::vault
