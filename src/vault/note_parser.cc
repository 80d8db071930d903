#include "vault/note_parser.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <unordered_set>
#include <utility>

#include "util/utf8.h"
#include "vault/front_matter.h"
#include "util/unicode_text.h"

namespace ondrix::vault {
namespace {

// The six patterns, character for character, compiled with Unicode classes
// (PCRE2_UCP): \w is a letter, a digit or "_", \s the Unicode spaces (which
// here also take U+180E), "." and the multi-line anchors work on "\n".
constexpr const char* kWikiLink = R"((!?)\[\[([^\[\]]+?)\]\])";
constexpr const char* kHeading = R"((?m)^ {0,3}(#{1,6})[ \t]+(\S.*?)[ \t]*$)";
constexpr const char* kBlockId = R"(\^([A-Za-z0-9-]+)\s*$)";
constexpr const char* kInlineCode = R"(`+[^`\n]*`+)";
constexpr const char* kMarkdownLink = R"(!?\[[^\]\[]*\]\([^)\n]*\))";
constexpr const char* kTag = R"((?m)(^|[^\w&\\])#([\p{L}\p{N}_][\p{L}\p{N}_/-]*))";

// The heading pattern with its lazy middle written greedily. "\S.*?" followed
// by "[ \t]*$" ends the text at the last character of the line that is not a
// space or tab; so does "\S(?:[^\n]*[^ \t\n])?" followed by "[ \t]*$", but
// without retrying the trailing blanks from every position of an inner run
// of blanks, which the lazy form does (quadratic in the run's length).
constexpr const char* kHeadingLinear = R"((?m)^ {0,3}(#{1,6})[ \t]+(\S(?:[^\n]*[^ \t\n])?)[ \t]*$)";

// Runs of blanks up to this length inside a heading line keep the pattern as
// written fast enough (its work grows with the square of the run).
constexpr size_t kHeadingBlankRunLimit = 256;

class Pattern {
 public:
  // `anchored`: every match must start where the search starts.
  explicit Pattern(const char* pattern, bool anchored = false) {
    pcre2_compile_context* cc = pcre2_compile_context_create(nullptr);
    pcre2_set_newline(cc, PCRE2_NEWLINE_LF);
    int err = 0;
    PCRE2_SIZE offset = 0;
    code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED,
                          PCRE2_UTF | PCRE2_UCP | PCRE2_DOLLAR_ENDONLY | (anchored ? PCRE2_ANCHORED : 0), &err,
                          &offset, cc);
    pcre2_compile_context_free(cc);
    if (!code_) throw std::logic_error(std::string("bad note pattern: ") + pattern);
    // Without JIT the interpreter still works, only slower.
    jit_ = pcre2_jit_compile(code_, PCRE2_JIT_COMPLETE) == 0;
  }
  ~Pattern() { pcre2_code_free(code_); }
  Pattern(const Pattern&) = delete;
  Pattern& operator=(const Pattern&) = delete;

  // Calls fn(ovector) for every non-overlapping match in `subject` (valid
  // UTF-8, never checked again) from left to right. fn may change bytes
  // before the end of the current match.
  template <class F>
  void for_each(std::string_view subject, F&& fn) const {
    size_t start = 0;
    while (start <= subject.size()) {
      const PCRE2_SIZE* ov = match(subject, start);
      if (!ov) return;
      fn(ov);
      start = ov[1] > ov[0] ? ov[1] : ov[0] + 1;
    }
  }

  // The first match in `subject` from `start`, a character boundary.
  const PCRE2_SIZE* match(std::string_view subject, size_t start) const {
    MatchState& state = match_state();
    const auto* text = reinterpret_cast<PCRE2_SPTR>(subject.data());
    // The JIT entry skips the checks pcre2_match repeats on every call.
    int rc = jit_ ? pcre2_jit_match(code_, text, subject.size(), start, 0, state.data, state.context)
                  : pcre2_match(code_, text, subject.size(), start, PCRE2_NO_UTF_CHECK, state.data, state.context);
    if (rc <= 0) return nullptr;  // no match, or a limit reached: no further matches
    return pcre2_get_ovector_pointer(state.data);
  }

