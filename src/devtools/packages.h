#pragma once
// Incremental deployment packages: the changes since a baseline (tag or
// commit) mapped to deployable files and written into one ZIP archive in the
// vault root, plus the history of the last builds in ".ondrix/packages.json".
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "devtools/git.h"
#include "util/json.h"

namespace ondrix::devtools {

struct PkgHistoryItem {
  std::string time;  // local "%Y-%m-%d %H:%M"
  std::string baseline;
  std::string template_name;
  std::string zip;
  uint64_t count = 0;
};

void to_json(Json& j, const PkgHistoryItem& item);

struct PackageResult {
  std::string zip_path;
  std::vector<std::string> entries;
  std::vector<std::string> skipped;
};

void to_json(Json& j, const PackageResult& r);

struct Baselines {
  std::vector<std::string> tags;
  std::vector<GitCommit> commits;
};

void to_json(Json& j, const Baselines& b);

inline constexpr size_t kHistoryLimit = 30;

Baselines package_baselines(const std::filesystem::path& root);

// Builds the package of the changes between `baseline` and HEAD. Throws
// CommandError with the failure's message; a failed build leaves no archive.
PackageResult build_package(const std::filesystem::path& root, const std::string& baseline,
                            const std::string& template_name);

std::filesystem::path history_file(const std::filesystem::path& root);
// The stored history, oldest first; empty when missing or unreadable.
std::vector<PkgHistoryItem> load_history(const std::filesystem::path& root);
// Appends `item`, keeping the newest kHistoryLimit; failures are ignored.
void record_build(const std::filesystem::path& root, const PkgHistoryItem& item);

}  // namespace ondrix::devtools
