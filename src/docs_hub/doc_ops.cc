#include "docs_hub/doc_ops.h"

#include <sys/stat.h>

#include <set>

#include "app/command_error.h"
#include "docs_hub/doc_paths.h"
#include "docs_hub/doc_text.h"
#include "util/unicode_text.h"
#include "util/utf8.h"
#include "util/zip_writer.h"
#include "vault/file_ops.h"
#include "vault/paths.h"

namespace ondrix::docs_hub {
namespace {

namespace fs = std::filesystem;

std::optional<struct stat> lstat_of(const fs::path& p) {
  struct stat st{};
  if (::lstat(p.c_str(), &st) != 0) return std::nullopt;
  return st;
}

// Stem and extension as a moved file's new name splits them: at the last
// ".", unless that is the first character.
std::pair<std::string, std::string> split_at_last_dot(const std::string& name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {name, ""};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

std::string join_name(const std::string& stem, const std::string& ext) {
  return ext.empty() ? stem : stem + "." + ext;
}

// A free name in `dir` for `name`, which is taken: stem-stamp.ext, then
// stem-stamp-2.ext, -3 …
fs::path free_name(const fs::path& dir, const std::string& name, const std::string& stamp) {
  const auto [stem, ext] = split_at_last_dot(name);
  fs::path candidate = dir / join_name(stem + "-" + stamp, ext);
  for (int n = 2; lstat_of(candidate); ++n) candidate = dir / join_name(stem + "-" + stamp + "-" + std::to_string(n), ext);
  return candidate;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> move_docs(const fs::path& root,
                                                           const std::vector<std::string>& paths,
                                                           const std::string& category,
                                                           const std::string& stamp) {
  // Every path is checked before anything changes on disk.
  const fs::path dir = guarded_path(root, category, true);
  std::vector<fs::path> sources;
  for (const auto& p : paths) sources.push_back(guarded_path(root, p, false));
  try {
    vault::create_dirs(dir);
  } catch (const vault::FsError& e) {
    throw CommandError(std::string("创建目录失败：") + e.what());
  }

  std::vector<std::pair<std::string, std::string>> moved;
  for (size_t i = 0; i < paths.size(); ++i) {
    const fs::path& src = sources[i];
    const auto src_st = lstat_of(src);
    if (!src_st || vault::vault_relative(root, src).empty()) continue;
    std::string name = src.filename().string();
    if (name.empty()) name = "doc.md";
    fs::path target = dir / name;
    if (target == src) continue;
    if (const auto t = lstat_of(target)) {
      // The same file under another spelling (a hard link, a case-blind
      // file system) is already there.
      if (t->st_dev == src_st->st_dev && t->st_ino == src_st->st_ino) continue;
      target = free_name(dir, name, stamp);
    }
    try {
      vault::rename_no_replace(src, target);
    } catch (const vault::FsError& e) {
      throw CommandError(std::string("移动失败：") + e.what());
    }
    moved.emplace_back(paths[i], vault::vault_relative(root, target));
  }
  return moved;
}

std::string zip_entry_name(std::string_view name) {
  std::string out;
  out.reserve(name.size() + 3);
  for (char c : name) out += std::string_view("\"*/:<>?\\|").find(c) == std::string_view::npos ? c : '_';
  const bool has_md = out.size() >= 3 && out[out.size() - 3] == '.' && ascii_lower(out[out.size() - 2]) == 'm' &&
                      ascii_lower(out.back()) == 'd';
  if (!has_md) out += ".md";
  return out;
}

std::string numbered_name(std::string_view name, int n) {
  const size_t dot = name.rfind('.');
  const std::string suffix = "-" + std::to_string(n);
  if (dot == std::string_view::npos) return std::string(name) + suffix;
  return std::string(name.substr(0, dot)) + suffix + std::string(name.substr(dot));
}

fs::path zip_docs(const fs::path& root, const std::vector<ZipItem>& items, const std::string& stamp) {
  if (items.empty()) throw CommandError("没有可打包的文档");
  std::vector<fs::path> sources;
  for (const auto& item : items) sources.push_back(guarded_path(root, item.path, true));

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
    auto bytes = read_prefix(sources[i], kMaxZipDocBytes, nullptr, &truncated);
    if (!bytes || truncated) continue;
    const std::string first = zip_entry_name(items[i].name);
    std::string entry = first;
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
  for (const auto& [key, text] : kOps)
    if (op == key) return text;
  return nullptr;
}

std::string quick_op_prompt(const char* instruction, std::string_view text) {
  std::string prompt = instruction;
  prompt += "\n\n---\n\n";
  prompt += first_scalars(text, kQuickOpChars);
  return prompt;
}

std::string read_doc_for_quick_op(const fs::path& root, const std::string& rel) {
  const fs::path path = guarded_path(root, rel, true);
  // A character takes at most four bytes, and an invalid byte becomes one
  // replacement character: this many bytes always hold 20000 characters.
  std::string error;
  auto bytes = read_prefix(path, kQuickOpChars * 4, &error);
  if (!bytes) throw CommandError("读取失败：" + error);
  return is_valid_utf8(*bytes) ? std::move(*bytes) : sanitize_utf8(*bytes);
}

}  // namespace ondrix::docs_hub
