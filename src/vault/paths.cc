/*
 * Checks and reshapes path text for the vault. A lexical guard refuses relative paths that could
 * climb out of the root, while a separate walk over the disk follows symbolic links to learn where
 * a path really lands; the guard does not see links, so code that must know about them needs both.
 * Paths are split by one helper that drops empty and "." parts, and containment is judged on whole
 * components. The text helpers repair invalid UTF-8 before trimming, because the decoder
 * underneath does no checks of its own.
 */
#include "vault/paths.h"

#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <deque>
#include <vector>

#include "app/command_error.h"
#include "util/utf8.h"

namespace ondrix::vault {
namespace {

namespace fs = std::filesystem;

constexpr int kMaxLinkHops = 40;  // the kernel's own limit for one lookup

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The components of `text` split at every character in `separators`, with
// empty and "." components dropped.
std::vector<std::string_view> components(std::string_view text, std::string_view separators) {
  std::vector<std::string_view> out;
  size_t start = 0;
  // With no separator left, end is the text size and start lands one past it, which ends the loop.
  // "a//./b" gives "a" and "b"; ".." is kept for the caller to judge. The views point into `text`,
  // which must outlive them.
  while (start <= text.size()) {
    size_t end = text.find_first_of(separators, start);
    if (end == std::string_view::npos) end = text.size();
    auto part = text.substr(start, end - start);
    if (!part.empty() && part != ".") out.push_back(part);
    start = end + 1;
  }
  return out;
}

// True when `inner` equals `outer` or lies below it (component by component).
bool is_within(const fs::path& outer, const fs::path& inner) {
  const auto a = components(outer.native(), "/");
  const auto b = components(inner.native(), "/");
  // The size test guards std::equal, which reads as many elements of b as a has. Comparing
  // components keeps /v/notebook from counting as inside /v/note.
  return a.size() <= b.size() && std::equal(a.begin(), a.end(), b.begin());
}

bool exists_no_follow(const fs::path& p) {
  struct stat st;
  // lstat examines the link itself; stat would report a dangling link as missing.
  if (::lstat(p.c_str(), &st) == 0) return true;
  // Anything but "not there" (a permission error, say) counts as taken, so a
  // name that cannot be checked is never reused.
  return errno != ENOENT && errno != ENOTDIR;
}

std::optional<std::string> read_link(const fs::path& p) {
  std::string buf(256, '\0');
  for (;;) {
    ssize_t n = ::readlink(p.c_str(), buf.data(), buf.size());
    if (n < 0) return std::nullopt;
    // readlink cuts a long target without an error, so a completely filled buffer may be
    // incomplete: a 255-byte target is accepted, a 256-byte one is read again with 512 bytes.
    if (static_cast<size_t>(n) < buf.size()) {
      buf.resize(static_cast<size_t>(n));
      return buf;
    }
    buf.resize(buf.size() * 2);
  }
}

// Follows symbolic links along the absolute path `path` the way a lookup by
// the kernel would, including dangling links (to where a create would land).
// Missing components are kept as written. nullopt on a link loop.
std::optional<fs::path> follow_links(const fs::path& path, bool follow_last) {
  std::deque<std::string> todo;
  for (auto part : components(path.native(), "/")) todo.emplace_back(part);
  fs::path cur = "/";
  int hops = 0;
  while (!todo.empty()) {
    std::string part = std::move(todo.front());
    todo.pop_front();
    // The parent of "/" is "/" again, so surplus ".." components stay at the top.
    if (part == "..") {
      cur = cur.parent_path();  // `cur` holds no links, so the lexical parent is the real one
      continue;
    }
    fs::path next = cur / part;
    struct stat st;
    const bool link = ::lstat(next.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    if (!link || (todo.empty() && !follow_last)) {
      cur = std::move(next);
      continue;
    }
    // Counted over the whole walk, not per component: the 41st link gives up, which is what ends a
    // loop such as a -> b -> a.
    if (++hops > kMaxLinkHops) return std::nullopt;
    auto target = read_link(next);
    if (!target) return std::nullopt;
    // A relative target continues from `cur`, still the directory holding the link because `next`
    // was never stored there; an absolute one starts over.
    if (!target->empty() && target->front() == '/') cur = "/";
    const auto parts = components(*target, "/");
    // Pushed in reverse so the target's parts come out in order, ahead of what remained: with a ->
    // x/y and "b" still to do, the queue becomes x, y, b.
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) todo.emplace_front(*it);
  }
  return cur;
}

// Decodes the code point starting at byte `i` of valid UTF-8 `s`.
char32_t decode_at(std::string_view s, size_t i, size_t* len) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const unsigned char c = b(0);
  if (c < 0x80) {
    *len = 1;
    return c;
  }
  if (c < 0xE0) {
    *len = 2;
    return (char32_t(c & 0x1F) << 6) | (b(1) & 0x3F);
  }
  // For example E3 80 80 gives 3 << 12, that is U+3000.
  if (c < 0xF0) {
    *len = 3;
    return (char32_t(c & 0x0F) << 12) | (char32_t(b(1) & 0x3F) << 6) | (b(2) & 0x3F);
  }
  *len = 4;
  return (char32_t(c & 0x07) << 18) | (char32_t(b(1) & 0x3F) << 12) |
         (char32_t(b(2) & 0x3F) << 6) | (b(3) & 0x3F);
}

// The Unicode White_Space property.
bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// `text` (valid UTF-8) without Unicode white space at both ends.
std::string_view trim_unicode_space(std::string_view text) {
  // `end` moves past each character that is not white space, so inner spaces survive: " a b " ends
  // with begin 1 and end 4, giving "a b".
  size_t begin = 0, end = 0, len = 0;
  bool seen_content = false;
  for (size_t i = 0; i < text.size(); i += len) {
    const char32_t c = decode_at(text, i, &len);
    if (is_unicode_space(c)) continue;
    if (!seen_content) begin = i;
    seen_content = true;
    end = i + len;
  }
  return seen_content ? text.substr(begin, end - begin) : std::string_view();
}

}  // namespace

