#include "vault/versioned_write.h"

#include <cctype>
#include <system_error>

#include "platform/os_random.h"
#include "util/sha256.h"
#include "vault/file_ops.h"

namespace ondrix::vault {
namespace {

namespace fs = std::filesystem;

bool same_version(std::string_view a, std::string_view b) {
  if (a.empty() || a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// The version on disk now, or empty when the file cannot be read.
std::string disk_version(const fs::path& path) {
  try {
    return content_version(read_file(path));
  } catch (const FsError&) {
    return {};
  }
}

}  // namespace

std::string content_version(std::string_view content) { return sha256_hex(content); }

bool replace_file_if_unchanged(const fs::path& path, std::string_view data, std::string_view expected) {
  // Cheap refusal first: no temporary file for a write that cannot go ahead.
  if (!same_version(disk_version(path), expected)) return false;
  // Named like the other temporary siblings, which the watcher passes over.
  const fs::path tmp = path.parent_path() / (".ondrix-" + platform::random_hex(8) + ".tmp");
  create_file(tmp, data);
  std::error_code ec;
  const auto perms = fs::status(path, ec).permissions();
  if (!ec) fs::permissions(tmp, perms, ec);
  if (!same_version(disk_version(path), expected)) {
    fs::remove(tmp, ec);
    return false;
  }
  fs::rename(tmp, path, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(tmp, ignored);
    throw FsError(ec.message());
  }
  return true;
}

}  // namespace ondrix::vault
