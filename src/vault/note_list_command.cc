#include "vault/note_list_command.h"

#include <string_view>
#include <unordered_map>

#include "vault/json_writer.h"
#include "vault/note_parser.h"

namespace ondrix::vault {
namespace {

// Folders and tags repeat across notes: each is written once, in order of
// first use, and rows name it by its index.
class Table {
 public:
  uint64_t index_of(std::string_view item) {
    auto [it, added] = index_.try_emplace(item, items_.size());
    if (added) items_.push_back(item);
    return it->second;
  }
  const std::vector<std::string_view>& items() const { return items_; }

 private:
  std::unordered_map<std::string_view, uint64_t> index_;
  std::vector<std::string_view> items_;
};

struct Row {
  uint64_t folder;
  std::string_view name;
  const NoteIndex* note;
  bool own_title;  // a title the path does not give
  size_t tags_begin;  // its tags' indexes in the flat list of all rows' tags
  size_t tags_end;
};

void write_row(JsonWriter& w, const Row& row, const std::vector<uint64_t>& tag_ids) {
  const NoteIndex& note = *row.note;
  w.ch('[');
  w.uint(row.folder);
  w.ch(',');
  w.str(row.name);
  w.ch(',');
  w.uint(note.mtime);
  // Everything from the last item that says something on is left out.
  const int last = !note.aliases.empty() ? 3 : row.tags_end > row.tags_begin ? 2 : row.own_title ? 1 : 0;
  if (last >= 1) {
    w.ch(',');
    if (row.own_title)
      w.str(note.title);
    else
      w.null();
  }
  if (last >= 2) {
    w.raw(",[");
    for (size_t i = row.tags_begin; i < row.tags_end; ++i) {
      if (i > row.tags_begin) w.ch(',');
      w.uint(tag_ids[i]);
    }
    w.ch(']');
  }
  if (last >= 3) {
    w.ch(',');
    w.str_array(note.aliases);
  }
  w.ch(']');
}

}  // namespace

std::vector<std::uint8_t> note_list_text(const NoteMap& notes) {
  Table folders;
  Table tags;
  std::vector<Row> rows;
  rows.reserve(notes.size());
  std::vector<uint64_t> tag_ids;
  size_t size = 128;
  for (const auto& [path, note] : notes) {
    const std::string_view p = note.path;
    const size_t slash = p.rfind('/');
    Row row{folders.index_of(slash == std::string_view::npos ? std::string_view() : p.substr(0, slash)),
            slash == std::string_view::npos ? p : p.substr(slash + 1), &note, note.title != note_title(p), tag_ids.size(), 0};
    for (const auto& t : note.tags) tag_ids.push_back(tags.index_of(t));
    row.tags_end = tag_ids.size();
    size += 48 + row.name.size() + (row.own_title ? note.title.size() : 0) + 6 * note.tags.size();
    for (const auto& a : note.aliases) size += 3 + a.size();
    rows.push_back(row);
  }
  for (auto s : folders.items()) size += 3 + s.size();
  for (auto s : tags.items()) size += 3 + s.size();

  std::vector<std::uint8_t> out;
  out.reserve(size + size / 64);  // about the length but for escapes: one allocation
  JsonWriter w(append_to_bytes, &out);
  w.raw(R"({"fields":["folder","name","mtime","title","tags","aliases"],"folders":)");
  w.str_array(folders.items());
  w.raw(R"(,"tags":)");
  w.str_array(tags.items());
  w.raw(R"(,"notes":[)");
  for (size_t i = 0; i < rows.size(); ++i) {
    if (i) w.ch(',');
    write_row(w, rows[i], tag_ids);
  }
  w.raw("]}");
  w.finish();
  return out;
}

Json get_note_list_command(AppContext& app, const Args&) {
  return app.state.vault.with([](std::optional<VaultSession>& v) -> Json {
    if (!v) return Json::array();
    // Made once per version of the index: a page loaded again asks again.
    auto& made = v->note_list;
    if (made.text.empty() || made.generation != v->notes.generation()) {
      made.text = note_list_text(v->notes);
      made.generation = v->notes.generation();
    }
    return preserialized_json(std::vector<std::uint8_t>(made.text));
  });
}

}  // namespace ondrix::vault
