#include "vault/note_file.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include "platform/regular_file.h"

namespace ondrix::vault {

std::optional<NoteFile> read_note_file(const char* path, uint64_t max_bytes) {
  struct stat st;
  const platform::UniqueFd fd = platform::open_regular_file(path, st);
  if (!fd.valid()) return std::nullopt;
  NoteFile f;
  f.size = static_cast<uint64_t>(st.st_size);
  f.mtime = st.st_mtim.tv_sec < 0 ? 0 : static_cast<uint64_t>(st.st_mtim.tv_sec);
  if (f.size <= max_bytes) {
    f.bytes.resize(f.size);
    const long got = platform::read_fully(fd.get(), f.bytes.data(), f.bytes.size());
    if (got < 0) return std::nullopt;
    f.bytes.resize(static_cast<size_t>(got));
  }
  return f;
}

std::optional<FileBuffer> FileBuffer::read(const char* path) {
  struct stat st;
  const platform::UniqueFd fd = platform::open_regular_file(path, st);
  if (!fd.valid()) return std::nullopt;
  const size_t size = static_cast<size_t>(st.st_size);
  // Anonymous pages rather than a mapping of the file: a file truncated by
  // someone else meanwhile cannot then fault the reader.
  char* data = nullptr;
  if (size > 0) {
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return std::nullopt;
    data = static_cast<char*>(p);
  }
  const long got = platform::read_fully(fd.get(), data, size);
  if (got < 0) {
    if (data) ::munmap(data, size);
    return std::nullopt;
  }
  return FileBuffer(data, static_cast<size_t>(got), size);
}

FileBuffer::FileBuffer(FileBuffer&& other) noexcept
    : data_(other.data_), size_(other.size_), mapped_(other.mapped_) {
  other.data_ = nullptr;
  other.size_ = other.mapped_ = 0;
}

FileBuffer& FileBuffer::operator=(FileBuffer&& other) noexcept {
  if (this != &other) {
    if (data_) ::munmap(data_, mapped_);
    data_ = other.data_;
    size_ = other.size_;
    mapped_ = other.mapped_;
    other.data_ = nullptr;
    other.size_ = other.mapped_ = 0;
  }
  return *this;
}

FileBuffer::~FileBuffer() {
  if (data_) ::munmap(data_, mapped_);
}

void FileBuffer::release(size_t from, size_t to) const {
  if (!data_ || to > size_) return;
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  const size_t first = (from + page - 1) / page * page, last = to / page * page;
  if (first < last) ::madvise(data_ + first, last - first, MADV_DONTNEED);
}

}  // namespace ondrix::vault
