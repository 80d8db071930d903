#include <algorithm>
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

std::string without_md(const std::string& path) {
  return ends_with_md(lower_full(path)) ? path.substr(0, path.size() - kMd.size()) : path;
}

// A note the rename moves, and whether its title changes with it.
struct Moved {
  std::string to;
  bool retitled = false;
};

// The notes under folder `rel` with where they land below `to`.
std::map<std::string, Moved> moved_notes(const NoteCatalog& notes, const std::string& rel, const std::string& to) {
  std::map<std::string, Moved> moved;
  if (auto it = notes.find(rel); it != notes.end()) {
    moved.emplace(rel, Moved{to, true});
    return moved;
  }
  const std::string prefix = rel + "/";
  for (auto it = notes.notes().lower_bound(prefix); it != notes.end() && it->first.starts_with(prefix); ++it)
    moved.emplace(it->first, Moved{to + it->first.substr(rel.size()), false});
  return moved;
}

// Whether a note other than `self` is titled `title` (letter case ignored):
// a bare link to that title would then not name the renamed note alone.
bool title_taken(const NoteCatalog& notes, const std::string& self, const std::string& title) {
  const std::string wanted = lower_full(title);
  return std::any_of(notes.begin(), notes.end(), [&](const auto& entry) {
    return entry.first != self && lower_full(entry.second.title) == wanted;
  });
}

class RenameRewriter {
 public:
  RenameRewriter(const NoteCatalog& notes, std::map<std::string, Moved> moved)
      : notes_(notes), moved_(std::move(moved)) {
    for (const auto& [from, m] : moved_) {
      const auto it = notes.find(from);
      if (m.retitled) {
        for (auto& k : keys_naming(it->second)) keys_.insert(std::move(k));
        titles_.insert(lower_full(it->second.title));
        new_title_ = note_title(m.to);
        bare_is_ambiguous_ = title_taken(notes, from, new_title_);
      } else {
        // A moved note keeps its title and aliases: only paths change.
        const std::string path = lower_full(from);
        keys_.insert(path);
        keys_.insert(without_md(path));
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
    const auto resolved = resolve_target(notes_, link.target);
    if (!resolved) return verdict;
    const auto it = moved_.find(resolved->path);
    if (it == moved_.end()) {
      std::string bare(key);
      if (ends_with_md(bare)) bare.resize(bare.size() - kMd.size());
      if (resolved->ambiguous && titles_.contains(bare))
        verdict.skip = "链接指向多个同名笔记，未更新：" + std::string(link.whole);
      return verdict;
    }
    const std::string from = lower_full(resolved->path);
    const bool with_md = ends_with_md(key);
    if (key.find('/') != std::string::npos && (from == key || from == key + std::string(kMd))) {
      verdict.target = from == key ? it->second.to : without_md(it->second.to);
      return verdict;
    }
    if (!it->second.retitled) return verdict;  // a bare title or an alias still names it
    std::string bare(key);
    if (with_md) bare.resize(bare.size() - kMd.size());
    if (bare != lower_full(note_title(resolved->path))) return verdict;  // by an alias: unchanged
    if (bare_is_ambiguous_) {
      verdict.target = with_md ? it->second.to : without_md(it->second.to);
    } else {
      // The author's own ".md" (letter case and all) stays.
      verdict.target = new_title_ + (with_md ? std::string(link.target.substr(link.target.size() - kMd.size())) : "");
    }
    return verdict;
  }

 private:
  const NoteCatalog& notes_;
  std::map<std::string, Moved> moved_;
  std::set<std::string> keys_;
  std::set<std::string> titles_;  // lower-cased titles that change
  std::string new_title_;
  bool bare_is_ambiguous_ = false;
};

}  // namespace

LinkUpdate rename_with_links(const fs::path& root, const NoteCatalog& notes, const std::string& rel,
                             const std::string& new_name, const LinkUpdateOptions& options) {
  const RenameMove move = plan_rename(root, rel, new_name);
  const std::string from = vault_relative(root, move.from);
  LinkUpdate update;
  update.new_path = vault_relative(root, move.to);

  RenameRewriter rewriter(notes, moved_notes(notes, from, update.new_path));
  std::vector<LinkSource> sources;
  for (const NoteIndex* note : notes_linking_with(notes, rewriter.keys()))
    sources.push_back({note->path, rewriter.write_path(note->path)});
  const auto root_fd = [&] {
    try {
      return open_vault_root(root);
    } catch (const FsError& e) {
      throw CommandError(std::string("读取失败：") + e.what());
    }
  }();
  RewritePlan plan = plan_link_rewrites(root_fd.get(), sources, std::cref(rewriter));
  update.changed = changed_notes(plan);
  update.skipped = std::move(plan.skipped);
  if (options.dry_run) return update;

  try {
    rename_no_replace(move.from, move.to);
  } catch (const FsError& e) {
    throw CommandError(std::string("重命名失败：") + e.what());
  }
  write_or_fail(root_fd.get(), plan, options.before_write, [&]() -> std::string {
    try {
      rename_no_replace(move.to, move.from);
      return "";
    } catch (const FsError& e) {
      return update.new_path + "：" + e.what();
    }
  });
  return update;
}

std::vector<ChangedNote> changed_notes(const RewritePlan& plan) {
  std::vector<ChangedNote> changed;
  for (const auto& file : plan.files) changed.push_back({file.write_path, file.links});
  return changed;
}

void write_or_fail(int root, const RewritePlan& plan, const BeforeWrite& before_write,
                   const std::function<std::string()>& undo) {
  try {
    write_link_rewrites(root, plan.files, before_write);
  } catch (const LinkWriteError& e) {
    std::vector<std::string> unrestored = e.unrestored;
    if (undo)
      if (auto failed = undo(); !failed.empty()) unrestored.push_back(failed);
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
  Json changed = Json::array();
  for (const auto& c : update.changed) changed.push_back({{"path", c.path}, {"links", c.links}});
  Json skipped = Json::array();
  for (const auto& s : update.skipped) skipped.push_back({{"path", s.path}, {"reason", s.reason}});
  return Json{{"new_path", update.new_path}, {"changed", std::move(changed)}, {"skipped", std::move(skipped)}};
}

}  // namespace ondrix::vault
