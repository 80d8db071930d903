#pragma once
// Reading and writing vault files through a handle on the vault's root
// folder: every path is resolved by the kernel beneath that handle in one
// step, so no folder on the way can be swapped for an outward link between
// the check and the use.
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "platform/unique_fd.h"
#include "vault/file_ops.h"

namespace ondrix::vault {

// The path leads out of the vault (through a link), or into a link loop.
class PathEscape : public FsError {
 public:
  PathEscape() : FsError("path leads out of the vault") {}
};

// The file holds more bytes than the reader's cap.
class FileTooLarge : public FsError {
 public:
  explicit FileTooLarge(uint64_t size) : FsError("file too large"), size(size) {}
  uint64_t size;
};

// A handle on the vault's root folder (the root itself may be a link).
platform::UniqueFd open_vault_root(const std::filesystem::path& root);

// Opens the regular file `rel` (as try_relative_in_vault gives it) beneath
// `root` for reading, without blocking on a pipe; `st` receives its stat.
platform::UniqueFd open_file_beneath(int root, const std::string& rel, struct stat& st);

// The whole file `rel` beneath `root`, at most `cap` bytes (FileTooLarge
// carries the size beyond that).
std::string read_file_beneath(int root, const std::string& rel, size_t cap);

// Where a write to `rel` lands: a link at its last component is followed
// (again and again) while it stays inside the vault, so a note reached
// through a link stays a link. "" for the root itself.
std::string follow_last_link(int root, const std::string& rel);

// Opens the folder `rel` beneath `root`, creating every missing level.
platform::UniqueFd make_folders_beneath(int root, std::string_view rel);

// Replaces (or creates) the file `name` in the folder handle `folder`
// atomically; see platform::replace_regular_file_at.
void replace_file_in(int folder, const std::string& name, std::string_view data);

// Opens the existing folder `rel` beneath `root` (links followed while they
// stay inside), for listing and for creating, renaming or removing entries in
// it by name.
platform::UniqueFd open_folder_beneath(int root, const std::string& rel);

// Makes an entry in the folder handle `folder` under the first free name of
// `name`, "stem 2.ext", … "stem 999.ext": `make(candidate)` answers 0, or
// EEXIST to try the next name, or another errno value (thrown as FsError).
// Taken names are found by trying, so no other process can slip in between a
// check and the creation. The name used.
std::string make_under_free_name(int folder, const std::string& name,
                                 const std::function<int(const std::string&)>& make);

// `folder` + "/" + `name`, or `name` for the root ("").
std::string join_relative(const std::string& folder, const std::string& name);

// Splits a relative path into its folder part and its last name.
std::pair<std::string, std::string> split_last(const std::string& rel);

}  // namespace ondrix::vault
