/*
 * Loads the vault list from JSON, edits it in memory and writes it back. The functions that change
 * the list touch only the vector they are given, so a caller loads first, changes the entries and
 * then saves. Entries are matched by the exact path text, so "/a" and "/a/" are two vaults.
 */
#include "config/vault_registry.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "platform/config_dir.h"
#include "util/atomic_file.h"
#include "util/utf8.h"

namespace ondrix::config {
namespace {

std::filesystem::path registry_file(const std::filesystem::path& dir) { return dir / "vaults.json"; }

}  // namespace

void from_json(const Json& j, VaultEntry& e) {
  j.at("path").get_to(e.path);
  j.at("name").get_to(e.name);
  j.at("last_opened").get_to(e.last_opened);
}

void to_json(Json& j, const VaultEntry& e) {
  j = Json{{"path", e.path}, {"name", e.name}, {"last_opened", e.last_opened}};
}

std::vector<VaultEntry> load_registry() {
  auto dir = platform::config_dir();
  if (!dir) return {};
  std::ifstream in(registry_file(*dir), std::ios::binary);
  if (!in) return {};
  std::stringstream text;
  text << in.rdbuf();
  try {
    return Json::parse(text.str()).get<std::vector<VaultEntry>>();
  } catch (const Json::exception&) {
    return {};
  }
}

void save_registry(const std::vector<VaultEntry>& entries) {
  auto dir = platform::config_dir();
  if (!dir) return;
  write_file_atomic(registry_file(*dir), dump_pretty(Json(entries)));
}

std::string vault_name(const std::string& path) {
  // Trailing separators and "." do not form a component of their own.
  std::string trimmed = path;
  // Repeats because removing one ending can expose the other: "/a/b/./" becomes "/a/b/.", then
  // "/a/b", which gives "b". The size limits keep "/" and "/." from shrinking to nothing.
  for (;;) {
    if (trimmed.size() > 1 && trimmed.back() == '/') {
      trimmed.pop_back();
    } else if (trimmed.size() > 2 && trimmed.ends_with("/.")) {
      trimmed.resize(trimmed.size() - 2);
    } else {
      break;
    }
  }
  const auto name = std::filesystem::path(trimmed).filename().string();
  if (name.empty() || name == "." || name == "..") return sanitize_utf8(path);
  return sanitize_utf8(name);
}

void record_open(std::vector<VaultEntry>& entries, const std::string& path,
                 const std::string& opened_at) {
  auto it = std::find_if(entries.begin(), entries.end(),
                         [&](const VaultEntry& e) { return e.path == path; });
  if (it != entries.end()) {
    // The name is derived again, so an entry loaded with a different name is corrected on the next
    // open.
    it->name = vault_name(path);
    it->last_opened = opened_at;
  } else {
    entries.push_back({path, vault_name(path), opened_at});
  }
  std::stable_sort(entries.begin(), entries.end(), [](const VaultEntry& a, const VaultEntry& b) {
    return a.last_opened > b.last_opened;
  });
}

void forget(std::vector<VaultEntry>& entries, const std::string& path) {
  std::erase_if(entries, [&](const VaultEntry& e) { return e.path == path; });
}

}  // namespace ondrix::config
