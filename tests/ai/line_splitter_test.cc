// Cutting a byte stream into lines, with the cap on one line.
#include "ai/line_splitter.h"

#include <gtest/gtest.h>

#include <vector>

namespace ondrix::ai {
namespace {

// Feeds `pieces` to a splitter with a cap of `max_line` and collects every line.
std::vector<std::string> lines(const std::vector<std::string>& pieces, size_t max_line) {
  LineSplitter splitter(max_line);
  std::vector<std::string> out;
  auto on_line = [&](std::string_view l) {
    // Each view is copied into an owned string, so the result does not depend on the buffer behind
    // the view.
    out.emplace_back(l);
    return true;
  };
  for (const auto& p : pieces) splitter.feed(p, on_line);
  // Hands over a last line that no line feed ended, such as "e" in the first case or the single
  // cut line in the fifth.
  splitter.finish(on_line);
  return out;
}

TEST(LineSplitter, LongLinesAreCutWithAMarker) {
  struct Case {
    std::string name;
    std::vector<std::string> pieces;
    std::vector<std::string> lines;
  };
  const std::string m(kCutMarker);
  // The cap is 5 bytes. In the second case the CR is the sixth byte and its LF comes in the next
  // piece, yet the line is not cut. In "ab你好" the first two letters and the three bytes of 你 fill
  // the cap exactly, so 好 is dropped whole.
  const Case cases[] = {
      {"short lines", {"ab\ncd\r\n", "e"}, {"ab", "cd", "e"}},
      {"exactly the cap, with CRLF", {"abcde\r", "\nx\n"}, {"abcde", "x"}},
      {"one byte over, in one piece", {"abcdef\nnext\n"}, {"abcde" + m, "next"}},
      {"over the cap across pieces; the rest is dropped", {"abc", "def", "ghi", "jkl\nnext\n"}, {"abcde" + m, "next"}},
      {"no line feed at all", {"abcdefghijkl", "mnop"}, {"abcde" + m}},
      {"a lone CR stays inside", {"a\rb\n"}, {"a\rb"}},
      {"the cut never splits a character", {"ab你好\n"}, {"ab你" + m}},
      {"a cut line held whole until its line feed", {"abcdef"}, {"abcde" + m}},
  };
  for (const auto& c : cases) EXPECT_EQ(lines(c.pieces, 5), c.lines) << c.name;
}

TEST(LineSplitter, TenMegabytesWithoutALineFeedStayWithinTheCap) {
  LineSplitter splitter;
  std::vector<std::string> out;
  const std::string chunk(64 * 1024, 'x');
  // 160 chunks of 64 KiB make 10 MiB of one unfinished line.
  for (int i = 0; i < 160; ++i)
    splitter.feed(chunk, [&](std::string_view l) {
      out.emplace_back(l);
      return true;
    });
  splitter.feed("\nafter\n", [&](std::string_view l) {
    out.emplace_back(l);
    return true;
  });
  // The dropped remainder must not come out as a further line, so there is just the cut line and
  // "after".
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0], std::string(LineSplitter::kMaxLine, 'x') + std::string(kCutMarker));
  EXPECT_EQ(out[1], "after");
}

}  // namespace
}  // namespace ondrix::ai
