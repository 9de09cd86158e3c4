// What the shell does on the platform's behalf: opening addresses with the
// system's handler, the window's navigation policy, restart and exit, and
// desktop notifications.

#include <cstdio>
#include <fstream>

#include "host/gtk/gtk_shell.hpp"
#include "host/gtk/main_thread.hpp"
#include "host/link_rules.hpp"
#include "host/log_file.hpp"
#include "store/identity.hpp"

namespace skevo {

ServicePlatform GtkShell::platform() {
  ServicePlatform p;
  p.dialogs = &dialogs_;
  p.open_uri = [](const std::string& uri) -> Result<bool> {
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return true;
    std::string text = error ? error->message : "no handler";
    if (error) g_error_free(error);
    return fail(text);
  };
  p.exit = [](int) { on_main_thread([] { g_application_quit(g_application_get_default()); }); };
  p.take_opened_files = [this] {
    std::lock_guard lock(opened_mutex_);
    return std::exchange(opened_, {});
  };
#if SKEVO_UPDATER
  p.update_check = [this](long timeout_ms) { return updater_.check(timeout_ms); };
  p.update_install = [this] { return updater_.download_and_install(); };
  p.update_status = [this] { return updater_.status(); };
#endif
  p.restart = [this] {
    // The new process starts before this one ends, with the same options
    // (not the files: they were opened) and environment, takes over the
    // running instance's name and runs the whole start-up again.
    std::string self = self_.string();
    std::vector<std::string> args = options_.restart_args;
    args.push_back("--replace");
    std::vector<char*> argv;
    argv.push_back(self.data());
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    GError* error = nullptr;
    if (g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &error)) {
      on_main_thread([] { g_application_quit(g_application_get_default()); });
    } else {
      std::fprintf(stderr, "warning: could not restart: %s\n", error ? error->message : "spawn failed");
      if (error) g_error_free(error);
    }
  };
  p.message = [this](std::string_view title, std::string_view message) {
    show_message(window_, std::string(title), std::string(message));
  };
  p.notify = [](std::string_view title, std::string_view body) {
    on_main_thread([title = std::string(title), body = std::string(body)] {
      // Delivered through the session bus; without one it is dropped.
      GApplication* app = g_application_get_default();
      if (!app) return;
      GNotification* notification = g_notification_new(title.c_str());
      g_notification_set_body(notification, body.c_str());
      g_application_send_notification(app, nullptr, notification);
      g_object_unref(notification);
    });
  };
  return p;
}


gboolean GtkShell::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
    // The window never shows another site: a top-level load elsewhere is
    // stopped and, for the opener's protocols, handed to the system.
    if (webkit_response_policy_decision_is_main_frame_main_resource(response) && !shell->is_app_uri(uri)) {
      webkit_policy_decision_ignore(decision);
      open_externally(uri);
      return TRUE;
    }
    return FALSE;
  }
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  guint modifiers = webkit_navigation_action_get_modifiers(action);
  LinkClick click;
  click.button = static_cast<int>(webkit_navigation_action_get_mouse_button(action));
  click.ctrl = modifiers & GDK_CONTROL_MASK;
  click.shift = modifiers & GDK_SHIFT_MASK;
  click.meta = modifiers & (GDK_META_MASK | GDK_SUPER_MASK);
  click.alt = modifiers & GDK_MOD1_MASK;
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // No second window: a link meant for one goes to the system's handler.
    click.target_blank = true;
    webkit_policy_decision_ignore(decision);
    if (uri && click_goes_to_opener(click, uri)) open_externally(uri);
    return TRUE;
  }
  if (webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED && uri &&
      click_goes_to_opener(click, uri)) {
    webkit_policy_decision_ignore(decision);
    open_externally(uri);
    return TRUE;
  }
  if (shell->is_app_uri(uri)) return FALSE;
  if (!may_load_in_frame(uri)) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;  // an embedded web page in a frame; top-level loads are stopped at the response
}


bool GtkShell::is_app_uri(const char* uri) const {
  if (!uri) return false;
  std::string_view u(uri);
  for (const auto& origin : origins_) {
    if (u.substr(0, origin.size() + 1) == origin + "/" || u == origin) return true;
  }
  return false;
}

void GtkShell::open_externally(const char* uri) {
  if (!uri || !opener_allows(uri)) return;
  shell_log().write("info", std::string("opening ") + uri + " with the system's handler");
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri, nullptr, &error)) {
    std::fprintf(stderr, "warning: could not open %s: %s\n", uri, error ? error->message : "no handler");
    if (error) g_error_free(error);
  }
}

}  // namespace skevo
