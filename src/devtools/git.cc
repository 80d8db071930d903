/*
 * Runs the git program and turns its text output into records for the page. Every query goes
 * through run_git, which folds start failures, exit codes and oversized output into one result,
 * and the parse functions work on that text alone without running anything. Status, log and tag
 * queries leave their result empty when git fails, whereas the diff throws. The output formats
 * requested here and the parsers depend on each other and must change together.
 */
#include "devtools/git.h"

#include <algorithm>
#include <system_error>

#include "app/command_error.h"
#include "config/settings.h"
#include "devtools/text_lines.h"
#include "devtools/tool_run.h"
#include "util/unicode_text.h"
#include "util/utf8.h"
#include "vault/paths.h"

namespace ondrix::devtools {
namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
constexpr const char* kNullDevice = "NUL";
#else
constexpr const char* kNullDevice = "/dev/null";
#endif

// Strips at most one quote from each end, each independently, so it also works on a piece cut out
// of a longer quoted text. The result is a view into the argument and must not outlive it.
std::string_view unquote(std::string_view path) {
  if (path.starts_with('"')) path.remove_prefix(1);
  if (path.ends_with('"')) path.remove_suffix(1);
  return path;
}

}  // namespace

std::string git_program(std::string_view git_path) {
  const std::string trimmed(trim_unicode(sanitize_utf8(git_path)));
  return trimmed.empty() ? "git" : trimmed;
}

GitRun run_git(const fs::path& folder, const std::vector<std::string>& args,
               std::initializer_list<int> ok_codes) {
  platform::SpawnOptions options;
  // The settings are loaded for each run, so a changed git path takes effect with the next
  // command. The "-c" option has to stand before the subcommand.
  options.argv = {git_program(config::load_settings().git_path), "-c", "core.quotepath=false"};
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  options.cwd = folder.string();
  auto ran = run_tool(std::move(options));
  if (auto* error = std::get_if<std::string>(&ran)) return {false, "git 启动失败：" + *error};
  const auto& out = std::get<ToolOutput>(ran);
  // A run that ended without an exit code becomes -1 and so counts as a failure unless the caller
  // lists -1.
  const int code = out.code.value_or(-1);
  if (code == 0 || std::find(ok_codes.begin(), ok_codes.end(), code) != ok_codes.end()) {
    // Cut-off output is refused even on success, since the parsers could not tell it from a
    // complete list.
    if (out.truncated) return {false, "git 输出过大，已放弃"};
    return {true, sanitize_utf8(out.out)};
  }
  return {false, std::string(trim_ascii(sanitize_utf8(out.err)))};
}

void to_json(Json& j, const GitStatusEntry& e) { j = Json{{"path", e.path}, {"status", e.status}}; }

void to_json(Json& j, const GitStatus& s) {
  j = Json::object();
  j["is_repo"] = s.is_repo;
  j["branch"] = s.branch;
  j["files"] = s.files;
}

void to_json(Json& j, const GitCommit& c) {
  j = Json{{"hash", c.hash}, {"date", c.date}, {"subject", c.subject}};
}

void to_json(Json& j, const GitDayCommit& c) {
  j = Json{{"hash", c.hash}, {"time", c.time}, {"subject", c.subject}, {"files", c.files}};
}

std::vector<GitStatusEntry> parse_porcelain(std::string_view output) {
  std::vector<GitStatusEntry> files;
  for_each_line(output, [&](std::string_view line) {
    // A line is two status characters, a space and the path from offset 3, so anything shorter
    // than four characters has no path.
    if (line.size() < 4) return;
    // For a rename such as "old name" -> "new name", this strips the outermost quotes; the part
    // after the arrow then still starts with a quote, which the second unquote removes.
    std::string_view path = unquote(trim_ascii(line.substr(3)));
    // Both names of a rename may be quoted ("old name" -> "new name").
    if (const size_t arrow = path.rfind(" -> "); arrow != std::string_view::npos)
      path = unquote(path.substr(arrow + 4));
    std::string status;
    if (line[1] == '?')
      status = "?";
    else if (line[1] != ' ')
      status = std::string(1, line[1]);
    else if (line[0] != ' ')
      status = std::string(1, line[0]);
    else
      status = "M";
    files.push_back({std::string(path), std::move(status)});
  });
  return files;
}

std::vector<GitCommit> parse_log(std::string_view output) {
  std::vector<GitCommit> commits;
  for_each_line(output, [&](std::string_view line) {
    const size_t a = line.find('\t');
    if (a == std::string_view::npos) return;
    const size_t b = line.find('\t', a + 1);
    if (b == std::string_view::npos) return;
    // The subject comes last and takes everything after the second tab, so tabs inside it are
    // kept.
    commits.push_back({std::string(line.substr(0, a)), std::string(line.substr(a + 1, b - a - 1)),
                       std::string(line.substr(b + 1))});
  });
  return commits;
}

std::vector<std::string> parse_lines(std::string_view output) {
  std::vector<std::string> out;
  for_each_line(output, [&](std::string_view line) {
    if (auto t = trim_ascii(line); !t.empty()) out.emplace_back(t);
  });
  return out;
}

