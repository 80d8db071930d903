/*
 * Registers the program for "open with" in three per-user places: a desktop entry, a MIME package
 * for canvas files and the associations in mimeapps.list. register_open_with writes them in that
 * order and throws at the first failed write, while unregister_open_with takes them back. After
 * the edits the system's own tools rebuild their caches. Files whose text would stay the same are
 * skipped for the package and the list, so repeated registration leaves those two alone.
 */
#include "os_integration/open_with.h"

#include <fstream>
#include <sstream>
#include <system_error>

#include "app/command_error.h"
#include "os_integration/desktop_entry.h"
#include "os_integration/mimeapps_list.h"
#include "platform/path_search.h"
#include "platform/process.h"
#include "util/atomic_file.h"

namespace ondrix::os_integration {
namespace {

namespace fs = std::filesystem;

constexpr const char* kWriteFailed = "写入注册表失败：";

// The glob ties *.canvas files to the type, which has to be the same as kCanvasMimeType for the
// associations to reach them.
constexpr std::string_view kCanvasPackage =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
    "  <mime-type type=\"application/x-ondrix-canvas\">\n"
    "    <comment>Ondrix canvas</comment>\n"
    "    <sub-class-of type=\"application/json\"/>\n"
    "    <glob pattern=\"*.canvas\"/>\n"
    "  </mime-type>\n"
    "</mime-info>\n";

// A file that cannot be opened reads as empty text, so a missing package counts as different and a
// missing list as blank.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The folders are made first, since a fresh home may lack them; existing ones are no error.
void write_or_fail(const fs::path& target, std::string_view text) {
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  if (ec) throw CommandError(kWriteFailed + target.parent_path().string() + ": " + ec.message());
  if (!write_file_atomic(target, text)) throw CommandError(kWriteFailed + target.string());
}

// Rebuilds a system cache with its tool when the tool is installed; the
// caches only speed up lookups, so a missing tool or a failure is harmless.
void refresh_cache(const char* tool, const fs::path& folder) {
  auto program = platform::find_in_path(tool);
  if (!program) return;
  platform::SpawnOptions options;
  options.argv = {program->string(), folder.string()};
  platform::run_captured(options);
}

void update_mime_database(const OpenWithPlaces& places) {
  refresh_cache("update-mime-database", places.data_home / "mime");
}

}  // namespace

// The file name is also the id written into mimeapps.list, which is how the list refers to this
// entry.
fs::path OpenWithPlaces::desktop_file() const { return data_home / "applications" / kOpenWithDesktopId; }
fs::path OpenWithPlaces::mime_package() const { return data_home / "mime" / "packages" / "com.ondrix.app.xml"; }
fs::path OpenWithPlaces::mimeapps_list() const { return config_home / "mimeapps.list"; }

// Both the MimeType line of the entry and the association edits take their types from here, so the
// two agree. The array is static, which keeps the returned span valid.
std::span<const std::string> open_with_mime_types() {
  static const std::string kTypes[] = {"text/markdown", "text/x-markdown", kCanvasMimeType};
  return kTypes;
}

void register_open_with(const OpenWithPlaces& places, const fs::path& program) {
  // Built before anything is written, so a program path that no entry can carry leaves the disk as
  // it was.
  const auto entry = open_with_entry(program);
  if (!entry) throw CommandError(std::string(kWriteFailed) + "程序路径含有换行符");
  write_or_fail(places.desktop_file(), *entry);

  if (read_file(places.mime_package()) != kCanvasPackage) {
    write_or_fail(places.mime_package(), kCanvasPackage);
    update_mime_database(places);
  }

  const auto list = places.mimeapps_list();
  const std::string before = read_file(list);
  const std::string after = add_associations(before, open_with_mime_types(), kOpenWithDesktopId);
  if (after != before) write_or_fail(list, after);
  refresh_cache("update-desktop-database", places.data_home / "applications");
}

void unregister_open_with(const OpenWithPlaces& places) {
  std::error_code ec;
  fs::remove(places.desktop_file(), ec);
  // remove returns true only when a file was really deleted, so the database is rebuilt just in
  // that case.
  if (fs::remove(places.mime_package(), ec)) update_mime_database(places);
  const auto list = places.mimeapps_list();
  if (fs::exists(list, ec)) {
    const std::string before = read_file(list);
    const std::string after = remove_associations(before, kOpenWithDesktopId);
    if (after != before) write_file_atomic(list, after);
  }
  refresh_cache("update-desktop-database", places.data_home / "applications");
}

}  // namespace ondrix::os_integration
