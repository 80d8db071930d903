// Renaming notes and folders with the links to them rewritten, on real
// temporary vaults indexed by the real parser.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

#include "app/command_error.h"
#include "app/dispatcher.h"
#include "test_support.h"
#include "vault/link_release.h"
#include "vault/link_renames.h"

namespace ondrix::vault {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::write_text;

using Files = std::map<std::string, std::string>;

class RenameWithLinksTest : public ::testing::Test {
 protected:
  void write(const Files& files) {
    for (const auto& [rel, text] : files) write_text(root / rel, text);
  }
  // Built anew for each rename, because the one before may have changed both the names and the
  // links.
  NoteCatalog index() { return NoteCatalog(scan_note_index(root)); }
  LinkUpdate rename(const std::string& rel, const std::string& name, LinkUpdateOptions options = {}) {
    return rename_with_links(root, index(), rel, name, options);
  }
  std::string at(const std::string& rel) { return read_text(root / rel); }
  // Every file of the vault with its text.
  Files snapshot() {
    Files files;
    // Takes in whatever files are there, not just the expected ones, so a temporary left behind
    // shows up as an extra key. Folders without files do not appear.
    for (const auto& e : fs::recursive_directory_iterator(root))
      if (e.is_regular_file()) files[fs::relative(e.path(), root).string()] = read_text(e.path());
    return files;
  }
  // Reduces the report to path and link count, so that tests need not depend on its order.
  static std::map<std::string, size_t> changed(const LinkUpdate& u) {
    std::map<std::string, size_t> out;
    for (const auto& c : u.changed) out[c.path] = c.links;
    return out;
  }

