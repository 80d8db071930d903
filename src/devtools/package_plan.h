#pragma once
// Which deployable files an incremental package holds: each changed source
// of the standard Maven layout mapped to what it produces (classes with their
// inner classes, resources, web files), everything else skipped with a reason.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace ondrix::devtools {

struct PackageEntry {
  std::filesystem::path file;  // what to pack
  std::string name;            // its name inside the archive
};

struct PackagePlan {
  std::vector<PackageEntry> entries;  // names unique, in the order added
  std::vector<std::string> skipped;   // change + reason, in the order found
};

// The entry-name prefix of a deployment template: "WEB-INF/classes/" for
// "war", "BOOT-INF/classes/" for "fatjar", "" for anything else.
std::string template_prefix(std::string_view template_name);

// The changed paths of `git diff --name-status` output: each line's last
// tab-separated field (the new path of a rename), "\" turned into "/".
std::vector<std::string> parse_name_status(std::string_view output);

// Maps `changes` (paths relative to `root`) to archive entries.
PackagePlan plan_package(const std::filesystem::path& root, const std::vector<std::string>& changes,
                         std::string_view template_name);

}  // namespace ondrix::devtools
