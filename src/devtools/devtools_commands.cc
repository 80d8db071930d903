/*
 * Connects page commands to the git, Maven and package functions. Each handler fetches the root of
 * the open vault, takes its arguments by key and returns the tool function's result converted to
 * Json. With no vault open, the root lookup throws, so no tool is started.
 */
#include "devtools/devtools_commands.h"

#include "app/command_error.h"
#include "devtools/git.h"
#include "devtools/maven.h"
#include "devtools/packages.h"

namespace ondrix::devtools {
namespace {

namespace fs = std::filesystem;

// The open workspace's root; the lock is not held while tools run.
fs::path workspace_root(AppContext& app) {
  // The lambda returns the root by value, so the string stays valid after the lock is released,
  // even if the vault is closed meanwhile.
  auto root = app.state.vault.with([](std::optional<VaultSession>& v) -> std::optional<std::string> {
    if (!v) return std::nullopt;
    return v->root;
  });
  if (!root) throw CommandError(kWorkspaceNotOpen);
  return fs::path(*root);
}

}  // namespace

Json git_status_command(AppContext& app, const Args&) { return git_status(workspace_root(app)); }

Json git_diff_command(AppContext& app, const Args& args) { return git_diff(workspace_root(app), args.str("path")); }

Json git_log_command(AppContext& app, const Args& args) {
  // The default applies only when no limit is present; an explicit 0 is passed on as 0.
  return git_log(workspace_root(app), args.opt_uint("limit").value_or(kDefaultLogLimit));
}

Json git_tags_command(AppContext& app, const Args&) { return git_tags(workspace_root(app)); }

Json git_day_commits_command(AppContext& app, const Args& args) {
  return git_day_commits(workspace_root(app), args.str("date"));
}

Json maven_dep_tree_command(AppContext& app, const Args&) { return maven_dep_tree(workspace_root(app)); }

Json maven_apply_exclusion_command(AppContext& app, const Args& args) {
  // The four strings are matched by position: first the dependency's group and artifact, then
  // those of the exclusion.
  return maven_apply_exclusion(workspace_root(app), {args.str("depGroup"), args.str("depArtifact"),
                                                     args.str("exclGroup"), args.str("exclArtifact")});
}

Json pkg_baselines_command(AppContext& app, const Args&) { return package_baselines(workspace_root(app)); }

Json pkg_build_command(AppContext& app, const Args& args) {
  return build_package(workspace_root(app), args.str("baseline"), args.str("template"));
}

Json pkg_history_command(AppContext& app, const Args&) { return load_history(workspace_root(app)); }

}  // namespace ondrix::devtools