 private:
  // Match data and a JIT stack of this thread: the compiled patterns are
  // shared, the scratch space is not.
  struct MatchState {
    MatchState() {
      data = pcre2_match_data_create(8, nullptr);
      context = pcre2_match_context_create(nullptr);
      stack = pcre2_jit_stack_create(32 * 1024, 1024 * 1024, nullptr);
      if (stack) pcre2_jit_stack_assign(context, nullptr, stack);
    }
    ~MatchState() {
      pcre2_match_data_free(data);
      pcre2_match_context_free(context);
      if (stack) pcre2_jit_stack_free(stack);
    }
    pcre2_match_data* data;
    pcre2_match_context* context;
    pcre2_jit_stack* stack;
  };
  static MatchState& match_state() {
    thread_local MatchState state;
    return state;
  }

  pcre2_code* code_ = nullptr;
  bool jit_ = false;
};

struct Patterns {
  Pattern wiki_link{kWikiLink};
  // Heading matches start at a line start, where they are tried anchored.
  Pattern heading_at{kHeading, true};
  Pattern heading_linear_at{kHeadingLinear, true};
  Pattern block_id{kBlockId};
  Pattern inline_code{kInlineCode};
  Pattern markdown_link{kMarkdownLink};
  Pattern tag_at{kTag, true};  // the same pattern, matched only where asked
};

// Compiled on first use; the initialisation of a function-local static runs
// exactly once even when threads arrive together.
const Patterns& patterns() {
  static const Patterns p;
  return p;
}

// Every wiki-link match in `subject`, as Pattern::for_each gives them. A
// match starts at "[[" or at a "!" right before it, so the search skips
// ahead to the next "[[" (a fast byte search) before the pattern runs.
template <class F>
void for_each_wiki_link(std::string_view subject, F&& fn) {
  const Pattern& wiki = patterns().wiki_link;
  size_t start = 0;
  while (start < subject.size()) {
    size_t open = subject.find("[[", start);
    if (open == std::string_view::npos) return;
    if (open > start && subject[open - 1] == '!') --open;
    const PCRE2_SIZE* ov = wiki.match(subject, open);
    if (!ov) return;
    fn(ov);
    start = ov[1];
  }
}

std::string_view group(std::string_view subject, const PCRE2_SIZE* ov, int n) {
  if (ov[2 * n] == PCRE2_UNSET) return {};
  return subject.substr(ov[2 * n], ov[2 * n + 1] - ov[2 * n]);
}

// Scratch space kept per thread between notes gives its memory back after
// an unusually large note.
template <class Container>
void release_if_large(Container& c, size_t keep) {
  if (c.capacity() > keep) Container().swap(c);
}

// Line numbers of byte positions in a text, from one pass that records
// where its line feeds are.
class LineIndex {
 public:
  // Uses this thread's scratch list: one LineIndex per thread at a time.
  explicit LineIndex(std::string_view text) : feeds_(scratch()) {
    feeds_.clear();
    // An empty view may have no data at all, which memchr must not see.
    for (const char* p = text.data(), *end = p + text.size(); p < end;) {
      const void* nl = std::memchr(p, '\n', static_cast<size_t>(end - p));
      if (!nl) break;
      p = static_cast<const char*>(nl);
      feeds_.push_back(static_cast<uint32_t>(p - text.data()));
      ++p;
    }
  }
  // The 0-based line holding byte `pos`: the number of line feeds before it.
  uint32_t line_at(size_t pos) const {
    return static_cast<uint32_t>(std::lower_bound(feeds_.begin(), feeds_.end(), pos) - feeds_.begin());
  }

 private:
  static std::vector<uint32_t>& scratch() {
    thread_local std::vector<uint32_t> feeds;
    return feeds;
  }

 public:
  static void release_scratch() { release_if_large(scratch(), 1 << 16); }

