/*
 * Builds the small forwarding page and stores it where the desktop's browser can open it.
 * write_launch_page() picks a folder, names the file after the port and writes the escaped page.
 * If there is no folder or the write fails, the result is empty and the caller must do without the
 * page.
 */
#include "app/serve/launch_page.h"

#include <system_error>

#include "platform/config_dir.h"
#include "platform/desktop_dirs.h"
#include "util/atomic_file.h"

namespace ondrix::serve {
namespace {

// The text goes inside double-quoted attributes, so a bare quote would end the value early. A
// query such as ?a=1&b=2 becomes ?a=1&amp;b=2, which the browser turns back.
std::string html_escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

std::optional<std::filesystem::path> launch_folder() {
  namespace fs = std::filesystem;
  if (auto runtime = platform::user_runtime_dir()) {
    const fs::path dir = *runtime / "ondrix";
    std::error_code ec;
    fs::create_directories(dir, ec);
    // Replacing the mode also narrows a folder that already existed. Errors here are not fatal:
    // the is_directory() check alone decides.
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
    if (fs::is_directory(dir, ec)) return dir;
  }
  return platform::data_dir();
}

}  // namespace

std::string launch_page_html(const std::string& url) {
  const std::string href = html_escape(url);
  return "<!doctype html>\n<html><head><meta charset=\"utf-8\">"
         "<meta http-equiv=\"refresh\" content=\"0;url=" + href + "\">"
         "<title>Ondrix</title></head>\n<body><p><a href=\"" + href + "\">Open Ondrix</a></p></body></html>\n";
}

std::optional<std::filesystem::path> write_launch_page(const std::string& url, uint16_t port) {
  const auto dir = launch_folder();
  if (!dir) return std::nullopt;
  const auto file = *dir / ("serve-" + std::to_string(port) + "-open.html");
  if (!write_file_atomic(file, launch_page_html(url), FileAccess::OwnerOnly)) return std::nullopt;
  return file;
}

}  // namespace ondrix::serve
