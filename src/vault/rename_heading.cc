/*
 * Renames one heading inside a note and rewrites the wiki links in the vault that point at it. The
 * note is read once through a root handle to find the heading and its byte offset. Two callbacks
 * then go to plan_link_rewrites: one judges each link, the other supplies the edit of the heading
 * itself. Writing starts only after the plan is complete, so a dry run returns the same changed
 * and skipped lists without touching a file.
 */
#include <algorithm>

#include "app/command_error.h"
#include "util/unicode_text.h"
#include "util/utf8.h"
#include "vault/file_ops.h"
#include "vault/link_renames.h"
#include "vault/note_parser.h"
#include "vault/note_queries.h"
#include "vault/paths.h"
#include "vault/rooted_files.h"

namespace ondrix::vault {
namespace {

namespace fs = std::filesystem;

// 64 MiB (67,108,864 bytes); a larger note makes the read throw FileTooLarge, an FsError, which is
// reported here as a read failure.
constexpr size_t kMaxNoteBytes = size_t{64} << 20;

// The first heading titled `wanted`: exactly, else ignoring letter case.
const HeadingSpan* find_heading(const std::vector<HeadingSpan>& headings, std::string_view wanted) {
  for (const auto& h : headings)
    if (h.text == wanted) return &h;
  // The exact pass has covered the whole list by now, so with headings "Plan" and "plan", asking
  // for "plan" yields the second although the first also matches without case.
  const std::string lower = lower_full(wanted);
  for (const auto& h : headings)
    if (lower_full(h.text) == lower) return &h;
  return nullptr;
}

// Characters that end the part of a wiki link they are written in.
bool fits_in_link(std::string_view heading) { return heading.find_first_of("[]|") == std::string_view::npos; }

}  // namespace

LinkUpdate rename_heading(const fs::path& root, const NoteCatalog& notes, const std::string& rel,
                          const std::string& old_heading, const std::string& new_heading,
                          const LinkUpdateOptions& options) {
  const auto inside = try_relative_in_vault(rel);
  if (!inside || inside->empty()) throw CommandError("非法路径：" + rel);
  const std::string path = *inside;
  const std::string replacement(trim_unicode(new_heading));
  if (replacement.empty()) throw CommandError("标题不能为空");
  if (replacement.find_first_of("\r\n") != std::string::npos) throw CommandError("标题不能包含换行");

  platform::UniqueFd root_fd;
  std::string text;
  try {
    root_fd = open_vault_root(root);
    text = read_file_beneath(root_fd.get(), path, kMaxNoteBytes);
  } catch (const PathEscape&) {
    // This handler has to stand before the FsError one: PathEscape derives from FsError and would
    // otherwise be reported as a read failure.
    throw CommandError("非法路径：" + rel);
  } catch (const FsError& e) {
    throw CommandError(std::string("读取失败：") + e.what());
  }
  if (!is_valid_utf8(text)) throw CommandError("读取失败：invalid UTF-8 data");
  const std::string old_text(trim_unicode(old_heading));
  const auto headings = find_heading_spans(text);
  // With links_only the note need not contain the heading: the links are matched against the
  // caller's old title and the note's own heading is left as it is.
  const HeadingSpan* heading = options.links_only ? nullptr : find_heading(headings, old_text);
  if (!heading && !options.links_only) throw CommandError("标题不存在：" + old_text);
  const std::string old_lower = lower_full(heading ? heading->text : std::string_view(old_text));
  // The spans are views into `text`, which is what makes this pointer difference a byte offset;
  // `text` must stay unmodified while `heading` is in use.
  const size_t heading_at = heading ? static_cast<size_t>(heading->text.data() - text.data()) : 0;
  const size_t heading_size = heading ? heading->text.size() : 0;
  const std::string heading_text = heading ? std::string(heading->text) : old_text;

  LinkUpdate update;
  update.new_path = path;
  // The comparison is exact, so a change of letter case alone ("intro" to "Intro") still goes
  // through.
  if (heading_text == replacement || old_text.empty()) return update;

  NoteIndex self;
  if (auto it = notes.find(path); it != notes.end()) {
    self = it->second;
  } else {
    self.path = path;  // not indexed yet: its path and title still name it
    self.title = note_title(path);
  }
  const std::vector<std::string> keys = keys_naming(self);
  // The note itself is a source whether or not it links by name: links such as [[#Heading]] have
  // no target, and its heading edit needs it in the plan. The loop leaves it out so that it is not
  // listed twice.
  std::vector<LinkSource> sources{{path, path}};
  for (const NoteIndex* note : notes_linking_with(notes, keys))
    if (note->path != path) sources.push_back({note->path, note->path});
  std::sort(sources.begin(), sources.end(), [](const auto& a, const auto& b) { return a.path < b.path; });

  const bool fits = fits_in_link(replacement);
  // An untouched verdict leaves the link alone, `skip` reports it to the user, and `subpath`
  // replaces the part after the "#".
  auto decide = [&](const LinkSource& source, const LinkSpan& link) {
    LinkVerdict verdict;
    if (!link.subpath || link.subpath->starts_with('^')) return verdict;
    if (lower_full(trim_unicode(*link.subpath)) != old_lower) return verdict;
    // A link without a target means the note it is written in, so it counts only when that note is
    // the one being changed.
    bool names_note = link.target.empty() && source.path == path;
    if (!link.target.empty()) {
      const std::string key = link_key(link.target);
      // Comparing keys first spares resolving links that cannot name this note.
      if (std::find(keys.begin(), keys.end(), key) == keys.end()) return verdict;
      const auto resolved = resolve_target(notes, link.target);
      if (!resolved) return verdict;
      if (resolved->path != path) {
        // The shared title resolved to another note, yet the author may have meant this one; the
        // link is reported instead of guessed at.
        if (resolved->ambiguous) verdict.skip = "链接指向多个同名笔记，未更新：" + std::string(link.whole);
        return verdict;
      }
      names_note = true;
    }
    if (!names_note) return verdict;
    // Tested only after the link has matched, so just the links that needed the new title are
    // reported; the heading itself is still renamed.
    if (!fits) {
      verdict.skip = "新标题含有 [ ] | ，链接无法写出，未更新：" + std::string(link.whole);
      return verdict;
    }
    // The blanks around the old text stay as the author wrote them.
    const std::string_view sub = *link.subpath;
    // For " Old " and the replacement "New", lead and trail are both 1 and the result is " New ".
    const size_t lead = sub.size() - trim_unicode_start(sub).size();
    const size_t trail = trim_unicode_start(sub).size() - trim_unicode(sub).size();
    verdict.subpath = std::string(sub.substr(0, lead)) + replacement + std::string(sub.substr(sub.size() - trail));
    return verdict;
  };
  auto heading_edit = [&](const LinkSource& source, std::string_view source_text) {
    std::vector<TextEdit> edits;
    if (source.path != path || !heading) return edits;
    // The plan reads the note again: the heading must still be where it was.
    if (source_text.substr(std::min(heading_at, source_text.size()), heading_size) != heading_text)
      throw CommandError("写入失败：" + path + "：文件已在磁盘上被修改");
    edits.push_back({heading_at, heading_at + heading_size, replacement});
    return edits;
  };
  RewritePlan plan = plan_link_rewrites(root_fd.get(), sources, decide, heading_edit);
  update.changed = changed_notes(plan);
  update.skipped = std::move(plan.skipped);
  if (options.dry_run) return update;
  write_or_fail(root_fd.get(), plan, options);
  return update;
}

}  // namespace ondrix::vault
