// Git status, diff, log and tags on real repositories made by the tests.
#include "devtools/git.h"

#include <gtest/gtest.h>

#include "app/command_error.h"
#include "app/dispatcher.h"
#include "config/settings.h"
#include "git_repo.h"

namespace ondrix::devtools {
namespace {

namespace fs = std::filesystem;

using Entries = std::vector<std::pair<std::string, std::string>>;

// Keeps the order and the duplicates of the input, so a caller that compares whole lists has to
// sort first when git's order is not what it checks.
Entries pairs(const std::vector<GitStatusEntry>& files) {
  Entries out;
  for (const auto& f : files) out.emplace_back(f.path, f.status);
  return out;
}

// The functions under test take no git path, so a test picks the program through the saved
// settings, while repo runs its own setup with the git found on PATH. Setup commands therefore do
// not show up in the recorder's log. The members are built in the order written, config before
// repo.
class GitTest : public ::testing::Test {
 protected:
  testing::IsolatedConfig config;
  testing::GitRepo repo;

  // Loads, changes one field and saves, so the other settings keep their values. The new path
  // stays in force until the next call.
  void set_git_path(const std::string& path) {
    auto settings = config::load_settings();
    settings.git_path = path;
    config::save_settings(settings);
  }
  // A git that records its arguments, one per line, then runs the real one.
  fs::path recording_git() {
    // The script and its log sit under config.home() and not in the repository, where they would
    // turn up as untracked files.
    const fs::path script = config.home() / "bin" / "git-recorder";
    // The log is opened with >>, so several runs pile up in the order they happened. exec hands
    // the process over to the real git, so output and exit code reach the caller unchanged.
    testing::write_text(script, "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + log().string() +
                                    "'\nexec git \"$@\"\n");
    // The script is started as a program, which needs the execute bit.
    fs::permissions(script, fs::perms::owner_all);
    return script;
  }
  fs::path log() const { return config.home() / "git-args.log"; }
};

TEST_F(GitTest, PorcelainLines) {
  struct Case {
    std::string line;
    Entries expected;
  };
  // Two status columns and a space come before the path. "MD" gives D and not M, and blank columns
  // count as M. A trailing carriage return is dropped, and a line with no path gives no entry. In
  // the case with "a -> b.md" in quotes, a split at the first arrow would cut the old name in
  // half; the expected answer is the new name, c.md.
  const Case cases[] = {
      {"?? new file.md", {{"new file.md", "?"}}},
      {" M a.md", {{"a.md", "M"}}},
      {"A  b.md", {{"b.md", "A"}}},
      {"R  old.md -> new.md", {{"new.md", "R"}}},
      {"MD c.md", {{"c.md", "D"}}},
      {"   d.md", {{"d.md", "M"}}},
      {"?? \"quoted name.md\"\r", {{"quoted name.md", "?"}}},
      {"R  \"a -> b.md\" -> c.md", {{"c.md", "R"}}},
      {"R  \"old name.md\" -> \"new name.md\"", {{"new name.md", "R"}}},
      {"?? ", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(pairs(parse_porcelain(c.line)), c.expected) << c.line;
}

TEST_F(GitTest, StatusOfARealWorkTree) {
  repo.write("kept.md", "one\n");
  repo.write("changed.md", "one\n");
  repo.write("old name.md", "moved\n");
  repo.commit("first");
  repo.write("changed.md", "two\n");
  repo.write("staged.md", "new\n");
  repo.git("add staged.md");
  // git mv stages the removal and the addition together. The content "moved" occurs in no other
  // file here, so git pairs the two sides as one rename, and the list holds one R entry for the
  // new name.
  repo.git("mv 'old name.md' 'new name.md'");
  // By default git writes non-ASCII bytes in a path as octal escapes, so the plain name expected
  // below depends on core.quotepath=false. The space makes git put the name in quotes, which the
  // parser has to strip.
  repo.write("笔记 一.md", "未跟踪\n");

  const auto status = git_status(repo.root());
  EXPECT_TRUE(status.is_repo);
  EXPECT_EQ(status.branch, "main");
  Entries files = pairs(status.files);
  // Sorting removes the dependence on git's order, which lists untracked files after the tracked
  // ones. kept.md has no changes and must be missing from the result.
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (Entries{{"changed.md", "M"}, {"new name.md", "R"}, {"staged.md", "A"}, {"笔记 一.md", "?"}}));
}

TEST_F(GitTest, DetachedHeadAndNoRepository) {
  repo.write("a.md", "a\n");
  repo.commit("first");
  repo.git("checkout -q --detach");
  // With no branch checked out, git rev-parse --abbrev-ref HEAD prints the word HEAD, and that is
  // passed on as the branch name.
  EXPECT_EQ(git_status(repo.root()).branch, "HEAD");

  // No ".git": nothing runs at all.
  set_git_path(recording_git().string());
  testing::TempDir plain;
  const auto status = git_status(plain.path());
  EXPECT_FALSE(status.is_repo);
  EXPECT_EQ(status.branch, "");
  EXPECT_TRUE(status.files.empty());
  // The recorder creates its log the first time it is started, so a missing log proves that it was
  // not run.
  EXPECT_FALSE(fs::exists(log()));
}

TEST_F(GitTest, GitPathIsTrimmedAndEveryRunTurnsQuotingOff) {
  repo.write("a.md", "a\n");
  repo.commit("first");
  set_git_path("  " + recording_git().string() + " \t");
  EXPECT_EQ(git_status(repo.root()).branch, "main");
  // The whole log is compared, so an extra run, another order or a lost option fails the test. The
  // -c pair stands before the subcommand because git reads it as an option of its own there.
  EXPECT_EQ(testing::read_text(log()),
            "-c\ncore.quotepath=false\nrev-parse\n--abbrev-ref\nHEAD\n"
            "-c\ncore.quotepath=false\nstatus\n--porcelain\n");

  // A setting of blanks is treated like no setting: git_program falls back to the bare name git,
  // which is looked up on PATH.
  set_git_path("   ");
  EXPECT_EQ(git_program("   "), "git");
  EXPECT_EQ(git_status(repo.root()).branch, "main");

  // A program that cannot start is handled in two ways. git_status still says is_repo and leaves
  // branch and files empty, while git_diff throws.
  set_git_path((config.home() / "no-such-git").string());
  const auto status = git_status(repo.root());
  EXPECT_TRUE(status.is_repo);
  EXPECT_EQ(status.branch, "");
  EXPECT_TRUE(status.files.empty());
  try {
    git_diff(repo.root(), "a.md");
    ADD_FAILURE() << "a git that cannot start must be reported";
  } catch (const CommandError& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with("git 启动失败：")) << e.what();
  }
}

TEST_F(GitTest, DiffOfTrackedAndUntrackedFiles) {
  repo.write("a.md", "one\ntwo\n");
  repo.commit("first");
  repo.write("a.md", "one\nthree\n");
  const std::string tracked = git_diff(repo.root(), "a.md");
  EXPECT_NE(tracked.find("-two\n+three\n"), std::string::npos) << tracked;

  repo.write("docs/新 文件.md", "alpha\nbeta\n");
  const std::string untracked = git_diff(repo.root(), "docs/新 文件.md");
  EXPECT_NE(untracked.find("+++ b/docs/新 文件.md"), std::string::npos) << untracked;
  EXPECT_NE(untracked.find("@@ -0,0 +1,2 @@\n+alpha\n+beta\n"), std::string::npos) << untracked;

  // Unchanged and tracked: the fallback shows the whole file as added.
  repo.commit("second");
  EXPECT_NE(git_diff(repo.root(), "a.md").find("@@ -0,0 +1,2 @@\n+one\n+three\n"), std::string::npos);
}

TEST_F(GitTest, DiffRefusesPathsOutsideTheVault) {
  testing::TempDir outside;
  testing::write_text(outside / "secret.txt", "do not show\n");
  repo.write("a.md", "a\n");
  repo.commit("first");
  // The link lies inside the repository, so "link/secret.txt" has neither ".." nor a leading
  // slash. It can be refused only by resolving the link before comparing with the root.
  fs::create_directory_symlink(outside.path(), repo / "link");
  const std::string refused[] = {
      "../" + outside.path().filename().string() + "/secret.txt",
      outside.path().string() + "/secret.txt",
      "link/secret.txt",
  };
  for (const auto& rel : refused) {
    try {
      const std::string text = git_diff(repo.root(), rel);
      ADD_FAILURE() << rel << " answered " << text;
    } catch (const CommandError& e) {
      // The message repeats the path as it was passed in, not a resolved form.
      EXPECT_EQ(std::string(e.what()), "非法路径：" + rel);
    }
  }
}

TEST_F(GitTest, LogAndTags) {
  repo.write("a.md", "a\n");
  // Dates a year apart fix the newest-first order checked below; two commits made in the same
  // second would not.
  repo.commit("first", "2021-03-04T10:00:00");
  repo.git("tag v1.0");
  repo.write("a.md", "b\n");
  repo.commit("second\twith a tab", "2022-05-06T10:00:00");
  repo.git("tag v2.0");

  const auto log = git_log(repo.root(), kDefaultLogLimit);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].date, "2022-05-06");
  // Fields are parted by tabs, and the subject is what follows the second one, so a tab inside it
  // survives.
  EXPECT_EQ(log[0].subject, "second\twith a tab");
  EXPECT_EQ(log[1].subject, "first");
  EXPECT_EQ(log[0].hash.size(), 7u);
  EXPECT_EQ(git_log(repo.root(), 1).size(), 1u);
  EXPECT_EQ(git_tags(repo.root()), (std::vector<std::string>{"v2.0", "v1.0"}));

