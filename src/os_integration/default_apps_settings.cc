/*
 * Picks a settings program from a fixed table and starts it detached.
 * default_apps_settings_command only chooses, taking the desktop name and the PATH lookup as
 * arguments; open_default_apps_settings supplies the real ones, spawns the result and turns a
 * failure into a CommandError.
 */
#include "os_integration/default_apps_settings.h"

#include <cstdlib>
#include <thread>
#include <variant>

#include "app/command_error.h"
#include "platform/path_search.h"
#include "platform/process.h"

namespace ondrix::os_integration {
namespace {

struct Candidate {
  std::string_view desktop;  // as named in XDG_CURRENT_DESKTOP
  std::vector<std::string> argv;
};

// Rows are tried from top to bottom, so for KDE systemsettings is preferred to systemsettings5.
const std::vector<Candidate>& candidates() {
  static const std::vector<Candidate> list = {
      {"GNOME", {"gnome-control-center", "default-apps"}},
      {"KDE", {"systemsettings", "kcm_componentchooser"}},
      {"KDE", {"systemsettings5", "componentchooser"}},
      {"XFCE", {"xfce4-mime-settings"}},
  };
  return list;
}

// Compares whole items, case included. For "ubuntu:GNOME" the first pass compares "ubuntu" and
// drops 7 characters, the second finds "GNOME". The last item has no ":" after it, and the min
// calls keep its end within the text.
bool names_desktop(std::string_view list, std::string_view desktop) {
  while (!list.empty()) {
    const auto end = std::min(list.find(':'), list.size());
    if (list.substr(0, end) == desktop) return true;
    list.remove_prefix(std::min(end + 1, list.size()));
  }
  return false;
}

bool on_path(std::string_view program) { return platform::find_in_path(program).has_value(); }

}  // namespace

std::optional<std::vector<std::string>> default_apps_settings_command(
    std::string_view current_desktop, bool (*installed)(std::string_view program)) {
  for (const auto& c : candidates())
    if (names_desktop(current_desktop, c.desktop) && installed(c.argv[0])) return c.argv;
  // Second pass: no row of the named desktop is installed, so the table order alone decides.
  for (const auto& c : candidates())
    if (installed(c.argv[0])) return c.argv;
  return std::nullopt;
}

void open_default_apps_settings() {
  const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
  // An unset variable becomes an empty list, which names no desktop.
  auto argv = default_apps_settings_command(desktop ? desktop : "", on_path);
  if (!argv) throw CommandError("Open settings failed: no settings program for default applications is installed");
  platform::SpawnOptions options;
  options.argv = std::move(*argv);
  options.pipe_stdout = false;
  options.pipe_stderr = false;
  auto started = platform::spawn(options);
  if (auto* error = std::get_if<std::string>(&started)) throw CommandError("Open settings failed: " + *error);
  // Reaped in the background so the settings window never waits on us.
  std::thread([child = std::move(std::get<platform::Child>(started))]() mutable { child.wait(); }).detach();
}

}  // namespace ondrix::os_integration
