/*
 * Decides by name which entries belong in the code index, reduces file metadata to the form the
 * index compares, and loads file contents. Both meta_of overloads go through mtime_ms, so a time
 * from stat and one from the directory walk round alike and an unchanged file compares equal.
 * ReadBuffer keeps its allocation between reads, so a view taken from it holds only until the next
 * read_file.
 */
#include "code_index/code_files.h"

#include <algorithm>

#include "platform/regular_file.h"
#include "util/unicode_text.h"

namespace ondrix::code_index {

bool is_code_file(std::string_view file_name) {
  // A leading dot with no other dot passes whatever follows, as in ".gitignore"; ".eslintrc.json"
  // goes on and is judged by "json".
  if (file_name.starts_with('.') && file_name.find('.', 1) == std::string_view::npos) return true;
  const size_t dot = file_name.rfind('.');
  // Without a dot the whole name is tested as an extension, so a file called "conf" passes and
  // "makefile" does not. A trailing dot leaves an empty extension, which fails.
  const std::string_view ext_raw =
      dot == std::string_view::npos ? file_name : file_name.substr(dot + 1);
  // The longest accepted extension has 10 letters; longer ASCII ones fail.
  if (ext_raw.empty() || (ext_raw.size() > 10 && is_ascii(ext_raw))) return false;
  const std::string ext = lower_full(ext_raw);
  static constexpr std::string_view kExtensions[] = {
      "c",    "h",    "md",   "js",   "ts",   "py",   "cc",   "sh",   "xml",  "mjs",  "cjs",
      "jsx",  "tsx",  "mts",  "cpp",  "hpp",  "cxx",  "htm",  "vue",  "css",  "sql",  "yml",
      "ini",  "cfg",  "zsh",  "txt",  "log",  "kts",  "bat",  "cmd",  "csv",  "java", "json",
      "html", "scss", "less", "yaml", "toml", "conf", "bash", "svelte", "gradle", "markdown",
      "properties"};
  for (auto e : kExtensions)
    if (ext == e) return true;
  return false;
}

bool is_excluded_name(std::string_view name) {
  static constexpr std::string_view kExcluded[] = {
      "out",          ".git",        "dist",        "venv",
      "build",        ".venv",       ".next",       ".nuxt",
      "target",       "vendor",      ".cache",      ".gradle",
      ".ondrix",      "__pycache__", "node_modules", "$RECYCLE.BIN",
      "bower_components", "cmake-build-debug", "cmake-build-release", "System Volume Information"};
  // The match is exact and case-sensitive: "build" is excluded, "Build" is not.
  for (auto e : kExcluded)
    if (name == e) return true;
  return false;
}

std::string file_name_of(std::string_view rel_path) {
  const size_t slash = rel_path.rfind('/');
  const std::string_view name =
      slash == std::string_view::npos ? rel_path : rel_path.substr(slash + 1);
  return std::string(name.empty() ? rel_path : name);
}

uint64_t mtime_ms(const struct timespec& t) {
  // A negative count would wrap to a huge value in the unsigned cast below.
  if (t.tv_sec < 0) return 0;
  // Fractions are cut, not rounded: 2 s and 345,678,901 ns give 2345.
  return static_cast<uint64_t>(t.tv_sec) * 1000 + static_cast<uint64_t>(t.tv_nsec) / 1'000'000;
}

FileMeta meta_of(const struct stat& st) {
  return {mtime_ms(st.st_mtim), static_cast<uint64_t>(st.st_size)};
}

FileMeta meta_of(const platform::FileInfo& info) {
  return {mtime_ms(timespec{static_cast<time_t>(info.mtime_seconds), static_cast<long>(info.mtime_nanos)}),
          info.size};
}

std::optional<FileMeta> read_meta(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return meta_of(st);
}

void ReadBuffer::reserve(size_t n) {
  if (n <= capacity_) return;
  auto bigger = std::make_unique_for_overwrite<char[]>(n);
  // Only the size_ bytes already read are carried over; the rest of the new block stays
  // uninitialised.
  std::copy(data_.get(), data_.get() + size_, bigger.get());
  data_ = std::move(bigger);
  capacity_ = n;
}

bool ReadBuffer::read_file(const std::string& path, size_t max_bytes) {
  // Emptied first, so a failed open leaves an empty view rather than the previous file's text.
  size_ = 0;
  struct stat st{};
  const platform::UniqueFd fd = platform::open_regular_file(path.c_str(), st);
  if (!fd.valid()) return false;
  // One byte more than the size, so a file read whole is seen to end at once.
  const size_t expected = static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(st.st_size), max_bytes));
  // The extra byte is skipped at the limit, where expected + 1 could also overflow for SIZE_MAX.
  reserve(expected == max_bytes ? expected : expected + 1);
  while (size_ < max_bytes) {
    // Reached when the file is longer than its stat size said. Testing against half the limit
    // keeps the doubling from overflowing: with max_bytes 10000, a capacity of 101 grows to 4096,
    // 8192, then 10000.
    if (size_ == capacity_) reserve(capacity_ > max_bytes / 2 ? max_bytes : std::max<size_t>(capacity_ * 2, 4096));
    // Capacity may exceed max_bytes, through an earlier read or the 4096 minimum, so the limit is
    // applied again here.
    const size_t room = std::min(capacity_, max_bytes) - size_;
    const long n = platform::read_fully(fd.get(), data_.get() + size_, room);
    if (n < 0) {
      size_ = 0;
      return false;
    }
    size_ += static_cast<size_t>(n);
    if (static_cast<size_t>(n) < room) break;  // the file ended before the buffer filled
  }
  return true;
}

}  // namespace ondrix::code_index
