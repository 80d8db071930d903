#include "vault/note_list_command.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>

#include "app/command_error.h"
#include "util/json_string.h"

namespace ondrix::vault {
namespace {

// Appends to a byte buffer whose room is checked by the caller.
class ListWriter {
 public:
  explicit ListWriter(std::vector<std::uint8_t>& out) : out_(out) {}

  void raw(std::string_view s) {
    const size_t at = grow(s.size());
    std::memcpy(out_.data() + at, s.data(), s.size());
  }
  void str(std::string_view s) {
    const size_t at = grow(json_string_room(s));
    char* begin = reinterpret_cast<char*>(out_.data() + at);
    out_.resize(at + static_cast<size_t>(write_json_string(begin, s) - begin));
  }
  void str_array(const std::vector<std::string>& items) {
    raw("[");
    for (size_t i = 0; i < items.size(); ++i) {
      if (i) raw(",");
      str(items[i]);
    }
    raw("]");
  }
  void uint(uint64_t v) {
    char digits[20];
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, v);
    raw(std::string_view(digits, static_cast<size_t>(end - digits)));
  }

 private:
  // Extends the buffer by `n` bytes and returns where they start.
  size_t grow(size_t n) {
    const size_t at = out_.size();
    if (at + n > out_.capacity()) out_.reserve(std::max(out_.capacity() * 2, at + n));
    out_.resize(at + n);
    return at;
  }
  std::vector<std::uint8_t>& out_;
};

// About the length of the answer (exact but for escapes), so it is written
// into one allocation.
size_t estimated_size(const NoteMap& notes) {
  size_t n = 2;
  for (const auto& [path, note] : notes) {
    n += 64 + note.path.size() + note.title.size();
    for (const auto& a : note.aliases) n += 3 + a.size();
    for (const auto& t : note.tags) n += 3 + t.size();
  }
  return n + n / 64;
}

}  // namespace

std::vector<std::uint8_t> note_list_text(const NoteMap& notes) {
  std::vector<std::uint8_t> out;
  out.reserve(estimated_size(notes));
  ListWriter w(out);
  w.raw("[");
  bool first = true;
  for (const auto& [path, note] : notes) {
    w.raw(first ? "{\"path\":" : ",{\"path\":");
    first = false;
    w.str(note.path);
    w.raw(",\"title\":");
    w.str(note.title);
    w.raw(",\"aliases\":");
    w.str_array(note.aliases);
    w.raw(",\"tags\":");
    w.str_array(note.tags);
    w.raw(",\"mtime\":");
    w.uint(note.mtime);
    w.raw("}");
  }
  w.raw("]");
  return out;
}

Json get_note_list_command(AppContext& app, const Args&) {
  return app.state.vault.with([](std::optional<VaultSession>& v) -> Json {
    if (!v) return Json::array();
    return preserialized_json(note_list_text(v->notes));
  });
}

}  // namespace ondrix::vault
