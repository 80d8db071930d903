/*
 * Turns the file and symbol maps into one JSON text and back, and puts that text on disk. The
 * writer has a single fixed form. parse_cache first tries CanonicalReader, which accepts just that
 * form, and falls back to Reader, which allows white space, another key order and unknown keys.
 * The literals in serialize_cache_into and put_symbol must therefore change together with those in
 * CanonicalReader, or the fast path stops matching. A failed parse leaves both maps empty, so a
 * caller never sees half an index.
 */
#include "code_index/cache.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <system_error>

#include "util/atomic_file.h"
#include "util/json_string.h"
#include "util/utf8.h"

namespace ondrix::code_index {
namespace {

// --- writing ----------------------------------------------------------------

void put_number(std::string& out, uint64_t v) {
  // The largest 64-bit value, 18446744073709551615, has 20 digits, so the conversion cannot run
  // out of room and its error needs no check.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// The cast matters where char is signed: bytes of non-ASCII UTF-8 would be negative there, count
// as below 0x20 and send such strings down the escaping path.
bool needs_escape(char c) { return static_cast<unsigned char>(c) < 0x20 || c == '"' || c == '\\'; }

// Most strings need no escape: they are copied as they are, into room the
// reserve made, rather than into room sized for the worst case each time.
void put_string(std::string& out, std::string_view s) {
  if (std::any_of(s.begin(), s.end(), needs_escape)) {
    append_json_string(out, s);
    return;
  }
  out += '"';
  out.append(s);
  out += '"';
}

// The key order is the one symbol_list expects, and a symbol without a container gets an explicit
// null, not a missing key.
void put_symbol(std::string& out, const Symbol& s) {
  out += "{\"kind\":";
  put_string(out, s.kind);
  out += ",\"name\":";
  put_string(out, s.name);
  out += ",\"line\":";
  put_number(out, s.line);
  out += ",\"container\":";
  if (s.container)
    put_string(out, *s.container);
  else
    out += "null";
  out += '}';
}

// The document's size when nothing needs escaping, so one reserve holds it.
size_t unescaped_size(const FileMap& files, const SymbolMap& symbols) {
  constexpr size_t kNumbers = 2 * 20;  // two 64-bit numbers at most
  // The fixed text around the two lists takes 37 characters with a one-digit version, so 64 covers
  // it.
  size_t n = 64;
  // The brackets, keys, quotes and commas of one entry come to 34 characters, within the 40
  // allowed; the two numbers are counted apart.
  for (const auto& [path, e] : files) n += path.size() + e.name.size() + 40 + kNumbers;
  for (const auto& [path, fs] : symbols) {
    n += fs.path.size() + 48 + kNumbers;
    // Keys, punctuation, a ten-digit line and a null container make at most 57 characters, so 64
    // is enough.
    for (const auto& s : fs.symbols)
      n += s.kind.size() + s.name.size() + (s.container ? s.container->size() : 0) + 64;
  }
  return n;
}

// --- reading ----------------------------------------------------------------

// A strict JSON reader for the cache's shape; any surprise makes it fail.
class Reader {
 public:
  explicit Reader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  bool at_end() {
    ws();
    return p_ == end_;
  }

  void ws() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  // White space is skipped even when the character does not match, but the token itself stays
  // unread, so the caller can try something else there.
  bool consume(char c) {
    ws();
    if (p_ == end_ || *p_ != c) return false;
    ++p_;
    return true;
  }

  bool peek(char c) {
    ws();
    return p_ != end_ && *p_ == c;
  }

  // On a mismatch the reader stays at the value, which lets read_symbol go on to try a string.
  bool null() {
    ws();
    if (end_ - p_ < 4 || std::string_view(p_, 4) != "null") return false;
    p_ += 4;
    return true;
  }

  bool string(std::string& out) {
    return consume('"') && read_json_string_rest(p_, end_, out);
  }

  bool number(uint64_t& v) {
    ws();
    if (p_ == end_ || *p_ < '0' || *p_ > '9') return false;
    // from_chars would take 007 as 7, but JSON forbids leading zeros.
    if (*p_ == '0' && p_ + 1 != end_ && p_[1] >= '0' && p_[1] <= '9') return false;
    // A value beyond 64 bits gives an error here and does not wrap.
    auto r = std::from_chars(p_, end_, v);
    if (r.ec != std::errc()) return false;
    p_ = r.ptr;
    // A fraction or an exponent makes it no whole number.
    return p_ == end_ || (*p_ != '.' && *p_ != 'e' && *p_ != 'E');
  }

  // Reads an object, calling field(key) for each key with the reader placed
  // at its value; field must consume the value or return false.
  template <class F>
  bool object(F&& field) {
    if (!consume('{')) return false;
    if (consume('}')) return true;
    std::string key;
    // After a comma another key has to follow, so a trailing comma fails. A repeated key calls
    // field again; what that means is up to the caller.
    do {
      if (!string(key) || !consume(':') || !field(key)) return false;
    } while (consume(','));
    return consume('}');
  }

  template <class F>
  bool array(F&& element) {
    if (!consume('[')) return false;
    if (consume(']')) return true;
    do {
      if (!element()) return false;
    } while (consume(','));
    return consume(']');
  }

  // Skips any JSON value (unknown keys), nesting bounded.
  bool skip(int depth = 0) {
    // The outer value has depth 0, so 256 levels inside it still pass. Each level is a recursive
    // call, and the limit keeps a deeply nested text from using up the stack.
    if (depth > 256) return false;
    ws();
    if (p_ == end_) return false;
    std::string scratch;
    switch (*p_) {
      case '"': return string(scratch);
      case '{': return object([&](const std::string&) { return skip(depth + 1); });
      case '[': return array([&] { return skip(depth + 1); });
      case 't': return word("true");
      case 'f': return word("false");
      case 'n': return word("null");
      default: return any_number();
    }
  }

 private:
  bool word(std::string_view w) {
    if (static_cast<size_t>(end_ - p_) < w.size() || std::string_view(p_, w.size()) != w) return false;
    p_ += w.size();
    return true;
  }

  bool digits() {
    const char* start = p_;
    while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    return p_ != start;
  }

  // Checks the form of a number without keeping its value, so size does not matter. For 01 it
  // reads the 0 and stops; the 1 left over then fails the caller's test for a comma or a closing
  // bracket.
  bool any_number() {
    if (p_ != end_ && *p_ == '-') ++p_;
    if (p_ != end_ && *p_ == '0') {
      ++p_;
    } else if (!digits()) {
      return false;
    }
    if (p_ != end_ && *p_ == '.') {
      ++p_;
      if (!digits()) return false;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (!digits()) return false;
    }
    return true;
  }

  const char* p_;
  const char* end_;
};

bool read_u32(Reader& r, uint32_t& out) {
  uint64_t v;
  // 4294967296 is refused here; the cast below would turn it into 0.
  if (!r.number(v) || v > UINT32_MAX) return false;
  out = static_cast<uint32_t>(v);
  return true;
}

// Kind, name and line must all be present, in any order. A container that is missing and one that
// is null both mean none. The flags take the result of each read, so a failed read also ends the
// object.
bool read_symbol(Reader& r, Symbol& s) {
  bool kind = false, name = false, line = false;
  s.container.reset();
  return r.object([&](const std::string& key) {
    if (key == "kind") return kind = r.string(s.kind);
    if (key == "name") return name = r.string(s.name);
    if (key == "line") return line = read_u32(r, s.line);
    if (key == "container") {
      if (r.null()) {
        s.container.reset();
        return true;
      }
      s.container.emplace();
      return r.string(*s.container);
    }
    return r.skip();
  }) && kind && name && line;
}

// An entry is a pair, [path, {name, mtime, size}]. The counter picks the reader for each element:
// a third element fails in the default case, and a lone path fails the final test for two.
bool read_file_entry(Reader& r, std::string& path, CodeFileEntry& entry) {
  int n = 0;
  bool ok = r.array([&] {
    switch (n++) {
      case 0: return r.string(path);
      case 1: {
        bool name = false, mtime = false, size = false;
        return r.object([&](const std::string& key) {
          if (key == "name") return name = r.string(entry.name);
          if (key == "mtime") return mtime = r.number(entry.mtime);
          if (key == "size") return size = r.number(entry.size);
          return r.skip();
        }) && name && mtime && size;
      }
      default: return false;
    }
  });
  return ok && n == 2;
}

bool read_file_symbols(Reader& r, FileSymbols& fs) {
  bool path = false, mtime = false, size = false, symbols = false;
  return r.object([&](const std::string& key) {
    if (key == "path") return path = r.string(fs.path);
    if (key == "mtime") return mtime = r.number(fs.mtime);
    if (key == "size") return size = r.number(fs.size);
    if (key == "symbols") {
      // A repeated key starts the list afresh instead of adding to the first one.
      fs.symbols.clear();
      return symbols = r.array([&] {
        Symbol s;
        if (!read_symbol(r, s)) return false;
        fs.symbols.push_back(std::move(s));
        return true;
      });
    }
    return r.skip();
  }) && path && mtime && size && symbols;
}

// Inserts at the end when keys arrive in order (the cache is written sorted),
// else wherever the key belongs; a repeated key is replaced.
template <class Map, class V>
void put_last_wins(Map& map, std::string key, V value) {
  // The test is strict, so an equal key goes to insert_or_assign; emplace_hint would keep the old
  // value. For keys a, b, b the first two are appended and the third replaces the second.
  if (map.empty() || map.rbegin()->first < key)
    map.emplace_hint(map.end(), std::move(key), std::move(value));
  else
    map.insert_or_assign(std::move(key), std::move(value));
}

// Reads exactly the bytes serialize_cache writes, and nothing else: fixed
// key order, no white space, the writer's escapes and number forms, paths in
// strictly increasing order. It is the fast path for the usual cache, and
// its success proves that serialising the maps again gives the same bytes.
class CanonicalReader {
 public:
  explicit CanonicalReader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  bool read(FileMap& files, SymbolMap& symbols) {
    // The version is part of this literal and is not compared again on this path, so it has to
    // stay equal to kCacheVersion.
    if (!lit("{\"version\":1,\"files\":[")) return false;
    std::string path;
    // A failed lit leaves the position alone, so an empty list can be tried first and the entries
    // after it.
    if (!lit("]")) {
      do {
        CodeFileEntry e;
        if (!lit("[") || !str(path) || !lit(",{\"name\":") || !str(e.name) || !lit(",\"mtime\":") ||
            !num(e.mtime) || !lit(",\"size\":") || !num(e.size) || !lit("}]"))
          return false;
        // Equal or falling paths are refused, as a map could not write them back in that order. It
        // also makes the hint at the end the right place.
        if (!files.empty() && !(files.rbegin()->first < path)) return false;
        files.emplace_hint(files.end(), std::move(path), std::move(e));
      } while (lit(","));
      if (!lit("]")) return false;
    }
    if (!lit(",\"symbols\":[")) return false;
    if (!lit("]")) {
      do {
        FileSymbols fs;
        if (!lit("{\"path\":") || !str(fs.path) || !lit(",\"mtime\":") || !num(fs.mtime) ||
            !lit(",\"size\":") || !num(fs.size) || !lit(",\"symbols\":[") || !symbol_list(fs.symbols) ||
            !lit("}"))
          return false;
        if (!symbols.empty() && !(symbols.rbegin()->first < fs.path)) return false;
        // Copied because the path is kept twice, as the map's key and inside the value that is
        // moved in.
        std::string key = fs.path;
        symbols.emplace_hint(symbols.end(), std::move(key), std::move(fs));
      } while (lit(","));
      if (!lit("]")) return false;
    }
    // Even a newline after the last brace fails here and leaves the text to Reader.
    return lit("}") && p_ == end_;
  }

 private:
  // Starts behind the opening bracket, which the caller has already matched.
  bool symbol_list(std::vector<Symbol>& out) {
    if (lit("]")) return true;
    do {
      Symbol s;
      uint64_t line;
      if (!lit("{\"kind\":") || !str(s.kind) || !lit(",\"name\":") || !str(s.name) || !lit(",\"line\":") ||
          !num(line) || line > UINT32_MAX || !lit(",\"container\":"))
        return false;
      s.line = static_cast<uint32_t>(line);
      if (!lit("null")) {
        s.container.emplace();
        if (!str(*s.container)) return false;
      }
      if (!lit("}")) return false;
      out.push_back(std::move(s));
    } while (lit(","));
    return lit("]");
  }

  bool lit(std::string_view s) {
    if (static_cast<size_t>(end_ - p_) < s.size() || std::memcmp(p_, s.data(), s.size()) != 0) return false;
    p_ += s.size();
    return true;
  }

  bool str(std::string& out) {
    if (p_ == end_ || *p_ != '"') return false;
    ++p_;
    // An escape spelled differently from the writer's would read correctly but not come back as
    // the same bytes, so the string is refused and left to Reader.
    bool as_written = true;
    return read_json_string_rest(p_, end_, out, &as_written) && as_written;
  }

  bool num(uint64_t& v) {
    if (p_ == end_ || *p_ < '0' || *p_ > '9') return false;
    // 007 would be written back as 7, which breaks the promise of equal bytes. A fraction needs no
    // test here, because the literal expected next does not match it.
    if (*p_ == '0' && p_ + 1 != end_ && p_[1] >= '0' && p_[1] <= '9') return false;
    auto r = std::from_chars(p_, end_, v);
    if (r.ec != std::errc()) return false;
    p_ = r.ptr;
    return true;
  }

  const char* p_;
  const char* end_;
};

}  // namespace

std::string serialize_cache(const FileMap& files, const SymbolMap& symbols) {
  std::string out;
  serialize_cache_into(out, files, symbols);
  return out;
}

void serialize_cache_into(std::string& out, const FileMap& files, const SymbolMap& symbols) {
  // Clearing a string ordinarily keeps its memory, so a caller that passes the same one again can
  // save an allocation.
  out.clear();
  out.reserve(unescaped_size(files, symbols));
  // One file and no symbols give
  // {"version":1,"files":[["a.c",{"name":"a.c","mtime":5,"size":9}]],"symbols":[]}.
  out += "{\"version\":";
  put_number(out, kCacheVersion);
  out += ",\"files\":[";
  bool first = true;
  for (const auto& [path, e] : files) {
    if (!first) out += ',';
    first = false;
    out += '[';
    put_string(out, path);
    out += ",{\"name\":";
    put_string(out, e.name);
    out += ",\"mtime\":";
    put_number(out, e.mtime);
    out += ",\"size\":";
    put_number(out, e.size);
    out += "}]";
  }
  out += "],\"symbols\":[";
  first = true;
  for (const auto& [path, fs] : symbols) {
    if (!first) out += ',';
    first = false;
    out += "{\"path\":";
    // The path written is the one in the value, not the map's key. The two have to agree, since
    // both readers rebuild the key from this path.
    put_string(out, fs.path);
    out += ",\"mtime\":";
    put_number(out, fs.mtime);
    out += ",\"size\":";
    put_number(out, fs.size);
    out += ",\"symbols\":[";
    for (size_t i = 0; i < fs.symbols.size(); ++i) {
      if (i) out += ',';
      put_symbol(out, fs.symbols[i]);
    }
    out += "]}";
  }
  out += "]}";
}

// Returns true only for a complete cache of the current version. canonical may be null; when
// given, it becomes true only if the text is byte for byte what serialising the maps would give.
bool parse_cache(std::string_view text, FileMap& files, SymbolMap& symbols, bool* canonical) {
  files.clear();
  symbols.clear();
  if (canonical) *canonical = false;
  // JSON text is UTF-8; checking it once lets strings be copied as they are.
  if (!is_valid_utf8(text)) return false;
  if (CanonicalReader(text).read(files, symbols)) {
    if (canonical) *canonical = true;
    return true;
  }
  // The fast reader may have stored entries before it met a difference, so the second attempt
  // starts from empty maps.
  files.clear();
  symbols.clear();
  Reader r(text);
  bool version_ok = false, have_files = false, have_symbols = false;
  std::string path;
  const bool ok = r.object([&](const std::string& key) {
    if (key == "version") {
      uint64_t v;
      if (!r.number(v)) return false;
      // Another version does not stop the reading; it is turned down at the end with the other
      // conditions, wherever the key stood.
      version_ok = v == kCacheVersion;
      return true;
    }
    if (key == "files") {
      files.clear();
      return have_files = r.array([&] {
        CodeFileEntry entry;
        if (!read_file_entry(r, path, entry)) return false;
        put_last_wins(files, std::move(path), std::move(entry));
        return true;
      });
    }
    if (key == "symbols") {
      symbols.clear();
      return have_symbols = r.array([&] {
        FileSymbols fs;
        if (!read_file_symbols(r, fs)) return false;
        std::string key_path = fs.path;
        put_last_wins(symbols, std::move(key_path), std::move(fs));
        return true;
      });
    }
    return r.skip();
  });
  // Text after the closing brace or a missing section fails the whole cache, as a wrong version
  // does.
  if (ok && r.at_end() && version_ok && have_files && have_symbols) return true;
  files.clear();
  symbols.clear();
  return false;
}

// Writes a temporary file beside the target and renames it over the target. A process opening the
// target meanwhile finds the old file or the new one, not one still being written.
bool write_cache_file(const std::filesystem::path& target, std::string_view text) {
  std::error_code ec;
  // The error is not looked at: if the directory cannot be made, the open below fails and reports
  // it.
  std::filesystem::create_directories(target.parent_path(), ec);
  const auto tmp = temp_sibling(target);
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = true;
  // One write may take fewer bytes than asked, so the loop goes on from done. An interrupted call
  // is repeated; a result of 0 counts as failure, or the loop might not end.
  for (size_t done = 0; ok && done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else done += static_cast<size_t>(n);
  }
  // No fsync: the cache is only a shortcut. A file torn by a crash fails to
  // parse and the index is rebuilt from the files, so durability is not
  // worth the flush on every save.
  if (::close(fd) != 0) ok = false;
  // A failed write or close skips the rename, so the previous cache stays as it was and only the
  // temporary file is removed.
  if (!ok || ::rename(tmp.c_str(), target.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}

}  // namespace ondrix::code_index
