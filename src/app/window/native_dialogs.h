#pragma once
// Native dialogs of the window. Each is shown without blocking the GTK main
// loop and calls `done` with its answer when the user closes it. Call on the
// GTK thread.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "util/json.h"

namespace ondrix::window {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot: "md", "png"
};

using DialogDone = std::function<void(Json)>;

// Answers the chosen folder's path, or null when cancelled.
void pick_folder(GtkWindow* parent, const std::string& title, DialogDone done);
// Answers an array of chosen paths (empty when cancelled).
void pick_files(GtkWindow* parent, const std::string& title, const std::vector<FileFilter>& filters,
                bool multiple, DialogDone done);
// Answers the path to save to, or null when cancelled.
void pick_save_path(GtkWindow* parent, const std::string& title, const std::string& default_name,
                    const std::vector<FileFilter>& filters, DialogDone done);
// Answers null once the message is dismissed.
void show_message(GtkWindow* parent, const std::string& title, const std::string& message, DialogDone done);
// Answers true for OK, false for cancel or close.
void ask_confirm(GtkWindow* parent, const std::string& title, const std::string& message, DialogDone done);

// Shows the page's alert() and confirm() as the dialogs above.
void use_native_script_dialogs(WebKitWebView* view, GtkWindow* parent);

}  // namespace ondrix::window
