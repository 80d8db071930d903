#pragma once
// Wiki links that name code: "[[UserService]]" (a symbol by exact name,
// classes first), "[[UserService#findAll]]" (the first symbol of that name
// after the class's line in its file), "[[src/app/user.ts#load]]" (a symbol
// in that file) and "[[src/app/user.ts]]" (the file itself, line 1). Only
// consulted for targets that name no note: note resolution always wins.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "code_index/code_index.h"

namespace ondrix::code_index {

struct CodeLink {
  std::string path;  // vault-relative
  uint32_t line = 1; // counted from 1
  std::string kind;  // the symbol's kind, or "file"
  std::string name;  // the symbol's name, or the file name
};

// The note part of a link target (before the first "#", trimmed); an alias
// after "|" is dropped first.
std::string_view code_link_head(std::string_view target);

// What `target` (a link's text between the brackets, without the alias)
// names in the code index; nullopt when nothing matches.
std::optional<CodeLink> resolve_code_link(const CodeIndex& index, std::string_view target);

}  // namespace ondrix::code_index
