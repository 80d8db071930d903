#include "docs_hub/agents_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "app/command_error.h"
#include "docs_hub/doc_paths.h"
#include "docs_hub/doc_text.h"
#include "docs_hub/scan.h"
#include "platform/beneath.h"
#include "platform/dir_walk.h"
#include "util/unicode_text.h"
#include "util/utf8.h"
#include "vault/file_ops.h"
#include "vault/paths.h"
#include "vault/rooted_files.h"

namespace ondrix::docs_hub {
namespace {

namespace fs = std::filesystem;

// The file name up to its last ".", or whole when it has none or only a
// leading one.
std::string name_without_extension(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::string(name);
  return std::string(name.substr(0, dot));
}

void create_knowledge_dirs(const fs::path& root, const DocsState& state) {
  for (const char* key : kKnowledgeKeys) {
    const std::string folder = state.knowledge_dir(key);
    if (folder.empty()) continue;
    try {
      vault::create_dirs(guarded_path(root, folder, true));
    } catch (const std::exception&) {
      // A folder that cannot be made (or lies outside the vault) is left out.
    }
  }
}

}  // namespace

std::vector<std::string> collect_error_lines(const fs::path& err_dir) {
  std::vector<std::string> lines;
  platform::walk_dir(err_dir, [&](const platform::WalkEntry& e) {
    if (lines.size() >= kMaxErrorLines) return false;
    if (e.kind == platform::EntryKind::folder) return true;
    if (e.kind != platform::EntryKind::file || !is_doc_name(e.name)) return false;
    auto head = read_head(err_dir / std::string(e.rel));
    if (!head) return false;
    std::string title = first_heading(*head);
    if (title.empty()) title = name_without_extension(sanitize_utf8(e.name));
    const std::string summary = text_summary(*head, 80);
    lines.push_back(summary.empty() ? "- " + title : "- " + title + "：" + summary);
    return false;
  });
  return lines;
}

std::string rules_body(const DocsState& s, const std::vector<std::string>& error_lines) {
  const std::string req = s.knowledge_dir("req"), exa = s.knowledge_dir("exa");
  const std::string res = s.knowledge_dir("res"), err = s.knowledge_dir("err");
  std::string body = "# AI 协作规则（由 Ondrix 文档中心维护，标记块之外的内容可自由编辑）\n\n";
  if (!req.empty() && s.rule_read_req)
    body += "## 需求\n- 开始工作前，先阅读 `" + req + "/` 目录下的最新需求文档。\n\n";
  if (!exa.empty() && s.rule_prefer_exa)
    body += "## 优先参考\n- 生成代码时，优先在 `" + exa + "/` 目录中查找参考实现，遵循其中的风格与约定。\n\n";
  if (!err.empty() && s.rule_avoid_err) {
    body += "## 避免（来自 `" + err + "/` 错误库）\n- 请勿重复以下记录过的错误：\n";
    if (error_lines.empty()) body += "  - （暂无记录；向错误库目录添加文档即可自动汇总）\n";
    for (const auto& line : error_lines) body += line + "\n";
    body += "\n";
  }
  if (!res.empty() && s.rule_archive_res)
    body += "## 归档\n- 任务完成后，将产出说明（做了什么、关键决策、核心代码片段）写入 `" + res + "/` 目录。\n\n";
  const std::string_view extra = trim_unicode(s.rule_extra);
  if (!extra.empty()) {
    body += "## 附加规则\n";
    body += extra;
    body += "\n\n";
  }
  return std::string(trim_unicode(body));
}

std::string merge_rules_block(const std::string& existing, const std::string& block) {
  if (trim_unicode(existing).empty()) return block;
  // The block ends at the first end marker after a begin marker and starts
  // at the begin marker closest before it: a stray marker in the user's text
  // (an end before any begin, a begin never closed) stays theirs, and a second
  // run finds the same block again.
  const size_t first_begin = existing.find(kRulesBegin);
  const size_t end = first_begin == std::string::npos
                         ? std::string::npos
                         : existing.find(kRulesEnd, first_begin + kRulesBegin.size());
  if (end != std::string::npos) {
    const size_t begin = existing.rfind(kRulesBegin, end);
    size_t after = end + kRulesEnd.size();
    if (after < existing.size() && existing[after] == '\n') ++after;
    return existing.substr(0, begin) + block + existing.substr(after);
  }
  return existing + (existing.ends_with('\n') ? "\n" : "\n\n") + block;
}

std::string rules_target(const DocsState& state) {
  std::string target(trim_unicode(state.agents_target));
  if (target.empty()) return "AGENTS.md";
  for (char& c : target)
    if (c == '\\') c = '/';
  return target;
}

std::string generate_rules_file(const fs::path& root, const DocsState& state) {
  const std::string target = rules_target(state);
  guarded_path(root, target, true);
  create_knowledge_dirs(root, state);

  std::vector<std::string> errors;
  const std::string err = state.knowledge_dir("err");
  if (!err.empty() && state.rule_avoid_err) {
    if (auto dir = vault::try_resolve_in_vault(root, err); dir && vault::real_location_in_vault(root, *dir, true))
      errors = collect_error_lines(*dir);
  }
  const std::string block =
      std::string(kRulesBegin) + "\n" + rules_body(state, errors) + "\n" + std::string(kRulesEnd) + "\n";

  // Read and written through a handle on the root, so no folder on the way
  // can be swapped for an outward link after the check; a link to the file
  // inside the vault is written through and stays a link.
  platform::UniqueFd root_fd;
  std::string real;
  try {
    root_fd = vault::open_vault_root(root);
    real = vault::follow_last_link(root_fd.get(), *vault::try_relative_in_vault(target));
  } catch (const vault::PathEscape&) {
    throw CommandError("非法路径：" + target);
  } catch (const vault::FsError& e) {
    throw CommandError(std::string("读取失败：") + e.what());
  }

  std::string existing;
  std::string error;
  bool truncated = false;
  if (auto bytes = read_doc_prefix(root, real, kMaxRulesFileBytes, &error, &truncated)) {
    if (truncated) throw CommandError("读取失败：文件过大");
    if (!is_valid_utf8(*bytes)) throw CommandError("读取失败：不是有效的 UTF-8 文本");
    existing = std::move(*bytes);
  } else {
    // Only a target that is not there at all starts empty.
    const auto there = platform::open_beneath(root_fd.get(), real, O_PATH | O_NOFOLLOW);
    if (there.valid() || errno != ENOENT) throw CommandError("读取失败：" + error);
  }

  const auto [folder, name] = vault::split_last(real);
  try {
    const auto dir = vault::make_folders_beneath(root_fd.get(), folder);
    vault::replace_file_in(dir.get(), name, merge_rules_block(existing, block));
  } catch (const vault::PathEscape&) {
    throw CommandError("非法路径：" + target);
  } catch (const vault::FsError& e) {
    throw CommandError(std::string("写入失败：") + e.what());
  }
  return target;
}

}  // namespace ondrix::docs_hub
