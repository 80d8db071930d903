/*
 * Converts the settings to and from JSON and keeps them in settings.json, with the AI key held
 * apart in the platform's secret store when that accepts it. load_settings joins the two sources,
 * save_settings splits them again, and remember_last_vault edits the file alone. A missing or
 * undecodable file counts as default settings.
 */
#include "config/settings.h"

#include <fstream>
#include <sstream>

#include "platform/config_dir.h"
#include "platform/secret_store.h"
#include "util/atomic_file.h"
#include "util/json_fields.h"

namespace ondrix::config {

// JSON conversion finds these overloads by argument-dependent lookup, so they must stay in the
// namespace of the types they convert.
void from_json(const Json& j, SnippetState& s) {
  require_object(j);
  read_field(j, "name", s.name);
  read_field(j, "enabled", s.enabled);
}

void to_json(Json& j, const SnippetState& s) { j = Json{{"name", s.name}, {"enabled", s.enabled}}; }

// The keys must match those in to_json: a field listed on one side only would not survive a save
// and a load.
void from_json(const Json& j, AppSettings& s) {
  require_object(j);
  read_field(j, "theme", s.theme);
  read_field(j, "attachments_dir", s.attachments_dir);
  read_field(j, "templates_dir", s.templates_dir);
  read_field(j, "daily_dir", s.daily_dir);
  read_field(j, "daily_format", s.daily_format);
  read_field(j, "daily_template", s.daily_template);
  read_field(j, "daily_tag", s.daily_tag);
  read_field(j, "last_vault", s.last_vault);
  read_field(j, "mcp_configs", s.mcp_configs);
  read_field(j, "active_mcp", s.active_mcp);
  read_field(j, "sync_interval_minutes", s.sync_interval_minutes);
  read_field(j, "css_snippets", s.css_snippets);
  read_field(j, "ai_provider", s.ai_provider);
  read_field(j, "ai_base_url", s.ai_base_url);
  read_field(j, "ai_api_key", s.ai_api_key);
  read_field(j, "ai_model", s.ai_model);
  read_field(j, "language", s.language);
  read_field(j, "font_scale", s.font_scale);
  read_field(j, "log_template", s.log_template);
  read_field(j, "log_templates_dir", s.log_templates_dir);
  read_field(j, "log_template_name", s.log_template_name);
  read_field(j, "jdk_path", s.jdk_path);
  read_field(j, "maven_path", s.maven_path);
  read_field(j, "node_path", s.node_path);
  read_field(j, "git_path", s.git_path);
  read_field(j, "confirm_link_updates", s.confirm_link_updates);
  read_field(j, "agent_token_cap", s.agent_token_cap);
}

// ai_api_key is written like the other fields; save_settings empties it in its copy beforehand if
// the secret store took the key.
void to_json(Json& j, const AppSettings& s) {
  j = Json{{"theme", s.theme},
           {"attachments_dir", s.attachments_dir},
           {"templates_dir", s.templates_dir},
           {"daily_dir", s.daily_dir},
           {"daily_format", s.daily_format},
           {"daily_template", optional_json(s.daily_template)},
           {"daily_tag", s.daily_tag},
           {"last_vault", optional_json(s.last_vault)},
           {"mcp_configs", s.mcp_configs},
           {"active_mcp", optional_json(s.active_mcp)},
           {"sync_interval_minutes", s.sync_interval_minutes},
           {"css_snippets", s.css_snippets},
           {"ai_provider", s.ai_provider},
           {"ai_base_url", s.ai_base_url},
           {"ai_api_key", s.ai_api_key},
           {"ai_model", s.ai_model},
           {"language", s.language},
           {"font_scale", s.font_scale},
           {"log_template", s.log_template},
           {"log_templates_dir", s.log_templates_dir},
           {"log_template_name", s.log_template_name},
           {"jdk_path", s.jdk_path},
           {"maven_path", s.maven_path},
           {"node_path", s.node_path},
           {"git_path", s.git_path},
           {"confirm_link_updates", s.confirm_link_updates},
           {"agent_token_cap", s.agent_token_cap}};
}

std::filesystem::path settings_file(const std::filesystem::path& config_dir) {
  return config_dir / "settings.json";
}

namespace {

// A file that cannot be opened, is empty or fails to decode gives nullopt alike, so callers need
// only one fallback.
std::optional<AppSettings> read_settings_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  try {
    // parse() rejects trailing text other than white space.
    return Json::parse(text.str()).get<AppSettings>();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

AppSettings load_settings() {
  auto dir = platform::config_dir();
  if (!dir) return {};
  auto settings = read_settings_file(settings_file(*dir)).value_or(AppSettings{});
  // A key in the file wins over the secret store, since save_settings leaves it there when the
  // store did not take it.
  if (settings.ai_api_key.empty())
    if (auto key = platform::secret_lookup(*dir)) settings.ai_api_key = *key;
  return settings;
}

void save_settings(const AppSettings& settings) {
  auto dir = platform::config_dir();
  if (!dir) return;
  AppSettings on_disk = settings;
  if (settings.ai_api_key.empty()) {
    // An empty key must also remove the stored one, or load_settings would bring it back.
    platform::secret_clear(*dir);
  } else if (platform::secret_store(*dir, settings.ai_api_key)) {
    // Cleared only once the store has accepted the key, and only in the copy; if the store
    // refuses, the key stays in the file and is not lost.
    on_disk.ai_api_key.clear();
  }
  // Owner-only because the file may hold the key.
  write_file_atomic(settings_file(*dir), dump_pretty(Json(on_disk)), FileAccess::OwnerOnly);
}

void remember_last_vault(const std::string& root) {
  auto dir = platform::config_dir();
  if (!dir) return;
  const auto file = settings_file(*dir);
  // Read straight from the file, not through load_settings, which would add the key from the
  // secret store and so have it written to the file below.
  auto settings = read_settings_file(file).value_or(AppSettings{});
  if (settings.last_vault == root) return;
  settings.last_vault = root;
  write_file_atomic(file, dump_pretty(Json(settings)), FileAccess::OwnerOnly);
}

}  // namespace ondrix::config
