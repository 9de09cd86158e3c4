// The window and its web view: creation, the page's context and injected
// bridge object, automation for tests, and closing once the page has
// written what it had not saved yet.

#include <glib-unix.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>

#include "host/gtk/gtk_shell.hpp"
#include "host/gtk/main_thread.hpp"
#include "host/languages.hpp"
#include "host/log_file.hpp"
#include "store/data_dir.hpp"
#include "store/identity.hpp"

namespace fs = std::filesystem;

namespace skevo {
GtkShell::GtkShell(ShellOptions options)
    : options_(std::move(options)),
      origins_(allowed_origins()),
      assets_(embedded_assets(), true),
      dialogs_(&window_, options_.dialog_answers),
      services_(platform()),
      bridge_(
          origins_, [this](std::string_view name, std::string_view args) { return run_command(name, args); },
          [this](std::string_view service, std::string_view command, std::string_view args) {
            Answer answer = services_.call(service, command, args);
            return answer ? std::pair<bool, std::string>{true, std::move(*answer)}
                          : std::pair<bool, std::string>{false, answer.error()};
          }) {}

std::optional<std::string> GtkShell::run(const WindowSettings& settings, StartupHook startup) {
  if (!gtk_init_check(nullptr, nullptr)) return std::string("cannot open a display for the window");
  // One instance per session (and so one writer per database): a second
  // start hands its files to the running window and ends.
  auto flags = static_cast<GApplicationFlags>(G_APPLICATION_HANDLES_OPEN | G_APPLICATION_ALLOW_REPLACEMENT |
                                              (options_.replace ? G_APPLICATION_REPLACE : 0));
  app_ = gtk_application_new(kAppIdentifier, flags);
  g_signal_connect(app_, "open", G_CALLBACK(on_open), this);
  g_signal_connect(app_, "activate", G_CALLBACK(+[](GApplication*, gpointer self) {
                     auto* shell = static_cast<GtkShell*>(self);
                     if (shell->window_) gtk_window_present(shell->window_);
                   }),
                   this);
  // A newer instance took over (a restart): this one ends.
  g_signal_connect(app_, "name-lost", G_CALLBACK(+[](GApplication* app, gpointer) -> gboolean {
                     g_application_quit(app);
                     return TRUE;
                   }),
                   nullptr);
  std::vector<GFile*> named;
  for (const auto& file : options_.files) named.push_back(g_file_new_for_commandline_arg(file.c_str()));
  GError* error = nullptr;
  if (!g_application_register(G_APPLICATION(app_), nullptr, &error)) {
    // Without a session bus the app runs on its own, as before.
    shell_log().write("warn", std::string("running without the session bus: ") + (error ? error->message : "?"));
    g_clear_error(&error);
  }
  if (g_application_get_is_remote(G_APPLICATION(app_))) {
    if (named.empty()) g_application_activate(G_APPLICATION(app_));
    else g_application_open(G_APPLICATION(app_), named.data(), static_cast<gint>(named.size()), "");
    if (GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(app_))) {
      g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    }
    shell_log().write("info", "handed over to the running window: " + std::to_string(named.size()) + " file(s)");
    for (GFile* file : named) g_object_unref(file);
    g_object_unref(app_);
    return std::nullopt;
  }
  hand_files(named.data(), static_cast<gint>(named.size()));
  for (GFile* file : named) g_object_unref(file);
  WebKitWebContext* context = make_context();
  WebKitUserContentManager* content = make_content_manager();
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                       "is-controlled-by-automation", options_.automation ? TRUE : FALSE, nullptr));
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "script-dialog", G_CALLBACK(on_script_dialog), this);
  // The page's Notification shows native notifications; nothing else the
  // page may ask for (camera, location, ...) is granted.
  g_signal_connect(view_, "permission-request", G_CALLBACK(+[](WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
                     if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) webkit_permission_request_allow(request);
                     else webkit_permission_request_deny(request);
                     return TRUE;
                   }),
                   nullptr);

  gtk_window_set_default_icon_name(kAppIdentifier);  // the icon the package installs
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_application(window_, app_);
  gtk_window_set_title(window_, settings.title.c_str());
  gtk_window_set_role(window_, settings.label.c_str());
  gtk_window_set_resizable(window_, settings.resizable);
  restore_window_state();
  // The window's title follows the page's ("Plan — Skevo").
  g_signal_connect(view_, "notify::title", G_CALLBACK(+[](WebKitWebView* view, GParamSpec*, gpointer self) {
                     auto* shell = static_cast<GtkShell*>(self);
                     const char* title = webkit_web_view_get_title(view);
                     if (shell->window_ && title && *title) gtk_window_set_title(shell->window_, title);
                   }),
                   this);
  g_signal_connect(window_, "key-press-event", G_CALLBACK(on_key), this);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  // Closing the window (or being asked to end) lets the page write what is
  // not saved yet first, however long that takes; asking again closes at
  // once.
  g_signal_connect(window_, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                     static_cast<GtkShell*>(self)->close_gracefully();
                     return TRUE;
                   }),
                   this);
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    g_unix_signal_add(signal, +[](gpointer self) -> gboolean {
      static_cast<GtkShell*>(self)->close_gracefully();
      return G_SOURCE_CONTINUE;
    }, this);
  }
  gtk_widget_show_all(GTK_WIDGET(window_));
  gtk_widget_grab_focus(GTK_WIDGET(view_));

  webkit_web_view_load_uri(view_, options_.dev_url ? options_.dev_url->c_str() : "skevo://localhost/");
  shell_log().write("info", std::string("window opened: ") + kProductName + " " + kAppVersion);

  // The database opens beside the loading page; commands wait for it.
  std::thread([this, startup = std::move(startup)] {
    auto state = startup();
    on_main_thread([this, state = std::shared_ptr<DbState>(std::move(state))] { database_ready(state); });
  }).detach();

  // Runs until the window is gone (or the app is asked to quit).
  g_application_run(G_APPLICATION(app_), 0, nullptr);
  shell_log().write("info", std::string("the app ends") + (window_ ? " with its window open" : ""));
  g_object_unref(app_);
  if (auto failed = save_window_state(window_state_path(), window_state_)) {
    shell_log().write("warn", "the window's size is not kept: " + *failed);
  }
  // A long command (a sync) stops at its next step; it is waited for, as is
  // a command that is still running, before the shell goes away.
  if (state_) state_->closing = true;
  if (sync_) sync_->stop();  // its run, and the page's wait for it, end here
  {
    std::unique_lock lock(apart_mutex_);
    apart_done_.wait_for(lock, std::chrono::seconds(10), [this] { return apart_running_ == 0; });
  }
  for (SerialQueue* lane : {&commands_, &reads_}) {
    auto drained = std::make_shared<std::promise<void>>();
    auto done = drained->get_future();
    lane->post([drained] { drained->set_value(); });
    done.wait_for(std::chrono::seconds(3));
  }
  return std::nullopt;
}

