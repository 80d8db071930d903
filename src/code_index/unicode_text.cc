/*
 * Trims, validates, cuts and lower-cases UTF-8 text, with a short path for ASCII so that decoding
 * and ICU are needed only above 0x7F. first_non_ascii is the common step: validation leaps over
 * ASCII runs with it, and lower-casing asks it, through is_ascii, whether ICU is needed. Trimming
 * and cutting return views into the caller's bytes, which must outlive the result.
 */
#include "code_index/unicode_text.h"

#include <unicode/ucasemap.h>

#include <cstdint>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ondrix::code_index {
namespace {

// Decodes the scalar at `s[i]` (valid UTF-8 assumed) and its length.
char32_t decode_at(std::string_view s, size_t i, size_t& len) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const unsigned char c = b(0);
  len = utf8_sequence_length(c);
  // A sequence cut off by the end of `s` gives U+FFFD with length 1, so b() never reads past the
  // view and the caller still moves on.
  if (i + len > s.size()) {
    len = 1;
    return 0xFFFD;
  }
  switch (len) {
    case 1: return c;
    case 2: return (char32_t(c & 0x1F) << 6) | (b(1) & 0x3F);
    case 3: return (char32_t(c & 0x0F) << 12) | (char32_t(b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    default:
      return (char32_t(c & 0x07) << 18) | (char32_t(b(1) & 0x3F) << 12) |
             (char32_t(b(2) & 0x3F) << 6) | (b(3) & 0x3F);
  }
}

// Start of the scalar that ends just before `end` in `s`.
size_t previous_scalar_start(std::string_view s, size_t end) {
  // Needs end > 0. Goes back over at most three continuation bytes, the most one scalar has: for
  // E3 80 80 and end = 3, i moves from 2 to 0.
  size_t i = end - 1;
  while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80 && end - i < 4) --i;
  return i;
}

const UCaseMap* root_case_map() {
  // A local static is initialised once even with several threads, and if the lambda throws, the
  // next call tries again.
  static const UCaseMap* map = [] {
    UErrorCode err = U_ZERO_ERROR;
    // "" names the root locale (nullptr would pick up the user's locale).
    UCaseMap* m = ucasemap_open("", U_FOLD_CASE_DEFAULT, &err);
    if (U_FAILURE(err)) throw std::runtime_error(std::string("ICU case map: ") + u_errorName(err));
    return m;
  }();
  return map;
}

// Length of the valid UTF-8 sequence at `i`, or 0 when it is invalid.
size_t valid_sequence_length(const unsigned char* s, size_t n, size_t i) {
  const unsigned char c = s[i];
  size_t len;
  // Bounds for the second byte alone; some lead bytes narrow them to shut out overlong forms (E0,
  // F0), surrogates (ED) and values above U+10FFFF (F4). ED A0 80 would be U+D800, but A0 exceeds
  // hi = 9F, so the result is 0.
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  // The length test must come first: it keeps s[i + 1] and the loop inside the text.
  if (i + len > n || s[i + 1] < lo || s[i + 1] > hi) return 0;
  for (size_t k = 2; k < len; ++k)
    if ((s[i + k] & 0xC0) != 0x80) return 0;
  return len;
}

}  // namespace

bool is_unicode_space(char32_t cp) {
  if (cp < 0x80) return cp == ' ' || (cp >= 0x09 && cp <= 0x0D);
  switch (cp) {
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

size_t leading_space_length(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      if (!is_unicode_space(c)) break;
      ++i;
      continue;
    }
    size_t len;
    if (!is_unicode_space(decode_at(s, i, len))) break;
    i += len;
  }
  return i;
}

std::string_view trim_unicode(std::string_view s) {
  s.remove_prefix(leading_space_length(s));
  while (!s.empty()) {
    const auto c = static_cast<unsigned char>(s.back());
    if (c < 0x80) {
      if (!is_unicode_space(c)) break;
      s.remove_suffix(1);
      continue;
    }
    const size_t start = previous_scalar_start(s, s.size());
    size_t len;
    if (!is_unicode_space(decode_at(s, start, len))) break;
    s.remove_suffix(s.size() - start);
  }
  return s;
}

size_t first_non_ascii(const char* s, size_t n) {
  size_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= n; i += 16) {
    // One bit per byte, set where the byte is >= 0x80; the lowest set bit marks the first such
    // byte, so mask 0b1000 at i = 16 returns 19.
    const int mask = _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)));
    if (mask != 0) return i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
  }
#endif
  for (; i < n; ++i)
    if (static_cast<unsigned char>(s[i]) >= 0x80) return i;
  return n;
}

bool is_valid_utf8_fast(std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    i += first_non_ascii(text.data() + i, n - i);
    if (i >= n) break;
    const size_t len = valid_sequence_length(s, n, i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

void ascii_lower_copy(const char* in, size_t n, char* out) {
  // Written as a plain loop over bytes so the compiler vectorises it.
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(in[i]);
    // The unsigned char cast wraps bytes below 'A' to large values, so one comparison covers both
    // ends: 'Q' gives 16 < 26 and gains 32 ('q'), '[' gives 26 and stays.
    out[i] = static_cast<char>(c + ((static_cast<unsigned char>(c - 'A') < 26) << 5));
  }
}

void append_lower_full(std::string_view s, std::string& out) {
  const size_t start = out.size();
  if (is_ascii(s)) {
    out.resize(start + s.size());
    ascii_lower_copy(s.data(), s.size(), out.data() + start);
    return;
  }
  // A lower-cased scalar takes at most three times the bytes of the original.
  size_t capacity = s.size() * 3 + 16;
  for (;;) {
    out.resize(start + capacity);
    UErrorCode err = U_ZERO_ERROR;
    const int32_t len = ucasemap_utf8ToLower(root_case_map(), out.data() + start,
                                             static_cast<int32_t>(capacity), s.data(),
                                             static_cast<int32_t>(s.size()), &err);
    if (err == U_BUFFER_OVERFLOW_ERROR) {
      // On overflow ICU returns the full length needed, so the second round fits.
      capacity = static_cast<size_t>(len);
      continue;
    }
    if (U_FAILURE(err)) {
      // Only invalid input fails; keep the text as it is rather than lose it.
      out.resize(start);
      out.append(s);
      return;
    }
    out.resize(start + static_cast<size_t>(len));
    return;
  }
}

std::string lower_full(std::string_view s) {
  std::string out;
  append_lower_full(s, out);
  return out;
}

std::string_view first_scalars(std::string_view s, size_t max_scalars) {
  size_t count = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    // Continuation bytes are not counted, so a cut falls on a lead byte and splits no scalar: with
    // a limit of 1, C3 A9 61 is cut at i = 2.
    if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
    if (count == max_scalars) return s.substr(0, i);
    ++count;
  }
  return s;
}

}  // namespace ondrix::code_index
