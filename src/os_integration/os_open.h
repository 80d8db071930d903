#pragma once
// Opening a file handed over by the system (command line, second launch,
// file manager): inside the registered vault that holds it, or as a
// temporary copy.
#include <string>
#include <string_view>
#include <vector>

#include "app/app_state.h"
#include "util/json.h"

namespace ondrix::os_integration {

struct VaultLocation {
  std::string root;  // the vault folder to open
  std::string rel;   // the file relative to root, "/" separators
};

// The registered vault (of `vault_paths`) holding the absolute `file`, the
// longest one when several do; else the file's own folder. Paths compare
// exactly, after trailing "/" are removed: this file system tells letter
// case apart, so "/notes" and "/Notes" are different folders.
VaultLocation locate_in_vaults(std::string_view file, const std::vector<std::string>& vault_paths);

// Opens the vault holding `path` (absolute, else "必须使用绝对路径") and
// answers {root, notes, rel}.
Json open_path_from_os(AppContext& app, const std::string& path);

// Copies `path` into the configuration folder's "temp" and opens that folder
// as the vault: {root, notes, rel = the file name}.
Json open_as_temp(AppContext& app, const std::string& path);

}  // namespace ondrix::os_integration
