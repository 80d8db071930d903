/*
 * Carries out the page's file requests on the open vault. The commands take their arguments first
 * and do the work inside with_root, which holds the vault lock and supplies the root path. A path
 * from the page is made relative by relative_or_refuse and then opened beneath a handle on the
 * root; later steps use the opened folder's descriptor instead of walking the path again. Failures
 * of file-system steps are turned into CommandError with a prefix naming the step. New names are
 * settled by make_under_free_name, whose callback tries one candidate and returns 0 or an errno
 * value.
 */
#include "vault/file_commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <utility>
#include <vector>

#include "app/command_error.h"
#include "config/settings.h"
#include "platform/beneath.h"
#include "platform/folder_entries.h"
#include "platform/regular_file.h"
#include "platform/trash.h"
#include "util/size_text.h"
#include "util/utf8.h"
#include "vault/file_ops.h"
#include "vault/paths.h"
#include "vault/rooted_files.h"
#include "vault/versioned_write.h"

namespace ondrix::vault {
namespace {

namespace fs = std::filesystem;

constexpr const char* kMissing = "文件不存在";
// A note larger than this is not read whole into memory (nor shown as text).
constexpr size_t kMaxTextFileSize = size_t{64} << 20;
constexpr const char* kChangedOnDisk = "写入失败：文件已在磁盘上被修改，未覆盖";

// Runs `fn` with the open vault's root under the vault lock.
template <class F>
Json with_root(AppContext& app, F&& fn) {
  // The path handed to fn is a temporary that lives for this one call, so fn must not keep a
  // reference to it in anything that outlasts the command.
  return app.state.vault.with([&](std::optional<VaultSession>& v) -> Json {
    if (!v) throw CommandError(kVaultNotOpen);
    return fn(fs::path(v->root));
  });
}

// Runs one file-system step; its failure becomes `prefix` + the system text.
template <class F>
decltype(auto) step(const std::string& prefix, F&& fn) {
  try {
    return std::forward<F>(fn)();
  } catch (const FsError& e) {
    throw CommandError(prefix + e.what());
  }
}

// The page-supplied path as a lookup beneath the root handle; refused like
// resolve_in_vault.
std::string relative_or_refuse(const std::string& rel) {
  auto inside = try_relative_in_vault(rel);
  if (!inside) throw CommandError("非法路径：" + rel);
  return std::move(*inside);
}

// As step(), with a path that leads out of the vault refused like "..".
template <class F>
decltype(auto) beneath_step(const std::string& prefix, const std::string& rel, F&& fn) {
  // PathEscape is handled ahead of FsError so that an escape is reported as a refused path,
  // without the prefix of the step that found it.
  try {
    return std::forward<F>(fn)();
  } catch (const PathEscape&) {
    throw CommandError("非法路径：" + rel);
  } catch (const FsError& e) {
    throw CommandError(prefix + e.what());
  }
}

// Gives the dot back to a split-off extension: "md" becomes ".md", and no extension adds nothing,
// so stem plus this text is a whole name again.
std::string extension_text(const std::optional<std::string>& extension) {
  return extension ? "." + *extension : std::string();
}

// The last component of a native path (empty and "." components skipped);
// empty when there is none or it is "..".
std::string last_component(const std::string& path) {
  std::string last;
  size_t start = 0;
  // With <=, a path that ends in "/" gets one more round with an empty part, which is skipped:
  // "/home/notes.md/" yields "", "home", "notes.md" and "", and the result is "notes.md". A path
  // ending in ".." gives an empty string, not the folder before it.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    auto part = path.substr(start, end - start);
    if (!part.empty() && part != ".") last = part;
    start = end + 1;
  }
  return last == ".." ? "" : last;
}

// Fourteen digits, such as 20250301091502, in local time. Two calls within the same second give
// the same text, so a caller that needs distinct names has to resolve the clash itself.
std::string local_timestamp() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d%H%M%S", &tm);
  return buf;
}

