#include "vault/watch_batch.h"

#include <string_view>

#include "vault/paths.h"

namespace ondrix::vault {
namespace fs = std::filesystem;

namespace {

bool ends_with_ignoring_case(std::string_view text, std::string_view lower_suffix) {
  if (text.size() < lower_suffix.size()) return false;
  const auto tail = text.substr(text.size() - lower_suffix.size());
  for (size_t i = 0; i < tail.size(); ++i) {
    char c = tail[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower_suffix[i]) return false;
  }
  return true;
}

bool is_note(std::string_view rel) { return ends_with_ignoring_case(rel, ".md"); }

std::string_view last_component(std::string_view rel) {
  const auto slash = rel.rfind('/');
  return slash == std::string_view::npos ? rel : rel.substr(slash + 1);
}

bool at_or_below(const fs::path& path, const fs::path& top) {
  auto p = path.begin();
  for (auto t = top.begin(); t != top.end(); ++t, ++p)
    if (p == path.end() || *p != *t) return false;
  return true;
}

// The folders the note walk of the open leaves out (it never enters them).
bool skipped_by_note_walk(const fs::path& name) {
  const std::string n = name.string();
  return (!n.empty() && n[0] == '.') || n == "node_modules" || n == "$RECYCLE.BIN" ||
         n == "System Volume Information";
}

// Adds every regular file at or below `dir` to `out`. Links are not followed
// into folders; entries that cannot be read are skipped. With `prune`, folders
// the note walk skips are not entered.
void collect_files(const fs::path& dir, std::set<fs::path>& out, bool prune) {
  std::vector<fs::path> stack{dir};
  while (!stack.empty()) {
    const fs::path current = std::move(stack.back());
    stack.pop_back();
    std::error_code ec;
    for (fs::directory_iterator it(current, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code type_ec;
      if (it->symlink_status(type_ec).type() == fs::file_type::directory) {
        if (!prune || !skipped_by_note_walk(it->path().filename())) stack.push_back(it->path());
      } else if (it->is_regular_file(type_ec)) {
        out.insert(it->path());
      }
    }
  }
}

// A vanished or newly arrived folder: every file now below it on disk and
// every indexed path below it is looked at again.
void expand_folder(const VaultSession& session, const fs::path& root, const fs::path& folder,
                   std::set<fs::path>& paths) {
  collect_files(folder, paths, false);
  const std::string rel = vault_relative(root, folder);
  const std::string prefix = rel + "/";
  const NoteMap& notes = session.notes;
  for (auto it = notes.lower_bound(prefix); it != notes.end() && it->first.compare(0, prefix.size(), prefix) == 0;
       ++it)
    paths.insert(root / it->first);
  for (const auto& code_path : code_index::indexed_files_under(session.code, rel))
    paths.insert(root / code_path);
}

void classify(VaultSession& session, const fs::path& root, const fs::path& path, VaultChange& change) {
  std::string rel = vault_relative(root, path);
  if (is_note(rel)) {
    std::error_code ec;
    const auto status = fs::status(path, ec);
    if (ec || !fs::exists(status)) {
      // Deleted or moved away.
      session.notes.erase(rel);
      change.removed.push_back(std::move(rel));
    } else if (auto note = parse_note(root, rel)) {
      session.notes.insert_or_assign(rel, *note);
      change.updated.push_back(std::move(*note));
    } else {
      // Unreadable now: reported, but the last good record stays.
      change.removed.push_back(std::move(rel));
    }
  } else if (ends_with_ignoring_case(rel, ".canvas")) {
    change.canvas_changed.push_back(std::move(rel));
  } else if (ends_with_ignoring_case(rel, ".graph")) {
    change.graph_changed.push_back(std::move(rel));
  } else if (code_index::is_code_file(last_component(rel))) {
    change.code_changed.push_back(std::move(rel));
  }
}

// After lost events: the walks of the vault open, run against the indexes in
// memory, so only files whose size or time changed are read again.
VaultChange rewalk(VaultSession& session, const fs::path& root) {
  VaultChange change;

  // The note walk starts from the cache file; make it hold the index first.
  save_note_index(session.notes, session.note_cache_file);
  if (auto fresh = load_note_index(root, session.note_cache_file)) {
    const NoteMap& old = session.notes;
    for (const auto& [rel, note] : *fresh) {
      auto before = old.find(rel);
      if (before == old.end() || !(before->second == note)) change.updated.push_back(note);
    }
    for (const auto& [rel, note] : old)
      if (!fresh->count(rel)) change.removed.push_back(rel);
    session.notes = std::move(*fresh);
  }

  // The code index keeps its cache current after every batch, so reopening
  // it re-reads only what changed; comparing the file lists before and after
  // names the files that appeared, vanished or changed. Notes pass the
  // code-file filter too, but a batch reports them as notes only.
  code_index::CodeIndex old_code = std::move(session.code);
  session.code = code_index::open_code_index(root, session.code_cache_file);
  for (const auto& [rel, entry] : session.code.files) {
    auto before = old_code.files.find(rel);
    if ((before == old_code.files.end() || !(before->second == entry)) && !is_note(rel))
      change.code_changed.push_back(rel);
  }
  for (const auto& [rel, entry] : old_code.files)
    if (!session.code.files.count(rel) && !is_note(rel)) change.code_changed.push_back(rel);

  // Canvases and graphs have no index: every one found may have changed.
  std::set<fs::path> files;
  collect_files(root, files, true);
  for (const auto& path : files) {
    std::string rel = vault_relative(root, path);
    if (ends_with_ignoring_case(rel, ".canvas"))
      change.canvas_changed.push_back(std::move(rel));
    else if (ends_with_ignoring_case(rel, ".graph"))
      change.graph_changed.push_back(std::move(rel));
  }
  return change;
}

}  // namespace

void to_json(Json& j, const VaultChange& c) {
  Json updated = Json::array();
  for (const auto& note : c.updated) updated.push_back(note);
  j = Json::object();
  j["updated"] = std::move(updated);
  j["removed"] = c.removed;
  j["canvas_changed"] = c.canvas_changed;
  j["graph_changed"] = c.graph_changed;
  j["code_changed"] = c.code_changed;
}

void PendingChanges::add(const platform::FsChange& change) {
  using Kind = platform::FsChange::Kind;
  switch (change.kind) {
    case Kind::file:
      files.insert(change.path);
      break;
    case Kind::folder_appeared:
    case Kind::folder_vanished:
      folders.insert(change.path);
      break;
    case Kind::overflow:
      overflow = true;
      break;
  }
}

VaultChange apply_batch(VaultSession& session, const PendingChanges& batch) {
  const fs::path root(session.root);
  if (batch.overflow) return rewalk(session, root);

  std::set<fs::path> paths = batch.files;
  // Folders are ordered so that everything below one follows it directly: a
  // folder inside one already expanded adds nothing (a copied tree reports
  // each of its folders).
  const fs::path* expanded = nullptr;
  for (const auto& folder : batch.folders) {
    if (expanded && at_or_below(folder, *expanded)) continue;
    expand_folder(session, root, folder, paths);
    expanded = &folder;
  }

  VaultChange change;
  for (const auto& path : paths) classify(session, root, path, change);
  if (!change.code_changed.empty())
    code_index::apply_code_changes(session.code, root, session.code_cache_file, change.code_changed);
  return change;
}

std::optional<VaultChange> apply_batch_to_open_vault(AppContext& app, const fs::path& root,
                                                     const PendingChanges& batch) {
  return app.state.vault.with([&](std::optional<VaultSession>& vault) -> std::optional<VaultChange> {
    if (!vault || !same_root(vault->root, root)) return std::nullopt;
    return apply_batch(*vault, batch);
  });
}

void save_note_cache_after(VaultSession& session, const VaultChange& change) {
  if (!change.updated.empty() || !change.removed.empty()) save_note_index(session.notes, session.note_cache_file);
}

void save_note_cache_of_open_vault(AppContext& app, const fs::path& root, const VaultChange& change) {
  app.state.vault.with([&](std::optional<VaultSession>& vault) {
    if (vault && same_root(vault->root, root)) save_note_cache_after(*vault, change);
  });
}

bool same_root(const fs::path& a, const fs::path& b) {
  auto parts = [](const fs::path& p) {
    std::vector<fs::path> out;
    for (const auto& part : p)
      if (!part.empty() && part != ".") out.push_back(part);
    return out;
  };
  return parts(a) == parts(b);
}

}  // namespace ondrix::vault
