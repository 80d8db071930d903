#include "code_index/walk.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "code_index/code_files.h"
#include "util/unicode_text.h"
#include "platform/dir_walk.h"
#include "util/utf8.h"

namespace ondrix::code_index {

std::vector<WalkedFile> walk_code_files(const std::filesystem::path& folder,
                                        const std::string& rel_prefix,
                                        const std::function<void(size_t)>& on_file) {
  std::vector<WalkedFile> found;
  platform::walk_dir(folder, [&](const platform::WalkEntry& e) {
    if (is_excluded_name(e.name)) return false;
    if (e.kind != platform::EntryKind::file) return e.kind == platform::EntryKind::folder;
    const bool valid = is_valid_utf8(e.name);
    if (!(valid ? is_code_file(e.name) : is_code_file(sanitize_utf8(e.name)))) return false;
    WalkedFile f;
    f.rel = rel_prefix;
    f.rel.append(e.rel);
    if (!valid || !is_valid_utf8(rel_prefix)) {
      f.raw_rel = std::move(f.rel);
      f.rel = sanitize_utf8(f.raw_rel);
    }
    // Milliseconds are needed, so the entry is examined here rather than
    // through the walk's whole-second metadata. The name is NUL-terminated.
    struct stat st{};
    if (::fstatat(e.dir_handle, e.name.data(), &st, AT_SYMLINK_NOFOLLOW) == 0) f.meta = meta_of(st);
    found.push_back(std::move(f));
    if (on_file) on_file(found.size());
    return false;
  });
  return found;
}

}  // namespace ondrix::code_index
