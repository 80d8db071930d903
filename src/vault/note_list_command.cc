#include "vault/note_list_command.h"

#include "vault/json_writer.h"

namespace ondrix::vault {
namespace {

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
  JsonWriter w(append_to_bytes, &out);
  w.ch('[');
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
    w.ch('}');
  }
  w.ch(']');
  w.finish();
  return out;
}

Json get_note_list_command(AppContext& app, const Args&) {
  return app.state.vault.with([](std::optional<VaultSession>& v) -> Json {
    if (!v) return Json::array();
    return preserialized_json(note_list_text(v->notes));
  });
}

}  // namespace ondrix::vault
