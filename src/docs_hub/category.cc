#include "docs_hub/category.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <unordered_map>

#include "docs_hub/doc_text.h"
#include "util/unicode_text.h"
#include "util/utf8.h"

namespace ondrix::docs_hub {
namespace {

struct KeywordRow {
  const char* category;
  std::vector<std::string_view> keywords;
};

const std::vector<KeywordRow>& keyword_table() {
  static const std::vector<KeywordRow> rows = {
      {"项目说明", {"readme", "说明", "introduction", "intro", "overview", "homepage", "项目介绍", "关于项目"}},
      {"设计文档", {"design", "设计", "架构", "architecture", "方案", "scheme", "blueprint", "概要设计", "详细设计",
                    "domain", "时序", "er图", "数据模型", "原型"}},
      {"开发文档", {"changelog", "变更", "release", "发布", "deploy", "部署", "install", "安装", "build", "构建",
                    "规范", "standard", "coding", "convention", "贡献", "contribute", "开发指南", "dev", "debug",
                    "调试", "脚本"}},
      {"接口文档", {"api", "接口", "rest", "graphql", "endpoint", "openapi", "swagger", "proto", "protobuf", "grpc",
                    "webhook"}},
      {"教程指南", {"tutorial", "教程", "guide", "指南", "howto", "how-to", "demo", "示例", "example", "sample",
                    "walkthrough", "入门", "quickstart", "快速开始", "cookbook", "手册"}},
      {"会议记录", {"meeting", "会议", "纪要", "minutes", "周报", "日报", "月报", "standup", "复盘", "retro"}},
      {"计划任务", {"todo", "待办", "task", "任务", "计划", "plan", "roadmap", "路线", "milestone", "里程碑", "backlog",
                    "schedule", "排期", "sprint", "okr"}},
      {"笔记备忘", {"note", "笔记", "备忘", "memo", "journal", "手记", "tips", "经验", "draft", "草稿", "scratch",
                    "learn", "学习", "知识库", "摘录"}},
      {"翻译内容", {"translate", "翻译", "translation", "译文", "i18n", "本地化", "localization", "双语"}},
  };
  return rows;
}

constexpr std::array<bool, 256> kWordChars = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 256; ++c)
    t[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  return t;
}();

bool is_word_char(char c) { return kWordChars[static_cast<unsigned char>(c)]; }

// The keyword table flattened: every keyword with its row. An ASCII keyword
// is made of word characters only, so it occurs exactly where a maximal run
// of word characters equals it; the runs are looked up in a hash map instead
// of searching for each keyword, and most runs are turned away before
// hashing by their length, first and last character.
struct KeywordIndex {
  struct Keyword {
    std::string_view text;
    int row;
  };
  static constexpr size_t kMaxAsciiLength = 16;
  std::vector<Keyword> keywords;
  std::unordered_map<std::string_view, std::vector<int>> ascii;  // run -> keyword numbers
  std::bitset<kMaxAsciiLength * 128> ascii_first;                // (length, first character)
  std::bitset<kMaxAsciiLength * 128> ascii_last;                 // (length, last character)
  // The other keywords by the two bytes that begin their first non-ASCII
  // character (their anchor; "er图" has two ASCII bytes before it), so that
  // only the non-ASCII characters of a text are candidate positions.
  struct Anchored {
    int id;
    size_t anchor;  // bytes before the first non-ASCII one
  };
  std::unordered_map<uint16_t, std::vector<Anchored>> non_ascii_by_anchor;
  std::bitset<0x10000> non_ascii_anchors;

  static uint16_t start_of(std::string_view s) {
    return static_cast<uint16_t>(static_cast<unsigned char>(s[0]) << 8 | static_cast<unsigned char>(s[1]));
  }

  KeywordIndex() {
    const auto& rows = keyword_table();
    for (int r = 0; r < static_cast<int>(rows.size()); ++r)
      for (auto k : rows[r].keywords) {
        const int id = static_cast<int>(keywords.size());
        keywords.push_back({k, r});
        if (is_ascii(k)) {
          ascii[k].push_back(id);
          ascii_first.set(k.size() * 128 + static_cast<size_t>(k.front()));
          ascii_last.set(k.size() * 128 + static_cast<size_t>(k.back()));
        } else {
          // A non-ASCII character is at least two bytes long.
          const size_t anchor = first_non_ascii(k.data(), k.size());
          non_ascii_by_anchor[start_of(k.substr(anchor))].push_back({id, anchor});
          non_ascii_anchors.set(start_of(k.substr(anchor)));
        }
      }
  }

