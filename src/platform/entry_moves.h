#pragma once
// Moving entries between folder handles without ever replacing one, and the
// questions asked before a move.
#include <sys/types.h>

#include <optional>

namespace ondrix::platform {

// Renames `from` in the folder `from_dir` to `to` in `to_dir` (both handles
// of any kind), failing with EEXIST when `to` is taken. 0 or an errno value.
int rename_entry_no_replace(int from_dir, const char* from, int to_dir, const char* to);

// Which file an entry is: two names of one file (a hard link, a case-blind
// file system) compare equal.
struct EntryIdentity {
  dev_t device;
  ino_t inode;
  bool operator==(const EntryIdentity&) const = default;
};

// The identity of the entry `name` in the folder `dir` (a link is itself);
// nullopt when there is no such entry or it cannot be looked at.
std::optional<EntryIdentity> entry_identity_at(int dir, const char* name);

inline bool entry_exists_at(int dir, const char* name) { return entry_identity_at(dir, name).has_value(); }

}  // namespace ondrix::platform
