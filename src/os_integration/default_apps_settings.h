#pragma once
// Opening the desktop's own settings page for default applications.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ondrix::os_integration {

// The command that shows the default-applications settings: the one of the
// desktop named in `current_desktop` (XDG_CURRENT_DESKTOP, ":"-separated)
// when its program is installed, else the first installed one of GNOME,
// KDE Plasma and Xfce. `installed` tells whether a program is on the PATH.
std::optional<std::vector<std::string>> default_apps_settings_command(
    std::string_view current_desktop, bool (*installed)(std::string_view program));

// Starts that command without waiting for it. Throws CommandError
// "Open settings failed: " + the reason when there is none or it cannot start.
void open_default_apps_settings();

}  // namespace ondrix::os_integration
