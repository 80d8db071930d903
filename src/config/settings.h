#pragma once
// The user's preferences: one record persisted as "settings.json" in the
// configuration folder. Never cached: every user loads the file afresh.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "mcp/mcp_config.h"
#include "util/json.h"

namespace ondrix::config {

struct SnippetState {
  std::string name;
  bool enabled = false;
};

inline constexpr const char* kDefaultAiBaseUrl = "https://api.openai.com/v1";

// Field order is the key order of the file and of the page's record.
struct AppSettings {
  std::string theme = "dark";
  std::string attachments_dir = "assets";
  std::string templates_dir = "templates";
  std::string daily_dir = "daily";
  std::string daily_format = "YYYY-MM-DD";
  std::optional<std::string> daily_template;
  std::string daily_tag;
  std::optional<std::string> last_vault;
  std::vector<mcp::McpServerConfig> mcp_configs;
  std::optional<std::string> active_mcp;
  uint64_t sync_interval_minutes = 0;
  std::vector<SnippetState> css_snippets;
  std::string ai_provider = "openai";
  std::string ai_base_url = kDefaultAiBaseUrl;
  std::string ai_api_key;
  std::string ai_model = "gpt-4o-mini";
  std::string language = "zh";
  std::string font_scale = "sm";
  std::string log_template;
  std::string log_templates_dir = "log-templates";
  std::string log_template_name;
  std::string jdk_path;
  std::string maven_path;
  std::string node_path;
  std::string git_path;
  // Ask before a rename rewrites the links of other notes.
  bool confirm_link_updates = true;
  // Tokens one agent session may use before the page asks whether to go on; 0 = no cap.
  uint64_t agent_token_cap = 0;
};

// Missing keys keep their defaults, unknown keys are ignored; a key of the
// wrong type throws FieldError (util/json_fields.h).
void from_json(const Json& j, SnippetState& s);
void to_json(Json& j, const SnippetState& s);
void from_json(const Json& j, AppSettings& s);
void to_json(Json& j, const AppSettings& s);

std::filesystem::path settings_file(const std::filesystem::path& config_dir);

// Reads "settings.json"; a missing, unreadable or invalid file gives the
// defaults (the bad file is left as it is). The API key comes from the
// keyring when the file holds none.
AppSettings load_settings();
// Writes the whole record through the temporary sibling, owner-only. The API
// key goes to the keyring when one is reachable (the file then holds ""), else
// stays in the file. Failures are ignored: the old file stays in force.
void save_settings(const AppSettings& settings);
// Records `root` as the vault opened last. Only the file changes, and only
// when it names another folder: the keyring is neither read nor written.
void remember_last_vault(const std::string& root);

}  // namespace ondrix::config
