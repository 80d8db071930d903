#pragma once
// Offering Ondrix for markdown and canvas files in the user's file manager:
// a per-user desktop entry, the canvas file type in the user's MIME database
// and "Added Associations" in the user's mimeapps.list. Nothing is written
// for other users and Ondrix never becomes the default program.
#include <filesystem>
#include <span>
#include <string>

namespace ondrix::os_integration {

inline constexpr const char* kOpenWithDesktopId = "com.ondrix.app.open-with.desktop";
inline constexpr const char* kCanvasMimeType = "application/x-ondrix-canvas";

// Where the files go: the user's XDG data and configuration homes.
struct OpenWithPlaces {
  std::filesystem::path data_home;
  std::filesystem::path config_home;

  std::filesystem::path desktop_file() const;
  std::filesystem::path mime_package() const;
  std::filesystem::path mimeapps_list() const;
};

// "text/markdown", "text/x-markdown", "application/x-ondrix-canvas".
std::span<const std::string> open_with_mime_types();

// Writes the entry for `program`, the canvas type and the associations;
// registering again rewrites the same content. Throws CommandError
// ("写入注册表失败：" + the reason) at the first failure; what was written
// before stays.
void register_open_with(const OpenWithPlaces& places, const std::filesystem::path& program);

// Removes Ondrix's entry, its canvas type and its associations, leaving other
// programs' associations in place. Failures (nothing registered, say) are
// ignored.
void unregister_open_with(const OpenWithPlaces& places);

}  // namespace ondrix::os_integration
