/*
 * Makes the new texts of notes whose links change, in memory only, and lists the keys a note's
 * links may use. plan_link_rewrites reads the sources in batches on several threads, then hands
 * them to plan_source one by one in source order, so the decide and extra callbacks run on the
 * calling thread alone. Edits are collected as offsets into the text as read and applied together.
 */
#include "vault/link_rewrite.h"

#include <algorithm>
#include <optional>

#include "util/unicode_text.h"
#include "util/utf8.h"
#include "vault/file_ops.h"
#include "vault/link_parallel.h"
#include "vault/rooted_files.h"

namespace ondrix::vault {
namespace {

// The same cap as reading a note for the page.
constexpr size_t kMaxNoteBytes = size_t{64} << 20;
constexpr std::string_view kMd = ".md";
// Sources are read a batch at a time on a few threads (the rest of the plan
// is quick); a batch bounds the texts held that the plan may not keep.
constexpr size_t kReadThreads = 4;
constexpr size_t kReadBatch = 256;

struct SourceText {
  std::string text;
  std::optional<std::string> error;
};

// The vector has its full size before the threads start and each job touches only its own slot, so
// no lock is needed. A read error is kept in the slot and the job still answers 0, which is why
// the result of run_together is not looked at.
std::vector<SourceText> read_sources(int root, const std::vector<LinkSource>& sources, size_t first, size_t n) {
  std::vector<SourceText> read(n);
  run_together(n, kReadThreads, [&](size_t k) {
    try {
      read[k].text = read_file_beneath(root, sources[first + k].path, kMaxNoteBytes);
    } catch (const FsError& e) {
      read[k].error = e.what();
    }
    return 0;
  });
  return read;
}

// `part` must be a view into `text` itself, since the offset is the distance between their
// pointers.
size_t offset_in(std::string_view text, std::string_view part) {
  return static_cast<size_t>(part.data() - text.data());
}

// Adds what becomes of one source, read (or not) as `read`, to `plan`.
void plan_source(const LinkSource& source, SourceText read, const DecideLink& decide, const ExtraEdits& extra,
                 RewritePlan& plan) {
  if (read.error) {
    plan.skipped.push_back({source.path, "读取失败：" + *read.error});
    return;
  }
  std::string text = std::move(read.text);
  if (!is_valid_utf8(text)) {
    plan.skipped.push_back({source.path, "读取失败：invalid UTF-8 data"});
    return;
  }
  std::vector<TextEdit> edits;
  if (extra) edits = extra(source, text);
  size_t links = 0;
  for (const auto& link : find_link_spans(text)) {
    LinkVerdict verdict = decide(source, link);
    // A reason to skip does not end the link's turn: new parts in the same verdict are still
    // applied.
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
  if (edits.empty()) return;
  std::string after = apply_edits(text, std::move(edits));
  // Edits can give back the same text; such a note stays out of the plan.
  if (after == text) return;
  plan.files.push_back({source.path, source.write_path, std::move(text), std::move(after), links});
}

}  // namespace

std::vector<std::string> keys_naming(const NoteIndex& note) {
  std::vector<std::string> keys;
  const std::string path = lower_full(note.path);
  const std::string title = lower_full(note.title);
  keys.push_back(path);
  // "Projects/Plan.md" titled "Plan" gives "projects/plan.md", "projects/plan", "plan" and
  // "plan.md".
  if (std::string_view(path).ends_with(kMd)) keys.push_back(path.substr(0, path.size() - kMd.size()));
  keys.push_back(title);
  keys.push_back(title + std::string(kMd));
  for (const auto& a : note.aliases) keys.push_back(lower_full(trim_unicode(a)));
  std::sort(keys.begin(), keys.end());
  // unique drops only neighbours, so the sort must come first; a note at the root often has the
  // same keys from path and title.
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  std::erase(keys, std::string());
  return keys;
}

RewritePlan plan_link_rewrites(int root, const std::vector<LinkSource>& sources, const DecideLink& decide,
                               const ExtraEdits& extra) {
  RewritePlan plan;
  for (size_t first = 0; first < sources.size(); first += kReadBatch) {
    // 600 sources are read as 256, 256 and 88.
    auto batch = read_sources(root, sources, first, std::min(kReadBatch, sources.size() - first));
    for (size_t k = 0; k < batch.size(); ++k) plan_source(sources[first + k], std::move(batch[k]), decide, extra, plan);
  }
  return plan;
}

}  // namespace ondrix::vault
