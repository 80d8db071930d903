#include "vault/file_commands.h"

#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <utility>
#include <vector>

#include "app/command_error.h"
#include "config/settings.h"
#include "platform/trash.h"
#include "util/size_text.h"
#include "util/utf8.h"
#include "vault/file_ops.h"
#include "vault/paths.h"
#include "vault/rename_plan.h"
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

struct Target {
  fs::path path;  // as the page named it: root joined with the argument
  fs::path real;  // where it lands with symbolic links followed
};

// Resolves a page-supplied path and refuses it, like "..", when symbolic
// links carry it out of the vault. `follow_last` for commands that use what a
// link at the last component points to (its content, its listing).
Target guard(const fs::path& root, const std::string& rel, bool follow_last) {
  auto path = resolve_in_vault(root, rel);
  auto real = real_location_in_vault(root, path, follow_last);
  if (!real) throw CommandError("非法路径：" + rel);
  return {std::move(path), std::move(*real)};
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
  try {
    return std::forward<F>(fn)();
  } catch (const PathEscape&) {
    throw CommandError("非法路径：" + rel);
  } catch (const FsError& e) {
    throw CommandError(prefix + e.what());
  }
}

bool is_root(const fs::path& root, const fs::path& path) {
  return vault_relative(root, path).empty();
}

bool exists_followed(const fs::path& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0;
}

// unique_path, failing as the system would when every variant is taken.
fs::path free_variant(const fs::path& path) {
  auto free = unique_path(path);
  if (!free) throw FsError(error_text(EEXIST));
  return *free;
}

std::string extension_text(const std::optional<std::string>& extension) {
  return extension ? "." + *extension : std::string();
}

std::string raw_name(const fs::path& path) { return path.filename().string(); }

// The last component of a native path (empty and "." components skipped);
// empty when there is none or it is "..".
std::string last_component(const std::string& path) {
  std::string last;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    auto part = path.substr(start, end - start);
    if (!part.empty() && part != ".") last = part;
    start = end + 1;
  }
  return last == ".." ? "" : last;
}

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
  const size_t begin = text.find_first_not_of('/');
  if (begin == std::string::npos) return "";
  return text.substr(begin, text.find_last_not_of('/') - begin + 1);
}

struct Stamp {
  std::string path;
  uint64_t mtime;
  std::string kind;
};

// Depth first in directory order, links never followed; hidden entries,
// "node_modules" and "Thumbs.db" are skipped with everything below them.
void collect_stamps(const fs::path& root, const fs::path& dir, std::vector<Stamp>& out) {
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = raw_name(it->path());
    if (name.starts_with('.') || name == "node_modules" || name == "Thumbs.db") continue;
    std::error_code type_ec;
    const auto type = it->symlink_status(type_ec).type();
    if (type_ec) continue;
    if (type == fs::file_type::directory) {
      collect_stamps(root, it->path(), out);
    } else if (type == fs::file_type::regular) {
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

void move_to_trash_or_fail(const fs::path& path, const std::string& prefix) {
  std::string error;
  if (!platform::move_to_trash(path, error)) throw CommandError(prefix + error);
}

}  // namespace

Json read_text_file_command(AppContext& app, const Args& args) {
  const auto rel = args.str("path");
  return with_root(app, [&](const fs::path& root) -> Json {
    const auto inside = relative_or_refuse(rel);
    auto text = beneath_step("读取失败：", rel, [&] {
      try {
        return read_file_beneath(open_vault_root(root).get(), inside, kMaxTextFileSize);
      } catch (const FileTooLarge& e) {
        throw CommandError("文件过大：" + size_text(e.size));
      }
    });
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
    if (real.empty()) throw CommandError("写入失败：" + error_text(EISDIR));
    const auto place = split_last(real);  // folder, name
    const auto folder = beneath_step("创建目录失败：", rel,
                                     [&] { return make_folders_beneath(root_fd.get(), place.first); });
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
    auto target = guard(root, rel, true);
    struct Item {
      std::string key;
      bool is_dir;
      Json json;
    };
    std::vector<Item> items;
    std::error_code ec;
    fs::directory_iterator it(target.path, ec);
    if (ec) throw CommandError("读取目录失败：" + ec.message());
    for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
      const std::string raw = raw_name(it->path());
      if (raw == ".ondrix" || raw == ".git" || raw == "Thumbs.db") continue;
      std::error_code type_ec;
      const bool is_dir = it->symlink_status(type_ec).type() == fs::file_type::directory;
      if (type_ec) continue;
      auto name = sanitize_utf8(raw);
      Json item = {{"name", name},
                   {"path", vault_relative(root, target.path / raw)},
                   {"is_dir", is_dir},
                   {"kind", is_dir ? "dir" : file_kind(name)}};
      items.push_back({lower_case(name), is_dir, std::move(item)});
    }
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
    auto dir = guard(root, parent, true);
    auto created = step("创建失败：", [&] {
      auto candidate = free_variant(dir.path / sanitize_name(name));
      create_dir_new(candidate);
      return candidate;
    });
    return vault_relative(root, created);
  });
}

