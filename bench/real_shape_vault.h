#pragma once
// A generated vault with the shape of real notes and documentation sets:
// front matter in nearly every note (title, a tags list, aliases, dates and
// a few other keys), about six wiki links per note (some with an alias, a
// heading or as embeds), headings, a few block ids, sizes averaging a few KB
// with a long tail up to 300 KB, and nested folders whose names hold spaces,
// CJK and emoji. The same N gives the same files.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace ondrix::bench {

namespace real_shape {

inline const char* const kWords[] = {
    "the", "of", "and", "to", "in", "is", "for", "with", "on", "that", "configuration", "request", "server",
    "client", "module", "function", "returns", "value", "option", "default", "example", "install", "release",
    "version", "change", "note", "project", "meeting", "review", "design", "index", "cache", "thread", "query",
    "build", "deploy", "test", "error", "message", "file", "path", "user", "settings", "plugin", "render",
    "知识", "笔记", "项目", "设计", "测试", "搜索", "索引", "计划", "会议", "总结", "文档", "配置",
    "Straße", "café", "naïve", "résumé"};
constexpr size_t kWordCount = sizeof kWords / sizeof kWords[0];

inline const char* const kFolders[] = {
    "Projects/Q3 Plans", "Projects/Backend Rewrite/Design Docs", "笔记/学习/编程", "笔记/日常",
    "📚 Reading/Books", "📚 Reading/Papers 2024", "Archive/2023/Old Stuff", "Archive/2022",
    "docs/api/reference", "docs/guides/getting started", "docs/guides/advanced topics", "Daily",
    "Meetings/Team Sync", "Ideas 💡", "参考资料/数据库", "Areas/Health & Fitness", "Areas/Finance",
    "Inbox", "docs/api/reference/v2/internal", "Templates"};
constexpr size_t kFolderCount = sizeof kFolders / sizeof kFolders[0];

inline const char* const kTitleHeads[] = {"Design", "Notes on", "会议记录", "Guide to", "Overview of", "How to use",
                                          "📝 Draft", "Reading", "API", "问题", "Plan for", "Review of"};
constexpr size_t kTitleHeadCount = sizeof kTitleHeads / sizeof kTitleHeads[0];

}  // namespace real_shape

// Title (file stem) and folder of note i.
inline std::string real_shape_title(size_t i) {
  using namespace real_shape;
  return std::string(kTitleHeads[i % kTitleHeadCount]) + " " + kWords[(i * 7) % kWordCount] + " " +
         std::to_string(i);
}
inline std::string real_shape_folder(size_t i) { return real_shape::kFolders[(i * 13) % real_shape::kFolderCount]; }

// One note of a vault of n.
inline std::string real_shape_note(size_t i, size_t n, std::mt19937_64& rng) {
  using namespace real_shape;
  auto word = [&] { return std::string(kWords[rng() % kWordCount]); };
  auto other = [&] { return static_cast<size_t>(rng() % n); };
  // Body size: log-normal around 3 KB (mean about 5 KB), a tail up to 300 KB.
  std::lognormal_distribution<double> size_dist(std::log(3000.0), 0.9);
  size_t target = static_cast<size_t>(std::clamp(size_dist(rng), 300.0, 300000.0));
  if (i % 997 == 500) target = 150000 + rng() % 150000;

  std::string s;
  s.reserve(target + 1024);
  if (i % 100 != 42) {  // front matter in 99 notes of 100
    s += "---\ntitle: \"" + real_shape_title(i) + "\"\n";
    s += "tags:\n  - area/" + std::to_string(i % 17) + "\n  - " + word() + "\n";
    if (i % 3 == 0) s += "  - status/" + std::string(i % 2 ? "open" : "done") + "\n";
    if (i % 2 == 0) s += "aliases:\n  - \"N" + std::to_string(i) + "\"\n";
    if (i % 5 == 0) s += "  - " + word() + " " + std::to_string(i) + "\n";
    s += "created: 2024-0" + std::to_string(1 + i % 9) + "-1" + std::to_string(i % 10) + "\n";
    s += "updated: 2025-0" + std::to_string(1 + i % 9) + "-2" + std::to_string(i % 8) + "T10:1" +
         std::to_string(i % 10) + ":00\n";
    s += "author: " + word() + "\nweight: " + std::to_string(i % 50) + "\ndraft: " + (i % 7 ? "false" : "true") +
         "\n---\n";
  }
  s += "# " + real_shape_title(i) + "\n\n";
  // About six links per note whatever its size: spread over the first
  // paragraphs, the rest of the note is prose, lists and code.
  size_t links_left = 3 + rng() % 7;
  size_t paragraph = 0;
  std::vector<std::string> headings;
  while (s.size() < target) {
    if (paragraph % 4 == 1) {
      const int level = 2 + static_cast<int>(rng() % 2);
      std::string h = word() + " " + word();
      headings.push_back(h);
      s += std::string(static_cast<size_t>(level), '#') + " " + h + "\n\n";
    }
    const size_t words = 25 + rng() % 60;
    for (size_t w = 0; w < words; ++w) {
      s += word();
      s += (w % 11 == 10) ? ". " : " ";
      if (links_left > 0 && rng() % 30 == 0) {
        --links_left;
        const size_t o = other();
        switch (rng() % 7) {
          case 0: s += "[[" + real_shape_title(o) + "|" + word() + "]] "; break;
          case 1: s += "[[" + real_shape_title(o) + "#" + word() + " " + word() + "]] "; break;
          case 2: s += "![[diagram-" + std::to_string(o % 300) + ".png]] "; break;
          case 3: s += "[[" + real_shape_folder(o) + "/" + real_shape_title(o) + "]] "; break;
          case 4: s += "[[N" + std::to_string(o - o % 2) + "]] "; break;
          default: s += "[[" + real_shape_title(o) + "]] "; break;
        }
      }
    }
    if (rng() % 8 == 0) s += " #topic/" + word();
    if (rng() % 12 == 0) s += " ^b" + std::to_string(paragraph);
    s += "\n\n";
    if (rng() % 9 == 0) s += "- " + word() + " " + word() + "\n- [ ] " + word() + "\n- [x] " + word() + "\n\n";
    if (rng() % 14 == 0) s += "```python\n# not a heading\ndef f(x):\n    return x  # #notatag\n```\n\n";
    ++paragraph;
  }
  while (links_left-- > 0) s += "See [[" + real_shape_title(other()) + "]].\n";
  if (!headings.empty() && rng() % 3 == 0) s += "\n![[" + real_shape_title(other()) + "#" + headings[0] + "]]\n";
  return s;
}

// Writes the n notes under `root` (created when missing).
inline void generate_real_shape_vault(const std::filesystem::path& root, size_t n) {
  std::mt19937_64 rng(20240917);
  for (size_t f = 0; f < real_shape::kFolderCount; ++f) std::filesystem::create_directories(root / real_shape::kFolders[f]);
  for (size_t i = 0; i < n; ++i) {
    std::ofstream(root / real_shape_folder(i) / (real_shape_title(i) + ".md"), std::ios::binary)
        << real_shape_note(i, n, rng);
  }
}

}  // namespace ondrix::bench
