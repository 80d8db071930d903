/*
 * Holds one row per built-in command, giving its name, mode, no-vault rule, argument specs and
 * handler. The rows are plain data: Dispatcher::submit looks a name up to choose the queue, and
 * Dispatcher::run_handler looks it up again to decode the arguments, apply the no-vault rule and
 * call the handler. The list is built once on first use and is const from then on, so threads can
 * look names up at the same time without a lock, and the pointers handed out stay valid.
 */
#include "app/command_table.h"

#include "ai/ai_commands.h"
#include "app/shell_commands.h"
#include "code_index/code_commands.h"
#include "config/config_commands.h"
#include "devtools/devtools_commands.h"
#include "devtools/toolchain_commands.h"
#include "docs_hub/docs_commands.h"
#include "mcp/mcp_commands.h"
#include "os_integration/os_commands.h"
#include "vault/note_commands.h"
#include "vault/file_commands.h"
#include "vault/link_commands.h"
#include "vault/note_list_command.h"

namespace ondrix {
namespace {

// These aliases keep a row on one line. A key of this type has to be present and hold a string;
// otherwise the Args constructor throws and the handler never starts.
constexpr auto S = ArgType::String;
// Null and a missing key both pass. A create_note request with only a title therefore decodes, and
// the handler finds folder and content through opt_str.
constexpr auto OS = ArgType::OptString;
// The list itself is required: delete_files with "paths" set to null is rejected before the
// handler can touch a file.
constexpr auto SA = ArgType::StringArray;
// Used where leaving the list out is a valid request, as for kinds in code_symbol_search. The
// handler reads it with opt_strs, not strs.
constexpr auto OSA = ArgType::OptStringArray;
// Negative numbers and null are refused during decoding, so a handler such as agent_cancel can
// read the id with uint and need not check its sign.
constexpr auto U = ArgType::UInt;
// A spec has no field for a default value. When limit or maxResults is left out, the handler has
// to pick the number itself.
constexpr auto OU = ArgType::OptUInt;
// Three outcomes reach the handler: true, false and not given. No type demands a boolean, so a
// handler has to decide what a missing flag such as dryRun means.
constexpr auto OB = ArgType::OptBool;
// Each number must lie in 0..255, so an array holding 256 is rejected. The span the handler gets
// from Args::bytes lasts only as long as the Args, which run_handler destroys when the command
// ends; data needed later has to be copied.
constexpr auto B = ArgType::Bytes;
// Decoding checks only that the value is an object. Its fields are the handler's job, which
// reports a bad one through Args::fail so that the message has the same form as other argument
// errors.
constexpr auto R = ArgType::Record;
// Only the outer array is checked. The elements of messages or entries can still have the wrong
// shape when the handler gets them.
constexpr auto A = ArgType::Array;

// Handlers with this mode share one thread and so never overlap each other, but a slow one holds
// up each main command queued behind it.
constexpr auto M = Mode::Main;
// Handlers with this mode can run beside main commands and beside other calls of themselves, so
// whatever state they share needs its own locking. Long waits on the network belong here, since
// they would block the command thread.
constexpr auto T = Mode::Task;

// Skips the vault test in run_handler. The task rows all use it, so a task handler that needs a
// vault has to look for one itself and word its own rejection.
constexpr auto _ = NotOpen::Allowed;
// Tests the same condition as W, an open vault; only the message differs. With nothing open,
// read_text_file answers "尚未打开知识库" while git_status answers "尚未打开工作区".
constexpr auto K = NotOpen::Vault;
constexpr auto W = NotOpen::Workspace;
// Turns a missing vault into a successful reply. A row with this rule has to end with JSON text,
// because run_handler parses that text as the result: get_tags gives "[]", which the page receives
// as an empty array. A string result needs its own quotes inside the text, as in the
// get_vault_root row.
constexpr auto E = NotOpen::Empty;

// A function-local static is built on the first call, and the language makes that safe when
// several threads arrive together. It also lets code that runs during static initialisation look
// up a command without depending on the order in which source files are initialised.
const std::vector<Command>& table() {
  // Lookup stops at the first match, so a second row with the same name would never be reached and
  // nothing would report it. The alphabetical order is for readers only. The order of keys inside
  // a row does matter: if both path and newName are wrong in a rename_path request, the error
  // names path. Arguments are also decoded before the no-vault rule, so create_folder without a
  // name reports the argument even when no vault is open. Keys must match the request exactly,
  // including case, as in expectedHash.
  static const std::vector<Command> commands = {
      // name                         mode not-open  arguments                                                   handler
      {"agent_cancel",                M, _, {{"id", U}},                                                   ai::agent_cancel_command},
      {"agent_chat_stream",           M, _, {{"messages", A}, {"system", S}},                              ai::agent_chat_stream_command},
      {"agent_kill_command",          M, _, {{"id", U}},                                                   ai::agent_kill_command},
      {"agent_run_command",           M, W, {{"command", S}},                                              ai::agent_run_command},
      {"agent_session_delete",        M, W, {{"id", S}},                                                   ai::agent_session_delete_command},
      {"agent_session_load",          M, W, {{"id", S}},                                                   ai::agent_session_load_command},
      {"agent_session_save",          M, W, {{"session", R}},                                              ai::agent_session_save_command},
      {"agent_sessions_list",         M, W, {},                                                            ai::agent_sessions_list_command},
      {"ai_chat",                     T, _, {{"prompt", S}, {"system", OS}},                               ai::ai_chat_command},
      {"close_vault",                 M, _, {},                                                            config::close_vault_command},
      {"code_file_search",            M, W, {{"query", S}, {"limit", OU}},                                 code_index::code_file_search_command},
      {"code_file_symbols",           M, W, {{"path", S}},                                                 code_index::code_file_symbols_command},
      {"code_symbol_search",          M, W, {{"query", S}, {"kinds", OSA}, {"limit", OU}},             code_index::code_symbol_search_command},
      {"code_text_search",            M, _, {{"query", S}, {"caseSensitive", OB}, {"maxResults", OU}},     code_index::code_text_search_command},
      {"create_folder",               M, K, {{"parent", OS}, {"name", S}},                                 vault::create_folder_command},
      {"create_note",                 M, K, {{"folder", OS}, {"title", S}, {"content", OS}},               vault::create_note_command},
      {"create_snippet_file",         M, _, {{"name", S}},                                                 config::create_snippet_file_command},
      {"create_vault",                M, _, {{"path", S}},                                                 config::create_vault_command},
      {"delete_files",                M, K, {{"paths", SA}},                                               vault::delete_files_command},
      {"delete_path",                 M, K, {{"path", S}},                                                 vault::delete_path_command},
      {"delete_snippet_file",         M, _, {{"name", S}},                                                 config::delete_snippet_file_command},
      {"docs_ai_classify",            T, _, {{"paths", SA}},                                               docs_hub::docs_ai_classify_command},
      {"docs_generate_agents",        M, W, {},                                                            docs_hub::docs_generate_agents_command},
      {"docs_ignore",                 M, W, {{"paths", SA}},                                               docs_hub::docs_ignore_command},
      {"docs_move",                   M, W, {{"paths", SA}, {"category", S}},                              docs_hub::docs_move_command},
      {"docs_move_plan",              M, W, {{"paths", SA}, {"category", S}},                              docs_hub::docs_move_plan_command},
      {"docs_quick_op",               T, _, {{"path", S}, {"op", S}},                                      docs_hub::docs_quick_op_command},
      {"docs_scan",                   M, W, {},                                                            docs_hub::docs_scan_command},
      {"docs_set_mapping",            M, W, {{"mapping", R}},                                              docs_hub::docs_set_mapping_command},
      {"docs_unignore",               M, W, {{"path", OS}},                                                docs_hub::docs_unignore_command},
      {"docs_update_settings",        M, W, {{"settings", R}},                                             docs_hub::docs_update_settings_command},
      {"docs_zip",                    M, W, {{"entries", A}},                                              docs_hub::docs_zip_command},
      {"duplicate_file",              M, K, {{"path", S}},                                                 vault::duplicate_file_command},
      {"forget_vault",                M, _, {{"path", S}},                                                 config::forget_vault_command},
      {"get_all_notes",               M, E, {},                                                            vault::get_all_notes_command, "[]"},
      {"get_backlinks",               M, E, {{"path", S}},                                                 vault::get_backlinks_command, "[]"},
      {"get_config_dirs",             M, _, {},                                                            config::get_config_dirs_command},
      {"get_note_list",               M, E, {},                                                            vault::get_note_list_command, "[]"},
      {"get_pending_file",            M, _, {},                                                            get_pending_file_command},
      {"get_settings",                M, _, {},                                                            config::get_settings_command},
      {"get_tags",                    M, E, {},                                                            vault::get_tags_command, "[]"},
      {"get_vault_root",              M, E, {},                                                            config::get_vault_root_command, "\"\""},
      {"git_day_commits",             M, W, {{"date", S}},                                                 devtools::git_day_commits_command},
      {"git_diff",                    M, W, {{"path", S}},                                                 devtools::git_diff_command},
      {"git_log",                     M, W, {{"limit", OU}},                                               devtools::git_log_command},
      {"git_status",                  M, W, {},                                                            devtools::git_status_command},
      {"git_tags",                    M, W, {},                                                            devtools::git_tags_command},
      {"import_files",                M, K, {{"folder", OS}, {"paths", SA}},                               vault::import_files_command},
      {"list_all_files_with_mtime",   M, K, {},                                                            vault::list_all_files_with_mtime_command},
      {"list_dir",                    M, K, {{"path", OS}},                                                vault::list_dir_command},
      {"list_vaults",                 M, _, {},                                                            config::list_vaults_command},
      {"maven_apply_exclusion",       M, W, {{"depGroup", S}, {"depArtifact", S}, {"exclGroup", S}, {"exclArtifact", S}}, devtools::maven_apply_exclusion_command},
      {"maven_dep_tree",              M, W, {},                                                            devtools::maven_dep_tree_command},
      // mcp_sync checks the settings before the open vault, for their messages
      {"mcp_sync",                    T, _, {},                                                            mcp::mcp_sync_command},
      {"mcp_test",                    T, _, {{"config", R}},                                               mcp::mcp_test_command},
      {"open_as_temp",                M, _, {{"path", S}},                                                 os_integration::open_as_temp_command},
      {"open_default_apps_settings",  M, _, {},                                                            os_integration::open_default_apps_settings_command},
      {"open_path_from_os",           M, _, {{"path", S}},                                                 os_integration::open_path_from_os_command},
      {"open_vault",                  M, _, {{"path", S}},                                                 config::open_vault_command},
      {"path_exists",                 M, K, {{"path", S}},                                                 vault::path_exists_command},
      {"pkg_baselines",               M, W, {},                                                            devtools::pkg_baselines_command},
      {"pkg_build",                   M, W, {{"baseline", S}, {"template", S}},                            devtools::pkg_build_command},
      {"pkg_history",                 M, W, {},                                                            devtools::pkg_history_command},
      {"read_external_binary",        M, _, {{"path", S}},                                                 os_integration::read_external_binary_command},
      {"read_snippet_file",           M, _, {{"name", S}},                                                 config::read_snippet_file_command},
      {"read_text_file",              M, K, {{"path", S}},                                                 vault::read_text_file_command},
      {"rebuild_index",               M, K, {},                                                            vault::rebuild_index_command},
      {"register_context_menu",       M, _, {},                                                            os_integration::register_context_menu_command},
      {"rename_heading",              M, K, {{"path", S}, {"oldHeading", S}, {"newHeading", S}, {"dryRun", OB}, {"linksOnly", OB}}, vault::rename_heading_command},
      {"rename_path",                 M, K, {{"path", S}, {"newName", S}},                                 vault::rename_path_command},
      {"rename_with_links",           M, K, {{"path", S}, {"newName", S}, {"dryRun", OB}},                 vault::rename_with_links_command},
      {"resolve_code_link",           M, K, {{"target", S}},                                               vault::resolve_code_link_command},
      {"resolve_link",                M, E, {{"target", S}},                                               vault::resolve_link_command, R"({"path":null,"ambiguous":false})"},
      {"save_image",                  M, K, {{"data", B}, {"ext", S}},                                     vault::save_image_command},
      {"save_settings",               M, _, {{"settings", R}},                                             config::save_settings_command},
      {"search_by_tag",               M, K, {{"tag", S}},                                                  vault::search_by_tag_command},
      {"search_content",              M, _, {{"query", S}},                                                vault::search_content_command},
      {"search_files",                M, _, {{"query", S}},                                                vault::search_files_command},
      {"snippet_files",               M, _, {},                                                            config::snippet_files_command},
      {"toolchain_detect",            M, _, {{"kind", S}, {"prefer", OS}},                                 devtools::toolchain_detect_command},
      {"unregister_context_menu",     M, _, {},                                                            os_integration::unregister_context_menu_command},
      {"write_external",              M, _, {{"path", S}, {"content", S}},                                 os_integration::write_external_command},
      {"write_text_file",             M, K, {{"path", S}, {"content", S}, {"expectedHash", OS}},           vault::write_text_file_command},
  };
  // Returned by reference so that callers can keep pointers to rows; a copy would leave
  // find_command pointing into a temporary.
  return commands;
}

}  // namespace

// The span views the static list and copies nothing. Commands registered through
// Dispatcher::add_command or add_async_command are kept by that dispatcher and do not appear here.
std::span<const Command> all_commands() { return table(); }

// Compares whole names with case, one row after another. The result belongs to the table and must
// not be freed.
const Command* find_command(std::string_view name) {
  // The loop variable has to be a reference: the address of a by-value copy would dangle as soon
  // as the function returned.
  for (const auto& c : table())
    if (name == c.name) return &c;
  // Null is a normal answer, not an error. The dispatcher then tries its own added commands, and
  // only if that fails too does it reply that the command was not found.
  return nullptr;
}

}  // namespace ondrix
