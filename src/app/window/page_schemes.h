#pragma once
// The two schemes of the window's web view: "ondrix://app/…" serves the page
// stored in the program under its content security policy, and
// "odxasset://vault/…" serves files of the open vault (answer_vault_asset).
#include <webkit2/webkit2.h>

#include "app/app_state.h"
#include "app/window/ui_thread.h"
#include "app/work_queue.h"

namespace ondrix::window {

inline constexpr const char* kPageScheme = "ondrix";
inline constexpr const char* kPageOrigin = "ondrix://app";
inline constexpr const char* kPageEntry = "ondrix://app/index.html";

// Registers both schemes on `context`. Vault files are read on `readers`
// (never on the GTK thread, which a long command holding the vault lock
// would otherwise freeze) and answered through `ui`. Everything passed in
// must outlive the context.
void register_page_schemes(WebKitWebContext* context, AppState& state, UiThread& ui, WorkQueue& readers);

// The content security policy of the page.
const char* page_content_security_policy();

}  // namespace ondrix::window