 private:
  std::vector<uint32_t>& feeds_;
};

// Which of the characters the patterns need occur in a text, so that every
// pattern without a possible match is skipped.
enum : uint8_t { kHash = 1, kBracket = 2, kCaret = 4, kBacktick = 8, kTilde = 16, kClose = 32, kParen = 64 };
struct Present {
  uint8_t seen = 0;
  // One search per character, each stopping at its first hit: most notes
  // hold "#" and "[" near their start, and the library's search runs many
  // bytes at a time over the rest.
  explicit Present(std::string_view text) {
    constexpr std::pair<char, uint8_t> kWanted[] = {{'#', kHash},      {'[', kBracket}, {'^', kCaret},
                                                    {'`', kBacktick}, {'~', kTilde},   {']', kClose},
                                                    {'(', kParen}};
    for (auto [c, flag] : kWanted)
      if (!text.empty() && std::memchr(text.data(), c, text.size())) seen |= flag;
  }
  bool has(uint8_t flags) const { return (seen & flags) == flags; }
};

// Byte ranges of the wiki-link matches in a body.
using Ranges = std::vector<std::pair<size_t, size_t>>;

void parse_links(std::string_view body, const LineIndex& lines, uint32_t line_offset, std::vector<NoteLink>& links,
                 Ranges& ranges) {
  for_each_wiki_link(body, [&](const PCRE2_SIZE* ov) {
    ranges.emplace_back(ov[0], ov[1]);
    NoteLink link;
    link.raw = group(body, ov, 0);
    link.embed = !group(body, ov, 1).empty();
    link.line = lines.line_at(ov[0]) + line_offset;
    std::string_view inner = trim_unicode(group(body, ov, 2));
    std::string_view left = inner;
    if (size_t bar = inner.find('|'); bar != std::string_view::npos) {
      left = trim_unicode(inner.substr(0, bar));
      link.alias = std::string(trim_unicode(inner.substr(bar + 1)));
    }
    if (size_t hash = left.find('#'); hash != std::string_view::npos) {
      link.target = trim_unicode(left.substr(0, hash));
      std::string_view sub = left.substr(hash + 1);
      if (!sub.empty()) link.subpath = std::string(sub);
    } else {
      link.target = left;
    }
    links.push_back(std::move(link));
  });
}

void parse_block_ids(std::string_view body, const LineIndex& lines, uint32_t line_offset, std::vector<BlockId>& ids) {
  // Only a line holding a caret can match; the pattern runs on those alone.
  size_t pos = 0;
  while (pos < body.size()) {
    const void* hit = std::memchr(body.data() + pos, '^', body.size() - pos);
    if (!hit) return;
    const size_t caret = static_cast<size_t>(static_cast<const char*>(hit) - body.data());
    size_t line_start = body.rfind('\n', caret);
    line_start = line_start == std::string_view::npos ? 0 : line_start + 1;
    size_t line_end = body.find('\n', caret);
    if (line_end == std::string_view::npos) line_end = body.size();
    std::string_view line = body.substr(line_start, line_end - line_start);
    if (const PCRE2_SIZE* ov = patterns().block_id.match(line, 0))
      ids.push_back(BlockId{std::string(group(line, ov, 1)), lines.line_at(line_start) + line_offset});
    pos = line_end + 1;
  }
}

// Blanks fenced code blocks (fence lines included) with spaces: byte
// positions and line breaks stay where they were.
void blank_fences(std::string& text) {
  bool inside = false;
  std::string fence;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + pos, end - pos);
    std::string_view lead = trim_unicode_start(line);
    const bool fence_line = lead.starts_with("```") || lead.starts_with("~~~");
    bool blank = inside;
    if (fence_line) {
      if (!inside) {
        inside = true;
        fence = std::string(lead.substr(0, 3));
        blank = true;
      } else if (lead.starts_with(fence)) {
        inside = false;
        blank = true;
      }
    }
    if (blank) std::fill(text.begin() + static_cast<ptrdiff_t>(pos), text.begin() + static_cast<ptrdiff_t>(end), ' ');
    pos = end + 1;
  }
}

void blank_matches(const Pattern& pattern, std::string& text) {
  pattern.for_each(text, [&](const PCRE2_SIZE* ov) {
    std::fill(text.begin() + static_cast<ptrdiff_t>(ov[0]), text.begin() + static_cast<ptrdiff_t>(ov[1]), ' ');
  });
}

