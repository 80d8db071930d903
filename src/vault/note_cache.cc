#include "vault/note_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include "platform/file_send.h"
#include "platform/memory_policy.h"
#include "platform/regular_file.h"
#include "util/json_string.h"
#include "util/utf8.h"
#include "vault/json_writer.h"

namespace ondrix::vault {
namespace {

// --- writing ----------------------------------------------------------------

// Bytes a string can hold as they are: printable ASCII but the quote and the
// backslash. Others stop the reader's fast scan.
struct PlainTable {
  bool plain[256] = {};
  constexpr PlainTable() {
    for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\';
  }
};
constexpr PlainTable kPlain;

// Strings are valid UTF-8 (the parser and the walk replace invalid
// sequences, the reader checks), so they are copied as they are apart from
// the escapes JSON requires.
void write_note(JsonWriter& w, const NoteIndex& n) {
  w.raw("{\"path\":");
  w.str(n.path);
  w.raw(",\"title\":");
  w.str(n.title);
  w.raw(",\"aliases\":");
  w.str_array(n.aliases);
  w.raw(",\"tags\":");
  w.str_array(n.tags);
  w.raw(",\"headings\":[");
  for (size_t i = 0; i < n.headings.size(); ++i) {
    const Heading& h = n.headings[i];
    w.raw(i ? ",{\"level\":" : "{\"level\":");
    w.uint(h.level);
    w.raw(",\"text\":");
    w.str(h.text);
    w.raw(",\"line\":");
    w.uint(h.line);
    w.ch('}');
  }
  w.raw("],\"links\":[");
  for (size_t i = 0; i < n.links.size(); ++i) {
    const NoteLink& l = n.links[i];
    w.raw(i ? ",{\"raw\":" : "{\"raw\":");
    w.str(l.raw);
    w.raw(",\"target\":");
    w.str(l.target);
    w.raw(",\"subpath\":");
    w.opt_str(l.subpath);
    w.raw(",\"alias\":");
    w.opt_str(l.alias);
    w.raw(",\"embed\":");
    w.boolean(l.embed);
    w.raw(",\"line\":");
    w.uint(l.line);
    w.ch('}');
  }
  w.raw("],\"block_ids\":[");
  for (size_t i = 0; i < n.block_ids.size(); ++i) {
    w.raw(i ? ",{\"id\":" : "{\"id\":");
    w.str(n.block_ids[i].id);
    w.raw(",\"line\":");
    w.uint(n.block_ids[i].line);
    w.ch('}');
  }
  w.raw("],\"mtime\":");
  w.uint(n.mtime);
  w.raw(",\"size\":");
  w.uint(n.size);
  w.ch('}');
}

void write_notes(JsonWriter& w, const NoteMap& notes) {
  w.ch('[');
  bool first = true;
  for (const auto& [path, note] : notes) {
    if (!first) w.ch(',');
    first = false;
    write_note(w, note);
  }
  w.ch(']');
}

bool write_document(JsonWriter& w, const NoteMap& notes) {
  w.raw("{\"version\":1,\"notes\":");
  write_notes(w, notes);
  w.ch('}');
  return w.finish();
}

// --- reading ----------------------------------------------------------------

// A strict reader of one JSON text shaped as the cache document. Any
// deviation sets `failed` and makes every later step a no-op.
class CacheReader {
 public:
  explicit CacheReader(std::string_view text) : s_(text) {}

  std::optional<NoteMap> document() {
    NoteMap notes;
    std::optional<uint64_t> version;
    bool have_notes = false;
    int members = 0;
    object([&](std::string_view k) {
      if (k == "version") {
        uint64_t v = 0;
        in_order(members++ == 0);
        if (once(version.has_value()) && number(v, std::numeric_limits<uint32_t>::max())) version = v;
      } else if (k == "notes") {
        in_order(members++ == 1);
        if (once(have_notes)) have_notes = true;
        array([&] {
          NoteIndex n;
          if (note(n) && !add(notes, std::move(n))) canonical_ = false;
        });
      } else {
        canonical_ = false;
        skip_value(0);
      }
    });
    ws();
    if (failed_ || pos_ != s_.size() || !version || !have_notes || *version != kNoteCacheVersion)
      return std::nullopt;
    return notes;
  }

