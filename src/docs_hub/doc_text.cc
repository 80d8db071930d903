#include "docs_hub/doc_text.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "platform/regular_file.h"
#include "util/unicode_text.h"
#include "util/utf8.h"

namespace ondrix::docs_hub {

std::optional<std::string> read_prefix(const std::filesystem::path& path, size_t max_bytes,
                                       std::string* error, bool* truncated) {
  struct stat st{};
  errno = 0;
  platform::UniqueFd fd = platform::open_regular_file(path.c_str(), st);
  if (!fd.valid()) {
    if (error) *error = errno != 0 ? std::generic_category().message(errno) : "not a regular file";
    return std::nullopt;
  }
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  // One byte more than asked tells whether the file goes on.
  const size_t want = size < max_bytes ? static_cast<size_t>(size) + 1 : max_bytes + 1;
  std::string bytes(want, '\0');
  const long n = platform::read_fully(fd.get(), bytes.data(), want);
  if (n < 0) {
    if (error) *error = std::generic_category().message(errno);
    return std::nullopt;
  }
  bytes.resize(static_cast<size_t>(n));
  if (truncated) *truncated = bytes.size() > max_bytes;
  if (bytes.size() > max_bytes) bytes.resize(max_bytes);
  return bytes;
}

std::optional<std::string> read_head(const std::filesystem::path& path) {
  auto bytes = read_prefix(path, kHeadBytes);
  if (!bytes) return std::nullopt;
  if (is_valid_utf8(*bytes)) return bytes;
  return sanitize_utf8(*bytes);
}

std::string first_heading(std::string_view text) {
  size_t pos = 0;
  for (int line_no = 0; line_no < 100 && pos <= text.size(); ++line_no) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = trim_unicode(text.substr(pos, end - pos));
    if (line.starts_with("# ") || line.starts_with("## ")) {
      const size_t hashes = line.find_first_not_of('#');
      const std::string_view rest = trim_unicode(line.substr(hashes));
      if (!rest.empty()) return std::string(rest);
    }
    if (end == text.size()) break;
    pos = end + 1;
  }
  return {};
}

std::string text_summary(std::string_view text, size_t limit) {
  std::string out;
  size_t chars = 0;
  bool first_word = true;
  size_t i = 0;
  while (i < text.size() && chars < limit) {
    i += leading_space_length(text.substr(i));
    if (i >= text.size()) break;
    if (!first_word) {
      out += ' ';
      ++chars;
    }
    first_word = false;
    // One word: up to the next white space.
    while (i < text.size() && chars < limit) {
      const size_t space = leading_space_length(text.substr(i));
      if (space > 0) break;
      const size_t len = utf8_sequence_length(static_cast<unsigned char>(text[i]));
      const char c = text[i];
      if (c != '#' && c != '*' && c != '`') {
        out.append(text.substr(i, std::min(len, text.size() - i)));
        ++chars;
      }
      i += len;
    }
  }
  return out;
}

}  // namespace ondrix::docs_hub