// The ASCII characters of \w and of [\p{L}\p{N}_].
bool is_ascii_word(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool only_ascii_digits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// `link_ranges`: the wiki-link matches in `body` itself.
std::vector<std::string> inline_tags(std::string_view body, const Present& present, const Ranges& link_ranges) {
  std::vector<std::string> tags;
  // The masked copy reuses this thread's buffer: one allocation per thread,
  // not one per note.
  thread_local std::string masked;
  struct Release {
    ~Release() { release_if_large(masked, 1 << 20); }
  } release;
  masked.assign(body);
  const Patterns& p = patterns();
  if (present.has(kBacktick) || present.has(kTilde)) {
    blank_fences(masked);
    if (present.has(kBacktick)) blank_matches(p.inline_code, masked);
    if (present.has(kBracket))
      for_each_wiki_link(masked, [&](const PCRE2_SIZE* ov) {
        std::fill(masked.begin() + static_cast<ptrdiff_t>(ov[0]), masked.begin() + static_cast<ptrdiff_t>(ov[1]), ' ');
      });
  } else {
    // Nothing was masked before this step, so the wiki links of the masked
    // text are those of the body.
    for (auto [from, to] : link_ranges) std::fill(masked.begin() + static_cast<ptrdiff_t>(from), masked.begin() + static_cast<ptrdiff_t>(to), ' ');
  }
  if (present.has(kBracket | kClose | kParen) && masked.find("](") != std::string::npos)
    blank_matches(p.markdown_link, masked);
  // Tags already collected (views into `masked`): a short list is searched,
  // a long one hashed.
  std::vector<std::string_view> found;
  std::unordered_set<std::string_view> seen;
  auto is_new = [&](std::string_view tag) {
    if (found.size() < 16) return std::find(found.begin(), found.end(), tag) == found.end();
    if (seen.empty()) seen.insert(found.begin(), found.end());
    return seen.insert(tag).second;
  };
  const std::string_view text = masked;
  // A match of the tag pattern starts on the character before a "#" or, at
  // a line start, on the "#" itself. Trying the pattern anchored at just
  // those places, in order, finds the matches a scan of every position
  // finds, without trying the pattern at every character.
  size_t start = 0;
  for (size_t hash = text.find('#'); hash != std::string_view::npos; hash = text.find('#', hash + 1)) {
    // Places where the pattern surely fails are skipped: an ASCII character
    // after the "#" that cannot begin a tag (or none at all), or an ASCII
    // word character, "&" or backslash before it (neither alternative of
    // the first group can then start a match there; "##" is tried from the
    // second "#").
    const auto next = static_cast<unsigned char>(hash + 1 < text.size() ? text[hash + 1] : '\n');
    if (next < 0x80 && !is_ascii_word(next)) continue;
    if (hash > 0) {
      const auto prev = static_cast<unsigned char>(text[hash - 1]);
      if (prev < 0x80 && (is_ascii_word(prev) || prev == '&' || prev == '\\')) continue;
    }
    size_t before = hash;
    if (before > 0) {
      --before;
      while (before > 0 && (static_cast<unsigned char>(text[before]) & 0xC0) == 0x80) --before;
    }
    for (size_t at : {before, hash}) {
      if (at < start) continue;
      const PCRE2_SIZE* ov = p.tag_at.match(text, at);
      if (!ov) continue;
      start = ov[1];
      std::string_view tag = group(text, ov, 2);
      while (!tag.empty() && tag.back() == '/') tag.remove_suffix(1);
      if (!tag.empty() && !only_ascii_digits(tag) && is_new(tag)) found.push_back(tag);
      break;
    }
  }
  tags.assign(found.begin(), found.end());
  return tags;
}

}  // namespace

std::string note_title(std::string_view path) {
  size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return std::string(path);
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::string(name);
  return std::string(name.substr(0, dot));
}

