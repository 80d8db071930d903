/*
 * Implements file access relative to an open root handle, together with the small path helpers it
 * needs. Opens go through platform::open_beneath and their errors through fail(), which separates
 * paths leaving the root from ordinary failures. Text-only steps such as normalize just work out a
 * path; whether it stays inside is decided again by the kernel when it is opened.
 */
#include "vault/rooted_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/beneath.h"
#include "platform/regular_file.h"
#include "vault/paths.h"

namespace ondrix::vault {
namespace {

constexpr int kMaxLinkHops = 40;  // the kernel's own limit for one lookup

// EXDEV is the kernel's answer when a lookup would leave the root, and ELOOP stands for too many
// or refused links. Callers pass errno straight away, before another call can change it.
[[noreturn]] void fail(int error) {
  if (error == EXDEV || error == ELOOP) throw PathEscape();
  throw FsError(platform::file_error_text(error));
}

// `rel` with "." dropped and ".." applied; PathEscape when ".." climbs
// above the root.
std::string normalize(std::string_view rel) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  // "<=" allows one last empty part, which is dropped like those from doubled slashes:
  // "a//./b/../c/" becomes "a/c".
  while (start <= rel.size()) {
    size_t end = rel.find('/', start);
    if (end == std::string_view::npos) end = rel.size();
    const auto part = rel.substr(start, end - start);
    if (part == "..") {
      // Nothing is left to remove, as in "../x" or "a/../../x".
      if (parts.empty()) throw PathEscape();
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string out;
  for (auto part : parts) {
    if (!out.empty()) out += '/';
    out += part;
  }
  return out;
}

}  // namespace

std::pair<std::string, std::string> split_last(const std::string& rel) {
  const size_t slash = rel.rfind('/');
  if (slash == std::string::npos) return {"", rel};
  return {rel.substr(0, slash), rel.substr(slash + 1)};
}

platform::UniqueFd open_vault_root(const std::filesystem::path& root) {
  auto fd = platform::open_folder(root.c_str());
  // Thrown directly and not through fail(): an error on the root itself, even a link loop, is no
  // escape from the vault.
  if (!fd.valid()) throw FsError(platform::file_error_text(errno));
  return fd;
}

platform::UniqueFd open_file_beneath(int root, const std::string& rel, struct stat& st) {
  auto fd = platform::open_beneath(root, rel, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  // ENXIO is what opening a socket gives, so it is reported as not being a regular file.
  if (!fd.valid()) fail(errno == ENXIO ? platform::kNotRegularFile : errno);
  // The check is made on the open descriptor, so the file examined is the very one that will be
  // read.
  if (const int err = platform::check_regular(fd.get(), st)) fail(err);
  return fd;
}

std::string read_file_beneath(int root, const std::string& rel, size_t cap) {
  struct stat st{};
  const auto fd = open_file_beneath(root, rel, st);
  std::string text;
  const int err = platform::read_whole(fd.get(), st, cap, text);
  if (err == platform::kFileTooLarge) {
    // The file may have grown since it was opened, so its size is asked for again; the earlier
    // stat serves if that fails.
    struct stat now{};
    const bool known = ::fstat(fd.get(), &now) == 0;
    throw FileTooLarge(static_cast<uint64_t>(known ? now.st_size : st.st_size));
  }
  if (err) fail(err);
  return text;
}

std::string follow_last_link(int root, const std::string& rel) {
  std::string at = normalize(rel);
  // Forty links may be followed; the extra round looks at where the fortieth led and returns it if
  // it is no link.
  for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
    if (at.empty()) return at;
    const auto [parent, name] = split_last(at);
    const auto folder = platform::open_beneath(root, parent, O_PATH | O_DIRECTORY);
    if (!folder.valid()) {
      // A missing folder holds no link; creating it comes later.
      if (errno == ENOENT || errno == ENOTDIR) return at;
      fail(errno);
    }
    std::string target(4096, '\0');
    const ssize_t n = ::readlinkat(folder.get(), name.c_str(), target.data(), target.size());
    if (n < 0) return at;  // not a link, or nothing there yet
    // readlinkat writes no terminator and returns the length, so the buffer is cut down to it.
    target.resize(static_cast<size_t>(n));
    // An absolute target is refused even if it points back into the vault, because it cannot be
    // resolved beneath the handle.
    if (target.empty() || target.front() == '/') throw PathEscape();
    // A target is relative to the folder holding the link: "a/b/x.md" pointing to "../y.md" leads
    // to "a/y.md".
    at = normalize(parent.empty() ? target : parent + "/" + target);
  }
  throw PathEscape();  // a loop
}

platform::UniqueFd make_folders_beneath(int root, std::string_view rel) {
  auto cur = platform::open_beneath(root, "", O_PATH | O_DIRECTORY);
  if (!cur.valid()) fail(errno);
  size_t start = 0;
  while (start < rel.size()) {
    size_t end = rel.find('/', start);
    if (end == std::string_view::npos) end = rel.size();
    const std::string part(rel.substr(start, end - start));
    // Each level is opened by its whole prefix from the root ("a", then "a/b"), so a relative link
    // on the way may pass through other folders as long as it stays beneath the root.
    const auto prefix = rel.substr(0, end);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    auto next = platform::open_beneath(root, prefix, O_PATH | O_DIRECTORY);
    if (!next.valid() && errno == ENOENT) {
      // EEXIST means another process made the entry first; the open that follows decides whether
      // it is a usable folder.
      if (::mkdirat(cur.get(), part.c_str(), 0777) != 0 && errno != EEXIST) fail(errno);
      next = platform::open_beneath(root, prefix, O_PATH | O_DIRECTORY);
    }
    if (!next.valid()) fail(errno);
    cur = std::move(next);
  }
  return cur;
}

void replace_file_in(int folder, const std::string& name, std::string_view data) {
  // ELOOP is caught before fail(), which would report it as a path leading out of the vault.
  if (const int err = platform::replace_regular_file_at(folder, name.c_str(), data)) {
    // A link put in the note's place after it was looked at.
    if (err == ELOOP) throw FsError(platform::file_error_text(err));
    fail(err);
  }
}

platform::UniqueFd open_folder_beneath(int root, const std::string& rel) {
  // Opened for reading and not with O_PATH, since a folder cannot be listed through an O_PATH
  // handle.
  auto fd = platform::open_beneath(root, rel, O_RDONLY | O_DIRECTORY | O_NONBLOCK);
  if (!fd.valid()) fail(errno);
  return fd;
}

std::string make_under_free_name(int folder, const std::string& name,
                                 const std::function<int(const std::string&)>& make) {
  const auto [stem, extension] = split_extension(name);
  const std::string ext_text = extension ? "." + *extension : "";
  for (int n = 1; n <= 999; ++n) {
    // The number goes before the extension: "a.md", "a 2.md", "a 3.md".
    const std::string candidate = n == 1 ? name : stem + " " + std::to_string(n) + ext_text;
    const int err = make(candidate);
    if (err == 0) return candidate;
    if (err != EEXIST) fail(err);
  }
  // All 999 names were taken; fail() does not return, so no value is needed here.
  fail(EEXIST);
}

std::string join_relative(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : folder + "/" + name;
}

}  // namespace ondrix::vault
