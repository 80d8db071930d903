// Link resolution against the case table the page's resolver is tested with
// too (tests/fixtures/link_resolution_cases.json), so both sides stay in step.
#include <gtest/gtest.h>

#include <filesystem>

#include "build_paths.h"
#include "test_support.h"
#include "util/json.h"
#include "vault/note_index.h"
#include "vault/note_queries.h"

namespace ondrix::vault {
namespace {

// Loads the table's notes into a NoteCatalog, then resolves each case's target and compares the
// path and the ambiguity flag. A null path in a case means that the target must not resolve.
std::filesystem::path fixture() {
  return std::filesystem::path(ONDRIX_TESTS_DIR) / "fixtures" / "link_resolution_cases.json";
}

TEST(LinkResolutionSharedTest, AnswersEveryCaseOfTheSharedTable) {
  const std::string text = testing::read_text(fixture());
  ASSERT_FALSE(text.empty()) << "missing " << fixture();
  const Json table = Json::parse(text);

  NoteMap map;
  for (const auto& n : table.at("notes")) {
    NoteIndex note;
    note.path = n.at("path").get<std::string>();
    note.title = n.at("title").get<std::string>();
    note.aliases = n.at("aliases").get<std::vector<std::string>>();
    map[note.path] = note;
  }
  const NoteCatalog notes(std::move(map));

  // Without this, a table with an empty case list would pass, as the loop would check nothing.
  ASSERT_GT(table.at("cases").size(), 20u);
  for (const auto& c : table.at("cases")) {
    const auto target = c.at("target").get<std::string>();
    const auto r = resolve_target(notes, target);
    if (c.at("path").is_null()) {
      // The message is only evaluated when the check fails, so r is not dereferenced while empty.
      EXPECT_FALSE(r.has_value()) << "target [" << target << "] resolved to " << r->path;
      continue;
    }
    // Ends the test rather than going on, because the checks below dereference r.
    ASSERT_TRUE(r.has_value()) << "target [" << target << "] did not resolve";
    EXPECT_EQ(r->path, c.at("path").get<std::string>()) << "target [" << target << "]";
    EXPECT_EQ(r->ambiguous, c.at("ambiguous").get<bool>()) << "target [" << target << "]";
  }
}

}  // namespace
}  // namespace ondrix::vault
