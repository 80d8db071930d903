/*
 * Turns the open vault's note index into JSON answers. Handlers that take arguments read them
 * first, then go through with_vault, which runs a lambda under the vault lock and settles what a
 * closed vault means: a ready fallback value or a CommandError. Several lookups hand back pointers
 * to notes, so the lambdas copy the fields into JSON before the lock is released. Only the rebuild
 * replaces the session's notes; the other handlers read them.
 */
#include "vault/note_commands.h"

#include <optional>

#include "app/command_error.h"
#include "vault/note_index.h"
#include "vault/note_index_text.h"
#include "vault/note_queries.h"
#include "vault/note_search.h"

namespace ondrix::vault {
namespace {

using Session = std::optional<VaultSession>;

// The session's notes as a catalog. VaultSession::notes is meant to be a
// NoteCatalog, whose lookups every change keeps current; while it is still a
// plain NoteMap, a catalog is built for the one call (correct, but linear).
[[maybe_unused]] const NoteCatalog& catalog(const NoteCatalog& notes, std::optional<NoteCatalog>&) {
  return notes;
}
// The result refers into `scratch`, so the caller must keep that alive for as long as it uses the
// catalog or pointers found through it.
[[maybe_unused]] const NoteCatalog& catalog(const NoteMap& notes, std::optional<NoteCatalog>& scratch) {
  return scratch.emplace(notes);
}

Json summary(const NoteIndex& n) {
  return Json{{"path", n.path}, {"title", n.title}, {"aliases", n.aliases}};
}

// Copies out of the pointed-to notes, keeping their order; call it while the vault lock still
// protects them.
Json summaries(const std::vector<const NoteIndex*>& notes) {
  Json out = Json::array();
  for (const NoteIndex* n : notes) out.push_back(summary(*n));
  return out;
}

// Runs fn(session) under the vault lock; `if_closed` answers when no vault
// is open (nullptr: fail with the not-open message).
template <class F>
Json with_vault(AppContext& app, const Json* if_closed, F&& fn) {
  return app.state.vault.with([&](Session& v) -> Json {
    if (!v) {
      // Copied while the call runs, so a caller may pass the address of a local value.
      if (if_closed) return *if_closed;
      throw CommandError(kVaultNotOpen);
    }
    return fn(*v);
  });
}

const Json kEmptyArray = Json::array();

}  // namespace

Json get_all_notes_command(AppContext& app, const Args&) {
  // A closed vault answers with an empty list here, while the rebuild and the searches fail
  // instead.
  return with_vault(app, &kEmptyArray, [](VaultSession& s) {
    // While the cache file holds exactly the index, its notes array is the answer.
    if (auto text = cached_notes_text(s.notes, s.note_cache_file)) return file_text_json(std::move(*text));
    return notes_json_preserialized(s.notes);
  });
}

Json rebuild_index_command(AppContext& app, const Args&) {
  return with_vault(app, nullptr, [](VaultSession& s) {
    NoteMap scanned;
    try {
      // Scanned into a local map first: if this throws, the session keeps its old index and stamp.
      scanned = scan_note_index(s.root);
    } catch (const std::exception& e) {
      throw CommandError(std::string("扫描失败：") + e.what());
    }
    s.notes = std::move(scanned);
    // Must follow the assignment, since the stamp vouches for the notes just stored. If saving
    // fails the stamp is empty, and get_all_notes_command then serializes from memory instead of
    // using the file.
    s.notes.set_cache_stamp(save_note_index(s.notes, s.note_cache_file));
    return notes_json_preserialized(s.notes);
  });
}

Json get_tags_command(AppContext& app, const Args&) {
  return with_vault(app, &kEmptyArray, [](VaultSession& s) {
    Json out = Json::array();
    for (const auto& t : count_tags(s.notes)) out.push_back(Json{{"tag", t.tag}, {"count", t.count}});
    return out;
  });
}

Json search_by_tag_command(AppContext& app, const Args& args) {
  const std::string tag = args.str("tag");
  return with_vault(app, nullptr,
                    [&](VaultSession& s) { return summaries(notes_with_tag(s.notes, tag)); });
}

Json get_backlinks_command(AppContext& app, const Args& args) {
  const std::string path = args.str("path");
  return with_vault(app, &kEmptyArray, [&](VaultSession& s) {
    // Declared outside the loop because the backlinks may point into it until the last one is
    // copied.
    std::optional<NoteCatalog> scratch;
    Json out = Json::array();
    for (const auto& b : find_backlinks(catalog(s.notes, scratch), path))
      out.push_back(Json{{"source", b.source->path}, {"source_title", b.source->title}, {"link", *b.link}});
    return out;
  });
}

Json resolve_link_command(AppContext& app, const Args& args) {
  const std::string target = args.str("target");
  // Serves both a closed vault and a target that matches no note, so the caller sees the same
  // answer for either.
  const Json unresolved = {{"path", nullptr}, {"ambiguous", false}};
  return with_vault(app, &unresolved, [&](VaultSession& s) {
    std::optional<NoteCatalog> scratch;
    auto r = resolve_target(catalog(s.notes, scratch), target);
    if (!r) return unresolved;
    return Json{{"path", r->path}, {"ambiguous", r->ambiguous}};
  });
}

Json search_files_command(AppContext& app, const Args& args) {
  const std::string q = normalize_query(args.str("query"));
  if (q.empty()) return Json::array();  // before looking at the vault, open or not
  return with_vault(app, nullptr,
                    [&](VaultSession& s) { return summaries(search_note_names(s.notes, q)); });
}

Json search_content_command(AppContext& app, const Args& args) {
  const std::string q = normalize_query(args.str("query"));
  // Checked before the lock, so a blank query gives an empty list even with no vault open, where a
  // real query would fail.
  if (q.empty()) return Json::array();
  return with_vault(app, nullptr, [&](VaultSession& s) {
    Json out = Json::array();
    // Takes the root as well as the index, and the lock is held until the search ends.
    for (const auto& hit : search_note_contents(s.root, s.notes, q))
      out.push_back(Json{{"path", hit.note->path}, {"title", hit.note->title}, {"line", hit.line},
                         {"text", hit.text}});
    return out;
  });
}

}  // namespace ondrix::vault
