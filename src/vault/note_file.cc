#include "vault/note_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace ondrix::vault {

std::optional<NoteFile> read_note_file(const char* path, uint64_t max_bytes) {
  int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  NoteFile f;
  f.size = static_cast<uint64_t>(st.st_size);
  f.mtime = st.st_mtim.tv_sec < 0 ? 0 : static_cast<uint64_t>(st.st_mtim.tv_sec);
  if (f.size <= max_bytes) {
    f.bytes.resize(f.size);
    size_t got = 0;
    while (got < f.bytes.size()) {
      ssize_t n = ::read(fd, f.bytes.data() + got, f.bytes.size() - got);
      if (n < 0) {
        if (errno == EINTR) continue;
        ::close(fd);
        return std::nullopt;
      }
      if (n == 0) break;
      got += static_cast<size_t>(n);
    }
    f.bytes.resize(got);
  }
  ::close(fd);
  return f;
}

std::optional<FileBuffer> FileBuffer::read(const char* path) {
  int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  const size_t size = static_cast<size_t>(st.st_size);
  // Anonymous pages rather than a mapping of the file: a file truncated by
  // someone else meanwhile cannot then fault the reader.
  const size_t mapped = size == 0 ? 0 : size;
  char* data = nullptr;
  if (mapped > 0) {
    void* p = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) {
      ::close(fd);
      return std::nullopt;
    }
    data = static_cast<char*>(p);
  }
  size_t got = 0;
  while (got < size) {
    ssize_t n = ::read(fd, data + got, size - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      if (data) ::munmap(data, mapped);
      return std::nullopt;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  return FileBuffer(data, got, mapped);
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
