#pragma once
// The vault watcher's pure part: collecting reported changes into a pending
// set, and applying one debounced batch to the open vault's indexes.
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_state.h"
#include "platform/fs_watch.h"
#include "util/json.h"

namespace ondrix::vault {

// The payload of "vault-changed". Paths are vault-relative.
struct VaultChange {
  std::vector<NoteIndex> updated;  // notes created or changed, as now stored
  std::vector<std::string> removed;
  std::vector<std::string> canvas_changed;
  std::vector<std::string> graph_changed;
  std::vector<std::string> code_changed;
};
void to_json(Json& j, const VaultChange& c);

// What arrived since the last batch; repeated reports of one path collapse.
struct PendingChanges {
  std::set<std::filesystem::path> files;    // absolute paths of files
  std::set<std::filesystem::path> folders;  // folders that appeared or vanished
  bool overflow = false;                    // the system lost changes

  void add(const platform::FsChange& change);
  bool empty() const { return files.empty() && folders.empty() && !overflow; }
};

// The walks' rules, applied to a vault-relative path: whether opening the
// vault afresh would index it as a note (no component skipped by the note
// walk, ".md" name) or as a code file (no excluded component, name passing
// the code-file filter). Links and other non-regular files are left out by
// the batch itself, as the walks leave them out.
bool note_walk_takes(std::string_view rel);
bool code_walk_takes(std::string_view rel);

// A folder that neither walk enters ("node_modules", ".git", ".ondrix" …):
// the watcher does not watch it, and nothing below it is indexed.
bool is_unwatched_folder_name(std::string_view name);

// Applies one batch to `session` (the caller holds the vault lock):
//  - every folder of the batch is re-examined whole: each file found below it
//    on disk and each indexed note and code path below it joins the batch, so
//    notes under a removed or moved-away folder leave the index and notes
//    under a created or moved-in folder enter it;
//  - each path is judged by the walks' rules above and by what the disk now
//    holds: a note the note walk would take is re-parsed, one it would not
//    take (a link, a note under a skipped folder, a deleted one) leaves the
//    index; ".canvas" and ".graph" files outside skipped folders are listed;
//  - paths the code walk would take go to apply_code_changes (which keeps
//    the code cache current); notes among them are applied too, so the code
//    index stays what an open builds, but are reported as notes only. The
//    note cache is left to save_note_cache_after.
// So both indexes, after any sequence of batches, equal a fresh open's.
// After an overflow the pending paths are not enough: the indexes are brought
// to what opening the vault afresh would build (the incremental walks of the
// open, which re-read only files whose size or time changed); `updated`,
// `removed` and `code_changed` list the records that differ before and after,
// and the canvas and graph lists every such file the note walk finds.
VaultChange apply_batch(VaultSession& session, const PendingChanges& batch);

// Locks the vault and applies the batch when the open vault's root is `root`
// (compared component by component); nullopt (nothing touched) when no vault
// or another vault is open. The lock is released on return.
std::optional<VaultChange> apply_batch_to_open_vault(AppContext& app, const std::filesystem::path& root,
                                                     const PendingChanges& batch);

// Writes the note cache when `change` created, changed or removed notes. The
// watcher calls it after telling the page, because on a large vault the
// cache is a rewrite of tens of megabytes and the page should not wait for
// it; until it is written the cache lags one batch, which only costs the next
// open some re-reading (cached records are reused by size and time).
void save_note_cache_after(VaultSession& session, const VaultChange& change);

// The same for the open vault when its root is still `root`.
void save_note_cache_of_open_vault(AppContext& app, const std::filesystem::path& root, const VaultChange& change);

// Whether two root paths name the same folder text, component by component
// (a trailing separator or a "." component makes no difference).
bool same_root(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace ondrix::vault
