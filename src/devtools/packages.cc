/*
 * Builds a ZIP of the files changed since a baseline and keeps a short JSON history of such
 * builds. build_package passes git's diff through parse_name_status and plan_package, copies each
 * planned file into the archive, commits it, and only then calls record_build. Git, file and ZIP
 * failures up to the commit are thrown as CommandError, while a history that cannot be read or
 * written is tolerated, because the package itself is already finished.
 */
#include "devtools/packages.h"

#include <ctime>
#include <optional>
#include <system_error>

#include "app/command_error.h"
#include "devtools/package_plan.h"
#include "devtools/zip_archive.h"
#include "util/atomic_file.h"
#include "util/utf8.h"
#include "vault/file_ops.h"
#include "vault/metadata_folder.h"

namespace ondrix::devtools {
namespace {

namespace fs = std::filesystem;

// Bounds on what a build reads into memory.
constexpr uintmax_t kEntryLimit = uintmax_t{512} << 20;
constexpr uintmax_t kHistoryFileLimit = uintmax_t{4} << 20;

// strftime returns 0 when the text does not fit, which gives an empty string; the patterns used
// here need about 16 of the 64 bytes.
std::string local_time(const char* pattern) {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buffer[64];
  const size_t n = std::strftime(buffer, sizeof buffer, pattern, &tm);
  return std::string(buffer, n);
}

// The whole of `file`, bounded; throws vault::FsError.
std::string read_bounded(const fs::path& file, uintmax_t limit) {
  std::error_code ec;
  // If the size cannot be determined, the check is passed over and the outcome is left to
  // read_file.
  if (const auto size = fs::file_size(file, ec); !ec && size > limit) throw vault::FsError("文件过大");
  return vault::read_file(file);
}

// at() throws on a missing key, which load_history catches. The keys must match those to_json
// writes, including "template" for template_name.
PkgHistoryItem history_item(const Json& j) {
  PkgHistoryItem item;
  item.time = j.at("time").get<std::string>();
  item.baseline = j.at("baseline").get<std::string>();
  item.template_name = j.at("template").get<std::string>();
  item.zip = j.at("zip").get<std::string>();
  item.count = j.at("count").get<uint64_t>();
  return item;
}

}  // namespace

void to_json(Json& j, const PkgHistoryItem& item) {
  j = Json::object();
  j["time"] = item.time;
  j["baseline"] = item.baseline;
  j["template"] = item.template_name;
  j["zip"] = item.zip;
  j["count"] = item.count;
}

void to_json(Json& j, const PackageResult& r) {
  j = Json::object();
  j["zip_path"] = r.zip_path;
  j["entries"] = r.entries;
  j["skipped"] = r.skipped;
}

void to_json(Json& j, const Baselines& b) {
  j = Json::object();
  j["tags"] = b.tags;
  j["commits"] = b.commits;
}

Baselines package_baselines(const fs::path& root) { return {git_tags(root), git_log(root, kDefaultLogLimit)}; }

constexpr const char* kHistoryFileName = "packages.json";

fs::path history_file(const fs::path& root) { return root / ".ondrix" / kHistoryFileName; }

std::vector<PkgHistoryItem> load_history(const fs::path& root) {
  try {
    bool missing = false;
    const auto text = vault::read_metadata_file(root, kHistoryFileName, kHistoryFileLimit, missing);
    if (!text) return {};
    const Json j = Json::parse(*text);
    if (!j.is_array()) return {};
    std::vector<PkgHistoryItem> items;
    // One malformed entry throws out of the loop, so the result is then empty, not partial.
    for (const auto& item : j) items.push_back(history_item(item));
    return items;
  } catch (const std::exception&) {
    return {};
  }
}

void record_build(const fs::path& root, const PkgHistoryItem& item) {
  auto items = load_history(root);
  items.push_back(item);
  // The oldest items are at the front: with 31 items and a limit of 30, exactly one is erased.
  if (items.size() > kHistoryLimit) items.erase(items.begin(), items.end() - kHistoryLimit);
  Json j = items;
  try {
    vault::write_metadata_file(root, kHistoryFileName, dump_pretty(j));
  } catch (const vault::FsError&) {
    // The package is built; only its entry in the history is lost.
  }
}

PackageResult build_package(const fs::path& root, const std::string& baseline, const std::string& template_name) {
  // git reads an argument starting with "-" as an option (some write files).
  if (baseline.starts_with("-")) throw CommandError("基线不能以 - 开头：" + baseline);
  // Two revisions are compared, so uncommitted edits add no paths; the files packed below are
  // still read from disk as they are at that moment.
  auto diff = run_git(root, {"diff", "--name-status", baseline, "HEAD"});
  if (!diff.ok) throw CommandError(diff.text);
  const auto changes = parse_name_status(diff.text);
  if (changes.empty()) throw CommandError("基线之后没有任何变更");
  PackagePlan plan = plan_package(root, changes, template_name);
  if (plan.entries.empty())
    throw CommandError("没有可打包的产物（变更 " + std::to_string(changes.size()) + " 个，全部被跳过）");

  const fs::path zip_path = root / ("增量包-" + local_time("%Y%m%d-%H%M%S") + ".zip");
  // The optional lets the construction sit inside the try block while the archive lives on for the
  // loop and the commit.
  std::optional<ZipArchive> archive;
  try {
    archive.emplace(zip_path);
  } catch (const ZipError& e) {
    throw CommandError(std::string("创建 ZIP 失败：") + e.what());
  }
  PackageResult result;
  for (auto& entry : plan.entries) {
    std::string data;
    try {
      data = read_bounded(entry.file, kEntryLimit);
    } catch (const vault::FsError& e) {
      throw CommandError("读取 " + sanitize_utf8(entry.file.string()) + " 失败：" + e.what());
    }
    try {
      archive->add(entry.name, std::move(data));
    } catch (const ZipError& e) {
      throw CommandError(std::string("写入 ZIP 失败：") + e.what());
    }
    // The name is moved out only now, after the archive and its error paths have used it.
    result.entries.push_back(std::move(entry.name));
  }
  try {
    archive->commit();
  } catch (const ZipError& e) {
    throw CommandError(std::string("完成 ZIP 失败：") + e.what());
  }
  result.zip_path = sanitize_utf8(zip_path.string());
  result.skipped = std::move(plan.skipped);
  // The count is of files packed, not of changed paths: one Java source can add several classes.
  record_build(root, {local_time("%Y-%m-%d %H:%M"), baseline, template_name, result.zip_path,
                      result.entries.size()});
  return result;
}

}  // namespace ondrix::devtools
