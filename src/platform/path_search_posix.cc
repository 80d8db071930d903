/*
 * Searches, joins and splits folder lists, leaving out empty entries in each case. The lookup
 * without a list passes the PATH of the process to the other one, which tries folders from left to
 * right and stops at the first match.
 */
#include "platform/path_search.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace ondrix::platform {

const char kPathListSeparator = ':';

std::optional<std::filesystem::path> find_in_path(std::string_view name,
                                                  std::string_view path_value) {
  if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
  while (true) {
    const size_t end = path_value.find(kPathListSeparator);
    const std::string_view dir = path_value.substr(0, end);
    if (!dir.empty()) {
      std::string candidate(dir);
      if (candidate.back() != '/') candidate += '/';
      candidate.append(name);
      struct stat st{};
      // Folders usually carry the execute bit too, so access alone would accept one; stat follows
      // links, so a link to a program counts.
      if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
          ::access(candidate.c_str(), X_OK) == 0)
        return std::filesystem::path(candidate);
    }
    if (end == std::string_view::npos) return std::nullopt;
    path_value.remove_prefix(end + 1);
  }
}

std::string join_path_list(const std::vector<std::string>& entries) {
  std::string out;
  for (const auto& e : entries) {
    if (e.empty()) continue;
    if (!out.empty()) out += kPathListSeparator;
    out += e;
  }
  return out;
}

std::vector<std::string> split_path_list(std::string_view path_value) {
  std::vector<std::string> out;
  while (!path_value.empty()) {
    const size_t end = path_value.find(kPathListSeparator);
    // An `end` of 0 is an empty entry: "a::b" gives "a" and "b". Without a separator `end` is
    // npos, and substr takes all that is left.
    if (end != 0) out.emplace_back(path_value.substr(0, end));
    if (end == std::string_view::npos) break;
    path_value.remove_prefix(end + 1);
  }
  return out;
}

std::optional<std::filesystem::path> find_in_path(std::string_view name) {
  const char* path = std::getenv("PATH");
  if (!path) return std::nullopt;
  return find_in_path(name, path);
}

}  // namespace ondrix::platform