// "/" characters removed from both ends.
std::string trim_slashes(std::string text) {
  // For "/a/b//" the first other character is at 1 and the last at 3, so three characters, "a/b",
  // remain. Text made of slashes alone has no such position and is answered before the
  // subtraction.
  const size_t begin = text.find_first_not_of('/');
  if (begin == std::string::npos) return "";
  return text.substr(begin, text.find_last_not_of('/') - begin + 1);
}

// One file of the listing: its path relative to the vault root, its modification time in whole
// seconds, and its kind. The time is 0 when it cannot be read or is not after 1970-01-01 UTC.
struct Stamp {
  std::string path;
  uint64_t mtime;
  std::string kind;
};

// Depth first in directory order, links never followed; hidden entries,
// "node_modules" and "Thumbs.db" are skipped with everything below them.
void collect_stamps(const fs::path& root, const fs::path& dir, std::vector<Stamp>& out) {
  // A folder that cannot be opened or read to its end stops the walk of that folder alone; what
  // was collected so far stays in the result and no error reaches the caller.
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.starts_with('.') || name == "node_modules" || name == "Thumbs.db") continue;
    std::error_code type_ec;
    // symlink_status describes the link itself, so a link matches neither branch below. That also
    // keeps a link to a parent folder from sending the recursion round in circles.
    const auto type = it->symlink_status(type_ec).type();
    if (type_ec) continue;
    if (type == fs::file_type::directory) {
      collect_stamps(root, it->path(), out);
    } else if (type == fs::file_type::regular) {
      // Files of kind "other" are left out here, while list_dir_command lists them.
      auto kind = file_kind(name);
      if (kind == "other") continue;
      struct stat st;
      uint64_t mtime = 0;
      if (::lstat(it->path().c_str(), &st) == 0 && st.st_mtim.tv_sec > 0)
        mtime = static_cast<uint64_t>(st.st_mtim.tv_sec);
      out.push_back({vault_relative(root, it->path()), mtime, std::move(kind)});
    }
  }
}

}  // namespace

Json read_text_file_command(AppContext& app, const Args& args) {
  const auto rel = args.str("path");
  return with_root(app, [&](const fs::path& root) -> Json {
    const auto inside = relative_or_refuse(rel);
    auto text = beneath_step("读取失败：", rel, [&] {
      try {
        // The handle from open_vault_root is a temporary that stays open until the end of this
        // full expression, so its descriptor is valid throughout the read.
        return read_file_beneath(open_vault_root(root).get(), inside, kMaxTextFileSize);
      } catch (const FileTooLarge& e) {
        // Caught inside the lambda because FileTooLarge carries the size that the message shows;
        // the handlers in beneath_step would not use it.
        throw CommandError("文件过大：" + size_text(e.size));
      }
    });
    // Refused rather than repaired: if replacement characters were put in and the page saved the
    // text back, the original bytes would be lost.
    if (!is_valid_utf8(text)) throw CommandError("读取失败：invalid UTF-8 data");
    return text;
  });
}

Json write_text_file_command(AppContext& app, const Args& args) {
  const auto rel = args.str("path");
  const auto content = args.str("content");
  const auto expected = args.opt_str("expectedHash");
  return with_root(app, [&](const fs::path& root) -> Json {
    const auto inside = relative_or_refuse(rel);
    const auto root_fd = beneath_step("写入失败：", rel, [&] { return open_vault_root(root); });
    // A link inside the vault is written through, so it stays a link.
    const auto real = beneath_step("写入失败：", rel, [&] { return follow_last_link(root_fd.get(), inside); });
    // An empty path stands for the vault root, which is a folder and cannot be written as a file,
    // so the system's text for EISDIR is given.
    if (real.empty()) throw CommandError("写入失败：" + error_text(EISDIR));
    // Split from the resolved path, not from the one the page sent: when "a.md" is a link to
    // "sub/b.md", the folder is "sub" and the name "b.md", and the link itself is left alone.
    const auto place = split_last(real);  // folder, name
    const auto folder = beneath_step("创建目录失败：", rel,
                                     [&] { return make_folders_beneath(root_fd.get(), place.first); });
    // With an expected hash the file is replaced only if it is still the version the page knows; a
    // mismatch comes back as false and not as an exception. Without a hash the write below
    // replaces the content unconditionally.
    if (expected) {
      const bool written = beneath_step("写入失败：", rel, [&] {
        return replace_file_in_if_unchanged(folder.get(), place.second, content, *expected);
      });
      if (!written) throw CommandError(kChangedOnDisk);
      return nullptr;
    }
    beneath_step("写入失败：", rel, [&] { replace_file_in(folder.get(), place.second, content); });
    return nullptr;
  });
}

