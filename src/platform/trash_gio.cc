// The trash through GIO, which follows the freedesktop trash layout: the home
// trash ($XDG_DATA_HOME/Trash) for entries on the home file system, else a
// ".Trash-UID" folder at the top of the entry's mount.
#include "platform/trash.h"

#include <gio/gio.h>

#include "util/utf8.h"

namespace ondrix::platform {

bool move_to_trash(const std::filesystem::path& path, std::string& error) {
  std::error_code ec;
  const auto absolute = std::filesystem::absolute(path, ec);
  if (ec) {
    error = ec.message();
    return false;
  }
  // The local file system directly: no VFS modules, no session bus.
  GFile* file = g_vfs_get_file_for_path(g_vfs_get_local(), absolute.c_str());
  GError* failure = nullptr;
  const bool ok = g_file_trash(file, nullptr, &failure);
  if (!ok) error = failure ? sanitize_utf8(failure->message) : "unknown error";
  g_clear_error(&failure);
  g_object_unref(file);
  return ok;
}

}  // namespace ondrix::platform
