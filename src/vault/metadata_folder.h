#pragma once
// The vault's own metadata folder ".ondrix" and the folders below it. They
// are used only when each is a real folder inside the vault: a ".ondrix"
// that is a link (or a file) would carry per-vault files anywhere.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/unique_fd.h"
#include "vault/file_ops.h"

namespace ondrix::vault {

inline constexpr std::string_view kMetadataFolderName = ".ondrix";

// ".ondrix" or a folder below it is a link or not a folder; what() says so.
class NotAMetadataFolder : public FsError {
 public:
  explicit NotAMetadataFolder(const std::string& rel);
};

// Opens "<root>/.ondrix/<sub>" ("" for ".ondrix" itself; "a/b" for deeper
// levels) for listing and for *at calls, following no link below the root.
// Missing levels are created when `create`, else the result is not valid.
// Throws NotAMetadataFolder, or FsError with the system's text.
platform::UniqueFd open_metadata_folder(const std::filesystem::path& root, std::string_view sub,
                                        bool create);

// The file `name` in ".ondrix": a regular file of at most `cap` bytes, read
// without following a link. nullopt when it cannot be read; `missing` then
// says whether it (or ".ondrix") simply does not exist.
std::optional<std::string> read_metadata_file(const std::filesystem::path& root, const std::string& name,
                                              size_t cap, bool& missing);

// Replaces (or creates) ".ondrix/<name>" atomically, making ".ondrix" when
// needed. Throws NotAMetadataFolder, or FsError with the system's text.
void write_metadata_file(const std::filesystem::path& root, const std::string& name, std::string_view text);

// Renames ".ondrix/<from>" to ".ondrix/<to>", replacing it. False when
// `from` is missing; throws as write_metadata_file otherwise.
bool rename_metadata_file(const std::filesystem::path& root, const std::string& from, const std::string& to);

}  // namespace ondrix::vault
