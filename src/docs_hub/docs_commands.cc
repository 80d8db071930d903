/*
 * Turns the page's arguments into work on the open vault and the results back into JSON. Most
 * handlers run inside with_vault, which holds the vault lock and throws when no vault is open;
 * plain state edits go through edit_state, which also saves. The two handlers that ask the model
 * copy what they need under the lock, release it and only then call ask_model. Classification
 * takes the lock again to store its answers, so it has to cope with a vault that changed
 * meanwhile.
 */
#include "docs_hub/docs_commands.h"

#include "util/decode_error.h"
#include "ai/complete.h"
#include "ai/provider.h"
#include "app/command_error.h"
#include "config/settings.h"
#include "docs_hub/agents_file.h"
#include "docs_hub/ai_classify.h"
#include "docs_hub/category.h"
#include "docs_hub/doc_ops.h"
#include "docs_hub/scan.h"
#include "util/time_format.h"

namespace ondrix::docs_hub {
namespace {

namespace fs = std::filesystem;

constexpr const char* kStampPattern = "%Y%m%d-%H%M%S";
constexpr const char* kProgressEvent = "docs-classify-progress";

// Runs fn(session) under the vault lock; refuses when no vault is open.
template <class F>
decltype(auto) with_vault(AppContext& app, F&& fn) {
  // The result type of fn is passed through as is. A lambda with a deduced return type, such as
  // one returning v.root, hands back a copy, so nothing refers into the session after the lock is
  // released.
  return app.state.vault.with([&](std::optional<VaultSession>& v) -> decltype(auto) {
    if (!v) throw CommandError(kWorkspaceNotOpen);
    return fn(*v);
  });
}

// Changes the state with `edit` and saves it.
template <class F>
Json edit_state(AppContext& app, F&& edit) {
  // Edit and save share one hold of the lock, so no other command can change the state between
  // them. If edit throws, nothing is saved.
  with_vault(app, [&](VaultSession& v) {
    edit(v.docs);
    save_docs_state(v.root, v.docs);
  });
  return nullptr;
}

std::string ask_model(const config::AppSettings& settings, const std::string& prompt,
                      const std::optional<std::string>& system) {
  // Two kinds of failure end as a CommandError: an exception from the call, and a result that is
  // not ok, whose text is then the error message rather than an answer.
  ai::AiResult result;
  try {
    result = ai::ai_complete(settings, prompt, system);
  } catch (const std::exception& e) {
    throw CommandError(std::string("AI 线程异常：") + e.what());
  }
  if (!result.ok) throw CommandError(result.text);
  return result.text;
}

std::vector<ZipItem> zip_items(const Args& args) {
  std::vector<ZipItem> items;
  for (const auto& e : args.raw("entries")) {
    if (!e.is_array() || e.size() != 2 || !e[0].is_string() || !e[1].is_string())
      args.fail("entries", "expected [path, name] pairs of texts");
    items.push_back({e[0].get<std::string>(), e[1].get<std::string>()});
  }
  return items;
}

Json moved_pairs(const DocsMove& done) {
  Json out = Json::array();
  for (const auto& [from, to] : done.moved) out.push_back(Json::array({from, to}));
  return out;
}

}  // namespace

Json docs_scan_command(AppContext& app, const Args&) {
  return with_vault(app, [](VaultSession& v) { return scan_result(scan_docs(v.root, v.docs), v.docs); });
}

Json docs_update_settings_command(AppContext& app, const Args& args) {
  DocsSettingsPatch patch;
  try {
    patch = parse_settings_patch(args.raw("settings"));
  } catch (const std::exception& e) {
    args.fail("settings", describe_decode_error(e));
  }
  // The patch is parsed in full before the lock is taken, so a field of the wrong shape leaves the
  // state and its file as they were.
  return edit_state(app, [&](DocsState& s) { apply_patch(s, patch); });
}

Json docs_set_mapping_command(AppContext& app, const Args& args) {
  std::map<std::string, std::string> mapping;
  try {
    mapping = args.raw("mapping").get<std::map<std::string, std::string>>();
  } catch (const std::exception& e) {
    args.fail("mapping", describe_decode_error(e));
  }
  // The new mapping replaces the old one whole: a folder left out of the argument loses its entry.
  return edit_state(app, [&](DocsState& s) { s.dir_mapping = std::move(mapping); });
}

Json docs_ignore_command(AppContext& app, const Args& args) {
  // One time is taken for the whole call, so paths hidden together carry the same text. Hiding a
  // path again overwrites its earlier time.
  const std::string when = format_local_now("%Y-%m-%d %H:%M");
  const auto paths = args.strs("paths");
  return edit_state(app, [&](DocsState& s) {
    for (const auto& p : paths) s.ignored[p] = when;
  });
}

Json docs_unignore_command(AppContext& app, const Args& args) {
  const auto path = args.opt_str("path");
  return edit_state(app, [&](DocsState& s) {
    if (path)
      s.ignored.erase(*path);
    else
      s.ignored.clear();
  });
}

Json docs_move_command(AppContext& app, const Args& args) {
  const std::string stamp = format_local_now(kStampPattern);
  return with_vault(app, [&](VaultSession& v) {
    const auto done = move_docs(v.root, v.notes, args.strs("paths"), args.str("category"), stamp);
    save_docs_state(v.root, v.docs);
    return moved_pairs(done);
  });
}

Json docs_move_plan_command(AppContext& app, const Args& args) {
  const std::string stamp = format_local_now(kStampPattern);
  return with_vault(app, [&](VaultSession& v) {
    // The same move_docs as in the real move, with dry_run set, so plan and move are worked out by
    // one function. No state is saved here.
    const auto plan = move_docs(v.root, v.notes, args.strs("paths"), args.str("category"), stamp, {.dry_run = true});
    Json out = vault::link_update_json(plan.links);
    out.erase("new_path");
    out["moved"] = moved_pairs(plan);
    return out;
  });
}

Json docs_zip_command(AppContext& app, const Args& args) {
  const auto items = zip_items(args);
  const std::string stamp = format_local_now(kStampPattern);
  return with_vault(app, [&](VaultSession& v) { return Json(zip_docs(v.root, items, stamp).string()); });
}

Json docs_quick_op_command(AppContext& app, const Args& args) {
  const std::string op = args.str("op");
  const char* instruction = quick_op_instruction(op);
  if (!instruction) throw CommandError("未知操作：" + op);
  const auto settings = config::load_settings();
  if (ai::api_key_missing(settings)) throw CommandError(ai::kMissingKey);
  // The lock is held only to copy the root: the model call may take minutes.
  const std::string root = with_vault(app, [](VaultSession& v) { return v.root; });
  const std::string text = read_doc_for_quick_op(root, args.str("path"));
  return ask_model(settings, quick_op_prompt(instruction, text), std::nullopt);
}

Json docs_generate_agents_command(AppContext& app, const Args&) {
  return with_vault(app, [](VaultSession& v) { return Json(generate_rules_file(v.root, v.docs)); });
}

Json docs_ai_classify_command(AppContext& app, const Args& args) {
  const auto settings = config::load_settings();
  if (ai::api_key_missing(settings)) throw CommandError(ai::kMissingKey);
  const auto paths = args.strs("paths");
  std::string root;
  std::vector<std::string> categories;
  // Root and categories are copied under one hold of the lock, so both belong to the same vault;
  // the root later serves to recognise it.
  with_vault(app, [&](VaultSession& v) {
    root = v.root;
    categories = effective_categories(v.docs);
  });

  size_t stored = 0;
  auto records = classify_docs(
      root, paths, categories,
      [&](const std::string& prompt) { return ask_model(settings, prompt, std::string(kClassifySystem)); },
      [&](size_t done, size_t total) { app.events.emit(kProgressEvent, {{"done", done}, {"total", total}}); },
      &stored);

  // Only the new answers go into the state as it is now: settings, mappings
  // and hidden documents changed while the model worked stay as changed.
  app.state.vault.with([&](std::optional<VaultSession>& v) {
    // A vault closed or switched while the model worked drops the answers quietly, where
    // with_vault would throw for a closed one. The root check keeps records out of another vault's
    // state.
    if (!v || v->root != root) return;
    for (auto& [path, record] : records) v->docs.ai_category[path] = std::move(record);
    save_docs_state(v->root, v->docs);
  });
  return stored;
}

}  // namespace ondrix::docs_hub
