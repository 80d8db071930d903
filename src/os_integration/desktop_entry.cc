/*
 * Builds the text of the desktop entry: exec_line quotes the program path, and open_with_entry
 * sets it into a fixed template with the MIME types. A path that exec_line refuses leaves no entry
 * at all.
 */
#include "os_integration/desktop_entry.h"

#include "os_integration/open_with.h"

namespace ondrix::os_integration {

std::optional<std::string> exec_line(const std::filesystem::path& program) {
  const std::string& text = program.native();
  // The length 3 is given because the NUL would otherwise end the literal early.
  if (text.find_first_of(std::string_view("\n\r\0", 3)) != std::string::npos) return std::nullopt;
  // Inside the quotes " ` $ \ take a backslash; the entry's own string
  // escaping then doubles every backslash; "%" is written "%%".
  std::string out = "\"";
  for (char c : text) {
    // A "$" comes out as two backslashes and the "$", a backslash as four in all.
    if (c == '"' || c == '`' || c == '$') out += "\\\\";
    if (c == '\\') out += "\\\\\\";
    if (c == '%') out += '%';
    out += c;
  }
  out += "\" %f";
  return out;
}

std::optional<std::string> open_with_entry(const std::filesystem::path& program) {
  auto exec = exec_line(program);
  if (!exec) return std::nullopt;
  std::string mime;
  for (const auto& m : open_with_mime_types()) mime += m + ";";
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=用 Ondrix 打开\n"
         "Comment=Ondrix 文档\n"
         "Icon=com.ondrix.app\n"
         "Exec=" + *exec + "\n"
         "Terminal=false\n"
         "NoDisplay=true\n"
         "StartupWMClass=com.ondrix.app\n"
         "MimeType=" + mime + "\n";
}

}  // namespace ondrix::os_integration
