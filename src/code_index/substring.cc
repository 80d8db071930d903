/*
 * Searches text for a fixed needle, and counts newlines, 16 bytes at a time where SSE2 is present.
 * The constructor picks two needle bytes that should be rare in source text; find() looks for
 * positions where both fit and compares the whole needle only there. A plain loop handles the
 * tail, or the whole text without SSE2.
 */
#include "code_index/substring.h"

#include <cstring>

#include "util/unicode_text.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ondrix::code_index {
namespace {

// A rough rank of how common a byte is in source text (higher: more common),
// used to pick the needle bytes that give the fewest false candidates.
int byte_rank(unsigned char c, bool fold) {
  static constexpr std::string_view kLetters = "etaoinsrlcdupmhgfbyvwkxjqz";  // most common first
  if (c == ' ') return 255;
  if (c == '\t') return 200;
  if (c >= 0x80) return 30;
  char lower = ascii_lower(static_cast<char>(c));
  if (auto at = kLetters.find(lower); at != std::string_view::npos) {
    const int rank = 230 - static_cast<int>(at) * 7;
    // Folding makes both cases of a letter hit, so "E" ranks 230 like "e"; without folding it
    // ranks 115.
    return (fold || lower == static_cast<char>(c)) ? rank : rank / 2;
  }
  if (c >= '0' && c <= '9') return c <= '1' ? 110 : 80;
  if (std::string_view("().,;=\"':{}_/*-<>").find(static_cast<char>(c)) != std::string_view::npos)
    return 150;
  return 60;
}

#if defined(__SSE2__)
inline __m128i fold_ascii(__m128i v) {
  const __m128i t = _mm_sub_epi8(v, _mm_set1_epi8('A'));
  // After the wrapping subtraction only A to Z lie in 0..25. The unsigned minimum equals t just
  // for those, which stands in for an unsigned comparison.
  const __m128i is_upper = _mm_cmpeq_epi8(_mm_min_epu8(t, _mm_set1_epi8(25)), t);
  return _mm_or_si128(v, _mm_and_si128(is_upper, _mm_set1_epi8(0x20)));
}
#endif

}  // namespace

SubstringFinder::SubstringFinder(std::string_view needle, bool ascii_fold)
    : needle_(needle), fold_(ascii_fold) {
  const size_t m = needle_.size();
  if (m < 2) return;
  // `best` never ranks above `second`. For "size" the ranks are 188, 202, 55 and 230, so "z" and
  // "s" win and the offsets become 0 and 2.
  size_t best = 0, second = 1;
  auto rank = [&](size_t i) { return byte_rank(static_cast<unsigned char>(needle_[i]), fold_); };
  if (rank(second) < rank(best)) std::swap(best, second);
  for (size_t i = 2; i < m; ++i) {
    if (rank(i) < rank(best)) {
      second = best;
      best = i;
    } else if (rank(i) < rank(second)) {
      second = i;
    }
  }
  rare1_ = std::min(best, second);
  rare2_ = std::max(best, second);
}

bool SubstringFinder::matches_at(const char* p) const {
  if (!fold_) return std::memcmp(p, needle_.data(), needle_.size()) == 0;
  // Only the text is folded, so a folding search needs a needle already in lower case.
  for (size_t k = 0; k < needle_.size(); ++k)
    if (ascii_lower(p[k]) != needle_[k]) return false;
  return true;
}

size_t SubstringFinder::find(std::string_view text, size_t from) const {
  const size_t n = text.size();
  const size_t m = needle_.size();
  if (from > n) return npos;
  if (m == 0) return from;
  // Subtracting from n, which is at least `from`, avoids the overflow that from + m could have.
  if (m > n - from) return npos;
  const char* h = text.data();
  const size_t last_start = n - m;
  size_t i = from;
#if defined(__SSE2__)
  const __m128i b1 = _mm_set1_epi8(needle_[rare1_]);
  const __m128i b2 = _mm_set1_epi8(needle_[rare2_]);
  // rare2_ is the larger offset, so this bound keeps both loads inside the text.
  for (; i + rare2_ + 16 <= n; i += 16) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i + rare1_));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i + rare2_));
    if (fold_) {
      a = fold_ascii(a);
      b = fold_ascii(b);
    }
    unsigned mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, b1), _mm_cmpeq_epi8(b, b2))));
    while (mask) {
      const size_t at = i + static_cast<size_t>(__builtin_ctz(mask));
      // Candidates come in rising order; past last_start the comparison would read beyond the
      // text.
      if (at > last_start) return npos;
      if (matches_at(h + at)) return at;
      mask &= mask - 1;
    }
  }
#endif
  // Continues at the first position the blocks did not test.
  for (; i <= last_start; ++i)
    if (matches_at(h + i)) return i;
  return npos;
}

size_t count_newlines(const char* p, size_t n) {
  size_t count = 0;
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i nl = _mm_set1_epi8('\n');
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    count += static_cast<size_t>(__builtin_popcount(
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, nl)))));
  }
#endif
  for (; i < n; ++i) count += p[i] == '\n';
  return count;
}

}  // namespace ondrix::code_index
