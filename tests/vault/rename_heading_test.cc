// Renaming a heading with the "#heading" parts of the links to it, on real
// temporary vaults.
#include <gtest/gtest.h>

#include <map>

#include "app/command_error.h"
#include "test_support.h"
#include "vault/link_renames.h"

namespace ondrix::vault {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::write_text;

class RenameHeadingTest : public ::testing::Test {
 protected:
  void write(const std::map<std::string, std::string>& files) {
    for (const auto& [rel, text] : files) write_text(root / rel, text);
  }
  LinkUpdate rename(const std::string& rel, const std::string& from, const std::string& to,
                    LinkUpdateOptions options = {}) {
    // The catalog is scanned from disk for each call, so a second rename in the same test sees
    // what the first one wrote.
    return rename_heading(root, NoteCatalog(scan_note_index(root)), rel, from, to, options);
  }
  std::string at(const std::string& rel) { return read_text(root / rel); }
  // Gives the message of the refusal, or "" if the rename went through, which then fails the
  // comparison with the expected message.
  std::string failure(const std::string& rel, const std::string& from, const std::string& to) {
    try {
      rename(rel, from, to);
    } catch (const CommandError& e) {
      return e.what();
    }
    return "";
  }

  // Must stay declared before root, which is initialized from it.
  testing::TempDir dir;
  fs::path root = dir.path();
};

TEST_F(RenameHeadingTest, ChangesTheHeadingAndTheLinksNamingIt) {
  // The near misses matter as much as the hits: a heading inside a code fence, a block reference
  // "#^goals" and the same heading in another note must stay. Blanks around the heading text and
  // display texts survive, and case is ignored when matching.
  write({{"Plan.md",
          "# Plan\n```\n## Goals\n```\n## Goals  \nSee [[#Goals]], [[Plan#goals|g]] and [[#Other]].\n## Other\n"},
         {"a.md", "[[Plan#Goals]] ![[Plan# Goals ]] [[Plan#Other]] [[Plan#^goals]] [[plan.md#GOALS|x]]\n"
                  "```\n[[Plan#Goals]]\n```\n"},
         {"b.md", "[[Else#Goals]] [[Plan]]\n"},
         {"Else.md", "## Goals\n"}});
  const auto update = rename("Plan.md", "Goals", "Aims");
  EXPECT_EQ(update.new_path, "Plan.md");
  EXPECT_TRUE(update.skipped.empty());
  EXPECT_EQ(at("Plan.md"), "# Plan\n```\n## Goals\n```\n## Aims  \nSee [[#Aims]], [[Plan#Aims|g]] and [[#Other]].\n## Other\n");
  EXPECT_EQ(at("a.md"), "[[Plan#Aims]] ![[Plan# Aims ]] [[Plan#Other]] [[Plan#^goals]] [[plan.md#Aims|x]]\n"
                        "```\n[[Plan#Goals]]\n```\n");
  EXPECT_EQ(at("b.md"), "[[Else#Goals]] [[Plan]]\n");
  EXPECT_EQ(at("Else.md"), "## Goals\n");
  ASSERT_EQ(update.changed.size(), 2u);
  EXPECT_EQ(update.changed[0].path, "Plan.md");
  // Counts links only; the rewritten heading line is not one of them.
  EXPECT_EQ(update.changed[0].links, 2u);
  EXPECT_EQ(update.changed[1].path, "a.md");
  EXPECT_EQ(update.changed[1].links, 3u);
}

TEST_F(RenameHeadingTest, LinksOnlyFollowsAHeadingAlreadyEditedAndLeavesTheLine) {
  // The editor has saved the new heading; another heading still bears the old text.
  write({{"Plan.md", "## Aims\nSee [[#Goals]].\n## Goals\n"}, {"a.md", "[[Plan#Goals]] [[Plan#Other]]\n"}});
  // Without links_only the remaining "## Goals" line would be renamed too, giving the note two "##
  // Aims" headings.
  auto update = rename("Plan.md", "Goals", "Aims", {.dry_run = true, .links_only = true});
  EXPECT_EQ(update.changed.size(), 2u);
  EXPECT_EQ(at("a.md"), "[[Plan#Goals]] [[Plan#Other]]\n");
  update = rename("Plan.md", "Goals", "Aims", {.links_only = true});
  EXPECT_EQ(at("Plan.md"), "## Aims\nSee [[#Aims]].\n## Goals\n");
  EXPECT_EQ(at("a.md"), "[[Plan#Aims]] [[Plan#Other]]\n");
}

TEST_F(RenameHeadingTest, DryRunWritesNothing) {
  write({{"Plan.md", "## Goals\n"}, {"a.md", "[[Plan#Goals]]\n"}});
  const auto update = rename("Plan.md", "goals", "Aims", {.dry_run = true});
  // Plan.md is listed for its heading line alone, as it holds no link.
  EXPECT_EQ(update.changed.size(), 2u);
  EXPECT_EQ(at("Plan.md"), "## Goals\n");
  EXPECT_EQ(at("a.md"), "[[Plan#Goals]]\n");
}

TEST_F(RenameHeadingTest, AmbiguousAndUnwritableLinksAreReported) {
  write({{"a/Plan.md", "## Goals\n"}, {"b/Plan.md", "## Goals\n"}, {"x.md", "[[Plan#Goals]] [[b/Plan#Goals]]\n"}});
  // Both notes are called Plan, so the bare link is left and reported, while the one with a folder
  // is clear.
  auto update = rename("b/Plan.md", "Goals", "Aims");
  EXPECT_EQ(at("x.md"), "[[Plan#Goals]] [[b/Plan#Aims]]\n");
  ASSERT_EQ(update.skipped.size(), 1u);
  EXPECT_EQ(update.skipped[0].path, "x.md");
  // A heading may hold a bar, but in a link it starts the display text: [[b/Plan#A|B]] would point
  // to heading A. The link is therefore left and reported.
  update = rename("b/Plan.md", "Aims", "A|B");
  EXPECT_EQ(at("b/Plan.md"), "## A|B\n");
  EXPECT_EQ(at("x.md"), "[[Plan#Goals]] [[b/Plan#Aims]]\n");
  // [[Plan#Goals]] is not counted this time, because the heading being renamed is now "Aims".
  EXPECT_EQ(update.skipped.size(), 1u);
}

TEST_F(RenameHeadingTest, RefusesWhatItCannotDo) {
  write({{"Plan.md", "## Goals\n"}});
  EXPECT_EQ(failure("Plan.md", "Missing", "X"), "标题不存在：Missing");
  EXPECT_EQ(failure("Plan.md", "Goals", "  "), "标题不能为空");
  EXPECT_EQ(failure("Plan.md", "Goals", "a\nb"), "标题不能包含换行");
  // rfind from position 0 is a test for the prefix; the rest of the message is left open.
  EXPECT_EQ(failure("nope.md", "Goals", "X").rfind("读取失败：", 0), 0u);
  EXPECT_EQ(failure("../Plan.md", "Goals", "X"), "非法路径：../Plan.md");
  // None of the refusals above may have touched the note.
  EXPECT_EQ(at("Plan.md"), "## Goals\n");
}

}  // namespace
}  // namespace ondrix::vault
