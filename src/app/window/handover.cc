/*
 * Makes the launch's document absolute by text alone, without asking the disk: "../n/a.md" from
 * "/home/u" becomes "/home/n/a.md". An empty `cwd` leaves it relative.
 */
#include "app/window/handover.h"

#include <filesystem>

#include "app/shell_commands.h"

namespace ondrix::window {

std::optional<std::string> document_to_open(const std::vector<std::string>& args, const std::string& cwd) {
  auto doc = pick_document_argument(args);
  if (!doc) return std::nullopt;
  const std::filesystem::path path(*doc);
  if (path.is_absolute() || cwd.empty()) return doc;
  return (std::filesystem::path(cwd) / path).lexically_normal().string();
}

}  // namespace ondrix::window
