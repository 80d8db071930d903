/*
 * Finds the document named on the command line and hands the pending path to the page, emptying
 * the shared slot as it answers.
 */
#include "app/shell_commands.h"

#include "util/utf8.h"

namespace ondrix {
namespace {

bool is_document_name(std::string name) {
  // Lowers a copy, and only ASCII letters, so "Notes.MD" matches and is still returned in its own
  // spelling.
  for (auto& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return name.ends_with(".md") || name.ends_with(".markdown") || name.ends_with(".canvas");
}

}  // namespace

std::optional<std::string> pick_document_argument(const std::vector<std::string>& args) {
  for (auto it = args.rbegin(); it != args.rend(); ++it)
    if (is_valid_utf8(*it) && is_document_name(*it)) return *it;
  return std::nullopt;
}

Json get_pending_file_command(AppContext& app, const Args&) {
  try {
    return app.state.pending_file.with([](std::optional<std::string>& pending) -> Json {
      std::optional<std::string> taken;
      // Swapped out under the lock, so two callers cannot both receive the path.
      taken.swap(pending);
      return taken ? Json(*taken) : Json(nullptr);
    });
  } catch (const CommandError&) {
    return nullptr;  // a poisoned lock counts as nothing pending
  }
}

}  // namespace ondrix