std::vector<std::string> GtkShell::allowed_origins() const {
  std::vector<std::string> origins = {kAppOrigin};
  if (options_.dev_url) {
    GUri* uri = g_uri_parse(options_.dev_url->c_str(), G_URI_FLAGS_NONE, nullptr);
    if (uri) {
      std::string origin = std::string(g_uri_get_scheme(uri)) + "://" + g_uri_get_host(uri);
      if (g_uri_get_port(uri) > 0) origin += ":" + std::to_string(g_uri_get_port(uri));
      origins.push_back(origin);
      g_uri_unref(uri);
    }
  }
  return origins;
}

WebKitWebContext* GtkShell::make_context() {
  fs::path data = resolve_data_dir() / "webview";
  const char* cache_home = g_get_user_cache_dir();
  fs::path cache = fs::path(cache_home ? cache_home : "/tmp") / kAppIdentifier;
  // A persistent data manager keeps the page's local storage across starts.
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  for (const char* scheme : {kAppScheme, kBridgeScheme}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }
  webkit_web_context_register_uri_scheme(context, kAppScheme, on_app_request, this, nullptr);
  webkit_web_context_register_uri_scheme(context, kBridgeScheme, on_bridge_request, this, nullptr);
  // The page's "System" language is the desktop's, even where its locale is
  // not generated (the web view would then say English).
  std::vector<std::string> names;
  for (const gchar* const* name = g_get_language_names(); name && *name; ++name) names.emplace_back(*name);
  const std::vector<std::string> languages = preferred_languages(names);
  if (!languages.empty()) {
    std::vector<const gchar*> list;
    for (const std::string& language : languages) list.push_back(language.c_str());
    list.push_back(nullptr);
    webkit_web_context_set_preferred_languages(context, list.data());
  }
  if (options_.automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), this);
  }
  return context;
}

WebKitUserContentManager* GtkShell::make_content_manager() {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  std::vector<std::string> patterns;
  for (const auto& origin : origins_) patterns.push_back(origin + "/*");
  std::vector<const char*> allow;
  for (const auto& p : patterns) allow.push_back(p.c_str());
  allow.push_back(nullptr);
  // Only the app's own page, in the top frame, gets the bridge object.
  WebKitUserScript* script =
      webkit_user_script_new(bridge_script(page_settings_from_env(), bridge_.token()).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow.data(), nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  return content;
}

void GtkShell::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, kProductName);
  webkit_application_info_set_version(info, kAppVersionMajor, kAppVersionMinor, kAppVersionPatch);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(+[](WebKitAutomationSession*, gpointer self) -> WebKitWebView* {
                     return static_cast<GtkShell*>(self)->view_;
                   }),
                   self);
}

void GtkShell::close_gracefully() {
  if (closing_) {
    // The user insists (a page that never answers must not keep the window).
    shell_log().write("warn", "closing again: not waiting for the page any longer");
    destroy_window(this);
    return;
  }
  closing_ = true;
  shell_log().write("info", "closing: writing what is not saved");
  const char* body = "if (window.__skevoBeforeClose) await window.__skevoBeforeClose(); return true;";
  webkit_web_view_call_async_javascript_function(
      view_, body, -1, nullptr, nullptr, nullptr, nullptr,
      +[](GObject* view, GAsyncResult* result, gpointer self) {
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
        if (value) g_object_unref(value);
        if (error) g_error_free(error);
        g_idle_add(destroy_window, self);
      },
      this);
}