std::optional<fs::path> try_resolve_in_vault(const fs::path& root, std::string_view rel) {
  auto joined = try_relative_in_vault(rel);
  if (!joined) return std::nullopt;
  // Appending an empty path would add a trailing separator to the root.
  return joined->empty() ? root : root / *joined;
}

std::optional<std::string> try_relative_in_vault(std::string_view rel) {
  // Must run before the split, which drops empty parts and would turn "/a" into a plain "a".
  if (!rel.empty() && is_separator(rel.front())) return std::nullopt;
  if (rel.size() >= 2 && is_ascii_letter(rel[0]) && rel[1] == ':') return std::nullopt;
  // A NUL would cut the path short inside the system call, after the checks.
  if (rel.find('\0') != std::string_view::npos) return std::nullopt;
  const auto parts = components(rel, "/\\");
  std::string joined;
  for (auto part : parts) {
    // Refused even where it would stay inside, as in "a/../b"; a name such as "..." passes.
    if (part == "..") return std::nullopt;
    if (!joined.empty()) joined += '/';
    joined += part;
  }
  return joined;
}

fs::path resolve_in_vault(const fs::path& root, std::string_view rel) {
  auto path = try_resolve_in_vault(root, rel);
  if (!path) throw CommandError("非法路径：" + std::string(rel));
  return *path;
}

std::optional<fs::path> real_location_in_vault(const fs::path& root, const fs::path& path,
                                               bool follow_last) {
  std::error_code ec;
  const auto abs_root = fs::absolute(root, ec);
  if (ec) return std::nullopt;
  const auto abs_path = fs::absolute(path, ec);
  if (ec) return std::nullopt;
  // follow_links starts at "/", hence the absolute forms. The root is followed as well, so a vault
  // opened through a link still contains its own files.
  const auto real_root = follow_links(abs_root, true);
  const auto real = follow_links(abs_path, follow_last);
  if (!real_root || !real || !is_within(*real_root, *real)) return std::nullopt;
  return real;
}

