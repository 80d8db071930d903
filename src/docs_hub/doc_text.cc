#include "docs_hub/doc_text.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "platform/regular_file.h"
#include "util/unicode_text.h"
#include "util/utf8.h"

namespace ondrix::docs_hub {

std::optional<std::string> read_prefix_fd(int fd, uint64_t size, size_t max_bytes, std::string* error,
                                          bool* truncated) {
  // One byte more than asked tells whether the file goes on (a file may grow
  // after its size was read).
  const size_t extra = truncated ? 1 : 0;
  const size_t want = size < max_bytes ? static_cast<size_t>(size) + extra : max_bytes + extra;
  std::string bytes(want, '\0');
  const long n = platform::read_fully(fd, bytes.data(), want);
  if (n < 0) {
    if (error) *error = std::generic_category().message(errno);
    return std::nullopt;
  }
  bytes.resize(static_cast<size_t>(n));
  if (truncated) *truncated = bytes.size() > max_bytes;
  if (bytes.size() > max_bytes) bytes.resize(max_bytes);
  return bytes;
}

std::optional<std::string> read_prefix(const std::filesystem::path& path, size_t max_bytes,
                                       std::string* error, bool* truncated) {
  struct stat st{};
  errno = 0;
  platform::UniqueFd fd = platform::open_regular_file(path.c_str(), st);
  if (!fd.valid()) {
    if (error) *error = errno != 0 ? std::generic_category().message(errno) : "not a regular file";
    return std::nullopt;
  }
  return read_prefix_fd(fd.get(), static_cast<uint64_t>(st.st_size), max_bytes, error, truncated);
}

namespace {

// Offset of the first byte that does not start a valid UTF-8 sequence;
// text.size() when there is none.
// performance-critical: runs over the head of most documents of a scan, so
// the common two- and three-byte forms are checked inline.
size_t first_invalid(std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  auto cont = [&](size_t k) { return k < n && (s[k] & 0xC0) == 0x80; };
  size_t i = 0;
  while (i < n) {
    const unsigned char c = s[i];
    if (c < 0x80) {
      i += first_non_ascii(text.data() + i, n - i);
    } else if (c >= 0xC2 && c <= 0xDF && cont(i + 1)) {
      i += 2;
    } else if (((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) && cont(i + 1) && cont(i + 2)) {
      i += 3;
    } else {
      const size_t len = utf8_sequence_at(text, i);
      if (len == 0) return i;
      i += len;
    }
  }
  return n;
}

std::optional<std::string> decoded_head(std::optional<std::string> bytes) {
  if (!bytes) return std::nullopt;
  // A head cut inside a character is the common case: only what follows the
  // first bad byte is rebuilt.
  const size_t bad = first_invalid(*bytes);
  if (bad < bytes->size()) {
    std::string rest = sanitize_utf8(std::string_view(*bytes).substr(bad));
    bytes->resize(bad);
    bytes->append(rest);
  }
  return bytes;
}

}  // namespace

std::optional<std::string> read_head(const std::filesystem::path& path) {
  return decoded_head(read_prefix(path, kHeadBytes));
}

std::optional<std::string> read_head_at(int dir, const char* name) {
  struct stat st{};
  int error = 0;
  platform::UniqueFd fd = platform::open_regular_file_at(dir, name, 0, st, error);
  if (!fd.valid()) return std::nullopt;
  return read_head_fd(fd.get(), static_cast<uint64_t>(st.st_size));
}

std::optional<std::string> read_head_fd(int fd, uint64_t size) {
  return decoded_head(read_prefix_fd(fd, size, kHeadBytes, nullptr, nullptr));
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
  out.reserve(std::min(text.size(), limit * 2));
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
      const char c = text[i];
      const auto byte = static_cast<unsigned char>(c);
      if (byte < 0x80) {
        // ASCII, the common case, one byte at a time.
        if (c == ' ' || (byte >= 9 && byte <= 13)) break;
        if (c != '#' && c != '*' && c != '`') {
          out += c;
          ++chars;
        }
        ++i;
        continue;
      }
      if (leading_space_length(text.substr(i)) > 0) break;
      const size_t len = utf8_sequence_length(byte);
      out.append(text.substr(i, std::min(len, text.size() - i)));
      ++chars;
      i += len;
    }
  }
  return out;
}

}  // namespace ondrix::docs_hub
