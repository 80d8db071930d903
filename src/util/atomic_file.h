#pragma once
#include <filesystem>
#include <string_view>

namespace ondrix {

enum class FileAccess { Normal, OwnerOnly };

// The sibling used while a file is being replaced: the target with its
// extension replaced by "tmp" ("settings.json" -> "settings.tmp").
std::filesystem::path temp_sibling(const std::filesystem::path& target);

// Writes `text` to the temporary sibling, flushes it to disk and renames it
// over `target`, so a reader (or a crash) sees the old or the new file, never
// a torn one. Returns false on any failure and leaves `target` untouched.
bool write_file_atomic(const std::filesystem::path& target, std::string_view text,
                       FileAccess access = FileAccess::Normal);

}  // namespace ondrix
