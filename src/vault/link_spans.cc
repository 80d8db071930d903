/*
 * Finds the wiki links and headings in a note's body and applies byte-range replacements to a
 * text. Both finders cut the text down to its body, build a mask with one code flag per body byte,
 * and drop what the mask covers. They return views into the caller's text, so that text must stay
 * alive and unchanged while they are in use. Edits are applied in one pass into a new string.
 */
#include "vault/link_spans.h"

#include <algorithm>

#include "util/unicode_text.h"
#include "vault/front_matter.h"

namespace ondrix::vault {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The body of a note's text: after the byte-order mark and the front matter.
std::string_view body_of(std::string_view text) {
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  return split_front_matter(text).body;
}

// Flags the bytes of `body` that show code: fenced blocks with their fence
// lines (a "```" or "~~~" line opens one, a line opening with the same three
// characters closes it), then inline code spans ("`+[^`\n]*`+") in the rest.
std::vector<bool> code_mask(std::string_view body) {
  std::vector<bool> code(body.size(), false);
  bool inside = false;
  std::string_view fence;
  // The <= gives an empty last line a turn; it fills an empty range, and pos = end + 1 then ends
  // the loop.
  for (size_t pos = 0; pos <= body.size();) {
    size_t end = body.find('\n', pos);
    if (end == std::string_view::npos) end = body.size();
    const std::string_view lead = trim_unicode_start(body.substr(pos, end - pos));
    const bool fence_line = lead.starts_with("```") || lead.starts_with("~~~");
    bool blank = inside;
    if (fence_line && !inside) {
      inside = blank = true;
      fence = lead.substr(0, 3);
    } else if (fence_line && lead.starts_with(fence)) {
      inside = false;
      blank = true;
    }
    if (blank) std::fill(code.begin() + static_cast<ptrdiff_t>(pos), code.begin() + static_cast<ptrdiff_t>(end), true);
    pos = end + 1;
  }
  // Inline code, leftmost first, over the text outside the fences.
  auto ticks_at = [&](size_t i) { return i < body.size() && !code[i] && body[i] == '`'; };
  for (size_t i = 0; i < body.size();) {
    if (!ticks_at(i)) {
      ++i;
      continue;
    }
    size_t run_end = i;
    while (ticks_at(run_end)) ++run_end;
    // Run lengths need not match: for "``a`" i is 0, run_end 2, close 3 and match_end 4. A newline
    // or a fenced byte stops the search, so no span crosses a line.
    size_t close = run_end;
    while (close < body.size() && !code[close] && body[close] != '`' && body[close] != '\n') ++close;
    size_t match_end = 0;
    if (ticks_at(close)) {
      match_end = close;
      while (ticks_at(match_end)) ++match_end;
    } else if (run_end - i >= 2) {
      match_end = run_end;  // "``" alone: one backtick opens, the next closes
    }
    if (match_end == 0) {
      i = run_end;
      continue;
    }
    std::fill(code.begin() + static_cast<ptrdiff_t>(i), code.begin() + static_cast<ptrdiff_t>(match_end), true);
    i = match_end;
  }
  return code;
}

// The wiki link starting with "[[" at `open`, as "(!?)\[\[([^\[\]]+?)\]\]"
// matches it: the inner text runs to the first bracket, which must begin "]]".
std::optional<size_t> link_end_at(std::string_view body, size_t open) {
  size_t i = open + 2;
  while (i < body.size() && body[i] != '[' && body[i] != ']') ++i;
  // Refuses an empty "[[]]" and a lone "]". In "[[[a]]" the try at 0 fails on the third bracket,
  // and the caller's next try, at 1, succeeds.
  if (i == open + 2 || i + 1 >= body.size() || body[i] != ']' || body[i + 1] != ']') return std::nullopt;
  return i + 2;
}

LinkSpan split_link(std::string_view whole, bool embed) {
  LinkSpan link;
  link.whole = whole;
  link.embed = embed;
  // For "![[a|b]]" the length is 8, so 3 bytes from offset 3 remain: "a|b".
  const std::string_view inner = trim_unicode(whole.substr(embed ? 3 : 2, whole.size() - (embed ? 5 : 4)));
  std::string_view left = inner;
  if (const size_t bar = inner.find('|'); bar != std::string_view::npos) {
    left = trim_unicode(inner.substr(0, bar));
    link.has_alias = true;
  }
  if (const size_t hash = left.find('#'); hash != std::string_view::npos) {
    link.target = trim_unicode(left.substr(0, hash));
    // Pins an empty target to the start of left, whatever position the trimmed view had, so that a
    // new target can be inserted there.
    if (link.target.empty()) link.target = left.substr(0, 0);
    if (hash + 1 < left.size()) link.subpath = left.substr(hash + 1);
  } else {
    link.target = left;
  }
  return link;
}

}  // namespace

