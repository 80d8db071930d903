#pragma once
// A single pass over a note's bytes that note search needs before it can
// match on ASCII-lower-cased text.
#include <string_view>

namespace ondrix::vault {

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

}  // namespace ondrix::vault
