/*
 * Runs Maven to get a project's dependency trees, and writes dependency exclusions into its
 * pom.xml. The tree path goes from settings and tool lookup through a child process to
 * dep_tree_from_output, which decides whether the finished run counts as failed before its text
 * reaches parse_dep_tree. The exclusion path treats the file as plain text: add_exclusion computes
 * the new text without touching the disk, and maven_apply_exclusion does the reading and writing
 * around it. The failures handled here surface as CommandError with a message for the user.
 */
#include "devtools/maven.h"

#include <deque>

#include "app/command_error.h"
#include "config/settings.h"
#include "devtools/text_lines.h"
#include "devtools/tool_run.h"
#include "devtools/toolchain.h"
#include "util/utf8.h"
#include "vault/file_ops.h"

namespace ondrix::devtools {
namespace {

namespace fs = std::filesystem;

constexpr size_t kFailureTailLines = 10;
// A pom.xml larger than this is not a hand-edited build file.
constexpr uintmax_t kPomLimit = uintmax_t{16} << 20;

std::string last_lines(std::string_view text, size_t n) {
  std::deque<std::string_view> tail;
  for_each_line(text, [&](std::string_view line) {
    tail.push_back(line);
    if (tail.size() > n) tail.pop_front();
  });
  std::string out;
  for (size_t i = 0; i < tail.size(); ++i) {
    if (i) out += '\n';
    out += tail[i];
  }
  return out;
}

struct Block {
  size_t begin;  // at "<dependency>"
  size_t end;    // at the closing "</dependency>"
};

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The tags are part of the search text, so the artifact "core" matches neither "core-api" nor
// "my-core".
bool names(std::string_view block, const std::string& group, const std::string& artifact) {
  return contains(block, "<groupId>" + group + "</groupId>") &&
         contains(block, "<artifactId>" + artifact + "</artifactId>");
}

}  // namespace

std::vector<ModuleTree> dep_tree_from_output(int exit_code, std::string_view output) {
  // A non-zero exit is tolerated when the output mentions the plugin, so trees printed before a
  // later failure are still parsed.
  if (exit_code != 0 && !contains(output, "maven-dependency-plugin"))
    throw CommandError("mvn dependency:tree 失败：\n" + last_lines(output, kFailureTailLines));
  return parse_dep_tree(output);
}

std::vector<ModuleTree> maven_dep_tree(const fs::path& root) {
  const auto settings = config::load_settings();
  const auto mvn = find_tool("maven", settings.maven_path);
  if (!mvn) throw CommandError("未找到 Maven，请到 设置 → 工具链 配置或安装");
  platform::SpawnOptions options;
  // Batch mode keeps Maven from prompting and from colouring its output; colour codes would hide
  // the "[INFO] " prefix the parser looks for.
  options.argv = {mvn->string(), "-B", "dependency:tree"};
  options.cwd = root.string();
  options.env = tool_environment(settings);
  auto ran = run_tool(std::move(options));
  if (auto* error = std::get_if<std::string>(&ran)) throw CommandError("Maven 启动失败：" + *error);
  const auto& out = std::get<ToolOutput>(ran);
  return dep_tree_from_output(out.code.value_or(-1), sanitize_utf8(out.out));
}

std::string add_exclusion(std::string_view pom, const Exclusion& e) {
  constexpr std::string_view kOpen = "<dependency>";
  constexpr std::string_view kClose = "</dependency>";
  std::optional<Block> first_match, versioned;
  for (size_t at = pom.find(kOpen); at != std::string_view::npos; at = pom.find(kOpen, at + kOpen.size())) {
    const size_t close = pom.find(kClose, at);
    if (close == std::string_view::npos) break;
    const std::string_view block = pom.substr(at, close - at);
    if (!names(block, e.dep_group, e.dep_artifact)) continue;
    if (!first_match) first_match = Block{at, close};
    // A matching block with a version wins over an earlier one without; if none has a version, the
    // first match is edited.
    if (contains(block, "<version>")) {
      versioned = Block{at, close};
      break;
    }
  }
  const auto target = versioned ? versioned : first_match;
  if (!target)
    throw CommandError("pom.xml 中未找到直接依赖 " + e.dep_group + ":" + e.dep_artifact + "（可能来自 BOM/父 POM）");
  const std::string_view block = pom.substr(target->begin, target->end - target->begin);
  if (names(block, e.excl_group, e.excl_artifact)) throw CommandError("该排除已存在");
  if (target->end + kClose.size() > pom.size()) throw CommandError("pom.xml 依赖块结构异常");

  const std::string exclusion = "      <exclusion>\n        <groupId>" + e.excl_group + "</groupId>\n" +
                                "        <artifactId>" + e.excl_artifact + "</artifactId>\n      </exclusion>\n";
  std::string out(pom);
  // list_end counts from the start of the block, so adding target->begin turns it into an offset
  // in the whole file.
  if (const size_t list_end = block.find("</exclusions>"); list_end != std::string_view::npos)
    out.insert(target->begin + list_end, exclusion);
  else
    out.insert(target->end, "    <exclusions>\n" + exclusion + "    </exclusions>\n  ");
  return out;
}

std::string maven_apply_exclusion(const fs::path& root, const Exclusion& e) {
  const fs::path pom = root / "pom.xml";
  std::error_code ec;
  if (!fs::exists(pom, ec)) throw CommandError("项目根没有 pom.xml（多模块请到子模块目录操作）");
  std::string text;
  try {
    if (const auto size = fs::file_size(pom, ec); !ec && size > kPomLimit) throw vault::FsError("文件过大");
    text = vault::read_file(pom);
  } catch (const vault::FsError& err) {
    throw CommandError(std::string("读取 pom.xml 失败：") + err.what());
  }
  // Computed before either write, so a refused exclusion leaves both files as they were.
  std::string updated = add_exclusion(text, e);
  try {
    vault::replace_file(root / "pom.xml.bak", text);
  } catch (const vault::FsError&) {
    // The backup is a courtesy; the edit goes ahead without it.
  }
  try {
    vault::replace_file(pom, updated);
  } catch (const vault::FsError& err) {
    throw CommandError(std::string("写入 pom.xml 失败：") + err.what());
  }
  return updated;
}

}  // namespace ondrix::devtools
