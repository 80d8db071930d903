#include "vault/watch_batch.h"

#include <string_view>

#include "code_index/code_files.h"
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

// Whether `skip` holds for any "/"-separated component of `rel`.
template <class Skip>
bool any_component(std::string_view rel, Skip skip) {
  for (size_t start = 0;;) {
    const size_t slash = rel.find('/', start);
    if (skip(rel.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start)))
      return true;
    if (slash == std::string_view::npos) return false;
    start = slash + 1;
  }
}

using SkipFolder = bool (*)(std::string_view name);

// Adds every regular file at or below `dir` to `out`. Links are not followed
// into folders; entries that cannot be read are skipped. Folders for which
// `skip` holds are not entered.
void collect_files(const fs::path& dir, std::set<fs::path>& out, SkipFolder skip) {
  std::vector<fs::path> stack{dir};
  while (!stack.empty()) {
    const fs::path current = std::move(stack.back());
    stack.pop_back();
    std::error_code ec;
    for (fs::directory_iterator it(current, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code type_ec;
      if (it->symlink_status(type_ec).type() == fs::file_type::directory) {
        if (!skip(it->path().filename().native())) stack.push_back(it->path());
      } else if (it->is_regular_file(type_ec)) {
        out.insert(it->path());
      }
    }
  }
}

// A vanished or newly arrived folder: every file now below it on disk (in
// folders some walk enters) and every indexed path below it is looked at
// again.
void expand_folder(const VaultSession& session, const fs::path& root, const fs::path& folder,
                   std::set<fs::path>& paths) {
  const std::string rel = vault_relative(root, folder);
  if (!any_component(rel, is_unwatched_folder_name)) collect_files(folder, paths, is_unwatched_folder_name);
  const std::string prefix = rel + "/";
  const NoteMap& notes = session.notes;
  for (auto it = notes.lower_bound(prefix); it != notes.end() && it->first.compare(0, prefix.size(), prefix) == 0;
       ++it)
    paths.insert(root / it->first);
  for (const auto& code_path : code_index::indexed_files_under(session.code, rel))
    paths.insert(root / code_path);
}

enum class OnDisk { regular_file, absent, other };

// What is at `path` now, a link not followed (a link is "other").
OnDisk on_disk(const fs::path& path) {
  std::error_code ec;
  const auto type = fs::symlink_status(path, ec).type();
  if (type == fs::file_type::regular) return OnDisk::regular_file;
  if (ec || type == fs::file_type::not_found) return OnDisk::absent;
  return OnDisk::other;
}

// Sorts one path into `change`; paths for the code index go to `code_paths`.
void classify(VaultSession& session, const fs::path& root, const fs::path& path, VaultChange& change,
              std::vector<std::string>& code_paths) {
  std::string rel = vault_relative(root, path);
  const bool code = code_walk_takes(rel);
  if (is_note(rel)) {
    // Notes are code files too; the code index takes them as the open's walk
    // does, but the event lists them as notes only.
    if (code) code_paths.push_back(rel);
    const bool note = note_walk_takes(rel);
    const OnDisk disk = on_disk(path);
    if (note && disk == OnDisk::regular_file) {
      if (auto parsed = parse_note(root, rel)) {
        session.notes.insert_or_assign(rel, *parsed);
        change.updated.push_back(std::move(*parsed));
      } else {
        // Unreadable now: reported, but the last good record stays.
        change.removed.push_back(std::move(rel));
      }
      return;
    }
    // Deleted or moved away; or something the walk would not list (a link,
    // a special file, a note below a skipped folder), which leaves the index.
    const bool was_indexed = session.notes.erase(rel) > 0;
    if (was_indexed || (note && disk == OnDisk::absent)) change.removed.push_back(std::move(rel));
  } else if (ends_with_ignoring_case(rel, ".canvas")) {
    if (!any_component(rel, is_skipped_note_name)) change.canvas_changed.push_back(std::move(rel));
  } else if (ends_with_ignoring_case(rel, ".graph")) {
    if (!any_component(rel, is_skipped_note_name)) change.graph_changed.push_back(std::move(rel));
  } else if (code) {
    code_paths.push_back(rel);
    change.code_changed.push_back(std::move(rel));
  } else if (session.code.files.count(rel)) {
    // Held from before the rules applied here; the open would not hold it.
    code_index::remove_file(session.code, rel);
  }
}

// After lost events: the walks of the vault open, run against the indexes in
// memory, so only files whose size or time changed are read again.
VaultChange rewalk(VaultSession& session, const fs::path& root) {
  VaultChange change;

  // The note walk starts from the cache file; make it hold the index first.
  session.notes.set_cache_stamp(save_note_index(session.notes, session.note_cache_file));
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
  collect_files(root, files, is_skipped_note_name);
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

bool note_walk_takes(std::string_view rel) { return is_note(rel) && !any_component(rel, is_skipped_note_name); }

bool code_walk_takes(std::string_view rel) {
  return !any_component(rel, code_index::is_excluded_name) && code_index::is_code_file(last_component(rel));
}

bool is_unwatched_folder_name(std::string_view name) {
  return is_skipped_note_name(name) && code_index::is_excluded_name(name);
}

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
  std::vector<std::string> code_paths;
  for (const auto& path : paths) classify(session, root, path, change, code_paths);
  if (!code_paths.empty()) code_index::apply_code_changes(session.code, root, session.code_cache_file, code_paths);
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
  if (!change.updated.empty() || !change.removed.empty())
    session.notes.set_cache_stamp(save_note_index(session.notes, session.note_cache_file));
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