  testing::TempDir plain;
  EXPECT_TRUE(git_log(plain.path(), 30).empty());
  EXPECT_TRUE(git_tags(plain.path()).empty());

  // The second line has no tab and the third has one, so both are dropped and a single record is
  // left.
  const auto parsed = parse_log("abc\t2020-01-01\tsubject\nno tabs\nxyz\t2020-01-02\n");
  ASSERT_EQ(parsed.size(), 1u);
  EXPECT_EQ(parsed[0].hash, "abc");
}

TEST_F(GitTest, CommitsOfOneLocalDayWithTheirFiles) {
  // Dates without a zone are local time for git, like the day asked for.
  repo.write("before.md", "x\n");
  repo.commit("the day before", "2024-03-09T23:59:00");
  repo.write("notes/a.md", "a\n");
  repo.write("src/成员.java", "class A {}\n");
  repo.commit("morning work", "2024-03-10T00:00:30");
  repo.write("notes/a.md", "b\n");
  repo.commit("evening\ttabbed", "2024-03-10T23:58:00");
  repo.write("after.md", "y\n");
  repo.commit("the day after", "2024-03-11T00:00:10");

  const auto day = git_day_commits(repo.root(), "2024-03-10");
  // The first and last commits lie 60 seconds before and 10 seconds after the day, so a bound that
  // is off by a minute would bring in the earlier one.
  ASSERT_EQ(day.size(), 2u);
  EXPECT_EQ(day[0].subject, "evening\ttabbed");
  EXPECT_EQ(day[0].time, "23:58");
  EXPECT_EQ(day[0].files, (std::vector<std::string>{"notes/a.md"}));
  EXPECT_EQ(day[1].subject, "morning work");
  // The commit was made at 00:00:30; seconds are cut off, not rounded.
  EXPECT_EQ(day[1].time, "00:00");
  EXPECT_EQ(day[1].files, (std::vector<std::string>{"notes/a.md", "src/成员.java"}));
  EXPECT_TRUE(git_day_commits(repo.root(), "2024-03-12").empty());

  testing::TempDir plain;
  EXPECT_TRUE(git_day_commits(plain.path(), "2024-03-10").empty());
  // Month and day need two digits, the date has to exist, and nothing may follow it, so extra text
  // cannot travel on into git's arguments.
  for (const char* bad : {"2024-3-10", "2024-13-01", "2024-03-10 --all", ""})
    EXPECT_THROW(git_day_commits(repo.root(), bad), CommandError) << bad;

  // An empty commit has a record without files.
  const auto parsed = parse_day_log("\x1e" "abc\t09:00\tempty\n\x1e" "broken\n\x1e" "def\t10:00\ts\n\nf.md\n");
  // A \x1e opens a record. "broken" has no tabs and is dropped, which leaves two of three. The
  // literals are split after \x1e because the letters that follow are hex digits and would be read
  // as part of the escape.
  ASSERT_EQ(parsed.size(), 2u);
  EXPECT_TRUE(parsed[0].files.empty());
  EXPECT_EQ(parsed[1].files, (std::vector<std::string>{"f.md"}));
}

