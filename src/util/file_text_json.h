#pragma once
// A part of an answer that is a byte range of a file already holding its
// JSON text (the notes array of the note cache). The transports send it from
// the file, so a large answer is neither read into memory nor copied on the
// way out.
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/unique_fd.h"
#include "util/json.h"

namespace ondrix {

struct FileText {
  // Held open: a file renamed over the same name meanwhile leaves these bytes as they are.
  platform::UniqueFd fd;
  uint64_t offset = 0;
  uint64_t length = 0;
};

// Collects the file texts made on this thread while it lives (one command's
// run). A value made in the scope refers to its file text for as long as
// the keeper returned by keep() (or a copy of it) lives; without keep() they
// are closed with the scope.
class FileTextScope {
 public:
  FileTextScope();
  ~FileTextScope();
  FileTextScope(const FileTextScope&) = delete;
  FileTextScope& operator=(const FileTextScope&) = delete;
  // Null when nothing was made.
  std::shared_ptr<const void> keep();

 private:
  friend Json file_text_json(FileText file);
  FileTextScope* outer_;
  std::vector<uint64_t> ids_;
};

// A value that stands for the JSON text in `file`, written by dump_compact
// and write_compact in its place (at any depth of objects, as preserialized
// values). Inside a FileTextScope it refers to the open file; elsewhere the
// text is read at once into a preserialized value. Throws
// std::runtime_error when that read fails.
Json file_text_json(FileText file);
bool is_file_text_json(const Json& value);

// The file text `value` (see is_file_text_json) refers to. Throws
// std::logic_error once nothing keeps it any more: a value outlived its reply.
std::shared_ptr<const FileText> file_text_of(const Json& value);

// write_compact for an `out` that writes to the descriptor `fd`: file texts
// go from their files straight to `fd`, after `out` is flushed. Throws
// std::runtime_error when a file text cannot be sent, with an unknown part
// of the value written.
void write_compact(const Json& value, std::ostream& out, int fd);

// Appends the text's bytes to `out`; throws std::runtime_error when the file
// cannot be read or ends early.
void append_file_text(const FileText& text, std::string& out);
// Writes them to `out` in pieces of bounded size; throws as append_file_text.
void write_file_text(const FileText& text, std::ostream& out);

}  // namespace ondrix
