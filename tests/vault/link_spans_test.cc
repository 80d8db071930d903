// Finding the links of a note byte for byte, outside front matter and code.
#include "vault/link_spans.h"

#include <gtest/gtest.h>

namespace ondrix::vault {
namespace {

// Each link as "whole|target|subpath" ("-" for no subpath).
std::vector<std::string> described(std::string_view text) {
  std::vector<std::string> out;
  for (const auto& l : find_link_spans(text))
    out.push_back(std::string(l.whole) + "|" + std::string(l.target) + "|" +
                  (l.subpath ? std::string(*l.subpath) : "-"));
  return out;
}

TEST(LinkSpansTest, FindsLinksAsTheParserDoesOutsideCode) {
  struct Case {
    const char* text;
    std::vector<std::string> links;
  };
  // The target is trimmed but the subpath keeps its leading space, so "[[ Plan # Goals | see ]]"
  // gives "Plan" and " Goals". A fence ends on its own character: the ``` inside ~~~ closes
  // nothing, which keeps [[StillIn]] out. In "- ```" the backticks do not begin the line, so no
  // fence opens.
  const Case cases[] = {
      {"see [[Plan]] and ![[img.png]]", {"[[Plan]]|Plan|-", "![[img.png]]|img.png|-"}},
      {"[[ Plan # Goals | see ]]", {"[[ Plan # Goals | see ]]|Plan| Goals"}},
      {"[[#Goals]] [[Plan#]] [[Plan#^b1|x]]", {"[[#Goals]]||Goals", "[[Plan#]]|Plan|-", "[[Plan#^b1|x]]|Plan|^b1"}},
      {"[[[a]] [[b] ]] [[]]", {"[[a]]|a|-"}},
      {"```\n[[Fenced]]\n```\n[[Out]]", {"[[Out]]|Out|-"}},
      {"~~~js\n[[Tilde]]\n```\n[[StillIn]]\n~~~\n[[Out]]", {"[[Out]]|Out|-"}},
      {"`[[Inline]]` ``[[Two` ticks]]`` [[Out]]", {"[[Out]]|Out|-"}},
      {"`` [[Code]] `[[Open", {}},
      {"``x [[After]]\n`[[Open]]", {"[[After]]|After|-", "[[Open]]|Open|-"}},
      {"- ```[[NotAFence]]", {"[[NotAFence]]|NotAFence|-"}},
      {"---\nlink: \"[[Front]]\"\n---\n[[Body]]", {"[[Body]]|Body|-"}},
      {"\xEF\xBB\xBF---\na: 1\n---\n[[Body]]", {"[[Body]]|Body|-"}},
      {"no links at all", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(described(c.text), c.links) << c.text;
}

TEST(LinkSpansTest, HeadingsOutsideFencesWithTheirTextAsRecorded) {
  // Up to three spaces may stand before the hashes, so "   ### Spaced" counts and the line with
  // four does not. Outer blanks and the "\r" are dropped from the text, but closing hashes stay:
  // "Goals ##".
  const std::string text = "---\ntitle: x\n---\n# Top\n```\n# InFence\n```\n   ### Spaced  \n    # Indented\n#NoSpace\n## Goals ##\r\n";
  std::vector<std::string> seen;
  for (const auto& h : find_heading_spans(text)) seen.push_back(std::to_string(h.level) + std::string(h.text));
  EXPECT_EQ(seen, (std::vector<std::string>{"1Top", "3Spaced", "2Goals ##"}));
}

TEST(LinkSpansTest, EditsApplyInAnyOrder) {
  // Offsets are those of the original text, with the end exclusive: 'a' becomes "AA", "+" goes in
  // before 'c' because 2 to 2 is empty, and 'e' becomes "E".
  EXPECT_EQ(apply_edits("abcdef", {{4, 5, "E"}, {0, 1, "AA"}, {2, 2, "+"}}), "AAb+cdEf");
  EXPECT_EQ(apply_edits("abc", {}), "abc");
}

}  // namespace
}  // namespace ondrix::vault
