/*
 * Shows GTK dialogs without blocking the caller: a picker or message box is built, its completion
 * is tied to the "response" signal, and the function returns while the dialog is still open. File
 * choosers pass through run_chooser() and answer with paths; message boxes pass through
 * show_dialog() and answer with null or a bool. In both, the handler delivers the answer first and
 * releases the dialog last. The page's script dialogs reuse the message boxes and hold a reference
 * to WebKit's dialog until the user has answered.
 */
#include "app/window/native_dialogs.h"

#include <algorithm>
#include <cctype>

namespace ondrix::window {
namespace {

constexpr const char* kDefaultTitle = "Ondrix";

// The result may point into `title`, so it is good only while that string lives; callers pass it
// straight to GTK.
const char* title_or_default(const std::string& title) { return title.empty() ? kDefaultTitle : title.c_str(); }

// Connects `handler` to the "response" of `dialog`; the completion is owned
// by the connection and freed with it.
template <class Dialog, class OnResponse>
void on_response(Dialog* dialog, OnResponse handler) {
  using Handler = std::function<void(int)>;
  // The callback captures nothing, which lets "+" turn it into the plain function pointer GTK
  // needs; the state travels in the heap-allocated Handler as `data`.
  g_signal_connect_data(
      dialog, "response",
      G_CALLBACK(+[](Dialog*, int response, gpointer data) { (*static_cast<Handler*>(data))(response); }),
      new Handler(std::move(handler)), [](gpointer data, GClosure*) { delete static_cast<Handler*>(data); },
      GConnectFlags(0));
}

std::string upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}

void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  for (const auto& f : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& ext : f.extensions) {
      gtk_file_filter_add_pattern(filter, ("*." + ext).c_str());
      // Patterns are case-sensitive: "md" adds "*.md" and "*.MD", but "Notes.Md" matches neither.
      // An extension already in upper case adds one pattern.
      if (upper(ext) != ext) gtk_file_filter_add_pattern(filter, ("*." + upper(ext)).c_str());
    }
    // The chooser takes over the new filter's floating reference, so nothing is released here.
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

Json chosen_path(GtkFileChooser* chooser) {
  gchar* name = gtk_file_chooser_get_filename(chooser);
  // No local file name gives null, the same answer as a cancelled folder or save dialog.
  if (!name) return nullptr;
  Json out = std::string(name);
  g_free(name);
  return out;
}

Json chosen_paths(GtkFileChooser* chooser) {
  Json out = Json::array();
  GSList* names = gtk_file_chooser_get_filenames(chooser);
  for (GSList* n = names; n; n = n->next) {
    out.push_back(std::string(static_cast<const char*>(n->data)));
    g_free(n->data);
  }
  // Frees only the list nodes; the strings are freed one by one in the loop.
  g_slist_free(names);
  return out;
}

// Shows a file chooser; `answer` turns an accepted chooser into the result,
// `cancelled` is the result otherwise.
void run_chooser(GtkFileChooserNative* chooser, Json cancelled, std::function<Json(GtkFileChooser*)> answer,
                 DialogDone done) {
  // A native chooser is no widget and has no parent container to free it, so the reference from
  // its creation is dropped here, after `answer` has read the selection.
  on_response(GTK_NATIVE_DIALOG(chooser),
              [chooser, cancelled = std::move(cancelled), answer = std::move(answer), done = std::move(done)](int r) {
                done(r == GTK_RESPONSE_ACCEPT ? answer(GTK_FILE_CHOOSER(chooser)) : cancelled);
                g_object_unref(chooser);
              });
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

GtkWidget* message_dialog(GtkWindow* parent, GtkMessageType type, GtkButtonsType buttons, const std::string& title,
                          const std::string& message) {
  // The message goes in through "%s", so a percent sign in it is shown and not read as a format.
  GtkWidget* dialog = gtk_message_dialog_new(parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                             type, buttons, "%s", message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title_or_default(title));
  return dialog;
}

void show_dialog(GtkWidget* dialog, std::function<void(int)> handler) {
  // A GtkDialog stays on screen after its response, so it is destroyed here, once the handler has
  // run.
  on_response(GTK_DIALOG(dialog), [dialog, handler = std::move(handler)](int r) {
    handler(r);
    gtk_widget_destroy(dialog);
  });
  gtk_widget_show(dialog);
}

}  // namespace

void pick_folder(GtkWindow* parent, const std::string& title, DialogDone done) {
  auto* chooser = gtk_file_chooser_native_new(title_or_default(title), parent,
                                              GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "选择", "取消");
  run_chooser(chooser, nullptr, chosen_path, std::move(done));
}

void pick_files(GtkWindow* parent, const std::string& title, const std::vector<FileFilter>& filters, bool multiple,
                DialogDone done) {
  auto* chooser =
      gtk_file_chooser_native_new(title_or_default(title), parent, GTK_FILE_CHOOSER_ACTION_OPEN, "打开", "取消");
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), multiple);
  add_filters(GTK_FILE_CHOOSER(chooser), filters);
  // The answer is an array even for a single file, and an empty one on cancel.
  run_chooser(chooser, Json::array(), chosen_paths, std::move(done));
}

