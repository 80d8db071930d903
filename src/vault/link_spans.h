#pragma once
// Where the wiki links and embeds of a note's text are, byte for byte, so
// that their parts can be replaced in place. The links are found exactly as
// the note parser finds them, but only in the body (front matter excluded)
// and never inside fenced code blocks or inline code: text that shows code is
// not a link the author meant to keep up to date.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ondrix::vault {

// One wiki link or embed. Every view points into the text it was found in.
struct LinkSpan {
  std::string_view whole;    // the match, a leading "!" included
  bool embed = false;
  std::string_view target;   // trimmed; empty (at the place it would be) for "[[#Heading]]"
  std::optional<std::string_view> subpath;  // after the first "#", untrimmed; none when nothing follows
  bool has_alias = false;
};

// The links of `text` (the whole file: valid UTF-8, a leading byte-order mark
// allowed), in text order, leaving out those in front matter and code.
std::vector<LinkSpan> find_link_spans(std::string_view text);

// A heading line of `text` outside code: its level and the view of its text
// (trimmed, as the parser records it).
struct HeadingSpan {
  int level = 0;
  std::string_view text;
};
std::vector<HeadingSpan> find_heading_spans(std::string_view text);

// One replacement in a text: the bytes [begin, end) become `text`.
struct TextEdit {
  size_t begin = 0;
  size_t end = 0;
  std::string text;
};

// `text` with every edit applied; edits must not overlap (any order).
std::string apply_edits(std::string_view text, std::vector<TextEdit> edits);

}  // namespace ondrix::vault
