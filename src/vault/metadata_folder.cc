/*
 * Opens the vault's metadata folder level by level, and reads, replaces and renames files in it.
 * The read, write and rename calls each open the folder anew and then name the file relative to
 * that descriptor, so the folder's path is not resolved a second time. Reading reports failure
 * through its result, while writing and renaming throw.
 */
#include "vault/metadata_folder.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/beneath.h"
#include "platform/regular_file.h"

namespace ondrix::vault {

NotAMetadataFolder::NotAMetadataFolder(const std::string& rel)
    : FsError("“" + rel + "” 不是知识库内的文件夹（可能是符号链接），已拒绝使用") {}

platform::UniqueFd open_metadata_folder(const std::filesystem::path& root, std::string_view sub,
                                        bool create) {
  auto cur = platform::open_folder(root.c_str());
  if (!cur.valid()) throw FsError(platform::file_error_text(errno));
  std::string rel;
  std::string path(kMetadataFolderName);
  if (!sub.empty()) path += "/" + std::string(sub);
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    start = end + 1;
    // Skips the empty parts that a doubled or trailing slash gives.
    if (part.empty()) continue;
    rel += rel.empty() ? part : "/" + part;
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    // O_NOFOLLOW guards only the last component of a path, so each level needs an openat of its
    // own.
    platform::UniqueFd next(::openat(cur.get(), part.c_str(), kFlags));
    if (!next.valid() && errno == ENOENT) {
      if (!create) return platform::UniqueFd();
      // EEXIST means something took the name since the openat above; the second openat, with the
      // same flags, decides whether it is a real folder.
      if (::mkdirat(cur.get(), part.c_str(), 0777) != 0 && errno != EEXIST)
        throw FsError(platform::file_error_text(errno));
      next = platform::UniqueFd(::openat(cur.get(), part.c_str(), kFlags));
    }
    if (!next.valid()) {
      // O_NOFOLLOW with O_DIRECTORY answers a link (or a file) with ENOTDIR or ELOOP.
      if (errno == ENOTDIR || errno == ELOOP) throw NotAMetadataFolder(rel);
      throw FsError(platform::file_error_text(errno));
    }
    cur = std::move(next);
  }
  return cur;
}

std::optional<std::string> read_metadata_file(const std::filesystem::path& root, const std::string& name,
                                              size_t cap, bool& missing) {
  missing = false;
  platform::UniqueFd dir;
  try {
    dir = open_metadata_folder(root, "", false);
  } catch (const FsError&) {
    // NotAMetadataFolder is an FsError too, so a link in place of the folder gives nullopt with
    // missing still false.
    return std::nullopt;
  }
  if (!dir.valid()) {
    missing = true;
    return std::nullopt;
  }
  struct stat st{};
  int error = 0;
  const auto fd = platform::open_regular_file_at(dir.get(), name.c_str(), O_NOFOLLOW, st, error);
  if (!fd.valid()) {
    missing = error == ENOENT;
    return std::nullopt;
  }
  std::string text;
  if (platform::read_whole(fd.get(), st, cap, text) != 0) return std::nullopt;
  return text;
}

void write_metadata_file(const std::filesystem::path& root, const std::string& name, std::string_view text) {
  // With create true the folder is either opened or an exception is thrown, so dir needs no check.
  const auto dir = open_metadata_folder(root, "", true);
  if (const int err = platform::replace_regular_file_at(dir.get(), name.c_str(), text))
    throw FsError(platform::file_error_text(err));
}

bool rename_metadata_file(const std::filesystem::path& root, const std::string& from, const std::string& to) {
  const auto dir = open_metadata_folder(root, "", false);
  if (!dir.valid()) return false;
  if (::renameat(dir.get(), from.c_str(), dir.get(), to.c_str()) == 0) return true;
  if (errno == ENOENT) return false;
  throw FsError(platform::file_error_text(errno));
}

}  // namespace ondrix::vault
