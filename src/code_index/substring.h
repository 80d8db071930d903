#pragma once
// Fast search for one fixed needle in large texts (the text search's inner
// loop; performance-critical, please benchmark changes). Two of the needle's
// rarest bytes are compared 16 positions at a time and only candidates that
// match both are checked in full.
#include <cstddef>
#include <string>
#include <string_view>

namespace ondrix::code_index {

class SubstringFinder {
 public:
  static constexpr size_t npos = std::string_view::npos;

  // With `ascii_fold`, the needle must already be lower-case and the text's
  // ASCII letters match either case (other bytes match exactly).
  SubstringFinder(std::string_view needle, bool ascii_fold);

  // The first occurrence in `text` at or after `from`, or npos.
  size_t find(std::string_view text, size_t from = 0) const;

 private:
  bool matches_at(const char* p) const;
  std::string needle_;
  bool fold_;
  size_t rare1_ = 0;  // positions of the two rarest needle bytes, rare1_ < rare2_
  size_t rare2_ = 0;
};

// The number of "\n" bytes in [p, p + n).
size_t count_newlines(const char* p, size_t n);

}  // namespace ondrix::code_index