Json list_dir_command(AppContext& app, const Args& args) {
  const auto rel = args.opt_str("path").value_or("");
  return with_root(app, [&](const fs::path& root) -> Json {
    const auto inside = relative_or_refuse(rel);
    const auto dir = beneath_step("读取目录失败：", rel,
                                  [&] { return open_folder_beneath(open_vault_root(root).get(), inside); });
    struct Item {
      // The lower-cased name, made once per entry so that the sort does not convert names again at
      // each comparison.
      std::string key;
      bool is_dir;
      Json json;
    };
    std::vector<Item> items;
    for (const auto& raw : platform::folder_entry_names(dir.get())) {
      if (raw == ".ondrix" || raw == ".git" || raw == "Thumbs.db") continue;
      struct stat st{};
      // An entry that vanished after the names were read is skipped. Links are not followed, so a
      // link to a folder is listed as a non-folder, with its kind taken from its name.
      if (::fstatat(dir.get(), raw.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      const bool is_dir = S_ISDIR(st.st_mode);
      // File names on Linux may hold arbitrary bytes, while JSON text must be UTF-8. The raw name
      // is therefore used for the system call above and the cleaned one for what the page sees.
      auto name = sanitize_utf8(raw);
      Json item = {{"name", name},
                   {"path", sanitize_utf8(join_relative(inside, raw))},
                   {"is_dir", is_dir},
                   {"kind", is_dir ? "dir" : file_kind(name)}};
      items.push_back({lower_case(name), is_dir, std::move(item)});
    }
    // Folders come first, then names by the bytes of their lower-cased form. Names that differ
    // only in case, such as "A.md" and "a.md", have equal keys and keep the order in which the
    // folder gave them.
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
      if (a.is_dir != b.is_dir) return a.is_dir;
      return a.key < b.key;
    });
    Json out = Json::array();
    for (auto& item : items) out.push_back(std::move(item.json));
    return out;
  });
}

Json create_folder_command(AppContext& app, const Args& args) {
  const auto parent = args.opt_str("parent").value_or("");
  const auto name = args.str("name");
  return with_root(app, [&](const fs::path& root) -> Json {
    const auto inside = relative_or_refuse(parent);
    const auto created = beneath_step("创建失败：", parent, [&] {
      const auto dir = make_folders_beneath(open_vault_root(root).get(), inside);
      // mkdirat both tests and takes the name: it fails with EEXIST when something is already
      // there, so no gap opens between a check and the creation. The umask narrows the 0777.
      return make_under_free_name(dir.get(), sanitize_name(name), [&](const std::string& candidate) {
        return ::mkdirat(dir.get(), candidate.c_str(), 0777) == 0 ? 0 : errno;
      });
    });
    // The name may differ from the one asked for, so the page must go on with the returned path.
    return join_relative(inside, created);
  });
}

// Creates a file holding `data` under the first free variant of `name` in
// the folder `folder` beneath the vault (made as needed).
std::string create_in_folder(const fs::path& root, const std::string& folder, const std::string& name,
                             std::string_view data, const std::string& folder_prefix,
                             const std::string& file_prefix) {
  const auto inside = relative_or_refuse(folder);
  // Making the folder and making the file have separate prefixes, so the message tells which of
  // the two failed.
  const auto dir = beneath_step(folder_prefix, folder,
                                [&] { return make_folders_beneath(open_vault_root(root).get(), inside); });
  const auto created = beneath_step(file_prefix, folder, [&] {
    return make_under_free_name(dir.get(), name, [&](const std::string& candidate) {
      return platform::create_regular_file_at(dir.get(), candidate.c_str(), data);
    });
  });
  return join_relative(inside, created);
}