TEST_F(GitTest, CommandsThroughTheDispatcher) {
  AppContext app;
  Dispatcher d{app};
  // These calls have to come before open_vault, since they check the answer given while no folder
  // is open.
  for (const char* command : {"git_status", "git_log", "git_tags"}) {
    auto r = d.call(command, Json::object());
    EXPECT_EQ(r.error(), "尚未打开工作区") << command;
  }
  repo.write("a.md", "a\n");
  repo.commit("first");
  repo.write("a.md", "b\n");
  ASSERT_TRUE(d.call("open_vault", {{"path", repo.root().string()}}).ok);

  set_git_path(recording_git().string());
  auto log = d.call("git_log", {{"limit", nullptr}});
  ASSERT_TRUE(log.ok) << log.value;
  EXPECT_EQ(log.value.size(), 1u);
  // A null limit counts as not given, so git is started with the default of 30. The local variable
  // log hides the fixture's method, hence this->.
  EXPECT_NE(testing::read_text(this->log()).find("log\n-n\n30\n"), std::string::npos);

  auto status = d.call("git_status", Json::object());
  ASSERT_TRUE(status.ok);
  EXPECT_EQ(status.value["is_repo"], true);
  EXPECT_EQ(status.value["branch"], "main");
  // Searches for one entry instead of comparing the list, so other files in the work tree do not
  // matter.
  EXPECT_NE(std::find(status.value["files"].begin(), status.value["files"].end(),
                      Json::parse(R"({"path":"a.md","status":"M"})")),
            status.value["files"].end())
      << status.value;
  auto diff = d.call("git_diff", {{"path", "../x"}});
  EXPECT_EQ(diff.error(), "非法路径：../x");
}

}  // namespace
}  // namespace ondrix::devtools
