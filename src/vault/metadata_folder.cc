#include "vault/metadata_folder.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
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
    if (part.empty()) continue;
    rel += rel.empty() ? part : "/" + part;
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    platform::UniqueFd next(::openat(cur.get(), part.c_str(), kFlags));
    if (!next.valid() && errno == ENOENT) {
      if (!create) return platform::UniqueFd();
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

}  // namespace ondrix::vault
