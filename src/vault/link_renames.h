#pragma once
// Renames that keep the links pointing at what they named: a note or folder
// renamed with the wiki links and embeds to it rewritten, and a heading
// renamed with the "#heading" parts of the links to it. Links are found
// and resolved from the note index (as it stands before the change) and
// rewritten in the form their author used. Plain functions on a vault root
// and its index; the command handlers only take the vault lock.
#include <filesystem>
#include <string>
#include <vector>

#include "util/json.h"
#include "vault/link_rewrite.h"
#include "vault/note_index.h"
#include "vault/rename_plan.h"

namespace ondrix::vault {

struct ChangedNote {
  std::string path;  // where the note is after the change
  size_t links = 0;
};

struct LinkUpdate {
  std::string new_path;
  std::vector<ChangedNote> changed;
  std::vector<SkippedLink> skipped;
};

struct LinkUpdateOptions {
  bool dry_run = false;           // plan and report, write nothing
  bool links_only = false;        // rename_heading: the heading line is changed already (in an editor)
  BeforeWrite before_write = {};  // see write_link_rewrites
  RewriteTimes* times = nullptr;  // receives the time of each step, when given
};

// Renames the entry `rel` as the rename command does (same checks and
// messages), then rewrites the links of other notes (and of the note itself)
// that resolved to it: a note's links by title, path or "path.md" take the
// new name in the same form (a bare title becomes the path when the new name
// would be ambiguous); a folder's notes keep their titles, so only links
// written as paths change. Links resolving elsewhere while ambiguous, that
// could have meant this note, are left and reported. When a write fails, the
// files written are restored, the rename is undone and CommandError
// ("写入失败：" + the file + "：" + the reason) is thrown.
LinkUpdate rename_with_links(const std::filesystem::path& root, const NoteCatalog& notes, const std::string& rel,
                             const std::string& new_name, const LinkUpdateOptions& options = {});

// Makes the moves (see rename_plan.h) beneath the vault root handle `root`
// and rewrites the links to the notes they take, as rename_with_links does: a
// note whose title stays keeps its bare links unless another note shares that
// title (they then take its new path). A failed move undoes the moves made
// and throws CommandError(`failure_prefix` + the reason). `new_path` is the
// one move's destination, if only one.
LinkUpdate move_with_links(int root, const NoteCatalog& notes, const std::vector<EntryMove>& moves,
                           const std::string& failure_prefix, const LinkUpdateOptions& options = {});

// Changes the first heading of the note `rel` (outside code) whose text is
// `old_heading` (exactly, else ignoring letter case) to `new_heading`, and
// the "#heading" part of every link to that note naming it, from other notes
// and from the note itself. CommandError when the note cannot be read or has
// no such heading, or the new heading is empty or spans lines. With
// `links_only` the heading line is left as it is (its edit is already made)
// and only the links follow.
LinkUpdate rename_heading(const std::filesystem::path& root, const NoteCatalog& notes, const std::string& rel,
                          const std::string& old_heading, const std::string& new_heading,
                          const LinkUpdateOptions& options = {});

// {new_path, changed: [{path, links}], skipped: [{path, reason}]}
Json link_update_json(const LinkUpdate& update);

// The changed notes of a written plan, in its order.
std::vector<ChangedNote> changed_notes(const RewritePlan& plan);

// Writes the plan (with the options' hook and times) and turns a failure
// into CommandError ("写入失败：" + the file + "：" + the reason, noting files
// that could not be put back), after `undo` has run.
void write_or_fail(int root, const RewritePlan& plan, const LinkUpdateOptions& options,
                   const std::function<std::vector<std::string>()>& undo = {});

}  // namespace ondrix::vault
