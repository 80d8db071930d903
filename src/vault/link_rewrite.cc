#include "vault/link_rewrite.h"

#include <algorithm>

#include "util/unicode_text.h"
#include "util/utf8.h"
#include "vault/file_ops.h"
#include "vault/rooted_files.h"

namespace ondrix::vault {
namespace {

// The same cap as reading a note for the page.
constexpr size_t kMaxNoteBytes = size_t{64} << 20;
constexpr std::string_view kMd = ".md";

size_t offset_in(std::string_view text, std::string_view part) {
  return static_cast<size_t>(part.data() - text.data());
}

}  // namespace

std::vector<std::string> keys_naming(const NoteIndex& note) {
  std::vector<std::string> keys;
  const std::string path = lower_full(note.path);
  const std::string title = lower_full(note.title);
  keys.push_back(path);
  if (std::string_view(path).ends_with(kMd)) keys.push_back(path.substr(0, path.size() - kMd.size()));
  keys.push_back(title);
  keys.push_back(title + std::string(kMd));
  for (const auto& a : note.aliases) keys.push_back(lower_full(trim_unicode(a)));
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  std::erase(keys, std::string());
  return keys;
}

RewritePlan plan_link_rewrites(int root, const std::vector<LinkSource>& sources, const DecideLink& decide,
                               const ExtraEdits& extra) {
  RewritePlan plan;
  for (const auto& source : sources) {
    std::string text;
    try {
      text = read_file_beneath(root, source.path, kMaxNoteBytes);
    } catch (const FsError& e) {
      plan.skipped.push_back({source.path, std::string("读取失败：") + e.what()});
      continue;
    }
    if (!is_valid_utf8(text)) {
      plan.skipped.push_back({source.path, "读取失败：invalid UTF-8 data"});
      continue;
    }
    std::vector<TextEdit> edits;
    if (extra) edits = extra(source, text);
    size_t links = 0;
    for (const auto& link : find_link_spans(text)) {
      LinkVerdict verdict = decide(source, link);
      if (verdict.skip) plan.skipped.push_back({source.path, std::move(*verdict.skip)});
      if (!verdict.target && !verdict.subpath) continue;
      if (verdict.target) {
        const size_t at = offset_in(text, link.target);
        edits.push_back({at, at + link.target.size(), std::move(*verdict.target)});
      }
      if (verdict.subpath && link.subpath) {
        const size_t at = offset_in(text, *link.subpath);
        edits.push_back({at, at + link.subpath->size(), std::move(*verdict.subpath)});
      }
      ++links;
    }
    if (edits.empty()) continue;
    std::string after = apply_edits(text, std::move(edits));
    if (after == text) continue;
    plan.files.push_back({source.path, source.write_path, std::move(text), std::move(after), links});
  }
  return plan;
}

}  // namespace ondrix::vault
