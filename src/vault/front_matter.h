#pragma once
// The front matter of a note: where it is (a leading "---" line up to a
// closing "---" or "..." line) and the aliases and tags it declares (YAML).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ondrix::vault {

struct FrontMatterSplit {
  bool present = false;
  std::string_view yaml;  // between the opening and the closing line
  std::string_view body;  // after the closing line; the whole text without front matter
  uint32_t body_line = 0; // line index of the body's first line in the file
};

// Finds the front matter of `text` (byte-order mark already removed).
FrontMatterSplit split_front_matter(std::string_view text);

struct FrontMatterFields {
  std::vector<std::string> aliases;
  std::vector<std::string> tags;  // split at "," and trimmed, empty pieces dropped
  bool operator==(const FrontMatterFields&) const = default;
};

// Reads "aliases" (or "alias") and "tags" (or "tag") from the top level of
// one YAML document. Invalid YAML, several documents or duplicate top-level
// keys give no fields. Plain scalars are typed by the YAML 1.2 core schema
// (null, booleans, integers, floats); quoted and block scalars are strings.
// performance-critical: front matter made only of "key: value" lines, flow
// sequences and "- item" lists of simple scalars is read directly; anything
// else goes through the YAML library, with the same result.
FrontMatterFields read_front_matter(std::string_view yaml);

// The two readers behind read_front_matter, for tests: the direct one
// (nullopt when the text is outside the shape it reads) and the library one.
std::optional<FrontMatterFields> read_simple_front_matter(std::string_view yaml);
FrontMatterFields read_front_matter_yaml(std::string_view yaml);

// The kind of a plain (unquoted) YAML scalar under the core schema, and the
// text a number is listed with (integers in decimal, floats shortest).
struct PlainScalar {
  enum class Kind { null, boolean, number, string } kind;
  std::string text;  // the number's text, or the boolean's "true"/"false"
};
PlainScalar type_plain_scalar(std::string_view text);

}  // namespace ondrix::vault
