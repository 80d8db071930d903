// Note search by name over the index and by content over the files on disk.
#include "vault/note_search.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace ondrix::vault {
namespace {

using testing::write_text;

NoteIndex entry(const std::string& path, std::vector<std::string> aliases = {}) {
  NoteIndex n;
  n.path = path;
  // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path is the name.
  std::string name = path.substr(path.rfind('/') + 1);
  n.title = name.substr(0, name.rfind('.'));
  n.aliases = std::move(aliases);
  return n;
}

NoteMap index_of(std::vector<NoteIndex> notes) {
  NoteMap map;
  // std::move is just a cast, so the key is copied from n.path before the record is moved out.
  for (auto& n : notes) map[n.path] = std::move(n);
  return map;
}

std::vector<std::string> paths(const std::vector<const NoteIndex*>& notes) {
  std::vector<std::string> out;
  for (const auto* n : notes) out.push_back(n->path);
  return out;
}

TEST(NoteSearchTest, NamesRankTitleThenAliasThenPath) {
  const NoteMap notes = index_of({entry("Ideas.md"), entry("projects/Plan.md", {"roadmap"}), entry("Roadmap 2024.md"),
                                  entry("a/road-notes.md"), entry("b/x.md", {"Main ROAD"})});
  struct Case {
    const char* query;
    std::vector<std::string> expected;
  };
  // "road" is a prefix of the alias "roadmap" but sits inside "Main ROAD", so projects/Plan.md
  // comes before b/x.md although its path sorts later. "projects/" matches through the path alone.
  const Case cases[] = {
      {" Road ", {"Roadmap 2024.md", "a/road-notes.md", "projects/Plan.md", "b/x.md"}},
      {"PLAN", {"projects/Plan.md"}},
      {"projects/", {"projects/Plan.md"}},
      {"zzz", {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(paths(search_note_names(notes, normalize_query(c.query))), c.expected) << c.query;

  std::vector<NoteIndex> many;
  // Numbering from 100 keeps three digits, so the names sort as their numbers do and the 50 kept
  // of 80 are n100 to n149.
  for (int i = 0; i < 80; ++i) many.push_back(entry("n" + std::to_string(100 + i) + ".md"));
  // The hits point into the map, so it must outlive them.
  const NoteMap many_notes = index_of(many);
  auto hits = search_note_names(many_notes, "n");
  ASSERT_EQ(hits.size(), 50u);
  EXPECT_EQ(hits.front()->path, "n100.md");
  EXPECT_EQ(hits.back()->path, "n149.md");
}

TEST(NoteSearchTest, ContentHitsAreLinesOfTheFilesOnDisk) {
  testing::TempDir vault;
  write_text(vault / "a.md", "first\n  plan  \r\nnothing\nPLAN and Plan\n\t" + std::string(500, 'x') + " plan\n");
  write_text(vault / "b.md", "Straße ΟΔΟΣ\n");
  write_text(vault / "bad.md", "plan \xFF\n");
  write_text(vault / "big.md", std::string(3 * 1024 * 1024, 'p') + "\nplan\n");
  write_text(vault / "edge.md", "plan\n" + std::string(2 * 1024 * 1024 - 5, 'y'));
  const NoteMap notes = index_of({entry("a.md"), entry("b.md"), entry("bad.md"), entry("big.md"),
                                  entry("edge.md"), entry("missing.md")});

  auto hits = search_note_contents(vault.path(), notes, normalize_query("Plan"));
  std::vector<std::tuple<std::string, uint32_t, std::string>> got;
  for (const auto& h : hits) got.emplace_back(h.note->path, h.line, h.text);
  const std::string cut = std::string(200, 'x');
  EXPECT_EQ(got, (decltype(got){{"a.md", 2, "plan"}, {"a.md", 4, "PLAN and Plan"}, {"a.md", 5, cut}, {"edge.md", 1, "plan"}}));

  hits = search_note_contents(vault.path(), notes, normalize_query("ΟΔΟΣ"));
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].text, "Straße ΟΔΟΣ");
  EXPECT_TRUE(search_note_contents(vault.path(), notes, "a\nb").empty());
}

TEST(NoteSearchTest, ContentStopsAtThreeHundredHits) {
  testing::TempDir vault;
  std::string many;
  for (int i = 0; i < 400; ++i) many += "hit " + std::to_string(i) + "\n";
  write_text(vault / "a.md", many);
  write_text(vault / "b.md", "hit\n");
  const NoteMap notes = index_of({entry("a.md"), entry("b.md")});
  auto hits = search_note_contents(vault.path(), notes, "hit");
  ASSERT_EQ(hits.size(), 300u);
  EXPECT_EQ(hits.back().line, 300u);
  EXPECT_EQ(hits.back().note->path, "a.md");
}

}  // namespace
}  // namespace ondrix::vault
