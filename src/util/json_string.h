#pragma once
// JSON strings for the hand-written cache readers and writers, which stay
// off the general JSON library because they run over whole indexes.
#include <cstddef>
#include <string>
#include <string_view>

namespace ondrix {

// Room `write_json_string` may need for `s`: every byte escaped, plus quotes.
constexpr size_t json_string_room(std::string_view s) { return s.size() * 6 + 2; }

// Writes `s` as a JSON string, quotes included, at `out` (which has
// json_string_room(s) bytes) and returns the end. Only the quote, the
// backslash and control characters are escaped; controls without a short
// escape are spelled "\u00xx" in lower-case hex.
char* write_json_string(char* out, std::string_view s);
void append_json_string(std::string& out, std::string_view s);

// Reads what follows "\u" at `p`: four hex digits, and for a leading
// surrogate the "\u" and digits of its trailing half; appends the scalar as
// UTF-8. False, with `p` unspecified, when the escape is malformed.
bool read_json_unicode_escape(const char*& p, const char* end, std::string& out);

// Reads the rest of a JSON string whose opening quote is just before `p`,
// through the closing quote, into `out` (replaced). Raw control characters
// and unknown escapes fail. `as_written` (optional) is cleared when an
// escape is not spelled the way write_json_string spells it.
bool read_json_string_rest(const char*& p, const char* end, std::string& out, bool* as_written = nullptr);

// Whether the four hex digits after "\u" are the way write_json_string
// spells a character (so the text is exactly what the writer produces).
bool is_written_unicode_escape(std::string_view digits);

}  // namespace ondrix