namespace {

std::vector<Heading> headings_of(std::string_view body, const LineIndex& lines, HeadingMatcher matcher) {
  std::vector<Heading> headings;
  const Patterns& p = patterns();
  // A match of the heading pattern starts at a line start (its multi-line
  // "^") and ends before the line feed (neither "." nor the blanks cross
  // one). So only lines opening with up to three spaces and a "#" are tried,
  // each anchored at its start: the matches a scan of the body finds.
  size_t pos = 0;
  while (pos < body.size()) {
    const void* hit = std::memchr(body.data() + pos, '#', body.size() - pos);
    if (!hit) break;
    const size_t hash = static_cast<size_t>(static_cast<const char*>(hit) - body.data());
    size_t line_start = hash;
    while (line_start > 0 && hash - line_start < 3 && body[line_start - 1] == ' ') --line_start;
    size_t line_end = body.find('\n', hash);
    if (line_end == std::string_view::npos) line_end = body.size();
    if (line_start == 0 || body[line_start - 1] == '\n') {
      HeadingMatcher use = matcher;
      if (use == HeadingMatcher::automatic) {
        use = HeadingMatcher::as_written;
        size_t run = 0;
        for (size_t i = hash; i < line_end && use == HeadingMatcher::as_written; ++i) {
          run = (body[i] == ' ' || body[i] == '\t') ? run + 1 : 0;
          if (run > kHeadingBlankRunLimit) use = HeadingMatcher::linear;
        }
      }
      const Pattern& pattern = use == HeadingMatcher::linear ? p.heading_linear_at : p.heading_at;
      if (const PCRE2_SIZE* ov = pattern.match(body, line_start)) {
        Heading h;
        h.level = static_cast<uint8_t>(ov[3] - ov[2]);
        h.text = trim_unicode(group(body, ov, 2));
        h.line = lines.line_at(ov[0]);
        headings.push_back(std::move(h));
      }
    }
    pos = line_end + 1;
  }
  return headings;
}

}  // namespace

std::vector<Heading> find_headings(std::string_view body, HeadingMatcher matcher) {
  return headings_of(body, LineIndex(body), matcher);
}

namespace {

// The lists of one note, without the spare room their growth left: a large
// index holds hundreds of thousands of them.
void fit(NoteIndex& note) {
  note.aliases.shrink_to_fit();
  note.tags.shrink_to_fit();
  note.headings.shrink_to_fit();
  note.links.shrink_to_fit();
  note.block_ids.shrink_to_fit();
}

void fill_lists(std::string_view bytes, NoteIndex& note);

}  // namespace

void parse_note_text(std::string_view bytes, NoteIndex& note) {
  fill_lists(bytes, note);
  fit(note);
}

namespace {

void fill_lists(std::string_view bytes, NoteIndex& note) {
  std::string sanitized;
  std::string_view text = bytes;
  if (!is_valid_utf8(text)) {
    sanitized = sanitize_utf8(text);
    text = sanitized;
  }
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);

  const FrontMatterSplit fm = split_front_matter(text);
  if (fm.present) {
    FrontMatterFields fields = read_front_matter(fm.yaml);
    note.aliases = std::move(fields.aliases);
    note.tags = std::move(fields.tags);
  }
  const std::string_view body = fm.body;
  const uint32_t offset = fm.body_line;

  const Present present(body);
  const LineIndex lines(body);
  thread_local Ranges link_ranges;
  link_ranges.clear();
  struct Release {
    ~Release() {
      release_if_large(link_ranges, 4096);
      LineIndex::release_scratch();
    }
  } release;
  if (present.has(kBracket)) {
    // Collected in this thread's scratch list, then copied once at their
    // exact number: no growing and shrinking per note.
    thread_local std::vector<NoteLink> links;
    links.clear();
    parse_links(body, lines, offset, links, link_ranges);
    note.links.assign(std::make_move_iterator(links.begin()), std::make_move_iterator(links.end()));
    release_if_large(links, 4096);
  }
  if (present.has(kHash)) {
    note.headings = headings_of(body, lines, HeadingMatcher::automatic);
    for (auto& h : note.headings) h.line += offset;
  }
  if (present.has(kCaret)) parse_block_ids(body, lines, offset, note.block_ids);
  if (!present.has(kHash)) return;

  std::vector<std::string> inline_list = inline_tags(body, present, link_ranges);
  if (inline_list.empty()) return;
  if (note.tags.size() + inline_list.size() <= 32) {
    for (auto& tag : inline_list)
      if (std::find(note.tags.begin(), note.tags.end(), tag) == note.tags.end()) note.tags.push_back(std::move(tag));
    return;
  }
  std::unordered_set<std::string> listed(note.tags.begin(), note.tags.end());
  for (auto& tag : inline_list)
    if (listed.insert(tag).second) note.tags.push_back(std::move(tag));
}

}  // namespace

}  // namespace ondrix::vault