Json create_note_command(AppContext& app, const Args& args) {
  const auto folder = args.opt_str("folder").value_or("");
  const auto title = args.str("title");
  const auto content = args.opt_str("content").value_or("");
  return with_root(app, [&](const fs::path& root) -> Json {
    auto name = sanitize_name(title);
    // The test ignores case: a name "Plan.MD" stays as it is, while "v1.2" becomes "v1.2.md".
    if (!lower_case(name).ends_with(".md")) name += ".md";
    return create_in_folder(root, folder, name, content, "创建目录失败：", "创建失败：");
  });
}

// The folder holding the entry `rel` (not the root), opened beneath the
// vault, and the entry's name; a missing folder means a missing entry.
std::pair<platform::UniqueFd, std::string> open_entry_folder(const fs::path& root, const std::string& rel,
                                                            const std::string& inside, const std::string& prefix) {
  auto [folder, name] = split_last(inside);
  const auto root_fd = beneath_step(prefix, rel, [&] { return open_vault_root(root); });
  // This call reports through errno instead of throwing, so the cases are sorted here. EXDEV and
  // ELOOP count as a path that leads out of the vault; ENOTDIR means that a file stands where a
  // folder was expected, so the entry cannot exist either.
  auto fd = platform::open_beneath(root_fd.get(), folder, O_RDONLY | O_DIRECTORY | O_NONBLOCK);
  if (!fd.valid()) {
    if (errno == EXDEV || errno == ELOOP) throw CommandError("非法路径：" + rel);
    if (errno == ENOENT || errno == ENOTDIR) throw CommandError(kMissing);
    throw CommandError(prefix + platform::file_error_text(errno));
  }
  return {std::move(fd), name};
}