void pick_save_path(GtkWindow* parent, const std::string& title, const std::string& default_name,
                    const std::vector<FileFilter>& filters, DialogDone done) {
  auto* chooser =
      gtk_file_chooser_native_new(title_or_default(title), parent, GTK_FILE_CHOOSER_ACTION_SAVE, "保存", "取消");
  // GTK asks before an existing file is chosen, so the caller receives a path the user has already
  // agreed to overwrite.
  gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), TRUE);
  if (!default_name.empty()) gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), default_name.c_str());
  add_filters(GTK_FILE_CHOOSER(chooser), filters);
  run_chooser(chooser, nullptr, chosen_path, std::move(done));
}

void show_message(GtkWindow* parent, const std::string& title, const std::string& message, DialogDone done) {
  show_dialog(message_dialog(parent, GTK_MESSAGE_INFO, GTK_BUTTONS_OK, title, message),
              [done = std::move(done)](int) { done(nullptr); });
}

void ask_confirm(GtkWindow* parent, const std::string& title, const std::string& message, DialogDone done) {
  // Only OK counts as yes; Cancel, Escape and closing the window all answer false.
  show_dialog(message_dialog(parent, GTK_MESSAGE_QUESTION, GTK_BUTTONS_OK_CANCEL, title, message),
              [done = std::move(done)](int r) { done(r == GTK_RESPONSE_OK); });
}

// alert() and confirm() of the page; prompt() keeps WebKit's own dialog.
static gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer parent_window) {
  auto* parent = static_cast<GtkWindow*>(parent_window);
  const auto type = webkit_script_dialog_get_dialog_type(dialog);
  const bool is_confirm = type == WEBKIT_SCRIPT_DIALOG_CONFIRM || type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM;
  // FALSE lets WebKit go on with its own dialog for the remaining types.
  if (type != WEBKIT_SCRIPT_DIALOG_ALERT && !is_confirm) return FALSE;
  // The answer comes after this handler has returned; the reference keeps the dialog alive and the
  // page waiting until `close` runs.
  webkit_script_dialog_ref(dialog);
  auto close = [dialog, is_confirm](const Json& answer) {
    // The verdict must be set before the dialog is closed, and only confirm types accept one; an
    // alert's null answer is ignored.
    if (is_confirm) webkit_script_dialog_confirm_set_confirmed(dialog, answer == true);
    webkit_script_dialog_close(dialog);
    webkit_script_dialog_unref(dialog);
  };
  const std::string message = webkit_script_dialog_get_message(dialog);
  if (is_confirm)
    ask_confirm(parent, "", message, close);
  else
    show_message(parent, "", message, close);
  return TRUE;
}

void use_native_script_dialogs(WebKitWebView* view, GtkWindow* parent) {
  // `parent` is stored as a bare pointer, so the window must outlive the view's script dialogs.
  g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), parent);
}

}  // namespace ondrix::window
