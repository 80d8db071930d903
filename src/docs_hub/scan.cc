#include "docs_hub/scan.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <deque>

#include "code_index/code_files.h"
#include "docs_hub/background_classifier.h"
#include "docs_hub/category.h"
#include "docs_hub/doc_text.h"
#include "platform/dir_walk.h"
#include "platform/regular_file.h"
#include "util/time_format.h"
#include "util/unicode_text.h"
#include "util/utf8.h"

namespace ondrix::docs_hub {
namespace {

bool ends_with_ascii_ci(std::string_view s, std::string_view suffix) {
  if (s.size() < suffix.size()) return false;
  const std::string_view tail = s.substr(s.size() - suffix.size());
  for (size_t i = 0; i < tail.size(); ++i)
    if (ascii_lower(tail[i]) != suffix[i]) return false;
  return true;
}

Json entry_json(const DocEntry& e) {
  return Json{{"path", e.path},          {"name", e.name},
              {"mtime", e.mtime},        {"size", e.size},
              {"from_ai_dir", e.from_ai_dir}, {"date_key", e.date_key},
              {"category", e.category ? Json(*e.category) : Json(nullptr)}};
}

}  // namespace

bool is_excluded_doc_name(std::string_view name) {
  static constexpr std::string_view kMore[] = {".hg",  "tmp",      ".svn",       "temp",          "logs",
                                               ".idea", "coverage", ".terraform", ".pytest_cache"};
  if (code_index::is_excluded_name(name)) return true;
  for (auto n : kMore)
    if (name == n) return true;
  return false;
}

bool is_doc_name(std::string_view name) {
  // Lower-casing can only make these ASCII endings out of ASCII letters
  // (the Kelvin sign aside, which no extension here holds).
  return ends_with_ascii_ci(name, ".md") || ends_with_ascii_ci(name, ".markdown");
}

std::vector<DocEntry> scan_docs(const std::filesystem::path& root, const DocsState& state, size_t max_listed) {
  const CategoryRules rules(state);
  // A deque: the classifier fills in entries while more are appended.
  std::deque<DocEntry> entries;
  BackgroundClassifier classifier;
  platform::walk_dir(root, [&](const platform::WalkEntry& e) {
    if (entries.size() >= max_listed) return false;
    if (is_excluded_doc_name(e.name)) return false;
    if (e.kind != platform::EntryKind::file) return e.kind == platform::EntryKind::folder;
    if (!is_doc_name(e.name)) return false;
    const bool valid = is_valid_utf8(e.rel);
    std::string rel = valid ? std::string(e.rel) : sanitize_utf8(e.rel);
    if (state.ignored.contains(rel)) return false;
    // The name is NUL-terminated; milliseconds need the entry's own stat,
    // which opening gives (one system call fewer than a stat, then an open).
    // A file that cannot be opened is still listed, by its stat alone.
    struct stat st{};
    int error = 0;
    // Reading a head to classify it is no access worth recording; only the
    // owner may ask for that.
    platform::UniqueFd fd =
        platform::open_regular_file_at(e.dir_handle, e.name.data(), O_NOFOLLOW | O_NOATIME, st, error);
    if (!fd.valid() && error == EPERM)
      fd = platform::open_regular_file_at(e.dir_handle, e.name.data(), O_NOFOLLOW, st, error);
    if (!fd.valid() &&
        (error == ELOOP || error == platform::kNotRegularFile || error == EISDIR ||
         ::fstatat(e.dir_handle, e.name.data(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)))
      return false;
    DocEntry& d = entries.emplace_back();
    const auto meta = code_index::meta_of(st);
    d.mtime = meta.mtime;
    d.size = meta.size;
    d.date_key = format_local(static_cast<int64_t>(d.mtime / 1000), "%Y-%m-%d");
    d.category = rules.without_content(rel, d.mtime);
    d.name = valid ? std::string(e.name.data(), e.name.size()) : sanitize_utf8(e.name);
    d.path = std::move(rel);
    // The head is read from the file opened through the walk's folder.
    if (!d.category && fd.valid()) classifier.add(d, std::move(fd), static_cast<uint64_t>(st.st_size));
    return false;
  });
  classifier.finish();
  for (auto& d : entries) d.from_ai_dir = d.category && *d.category == kAiToolCategory;
  // Sort keys are computed once; most paths are ASCII and lower-case cheaply.
  std::vector<std::pair<std::string, size_t>> keys;
  keys.reserve(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) keys.emplace_back(lower_full(entries[i].path), i);
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<DocEntry> sorted;
  sorted.reserve(entries.size());
  for (const auto& k : keys) sorted.push_back(std::move(entries[k.second]));
  return sorted;
}

Json scan_result(const std::vector<DocEntry>& entries, const DocsState& state) {
  Json list = Json::array();
  for (const auto& e : entries) list.push_back(entry_json(e));
  Json knowledge = Json::array();
  for (const char* key : kKnowledgeKeys) knowledge.push_back(Json::array({key, state.knowledge_dir(key)}));
  return Json{{"entries", std::move(list)},
              {"categories", effective_categories(state)},
              {"state",
               {{"knowledge_dirs", std::move(knowledge)},
                {"ai_tool_dirs", state.ai_tool_dirs},
                {"show_ai_tool_docs", state.show_ai_tool_docs},
                {"default_group", state.default_group},
                {"agents_target", state.agents_target},
                {"rule_extra", state.rule_extra},
                {"ignored_count", state.ignored.size()}}}};
}

}  // namespace ondrix::docs_hub
