/*
 * Turns command arguments into calls on the open vault and their results into JSON. Each handler
 * reads its arguments first and then passes a lambda to with_session, which runs it inside
 * vault.with on the current session, or throws kVaultNotOpen when there is none.
 */
#include "vault/link_commands.h"

#include "app/command_error.h"
#include "code_index/code_link.h"
#include "vault/link_renames.h"
#include "vault/note_queries.h"

namespace ondrix::vault {
namespace {

template <class F>
Json with_session(AppContext& app, F&& fn) {
  return app.state.vault.with([&](std::optional<VaultSession>& v) -> Json {
    if (!v) throw CommandError(kVaultNotOpen);
    return fn(*v);
  });
}

}  // namespace

Json rename_with_links_command(AppContext& app, const Args& args) {
  const auto rel = args.str("path");
  const auto new_name = args.str("newName");
  const bool dry_run = args.opt_bool("dryRun").value_or(false);
  return with_session(app, [&](VaultSession& v) {
    return link_update_json(rename_with_links(v.root, v.notes, rel, new_name, {.dry_run = dry_run}));
  });
}

Json rename_heading_command(AppContext& app, const Args& args) {
  const auto rel = args.str("path");
  const auto old_heading = args.str("oldHeading");
  const auto new_heading = args.str("newHeading");
  // A flag that is absent counts as false, so a call with neither changes the heading line as well
  // as the links.
  const LinkUpdateOptions options{.dry_run = args.opt_bool("dryRun").value_or(false),
                                  .links_only = args.opt_bool("linksOnly").value_or(false)};
  return with_session(app, [&](VaultSession& v) {
    return link_update_json(rename_heading(v.root, v.notes, rel, old_heading, new_heading, options));
  });
}

Json resolve_code_link_command(AppContext& app, const Args& args) {
  const auto target = args.str("target");
  // The branches return nullptr and an object, so the lambda has to name Json as its return type.
  return with_session(app, [&](VaultSession& v) -> Json {
    // Asked before the code index: when both a note and code match, the note wins and the code
    // lookup never runs.
    if (resolve_target(v.notes, code_index::code_link_head(target))) return nullptr;
    const auto link = code_index::resolve_code_link(v.code, target);
    if (!link) return nullptr;
    return Json{{"path", link->path}, {"line", link->line}, {"kind", link->kind}, {"name", link->name}};
  });
}

}  // namespace ondrix::vault
