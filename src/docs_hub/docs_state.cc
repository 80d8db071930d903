/*
 * Converts a vault's docs state to and from JSON and keeps it in a file in the vault's metadata
 * folder. When the file there cannot be used, loading gives the new-vault defaults plus a damaged
 * flag. Saving reads that flag and moves the old file aside before writing, so the flag has to
 * travel with the state from load to save. Settings edits come as a patch, parsed first and
 * applied later.
 */
#include "docs_hub/docs_state.h"

#include <cerrno>
#include <limits>
#include <system_error>

#include "platform/regular_file.h"
#include "util/atomic_file.h"
#include "vault/metadata_folder.h"
#include "util/json_fields.h"

namespace ondrix::docs_hub {

void to_json(Json& j, const AiCategoryRecord& r) { j = Json{{"cat", r.cat}, {"mtime", r.mtime}}; }

// Both fields are required in a stored record.
void from_json(const Json& j, AiCategoryRecord& r) {
  // One record lacking either key makes the whole file fail to parse, and load_docs_state then
  // treats it as damaged.
  if (!j.is_object() || !j.contains("cat") || !j.contains("mtime"))
    throw Json::other_error::create(599, "record without `cat` or `mtime`", nullptr);
  read_field(j, "cat", r.cat);
  read_field(j, "mtime", r.mtime);
}

namespace {

namespace fs = std::filesystem;

Json state_json(const DocsState& s) {
  // Starts as an object, not as null, so that a state without records is written as {};
  // parse_docs_state refuses a null here.
  Json ai = Json::object();
  for (const auto& [path, rec] : s.ai_category) ai[path] = rec;
  return Json{
      {"version", s.version},
      {"dir_mapping", s.dir_mapping},
      {"ai_category", ai},
      {"ignored", s.ignored},
      {"knowledge_dirs", s.knowledge_dirs},
      {"ai_tool_dirs", s.ai_tool_dirs},
      {"show_ai_tool_docs", s.show_ai_tool_docs},
      {"default_group", s.default_group},
      {"agents_target", s.agents_target},
      {"rule_read_req", s.rule_read_req},
      {"rule_prefer_exa", s.rule_prefer_exa},
      {"rule_avoid_err", s.rule_avoid_err},
      {"rule_archive_res", s.rule_archive_res},
      {"rule_extra", s.rule_extra},
      {"categories", s.categories},
  };
}

}  // namespace

std::string DocsState::knowledge_dir(const std::string& key) const {
  auto it = knowledge_dirs.find(key);
  return it == knowledge_dirs.end() ? std::string() : it->second;
}

const std::vector<std::string>& default_categories() {
  static const std::vector<std::string> list = {"项目说明", "设计文档", "开发文档", "接口文档", "教程指南",
                                                "会议记录", "计划任务", "笔记备忘", "翻译内容", "其他"};
  return list;
}

const std::string& default_ai_tool_dirs() {
  static const std::string text = [] {
    static constexpr const char* kNames[] = {
        ".codex",   ".workbuddy", ".claude",  ".claude-code", ".cursor",    ".aider",
        ".continue", ".copilot",  ".github-copilot", ".windsurf", ".codeium", ".tabnine",
        ".cody",    ".gemini",    ".qwen",    ".kiro",        ".trae",      ".augment",
        ".augment-guidelines", ".cline", ".roo", ".goose",    ".openai",    ".anthropic",
        ".zcode",   ".openhands", ".devin",   ".avante",      ".spec-story", "specstory",
        "memory-bank"};
    std::string out;
    for (const char* n : kNames) {
      if (!out.empty()) out += '\n';
      out += n;
    }
    return out;
  }();
  return text;
}

DocsState new_vault_state() {
  // Members not set here keep the defaults of the struct: version 1, the four rule switches on, AI
  // tool documents not shown.
  DocsState s;
  s.knowledge_dirs = {{"req", "需求库"}, {"exa", "示例库"}, {"res", "成果库"}, {"err", "错误库"}};
  s.ai_tool_dirs = default_ai_tool_dirs();
  s.default_group = "smart";
  s.agents_target = "AGENTS.md";
  s.categories = default_categories();
  return s;
}

DocsState parse_docs_state(const Json& j) {
  if (!j.is_object()) throw Json::type_error::create(302, "the state is not an object", nullptr);
  if (!j.contains("version")) throw Json::other_error::create(599, "missing `version`", nullptr);
  // A parsed file falls back to empty texts and maps, not to the new-vault
  // folders and names: a user who cleared them keeps them cleared.
  DocsState s;
  // Categories are the exception: a file without that key gets the default list.
  s.categories = default_categories();
  uint64_t version = 0;
  read_field(j, "version", version);
  // The version is read into 64 bits and checked before narrowing: 4294967296 would otherwise be
  // cast to 0 and accepted.
  if (version > std::numeric_limits<uint32_t>::max())
    throw Json::out_of_range::create(406, "field `version`: out of range", nullptr);
  s.version = static_cast<uint32_t>(version);
  read_field(j, "dir_mapping", s.dir_mapping);
  if (auto it = j.find("ai_category"); it != j.end()) {
    if (!it->is_object()) throw Json::type_error::create(302, "field `ai_category`: not an object", nullptr);
    for (const auto& [path, rec] : it->items()) s.ai_category[path] = rec.get<AiCategoryRecord>();
  }
  read_field(j, "ignored", s.ignored);
  read_field(j, "knowledge_dirs", s.knowledge_dirs);
  read_field(j, "ai_tool_dirs", s.ai_tool_dirs);
  read_field(j, "show_ai_tool_docs", s.show_ai_tool_docs);
  read_field(j, "default_group", s.default_group);
  read_field(j, "agents_target", s.agents_target);
  read_field(j, "rule_read_req", s.rule_read_req);
  read_field(j, "rule_prefer_exa", s.rule_prefer_exa);
  read_field(j, "rule_avoid_err", s.rule_avoid_err);
  read_field(j, "rule_archive_res", s.rule_archive_res);
  read_field(j, "rule_extra", s.rule_extra);
  read_field(j, "categories", s.categories);
  return s;
}

std::string docs_state_text(const DocsState& state) { return dump_pretty(state_json(state)); }

constexpr const char* kStateFileName = "tarnwick.json";

fs::path docs_state_path(const fs::path& root) { return root / ".ondrix" / kStateFileName; }

DocsState load_docs_state(const fs::path& root) {
  bool missing = false;
  // Read inside the real metadata folder only: a ".ondrix" link is no state.
  auto text = vault::read_metadata_file(root, kStateFileName, kMaxStateFileBytes, missing);
  // Having no text means one of two things, told apart by `missing`: no file at all gives an
  // unmarked new state, while a file that is there but unreadable or over the size limit is marked
  // damaged.
  if (!text) {
    DocsState s = new_vault_state();
    s.damaged_file_on_disk = !missing;
    return s;
  }
  try {
    return parse_docs_state(Json::parse(*text));
  } catch (const FieldError&) {
    // The file itself is left alone here; the flag makes the next save move it aside.
    DocsState s = new_vault_state();
    s.damaged_file_on_disk = true;
    return s;
  } catch (const Json::exception&) {
    DocsState s = new_vault_state();
    s.damaged_file_on_disk = true;
    return s;
  }
}

void save_docs_state(const fs::path& root, DocsState& state) {
  // The text is made before any file is touched: if the state cannot be turned into JSON, the file
  // on disk, damaged or not, stays where it is.
  std::string text;
  try {
    text = docs_state_text(state);
  } catch (const Json::exception&) {
    return;
  }
  // Saving is best effort, as before: a state that cannot be written stays
  // in memory for this session.
  try {
    if (state.damaged_file_on_disk) {
      // Renaming needs no read access, so even an unreadable file survives.
      vault::rename_metadata_file(root, kStateFileName, "tarnwick.damaged.json");
      // Cleared only after the rename returned: if that throws, the write is skipped too and the
      // next save tries again. Once cleared, later saves do not move a good file over the copy
      // kept aside.
      state.damaged_file_on_disk = false;
    }
    vault::write_metadata_file(root, kStateFileName, text);
  } catch (const vault::FsError&) {
  }
}

DocsSettingsPatch parse_settings_patch(const Json& j) {
  if (!j.is_object()) throw Json::type_error::create(302, "expected an object", nullptr);
  // Fields start unset and stay so when their key is absent, which apply_patch takes as no change.
  // The folder mapping and the four rule switches cannot be changed by a patch.
  DocsSettingsPatch p;
  read_field(j, "knowledge_dirs", p.knowledge_dirs);
  read_field(j, "ai_tool_dirs", p.ai_tool_dirs);
  read_field(j, "show_ai_tool_docs", p.show_ai_tool_docs);
  read_field(j, "default_group", p.default_group);
  read_field(j, "agents_target", p.agents_target);
  read_field(j, "rule_extra", p.rule_extra);
  read_field(j, "categories", p.categories);
  return p;
}

void apply_patch(DocsState& s, const DocsSettingsPatch& p) {
  // Folders are merged by key, the last of a repeated key winning: with req = A and exa = B, the
  // patch [["req", "C"]] gives req = C and exa = B. No key is removed this way.
  if (p.knowledge_dirs)
    for (const auto& [key, folder] : *p.knowledge_dirs) s.knowledge_dirs[key] = folder;
  if (p.ai_tool_dirs) s.ai_tool_dirs = *p.ai_tool_dirs;
  // The test is whether the field was sent, not its value, so a sent false replaces true, just as
  // an empty text or list replaces the old one in the other fields.
  if (p.show_ai_tool_docs) s.show_ai_tool_docs = *p.show_ai_tool_docs;
  if (p.default_group) s.default_group = *p.default_group;
  if (p.agents_target) s.agents_target = *p.agents_target;
  if (p.rule_extra) s.rule_extra = *p.rule_extra;
  if (p.categories) s.categories = *p.categories;
}

}  // namespace ondrix::docs_hub
