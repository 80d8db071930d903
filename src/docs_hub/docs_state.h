#pragma once
// The docs hub's persistent record of one vault (".ondrix/tarnwick.json"):
// categories, folder mappings, knowledge folders, AI tool folder names,
// stored AI classifications, hidden documents and the rules-file switches.
// Lives in the open vault's session, read and changed under its lock.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "util/json.h"

namespace ondrix::docs_hub {

struct AiCategoryRecord {
  std::string cat;
  uint64_t mtime = 0;  // of the file when it was classified, milliseconds
  bool operator==(const AiCategoryRecord&) const = default;
};

void to_json(Json& j, const AiCategoryRecord& r);
void from_json(const Json& j, AiCategoryRecord& r);

inline constexpr const char* kAiToolCategory = "AI 工具文档";
inline constexpr const char* kOtherCategory = "其他";
// The knowledge folder keys, in the order every user walks them.
inline constexpr const char* kKnowledgeKeys[] = {"req", "exa", "res", "err"};

// Field order is the order of the file. std::map keeps keys in byte order.
struct DocsState {
  uint32_t version = 1;
  std::map<std::string, std::string> dir_mapping;
  std::map<std::string, AiCategoryRecord> ai_category;
  std::map<std::string, std::string> ignored;  // path -> "%Y-%m-%d %H:%M" it was hidden
  std::map<std::string, std::string> knowledge_dirs;
  std::string ai_tool_dirs;
  bool show_ai_tool_docs = false;
  std::string default_group;
  std::string agents_target;
  bool rule_read_req = true;
  bool rule_prefer_exa = true;
  bool rule_avoid_err = true;
  bool rule_archive_res = true;
  std::string rule_extra;
  std::vector<std::string> categories;
  // Not part of the file: the file that was there at loading could not be
  // used, so the first save keeps a copy of it aside instead of losing it.
  bool damaged_file_on_disk = false;

  // The folder of a knowledge key; "" when the key has none.
  std::string knowledge_dir(const std::string& key) const;
  bool operator==(const DocsState&) const = default;
};

// The state of a vault that has never saved one.
DocsState new_vault_state();

// The ten default categories and the default AI tool folder names.
const std::vector<std::string>& default_categories();
const std::string& default_ai_tool_dirs();

// The edits of `docs_update_settings`; absent fields change nothing.
struct DocsSettingsPatch {
  std::optional<std::vector<std::pair<std::string, std::string>>> knowledge_dirs;
  std::optional<std::string> ai_tool_dirs;
  std::optional<bool> show_ai_tool_docs;
  std::optional<std::string> default_group;
  std::optional<std::string> agents_target;
  std::optional<std::string> rule_extra;
  std::optional<std::vector<std::string>> categories;
};

// Throws Json::exception naming the field when a present field has the
// wrong shape; unknown keys are ignored.
DocsSettingsPatch parse_settings_patch(const Json& j);
void apply_patch(DocsState& state, const DocsSettingsPatch& patch);

// The file form (pretty JSON) and back. parse_docs_state throws
// Json::exception on a wrong shape (see load_docs_state for the fallbacks).
std::string docs_state_text(const DocsState& state);
DocsState parse_docs_state(const Json& j);

std::filesystem::path docs_state_path(const std::filesystem::path& root);

// The largest state file that is read; a larger one counts as damaged.
inline constexpr uint64_t kMaxStateFileBytes = 16u << 20;

// Never fails and writes nothing: a missing file gives new_vault_state(); a
// file that cannot be read or parsed gives it too, marked damaged.
DocsState load_docs_state(const std::filesystem::path& root);

// Writes the file through "tarnwick.tmp" and a rename; failures are ignored
// (the state in memory stays as it is). A damaged file found at loading is
// first kept as "tarnwick.damaged.json".
void save_docs_state(const std::filesystem::path& root, DocsState& state);

}  // namespace ondrix::docs_hub
