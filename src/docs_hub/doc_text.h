#pragma once
// The text routines of the docs hub: bounded reads of a document's start and
// the heading and summary taken from it.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ondrix::docs_hub {

inline constexpr size_t kHeadBytes = 8192;

// Up to `max_bytes` bytes from the start of the regular file at `path`
// (links followed), as raw bytes; `truncated` tells whether the file is
// longer. A folder, pipe or device is refused without reading it. On failure
// nullopt, with the system's error text in `error` when asked for.
std::optional<std::string> read_prefix(const std::filesystem::path& path, size_t max_bytes,
                                       std::string* error = nullptr, bool* truncated = nullptr);
// The same from a regular file already open, of `size` bytes.
std::optional<std::string> read_prefix_fd(int fd, uint64_t size, size_t max_bytes, std::string* error = nullptr,
                                          bool* truncated = nullptr);

// The first 8192 bytes, decoded as UTF-8 with invalid sequences replaced;
// nullopt when the file cannot be opened or read.
std::optional<std::string> read_head(const std::filesystem::path& path);
// The same for the entry `name` of the open folder `dir`.
std::optional<std::string> read_head_at(int dir, const char* name);
// The same from a file already open, of `size` bytes.
std::optional<std::string> read_head_fd(int fd, uint64_t size);

// The first line among the first 100 that, trimmed, begins with "# " or
// "## ", without its leading "#" characters and trimmed; "" when there is
// none (or it is empty).
std::string first_heading(std::string_view text);

// The words of `text` joined by single spaces, with every "#", "*" and "`"
// removed, cut to `limit` characters.
std::string text_summary(std::string_view text, size_t limit);

}  // namespace ondrix::docs_hub
