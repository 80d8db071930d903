#include "ai/command_screen.h"

#include <vector>

#include "util/unicode_text.h"
#include "util/utf8.h"

namespace ondrix::ai {
namespace {

// One simple command: its words with quotes and backslashes taken out.
using Words = std::vector<std::string>;

bool ends_simple_command(char c) {
  return c == ';' || c == '&' || c == '|' || c == '(' || c == ')' || c == '`' || c == '{' || c == '}' ||
         c == '\n' || c == '\r';
}

// Splits a lower-cased command into simple commands of words. This is no
// shell parser: it only has to see through the spellings a shell accepts for
// the same words (quoted, escaped, spread over white space).
std::vector<Words> simple_commands(std::string_view s) {
  std::vector<Words> out(1);
  std::string word;
  auto end_word = [&] {
    if (!word.empty()) out.back().push_back(std::move(word));
    word.clear();
  };
  while (!s.empty()) {
    if (const size_t space = leading_space_length(s); space > 0 && s[0] != '\n' && s[0] != '\r') {
      end_word();
      s.remove_prefix(space);
      continue;
    }
    const char c = s[0];
    s.remove_prefix(1);
    if (ends_simple_command(c)) {
      end_word();
      if (!out.back().empty()) out.emplace_back();
    } else if (c != '"' && c != '\'' && c != '\\') {
      word += c;
    }
  }
  end_word();
  return out;
}

std::string_view program_name(std::string_view word) {
  const size_t slash = word.find_last_of("/\\");
  return slash == std::string_view::npos ? word : word.substr(slash + 1);
}

bool is_long_option_for(std::string_view word, std::string_view option) {
  return word.size() >= 3 && option.starts_with(word);  // getopt takes any unambiguous prefix
}

// rm with both a recursive and a force flag, wherever they stand.
bool rm_recursive_force(const Words& words, size_t from) {
  bool recursive = false, force = false;
  for (size_t i = from; i < words.size(); ++i) {
    const std::string_view w = words[i];
    if (w == "--") break;
    if (w.starts_with("--")) {
      recursive = recursive || is_long_option_for(w, "--recursive");
      force = force || is_long_option_for(w, "--force");
    } else if (w.size() > 1 && w[0] == '-') {
      recursive = recursive || w.find('r') != std::string_view::npos;
      force = force || w.find('f') != std::string_view::npos;
    }
  }
  return recursive && force;
}

// The letters of cmd-style switches ("/s /q", "/s/q") after `from`.
std::string slash_switches(const Words& words, size_t from) {
  std::string letters;
  for (size_t i = from; i < words.size(); ++i) {
    const std::string_view w = words[i];
    if (w.size() < 2 || w[0] != '/') continue;
    for (size_t k = 1; k < w.size(); ++k)
      if (w[k - 1] == '/') letters += w[k];
  }
  return letters;
}

bool has_all(std::string_view letters, std::string_view wanted) {
  for (char c : wanted)
    if (letters.find(c) == std::string_view::npos) return false;
  return true;
}

// Whether any simple command runs `verbs` with what `intent` looks for in
// the words after it.
template <class Intent>
bool any_command(const std::vector<Words>& commands, std::initializer_list<std::string_view> verbs,
                 Intent intent) {
  for (const auto& words : commands)
    for (size_t i = 0; i < words.size(); ++i)
      for (auto verb : verbs)
        if (program_name(words[i]) == verb && intent(words, i + 1)) return true;
  return false;
}

bool deletes_recursively_by_force(const std::vector<Words>& c) {
  return any_command(c, {"rm"}, rm_recursive_force) ||
         any_command(c, {"find"}, [](const Words& w, size_t from) {
           for (size_t i = from; i < w.size(); ++i)
             if (w[i] == "-delete") return true;
           return false;
         });
}

bool removes_folder_tree(const std::vector<Words>& c) {
  return any_command(c, {"rd", "rmdir"}, [](const Words& w, size_t from) { return has_all(slash_switches(w, from), "s"); });
}

bool deletes_by_force(const std::vector<Words>& c) {
  return any_command(c, {"del", "erase"},
                     [](const Words& w, size_t from) { return has_all(slash_switches(w, from), "fsq"); });
}

struct DangerousPattern {
  const char* pattern;
  const char* label;
  bool (*other_spellings)(const std::vector<Words>&) = nullptr;
};

// Tested in this order; the first hit wins.
const DangerousPattern kDangerous[] = {
    {"rm -rf", "递归强制删除", deletes_recursively_by_force},
    {"rd /s", "递归删除目录", removes_folder_tree},
    {"del /f /s /q", "强制删除", deletes_by_force},
    {"format ", "格式化磁盘"},
    {"mkfs", "格式化文件系统"},
    {"reg delete", "删除注册表项"},
    {"reg add", "写注册表"},
    {"shutdown", "关机/重启"},
    {"taskkill /f /im", "强制结束进程"},
    {"diskpart", "磁盘分区"},
    {"cipher /w", "擦除磁盘数据"},
    {"powershell -enc", "编码执行脚本"},
};

// Every run of white space as one space.
std::string single_spaced(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    if (const size_t space = leading_space_length(s); space > 0) {
      out += ' ';
      s.remove_prefix(space);
      continue;
    }
    out += s[0];
    s.remove_prefix(1);
  }
  return out;
}

}  // namespace

std::optional<std::string> refusal_message(std::string_view command) {
  const std::string lower = lower_full(sanitize_utf8(command));
  const std::string flat = single_spaced(lower);
  const auto commands = simple_commands(lower);
  for (const auto& d : kDangerous)
    if (flat.find(d.pattern) != std::string::npos || (d.other_spellings && d.other_spellings(commands)))
      return std::string("已拦截危险命令（") + d.label + "）：" + std::string(command);
  return std::nullopt;
}

}  // namespace ondrix::ai
