#include "config/vault_opening.h"

#include "app/after_reply.h"
#include "app/command_error.h"
#include "app/progress_throttle.h"
#include "config/settings.h"
#include "config/vault_registry.h"
#include "platform/config_dir.h"
#include "util/sha256.h"
#include "util/time_format.h"
#include "vault/note_index_text.h"

namespace ondrix::config {

std::filesystem::path note_cache_file(const std::filesystem::path& config_dir,
                                      const std::string& root) {
  return config_dir / "cache" / "index" / (sha256_hex(root) + ".json");
}

std::filesystem::path code_cache_file(const std::filesystem::path& config_dir,
                                      const std::string& root) {
  return config_dir / "cache" / "code-index" / (sha256_hex(root).substr(0, 24) + ".json");
}

namespace {

constexpr const char* kOpenProgressEvent = "vault-open-progress";

// Takes the open session out, its watcher stopped.
std::optional<VaultSession> take_current_vault(AppContext& app) {
  std::optional<VaultSession> old;
  app.state.vault.with([&](std::optional<VaultSession>& v) { old.swap(v); });
  // The watcher thread is stopped outside the lock, so a watcher batch
  // waiting for the lock can finish.
  if (old) old->watcher.reset();
  return old;
}

}  // namespace

void close_current_vault(AppContext& app) { take_current_vault(app).reset(); }

Json open_vault_at(AppContext& app, const std::string& root) {
  auto dir = platform::config_dir();
  if (!dir) throw CommandError("无法获取配置目录");

  VaultSession session;
  session.root = root;
  session.note_cache_file = note_cache_file(*dir, root);
  session.code_cache_file = code_cache_file(*dir, root);

  // Opening the vault that is open again (the page reloaded, the window
  // reopened): its indexes, kept current by the watcher, stand in for the
  // cache files and are checked against the disk the same way.
  std::optional<vault::PreviousIndex> previous_notes;
  std::optional<code_index::CodeIndex> previous_code;
  if (auto old = take_current_vault(app); old && old->root == root) {
    const auto stamp = old->notes.cache_stamp();
    previous_notes = vault::PreviousIndex{old->notes.take_notes(), stamp};
    previous_code = std::move(old->code);
  }

  // A large vault takes a while: tell the page how far each phase has got.
  ProgressThrottle note_progress(app.events, kOpenProgressEvent, "notes");
  // One walk serves both indexes.
  std::vector<code_index::WalkedFile> code_files;
  auto notes = vault::load_note_index_with_stamp(root, session.note_cache_file, std::ref(note_progress), &code_files,
                                                 previous_notes ? &*previous_notes : nullptr);
  previous_notes.reset();
  if (!notes) throw CommandError("索引扫描失败");
  session.notes = std::move(notes->notes);
  ProgressThrottle code_progress(app.events, kOpenProgressEvent, "code");
  // The code cache is rewritten on every open, after the answer.
  std::function<void()> save_code_cache;
  session.code = code_index::open_code_index(root, session.code_cache_file, std::ref(code_progress), &code_files,
                                             previous_code ? &*previous_code : nullptr, &save_code_cache);
  previous_code.reset();
  session.docs = docs_hub::load_docs_state(root);
  try {
    app.events.emit(kOpenProgressEvent, {{"phase", "watch"}, {"done", 0}});
    session.watcher = vault::start_watcher(root, app);
  } catch (const std::exception& e) {
    throw CommandError(std::string("文件监听启动失败：") + e.what());
  }

  // The notes go out from the cache file, which holds their text.
  session.notes.set_cache_stamp(notes->cache_stamp);
  Json answer = {{"root", root}, {"notes", vault::notes_answer(session.notes, session.note_cache_file)}};
  app.state.vault.with([&](std::optional<VaultSession>& v) { v = std::move(session); });

  // The vault list and the last vault are written once the answer is out
  // (each write waits for the disk).
  if (save_code_cache) after_reply(std::move(save_code_cache));
  after_reply([root, opened = now_rfc3339_local()] {
    auto registry = load_registry();
    record_open(registry, root, opened);
    save_registry(registry);
    remember_last_vault(root);
  });
  return answer;
}

}  // namespace ondrix::config