  // Records separated by commas filling the whole text (a piece of the
  // "notes" array), added to `notes` as document() adds them.
  bool records(NoteMap& notes) {
    do {
      NoteIndex n;
      if (!note(n)) return false;
      add(notes, std::move(n));
    } while (take(','));
    return !failed_ && pos_ == s_.size();
  }

  // Whether the text read is byte for byte what note_cache_text writes for
  // the index it holds.
  bool canonical() const { return canonical_; }

  // Adds a record under its path, a later record replacing an earlier one.
  static bool add(NoteMap& notes, NoteIndex n) {
    std::string key = n.path;
    if (notes.empty() || notes.rbegin()->first < key) {
      notes.emplace_hint(notes.end(), std::move(key), std::move(n));
      return true;
    }
    notes.insert_or_assign(std::move(key), std::move(n));
    return false;  // out of path order, or a path given twice
  }

 private:
  bool fail() {
    failed_ = true;
    return false;
  }
  void in_order(bool expected) {
    if (!expected) canonical_ = false;
  }
  bool once(bool already) { return already ? fail() : true; }
  void ws() {
    if (pos_ < s_.size() && static_cast<unsigned char>(s_[pos_]) > ' ') return;  // the usual case
    const size_t start = pos_;
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\n' || s_[pos_] == '\r' || s_[pos_] == '\t'))
      ++pos_;
    if (pos_ != start) canonical_ = false;
  }
  bool take(char c) {
    ws();
    if (pos_ < s_.size() && s_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  bool peek(char c) {
    ws();
    return pos_ < s_.size() && s_[pos_] == c;
  }

  // Calls on_key(key) with the position at the key's value, for each member.
  template <class F>
  bool object(F&& on_key) {
    if (failed_ || !take('{')) return fail();
    if (take('}')) return true;
    std::string scratch;
    std::string_view key;
    do {
      if (!string_view_or(key, scratch) || !take(':')) return fail();
      on_key(key);
      if (failed_) return false;
    } while (take(','));
    return take('}') || fail();
  }

  template <class F>
  bool array(F&& on_item) {
    if (failed_ || !take('[')) return fail();
    if (take(']')) return true;
    do {
      on_item();
      if (failed_) return false;
    } while (take(','));
    return take(']') || fail();
  }

  // Scans plain bytes and valid UTF-8 sequences from pos_; false on a byte
  // sequence that is not UTF-8.
  bool scan_run() {
    const size_t n = s_.size();
    // Eight bytes at a time while none of them needs a look: no quote,
    // backslash, control character or byte of a multi-byte sequence.
    constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
    while (pos_ + 8 <= n) {
      uint64_t w;
      std::memcpy(&w, s_.data() + pos_, 8);
      const uint64_t quote = w ^ (kOnes * '"'), slash = w ^ (kOnes * '\\');
      const uint64_t stop = (w | ((w - kOnes * 0x20) & ~w) | ((quote - kOnes) & ~quote) | ((slash - kOnes) & ~slash)) & kHigh;
      if (stop) break;
      pos_ += 8;
    }
    while (pos_ < n) {
      const auto c = static_cast<unsigned char>(s_[pos_]);
      if (kPlain.plain[c]) {
        ++pos_;
      } else if (c >= 0x80) {
        const size_t len = utf8_sequence_at(s_, pos_);
        if (len == 0) return false;
        pos_ += len;
      } else {
        break;
      }
    }
    return true;
  }

  bool string(std::string& out) {
    out.clear();
    std::string_view view;
    if (!string_view_or(view, out)) return false;
    if (view.data() != out.data()) out.assign(view);
    return true;
  }

  // A string that holds no escape is viewed in place; one that does is
  // decoded into `scratch` (and `out` views it).
  bool string_view_or(std::string_view& out, std::string& scratch) {
    if (failed_ || !take('"')) return fail();
    const size_t start = pos_;
    if (!scan_run()) return fail();
    if (pos_ < s_.size() && s_[pos_] == '"') {
      out = s_.substr(start, pos_ - start);
      ++pos_;
      return true;
    }
    scratch.assign(s_.substr(start, pos_ - start));
    while (true) {
      if (pos_ >= s_.size()) return fail();
      const char c = s_[pos_++];
      if (c == '"') break;
      if (c != '\\' || pos_ >= s_.size()) return fail();  // a raw control character
      const char e = s_[pos_++];
      switch (e) {
        case '"': scratch += '"'; break;
        case '\\': scratch += '\\'; break;
        case '/': scratch += '/'; canonical_ = false; break;
        case 'b': scratch += '\b'; break;
        case 'f': scratch += '\f'; break;
        case 'n': scratch += '\n'; break;
        case 'r': scratch += '\r'; break;
        case 't': scratch += '\t'; break;
        case 'u': {
          const char* p = s_.data() + pos_;
          if (!is_written_unicode_escape(s_.substr(pos_, 4))) canonical_ = false;
          if (!read_json_unicode_escape(p, s_.data() + s_.size(), scratch)) return fail();
          pos_ = static_cast<size_t>(p - s_.data());
          break;
        }
        default:
          return fail();
      }
      const size_t run = pos_;
      if (!scan_run()) return fail();
      scratch.append(s_.substr(run, pos_ - run));
    }
    out = scratch;
    return true;
  }

  bool opt_string(std::optional<std::string>& out) {
    ws();
    if (s_.substr(pos_, 4) == "null") {
      pos_ += 4;
      out.reset();
      return true;
    }
    std::string v;
    if (!string(v)) return false;
    out = std::move(v);
    return true;
  }

  // A non-negative whole number no larger than `max`.
  bool number(uint64_t& out, uint64_t max) {
    if (failed_) return false;
    ws();
    size_t start = pos_;
    while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
    if (pos_ == start || (pos_ - start > 1 && s_[start] == '0')) return fail();
    if (pos_ < s_.size() && (s_[pos_] == '.' || s_[pos_] == 'e' || s_[pos_] == 'E')) return fail();
    if (pos_ - start > 20) return fail();
    uint64_t v = 0;
    for (size_t i = start; i < pos_; ++i) {
      const uint64_t digit = static_cast<uint64_t>(s_[i] - '0');
      if (v > (UINT64_MAX - digit) / 10) return fail();
      v = v * 10 + digit;
    }
    if (v > max) return fail();
    out = v;
    return true;
  }
  template <class T>
  bool unsigned_field(T& out) {
    uint64_t v = 0;
    if (!number(v, std::numeric_limits<T>::max())) return false;
    out = static_cast<T>(v);
    return true;
  }

  bool boolean(bool& out) {
    ws();
    if (s_.substr(pos_, 4) == "true") {
      pos_ += 4;
      out = true;
      return true;
    }
    if (s_.substr(pos_, 5) == "false") {
      pos_ += 5;
      out = false;
      return true;
    }
    return fail();
  }

  bool string_array(std::vector<std::string>& out) {
    return array([&] {
      std::string v;
      if (string(v)) out.push_back(std::move(v));
    });
  }

  // Which fields a record has seen, one bit each; a repeated field is an
  // error, fields out of the writer's order or unknown ones make the text
  // not canonical.
  struct Fields {
    uint32_t seen = 0;
    int next = 0;
    bool mark(CacheReader& r, int bit) {
      if (seen & (1u << bit)) return r.fail();
      seen |= 1u << bit;
      if (bit != next++) r.canonical_ = false;
      return true;
    }
    bool all(uint32_t required) const { return (seen & required) == required; }
    bool unknown(CacheReader& r) {
      r.canonical_ = false;
      return r.skip_value(0);
    }
  };

  bool heading(Heading& h) {
    Fields f;
    object([&](std::string_view k) {
      if (k == "level") f.mark(*this, 0) && unsigned_field(h.level);
      else if (k == "text") f.mark(*this, 1) && string(h.text);
      else if (k == "line") f.mark(*this, 2) && unsigned_field(h.line);
      else f.unknown(*this);
    });
    return !failed_ && (f.all(0b111) || fail());
  }

  bool link(NoteLink& l) {
    Fields f;
    object([&](std::string_view k) {
      if (k == "raw") f.mark(*this, 0) && string(l.raw);
      else if (k == "target") f.mark(*this, 1) && string(l.target);
      else if (k == "subpath") f.mark(*this, 2) && opt_string(l.subpath);
      else if (k == "alias") f.mark(*this, 3) && opt_string(l.alias);
      else if (k == "embed") f.mark(*this, 4) && boolean(l.embed);
      else if (k == "line") f.mark(*this, 5) && unsigned_field(l.line);
      else f.unknown(*this);
    });
    // A missing subpath or alias reads as null.
    if (!f.all(0b111111)) canonical_ = false;
    return !failed_ && (f.all(0b110011) || fail());
  }

  bool block_id(BlockId& b) {
    Fields f;
    object([&](std::string_view k) {
      if (k == "id") f.mark(*this, 0) && string(b.id);
      else if (k == "line") f.mark(*this, 1) && unsigned_field(b.line);
      else f.unknown(*this);
    });
    return !failed_ && (f.all(0b11) || fail());
  }

  // No spare room in the lists of a large index.
  static void fit(NoteIndex& n) {
    n.headings.shrink_to_fit();
    n.links.shrink_to_fit();
    n.block_ids.shrink_to_fit();
    n.tags.shrink_to_fit();
    n.aliases.shrink_to_fit();
  }

  // Exactly `text` at the current position (consumed), else false. The
  // length is known when compiling, so the comparison is inlined.
  template <size_t N>
  bool lit(const char (&text)[N]) {
    constexpr size_t n = N - 1;
    if (s_.size() - pos_ < n || std::memcmp(s_.data() + pos_, text, n) != 0) return false;
    pos_ += n;
    return true;
  }

  // A record laid out exactly as the writer lays it out, read field after
  // field without looking up names. false (with the position anywhere) for
  // any other layout, which note() then reads the general way.
  // The lists are read into scratch lists kept from record to record, then
  // moved into lists of exactly their size: one allocation per list instead
  // of one per doubling plus one to fit.
  bool writer_note(NoteIndex& n) {
    if (!lit("{\"path\":") || !string(n.path) || !lit(",\"title\":") || !string(n.title) ||
        !lit(",\"aliases\":") || !writer_strings(n.aliases) || !lit(",\"tags\":") || !writer_strings(n.tags) ||
        !lit(",\"headings\":["))
      return false;
    auto& headings = scratch_.headings;
    auto& links = scratch_.links;
    auto& block_ids = scratch_.block_ids;
    headings.clear();
    links.clear();
    block_ids.clear();
    if (!lit("]")) {
      do {
        Heading& h = headings.emplace_back();
        if (!lit("{\"level\":") || !unsigned_field(h.level) || !lit(",\"text\":") || !string(h.text) ||
            !lit(",\"line\":") || !unsigned_field(h.line) || !lit("}"))
          return false;
      } while (lit(","));
      if (!lit("]")) return false;
    }
    if (!lit(",\"links\":[")) return false;
    if (!lit("]")) {
      do {
        NoteLink& l = links.emplace_back();
        if (!lit("{\"raw\":") || !string(l.raw) || !lit(",\"target\":") || !string(l.target) ||
            !lit(",\"subpath\":") || !opt_string(l.subpath) || !lit(",\"alias\":") || !opt_string(l.alias) ||
            !lit(",\"embed\":") || !boolean(l.embed) || !lit(",\"line\":") || !unsigned_field(l.line) || !lit("}"))
          return false;
      } while (lit(","));
      if (!lit("]")) return false;
    }
    if (!lit(",\"block_ids\":[")) return false;
    if (!lit("]")) {
      do {
        BlockId& b = block_ids.emplace_back();
        if (!lit("{\"id\":") || !string(b.id) || !lit(",\"line\":") || !unsigned_field(b.line) || !lit("}"))
          return false;
      } while (lit(","));
      if (!lit("]")) return false;
    }
    if (!lit(",\"mtime\":") || !unsigned_field(n.mtime) || !lit(",\"size\":") || !unsigned_field(n.size) ||
        !lit("}"))
      return false;
    move_exact(headings, n.headings);
    move_exact(links, n.links);
    move_exact(block_ids, n.block_ids);
    return !failed_;
  }

  // A string array as the writer lays it out, through the scratch list.
  bool writer_strings(std::vector<std::string>& out) {
    auto& items = scratch_.strings;
    items.clear();
    if (!lit("[")) return false;
    if (!lit("]")) {
      do {
        if (!string(items.emplace_back())) return false;
      } while (lit(","));
      if (!lit("]")) return false;
    }
    move_exact(items, out);
    return true;
  }

  template <class T>
  static void move_exact(std::vector<T>& from, std::vector<T>& to) {
    to.clear();
    if (from.empty()) return;
    to.reserve(from.size());
    for (auto& item : from) to.push_back(std::move(item));
    from.clear();
  }

  bool note(NoteIndex& n) {
    const size_t start = pos_;
    const bool canonical = canonical_;
    if (writer_note(n)) return true;
    pos_ = start;
    failed_ = false;
    canonical_ = canonical;
    n = NoteIndex{};
    Fields f;
    object([&](std::string_view k) {
      if (k == "path") f.mark(*this, 0) && string(n.path);
      else if (k == "title") f.mark(*this, 1) && string(n.title);
      else if (k == "aliases") f.mark(*this, 2) && string_array(n.aliases);
      else if (k == "tags") f.mark(*this, 3) && string_array(n.tags);
      else if (k == "headings")
        f.mark(*this, 4) && array([&] {
          Heading h;
          if (heading(h)) n.headings.push_back(std::move(h));
        });
      else if (k == "links")
        f.mark(*this, 5) && array([&] {
          NoteLink l;
          if (link(l)) n.links.push_back(std::move(l));
        });
      else if (k == "block_ids")
        f.mark(*this, 6) && array([&] {
          BlockId b;
          if (block_id(b)) n.block_ids.push_back(std::move(b));
        });
      else if (k == "mtime") f.mark(*this, 7) && unsigned_field(n.mtime);
      else if (k == "size") f.mark(*this, 8) && unsigned_field(n.size);
      else f.unknown(*this);
    });
    fit(n);
    return !failed_ && (f.all(0x1FF) || fail());
  }

  // Any JSON value, for members this reader does not know.
  bool skip_value(int depth) {
    if (failed_ || depth > 256) return fail();
    ws();
    if (pos_ >= s_.size()) return fail();
    const char c = s_[pos_];
    if (c == '{') return object([&](std::string_view) { skip_value(depth + 1); });
    if (c == '[') return array([&] { skip_value(depth + 1); });
    if (c == '"') {
      std::string ignored;
      return string(ignored);
    }
    if (s_.substr(pos_, 4) == "null" || s_.substr(pos_, 4) == "true") return pos_ += 4, true;
    if (s_.substr(pos_, 5) == "false") return pos_ += 5, true;
    // A number: -? int frac? exp?
    size_t start = pos_;
    if (s_[pos_] == '-') ++pos_;
    size_t digits = pos_;
    while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
    if (pos_ == digits) return fail();
    if (pos_ < s_.size() && s_[pos_] == '.') {
      size_t frac = ++pos_;
      while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
      if (pos_ == frac) return fail();
    }
    if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
      size_t exp = pos_;
      while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
      if (pos_ == exp) return fail();
    }
    return pos_ > start;
  }

  std::string_view s_;
  size_t pos_ = 0;
  bool failed_ = false;
  bool canonical_ = true;
  struct Scratch {
    std::vector<std::string> strings;
    std::vector<Heading> headings;
    std::vector<NoteLink> links;
    std::vector<BlockId> block_ids;
  } scratch_;
};

bool write_to_fd(void* ctx, std::string_view chunk) {
  const int fd = *static_cast<int*>(ctx);
  while (!chunk.empty()) {
    ssize_t n = ::write(fd, chunk.data(), chunk.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    chunk.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

std::string note_cache_text(const NoteMap& notes) {
  std::string out;
  JsonWriter w(append_to_string, &out);
  write_document(w, notes);
  return out;
}

std::string notes_json_text(const NoteMap& notes) {
  std::string out;
  JsonWriter w(append_to_string, &out);
  write_notes(w, notes);
  w.finish();
  return out;
}

namespace {

// About the length of the JSON text of the records [from, to) (exact but
// for escapes), so the answer is written into one allocation instead of one
// that keeps doubling and copying.
size_t estimated_text_size(NoteMap::const_iterator from, NoteMap::const_iterator to) {
  size_t n = 2;
  for (auto it = from; it != to; ++it) {
    const NoteIndex& note = it->second;
    n += 124 + note.path.size() + note.title.size();
    for (const auto& a : note.aliases) n += 3 + a.size();
    for (const auto& t : note.tags) n += 3 + t.size();
    for (const auto& h : note.headings) n += 33 + h.text.size();
    for (const auto& l : note.links)
      n += 82 + l.raw.size() + l.target.size() + (l.subpath ? l.subpath->size() : 0) +
           (l.alias ? l.alias->size() : 0);
    for (const auto& b : note.block_ids) n += 25 + b.id.size();
  }
  return n + n / 64;  // a little room for escapes
}

size_t estimated_text_size(const NoteMap& notes) { return estimated_text_size(notes.begin(), notes.end()); }

}  // namespace

Json notes_json_preserialized(const NoteMap& notes) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(estimated_text_size(notes));
  JsonWriter w(append_to_bytes, &bytes);
  write_notes(w, notes);
  w.finish();
  return preserialized_json(std::move(bytes));
}

std::optional<NoteMap> parse_note_cache(std::string_view text, bool* canonical) {
  CacheReader reader(text);  // checks UTF-8 inside strings, the only place it may appear
  auto notes = reader.document();
  if (canonical) *canonical = notes && reader.canonical();
  return notes;
}

// --- parsing in pieces -------------------------------------------------------

namespace {

constexpr std::string_view kDocumentStart = "{\"version\":1,\"notes\":[";
constexpr std::string_view kDocumentEnd = "]}";
// Between two records as the writer puts them. The quote before "path" can
// only stand outside a string in valid JSON, so this is always a boundary
// between records; and pieces that each parse make a whole that parses the
// same way, so a piece cut anywhere else simply fails and the whole text is
// then read in one go.
constexpr std::string_view kBoundary = "},{\"path\":\"";
constexpr size_t kPieceBytes = 256 * 1024;

}  // namespace

NoteCacheParser::NoteCacheParser(std::string text) : document_(std::move(text)), text_(document_) {
  if (text_.starts_with(kDocumentStart) && text_.ends_with(kDocumentEnd) &&
      text_.size() >= kDocumentStart.size() + kDocumentEnd.size())
    cut(kDocumentStart.size(), text_.size() - kDocumentEnd.size());
}

NoteCacheParser::NoteCacheParser(std::vector<std::uint8_t> notes_array)
    : array_(std::move(notes_array)), text_(reinterpret_cast<const char*>(array_.data()), array_.size()) {
  if (text_.size() >= 2 && text_.front() == '[' && text_.back() == ']') cut(1, text_.size() - 1);
}

void NoteCacheParser::cut(size_t begin, size_t end) {
  const std::string_view t = text_;
  in_pieces_ = true;
  if (begin == end) return;  // no records at all
  size_t from = begin;
  while (from < end) {
    size_t cut = end;
    if (end - from > kPieceBytes) {
      const size_t found = t.substr(0, end).find(kBoundary, from + kPieceBytes);
      if (found != std::string_view::npos) cut = found + 1;  // after the closing brace
    }
    pieces_.push_back(Piece{from, cut, {}, false, false});
    from = cut == end ? end : cut + 1;  // past the comma
  }
}

NoteCacheParser::~NoteCacheParser() = default;

void NoteCacheParser::help() {
  // The records are thousands of small blocks in fresh memory, about twice
  // the bytes of their text: room for them is made in large steps.
  constexpr size_t kHeapRoom = size_t{12} << 20;
  size_t text_since_room = kHeapRoom;
  while (true) {
    const size_t i = next_.fetch_add(1);
    if (i >= pieces_.size()) return;
    Piece& p = pieces_[i];
    if (text_since_room >= kHeapRoom / 2) {
      platform::prepare_heap(kHeapRoom);
      text_since_room = 0;
    }
    text_since_room += p.end - p.begin;
    CacheReader reader(text_.substr(p.begin, p.end - p.begin));
    p.ok = reader.records(p.notes);
    p.canonical = reader.canonical();
  }
}

std::optional<NoteMap> NoteCacheParser::finish(bool* canonical) {
  help();  // whatever is left
  bool ok = in_pieces_, canon = true;
  for (const auto& p : pieces_) {
    ok = ok && p.ok;
    canon = canon && p.canonical;
  }
  if (!ok) {
    // Read in one go, which some texts need (a record with an unknown field
    // can hold what looks like a boundary).
    pieces_.clear();
    if (array_.empty()) return parse_note_cache(text_, canonical);
    std::string document(kDocumentStart.substr(0, kDocumentStart.size() - 1));
    document.append(text_);
    document += '}';
    return parse_note_cache(document, canonical);
  }
  NoteMap notes;
  for (auto& p : pieces_) {
    while (!p.notes.empty()) {
      auto node = p.notes.extract(p.notes.begin());
      if (notes.empty() || notes.rbegin()->first < node.key()) {
        notes.insert(notes.end(), std::move(node));
      } else {
        canon = false;
        notes.insert_or_assign(std::move(node.key()), std::move(node.mapped()));
      }
    }
  }
  pieces_.clear();
  if (canonical) *canonical = canon;
  return notes;
}

namespace {

FileStamp stamp_of(const struct stat& st) {
  return FileStamp{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                   static_cast<uint64_t>(st.st_size),
                   static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

}  // namespace

std::optional<std::vector<std::uint8_t>> read_note_cache_array(const std::filesystem::path& cache_file,
                                                              FileStamp* stamp, const FileStamp* expected) {
  struct stat st;
  const platform::UniqueFd fd = platform::open_regular_file(cache_file.c_str(), st);
  if (!fd.valid()) return std::nullopt;
  if (expected && stamp_of(st) != *expected) return std::nullopt;
  const size_t size = static_cast<size_t>(st.st_size);
  // The document's start is read apart, so the array lands at the front of
  // its buffer and the buffer is the answer as it is.
  const size_t head = kDocumentStart.size() - 1;  // up to the "["
  if (size < kDocumentStart.size() + kDocumentEnd.size()) return std::nullopt;
  char start[kDocumentStart.size()];
  if (platform::read_fully(fd.get(), start, head) != static_cast<long>(head) ||
      std::string_view(start, head) != kDocumentStart.substr(0, head))
    return std::nullopt;
  std::vector<std::uint8_t> text(size - head);
  if (platform::read_fully(fd.get(), reinterpret_cast<char*>(text.data()), text.size()) !=
      static_cast<long>(text.size()))
    return std::nullopt;
  if (text.front() != '[' || text.back() != '}' || text[text.size() - 2] != ']') return std::nullopt;
  text.pop_back();  // the document's "}"
  if (stamp) *stamp = stamp_of(st);
  return text;
}

std::optional<FileText> open_note_cache_array(const std::filesystem::path& cache_file, const FileStamp& expected) {
  struct stat st;
  platform::UniqueFd fd = platform::open_regular_file(cache_file.c_str(), st);
  if (!fd.valid() || stamp_of(st) != expected) return std::nullopt;
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  const size_t head = kDocumentStart.size() - 1;  // up to the "["
  if (size < kDocumentStart.size() + kDocumentEnd.size()) return std::nullopt;
  char start[kDocumentStart.size()];
  char end[kDocumentEnd.size()];
  if (platform::read_at(fd.get(), 0, start, sizeof start) != static_cast<long>(sizeof start) ||
      std::string_view(start, sizeof start) != kDocumentStart ||
      platform::read_at(fd.get(), size - sizeof end, end, sizeof end) != static_cast<long>(sizeof end) ||
      std::string_view(end, sizeof end) != kDocumentEnd)
    return std::nullopt;
  return FileText{std::move(fd), head, size - head - 1};  // "[" … "]" without the document's "}"
}

std::filesystem::path note_cache_temp(const std::filesystem::path& cache_file) {
  auto tmp = cache_file;
  tmp.replace_extension("json.tmp");
  return tmp;
}

namespace {

// Notes from this many on are written by two threads: the second half goes
// to an unnamed file first and is then copied after the first half (within
// the kernel, without passing through this process).
constexpr size_t kSplitWriteAt = 2000;

// Writes the records [from, to) to `fd`, each after a comma.
bool write_tail(int fd, NoteMap::const_iterator from, NoteMap::const_iterator to) {
  JsonWriter w(write_to_fd, &fd);
  for (auto it = from; it != to; ++it) {
    w.ch(',');
    write_note(w, it->second);
  }
  w.raw("]}");
  return w.finish();
}

// Appends the whole of `from` (an unnamed file just written) to `to`.
bool append_file(int from, int to) {
  off_t offset = 0;
  while (true) {
    ssize_t n = ::copy_file_range(from, &offset, to, nullptr, 1 << 30, 0);
    if (n == 0) return true;
    if (n > 0) continue;
    if (errno == EINTR) continue;
    break;  // not supported here: copy through a buffer
  }
  std::vector<char> buf(1 << 20);
  while (true) {
    ssize_t n = ::pread(from, buf.data(), buf.size(), offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    offset += n;
    if (!write_to_fd(&to, std::string_view(buf.data(), static_cast<size_t>(n)))) return false;
  }
}

bool write_all(int fd, const NoteMap& notes, const std::filesystem::path& folder) {
  if (notes.size() >= kSplitWriteAt) {
    int part = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (part >= 0) {
      const auto middle = std::next(notes.begin(), static_cast<ptrdiff_t>(notes.size() / 2));
      bool tail_ok = false;
      std::thread tail;
      try {
        tail = std::thread([&] { tail_ok = write_tail(part, middle, notes.end()); });
      } catch (const std::system_error&) {
        ::close(part);
        part = -1;
      }
      if (part >= 0) {
        JsonWriter w(write_to_fd, &fd);
        w.raw("{\"version\":1,\"notes\":[");
        for (auto it = notes.begin(); it != middle; ++it) {
          if (it != notes.begin()) w.ch(',');
          write_note(w, it->second);
        }
        bool ok = w.finish();
        tail.join();
        ok = ok && tail_ok && append_file(part, fd);
        ::close(part);
        return ok;
      }
    }
  }
  JsonWriter w(write_to_fd, &fd);
  return write_document(w, notes);
}

}  // namespace

namespace {

// Writes the cache file through its temporary sibling, the document written
// to the open file by `fill`; see write_note_cache.
template <class Fill>
bool write_cache_with(const std::filesystem::path& cache_file, FileStamp* stamp, Fill&& fill) {
  const auto tmp = note_cache_temp(cache_file);
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = fill(fd);
  // The rename keeps the file's identity and time, so this is the version
  // that ends up under the name.
  struct stat st;
  if (ok && stamp) ok = ::fstat(fd, &st) == 0;
  // The rename replaces the file in one step, so a crashing program leaves
  // the old file or the whole new one. The data is not forced to disk first:
  // the cache is derived data rewritten after every watcher batch (tens of
  // megabytes on a large vault), and a file torn by a power loss is rejected
  // by the reader, which then rebuilds the index from the notes.
  if (::close(fd) != 0) ok = false;
  if (!ok || ::rename(tmp.c_str(), cache_file.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  if (stamp) *stamp = stamp_of(st);
  return true;
}

}  // namespace

bool write_note_cache(const NoteMap& notes, const std::filesystem::path& cache_file, FileStamp* stamp) {
  return write_cache_with(cache_file, stamp,
                          [&](int fd) { return write_all(fd, notes, cache_file.parent_path()); });
}

}  // namespace ondrix::vault
