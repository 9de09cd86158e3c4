// Native dialogs: file choosers for the dialog commands and services, Yes/No
// questions, message boxes, and the page's alert and confirm.

#include <cstdio>
#include <fstream>
#include <future>

#include "host/gtk/gtk_shell.hpp"
#include "host/gtk/main_thread.hpp"
#include "store/identity.hpp"

namespace skevo {
namespace {

// Shows GTK dialogs on the main thread while the calling thread waits on a future for the answer.
// A file chooser is only shown there, and its response handler later fulfils the promise, so
// choosers must be asked for from another thread: waiting on the main one would stop the loop that
// delivers the response. Yes/No questions and messages instead run a nested loop until they are
// closed. When an answers file is set, choosers and questions take their answers from it and open
// no window. The page's alert and confirm arrive on the main thread already and run there
// directly.
struct Pending {
  std::promise<Result<std::optional<std::string>>> answer;
  FileDialogOptions options;
  GtkFileChooserAction action;
  GtkWindow* parent;
};

// Takes ownership of pending and returns once the chooser is on screen. The response handler frees
// both pending and the chooser.
void show_chooser(Pending* pending) {
  const auto& o = pending->options;
  bool save = pending->action == GTK_FILE_CHOOSER_ACTION_SAVE;
  GtkFileChooserNative* chooser =
      gtk_file_chooser_native_new(o.title.c_str(), pending->parent, pending->action,
                                  // GTK's own words, in the desktop's language.
                                  g_dgettext("gtk30", save ? "_Save" : "_Open"), g_dgettext("gtk30", "_Cancel"));
  if (!o.extensions.empty()) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, o.filter_name.c_str());
    // Extensions come without a dot: png becomes *.png. With no extensions there is no filter at
    // all.
    for (const auto& ext : o.extensions) gtk_file_filter_add_pattern(filter, ("*." + ext).c_str());
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);
  }
  if (save) {
    gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), TRUE);
    if (!o.proposed_name.empty()) gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), o.proposed_name.c_str());
  }
  g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
                     auto* pending = static_cast<Pending*>(data);
                     // Starts as success without a path, so cancelling or closing the chooser is
                     // not an error. Accepting a place that has no local path is one.
                     Result<std::optional<std::string>> result = std::optional<std::string>();
                     if (response == GTK_RESPONSE_ACCEPT) {
                       char* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
                       if (path) {
                         result = std::optional<std::string>(path);
                         g_free(path);
                       } else {
                         result = fail("the chosen location is not a local file");
                       }
                     }
                     pending->answer.set_value(std::move(result));
                     delete pending;
                     g_object_unref(dialog);
                   }),
                   pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

}  // namespace

Result<std::optional<std::string>> GtkFileDialogs::open_file(const FileDialogOptions& options) {
  return ask(options, GTK_FILE_CHOOSER_ACTION_OPEN);
}

Result<std::optional<std::string>> GtkFileDialogs::save_file(const FileDialogOptions& options) {
  return ask(options, GTK_FILE_CHOOSER_ACTION_SAVE);
}

Result<std::optional<std::string>> GtkFileDialogs::open_folder(const FileDialogOptions& options) {
  return ask(options, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
}

Result<bool> GtkFileDialogs::ask_yes_no(const std::string& title, const std::string& message, const std::string& kind) {
  if (answers_) {
    // The test seam: a line "yes" answers Yes, anything else No.
    auto line = test_answer({title, "", {}, ""});
    // Three layers are checked in turn: the read succeeded, it was not a cancel, and the text is
    // exactly yes.
    return line && *line && **line == "yes";
  }
  std::promise<bool> answered;
  auto answer = answered.get_future();
  // Capturing by reference works because this frame stays alive until get() returns. The parent
  // window is read through the pointer for each question, not kept from construction.
  on_main_thread([&, parent = *parent_] {
    GtkWidget* box = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL,
                                            kind == "warning" ? GTK_MESSAGE_WARNING : GTK_MESSAGE_INFO,
                                            GTK_BUTTONS_YES_NO, "%s", message.c_str());
    gtk_window_set_title(GTK_WINDOW(box), title.c_str());
    int response = gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
    // Must stay the last step: once the value is set the caller may return, and the captured
    // references die with its frame. Closing the box without choosing counts as No.
    answered.set_value(response == GTK_RESPONSE_YES);
  });
  return answer.get();
}

Result<std::optional<std::string>> GtkFileDialogs::ask(const FileDialogOptions& options, GtkFileChooserAction action) {
  if (answers_) return test_answer(options);
  auto* pending = new Pending{{}, options, action, *parent_};
  // The future is taken before the job is posted, because the response handler may have deleted
  // pending by the time this thread goes on.
  auto future = pending->answer.get_future();
  on_main_thread([pending] { show_chooser(pending); });
  return future.get();
}

// The test seam: the first line of the answers file is taken (and removed);
// an empty line cancels. The title asked for is logged for the test.
Result<std::optional<std::string>> GtkFileDialogs::test_answer(const FileDialogOptions& options) {
  // Reading and rewriting the file is one step under the lock, so two dialogs cannot take the same
  // line.
  std::lock_guard lock(mutex_);
  std::ifstream in(*answers_);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  in.close();
  std::fprintf(stderr, "dialog: %s\n", options.title.c_str());
  if (lines.empty()) return std::optional<std::string>();
  std::string first = lines.front();
  // The rest is written back before the empty check, so a cancelling line is used up too. With
  // lines a and b, this call returns a and leaves b.
  std::ofstream out(*answers_, std::ios::trunc);
  for (std::size_t i = 1; i < lines.size(); ++i) out << lines[i] << '\n';
  if (first.empty()) return std::optional<std::string>();
  return std::optional<std::string>(first);
}

void show_message(GtkWindow* parent, const std::string& title, const std::string& message) {
  std::promise<void> shown;
  auto done = shown.get_future();
  on_main_thread([&] {
    GtkWidget* box =
        gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO, GTK_BUTTONS_OK, "%s", message.c_str());
    gtk_window_set_title(GTK_WINDOW(box), title.c_str());
    gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
    shown.set_value();
  });
  done.wait();
}

// The page's alert and confirm as native message boxes.
gboolean GtkShell::on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer self) {
  auto type = webkit_script_dialog_get_dialog_type(dialog);
  // Returning FALSE leaves other kinds, such as prompt, to WebKit's own handling.
  if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM) return FALSE;
  auto* shell = static_cast<GtkShell*>(self);
  bool confirm = type == WEBKIT_SCRIPT_DIALOG_CONFIRM;
  GtkWidget* box = gtk_message_dialog_new(shell->window_, GTK_DIALOG_MODAL,
                                          confirm ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO,
                                          confirm ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s",
                                          webkit_script_dialog_get_message(dialog));
  gtk_window_set_title(GTK_WINDOW(box), kProductName);
  gint response = gtk_dialog_run(GTK_DIALOG(box));
  // Only OK confirms; Cancel or closing the box gives the page false.
  if (confirm) webkit_script_dialog_confirm_set_confirmed(dialog, response == GTK_RESPONSE_OK);
  gtk_widget_destroy(box);
  return TRUE;
}


}  // namespace skevo
