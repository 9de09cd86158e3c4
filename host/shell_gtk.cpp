// The GTK 3 and WebKitGTK backend of the shell.

#include <gio/gio.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "store/identity.hpp"
#include "host/assets.hpp"
#include "host/bridge.hpp"
#include "store/data_dir.hpp"
#include "host/shell.hpp"
#include "host/link_rules.hpp"
#include "host/log_file.hpp"
#include "host/services.hpp"
#include "host/updater.hpp"

namespace fs = std::filesystem;

namespace skevo {
namespace {

// Runs `f` on the main loop's thread.
template <class F>
void on_main_thread(F f) {
  // The job moves to the heap because GLib carries only a pointer; the callback deletes it after
  // its single run. On the main loop's own thread the call runs f before it returns; from another
  // thread it is queued and the caller goes on, so whatever f captures by reference must be kept
  // alive by a caller that waits.
  auto* job = new F(std::move(f));
  g_main_context_invoke(
      nullptr,
      [](gpointer data) -> gboolean {
        auto* job = static_cast<F*>(data);
        (*job)();
        delete job;
        return G_SOURCE_REMOVE;
      },
      job);
}

// Answers a scheme request with body, status and headers. The string is handed to a GBytes that
// frees it, so a large body is moved and not copied; the stream and the response hold their own
// references, and the ones taken here are dropped at the end.
void finish(WebKitURISchemeRequest* request, int status, std::string body, const char* content_type,
            const std::vector<std::pair<std::string, std::string>>& headers = {}) {
  auto* owned = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                             [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  webkit_uri_scheme_response_set_content_type(response, content_type);
  SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // Page code reads Content-Type from the headers, so it goes there too.
  soup_message_headers_append(h, "Content-Type", content_type);
  for (const auto& [name, value] : headers) soup_message_headers_append(h, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, h);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// Reads at most kMaxBridgeBody bytes; a body of exactly that size passes. The chunk that would go
// over the limit is not appended, so with too_large set the returned text is incomplete and must
// not be used as a call. A request without a body gives an empty string.
std::string read_body(WebKitURISchemeRequest* request, bool& too_large) {
  std::string body;
  too_large = false;
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (!stream) return body;
  char chunk[65536];
  for (;;) {
    gssize n = g_input_stream_read(stream, chunk, sizeof chunk, nullptr, nullptr);
    if (n <= 0) break;
    if (body.size() + static_cast<std::size_t>(n) > kMaxBridgeBody) {
      too_large = true;
      break;
    }
    body.append(chunk, static_cast<std::size_t>(n));
  }
  g_object_unref(stream);
  return body;
}

// Runs jobs one at a time, in the order given, on a thread of its own. The
// thread shares its state, so the queue may go away while it waits.
class SerialQueue {
 public:
  SerialQueue() : state_(std::make_shared<State>()) {
    std::thread([state = state_] { state->loop(); }).detach();
  }
  // Jobs not yet started are dropped, since the loop looks at stopped before it takes the next
  // one. A running job is not interrupted or waited for; run() posts a last job and waits on it
  // for that.
  ~SerialQueue() {
    {
      std::lock_guard lock(state_->mutex);
      state_->stopped = true;
    }
    state_->ready.notify_one();
  }

  void post(std::function<void()> job) {
    {
      std::lock_guard lock(state_->mutex);
      state_->jobs.push_back(std::move(job));
    }
    state_->ready.notify_one();
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::function<void()>> jobs;
    bool stopped = false;

    void loop() {
      for (;;) {
        std::function<void()> job;
        {
          std::unique_lock lock(mutex);
          ready.wait(lock, [this] { return stopped || !jobs.empty(); });
          if (stopped) return;
          job = std::move(jobs.front());
          jobs.pop_front();
        }
        // Runs without the lock, so others can post while a long job is busy, and the job itself
        // may post.
        job();
      }
    }
  };

  std::shared_ptr<State> state_;
};

// Native file dialogs, asked from a background task and shown on the main
// thread; or, for tests that enable it, answers read from a file.
class GtkFileDialogs : public FileDialogs {
 public:
  // Takes the address of the shell's window pointer, because the window does not exist yet when
  // this object is built; each dialog reads the current value when it is asked for.
  GtkFileDialogs(GtkWindow** parent, std::optional<std::string> answers) : parent_(parent), answers_(std::move(answers)) {}

  Result<std::optional<std::string>> open_file(const FileDialogOptions& options) override {
    return ask(options, GTK_FILE_CHOOSER_ACTION_OPEN);
  }
  Result<std::optional<std::string>> save_file(const FileDialogOptions& options) override {
    return ask(options, GTK_FILE_CHOOSER_ACTION_SAVE);
  }

  Result<bool> ask_yes_no(const std::string& title, const std::string& message, const std::string& kind) override {
    if (answers_) {
      // The test seam: a line "yes" answers Yes, anything else No.
      auto line = test_answer({title, "", {}, ""});
      // Three layers: the call succeeded, a line was given, and it is exactly yes. An empty or
      // used-up answers file therefore means No.
      return line && *line && **line == "yes";
    }
    std::promise<bool> answered;
    auto answer = answered.get_future();
    // The captured references stay valid because answer.get() keeps this frame alive until the box
    // has been answered.
    on_main_thread([&, parent = *parent_] {
      GtkWidget* box = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL,
                                              kind == "warning" ? GTK_MESSAGE_WARNING : GTK_MESSAGE_INFO,
                                              GTK_BUTTONS_YES_NO, "%s", message.c_str());
      gtk_window_set_title(GTK_WINDOW(box), title.c_str());
      int response = gtk_dialog_run(GTK_DIALOG(box));
      gtk_widget_destroy(box);
      answered.set_value(response == GTK_RESPONSE_YES);
    });
    return answer.get();
  }

 private:
  struct Pending {
    std::promise<Result<std::optional<std::string>>> answer;
    FileDialogOptions options;
    GtkFileChooserAction action;
    GtkWindow* parent;
  };

  // Blocks until the user has answered, so it must run off the main thread: the chooser's response
  // arrives through the main loop, which a wait on that thread would stop for good.
  Result<std::optional<std::string>> ask(const FileDialogOptions& options, GtkFileChooserAction action) {
    if (answers_) return test_answer(options);
    auto* pending = new Pending{{}, options, action, *parent_};
    // The future is taken before the job is posted; after that the main thread may answer and
    // delete pending at any moment.
    auto future = pending->answer.get_future();
    on_main_thread([pending] { show(pending); });
    return future.get();
  }

  // The test seam: the first line of the answers file is taken (and removed);
  // an empty line cancels. The title asked for is logged for the test.
  Result<std::optional<std::string>> test_answer(const FileDialogOptions& options) {
    // Reading the file and writing back the rest is one step under the lock, so two dialogs cannot
    // take the same line. With the lines a, empty, b, the first call gives a, the second cancels,
    // the third gives b, and a fourth finds nothing and cancels.
    std::lock_guard lock(mutex_);
    std::ifstream in(*answers_);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    in.close();
    std::fprintf(stderr, "dialog: %s\n", options.title.c_str());
    if (lines.empty()) return std::optional<std::string>();
    std::string first = lines.front();
    std::ofstream out(*answers_, std::ios::trunc);
    for (std::size_t i = 1; i < lines.size(); ++i) out << lines[i] << '\n';
    if (first.empty()) return std::optional<std::string>();
    return std::optional<std::string>(first);
  }

  static void show(Pending* pending) {
    const auto& o = pending->options;
    bool save = pending->action == GTK_FILE_CHOOSER_ACTION_SAVE;
    GtkFileChooserNative* chooser =
        gtk_file_chooser_native_new(o.title.c_str(), pending->parent, pending->action, save ? "_Save" : "_Open", "_Cancel");
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, o.filter_name.c_str());
    for (const auto& ext : o.extensions) gtk_file_filter_add_pattern(filter, ("*." + ext).c_str());
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);
    if (save) {
      gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), TRUE);
      if (!o.proposed_name.empty()) gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), o.proposed_name.c_str());
    }
    g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
                       auto* pending = static_cast<Pending*>(data);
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
                       // The promise is kept first, since it lives inside pending; the waiting
                       // ask() uses only its future from here on.
                       pending->answer.set_value(std::move(result));
                       delete pending;
                       g_object_unref(dialog);
                     }),
                     pending);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
  }

  GtkWindow** parent_;
  std::optional<std::string> answers_;
  std::mutex mutex_;
};