// Looks at the entry itself, so a link whose target is gone still counts as existing. Any failure
// of the call counts as absent.
bool entry_exists(int folder, const std::string& name) {
  struct stat st{};
  return ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

Json rename_path_command(AppContext& app, const Args& args) {
  const auto rel = args.str("path");
  const auto new_name = args.str("newName");
  return with_root(app, [&](const fs::path& root) -> Json {
    const auto inside = relative_or_refuse(rel);
    // Renaming the root would move the whole vault out of itself.
    if (inside.empty()) throw CommandError("非法路径：" + rel);
    // Named, not a structured binding: the lambdas below capture them.
    const auto entry = open_entry_folder(root, rel, inside, "重命名失败：");
    const auto& folder = entry.first;
    const auto& old_name = entry.second;
    if (!entry_exists(folder.get(), old_name)) throw CommandError(kMissing);
    auto name = sanitize_name(new_name);
    // The old extension is kept, in lower case: renaming "a.MD" to "b" gives "b.md", to "b.txt"
    // gives "b.txt.md", and to "b.Md" adds nothing. An entry without an extension takes the new
    // name as it is.
    if (auto ext = split_extension(old_name).extension) {
      const auto e = "." + lower_case(*ext);
      if (!lower_case(name).ends_with(e)) name += e;
    }
    const auto renamed = beneath_step("重命名失败：", rel, [&] {
      return make_under_free_name(folder.get(), name, [&](const std::string& candidate) {
        // RENAME_NOREPLACE makes the kernel refuse a taken name with EEXIST, even one taken a
        // moment ago; a plain rename would silently replace that file. Both names are resolved in
        // the same open folder.
        return ::renameat2(folder.get(), old_name.c_str(), folder.get(), candidate.c_str(), RENAME_NOREPLACE) == 0
                   ? 0
                   : errno;
      });
    });
    return join_relative(split_last(inside).first, renamed);
  });
}

// Moves the entry `rel` to the trash out of its folder as opened beneath the
// vault, so no folder on the way can be swapped between the check and the
// move; false with the trash's error text.
bool trash_entry(const fs::path& root, const std::string& rel, const std::string& inside, std::string& error) {
  const auto [folder, name] = open_entry_folder(root, rel, inside, "删除失败：");
  return platform::move_to_trash_at(folder.get(), name, root / inside, error);
}

Json delete_path_command(AppContext& app, const Args& args) {
  const auto rel = args.str("path");
  return with_root(app, [&](const fs::path& root) -> Json {
    const auto inside = relative_or_refuse(rel);
    if (inside.empty()) throw CommandError("不能删除知识库根目录");
    std::string error;
    // Failure comes in two forms: opening the folder throws a finished CommandError, while the
    // trash itself returns false and leaves its text in error.
    if (!trash_entry(root, rel, inside, error)) throw CommandError("删除失败：" + error);
    return nullptr;
  });
}

Json delete_files_command(AppContext& app, const Args& args) {
  const auto paths = args.strs("paths");
  return with_root(app, [&](const fs::path& root) -> Json {
    Json deleted = Json::array();
    std::string errors;
    for (const auto& rel : paths) {
      const auto inside = relative_or_refuse(rel);
      // The vault root is passed over silently here, whereas delete_path_command answers it with
      // an error.
      if (inside.empty()) continue;
      std::string error;
      try {
        if (trash_entry(root, rel, inside, error)) {
          deleted.push_back(rel);
          // Only a successful move skips the lines below, so whatever reaches them has failed and
          // has its text in error.
          continue;
        }
      } catch (const CommandError& e) {
        // A path that leads out of the vault refuses the whole request.
        if (std::string_view(e.what()).starts_with("非法路径：")) throw;
        error = e.what();
      }
      // One failure does not stop the others: the remaining paths are still tried, and at the end
      // a single error names those that failed, in the form "a.md: reason; b.md: reason".
      if (!errors.empty()) errors += "; ";
      errors += rel + ": " + error;
    }
    if (!errors.empty()) throw CommandError(errors);
    return deleted;
  });
}

Json duplicate_file_command(AppContext& app, const Args& args) {
  const auto rel = args.str("path");
  return with_root(app, [&](const fs::path& root) -> Json {
    const auto inside = relative_or_refuse(rel);
    // The root is a folder; its "copy" would also land beside the vault.
    if (inside.empty()) throw CommandError("复制失败：" + error_text(EISDIR));
    // This handle is where the copy will be made. Opening it first also reports a missing parent
    // folder before the source is touched.
    const auto entry = open_entry_folder(root, rel, inside, "复制失败：");
    const auto& folder = entry.first;
    const auto& name = entry.second;
    struct stat st{};
    platform::UniqueFd source;
    try {
      source = open_file_beneath(open_vault_root(root).get(), inside, st);
    } catch (const PathEscape&) {
      throw CommandError("非法路径：" + rel);
    } catch (const FsError& e) {
      // Looked up only after the open has failed, to tell a missing entry from one that exists but
      // cannot be opened for copying.
      if (!entry_exists(folder.get(), name)) throw CommandError(kMissing);
      throw CommandError(std::string("复制失败：") + e.what());
    }
    const auto split = split_extension(name);
    const auto& stem = split.stem;
    const auto& extension = split.extension;
    const auto copy = beneath_step("复制失败：", rel, [&] {
      // "a.md" is copied to "a 副本.md", or to a variant of that when it is taken. The callback may
      // run once per candidate with the same source handle, so it rewinds first; otherwise a later
      // attempt would start where an earlier one stopped reading.
      return make_under_free_name(folder.get(), stem + " 副本" + extension_text(extension),
                                  [&](const std::string& candidate) {
                                    ::lseek(source.get(), 0, SEEK_SET);
                                    return platform::copy_regular_file_at(source.get(), st, folder.get(),
                                                                          candidate.c_str());
                                  });
    });
    return join_relative(split_last(inside).first, copy);
  });
}

Json import_files_command(AppContext& app, const Args& args) {
  const auto folder = args.opt_str("folder").value_or("");
  const auto sources = args.strs("paths");
  return with_root(app, [&](const fs::path& root) -> Json {
    const auto inside = relative_or_refuse(folder);
    // Opened once and used for all the sources, so they land in the same folder even if its path
    // changes meanwhile.
    const auto dest = beneath_step("创建目录失败：", folder,
                                   [&] { return make_folders_beneath(open_vault_root(root).get(), inside); });
    Json imported = Json::array();
    for (const auto& source : sources) {
      // Sources are the system's absolute paths (from a file dialog).
      if (source.empty() || source.front() != '/' || source.find('\0') != std::string::npos)
        continue;
      const auto last = last_component(source);
      // A source such as "/" or one ending in ".." has no usable last component and gets a fixed
      // name.
      const auto name = last.empty() ? std::string("导入文件") : sanitize_name(last);
      struct stat st{};
      int error = 0;
      const auto from = platform::open_regular_file_at(AT_FDCWD, source.c_str(), 0, st, error);
      // A source that no longer exists is left out of the result without an error. Other failures
      // end the command, and files copied before that stay in the vault.
      if (!from.valid() && (error == ENOENT || error == ENOTDIR)) continue;
      if (!from.valid()) throw CommandError("复制 " + name + " 失败：" + platform::file_error_text(error));
      // step() is enough here because the destination folder is already open and the source is not
      // a vault path, so there is no page path to refuse.
      const auto copy = step("复制 " + name + " 失败：", [&] {
        return make_under_free_name(dest.get(), name, [&](const std::string& candidate) {
          ::lseek(from.get(), 0, SEEK_SET);
          return platform::copy_regular_file_at(from.get(), st, dest.get(), candidate.c_str());
        });
      });
      imported.push_back(join_relative(inside, copy));
    }
    return imported;
  });
}

Json save_image_command(AppContext& app, const Args& args) {
  const auto data = args.bytes("data");
  const auto ext_arg = args.str("ext");
  return with_root(app, [&](const fs::path& root) -> Json {
    // The setting is taken as a folder beneath the vault even when written with outer slashes:
    // "/img/" becomes "img", and "/" leaves nothing and falls back to "assets". create_in_folder
    // still checks the result like any path from the page.
    auto dir = trim_slashes(trim_white_space(config::load_settings().attachments_dir));
    if (dir.empty()) dir = "assets";
    // Leading dots are dropped, so ".PNG" becomes "png". For an empty or all-dots argument the
    // search returns npos; min limits it to the length, so substr gives an empty string instead of
    // throwing.
    auto ext = lower_case(ext_arg.substr(std::min(ext_arg.find_first_not_of('.'), ext_arg.size())));
    if (ext.empty()) ext = "png";
    // The extension becomes part of a file name: it must not add components.
    if (ext.find_first_of(std::string("/\\\0", 3)) != std::string::npos)
      throw CommandError("非法路径：" + ext_arg);
    const auto name = "Pasted image " + local_timestamp() + "." + ext;
    return create_in_folder(root, dir, name,
                            std::string_view(reinterpret_cast<const char*>(data.data()), data.size()),
                            "创建附件目录失败：", "写入图片失败：");
  });
}

Json list_all_files_with_mtime_command(AppContext& app, const Args&) {
  return with_root(app, [&](const fs::path& root) -> Json {
    std::vector<Stamp> stamps;
    collect_stamps(root, root, stamps);
    // Newest first; files with the same second keep the order of the walk, and those with an
    // unknown time of 0 come last.
    std::stable_sort(stamps.begin(), stamps.end(),
                     [](const Stamp& a, const Stamp& b) { return a.mtime > b.mtime; });
    Json out = Json::array();
    for (auto& s : stamps)
      out.push_back({{"path", std::move(s.path)}, {"mtime", s.mtime}, {"kind", std::move(s.kind)}});
    return out;
  });
}

Json path_exists_command(AppContext& app, const Args& args) {
  const auto rel = args.str("path");
  return with_root(app, [&](const fs::path& root) -> Json {
    const auto inside = relative_or_refuse(rel);
    // The prefix is empty because a failure to open the vault root has no step to name; its text
    // stands alone.
    const auto found = beneath_step("", rel, [&] {
      const auto root_fd = open_vault_root(root);
      // O_PATH only locates the entry, so a file without read permission is still found. Apart
      // from an escape, a failed lookup for whatever reason is answered with false.
      const auto fd = platform::open_beneath(root_fd.get(), inside, O_PATH);
      if (!fd.valid() && (errno == EXDEV || errno == ELOOP)) throw PathEscape();
      return fd.valid();
    });
    return found;
  });
}

}  // namespace ondrix::vault
