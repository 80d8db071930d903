/*
 * Moves notes or folders and rewrites the wiki links that would stop naming them. moved_notes
 * expands the moves into single notes, MoveRewriter turns these into lookup keys and judges each
 * link against the catalog as it was before the move, and plan_link_rewrites collects the edits.
 * The entries are moved first and the links written afterwards, since moved notes are written at
 * their new place; a failed write moves the entries back. The result, its JSON form and the write
 * step with its error text serve other link updates too.
 */
#include <algorithm>
#include <chrono>
#include <map>
#include <set>

#include "app/command_error.h"
#include "util/unicode_text.h"
#include "vault/file_ops.h"
#include "vault/link_renames.h"
#include "vault/note_parser.h"
#include "vault/note_queries.h"
#include "vault/paths.h"
#include "vault/rename_plan.h"
#include "vault/rooted_files.h"

namespace ondrix::vault {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kMd = ".md";

bool ends_with_md(std::string_view lower) { return lower.ends_with(kMd); }

// The test ignores case but the cut is made in the original text, so "Docs/Note.MD" gives
// "Docs/Note".
std::string without_md(const std::string& path) {
  return ends_with_md(lower_full(path)) ? path.substr(0, path.size() - kMd.size()) : path;
}

// A note the move takes elsewhere, and what becomes of its bare links.
struct Moved {
  std::string to;
  // Compared exactly, so a change of letter case alone counts.
  bool retitled = false;      // its title changes
  std::string new_title;
  bool title_shared = false;  // another note has its (new) title: bare links become paths
};

// Lower-cased titles with the number of notes bearing each.
std::map<std::string, size_t> title_counts(const NoteCatalog& notes) {
  std::map<std::string, size_t> counts;
  for (const auto& [path, note] : notes) ++counts[lower_full(note.title)];
  return counts;
}

// The notes each move takes (a note, or the notes under a folder) with where
// they land.
std::map<std::string, Moved> moved_notes(const NoteCatalog& notes, const std::vector<EntryMove>& moves) {
  const auto counts = title_counts(notes);
  std::map<std::string, Moved> moved;
  auto add = [&](const std::string& from, std::string to) {
    Moved m;
    m.new_title = note_title(to);
    const std::string old_title = lower_full(note_title(from));
    const std::string new_title = lower_full(m.new_title);
    m.retitled = m.new_title != note_title(from);
    const auto it = counts.find(new_title);
    const size_t others = (it == counts.end() ? 0 : it->second) - (new_title == old_title ? 1 : 0);
    m.title_shared = others > 0;
    // `to` is given away only here because note_title needed it above.
    m.to = std::move(to);
    moved.emplace(from, std::move(m));
  };
  for (const auto& move : moves) {
    if (notes.find(move.from) != notes.end()) {
      add(move.from, move.to);
      continue;
    }
    // The trailing slash keeps siblings out: moving "docs" must not take "docs2/a.md".
    const std::string prefix = move.from + "/";
    // The catalog is sorted by path, so the notes under the folder are adjacent. Moving "docs" to
    // "old" turns "docs/x/a.md" into "old" + "/x/a.md".
    for (auto it = notes.notes().lower_bound(prefix); it != notes.end() && it->first.starts_with(prefix); ++it)
      add(it->first, move.to + it->first.substr(move.from.size()));
  }
  return moved;
}

class MoveRewriter {
 public:
  // Collects the keys by which a link could name a moved note and need rewriting. They serve
  // twice: to pick the notes worth reading, and to dismiss unrelated links before resolving them.
  MoveRewriter(const NoteCatalog& notes, std::map<std::string, Moved> moved)
      : notes_(notes), moved_(std::move(moved)) {
    for (const auto& [from, m] : moved_) {
      // The lookup succeeds because `moved` was built from entries of this same catalog.
      const auto it = notes.find(from);
      if (m.retitled) {
        for (auto& k : keys_naming(it->second)) keys_.insert(std::move(k));
        titles_.insert(lower_full(it->second.title));
        continue;
      }
      // The title is unchanged, so bare links go on working and only links written as a path need
      // attention, with or without ".md".
      const std::string path = lower_full(from);
      keys_.insert(path);
      keys_.insert(without_md(path));
      if (m.title_shared) {
        // The bare title may name another note once this one has moved.
        const std::string title = lower_full(it->second.title);
        keys_.insert(title);
        keys_.insert(title + std::string(kMd));
      }
    }
  }

  std::vector<std::string> keys() const { return {keys_.begin(), keys_.end()}; }

  // Where each note is written: moved notes at their new place.
  std::string write_path(const std::string& path) const {
    const auto it = moved_.find(path);
    return it == moved_.end() ? path : it->second.to;
  }