class GtkShell : public Shell {
 public:
  // Members are set up in the order they are declared, whatever this list says, and that order
  // matters: origins_ reads options_, services_ gets the address of dialogs_, and bridge_ gets
  // origins_. The callbacks hold this, so the object must stay where it is.
  explicit GtkShell(ShellOptions options)
      : options_(std::move(options)),
        origins_(allowed_origins()),
        assets_(embedded_assets()),
        dialogs_(&window_, options_.dialog_answers),
        services_(platform()),
        bridge_(
            origins_, [this](std::string_view name, std::string_view args) { return run_command(name, args); },
            [this](std::string_view service, std::string_view command, std::string_view args) {
              Answer answer = services_.call(service, command, args);
              return answer ? std::pair<bool, std::string>{true, std::move(*answer)}
                            : std::pair<bool, std::string>{false, answer.error()};
            }) {}

  // Builds the web context and view before the window that holds them, starts loading the page,
  // and opens the database on a thread beside it. Signal handlers, request handlers and finished
  // commands then meet on the thread that runs gtk_main(), so shell fields such as waiting_ and
  // closing_ need no lock. gtk_main() returns when destroying the window, or an exit or restart
  // service call, quits it.
  std::optional<std::string> run(const WindowSettings& settings, StartupHook startup) override {
    if (!gtk_init_check(nullptr, nullptr)) return std::string("cannot open a display for the window");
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

    gtk_window_set_default_icon_name(kProductName);  // the installed icon theme's "skevo"
    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(window_, settings.title.c_str());
    gtk_window_set_role(window_, settings.label.c_str());
    gtk_window_set_default_size(window_, settings.width, settings.height);
    gtk_window_set_resizable(window_, settings.resizable);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) { gtk_main_quit(); }), nullptr);
    // Closing the window (or being asked to end) lets the page write what is
    // not saved yet first, for at most kCloseGrace.
    g_signal_connect(window_, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                       static_cast<GtkShell*>(self)->close_gracefully();
                       return TRUE;
                     }),
                     this);
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
      // GLib delivers these on the main loop and not inside a signal handler, so the callback may
      // touch GTK and the page. The source stays installed: a repeated signal is swallowed by
      // closing_ and does not kill the process halfway through saving.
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
      // state_ and waiting_ change only on the main thread, where on_bridge_request reads them.
      // Setting the state and answering the parked requests in one job keeps their order: a
      // request arriving later cannot get in between.
      on_main_thread([this, state = std::shared_ptr<DbState>(std::move(state))] {
        state_ = state;
        for (auto* request : waiting_) {
          answer(request);
          g_object_unref(request);
        }
        waiting_.clear();
      });
    }).detach();

    gtk_main();
    // Let a command that is still running finish before the shell goes away.
    auto drained = std::make_shared<std::promise<void>>();
    auto done = drained->get_future();
    // The queue runs in order, so this marker is reached only when the commands before it are
    // done. The job shares ownership of the promise because the wait below gives up after three
    // seconds, and the job may outlive it.
    commands_.post([drained] { drained->set_value(); });
    done.wait_for(std::chrono::seconds(3));
    return std::nullopt;
  }

 private:
  // The origins that may call the bridge and count as the app. A development URL is cut to scheme,
  // host and port: one with host localhost, port 5173 and some path keeps only the scheme,
  // localhost and :5173. Without an explicit port GLib reports -1 and none is added; a URL that
  // does not parse adds no origin.
  std::vector<std::string> allowed_origins() const {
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

  WebKitWebContext* make_context() {
    fs::path data = resolve_data_dir() / "webview";
    const char* cache_home = g_get_user_cache_dir();
    fs::path cache = fs::path(cache_home ? cache_home : "/tmp") / kAppIdentifier;
    // A persistent data manager keeps the page's local storage across starts.
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // The page and the bridge use different schemes, so a call from one to the other crosses
    // origins. CORS-enabled lets the page make such requests, and secure keeps WebKit from
    // treating them as mixed content.
    for (const char* scheme : {kAppScheme, kBridgeScheme}) {
      webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
      webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
    }
    webkit_web_context_register_uri_scheme(context, kAppScheme, on_app_request, this, nullptr);
    webkit_web_context_register_uri_scheme(context, kBridgeScheme, on_bridge_request, this, nullptr);
    if (options_.automation) {
      webkit_web_context_set_automation_allowed(context, TRUE);
      g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), this);
    }
    return context;
  }

  WebKitUserContentManager* make_content_manager() {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    std::vector<std::string> patterns;
    for (const auto& origin : origins_) patterns.push_back(origin + "/*");
    // The pointers refer into patterns, so they are gathered only once it has stopped growing; a
    // reallocation would leave them dangling. WebKit reads the list up to the closing null.
    std::vector<const char*> allow;
    for (const auto& p : patterns) allow.push_back(p.c_str());
    allow.push_back(nullptr);
    // Only the app's own page, in the top frame, gets the bridge object.
    WebKitUserScript* script =
        webkit_user_script_new(bridge_script(page_settings_from_env()).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow.data(), nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    return content;
  }

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, kProductName);
    webkit_application_info_set_version(info, 0, 6, 9);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    // The driver asks for a view and gets the one already in the window, so tests act on the real
    // page and no second view is made.
    g_signal_connect(session, "create-web-view", G_CALLBACK(+[](WebKitAutomationSession*, gpointer self) -> WebKitWebView* {
                       return static_cast<GtkShell*>(self)->view_;
                     }),
                     self);
  }

  static void on_app_request(WebKitURISchemeRequest* request, gpointer self) {
    auto* shell = static_cast<GtkShell*>(self);
    auto served = shell->assets_.serve(webkit_uri_scheme_request_get_path(request));
    if (!served) {
      GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "the app's files are not built in");
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    std::string type(served->mime_type);
    finish(request, 200, *served->body, type.c_str());
  }

  static void on_bridge_request(WebKitURISchemeRequest* request, gpointer self) {
    auto* shell = static_cast<GtkShell*>(self);
    // Too early to answer: the request is kept alive by an added reference until run() replays the
    // list in arrival order.
    if (!shell->state_) {
      // Commands are answered only once the start-up hook has run.
      shell->waiting_.push_back(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)));
      return;
    }
    shell->answer(request);
  }

  // Sends a request one of three ways: a refused origin is answered at once, a POST that may wait
  // for the user or the network gets its own thread, and everything else joins the serial queue.
  // Method, path and headers are read here on the main thread, and the answer returns to it
  // through on_main_thread(); only the body is read elsewhere.
  void answer(WebKitURISchemeRequest* request) {
    BridgeRequest call;
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    call.method = method ? method : "GET";
    call.path = webkit_uri_scheme_request_get_path(request);
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* origin = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
    if (origin) call.origin = origin;
    if (!bridge_.origin_allowed(call.origin)) {
      // Refused before any work: the body is not even read.
      shell_log().write("warn", "bridge call from " + call.origin.value_or("no origin") + " refused");
      BridgeResponse refused = bridge_.handle(call);
      finish(request, refused.status, refused.body, "application/json", refused.headers);
      return;
    }
    auto name = Bridge::command_of(call.path);
    auto service = Bridge::service_of(call.path);
    // Dialogs wait for the user, the updater for the network.
    bool waits_for_user = (name && command_mode(*name) == CommandMode::Task) ||
                          (service && (service->first == "dialog" || service->first == "updater"));
    if (call.method == "POST" && waits_for_user) {
      // Dialog commands wait for the user on a task of their own.
      g_object_ref(request);
      // On the shared queue an open dialog would hold up every command behind it until the user
      // answered. The added reference keeps the request alive for the thread and is dropped on the
      // main thread after the answer.
      std::thread([this, request, call = std::move(call)]() mutable {
        read_into(request, call);
        BridgeResponse response = bridge_.handle(call);
        on_main_thread([request, response = std::move(response)] {
          finish(request, response.status, response.body, "application/json", response.headers);
          g_object_unref(request);
        });
      }).detach();
      return;
    }
    // The other commands run one at a time, in the order they came, off the
    // window's thread: a multi-megabyte save never holds up the window.
    g_object_ref(request);
    commands_.post([this, request, call = std::move(call)]() mutable {
      // The body (a whole scene, perhaps) is read here too, off the window's thread.
      read_into(request, call);
      BridgeResponse response = bridge_.handle(call);
      on_main_thread([this, request, response = std::move(response)]() mutable {
        finish(request, response.status, std::move(response.body), "application/json", response.headers);
        g_object_unref(request);
        if (!answered_any_) {
          answered_any_ = true;
          shell_log().write("info", "first command answered");
        }
      });
    });
  }

  // Builds the callbacks while the shell is still being constructed. They only store this and run
  // later, so window_ may still be null here and is read when a message is shown.
  ServicePlatform platform() {
    ServicePlatform p;
    p.dialogs = &dialogs_;
    p.open_uri = [](const std::string& uri) -> Result<bool> {
      GError* error = nullptr;
      if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return true;
      std::string text = error ? error->message : "no handler";
      if (error) g_error_free(error);
      return fail(text);
    };
    p.exit = [](int) { on_main_thread([] { gtk_main_quit(); }); };
    p.update_check = [this](long timeout_ms) { return updater_.check(timeout_ms); };
    p.update_install = [this] { return updater_.download_and_install(); };
    p.restart = [this] {
      // The new process starts before this one ends, with the same arguments
      // and environment, and runs the whole start-up again.
      std::string self = self_.string();
      std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
      std::vector<std::string> args;
      // The kernel separates the arguments with NUL bytes. For app and --flag the list is those
      // two; argv then takes the path in self as its first entry and goes on from index 1, so the
      // name the program was started under is replaced.
      for (std::string arg; std::getline(cmdline, arg, '\0');) args.push_back(arg);
      std::vector<char*> argv;
      argv.push_back(self.data());
      for (std::size_t i = 1; i < args.size(); ++i) argv.push_back(args[i].data());
      argv.push_back(nullptr);
      GError* error = nullptr;
      // The main loop ends only after a successful start, so a failed one leaves the running app
      // in place.
      if (g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &error)) {
        on_main_thread([] { gtk_main_quit(); });
      } else {
        std::fprintf(stderr, "warning: could not restart: %s\n", error ? error->message : "spawn failed");
        if (error) g_error_free(error);
      }
    };
    p.message = [this](std::string_view title, std::string_view message) {
      std::promise<void> shown;
      auto done = shown.get_future();
      on_main_thread([&, title = std::string(title), message = std::string(message)] {
        GtkWidget* box = gtk_message_dialog_new(window_, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO, GTK_BUTTONS_OK, "%s",
                                                message.c_str());
        gtk_window_set_title(GTK_WINDOW(box), title.c_str());
        gtk_dialog_run(GTK_DIALOG(box));
        gtk_widget_destroy(box);
        shown.set_value();
      });
      done.wait();
    };
    // Does not wait, so title and body are copied: the views may point at text that is gone when
    // the job runs.
    p.notify = [](std::string_view title, std::string_view body) {
      on_main_thread([title = std::string(title), body = std::string(body)] {
        // Delivered through the session bus; without one it is dropped.
        static GApplication* app = [] {
          GApplication* a = g_application_new(kAppIdentifier, G_APPLICATION_NON_UNIQUE);
          g_application_register(a, nullptr, nullptr);
          return a;
        }();
        GNotification* notification = g_notification_new(title.c_str());
        g_notification_set_body(notification, body.c_str());
        g_application_send_notification(app, nullptr, notification);
        g_object_unref(notification);
      });
    };
    return p;
  }

  // An oversized body is replaced by kMaxBridgeBody + 1 spaces, so handle() meets a body that is
  // over the limit by length and not a cut-off piece of JSON that might look complete.
  static void read_into(WebKitURISchemeRequest* request, BridgeRequest& call) {
    bool too_large = false;
    call.body = read_body(request, too_large);
    if (too_large) call.body.assign(kMaxBridgeBody + 1, ' ');
  }

  // Relies on state_ being set: on_bridge_request parks requests until the start-up job has filled
  // it, so no command gets here earlier.
  std::pair<bool, std::string> run_command(std::string_view name, std::string_view args) {
    CommandContext context{*state_, &dialogs_};
    Answer answer = dispatch(context, name, args);
    if (!answer) return {false, answer.error()};
    return {true, std::move(*answer)};
  }

  // WebKit asks twice about a page load: before the request, with the click that caused it, and
  // again at the response, where the main frame can be told from an embedded one. TRUE means the
  // decision was made here; FALSE leaves it to WebKit's default. The first stage sorts out links
  // for the system's handler, the second stops top-level loads of other sites.
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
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
    // Limited to clicked links: a page's own redirects and frame loads have other navigation types
    // and go on to the checks below.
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

  static constexpr guint kCloseGraceMs = 2000;

  // Gives the page time to save, then destroys the window. The timer is armed before the script
  // call, so a page that hangs or never settles its promise still closes after two seconds;
  // otherwise the script's end closes it earlier. closing_ is never reset, so repeated close
  // requests start nothing new.
  void close_gracefully() {
    if (closing_) return;
    closing_ = true;
    shell_log().write("info", "closing: writing what is not saved");
    g_timeout_add(kCloseGraceMs, destroy_window, this);
    const char* body = "if (window.__skevoBeforeClose) await window.__skevoBeforeClose(); return true;";
    webkit_web_view_call_async_javascript_function(
        view_, body, -1, nullptr, nullptr, nullptr, nullptr,
        +[](GObject* view, GAsyncResult* result, gpointer self) {
          GError* error = nullptr;
          JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
          if (value) g_object_unref(value);
          if (error) g_error_free(error);
          // Reached on success and on error alike, so a failing hook also closes the window. The
          // idle step lets this callback of the view return before the view is destroyed.
          g_idle_add(destroy_window, self);
        },
        this);
  }

  // Called by both the timer and the idle step, in either order. The first clears window_ before
  // destroying, so the second finds null and does nothing; the window's destroy signal ends
  // gtk_main().
  static gboolean destroy_window(gpointer self) {
    auto* shell = static_cast<GtkShell*>(self);
    if (shell->window_) {
      GtkWidget* window = GTK_WIDGET(shell->window_);
      shell->window_ = nullptr;
      gtk_widget_destroy(window);
    }
    return G_SOURCE_REMOVE;
  }

  // The page's alert and confirm as native message boxes.
  static gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer self) {
    auto type = webkit_script_dialog_get_dialog_type(dialog);
    // Prompts and other kinds are left to WebKit's own handling.
    if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM) return FALSE;
    auto* shell = static_cast<GtkShell*>(self);
    bool confirm = type == WEBKIT_SCRIPT_DIALOG_CONFIRM;
    GtkWidget* box = gtk_message_dialog_new(shell->window_, GTK_DIALOG_MODAL,
                                            confirm ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO,
                                            confirm ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s",
                                            webkit_script_dialog_get_message(dialog));
    gtk_window_set_title(GTK_WINDOW(box), kProductName);
    gint response = gtk_dialog_run(GTK_DIALOG(box));
    if (confirm) webkit_script_dialog_confirm_set_confirmed(dialog, response == GTK_RESPONSE_OK);
    gtk_widget_destroy(box);
    return TRUE;
  }

  bool is_app_uri(const char* uri) const {
    if (!uri) return false;
    std::string_view u(uri);
    // The slash after the origin matters: without it an origin ending in port 517 would also match
    // port 5173. A bare origin with no path is accepted as an equal string.
    for (const auto& origin : origins_) {
      if (u.substr(0, origin.size() + 1) == origin + "/" || u == origin) return true;
    }
    return false;
  }

  static void open_externally(const char* uri) {
    if (!uri || !opener_allows(uri)) return;
    shell_log().write("info", std::string("opening ") + uri + " with the system's handler");
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri, nullptr, &error)) {
      std::fprintf(stderr, "warning: could not open %s: %s\n", uri, error ? error->message : "no handler");
      if (error) g_error_free(error);
    }
  }

  ShellOptions options_;
  std::vector<std::string> origins_;  // the app's own, and the development server's in development builds
  AssetServer assets_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GtkFileDialogs dialogs_;
  // The running executable as it was started: an installed update replaces
  // the file, and the restart starts the new one from the same place.
  fs::path self_ = fs::read_symlink("/proc/self/exe");
  Updater updater_{update_settings_from_env(), self_, kAppVersion};
  Services services_;
  Bridge bridge_;
  // Null until the start-up hook has run; that is also the sign that commands must wait.
  std::shared_ptr<DbState> state_;
  std::vector<WebKitURISchemeRequest*> waiting_;
  bool answered_any_ = false;
  SerialQueue commands_;
  bool closing_ = false;
};

}  // namespace

std::unique_ptr<Shell> make_platform_shell(const ShellOptions& options) { return std::make_unique<GtkShell>(options); }

}  // namespace skevo
