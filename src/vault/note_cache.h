#pragma once
// The note index cache file: {"version":1,"notes":[NoteIndex...]} as compact
// JSON. Read and written with a reader and writer made for this one shape,
// because the file of a large vault holds tens of megabytes and is read on
// every open and written after every watcher batch.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/file_text_json.h"
#include "vault/note_index.h"

namespace ondrix::vault {

inline constexpr uint32_t kNoteCacheVersion = 1;

// The cache document for `notes`, in path order.
std::string note_cache_text(const NoteMap& notes);

// The index stored in a cache document; nullopt when the text is not valid
// JSON of that shape, lacks a field of a record, or its version is not 1.
// Unknown fields are ignored. `canonical` (when given) tells whether the
// text is exactly what note_cache_text writes for the result, so that
// rewriting it would change nothing.
std::optional<NoteMap> parse_note_cache(std::string_view text, bool* canonical = nullptr);

// The notes array of the cache document in `cache_file` ("[" … "]", the
// text of the answer that lists the notes), read in one go; nullopt when the
// file cannot be read or does not have the shape of a cache document.
// `stamp` (when given) receives the version of the file read; with
// `expected`, a file of any other version is not read (nullopt).
std::optional<std::vector<std::uint8_t>> read_note_cache_array(const std::filesystem::path& cache_file,
                                                              FileStamp* stamp = nullptr,
                                                              const FileStamp* expected = nullptr);

// The notes array of the cache document in `cache_file` as a byte range of
// the open file, while the file is still of version `expected`: the answer
// that lists the notes, sent from the file. nullopt when the file is not
// that version or not a cache document.
std::optional<FileText> open_note_cache_array(const std::filesystem::path& cache_file, const FileStamp& expected);

// A cache document parsed by several threads at once: the records are cut
// into pieces at record boundaries, each thread calling help() parses
// pieces until none is left, and finish() joins them. The result equals
// parse_note_cache's (a text that cannot be cut is parsed in one piece).
class NoteCacheParser {
 public:
  // A whole cache document.
  explicit NoteCacheParser(std::string text);
  // The notes array of a cache document, as read_note_cache_array gives it.
  explicit NoteCacheParser(std::vector<std::uint8_t> notes_array);
  ~NoteCacheParser();
  NoteCacheParser(const NoteCacheParser&) = delete;
  NoteCacheParser& operator=(const NoteCacheParser&) = delete;

  // Parses pieces until none is left; safe to call from several threads.
  void help();
  // Once no thread is in help() any more: the index, as parse_note_cache.
  std::optional<NoteMap> finish(bool* canonical = nullptr);

 private:
  struct Piece {
    size_t begin, end;  // a run of whole records in the text
    NoteMap notes;
    bool ok, canonical;
  };
  void cut(size_t begin, size_t end);
  std::string document_;
  std::vector<std::uint8_t> array_;
  std::string_view text_;
  std::vector<Piece> pieces_;
  std::atomic<size_t> next_{0};
  bool in_pieces_ = false;
};

// The temporary sibling a cache file is written through: its extension
// replaced by "json.tmp".
std::filesystem::path note_cache_temp(const std::filesystem::path& cache_file);

// Writes the cache document for `notes` to the temporary sibling and renames
// it over `cache_file`; returns false (leaving `cache_file` as it was) on
// any failure. `stamp` (when given) receives the version written.
bool write_note_cache(const NoteMap& notes, const std::filesystem::path& cache_file, FileStamp* stamp = nullptr);

}  // namespace ondrix::vault
