#pragma once
// Reading a note file whole, as the parser and note search need it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ondrix::vault {

struct NoteFile {
  std::string bytes;  // empty when the file is larger than the limit asked for
  uint64_t size = 0;  // from the metadata
  uint64_t mtime = 0; // whole seconds since 1970-01-01 UTC; 0 when earlier
};

// Opens `path` (links followed) and reads its metadata and, when the size is
// at most `max_bytes`, its bytes (as many as the metadata announced; a file
// shrinking meanwhile ends early). nullopt when it cannot be opened or read,
// or is not a regular file: a folder, pipe or device named like a note is
// never read, so it can neither block nor run on forever.
std::optional<NoteFile> read_note_file(const char* path, uint64_t max_bytes);

// A file's bytes in memory whose pages can be given back as soon as they
// have been used, so that reading a large file (the cache of a large vault)
// does not hold all of it until the end.
class FileBuffer {
 public:
  // nullopt when the file cannot be opened or read, or is not a regular file.
  static std::optional<FileBuffer> read(const char* path);
  FileBuffer(FileBuffer&& other) noexcept;
  FileBuffer& operator=(FileBuffer&& other) noexcept;
  FileBuffer(const FileBuffer&) = delete;
  FileBuffer& operator=(const FileBuffer&) = delete;
  ~FileBuffer();

  std::string_view text() const { return {data_, size_}; }
  // Gives back the whole pages inside [from, to); reading them afterwards
  // gives zero bytes. Calls for disjoint ranges may run at the same time.
  void release(size_t from, size_t to) const;

 private:
  FileBuffer(char* data, size_t size, size_t mapped) : data_(data), size_(size), mapped_(mapped) {}
  char* data_ = nullptr;
  size_t size_ = 0;
  size_t mapped_ = 0;
};

}  // namespace ondrix::vault
