#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "app/shell_commands.h"
#include "util/sha256.h"
#include "util/time_format.h"
#include "util/utf8.h"

namespace ondrix {
namespace {

TEST(Utf8, InvalidSequencesBecomeReplacementCharacters) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"中文", "中文"},
      {"a\xff" "b", "a\xEF\xBF\xBD" "b"},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},          // overlong
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"\xE4\xB8", "\xEF\xBF\xBD\xEF\xBF\xBD"},           // truncated
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(sanitize_utf8(in), out);
    EXPECT_EQ(is_valid_utf8(in), in == out);
  }
}

// Validation agrees with decoding sequence by sequence, for every lead byte
// with the telling values of the bytes after it (the bounds of each range),
// placed after ASCII and after another sequence, in a short text and in a
// long one (checked a vector at a time) where it straddles the end of the
// first 64 bytes.
TEST(Utf8, ValidationAgreesWithSequenceDecoding) {
  const auto by_sequences = [](std::string_view s) {
    for (size_t i = 0; i < s.size();) {
      const size_t len = utf8_sequence_at(s, i);
      if (len == 0) return false;
      i += len;
    }
    return true;
  };
  const unsigned char seconds[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xFF};
  const unsigned char tails[] = {0x41, 0x80, 0xBF, 0xC0};
  for (int a = 0; a < 256; ++a)
    for (unsigned char b : seconds)
      for (unsigned char c : tails)
        for (unsigned char d : tails)
          for (const std::string& before : {std::string("x"), std::string("\xE4\xB8\xAD"),
                                             std::string(62, 'x'), std::string(59, 'x') + "\xE4\xB8\xAD"}) {
            const std::string seq = {static_cast<char>(a), static_cast<char>(b), static_cast<char>(c),
                                     static_cast<char>(d)};
            for (size_t len = 1; len <= 4; ++len)
              for (const std::string& after : {std::string(), std::string("y"), std::string(70, 'y')}) {  // cut off at the end, or followed by ASCII
                const std::string text = before + seq.substr(0, len) + after;
                ASSERT_EQ(is_valid_utf8(text), by_sequences(text))
                    << a << " " << int(b) << " " << int(c) << " " << int(d) << " " << len << after;
              }
          }
}

TEST(Rfc3339, FractionTakesZeroThreeSixOrNineDigits) {
  ::setenv("TZ", "Asia/Shanghai", 1);
  ::tzset();
  using namespace std::chrono;
  const auto base = system_clock::time_point(seconds(1740791702));  // 2025-03-01T09:15:02+08:00
  EXPECT_EQ(rfc3339_local(base), "2025-03-01T09:15:02+08:00");
  EXPECT_EQ(rfc3339_local(base + milliseconds(120)), "2025-03-01T09:15:02.120+08:00");
  EXPECT_EQ(rfc3339_local(base + microseconds(123456)), "2025-03-01T09:15:02.123456+08:00");
  EXPECT_EQ(rfc3339_local(base + nanoseconds(123456700)), "2025-03-01T09:15:02.123456700+08:00");
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  EXPECT_EQ(rfc3339_local(base), "2025-03-01T01:15:02+00:00");
  ::unsetenv("TZ");
  ::tzset();
}

TEST(Sha256, MatchesTheKnownDigest) {
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(DocumentArgument, TheLastDocumentWins) {
  using V = std::vector<std::string>;
  EXPECT_EQ(pick_document_argument(V{"a.MD", "b.canvas"}), "b.canvas");
  EXPECT_EQ(pick_document_argument(V{"b.canvas", "x.txt", "a.Markdown"}), "a.Markdown");
  EXPECT_EQ(pick_document_argument(V{"notes.txt"}), std::nullopt);
  EXPECT_EQ(pick_document_argument(V{"a.md", "\xff.md"}), "a.md");
  EXPECT_EQ(pick_document_argument(V{}), std::nullopt);
}

}  // namespace
}  // namespace ondrix
