#pragma once
// Git facts of the workspace, all read by running the git program in the
// vault root and parsing its text output.
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "util/json.h"

namespace ondrix::devtools {

// The outcome of one git run: standard output on success, else the message.
struct GitRun {
  bool ok = false;
  std::string text;  // output (UTF-8, invalid sequences replaced) or message
};

// The program git runs as: `git_path` without surrounding white space, or
// "git" (looked up in PATH) when that leaves nothing.
std::string git_program(std::string_view git_path);

// Runs git with "-c core.quotepath=false" before `args` in `folder`, the git
// program taken from the settings. Exit status 0 gives standard output
// unchanged; any other status gives standard error trimmed; a git that cannot
// start gives "git 启动失败：" + why. `ok_codes` lists further exit statuses
// that count as success.
GitRun run_git(const std::filesystem::path& folder, const std::vector<std::string>& args,
               std::initializer_list<int> ok_codes = {});

struct GitStatusEntry {
  std::string path;
  std::string status;
};

struct GitStatus {
  bool is_repo = false;
  std::string branch;
  std::vector<GitStatusEntry> files;
};

struct GitCommit {
  std::string hash;
  std::string date;
  std::string subject;
};

// One commit of a day with the files it changed (git_day_commits).
struct GitDayCommit {
  std::string hash;
  std::string time;  // local HH:MM
  std::string subject;
  std::vector<std::string> files;
};

void to_json(Json& j, const GitStatusEntry& e);
void to_json(Json& j, const GitDayCommit& c);
void to_json(Json& j, const GitStatus& s);
void to_json(Json& j, const GitCommit& c);

// Entries of `git status --porcelain` output, in output order.
std::vector<GitStatusEntry> parse_porcelain(std::string_view output);
// Commits of `git log --pretty=%h%x09%ad%x09%s` output; lines with fewer than
// three tab-separated parts are skipped.
std::vector<GitCommit> parse_log(std::string_view output);
// Non-empty trimmed lines, in output order.
std::vector<std::string> parse_lines(std::string_view output);

// Branch and changed files; not a repository (no ".git" entry in `root`) runs
// no git at all. Failed runs leave their fields empty.
GitStatus git_status(const std::filesystem::path& root);

// The diff of `rel` (a page-supplied path inside `root`); a file without
// tracked changes is compared with the empty file so every line shows as
// added. Throws CommandError for a path outside the vault and for a failed
// diff.
std::string git_diff(const std::filesystem::path& root, const std::string& rel);

// Commits git_log lists when the page gives no limit.
inline constexpr uint64_t kDefaultLogLimit = 30;

// The newest `limit` commits; empty when git fails.
std::vector<GitCommit> git_log(const std::filesystem::path& root, uint64_t limit);

// Whether `day` has the form YYYY-MM-DD with a month and day in range.
bool is_plain_date(std::string_view day);
// Records of `git log --name-only` output whose entries start with the byte
// 0x1e and whose first line is hash, tab, time, tab, subject; file lines follow.
std::vector<GitDayCommit> parse_day_log(std::string_view output);
// Commits made on the local day `day` (YYYY-MM-DD), newest first, with their
// changed files; empty when git fails or the folder is not a repository.
// Throws CommandError for a malformed day.
std::vector<GitDayCommit> git_day_commits(const std::filesystem::path& root, const std::string& day);

// Tag names, most recently created first; empty when git fails.
std::vector<std::string> git_tags(const std::filesystem::path& root);

}  // namespace ondrix::devtools
