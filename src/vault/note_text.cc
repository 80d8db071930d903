#include "vault/note_text.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace ondrix::vault {
namespace {

// Decodes the scalar value at `i` of valid UTF-8 and advances `i`.
char32_t decode(std::string_view s, size_t& i) {
  const auto b = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  const uint8_t c = b(i);
  if (c < 0x80) {
    ++i;
    return c;
  }
  if (c < 0xE0 && i + 1 < s.size()) {
    char32_t cp = ((c & 0x1Fu) << 6) | (b(i + 1) & 0x3Fu);
    i += 2;
    return cp;
  }
  if (c < 0xF0 && i + 2 < s.size()) {
    char32_t cp = ((c & 0x0Fu) << 12) | ((b(i + 1) & 0x3Fu) << 6) | (b(i + 2) & 0x3Fu);
    i += 3;
    return cp;
  }
  if (i + 3 < s.size()) {
    char32_t cp = ((c & 0x07u) << 18) | ((b(i + 1) & 0x3Fu) << 12) | ((b(i + 2) & 0x3Fu) << 6) |
                  (b(i + 3) & 0x3Fu);
    i += 4;
    return cp;
  }
  ++i;  // a truncated sequence: callers pass valid text, so this is defensive
  return 0xFFFD;
}

void encode(char32_t cp, std::string& out) {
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

// The whole of `s` through ICU's full lower-casing.
void append_lower_icu(std::string_view s, std::string& out) {
  UErrorCode err = U_ZERO_ERROR;
  int32_t len16 = 0;
  u_strFromUTF8WithSub(nullptr, 0, &len16, s.data(), static_cast<int32_t>(s.size()), 0xFFFD,
                       nullptr, &err);
  err = U_ZERO_ERROR;
  std::vector<UChar> src(static_cast<size_t>(len16) + 1);
  u_strFromUTF8WithSub(src.data(), len16 + 1, nullptr, s.data(), static_cast<int32_t>(s.size()),
                       0xFFFD, nullptr, &err);
  if (U_FAILURE(err)) return out.append(s), void();
  std::vector<UChar> low(static_cast<size_t>(len16) * 3 + 1);
  err = U_ZERO_ERROR;
  int32_t low_len = u_strToLower(low.data(), static_cast<int32_t>(low.size()), src.data(), len16,
                                 "", &err);
  if (U_FAILURE(err)) return out.append(s), void();
  int32_t len8 = 0;
  err = U_ZERO_ERROR;
  u_strToUTF8WithSub(nullptr, 0, &len8, low.data(), low_len, 0xFFFD, nullptr, &err);
  const size_t base = out.size();
  out.resize(base + static_cast<size_t>(len8) + 1);
  err = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data() + base, len8 + 1, nullptr, low.data(), low_len, 0xFFFD, nullptr,
                     &err);
  out.resize(base + static_cast<size_t>(len8));
}

}  // namespace

bool is_white_space(char32_t cp) {
  switch (cp) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

namespace {

bool is_ascii_space(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

}  // namespace

std::string_view trim_start(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      if (!is_ascii_space(c)) break;
      ++i;
      continue;
    }
    size_t next = i;
    if (!is_white_space(decode(s, next))) break;
    i = next;
  }
  return s.substr(i);
}

std::string_view trim(std::string_view s) {
  s = trim_start(s);
  size_t end = s.size();
  while (end > 0) {
    const auto c = static_cast<unsigned char>(s[end - 1]);
    if (c < 0x80) {
      if (!is_ascii_space(c)) break;
      --end;
      continue;
    }
    size_t start = end - 1;
    while (start > 0 && (static_cast<uint8_t>(s[start]) & 0xC0) == 0x80) --start;
    size_t i = start;
    if (!is_white_space(decode(s, i))) break;
    end = start;
  }
  return s.substr(0, end);
}