GitStatus git_status(const fs::path& root) {
  GitStatus status;
  std::error_code ec;
  // Git by itself would search the parent folders too; this check limits the answer to a
  // repository rooted here. The entry may be a folder, a file or a link, and any error in looking
  // it up counts as no repository.
  if (fs::symlink_status(root / ".git", ec).type() == fs::file_type::not_found || ec) return status;
  status.is_repo = true;
  // The two runs are independent: in a repository without commits this one fails and the branch
  // stays empty, yet the files are still listed.
  if (auto head = run_git(root, {"rev-parse", "--abbrev-ref", "HEAD"}); head.ok)
    status.branch = std::string(trim_ascii(head.text));
  if (auto porcelain = run_git(root, {"status", "--porcelain"}); porcelain.ok)
    status.files = parse_porcelain(porcelain.text);
  return status;
}

std::string git_diff(const fs::path& root, const std::string& rel) {
  // The no-index fallback shows any file it is given, so the path must name
  // something inside the vault, links included.
  const fs::path path = vault::resolve_in_vault(root, rel);
  if (!vault::real_location_in_vault(root, path, true)) throw CommandError("非法路径：" + rel);
  std::string arg = vault::vault_relative(root, path);
  // An empty relative path means the vault root itself, which git is given as ".".
  if (arg.empty()) arg = ".";
  auto diff = run_git(root, {"diff", "--", arg});
  if (!diff.ok) throw CommandError(diff.text);
  // Empty output arises for an untracked file, but also for one without unstaged changes; both go
  // on to the comparison with the null device.
  if (!trim_ascii(diff.text).empty()) return diff.text;
  // Exit status 1 means "differences found" for --no-index.
  auto whole = run_git(root, {"diff", "--no-index", "--", kNullDevice, arg}, {1});
  return whole.ok ? whole.text : "";
}

std::vector<GitCommit> git_log(const fs::path& root, uint64_t limit) {
  auto log = run_git(root, {"log", "-n", std::to_string(limit), "--pretty=%h%x09%ad%x09%s", "--date=short"});
  return log.ok ? parse_log(log.text) : std::vector<GitCommit>{};
}

bool is_plain_date(std::string_view day) {
  // The length is tested first, so the fixed positions read below all exist.
  if (day.size() != 10 || day[4] != '-' || day[7] != '-') return false;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (day[i] < '0' || day[i] > '9') return false;
  const int month = (day[5] - '0') * 10 + (day[6] - '0');
  const int dom = (day[8] - '0') * 10 + (day[9] - '0');
  return month >= 1 && month <= 12 && dom >= 1 && dom <= 31;
}

std::vector<GitDayCommit> parse_day_log(std::string_view output) {
  std::vector<GitDayCommit> commits;
  size_t start = output.find('\x1e');
  while (start != std::string_view::npos) {
    const size_t end = output.find('\x1e', start + 1);
    // The last record has no following marker; npos as the length then takes the rest of the
    // output.
    const std::string_view record = output.substr(start + 1, end == std::string_view::npos ? end : end - start - 1);
    start = end;
    GitDayCommit commit;
    bool head = true;
    bool valid = false;
    for_each_line(record, [&](std::string_view line) {
      if (head) {
        head = false;
        const size_t a = line.find('\t');
        const size_t b = a == std::string_view::npos ? a : line.find('\t', a + 1);
        // Leaves only the lambda, not the loop: later lines are still read as files, but the
        // record is dropped because valid stays false.
        if (b == std::string_view::npos) return;
        commit.hash = std::string(line.substr(0, a));
        commit.time = std::string(line.substr(a + 1, b - a - 1));
        commit.subject = std::string(line.substr(b + 1));
        valid = true;
        return;
      }
      // Skips the blank line that git puts between commits, which falls at the end of a record.
      if (auto file = trim_ascii(line); !file.empty()) commit.files.emplace_back(unquote(file));
    });
    if (valid) commits.push_back(std::move(commit));
  }
  return commits;
}

std::vector<GitDayCommit> git_day_commits(const fs::path& root, const std::string& day) {
  if (!is_plain_date(day)) throw CommandError("日期无效：" + day);
  std::error_code ec;
  if (fs::symlink_status(root / ".git", ec).type() == fs::file_type::not_found || ec) return {};
  // Dates without a zone are read by git as local time.
  auto log = run_git(root, {"log", "--since=" + day + " 00:00:00", "--until=" + day + " 23:59:59",
                            "--date=format-local:%H:%M", "--pretty=format:%x1e%h%x09%ad%x09%s", "--name-only"});
  return log.ok ? parse_day_log(log.text) : std::vector<GitDayCommit>{};
}

std::vector<std::string> git_tags(const fs::path& root) {
  // The leading minus makes git sort in descending order, and parse_lines keeps that order.
  auto tags = run_git(root, {"tag", "--sort=-creatordate"});
  return tags.ok ? parse_lines(tags.text) : std::vector<std::string>{};
}

}  // namespace ondrix::devtools
