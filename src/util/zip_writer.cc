/*
 * Builds an archive beside its target under a temporary name and puts it in place as the last
 * step. Adding an entry keeps its bytes here and hands libzip a pointer to them; libzip reads them
 * when the archive is closed, so they must outlive that call. Committing first closes the archive,
 * then renames or links it, and the destructor removes the temporary file unless a commit got that
 * far.
 */
#include "util/zip_writer.h"

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <system_error>

namespace ondrix {
namespace {

namespace fs = std::filesystem;

std::string sys_text(int err) { return std::generic_category().message(err); }

// The end record of an archive without entries; libzip writes no file at all
// for an empty archive.
constexpr char kEmptyArchive[22] = {'P', 'K', 5, 6};

// write may accept fewer bytes than asked, so the loop goes on from where it stopped; a signal
// before the first byte (EINTR) is simply tried again.
void write_all(int fd, const char* p, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      throw ZipError(sys_text(errno));
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
}

}  // namespace

ZipWriter::ZipWriter(fs::path target, std::optional<int64_t> fixed_time)
    : target_(std::move(target)), fixed_time_(fixed_time) {
  temp_ = target_.parent_path() / ("." + target_.filename().string() + ".tmp");
  // Creating the file here reports an unwritable folder before any work.
  const int fd = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) throw ZipError(sys_text(errno));
  ::close(fd);
  int err = 0;
  archive_ = zip_open(temp_.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (archive_ == nullptr) {
    zip_error_t ze;
    zip_error_init_with_code(&ze, err);
    std::string text = zip_error_strerror(&ze);
    zip_error_fini(&ze);
    ::unlink(temp_.c_str());
    throw ZipError(text);
  }
}

ZipWriter::~ZipWriter() {
  if (!committed_) discard();
}

void ZipWriter::discard() {
  if (archive_ != nullptr) zip_discard(archive_);
  archive_ = nullptr;
  ::unlink(temp_.c_str());
}

void ZipWriter::add(const std::string& name, std::string bytes) {
  if (archive_ == nullptr) throw ZipError("archive already finished");
  // A deque leaves its existing strings where they are on push_back, so pointers libzip holds for
  // earlier entries stay valid; a vector could move them. The final 0 below keeps libzip from
  // freeing the bytes.
  data_.push_back(std::move(bytes));
  const std::string& held = data_.back();
  zip_source_t* src = zip_source_buffer(archive_, held.data(), held.size(), 0);
  if (src == nullptr) throw ZipError(zip_strerror(archive_));
  const zip_int64_t index = zip_file_add(archive_, name.c_str(), src, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    // libzip takes over the source only when the add succeeds.
    zip_source_free(src);
    throw ZipError(zip_strerror(archive_));
  }
  const auto i = static_cast<zip_uint64_t>(index);
  if (zip_set_file_compression(archive_, i, ZIP_CM_DEFLATE, 0) != 0)
    throw ZipError(zip_strerror(archive_));
  if (fixed_time_ && zip_file_set_mtime(archive_, i, static_cast<time_t>(*fixed_time_), 0) != 0)
    throw ZipError(zip_strerror(archive_));
  ++entries_;
}

void ZipWriter::finish() {
  // After a commit that failed at the target, the next one goes straight to the rename or link.
  if (finished_) return;
  if (entries_ == 0) {
    zip_discard(archive_);
    archive_ = nullptr;
    const int fd = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) throw ZipError(sys_text(errno));
    try {
      write_all(fd, kEmptyArchive, sizeof kEmptyArchive);
    } catch (...) {
      ::close(fd);
      throw;
    }
    if (::close(fd) != 0) throw ZipError(sys_text(errno));
  } else {
    // A failed close leaves the handle open, so its error text can be read and the destructor can
    // still discard it.
    if (zip_close(archive_) != 0) throw ZipError(zip_strerror(archive_));
    archive_ = nullptr;
  }
  data_.clear();
  finished_ = true;
}

void ZipWriter::commit(bool replace) {
  finish();
  if (replace) {
    if (::rename(temp_.c_str(), target_.c_str()) != 0) throw ZipError(sys_text(errno));
  } else {
    // A hard link never replaces what is already there.
    if (::link(temp_.c_str(), target_.c_str()) != 0) {
      // Saved first, because building the message could change errno.
      const int err = errno;
      throw ZipError(sys_text(err), err == EEXIST);
    }
    ::unlink(temp_.c_str());
  }
  committed_ = true;
}

}  // namespace ondrix
