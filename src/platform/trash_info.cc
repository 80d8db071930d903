#include "platform/trash_info.h"

#include <climits>

namespace ondrix::platform {
namespace {

constexpr std::string_view kInfoSuffix = ".trashinfo";
// The longest entry name whose record name still fits in a folder entry.
constexpr size_t kMaxTrashName = NAME_MAX - kInfoSuffix.size();

bool keeps_as_is(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~' || c == '/';
}

// `text` cut to at most `size` bytes without splitting a UTF-8 sequence.
std::string cut_utf8(const std::string& text, size_t size) {
  if (text.size() <= size) return text;
  while (size > 0 && (static_cast<unsigned char>(text[size]) & 0xC0) == 0x80) --size;
  return text.substr(0, size);
}

}  // namespace

std::string percent_encode_path(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size());
  for (const char ch : path) {
    const auto c = static_cast<unsigned char>(ch);
    if (keeps_as_is(c)) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

std::string trash_info_text(std::string_view path, std::time_t when) {
  std::tm tm{};
  ::localtime_r(&when, &tm);
  char date[32];
  std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &tm);
  return "[Trash Info]\nPath=" + percent_encode_path(path) + "\nDeletionDate=" + date + "\n";
}

std::string trash_name_candidate(const std::string& name, int n) {
  // A leading dot starts a hidden name, not an extension.
  const size_t dot = name.rfind('.');
  const bool has_ext = dot != std::string::npos && dot > 0 && name.size() - dot <= 16;
  const std::string stem = has_ext ? name.substr(0, dot) : name;
  const std::string ext = has_ext ? name.substr(dot) : std::string();
  const std::string number = n <= 1 ? std::string() : "." + std::to_string(n);
  const size_t room = kMaxTrashName - number.size() - ext.size();
  return cut_utf8(stem, room) + number + ext;
}

}  // namespace ondrix::platform
