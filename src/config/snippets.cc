/*
 * Lists, reads, creates and deletes the CSS files of one folder. Reading and deleting accept a
 * name only when it has no separator and ends in ".css"; creation makes the same separator check
 * but adds a missing extension itself. The names are joined straight onto the folder, so these
 * checks come before every file access. Listing skips what it cannot read, while the other
 * operations report failure as CommandError.
 */
#include "config/snippets.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#include "app/command_error.h"
#include "util/utf8.h"

namespace ondrix::config {
namespace {

constexpr const char* kBadName = "非法片段文件名";

std::string lower_ascii(std::string s) {
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

bool has_css_extension(const std::string& name) { return lower_ascii(name).ends_with(".css"); }

bool has_separator(const std::string& name) {
  // The explicit length 3 keeps the NUL byte in the searched set; a plain C string would end
  // before it.
  return name.find_first_of(std::string("/\\\0", 3)) != std::string::npos;
}

void require_valid_name(const std::string& name) {
  if (has_separator(name) || !has_css_extension(name)) throw CommandError(kBadName);
}

bool blank(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c); });
}

}  // namespace

std::filesystem::path snippets_dir(const std::filesystem::path& config_dir) {
  auto dir = config_dir / "snippets";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  return dir;
}

std::vector<std::string> list_snippets(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  // An error while stepping ends the loop, and the names gathered so far are still returned.
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    auto name = it->path().filename().string();
    if (has_css_extension(name)) names.push_back(sanitize_utf8(name));
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string read_snippet(const std::filesystem::path& dir, const std::string& name) {
  require_valid_name(name);
  std::ifstream in(dir / name, std::ios::binary);
  if (!in) throw CommandError(std::string("读取失败：") + std::strerror(errno));
  std::stringstream text;
  text << in.rdbuf();
  return sanitize_utf8(text.str());
}

void create_snippet(const std::filesystem::path& dir, const std::string& requested) {
  if (has_separator(requested) || blank(requested)) throw CommandError(kBadName);
  // "note" becomes "note.css", while "Note.CSS" is kept as typed because the extension test
  // ignores ASCII case.
  std::string name = has_css_extension(requested) ? requested : requested + ".css";
  const auto path = dir / name;
  // O_EXCL makes "already exists" and "create" one step: no file is ever
  // overwritten, even by a concurrent create.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (errno == EEXIST) throw CommandError("同名片段已存在");
    throw CommandError(std::string("创建失败：") + std::strerror(errno));
  }
  const std::string text = kNewSnippetText;
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  // Saved at once, since close and unlink may overwrite errno before the message is built.
  const int write_errno = errno;
  ::close(fd);
  // A partly written file is removed; otherwise a retry would fail because the name already
  // exists.
  if (!ok) {
    ::unlink(path.c_str());
    throw CommandError(std::string("创建失败：") + std::strerror(write_errno));
  }
}

void delete_snippet(const std::filesystem::path& dir, const std::string& name) {
  require_valid_name(name);
  if (::unlink((dir / name).c_str()) != 0)
    throw CommandError(std::string("删除失败：") + std::strerror(errno));
}

}  // namespace ondrix::config