  LinkVerdict operator()(const LinkSource&, const LinkSpan& link) const {
    LinkVerdict verdict;
    if (link.target.empty()) return verdict;
    const std::string key = link_key(link.target);
    if (!keys_.contains(key)) return verdict;  // cannot name a moved note
    // Resolution uses the catalog from before the move, which is what the links were written
    // against.
    const auto resolved = resolve_target(notes_, link.target);
    if (!resolved) return verdict;
    const auto it = moved_.find(resolved->path);
    if (it == moved_.end()) {
      // The link resolves to a note that stays, but a note losing this title may have been meant.
      // Only titles that change are looked up, since a note moved under the same title keeps its
      // bare links.
      std::string bare(key);
      if (ends_with_md(bare)) bare.resize(bare.size() - kMd.size());
      if (resolved->ambiguous && titles_.contains(bare))
        verdict.skip = "链接指向多个同名笔记，未更新：" + std::string(link.whole);
      return verdict;
    }
    const Moved& m = it->second;
    const std::string from = lower_full(resolved->path);
    const bool with_md = ends_with_md(key);
    // The link spells out the full path, and the new one keeps its form: when docs/a.md goes to
    // old/a.md, [[docs/a]] becomes old/a and [[docs/a.md]] becomes old/a.md. A note in the root
    // has no slash in its key and is handled as a title below.
    if (key.find('/') != std::string::npos && (from == key || from == key + std::string(kMd))) {
      verdict.target = from == key ? m.to : without_md(m.to);
      return verdict;
    }
    if (!m.retitled && !m.title_shared) return verdict;  // a bare title or an alias still names it
    std::string bare(key);
    if (with_md) bare.resize(bare.size() - kMd.size());
    if (bare != lower_full(note_title(resolved->path))) return verdict;  // by an alias: unchanged
    // A shared title would be ambiguous, so the link is given the path. Otherwise it gets the new
    // title: [[Old.MD]] becomes [[New.MD]].
    if (m.title_shared) {
      verdict.target = with_md ? m.to : without_md(m.to);
    } else {
      // The author's own ".md" (letter case and all) stays.
      verdict.target = m.new_title + (with_md ? std::string(link.target.substr(link.target.size() - kMd.size())) : "");
    }
    return verdict;
  }

 private:
  const NoteCatalog& notes_;
  std::map<std::string, Moved> moved_;
  std::set<std::string> keys_;
  std::set<std::string> titles_;  // lower-cased titles that change
};

}  // namespace

// The catalog must still describe the vault before the moves; the caller's folder handles in
// `moves` must stay open until this returns, as a rollback uses them again.
LinkUpdate move_with_links(int root, const NoteCatalog& notes, const std::vector<EntryMove>& moves,
                           const std::string& failure_prefix, const LinkUpdateOptions& options) {
  MoveRewriter rewriter(notes, moved_notes(notes, moves));
  std::vector<LinkSource> sources;
  // Each source is read at its old path during planning and written at its new one after the
  // moves.
  for (const NoteIndex* note : notes_linking_with(notes, rewriter.keys()))
    sources.push_back({note->path, rewriter.write_path(note->path)});
  const auto planning = std::chrono::steady_clock::now();
  // std::cref passes the rewriter by reference, so its maps are not copied; it outlives the call.
  RewritePlan plan = plan_link_rewrites(root, sources, std::cref(rewriter));
  if (options.times)
    options.times->plan = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - planning).count();
  LinkUpdate update;
  // Several moves have no single new path, so the field then keeps its default.
  if (moves.size() == 1) update.new_path = moves.front().to;
  update.changed = changed_notes(plan);
  update.skipped = std::move(plan.skipped);
  if (options.dry_run) return update;

  // If a move fails this throws with the finished moves undone, and no link has been written yet.
  make_moves(moves, failure_prefix);
  write_or_fail(root, plan, options, [&] { return undo_moves(moves); });
  return update;
}

LinkUpdate rename_with_links(const fs::path& root, const NoteCatalog& notes, const std::string& rel,
                             const std::string& new_name, const LinkUpdateOptions& options) {
  // The lambda runs at once, so the handle can be const while a failure to open still gets the
  // rename prefix.
  const auto root_fd = [&] {
    try {
      return open_vault_root(root);
    } catch (const FsError& e) {
      throw CommandError(std::string("重命名失败：") + e.what());
    }
  }();
  // `planned` owns the folder handle its move refers to, so it has to stay alive through the call
  // below.
  const PlannedRename planned = plan_rename(root_fd.get(), rel, new_name);
  return move_with_links(root_fd.get(), notes, {planned.move}, "重命名失败：", options);
}

// Lists the path each note is written to, which for a moved note is its new place.
std::vector<ChangedNote> changed_notes(const RewritePlan& plan) {
  std::vector<ChangedNote> changed;
  for (const auto& file : plan.files) changed.push_back({file.write_path, file.links});
  return changed;
}

void write_or_fail(int root, const RewritePlan& plan, const LinkUpdateOptions& options,
                   const std::function<std::vector<std::string>()>& undo) {
  try {
    write_link_rewrites(root, plan.files, options.before_write, options.times);
  } catch (const LinkWriteError& e) {
    // Starts with what the link writer could not restore; entries the undo fails to move back are
    // added, so that one message names both.
    std::vector<std::string> unrestored = e.unrestored;
    // Empty when the caller moved no entries and has nothing to revert.
    if (undo)
      for (auto& failed : undo()) unrestored.push_back(std::move(failed));
    std::string message = "写入失败：" + e.path + "：" + e.what();
    if (!unrestored.empty()) {
      message += "（未能恢复：";
      for (size_t i = 0; i < unrestored.size(); ++i) message += (i ? "、" : "") + unrestored[i];
      message += "）";
    }
    throw CommandError(message);
  }
}

Json link_update_json(const LinkUpdate& update) {
  // Starting from an explicit array makes an empty list come out as [] and not as null.
  Json changed = Json::array();
  for (const auto& c : update.changed) changed.push_back({{"path", c.path}, {"links", c.links}});
  Json skipped = Json::array();
  for (const auto& s : update.skipped) skipped.push_back({{"path", s.path}, {"reason", s.reason}});
  return Json{{"new_path", update.new_path}, {"changed", std::move(changed)}, {"skipped", std::move(skipped)}};
}

}  // namespace ondrix::vault
