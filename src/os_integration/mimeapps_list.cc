/*
 * Works on the text as a list of lines: split_lines cuts it, a walk keeps track of the current
 * section, and join_lines puts it together again. A key line is parsed to look for the desktop id
 * and rebuilt only when its list changes. No file is read or written here; text comes in and the
 * new text goes back.
 */
#include "os_integration/mimeapps_list.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace ondrix::os_integration {
namespace {

constexpr std::string_view kAdded = "Added Associations";
constexpr std::string_view kDefault = "Default Applications";

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// A final newline adds no empty line: "a\n" gives one line, "a\n\n" gives "a" and an empty one.
// Since join_lines ends every line with a newline, a text without a final one gains it.
std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    lines.emplace_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::string join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

// The section named by a "[Name]" line.
std::optional<std::string_view> section_name(std::string_view line) {
  line = trim(line);
  if (line.size() >= 2 && line.front() == '[' && line.back() == ']') return line.substr(1, line.size() - 2);
  return std::nullopt;
}

struct KeyLine {
  std::string key;
  std::vector<std::string> ids;
};

// Blank lines, "#" comments and lines without "=" give nullopt, and the callers keep such lines.
// From "k = a;;b" come the key "k" and the ids "a" and "b".
std::optional<KeyLine> parse_key_line(std::string_view line) {
  const auto t = trim(line);
  if (t.empty() || t.front() == '#') return std::nullopt;
  const auto eq = t.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  KeyLine out{std::string(trim(t.substr(0, eq))), {}};
  std::string_view list = t.substr(eq + 1);
  while (!list.empty()) {
    const auto end = std::min(list.find(';'), list.size());
    if (auto id = trim(list.substr(0, end)); !id.empty()) out.ids.emplace_back(id);
    list.remove_prefix(std::min(end + 1, list.size()));
  }
  return out;
}

std::string format_key_line(const KeyLine& k) {
  std::string out = k.key + "=";
  for (const auto& id : k.ids) out += id + ";";
  return out;
}

}  // namespace

std::string add_associations(std::string_view text, std::span<const std::string> mime_types,
                             std::string_view desktop_id) {
  auto lines = split_lines(text);
  std::vector<bool> done(mime_types.size(), false);
  std::optional<size_t> section_end;  // index after the last line of [Added Associations]
  bool in_added = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (auto name = section_name(lines[i])) {
      in_added = *name == kAdded;
      if (in_added) section_end = i + 1;
      continue;
    }
    if (!in_added) continue;
    // Blank lines do not move the mark, so new keys go in above the blank lines that part this
    // section from the next.
    if (!trim(lines[i]).empty()) section_end = i + 1;
    auto k = parse_key_line(lines[i]);
    if (!k) continue;
    for (size_t m = 0; m < mime_types.size(); ++m) {
      if (done[m] || k->key != mime_types[m]) continue;
      // Set even when the id is already there, so that no second line is added for the type; later
      // lines with the same key are then left alone.
      done[m] = true;
      if (std::find(k->ids.begin(), k->ids.end(), desktop_id) == k->ids.end()) {
        k->ids.emplace_back(desktop_id);
        lines[i] = format_key_line(*k);
      }
    }
  }
  std::vector<std::string> added;
  for (size_t m = 0; m < mime_types.size(); ++m)
    if (!done[m]) added.push_back(format_key_line({mime_types[m], {std::string(desktop_id)}}));
  if (added.empty()) return join_lines(lines);
  if (!section_end) {
    // An empty text gets the header as its first line; otherwise a blank line is put before it
    // unless the text already ends in one.
    if (!lines.empty() && !trim(lines.back()).empty()) lines.emplace_back();
    lines.emplace_back("[" + std::string(kAdded) + "]");
    section_end = lines.size();
  }
  lines.insert(lines.begin() + static_cast<long>(*section_end), added.begin(), added.end());
  return join_lines(lines);
}

std::string remove_associations(std::string_view text, std::string_view desktop_id) {
  auto lines = split_lines(text);
  std::vector<std::string> out;
  bool in_target = false;
  for (auto& line : lines) {
    if (auto name = section_name(line)) {
      // The name is a view into the line, so it has to be compared before the line is moved out.
      in_target = *name == kAdded || *name == kDefault;
      out.push_back(std::move(line));
      continue;
    }
    auto k = in_target ? parse_key_line(line) : std::nullopt;
    if (!k || std::find(k->ids.begin(), k->ids.end(), desktop_id) == k->ids.end()) {
      out.push_back(std::move(line));
      continue;
    }
    std::erase(k->ids, std::string(desktop_id));
    // A key that listed only this id is dropped here; one that was empty from the start was kept
    // above.
    if (!k->ids.empty()) out.push_back(format_key_line(*k));
  }
  return join_lines(out);
}

}  // namespace ondrix::os_integration
