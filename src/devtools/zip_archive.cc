/*
 * Registers entries with libzip and writes them to a ".part" file beside the target, which is then
 * renamed over it. add() only queues an entry; its bytes are read when commit() closes the
 * archive, so data_ has to outlive that close. A failed step throws ZipError, and the destructor
 * discards whatever was not committed.
 */
#include "devtools/zip_archive.h"

#include <zip.h>

#include <system_error>

namespace ondrix::devtools {
namespace {

// DOS date of 1980-01-01 (day 1, month 1, year 0) at 00:00:00.
constexpr zip_uint16_t kDosTime = 0;
// Packed as year << 9, month << 5 and day: 0 + 32 + 1 = 33.
constexpr zip_uint16_t kDosDate = (1 << 5) | 1;

std::string open_error_text(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

}  // namespace

ZipArchive::ZipArchive(std::filesystem::path target) : target_(std::move(target)) {
  temp_ = target_;
  temp_ += ".part";
  int code = 0;
  archive_ = zip_open(temp_.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (!archive_) throw ZipError(open_error_text(code));
}

ZipArchive::~ZipArchive() {
  if (!committed_) discard();
}

void ZipArchive::discard() {
  if (archive_) zip_discard(archive_);
  archive_ = nullptr;
  std::error_code ec;
  std::filesystem::remove(temp_, ec);
}

void ZipArchive::add(const std::string& name, std::string data) {
  // The source keeps a pointer into this string, and a deque does not move its elements when it
  // grows.
  const std::string& bytes = data_.emplace_back(std::move(data));
  zip_source_t* source = zip_source_buffer(archive_, bytes.data(), bytes.size(), 0);
  if (!source) throw ZipError(zip_strerror(archive_));
  const zip_int64_t index = zip_file_add(archive_, name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
  if (index < 0) {
    // libzip takes over the source only when zip_file_add succeeds.
    zip_source_free(source);
    throw ZipError(zip_strerror(archive_));
  }
  const auto i = static_cast<zip_uint64_t>(index);
  if (zip_set_file_compression(archive_, i, ZIP_CM_DEFLATE, 0) != 0 ||
      zip_file_set_dostime(archive_, i, kDosTime, kDosDate, 0) != 0)
    throw ZipError(zip_strerror(archive_));
}

void ZipArchive::commit() {
  if (zip_close(archive_) != 0) throw ZipError(zip_strerror(archive_));
  // zip_close has freed the handle; after a failed rename, discard() must only remove the
  // temporary file.
  archive_ = nullptr;
  data_.clear();
  std::error_code ec;
  std::filesystem::rename(temp_, target_, ec);
  if (ec) throw ZipError(ec.message());
  committed_ = true;
}

}  // namespace ondrix::devtools