std::vector<LinkSpan> find_link_spans(std::string_view text) {
  std::vector<LinkSpan> links;
  const std::string_view body = body_of(text);
  if (body.find("[[") == std::string_view::npos) return links;
  const std::vector<bool> code = code_mask(body);
  size_t start = 0;
  for (size_t open = body.find("[[", start); open != std::string_view::npos; open = body.find("[[", start)) {
    const auto end = link_end_at(body, open);
    if (!end) {
      start = open + 1;
      continue;
    }
    // Comparing with start also keeps body[open - 1] from reading before the body when the link is
    // at offset 0.
    const bool embed = open > start && body[open - 1] == '!';
    const size_t begin = embed ? open - 1 : open;
    // Moves on before the code test, so a link dropped as code is still consumed whole. One
    // flagged byte is enough to drop it, as in "[[a`b`]]".
    start = *end;
    if (std::any_of(code.begin() + static_cast<ptrdiff_t>(begin), code.begin() + static_cast<ptrdiff_t>(*end),
                    [](bool c) { return c; }))
      continue;
    links.push_back(split_link(body.substr(begin, *end - begin), embed));
  }
  return links;
}

std::vector<HeadingSpan> find_heading_spans(std::string_view text) {
  std::vector<HeadingSpan> headings;
  const std::string_view body = body_of(text);
  const std::vector<bool> code = code_mask(body);
  for (size_t pos = 0; pos < body.size();) {
    size_t end = body.find('\n', pos);
    if (end == std::string_view::npos) end = body.size();
    std::string_view line = body.substr(pos, end - pos);
    const bool in_code = pos < code.size() && code[pos];  // fenced: no heading starts inside inline code
    size_t i = 0;
    while (i < line.size() && i < 3 && line[i] == ' ') ++i;
    size_t hashes = 0;
    while (i + hashes < line.size() && line[i + hashes] == '#') ++hashes;
    size_t blanks = i + hashes;
    while (blanks < line.size() && (line[blanks] == ' ' || line[blanks] == '\t')) ++blanks;
    // For "  ## A" i is 2, hashes 2 and blanks 5, giving level 2 and "A". "#tag" fails for want of
    // a blank, and after a fourth leading space no hashes are counted.
    if (!in_code && hashes >= 1 && hashes <= 6 && blanks > i + hashes && blanks < line.size() &&
        leading_space_length(line.substr(blanks)) == 0) {
      const std::string_view heading = trim_unicode(line.substr(blanks));
      if (!heading.empty()) headings.push_back(HeadingSpan{static_cast<int>(hashes), heading});
    }
    pos = end + 1;
  }
  return headings;
}

std::string apply_edits(std::string_view text, std::vector<TextEdit> edits) {
  // All offsets refer to the original text, so edits go in order of begin, each after the
  // unchanged gap before it: in "abcdef", [1,2) to "X" and [4,4) to "Y" give "aXcdYef". With an
  // overlap e.begin - at would wrap around.
  std::sort(edits.begin(), edits.end(), [](const TextEdit& a, const TextEdit& b) { return a.begin < b.begin; });
  std::string out;
  out.reserve(text.size() + 64);
  size_t at = 0;
  for (const auto& e : edits) {
    out.append(text, at, e.begin - at);
    out += e.text;
    at = e.end;
  }
  out.append(text, at, std::string_view::npos);
  return out;
}

}  // namespace ondrix::vault
