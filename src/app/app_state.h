#pragma once
// The one shared state every command handler reaches, and the application
// handle (state plus events) handed to handlers and background threads.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/event_bus.h"
#include "app/guarded.h"
#include "code_index/code_index.h"
#include "docs_hub/docs_state.h"
#include "vault/note_index.h"
#include "vault/watcher.h"

namespace ondrix {

// Everything held while a vault is open. Replaced whole by the next open.
struct VaultSession {
  std::string root;  // exactly as passed to the opening sequence
  std::filesystem::path note_cache_file;
  std::filesystem::path code_cache_file;
  docs_hub::DocsState docs;
  vault::NoteCatalog notes;
  code_index::CodeIndex code;
  // The compact note list's text (vault/note_list_command.h), made from the
  // catalog generation it names.
  struct NoteListText {
    uint64_t generation = 0;
    std::vector<std::uint8_t> text;
  } note_list;
  // Declared last so it stops before the indexes it updates are destroyed.
  std::unique_ptr<vault::Watcher> watcher;
};

struct AppState {
  Guarded<std::optional<std::string>> pending_file;
  Guarded<std::optional<VaultSession>> vault;

  // An open vault's watcher thread locks `vault` until it is stopped: the
  // session is taken out under the lock and stopped before the members go.
  ~AppState() {
    std::optional<VaultSession> open;
    try {
      vault.with([&](std::optional<VaultSession>& v) { open.swap(v); });
    } catch (...) {
      // A poisoned lock: nothing can be taken out safely.
    }
  }
};

// Events are declared first so they outlive the state: a watcher being
// stopped while the state is destroyed may still emit.
struct AppContext {
  EventBus events;
  AppState state;
};

}  // namespace ondrix
