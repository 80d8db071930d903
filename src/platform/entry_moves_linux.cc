/*
 * Renames and identifies entries relative to folder handles. The kernel checks the target name and
 * renames in one step, so no other program can take the name in between.
 */
#include "platform/entry_moves.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>

namespace ondrix::platform {

int rename_entry_no_replace(int from_dir, const char* from, int to_dir, const char* to) {
  return ::renameat2(from_dir, from, to_dir, to, RENAME_NOREPLACE) == 0 ? 0 : errno;
}

std::optional<EntryIdentity> entry_identity_at(int dir, const char* name) {
  struct stat st{};
  if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return EntryIdentity{st.st_dev, st.st_ino};
}

}  // namespace ondrix::platform
