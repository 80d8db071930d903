// The note parser on arbitrary bytes: front matter (YAML), headings, links,
// tags and block ids. Any input must parse without a crash or a hang.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vault/note_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ondrix::vault::NoteIndex note;
  note.path = "fuzz/Note.md";
  note.title = ondrix::vault::note_title(note.path);
  ondrix::vault::parse_note_text(std::string_view(reinterpret_cast<const char*>(data), size), note);
  return 0;
}