  // Must stay declared before root, which takes its first value from it.
  testing::TempDir dir;
  fs::path root = dir.path();
};

// One vault holding every form a link to projects/Plan.md can take.
const Files kPlanVault = {
    {"projects/Plan.md", "---\naliases: [Roadmap]\n---\n# Plan\n## Goals\nSee [[Plan#Goals]] and [[#Goals]].\n"},
    {"bare.md", "[[Plan]] then [[plan|the plan]] and [[ Plan ]]\n"},
    {"embeds.md", "![[Plan#Goals]] ![[Plan.md]] [[Plan.MD|x]]\n"},
    {"paths.md", "[[projects/Plan]] [[projects\\Plan.md#^b1|block]] [[PROJECTS/plan]]\n"},
    {"other/deep.md", "from afar: [[Plan]]\n"},
    {"code.md", "```\n[[Plan]]\n```\n`[[Plan]]` but [[Plan]]\n~~~\n[[Plan]]\n~~~\n"},
    {"alias.md", "[[Roadmap]] stays, [[Planning]] is another note\n"},
    {"Planning.md", "unrelated\n"},
};

TEST_F(RenameWithLinksTest, RewritesEveryFormTheAuthorUsed) {
  write(kPlanVault);
  const auto update = rename("projects/Plan.md", "Ideas");
  EXPECT_EQ(update.new_path, "projects/Ideas.md");
  EXPECT_TRUE(update.skipped.empty());
  // The renamed note is listed under its new path, with one link: [[#Goals]] names no note and
  // needs no change. In code.md only the link outside the fences and the backticks counts.
  EXPECT_EQ(changed(update), (std::map<std::string, size_t>{{"bare.md", 3},
                                                             {"code.md", 1},
                                                             {"embeds.md", 3},
                                                             {"other/deep.md", 1},
                                                             {"paths.md", 3},
                                                             {"projects/Ideas.md", 1}}));
  // Each link keeps its heading, display text, blanks and extension, even the upper-case ".MD".
  // The folder part is written afresh, so a backslash becomes a slash and "PROJECTS/plan" takes
  // the real case. The alias still leads to the note and stays, as does the "# Plan" heading,
  // which is text and not the file name.
  const Files expected = {
      {"projects/Ideas.md", "---\naliases: [Roadmap]\n---\n# Plan\n## Goals\nSee [[Ideas#Goals]] and [[#Goals]].\n"},
      {"bare.md", "[[Ideas]] then [[Ideas|the plan]] and [[ Ideas ]]\n"},
      {"embeds.md", "![[Ideas#Goals]] ![[Ideas.md]] [[Ideas.MD|x]]\n"},
      {"paths.md", "[[projects/Ideas]] [[projects/Ideas.md#^b1|block]] [[projects/Ideas]]\n"},
      {"other/deep.md", "from afar: [[Ideas]]\n"},
      {"code.md", "```\n[[Plan]]\n```\n`[[Plan]]` but [[Ideas]]\n~~~\n[[Plan]]\n~~~\n"},
      {"alias.md", "[[Roadmap]] stays, [[Planning]] is another note\n"},
      {"Planning.md", "unrelated\n"},
  };
  EXPECT_EQ(snapshot(), expected);
}

TEST_F(RenameWithLinksTest, DryRunWritesNothingAndTellsWhatWouldChange) {
  write(kPlanVault);
  const Files before = snapshot();
  const auto planned = rename("projects/Plan.md", "Ideas", {.dry_run = true});
  EXPECT_EQ(snapshot(), before);
  // The real rename runs on the same vault after the dry run, so the plan is compared with what is
  // then done, including the new path of the note itself.
  const auto done = rename("projects/Plan.md", "Ideas");
  EXPECT_EQ(planned.new_path, done.new_path);
  EXPECT_EQ(changed(planned), changed(done));
}

TEST_F(RenameWithLinksTest, AmbiguousTargetsAreLeftAndReported) {
  write({{"a/Plan.md", "a\n"}, {"b/plan.md", "b\n"}, {"x.md", "[[Plan]] and [[b/plan]]\n"}});
  // [[Plan]] resolves to a/Plan.md (first in path order): it never meant b/plan.md.
  auto update = rename("b/plan.md", "Ideas");
  EXPECT_EQ(at("x.md"), "[[Plan]] and [[b/Ideas]]\n");
  ASSERT_EQ(update.skipped.size(), 1u);
  EXPECT_EQ(update.skipped[0].path, "x.md");
  EXPECT_NE(update.skipped[0].reason.find("[[Plan]]"), std::string::npos) << update.skipped[0].reason;
  // Renaming the note it did resolve to keeps it pointing there.
  update = rename("a/Plan.md", "Goals");
  // With b/plan.md gone only one Plan was left, so [[Plan]] was no longer ambiguous and could be
  // rewritten.
  EXPECT_TRUE(update.skipped.empty());
  EXPECT_EQ(at("x.md"), "[[Goals]] and [[b/Ideas]]\n");
}

TEST_F(RenameWithLinksTest, BareLinksBecomePathsWhenTheNewNameIsTaken) {
  // The name is taken in another folder, so the file itself can be called Ideas.md. A bare
  // [[Ideas]] could then mean the note at the root, which is why the rewritten links need the
  // folder. The link already written as [[Ideas]] keeps its meaning and its text.
  write({{"projects/Plan.md", ""}, {"Ideas.md", ""}, {"x.md", "[[Plan]] [[Plan.md|p]] [[Ideas]]\n"}});
  rename("projects/Plan.md", "Ideas");
  EXPECT_EQ(at("x.md"), "[[projects/Ideas]] [[projects/Ideas.md|p]] [[Ideas]]\n");
}

TEST_F(RenameWithLinksTest, FolderRenameRewritesPathLinksToTheNotesBelow) {
  // Bare links stay, since a folder rename changes no file name. projectsX begins with the same
  // letters but is another folder, so a match has to end at a slash.
  write({{"projects/Plan.md", "[[projects/sub/Deep]] [[Deep]]\n"},
         {"projects/sub/Deep.md", "up: [[projects/Plan.md|plan]]\n"},
         {"projectsX/Other.md", ""},
         {"x.md", "[[projects/Plan]] [[Plan]] [[projects/sub/Deep#Top]] [[projectsX/Other]]\n"}});
  const auto update = rename("projects", "work");
  EXPECT_EQ(update.new_path, "work");
  EXPECT_FALSE(fs::exists(root / "projects"));
  EXPECT_EQ(at("work/Plan.md"), "[[work/sub/Deep]] [[Deep]]\n");
  EXPECT_EQ(at("work/sub/Deep.md"), "up: [[work/Plan.md|plan]]\n");
  EXPECT_EQ(at("x.md"), "[[work/Plan]] [[Plan]] [[work/sub/Deep#Top]] [[projectsX/Other]]\n");
  // x.md counts two: the path links to Plan and to Deep.
  EXPECT_EQ(changed(update),
            (std::map<std::string, size_t>{{"work/Plan.md", 1}, {"work/sub/Deep.md", 1}, {"x.md", 2}}));
}

TEST_F(RenameWithLinksTest, AFailedWriteMidwayLeavesEveryFileAsItWas) {
  // Another program saves b.md while the rename is writing: its text is no
  // longer what the plan read, so the rename must not overwrite it. It may
  // do so before the new texts are written, or once they are and some files
  // have already been replaced (those must get their old text back).
  const std::string theirs = "[[Plan]] edited elsewhere\n";
  // One round for each moment at which the other program may step in.
  for (const WriteStep step : {WriteStep::kTemporary, WriteStep::kReplace}) {
    testing::TempDir fresh;
    // The helpers of the fixture work on root, so pointing it at the new folder gives each round
    // an untouched vault.
    root = fresh.path();
    write({{"Plan.md", "self [[Plan]]\n"}, {"a.md", "[[Plan]]\n"}, {"b.md", "[[Plan]]\n"}, {"c.md", "[[Plan]]\n"}});
    const Files before = snapshot();
    std::vector<std::string> steps;
    LinkUpdateOptions options;
    // Called before each file is written, once per step. Only calls for the step under test are
    // recorded, and b.md is changed just before its own turn, when a.md has already passed that
    // step.
    options.before_write = [&](const std::string& path, WriteStep s) {
      if (s != step) return;
      steps.push_back(path);
      if (path == "b.md") write_text(root / "b.md", theirs);
    };
    try {
      rename("Plan.md", "Ideas", options);
      // Ends the test at once, since the checks below make sense only after a refusal.
      FAIL() << "the rename went through";
    } catch (const CommandError& e) {
      EXPECT_EQ(std::string(e.what()), "写入失败：b.md：文件已在磁盘上被修改");
    }
    // In path order: Ideas.md (was Plan.md) and a.md, then b.md fails.
    EXPECT_EQ(steps, (std::vector<std::string>{"Ideas.md", "a.md", "b.md"}));
    // Plan.md is back under its old name and a.md has its old text, but b.md keeps what the other
    // program wrote: undoing must not put the old text over it.
    Files expected = before;
    expected["b.md"] = theirs;
    EXPECT_EQ(snapshot(), expected) << "no temporaries left, the rename undone";
  }
}

TEST_F(RenameWithLinksTest, TheReplacedFilesAreLetGoAfterTheAnswer) {
  // Counts the open descriptors of this process through Linux's /proc. The iterator's own
  // descriptor is included in both counts, so it cancels out when they are compared.
  const auto open_descriptors = [] {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
    return n;
  };
  Files files = {{"Plan.md", "# Plan\n"}};
  for (int i = 0; i < 40; ++i) files["n/" + std::to_string(i) + ".md"] = "see [[Plan]]\n";
  write(files);
  // Lets go of files still held from earlier renames, which would otherwise raise the starting
  // count and could hide a leak.
  replaced_files().drain();
  const size_t before = open_descriptors();
  const auto update = rename("Plan.md", "Ideas");
  // 40 and not 41: Plan.md is moved but holds no link to rewrite.
  EXPECT_EQ(update.changed.size(), 40u);
  // Replaced files may stay open after rename returns, so the count is fair only once they have
  // been released.
  replaced_files().drain();
  EXPECT_EQ(open_descriptors(), before) << "a replaced file is still open";
  Files expected = files;
  expected.erase("Plan.md");
  expected["Ideas.md"] = "# Plan\n";
  for (int i = 0; i < 40; ++i) expected["n/" + std::to_string(i) + ".md"] = "see [[Ideas]]\n";
  EXPECT_EQ(snapshot(), expected) << "no temporaries left";
}

TEST_F(RenameWithLinksTest, KeepsTheChecksAndNamesOfThePlainRename) {
  write({{"x/Plan.md", ""}, {"x/Ideas.md", ""}});
  testing::TempDir outside;
  write_text(outside / "Plan.md", "");
  // The path text of "out/Plan.md" looks harmless; only following this link shows that it leaves
  // the vault.
  fs::create_symlink(outside.path(), root / "out");
  struct Case {
    const char* path;
    const char* name;
    const char* result;  // new path, or the message
  };
  // The last three rows build on one another: "x/Ideas 2.md" exists only because the row before
  // created it, so their order must stay. They show that a taken name gets a number, that the note
  // keeps its .md after "Notes.txt", and that "a/b:c" is cleaned to "a-b-c". An empty path, which
  // elsewhere resolves to the vault itself, is refused as something to rename.
  const Case cases[] = {
      {"missing.md", "a", "文件不存在"},
      {"../x/Plan.md", "a", "非法路径：../x/Plan.md"},
      {"", "a", "非法路径："},
      {"out/Plan.md", "a", "非法路径：out/Plan.md"},
      {"x/Plan.md", "Ideas", "x/Ideas 2.md"},
      {"x/Ideas 2.md", "Notes.txt", "x/Notes.txt.md"},
      {"x/Notes.txt.md", "a/b:c", "x/a-b-c.md"},
  };
  for (const auto& c : cases) {
    try {
      // One field serves both outcomes: a rename that goes through where a message is expected
      // fails here, since a path never equals that message.
      EXPECT_EQ(rename(c.path, c.name).new_path, c.result) << c.path;
    } catch (const CommandError& e) {
      EXPECT_EQ(std::string(e.what()), c.result) << c.path;
    }
  }
}

TEST(LinkCommandsTest, AnswerThroughTheDispatcherAndTheIndexFollows) {
  testing::IsolatedConfig config;
  testing::TempDir vault;
  AppContext app;
  Dispatcher d{app};
  const Json rename_args = {{"path", "Plan.md"}, {"newName", "Ideas"}, {"dryRun", true}};
  EXPECT_EQ(d.call("rename_with_links", rename_args).error(), "尚未打开知识库");
  EXPECT_EQ(d.call("rename_heading", {{"path", "Plan.md"}, {"oldHeading", "a"}, {"newHeading", "b"}}).error(),
            "尚未打开知识库");
  // No vault is open yet, but the complaint is about the argument, so arguments are checked first.
  EXPECT_NE(d.call("rename_with_links", {{"path", "Plan.md"}}).error().find("newName"), std::string::npos);

  write_text(vault / "Plan.md", "## Goals\n");
  write_text(vault / "a.md", "[[Plan#Goals]]\n");
  write_text(vault / "b.md", "[[Plan]] [[Plan|p]]\n");
  ASSERT_TRUE(d.call("open_vault", {{"path", vault.path().string()}}).ok);
  auto r = d.call("rename_with_links", rename_args);
  ASSERT_TRUE(r.ok) << r.value;
  EXPECT_EQ(r.value, Json::parse(R"({"new_path":"Ideas.md","changed":[{"path":"a.md","links":1},{"path":"b.md","links":2}],"skipped":[]})"));
  EXPECT_TRUE(fs::exists(vault / "Plan.md"));

  // A null dryRun counts as not given, so this call really renames.
  r = d.call("rename_with_links", {{"path", "Plan.md"}, {"newName", "Ideas"}, {"dryRun", nullptr}});
  ASSERT_TRUE(r.ok) << r.value;
  EXPECT_EQ(read_text(vault / "b.md"), "[[Ideas]] [[Ideas|p]]\n");
  // The watcher brings the index up to date: the backlinks follow the new name.
  Json backlinks;
  // The index follows in the background, so the answer is polled for up to 100 times 50 ms, about
  // five seconds.
  for (int i = 0; i < 100; ++i) {
    backlinks = d.call("get_backlinks", {{"path", "Ideas.md"}}).value;
    // Backlinks are counted per link and not per note: one from a.md and two from b.md.
    if (backlinks.size() == 3) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // If the wait ran out, the test fails here and prints the last answer.
  EXPECT_EQ(backlinks.size(), 3u) << backlinks;

  r = d.call("rename_heading", {{"path", "Ideas.md"}, {"oldHeading", "Goals"}, {"newHeading", "Aims"}, {"dryRun", false}});
  ASSERT_TRUE(r.ok) << r.value;
  // Ideas.md is listed with 0 links because only its heading line changed.
  EXPECT_EQ(r.value, Json::parse(R"({"new_path":"Ideas.md","changed":[{"path":"Ideas.md","links":0},{"path":"a.md","links":1}],"skipped":[]})"));
  EXPECT_EQ(read_text(vault / "a.md"), "[[Ideas#Aims]]\n");
}

}  // namespace
}  // namespace ondrix::vault