std::string vault_relative(const fs::path& root, const fs::path& path) {
  const std::string& text = path.native();
  const auto base = components(root.native(), "/");
  const auto full = components(text, "/");
  // The split loses the leading "/", so without this "v/a" would seem to lie below "/v".
  const bool same_anchor = root.is_absolute() == path.is_absolute();
  std::string out;
  if (same_anchor && base.size() <= full.size() &&
      std::equal(base.begin(), base.end(), full.begin())) {
    for (size_t i = base.size(); i < full.size(); ++i) {
      if (!out.empty()) out += '/';
      out += full[i];
    }
  } else {
    out = text;
  }
  out = sanitize_utf8(out);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

std::string sanitize_name(std::string_view text) {
  std::string name = sanitize_utf8(text);
  // Replacing single bytes is sound because ASCII values never occur inside a multi-byte UTF-8
  // sequence.
  for (auto& c : name) {
    switch (c) {
      case '"': case '*': case '/': case ':': case '<': case '>': case '?': case '\\': case '|':
      case '\0':
        c = '-';
        break;
      default:
        break;
    }
  }
  // Trimming first uncovers dots that stood before final spaces: "Plan. " becomes "Plan." and then
  // "Plan".
  name = std::string(trim_unicode_space(name));
  while (!name.empty() && name.back() == '.') name.pop_back();
  return name.empty() ? "未命名" : name;
}

std::string trim_white_space(std::string_view text) {
  // The trimmed view points into the repaired text, so it is copied before that expression ends.
  return std::string(trim_unicode_space(sanitize_utf8(text)));
}

StemAndExtension split_extension(const std::string& file_name) {
  // Otherwise the last dot, at index 1, would split this into "." and an empty extension.
  if (file_name == "..") return {file_name, std::nullopt};
  const size_t dot = file_name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {file_name, std::nullopt};
  return {file_name.substr(0, dot), file_name.substr(dot + 1)};
}

std::optional<fs::path> unique_path(const fs::path& path) {
  if (!exists_no_follow(path)) return path;
  const auto [stem, extension] = split_extension(path.filename().string());
  // An empty extension still brings its dot back, so "a." becomes "a 2.".
  const std::string ext_text = extension ? "." + *extension : "";
  const auto parent = path.parent_path();
  for (int n = 2; n <= 999; ++n) {
    auto candidate = parent / (stem + " " + std::to_string(n) + ext_text);
    if (!exists_no_follow(candidate)) return candidate;
  }
  return std::nullopt;
}

std::string lower_case(std::string_view text) {
  std::string valid = sanitize_utf8(text);
  if (std::all_of(valid.begin(), valid.end(), [](char c) { return (c & 0x80) == 0; })) {
    for (auto& c : valid)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return valid;
  }
  // GLib hands over a new buffer, which is copied and then released with g_free.
  gchar* lowered = g_utf8_strdown(valid.data(), static_cast<gssize>(valid.size()));
  std::string out(lowered);
  g_free(lowered);
  return out;
}

std::string file_kind(std::string_view name) {
  static constexpr std::array<std::string_view, 9> kImageEndings = {
      ".png", ".jpg", ".jpeg", ".gif", ".webp", ".svg", ".bmp", ".ico", ".avif"};
  // Endings are compared rather than split_extension used, so a file named just ".md" is "md"
  // although it has no extension there.
  const std::string lower = lower_case(name);
  if (lower.ends_with(".md") || lower.ends_with(".markdown")) return "md";
  if (lower.ends_with(".canvas")) return "canvas";
  if (lower.ends_with(".graph")) return "graph";
  for (auto ending : kImageEndings)
    if (lower.ends_with(ending)) return "image";
  return "other";
}

}  // namespace ondrix::vault
