#include "vault/versioned_write.h"

#include <fcntl.h>

#include <cctype>

#include "platform/regular_file.h"
#include "util/sha256.h"
#include "vault/file_ops.h"

namespace ondrix::vault {
namespace {

// A note bigger than this is never compared (nor opened as text by the page).
constexpr size_t kMaxComparedSize = size_t{64} << 20;

bool same_version(std::string_view a, std::string_view b) {
  if (a.empty() || a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// The version on disk now, or empty when the file cannot be read.
std::string disk_version(int folder, const std::string& name) {
  struct stat st{};
  int error = 0;
  const auto fd = platform::open_regular_file_at(folder, name.c_str(), O_NOFOLLOW, st, error);
  if (!fd.valid()) return {};
  std::string content;
  if (platform::read_whole(fd.get(), st, kMaxComparedSize, content) != 0) return {};
  return content_version(content);
}

}  // namespace

std::string content_version(std::string_view content) { return sha256_hex(content); }

bool replace_file_in_if_unchanged(int folder, const std::string& name, std::string_view data,
                                  std::string_view expected) {
  // Cheap refusal first: no temporary file for a write that cannot go ahead.
  if (!same_version(disk_version(folder, name), expected)) return false;
  const int err = platform::replace_regular_file_at(
      folder, name.c_str(), data, [&] { return same_version(disk_version(folder, name), expected); });
  if (err == platform::kNotCurrent) return false;
  if (err) throw FsError(platform::file_error_text(err));
  return true;
}

}  // namespace ondrix::vault
