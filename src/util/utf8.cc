#include "util/utf8.h"

#include <algorithm>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <simdjson.h>

namespace ondrix {

size_t first_non_ascii(const char* s, size_t n) {
  size_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= n; i += 16) {
    const int mask = _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)));
    if (mask != 0) return i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
  }
#endif
  for (; i < n; ++i)
    if (static_cast<unsigned char>(s[i]) >= 0x80) return i;
  return n;
}

size_t utf8_sequence_at(std::string_view s, size_t i) {
  const auto b = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  const uint8_t c = b(i);
  if (c < 0x80) return 1;
  size_t len;
  uint8_t lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  if (b(i + 1) < lo || b(i + 1) > hi) return 0;
  for (size_t k = 2; k < len; ++k)
    if ((b(i + k) & 0xC0) != 0x80) return 0;
  return len;
}

char32_t decode_utf8(std::string_view s, size_t& i) {
  const auto b = [&](size_t k) { return static_cast<uint8_t>(s[i + k]); };
  const uint8_t c = b(0);
  const size_t len = utf8_sequence_length(c);
  if (i + len > s.size()) {
    ++i;
    return 0xFFFD;
  }
  char32_t cp;
  switch (len) {
    case 1: cp = c; break;
    case 2: cp = (char32_t(c & 0x1F) << 6) | (b(1) & 0x3F); break;
    case 3: cp = (char32_t(c & 0x0F) << 12) | (char32_t(b(1) & 0x3F) << 6) | (b(2) & 0x3F); break;
    default:
      cp = (char32_t(c & 0x07) << 18) | (char32_t(b(1) & 0x3F) << 12) | (char32_t(b(2) & 0x3F) << 6) |
           (b(3) & 0x3F);
  }
  i += len;
  return cp;
}

void append_utf8(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

namespace {

// Runs of ASCII are skipped many bytes at a time; sequences are checked
// right here, one after another while no ASCII byte comes between them
// (text in other scripts is mostly such runs).
bool is_valid_utf8_bytewise(std::string_view text) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    if (s[i] < 0x80) {
      // A space or a short word between other characters is stepped over
      // here; a longer run many bytes at a time.
      const size_t stop = std::min(n, i + 8);
      while (++i < stop && s[i] < 0x80) {
      }
      if (i == stop && i < n) i += first_non_ascii(text.data() + i, n - i);
      continue;
    }
    const uint8_t c = s[i];
    if (c >= 0xE0 && c <= 0xEF) {
      if (n - i < 3) return false;
      const uint8_t lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;  // no overlong forms, no surrogates
      if (s[i + 1] < lo || s[i + 1] > hi || (s[i + 2] & 0xC0) != 0x80) return false;
      i += 3;
    } else if (c >= 0xC2 && c <= 0xDF) {
      if (n - i < 2 || (s[i + 1] & 0xC0) != 0x80) return false;
      i += 2;
    } else {
      const size_t len = utf8_sequence_at(text, i);  // four bytes, or invalid
      if (len == 0) return false;
      i += len;
    }
  }
  return true;
}

// Below this length the set-up of the vector check costs more than it saves.
constexpr size_t kVectorCheckFrom = 64;

}  // namespace

bool is_valid_utf8(std::string_view text) {
  // performance-critical: every note is checked whole before it is parsed,
  // by the library's check that looks at whole vector registers at a time
  // (several times faster on text that mixes scripts); names and other short
  // texts byte by byte.
  if (text.size() < kVectorCheckFrom) return is_valid_utf8_bytewise(text);
  return simdjson::validate_utf8(text.data(), text.size());
}

std::string sanitize_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const size_t n = utf8_sequence_at(text, i);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(text.substr(i, n));
      i += n;
    }
  }
  return out;
}

}  // namespace ondrix
