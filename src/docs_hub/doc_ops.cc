/*
 * Moves documents into a category folder, packs documents into a ZIP archive and builds the
 * prompts of the quick AI operations. move_docs plans its moves beneath an open root descriptor,
 * taking names from TargetFolder, and hands the list to vault::move_with_links in a single call,
 * so planning itself moves no document. zip_docs feeds one ZipWriter and commits it last. Both
 * check their paths with guarded_path first. read_doc_for_quick_op reads just enough text for
 * quick_op_prompt.
 */
#include "docs_hub/doc_ops.h"

#include <fcntl.h>

#include <set>

#include "app/command_error.h"
#include "docs_hub/doc_paths.h"
#include "docs_hub/doc_text.h"
#include "platform/beneath.h"
#include "platform/entry_moves.h"
#include "util/unicode_text.h"
#include "util/utf8.h"
#include "util/zip_writer.h"
#include "vault/file_ops.h"
#include "vault/paths.h"
#include "vault/rooted_files.h"

namespace ondrix::docs_hub {
namespace {

namespace fs = std::filesystem;

// Stem and extension as a moved file's new name splits them: at the last
// ".", unless that is the first character.
std::pair<std::string, std::string> split_at_last_dot(const std::string& name) {
  // "a.b.md" gives {"a.b", "md"}; ".env" gives {".env", ""}.
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {name, ""};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

std::string join_name(const std::string& stem, const std::string& ext) {
  return ext.empty() ? stem : stem + "." + ext;
}

// The category folder, where the moved documents go.
class TargetFolder {
 public:
  // Opened (created when missing) beneath `root`; a dry run creates nothing
  // and treats a missing folder as empty.
  TargetFolder(int root, const std::string& rel, bool dry_run) {
    if (dry_run) {
      fd_ = platform::open_beneath(root, rel, O_PATH | O_DIRECTORY);
      return;
    }
    try {
      fd_ = vault::make_folders_beneath(root, rel);
    } catch (const vault::FsError& e) {
      throw CommandError(std::string("创建目录失败：") + e.what());
    }
  }

  int get() const { return fd_.get(); }

  std::optional<platform::EntryIdentity> identity(const std::string& name) const {
    // When a dry run found no folder, no name exists on disk and only claimed_ can make one taken.
    return fd_.valid() ? platform::entry_identity_at(fd_.get(), name.c_str()) : std::nullopt;
  }
  // Taken on disk or by an earlier document of this move.
  bool taken(const std::string& name) const { return claimed_.contains(name) || identity(name).has_value(); }
  // Needed because the moves run after planning: with "a/x.md" and "b/x.md", the disk would still
  // show "x.md" as free for the second.
  void claim(const std::string& name) { claimed_.insert(name); }

  // A free name for `name`, which is taken: stem-stamp.ext, then
  // stem-stamp-2.ext, -3 …
  std::string free_name(const std::string& name, const std::string& stamp) const {
    const auto [stem, ext] = split_at_last_dot(name);
    std::string candidate = join_name(stem + "-" + stamp, ext);
    for (int n = 2; taken(candidate); ++n) candidate = join_name(stem + "-" + stamp + "-" + std::to_string(n), ext);
    return candidate;
  }

 private:
  platform::UniqueFd fd_;
  std::set<std::string> claimed_;
};

}  // namespace

DocsMove move_docs(const fs::path& root, const vault::NoteCatalog& notes, const std::vector<std::string>& paths,
                   const std::string& category, const std::string& stamp, const vault::LinkUpdateOptions& options) {
  // Every path is checked before anything changes on disk.
  guarded_path(root, category, true);
  // Called only for its throw. A document's own last link is not followed, since the entry itself
  // is moved; the category's is, since files go through it.
  for (const auto& p : paths) guarded_path(root, p, false);
  const std::string category_rel = vault::try_relative_in_vault(category).value_or("");
  const auto root_fd = [&] {
    try {
      return vault::open_vault_root(root);
    } catch (const vault::FsError& e) {
      throw CommandError(std::string("移动失败：") + e.what());
    }
  }();
  TargetFolder target(root_fd.get(), category_rel, options.dry_run);

  // Keeps the descriptors open: `moves` holds only their raw numbers, so these and `target` must
  // outlive move_with_links.
  std::vector<platform::UniqueFd> source_folders;
  std::vector<vault::EntryMove> moves;
  DocsMove result;
  for (const auto& p : paths) {
    const std::string inside = vault::try_relative_in_vault(p).value_or("");
    if (inside.empty()) continue;
    const auto [folder_rel, name] = vault::split_last(inside);
    auto folder = platform::open_beneath(root_fd.get(), folder_rel, O_PATH | O_DIRECTORY);
    if (!folder.valid()) continue;  // a missing folder holds no document
    const auto source = platform::entry_identity_at(folder.get(), name.c_str());
    if (!source) continue;
    if (folder_rel == category_rel) continue;  // already in the folder
    std::string to_name = name;
    if (target.taken(to_name)) {
      // The same file under another spelling (a hard link, a case-blind
      // file system) is already there.
      if (target.identity(to_name) == source) continue;
      // A name that is claimed but not yet on disk has no identity, so it cannot equal `source`
      // and is renamed here.
      to_name = target.free_name(name, stamp);
    }
    target.claim(to_name);
    moves.push_back({folder.get(), name, target.get(), to_name, inside, vault::join_relative(category_rel, to_name)});
    // The old path is reported as the caller spelled it, the new one relative to the vault.
    result.moved.emplace_back(p, moves.back().to);
    source_folders.push_back(std::move(folder));
  }
  result.links = vault::move_with_links(root_fd.get(), notes, moves, "移动失败：", options);
  return result;
}

std::string zip_entry_name(std::string_view name) {
  std::string out;
  out.reserve(name.size() + 3);
  // Working byte by byte is fine for UTF-8, whose multi-byte characters contain no ASCII bytes.
  // "a/b.txt" becomes "a_b.txt.md", while "b.MD" stays as it is.
  for (char c : name) out += std::string_view("\"*/:<>?\\|").find(c) == std::string_view::npos ? c : '_';
  const bool has_md = out.size() >= 3 && out[out.size() - 3] == '.' && ascii_lower(out[out.size() - 2]) == 'm' &&
                      ascii_lower(out.back()) == 'd';
  if (!has_md) out += ".md";
  return out;
}

std::string numbered_name(std::string_view name, int n) {
  const size_t dot = name.rfind('.');
  const std::string suffix = "-" + std::to_string(n);
  // Unlike split_at_last_dot, a leading dot counts here: ".md" with 2 becomes "-2.md".
  if (dot == std::string_view::npos) return std::string(name) + suffix;
  return std::string(name.substr(0, dot)) + suffix + std::string(name.substr(dot));
}

fs::path zip_docs(const fs::path& root, const std::vector<ZipItem>& items, const std::string& stamp) {
  if (items.empty()) throw CommandError("没有可打包的文档");
  for (const auto& item : items) guarded_path(root, item.path, true);

  const std::string base = "docs-" + stamp;
  std::optional<ZipWriter> zip;
  try {
    zip.emplace(root / (base + ".zip"));
  } catch (const ZipError& e) {
    throw CommandError(std::string("创建 ZIP 失败：") + e.what());
  }
  std::set<std::string> used;
  for (size_t i = 0; i < items.size(); ++i) {
    bool truncated = false;
    auto bytes = read_doc_prefix(root, items[i].path, kMaxZipDocBytes, nullptr, &truncated);
    // A document over the limit is left out whole rather than packed cut short, and uses up no
    // entry name.
    if (!bytes || truncated) continue;
    const std::string first = zip_entry_name(items[i].name);
    std::string entry = first;
    // Numbers are put on `first`, not on the previous try, so three "a.md" become "a.md", "a-2.md"
    // and "a-3.md".
    for (int n = 2; used.contains(entry); ++n) entry = numbered_name(first, n);
    used.insert(entry);
    try {
      zip->add(entry, std::move(*bytes));
    } catch (const ZipError& e) {
      throw CommandError(std::string("写入 ZIP 失败：") + e.what());
    }
  }
  for (int n = 2;; ++n) {
    try {
      // A taken name shows up only at the commit. The writer is then pointed at the next name,
      // "-2" first, and committed again without adding the documents anew; any other error ends
      // the loop.
      zip->commit(false);
      return zip->target();
    } catch (const ZipError& e) {
      if (!e.target_exists()) throw CommandError(std::string("完成 ZIP 失败：") + e.what());
      zip->retarget(root / (base + "-" + std::to_string(n) + ".zip"));
    }
  }
}

const char* quick_op_instruction(std::string_view op) {
  static constexpr std::pair<std::string_view, const char*> kOps[] = {
      {"summarize", "请全面总结这篇文档的核心内容，按要点分条输出。"},
      {"translate", "请将这篇文档完整翻译成英文，保持原有的 Markdown 结构与格式。"},
      {"polish", "请润色优化这篇文档的措辞与排版，保持原意不变，输出完整优化后的 Markdown。"},
      {"outline", "请为这篇文档生成一个层级大纲，每个标题附一句话说明。"},
      {"todos", "请提取这篇文档中所有待办事项或任务项，输出为任务清单。"},
  };
  // The match is exact, including case. The texts are string literals, so the returned pointer
  // stays valid.
  for (const auto& [key, text] : kOps)
    if (op == key) return text;
  return nullptr;
}

std::string quick_op_prompt(const char* instruction, std::string_view text) {
  std::string prompt = instruction;
  prompt += "\n\n---\n\n";
  // The limit covers the document text alone; the instruction and separator come on top.
  prompt += first_scalars(text, kQuickOpChars);
  return prompt;
}

std::string read_doc_for_quick_op(const fs::path& root, const std::string& rel) {
  guarded_path(root, rel, true);
  // A character takes at most four bytes, and an invalid byte becomes one
  // replacement character: this many bytes always hold 20000 characters.
  std::string error;
  auto bytes = read_doc_prefix(root, rel, kQuickOpChars * 4, &error);
  if (!bytes) throw CommandError("读取失败：" + error);
  // If the 80000-byte limit splits the last character of a valid text, the check fails and the
  // text is sanitized. The whole characters before it fill at least 79997 bytes, so there are at
  // least 20000 and the prompt ends before the replacement.
  return is_valid_utf8(*bytes) ? std::move(*bytes) : sanitize_utf8(*bytes);
}

}  // namespace ondrix::docs_hub
