/*
 * Turns the text output of a listing tool into a map from relative path to size and time. A JSON
 * array is read element by element; other text is read as one path per line. Both ways strip
 * leading slashes, so "/docs/a.md" and "docs/a.md" share one key and the later entry replaces the
 * earlier.
 */
#include "mcp/remote_listing.h"

#include "util/json.h"

namespace ondrix::mcp {
namespace {

std::string without_leading_slashes(std::string_view path) {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  return std::string(path);
}

// Negative, fractional and text values give nullopt, so the entry stays listed without that value.
std::optional<uint64_t> non_negative(const Json& v) {
  if (v.is_number_unsigned()) return v.get<uint64_t>();
  if (v.is_number_integer() && v.get<int64_t>() >= 0) return static_cast<uint64_t>(v.get<int64_t>());
  return std::nullopt;
}

const Json* first_member(const Json& object, std::initializer_list<const char*> keys) {
  // The first key present wins even if its value is of no use: {"path": 5, "name": "a.md"} is left
  // out by the caller.
  for (const char* k : keys)
    if (auto it = object.find(k); it != object.end()) return &*it;
  return nullptr;
}

void add_json_element(RemoteMap& map, const Json& element) {
  if (element.is_string()) {
    map[without_leading_slashes(element.get_ref<const std::string&>())] = {};
    return;
  }
  if (!element.is_object()) return;
  const Json* path = first_member(element, {"path", "name", "file"});
  if (!path || !path->is_string()) return;
  RemoteEntry entry;
  if (auto size = element.find("size"); size != element.end()) entry.size = non_negative(*size);
  if (const Json* time = first_member(element, {"mtime", "modified"})) entry.mtime = non_negative(*time);
  map[without_leading_slashes(path->get_ref<const std::string&>())] = entry;
}

bool is_white(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

}  // namespace

RemoteMap parse_remote_listing(std::string_view text) {
  RemoteMap map;
  // Parsing without exceptions gives a discarded value for plain text, which is no array and so
  // falls through to the lines.
  const Json parsed = Json::parse(text, nullptr, false);
  if (parsed.is_array()) {
    for (const auto& element : parsed) add_json_element(map, element);
    return map;
  }
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // Without a final newline the rest of the text is the last line, and removing all of it ends
    // the loop.
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    while (!line.empty() && is_white(line.front())) line.remove_prefix(1);
    while (!line.empty() && is_white(line.back())) line.remove_suffix(1);
    if (line.empty() || line.front() == '{') continue;
    map[without_leading_slashes(line)] = {};
  }
  return map;
}

}  // namespace ondrix::mcp
