#pragma once
// The list of vaults the user has opened, most recent first, kept as
// "vaults.json" in the configuration folder.
#include <filesystem>
#include <string>
#include <vector>

#include "util/json.h"

namespace ondrix::config {

struct VaultEntry {
  std::string path;         // exactly as passed to the open command
  std::string name;         // last component of path (path itself for a root)
  std::string last_opened;  // RFC 3339 local time; compared as text
};

// All three keys are required.
void from_json(const Json& j, VaultEntry& e);
void to_json(Json& j, const VaultEntry& e);

// A missing, unreadable or invalid file gives an empty list.
std::vector<VaultEntry> load_registry();
// Writes through the temporary sibling; failures are ignored.
void save_registry(const std::vector<VaultEntry>& entries);

// The display name of a vault path: its last component, or the path itself
// when it has none.
std::string vault_name(const std::string& path);

// Sets the entry of `path` (or appends one) with `opened_at`, then sorts the
// list most recent first, keeping the order of equal times.
void record_open(std::vector<VaultEntry>& entries, const std::string& path,
                 const std::string& opened_at);

// Removes every entry of exactly `path`.
void forget(std::vector<VaultEntry>& entries, const std::string& path);

}  // namespace ondrix::config
