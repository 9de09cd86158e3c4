#pragma once

// The GTK 3 and WebKitGTK backend of the shell, one file per concern:
// window.cpp (the window, its web view and closing), scheme_handlers.cpp (the
// app's files and the bridge), dialogs.cpp (native dialogs and message
// boxes), platform_actions.cpp (links, restart, notifications, navigation).

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/assets.hpp"
#include "host/bridge.hpp"
#include "host/dialogs.hpp"
#include "host/serial_queue.hpp"
#include "host/services.hpp"
#include "host/shell.hpp"
#if SKEVO_UPDATER
#include "host/updater.hpp"
#endif
#include "host/version.hpp"
#include "host/window_state.hpp"

namespace skevo {

// Native file dialogs, asked from a background task and shown on the main
// thread; or, for tests that enable it, answers read from a file.
class GtkFileDialogs : public FileDialogs {
 public:
  GtkFileDialogs(GtkWindow** parent, std::optional<std::string> answers) : parent_(parent), answers_(std::move(answers)) {}

  Result<std::optional<std::string>> open_file(const FileDialogOptions& options) override;
  Result<std::optional<std::string>> save_file(const FileDialogOptions& options) override;
  Result<std::optional<std::string>> open_folder(const FileDialogOptions& options) override;
  Result<bool> ask_yes_no(const std::string& title, const std::string& message, const std::string& kind) override;

 private:
  Result<std::optional<std::string>> ask(const FileDialogOptions& options, GtkFileChooserAction action);
  Result<std::optional<std::string>> test_answer(const FileDialogOptions& options);

  GtkWindow** parent_;
  std::optional<std::string> answers_;
  std::mutex mutex_;
};

// A message box with one OK button, shown on the main thread; waits for it.
void show_message(GtkWindow* parent, const std::string& title, const std::string& message);

class GtkShell : public Shell {
 public:
  explicit GtkShell(ShellOptions options);
  std::optional<std::string> run(const WindowSettings& settings, StartupHook startup) override;

 private:
  // window.cpp
  std::vector<std::string> allowed_origins() const;
  WebKitWebContext* make_context();
  WebKitUserContentManager* make_content_manager();
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);
  void close_gracefully();
  static gboolean destroy_window(gpointer self);
  static void on_open(GApplication*, GFile** files, gint count, const gchar* hint, gpointer self);
  // Queues files for the page and tells it they are there.
  void hand_files(GFile** files, gint count);
  // The page's own routine, once it has loaded, or nothing.
  void tell_page(const char* script);
  // Size, place and maximise the new window as it was last time, within
  // the screen; track changes to keep for next time.
  void restore_window_state();
  static gboolean on_key(GtkWidget*, GdkEventKey* event, gpointer self);

  // scheme_handlers.cpp
  static void on_app_request(WebKitURISchemeRequest* request, gpointer self);
  static void on_bridge_request(WebKitURISchemeRequest* request, gpointer self);
  void answer(WebKitURISchemeRequest* request);
  void database_ready(std::shared_ptr<DbState> state);
  static void daily_backup(std::shared_ptr<DbState> state);
  std::pair<bool, std::string> run_command(std::string_view name, std::string_view args);

  // dialogs.cpp
  static gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer self);

  // platform_actions.cpp
  ServicePlatform platform();
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
  bool is_app_uri(const char* uri) const;
  static void open_externally(const char* uri);

  ShellOptions options_;
  std::vector<std::string> origins_;  // the app's own, and the development server's in development builds
  AssetServer assets_;
  GtkApplication* app_ = nullptr;
  GtkWindow* window_ = nullptr;
  WindowState window_state_;
  bool fullscreen_ = false;
  std::mutex opened_mutex_;
  std::vector<std::string> opened_;  // handed to the app, not taken by the page yet
  WebKitWebView* view_ = nullptr;
  GtkFileDialogs dialogs_;
  // The running executable as it was started: an installed update replaces
  // the file, and the restart starts the new one from the same place.
  std::filesystem::path self_ = std::filesystem::read_symlink("/proc/self/exe");
#if SKEVO_UPDATER
  Updater updater_{update_settings_from_env(), self_, kAppVersion, InstallPlace::current(),
                   [](const std::string& url, const HttpLimits& limits) {
                     // The running image, even once an update has replaced the file.
                     return https_get_apart("/proc/self/exe", url, limits);
                   }};
#endif
  Services services_;
  Bridge bridge_;
  std::shared_ptr<DbState> state_;
  // Syncs with the folder while the window is open.
  std::unique_ptr<SyncSchedule> sync_;
  std::vector<WebKitURISchemeRequest*> waiting_;
  bool listed_any_ = false;
  SerialQueue commands_;
  SerialQueue reads_;  // reads beside the writes, never behind them
  // Commands apart still running, waited for when the app ends.
  std::mutex apart_mutex_;
  std::condition_variable apart_done_;
  int apart_running_ = 0;
  bool closing_ = false;
};

}  // namespace skevo
