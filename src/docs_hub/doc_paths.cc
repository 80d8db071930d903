/*
 * Checks vault paths by name in guarded_path, and in read_doc_prefix opens files relative to a
 * root descriptor without relying on that check.
 */
#include "docs_hub/doc_paths.h"

#include "app/command_error.h"
#include "docs_hub/doc_text.h"
#include "vault/paths.h"
#include "vault/rooted_files.h"

namespace ondrix::docs_hub {

std::filesystem::path guarded_path(const std::filesystem::path& root, const std::string& rel,
                                   bool follow_last) {
  auto path = vault::resolve_in_vault(root, rel);
  if (!vault::real_location_in_vault(root, path, follow_last)) throw CommandError("非法路径：" + rel);
  return path;
}

std::optional<std::string> read_doc_prefix(const std::filesystem::path& root, const std::string& rel,
                                           size_t max_bytes, std::string* error, bool* truncated) {
  try {
    const auto inside = vault::try_relative_in_vault(rel);
    if (!inside) throw vault::PathEscape();
    struct stat st{};
    // The temporary root descriptor closes after this statement; the file's own stays usable. `st`
    // is filled by the open, so the size below belongs to this file.
    const auto fd = vault::open_file_beneath(vault::open_vault_root(root).get(), *inside, st);
    return read_prefix_fd(fd.get(), static_cast<uint64_t>(st.st_size), max_bytes, error, truncated);
  } catch (const vault::FsError& e) {
    // The reason is passed on only if the caller gave somewhere to put it.
    if (error) *error = e.what();
    return std::nullopt;
  }
}

}  // namespace ondrix::docs_hub