Json create_note_command(AppContext& app, const Args& args) {
  const auto folder = args.opt_str("folder").value_or("");
  const auto title = args.str("title");
  const auto content = args.opt_str("content").value_or("");
  return with_root(app, [&](const fs::path& root) -> Json {
    auto name = sanitize_name(title);
    if (!lower_case(name).ends_with(".md")) name += ".md";
    auto dir = guard(root, folder, true);
    step("创建目录失败：", [&] { create_dirs(dir.path); });
    auto note = step("创建失败：", [&] {
      auto candidate = free_variant(dir.path / name);
      create_file(candidate, content);
      return candidate;
    });
    return vault_relative(root, note);
  });
}

Json rename_path_command(AppContext& app, const Args& args) {
  const auto rel = args.str("path");
  const auto new_name = args.str("newName");
  return with_root(app, [&](const fs::path& root) -> Json {
    const auto move = plan_rename(root, rel, new_name);
    step("重命名失败：", [&] { rename_no_replace(move.from, move.to); });
    return vault_relative(root, move.to);
  });
}

Json delete_path_command(AppContext& app, const Args& args) {
  const auto rel = args.str("path");
  return with_root(app, [&](const fs::path& root) -> Json {
    auto entry = guard(root, rel, false);
    if (is_root(root, entry.path)) throw CommandError("不能删除知识库根目录");
    move_to_trash_or_fail(entry.path, "删除失败：");
    return nullptr;
  });
}

Json delete_files_command(AppContext& app, const Args& args) {
  const auto paths = args.strs("paths");
  return with_root(app, [&](const fs::path& root) -> Json {
    Json deleted = Json::array();
    std::string errors;
    for (const auto& rel : paths) {
      auto entry = guard(root, rel, false);
      if (is_root(root, entry.path)) continue;
      std::string error;
      if (platform::move_to_trash(entry.path, error)) {
        deleted.push_back(rel);
      } else {
        if (!errors.empty()) errors += "; ";
        errors += rel + ": " + error;
      }
    }
    if (!errors.empty()) throw CommandError(errors);
    return deleted;
  });
}

Json duplicate_file_command(AppContext& app, const Args& args) {
  const auto rel = args.str("path");
  return with_root(app, [&](const fs::path& root) -> Json {
    auto source = guard(root, rel, true);
    if (!exists_followed(source.path)) throw CommandError(kMissing);
    // The root is a folder; its "copy" would also land beside the vault.
    if (is_root(root, source.path)) throw CommandError("复制失败：" + error_text(EISDIR));
    auto copy = step("复制失败：", [&] {
      const auto [stem, extension] = split_extension(raw_name(source.path));
      auto candidate =
          free_variant(source.path.parent_path() / (stem + " 副本" + extension_text(extension)));
      copy_file_new(source.path, candidate);
      return candidate;
    });
    return vault_relative(root, copy);
  });
}

Json import_files_command(AppContext& app, const Args& args) {
  const auto folder = args.opt_str("folder").value_or("");
  const auto sources = args.strs("paths");
  return with_root(app, [&](const fs::path& root) -> Json {
    auto dest = guard(root, folder, true);
    step("创建目录失败：", [&] { create_dirs(dest.path); });
    Json imported = Json::array();
    for (const auto& source : sources) {
      // Sources are the system's absolute paths (from a file dialog).
      if (source.empty() || source.front() != '/' || source.find('\0') != std::string::npos)
        continue;
      if (!exists_followed(source)) continue;
      const auto last = last_component(source);
      const auto name = last.empty() ? std::string("导入文件") : sanitize_name(last);
      auto copy = step("复制 " + name + " 失败：", [&] {
        auto target = free_variant(dest.path / name);
        copy_file_new(source, target);
        return target;
      });
      imported.push_back(vault_relative(root, copy));
    }
    return imported;
  });
}

Json save_image_command(AppContext& app, const Args& args) {
  const auto data = args.bytes("data");
  const auto ext_arg = args.str("ext");
  return with_root(app, [&](const fs::path& root) -> Json {
    auto dir = trim_slashes(trim_white_space(config::load_settings().attachments_dir));
    if (dir.empty()) dir = "assets";
    auto ext = lower_case(ext_arg.substr(std::min(ext_arg.find_first_not_of('.'), ext_arg.size())));
    if (ext.empty()) ext = "png";
    // The extension becomes part of a file name: it must not add components.
    if (ext.find_first_of(std::string("/\\\0", 3)) != std::string::npos)
      throw CommandError("非法路径：" + ext_arg);
    const auto name = "Pasted image " + local_timestamp() + "." + ext;
    auto folder = guard(root, dir, true);
    step("创建附件目录失败：", [&] { create_dirs(folder.path); });
    auto image = step("写入图片失败：", [&] {
      auto target = free_variant(folder.path / name);
      create_file(target, std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
      return target;
    });
    return vault_relative(root, image);
  });
}

Json list_all_files_with_mtime_command(AppContext& app, const Args&) {
  return with_root(app, [&](const fs::path& root) -> Json {
    std::vector<Stamp> stamps;
    collect_stamps(root, root, stamps);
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
    return exists_followed(guard(root, rel, true).path);
  });
}

}  // namespace ondrix::vault