gboolean GtkShell::destroy_window(gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  if (shell->window_) {
    GtkWidget* window = GTK_WIDGET(shell->window_);
    shell->window_ = nullptr;
    gtk_widget_destroy(window);
  }
  return G_SOURCE_REMOVE;
}

void GtkShell::restore_window_state() {
  window_state_ = load_window_state(window_state_path());
  gtk_widget_set_size_request(GTK_WIDGET(window_), kMinWindowWidth, kMinWindowHeight);
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  if (!primary && gdk_display_get_n_monitors(display) > 0) primary = gdk_display_get_monitor(display, 0);
  int width = window_state_.width, height = window_state_.height;
  if (primary) {
    // Never larger than nine tenths of the screen it opens on.
    GdkRectangle area;
    gdk_monitor_get_workarea(primary, &area);
    width = std::max(kMinWindowWidth, std::min(width, area.width * 9 / 10));
    height = std::max(kMinWindowHeight, std::min(height, area.height * 9 / 10));
  }
  gtk_window_set_default_size(window_, width, height);
  // A place is taken again only if it is still on a screen (a monitor may
  // have gone); the platform may ignore it (Wayland does).
  if (window_state_.x && window_state_.y) {
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
      GdkRectangle area;
      gdk_monitor_get_workarea(gdk_display_get_monitor(display, i), &area);
      GdkPoint corner{*window_state_.x + 40, *window_state_.y + 20};
      if (corner.x >= area.x && corner.x < area.x + area.width && corner.y >= area.y && corner.y < area.y + area.height) {
        gtk_window_move(window_, *window_state_.x, *window_state_.y);
        break;
      }
    }
  }
  if (window_state_.maximized) gtk_window_maximize(window_);

  g_signal_connect(window_, "configure-event", G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer self) -> gboolean {
                     auto* shell = static_cast<GtkShell*>(self);
                     // The size to come back to is the one before maximising.
                     if (!shell->window_state_.maximized && !shell->fullscreen_) {
                       int x = 0;
                       int y = 0;
                       gtk_window_get_size(GTK_WINDOW(widget), &shell->window_state_.width, &shell->window_state_.height);
                       gtk_window_get_position(GTK_WINDOW(widget), &x, &y);
                       shell->window_state_.x = x;
                       shell->window_state_.y = y;
                     }
                     return FALSE;
                   }),
                   this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* event, gpointer self) -> gboolean {
                     auto* shell = static_cast<GtkShell*>(self);
                     shell->fullscreen_ = event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN;
                     if (!shell->fullscreen_) shell->window_state_.maximized = event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED;
                     return FALSE;
                   }),
                   this);
}

// Ctrl+Q quits (writing what is not saved first) and F11 toggles full
// screen, wherever the focus is; every other key goes to the page.
gboolean GtkShell::on_key(GtkWidget*, GdkEventKey* event, gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  auto modifiers = event->state & gtk_accelerator_get_default_mod_mask();
  if (modifiers == GDK_CONTROL_MASK && (event->keyval == GDK_KEY_q || event->keyval == GDK_KEY_Q)) {
    shell->close_gracefully();
    return TRUE;
  }
  if (modifiers == 0 && event->keyval == GDK_KEY_F11 && shell->window_) {
    if (shell->fullscreen_) gtk_window_unfullscreen(shell->window_);
    else gtk_window_fullscreen(shell->window_);
    return TRUE;
  }
  return FALSE;
}

void GtkShell::on_open(GApplication*, GFile** files, gint count, const gchar*, gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  shell->hand_files(files, count);
  if (shell->window_) gtk_window_present(shell->window_);
}

void GtkShell::hand_files(GFile** files, gint count) {
  std::vector<std::string> paths;
  for (gint i = 0; i < count; ++i) {
    char* path = g_file_get_path(files[i]);
    if (!path) {
      char* uri = g_file_get_uri(files[i]);
      shell_log().write("warn", std::string("not a local file, not opened: ") + (uri ? uri : "?"));
      g_free(uri);
      continue;
    }
    // The file itself, not a link to it: that is what the page may read.
    std::error_code ec;
    fs::path real = fs::canonical(path, ec);
    paths.push_back(ec ? fs::absolute(path, ec).string() : real.string());
    g_free(path);
  }
  if (paths.empty()) return;
  {
    std::lock_guard lock(opened_mutex_);
    opened_.insert(opened_.end(), paths.begin(), paths.end());
  }
  shell_log().write("info", "files handed to the app: " + std::to_string(paths.size()));
  tell_page("window.dispatchEvent(new Event('skevo-files-opened'));");
}

void GtkShell::tell_page(const char* script) {
  if (!view_) return;  // the page asks for what is waiting when it starts
  webkit_web_view_evaluate_javascript(view_, script, -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

std::unique_ptr<Shell> make_platform_shell(const ShellOptions& options) { return std::make_unique<GtkShell>(options); }

}  // namespace skevo
