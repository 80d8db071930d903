#pragma once
// The vault watcher's pure part: collecting reported changes into a pending
// set, and applying one debounced batch to the open vault's indexes.
#include <filesystem>
#include <optional>
#include <set>
#include <string>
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

// Applies one batch to `session` (the caller holds the vault lock):
//  - every folder of the batch is re-examined whole: each file found below it
//    on disk and each indexed note and code path below it joins the batch, so
//    notes under a removed or moved-away folder leave the index and notes
//    under a created or moved-in folder enter it;
//  - each path is classified by its name (".md" note, ".canvas", ".graph",
//    code-file filter; no folder is skipped) and notes are re-parsed or
//    removed by what the disk now holds;
//  - code paths go to apply_code_changes (which keeps the code cache
//    current); the note cache is left to save_note_cache_after.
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
