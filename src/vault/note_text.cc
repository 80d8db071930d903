/*
 * Walks the bytes once, skipping ASCII runs in bulk, and stops at the first invalid sequence with
 * valid still false.
 */
#include "vault/note_text.h"

#include <cstdint>

#include "util/utf8.h"

namespace ondrix::vault {

Utf8Scan scan_utf8(std::string_view s) {
  Utf8Scan scan;
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  const size_t n = s.size();
  size_t i = 0;
  while (i < n) {
    i += first_non_ascii(s.data() + i, n - i);
    if (i >= n) break;
    const uint8_t c = p[i];
    const size_t len = utf8_sequence_at(s, i);
    if (len == 0) return scan;
    // C4 B0 decodes to U+0130 and E2 84 AA to U+212A.
    if ((c == 0xC4 && p[i + 1] == 0xB0) || (c == 0xE2 && p[i + 1] == 0x84 && p[i + 2] == 0xAA))
      scan.lowers_into_ascii = true;
    i += len;
  }
  scan.valid = true;
  return scan;
}

}  // namespace ondrix::vault
