/*
 * Writes and reads JSON string literals directly on character buffers. The writer copies runs of
 * plain bytes in one go and stops only at bytes marked in a lookup table; the reader likewise
 * appends plain runs and decodes the escapes between them, joining surrogate pairs into one UTF-8
 * character. The reader can also tell whether each escape has the spelling the writer would use.
 * Reading functions advance the caller's pointer as they go, so it is meaningful only after
 * success.
 */
#include "util/json_string.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "util/utf8.h"

namespace ondrix {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// Bytes that a JSON string cannot hold as they are.
struct EscapeTable {
  bool escape[256] = {};
  constexpr EscapeTable() {
    // Bytes from 0x80 up are not marked, so UTF-8 text passes through unchanged and unchecked.
    for (int c = 0; c < 0x20; ++c) escape[c] = true;
    escape[static_cast<unsigned char>('"')] = true;
    escape[static_cast<unsigned char>('\\')] = true;
  }
};
constexpr EscapeTable kEscape;

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool read_hex4(const char*& p, const char* end, uint32_t& out) {
  // Comparing the distance avoids forming a pointer beyond the end of the buffer.
  if (end - p < 4) return false;
  out = 0;
  for (int i = 0; i < 4; ++i) {
    const int v = hex_value(p[i]);
    if (v < 0) return false;
    out = out * 16 + static_cast<uint32_t>(v);
  }
  p += 4;
  return true;
}

bool has_short_escape(uint32_t c) { return c == '\b' || c == '\f' || c == '\n' || c == '\r' || c == '\t'; }

}  // namespace

char* write_json_string(char* out, std::string_view s) {
  *out++ = '"';
  // Start of the plain bytes not yet copied. For a"b, the quote at i = 1 copies "a" and sets run
  // to 2; the copy after the loop then adds "b".
  size_t run = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (!kEscape.escape[c]) continue;
    std::memcpy(out, s.data() + run, i - run);
    out += i - run;
    run = i + 1;
    *out++ = '\\';
    switch (c) {
      case '"': *out++ = '"'; break;
      case '\\': *out++ = '\\'; break;
      case '\b': *out++ = 'b'; break;
      case '\f': *out++ = 'f'; break;
      case '\n': *out++ = 'n'; break;
      case '\r': *out++ = 'r'; break;
      case '\t': *out++ = 't'; break;
      default:
        *out++ = 'u';
        *out++ = '0';
        *out++ = '0';
        *out++ = kHex[c >> 4];
        *out++ = kHex[c & 15];
    }
  }
  if (s.size() > run) std::memcpy(out, s.data() + run, s.size() - run);  // an empty view may have no data
  out += s.size() - run;
  *out++ = '"';
  return out;
}

void append_json_string(std::string& out, std::string_view s) {
  const size_t start = out.size();
  // Grown to the worst case, then cut to the length really written. `s` must not point into `out`,
  // because the resize may move its bytes.
  out.resize(start + json_string_room(s));
  char* end = write_json_string(out.data() + start, s);
  out.resize(static_cast<size_t>(end - out.data()));
}

bool read_json_unicode_escape(const char*& p, const char* end, std::string& out) {
  uint32_t cp;
  if (!read_hex4(p, end, cp)) return false;
  if (cp >= 0xDC00 && cp <= 0xDFFF) return false;  // a lone trailing surrogate
  if (cp >= 0xD800 && cp <= 0xDBFF) {
    uint32_t low;
    if (end - p < 2 || p[0] != '\\' || p[1] != 'u') return false;
    p += 2;
    if (!read_hex4(p, end, low) || low < 0xDC00 || low > 0xDFFF) return false;
    // Each half carries ten bits: for D83D and DE00 this is 0x10000 + 0xF400 + 0x200 = 0x1F600.
    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
  }
  append_utf8(cp, out);
  return true;
}

// `as_written` is only ever cleared here, so the caller has to set it to true beforehand.
bool read_json_string_rest(const char*& p, const char* end, std::string& out, bool* as_written) {
  out.clear();
  for (;;) {
    const char* start = p;
    while (p != end && *p != '"' && *p != '\\' && static_cast<unsigned char>(*p) >= 0x20) ++p;
    out.append(start, p);
    if (p == end || static_cast<unsigned char>(*p) < 0x20) return false;
    // Only a quote or a backslash can be left at this point; the quote ends the string.
    if (*p++ == '"') return true;
    if (p == end) return false;
    switch (*p++) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      // Valid JSON, but the writer never escapes a slash.
      case '/':
        out += '/';
        if (as_written) *as_written = false;
        break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u':
        // Has to look before the next call moves `p`. With fewer than four characters left the
        // view is short, and both checks reject it.
        if (as_written && !is_written_unicode_escape({p, static_cast<size_t>(std::min<ptrdiff_t>(end - p, 4))}))
          *as_written = false;
        if (!read_json_unicode_escape(p, end, out)) return false;
        break;
      default: return false;
    }
  }
}

bool is_written_unicode_escape(std::string_view digits) {
  if (digits.size() != 4 || digits[0] != '0' || digits[1] != '0') return false;
  if (digits[2] != '0' && digits[2] != '1') return false;
  const char low = digits[3];
  const bool lower_hex = (low >= '0' && low <= '9') || (low >= 'a' && low <= 'f');
  // Characters with a short escape do not count: "001f" is accepted, "000a" is not because the
  // writer uses \n, and "001F" fails for its capital.
  return lower_hex && !has_short_escape(static_cast<uint32_t>((digits[2] - '0') * 16 + hex_value(low)));
}

}  // namespace ondrix