void append_lower(std::string_view s, std::string& out) {
  const size_t base = out.size();
  out.reserve(base + s.size());
  for (size_t i = 0; i < s.size();) {
    const char c = s[i];
    if (static_cast<uint8_t>(c) < 0x80) {
      out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c | 0x20) : c;
      ++i;
      continue;
    }
    const char32_t cp = decode(s, i);
    // Full lower-casing in the root locale differs from the per-character
    // mapping only for U+0130 (which gains a combining dot) and for the
    // capital sigma (which depends on its neighbours): leave those to ICU.
    if (cp == 0x130 || cp == 0x3A3) {
      out.resize(base);
      append_lower_icu(s, out);
      return;
    }
    encode(static_cast<char32_t>(u_tolower(static_cast<UChar32>(cp))), out);
  }
}

std::string lower(std::string_view s) {
  std::string out;
  append_lower(s, out);
  return out;
}

std::string_view first_chars(std::string_view s, size_t max_chars) {
  size_t i = 0;
  for (size_t n = 0; n < max_chars && i < s.size(); ++n) {
    ++i;
    while (i < s.size() && (static_cast<uint8_t>(s[i]) & 0xC0) == 0x80) ++i;
  }
  return s.substr(0, i);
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

bool valid_utf8(std::string_view s) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  const size_t n = s.size();
  size_t i = 0;
  while (i < n) {
    if (i + 8 <= n) {
      uint64_t word;
      std::memcpy(&word, p + i, 8);
      if ((word & 0x8080808080808080ull) == 0) {
        i += 8;
        continue;
      }
    }
    const uint8_t c = p[i];
    if (c < 0x80) {
      ++i;
    } else if (c >= 0xC2 && c <= 0xDF && i + 1 < n && (p[i + 1] & 0xC0) == 0x80) {
      i += 2;
    } else if (c >= 0xE1 && c <= 0xEC && i + 2 < n && (p[i + 1] & 0xC0) == 0x80 && (p[i + 2] & 0xC0) == 0x80) {
      i += 3;  // the common three-byte sequences, with no special second byte
    } else {
      const size_t len = utf8_sequence_at(s, i);
      if (len == 0) return false;
      i += len;
    }
  }
  return true;
}

Utf8Scan scan_utf8(std::string_view s) {
  Utf8Scan scan;
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  const size_t n = s.size();
  size_t i = 0;
  while (i < n) {
    if (i + 8 <= n) {
      uint64_t word;
      std::memcpy(&word, p + i, 8);
      if ((word & 0x8080808080808080ull) == 0) {
        i += 8;
        continue;
      }
    }
    const uint8_t c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    const size_t len = utf8_sequence_at(s, i);
    if (len == 0) return scan;
    if ((c == 0xC4 && p[i + 1] == 0xB0) || (c == 0xE2 && p[i + 1] == 0x84 && p[i + 2] == 0xAA))
      scan.lowers_into_ascii = true;
    i += len;
  }
  scan.valid = true;
  return scan;
}

void ascii_lower_into(std::string_view s, std::string& out) {
  out.resize(s.size());
  const size_t n = s.size();
  size_t i = 0;
  constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    const uint64_t seven = w & ~kHigh;
    const uint64_t at_least_a = seven + kOnes * (0x80 - 'A');      // high bit: byte >= 'A'
    const uint64_t above_z = seven + kOnes * (0x80 - 'Z' - 1);     // high bit: byte > 'Z'
    const uint64_t upper = at_least_a & ~above_z & ~w & kHigh;     // ASCII capitals only
    w |= upper >> 2;                                                // 0x80 >> 2 == 0x20
    std::memcpy(out.data() + i, &w, 8);
  }
  for (; i < n; ++i) {
    const char c = s[i];
    out[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c | 0x20) : c;
  }
}

bool is_ascii(std::string_view s) {
  for (char c : s)
    if (static_cast<uint8_t>(c) >= 0x80) return false;
  return true;
}

}  // namespace ondrix::vault