  bool may_be_ascii_keyword(std::string_view run) const {
    if (run.size() >= kMaxAsciiLength) return false;
    return ascii_first.test(run.size() * 128 + static_cast<size_t>(run.front())) &&
           ascii_last.test(run.size() * 128 + static_cast<size_t>(run.back()));
  }
};

const KeywordIndex& keyword_index() {
  static const KeywordIndex index;
  return index;
}

constexpr size_t kMaxKeywords = 160;
constexpr size_t kMaxRows = 16;

// Marks in `hits` every keyword that occurs in `text` (lower-cased).
// performance-critical: runs over the heading, summary and path of most
// documents of a scan.
void mark_hits(std::string_view text, std::array<bool, kMaxKeywords>& hits) {
  const KeywordIndex& index = keyword_index();
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    if (!is_word_char(text[i])) {
      // A non-ASCII character is passed over whole.
      i += utf8_sequence_length(static_cast<unsigned char>(text[i]));
      continue;
    }
    size_t j = i;
    while (j < n && is_word_char(text[j])) ++j;
    const std::string_view run = text.substr(i, j - i);
    if (index.may_be_ascii_keyword(run))
      if (auto it = index.ascii.find(run); it != index.ascii.end())
        for (int id : it->second) hits[id] = true;
    i = j;
  }
  // Every other keyword holds a non-ASCII character: the text's non-ASCII
  // characters are visited, the ASCII between them skipped.
  for (size_t at = first_non_ascii(text.data(), n); at + 1 < n;) {
    const uint16_t start = KeywordIndex::start_of(text.substr(at));
    if (index.non_ascii_anchors.test(start))
      for (const auto& k : index.non_ascii_by_anchor.at(start))
        if (at >= k.anchor && text.substr(at - k.anchor).starts_with(index.keywords[k.id].text)) hits[k.id] = true;
    at += utf8_sequence_length(static_cast<unsigned char>(text[at]));
    if (at < n) at += first_non_ascii(text.data() + at, n - at);
  }
}

// Characters of the scripts that have no letter case (CJK ideographs and
// punctuation, kana, hangul) need no lower-casing.
bool is_caseless(char32_t c) {
  return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF20) || (c >= 0xFF3B && c <= 0xFF40) ||
         (c >= 0xFF5B && c <= 0xFF65) || c == 0xFFFD;
}

