#pragma once
// Symbol extraction: one source text in, its declarations out, line by line
// with a short ordered list of regular expressions per language. No parsing;
// the only state carried between lines is the enclosing class.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ondrix::code_index {

// One declaration found in a source file.
struct Symbol {
  std::string kind;  // "class", "interface", "enum", "record", "function", "method", "field"
  std::string name;
  uint32_t line = 0;  // counted from 1
  std::optional<std::string> container;

  bool operator==(const Symbol&) const = default;
};

enum class Language { None, Js, Ts, Py, Java };

// The language of a vault-relative path, by its lower-cased extension.
Language language_of(std::string_view rel_path);

// "js", "ts", "py", "java", or "" for Language::None.
std::string_view language_name(Language language);

// The symbols of `text` (valid UTF-8, the whole file) in line order, at most
// one per line. Thread-safe: the patterns are compiled once and shared.
std::vector<Symbol> extract_symbols(Language language, std::string_view text);

}  // namespace ondrix::code_index
