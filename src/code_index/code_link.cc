/*
 * Resolves the text of a wiki link to a place in the code index. The text is cut into a head
 * before the first "#" and a member after it. The head is tried as an exact symbol name first, and
 * as a file only when no symbol bears that name; the member then picks a symbol in the chosen
 * file.
 */
#include "code_index/code_link.h"

#include <algorithm>
#include <vector>

#include "util/unicode_text.h"

namespace ondrix::code_index {
namespace {

struct Found {
  const std::string* path;
  const Symbol* symbol;
};

bool is_type(const Symbol& s) {
  return s.kind == "class" || s.kind == "interface" || s.kind == "enum" || s.kind == "record";
}

CodeLink link_to(const std::string& path, const Symbol& s) { return {path, s.line, s.kind, s.name}; }

// The indexed file a link names: its path exactly ("\" read as "/", a
// leading "./" or "/" ignored), else ignoring letter case, else a file of
// that name (first in path order).
const std::string* find_file(const CodeIndex& index, std::string_view head) {
  std::string path(head);
  std::replace(path.begin(), path.end(), '\\', '/');
  while (path.starts_with("./")) path.erase(0, 2);
  while (path.starts_with('/')) path.erase(0, 1);
  if (path.empty()) return nullptr;
  if (auto it = index.files.find(path); it != index.files.end()) return &it->first;
  const std::string lower = lower_full(path);
  const bool bare = path.find('/') == std::string::npos;
  for (const auto& [p, entry] : index.files)
    if (lower_full(p) == lower) return &p;
  // Letter case counts in this last step, and a partial path never gets here: "user.ts" finds
  // "src/app/user.ts", "app/user.ts" does not.
  if (bare)
    for (const auto& [p, entry] : index.files)
      if (entry.name == path) return &p;
  return nullptr;
}

// The first symbol named `name` in `path` after line `after`.
std::optional<CodeLink> symbol_in_file(const CodeIndex& index, const std::string& path, std::string_view name,
                                       uint32_t after) {
  const auto it = index.symbols.find(path);
  if (it == index.symbols.end()) return std::nullopt;
  // Strictly after, so a class is not found as its own member; lines count from 1, so 0 admits the
  // whole file.
  for (const auto& s : it->second.symbols)
    if (s.line > after && s.name == name) return link_to(path, s);
  return std::nullopt;
}

}  // namespace

std::string_view code_link_head(std::string_view target) {
  target = target.substr(0, target.find('|'));
  return trim_unicode(target.substr(0, target.find('#')));
}

std::optional<CodeLink> resolve_code_link(const CodeIndex& index, std::string_view target) {
  target = trim_unicode(target.substr(0, target.find('|')));
  const std::string_view head = code_link_head(target);
  const size_t hash = target.find('#');
  const std::string_view member = hash == std::string_view::npos ? std::string_view() : trim_unicode(target.substr(hash + 1));
  if (head.empty()) return std::nullopt;

  // Symbols by exact name first: types, then the rest, each in path and line order.
  std::vector<Found> types, others;
  for (const auto& [path, file] : index.symbols)
    for (const auto& s : file.symbols)
      if (s.name == head) (is_type(s) ? types : others).push_back({&path, &s});
  types.insert(types.end(), others.begin(), others.end());
  // With a member, a candidate that lacks it gives way to the next symbol of the same name.
  for (const auto& found : types) {
    if (member.empty()) return link_to(*found.path, *found.symbol);
    if (auto m = symbol_in_file(index, *found.path, member, found.symbol->line)) return m;
  }
  // Reached with candidates only when the member was not found in any of them; such a head is not
  // retried as a file.
  if (!types.empty()) return std::nullopt;

  const std::string* file = find_file(index, head);
  if (!file) return std::nullopt;
  if (!member.empty()) return symbol_in_file(index, *file, member, 0);
  // `file` points at a key of index.files, so this lookup cannot fail.
  return CodeLink{*file, 1, "file", index.files.find(*file)->second.name};
}

}  // namespace ondrix::code_index