// Full lower-casing, without the Unicode library for text whose only
// non-ASCII characters are caseless.
void append_lower(std::string_view s, std::string& out) {
  for (size_t i = first_non_ascii(s.data(), s.size()); i < s.size();) {
    const auto lead = static_cast<unsigned char>(s[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    // Lead bytes E3 to E9 begin U+3000 to U+9FFF, all caseless (the text is
    // valid UTF-8, so three bytes follow).
    if (lead >= 0xE3 && lead <= 0xE9) {
      i += 3;
      continue;
    }
    if (!is_caseless(decode_utf8(s, i))) {
      append_lower_full(s, out);
      return;
    }
  }
  const size_t start = out.size();
  out.append(s);
  ascii_lower_copy(out.data() + start, s.size(), out.data() + start);
}

// Text without white space at either end and without leading "./" and
// trailing "/", as folder mappings are compared.
std::string normalise_folder(std::string_view folder) {
  std::string_view f = trim_unicode(folder);
  while (f.starts_with("./")) f.remove_prefix(2);
  while (f.ends_with("/")) f.remove_suffix(1);
  return std::string(f);
}

bool is_in_folder(std::string_view rel, std::string_view folder) {
  return rel == folder || (rel.size() > folder.size() && rel.starts_with(folder) && rel[folder.size()] == '/');
}

}  // namespace

std::vector<std::string> effective_categories(const DocsState& state) {
  std::vector<std::string> out;
  auto add = [&](const std::string& c) {
    for (const auto& e : out)
      if (e == c) return;
    out.push_back(c);
  };
  for (const auto& c : state.categories) add(c);
  for (const char* key : kKnowledgeKeys) {
    const std::string folder = state.knowledge_dir(key);
    if (!folder.empty()) add(folder);
  }
  return out;
}

bool keyword_occurs(std::string_view text, std::string_view keyword) {
  if (keyword.empty()) return false;
  if (!is_ascii(keyword)) return text.find(keyword) != std::string_view::npos;
  for (size_t at = text.find(keyword); at != std::string_view::npos; at = text.find(keyword, at + 1)) {
    const size_t end = at + keyword.size();
    if ((at == 0 || !is_word_char(text[at - 1])) && (end == text.size() || !is_word_char(text[end])))
      return true;
  }
  return false;
}

std::optional<std::string> keyword_category(std::string_view rel_path, std::string_view head) {
  return keyword_category_of(rel_path, first_heading(head), text_summary(head, kSummaryChars));
}

std::optional<std::string> keyword_category_of(std::string_view rel_path, std::string_view heading,
                                               std::string_view summary) {
  // Kept between documents: a scan classifies thousands on one thread.
  thread_local std::string text, path;
  text.clear();
  path.clear();
  append_lower(heading, text);
  text += ' ';
  append_lower(summary, text);
  append_lower(rel_path, path);

  std::array<bool, kMaxKeywords> in_path{};
  std::array<bool, kMaxKeywords> in_text{};
  mark_hits(path, in_path);
  mark_hits(text, in_text);

  // Scores in half points: a path hit counts 4, a text hit 1.
  const KeywordIndex& index = keyword_index();
  const auto& rows = keyword_table();
  std::array<int, kMaxRows> score{};
  for (size_t id = 0; id < index.keywords.size(); ++id)
    score[index.keywords[id].row] += (in_path[id] ? 4 : 0) + (in_text[id] ? 1 : 0);
  int best = -1;
  for (size_t r = 0; r < rows.size(); ++r)
    if (best < 0 || score[r] > score[best]) best = static_cast<int>(r);
  if (best < 0 || score[best] < 2) return std::nullopt;
  return rows[best].category;
}

CategoryRules::CategoryRules(const DocsState& state) : ai_category_(&state.ai_category) {
  for (const auto& [folder, category] : state.dir_mapping) {
    std::string f = normalise_folder(folder);
    if (!f.empty()) mappings_.push_back({std::move(f), category});
  }
  for (const char* key : kKnowledgeKeys) knowledge_.push_back(state.knowledge_dir(key));
  std::string_view rest = state.ai_tool_dirs;
  for (;;) {
    const size_t nl = rest.find('\n');
    const std::string_view line = trim_unicode(rest.substr(0, nl));
    if (!line.empty()) ai_tool_dirs_.emplace_back(line);
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
}

std::optional<std::string> CategoryRules::without_content(std::string_view rel, uint64_t mtime) const {
  const Mapping* best = nullptr;
  for (const auto& m : mappings_)
    if (is_in_folder(rel, m.folder) && (best == nullptr || m.folder.size() > best->folder.size())) best = &m;
  if (best) return best->category;

  for (const auto& folder : knowledge_)
    if (!folder.empty() && is_in_folder(rel, folder)) return folder;

  if (!ai_tool_dirs_.empty()) {
    size_t start = 0;
    for (;;) {
      const size_t slash = rel.find('/', start);
      const std::string_view segment = rel.substr(start, slash == std::string_view::npos ? slash : slash - start);
      for (const auto& d : ai_tool_dirs_)
        if (segment == d) return std::string(kAiToolCategory);
      if (slash == std::string_view::npos) break;
      start = slash + 1;
    }
  }

  if (auto it = ai_category_->find(std::string(rel)); it != ai_category_->end() && it->second.mtime == mtime)
    return it->second.cat;
  return std::nullopt;
}

std::optional<std::string> category_for(const std::filesystem::path& root, const CategoryRules& rules,
                                        std::string_view rel_path, uint64_t mtime) {
  if (auto c = rules.without_content(rel_path, mtime)) return c;
  auto head = read_head(root / rel_path);
  if (!head) return std::nullopt;
  return keyword_category(rel_path, *head);
}

std::optional<std::string> category_for(const std::filesystem::path& root, const DocsState& state,
                                        std::string_view rel_path, uint64_t mtime) {
  return category_for(root, CategoryRules(state), rel_path, mtime);
}

}  // namespace ondrix::docs_hub
