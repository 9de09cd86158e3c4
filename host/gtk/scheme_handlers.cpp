// The two schemes of the web view: the app's files, served from the
// executable, and the bridge, whose requests the core routes and answers.

#include <libsoup/soup.h>

#include <atomic>
#include <thread>

#include "host/gtk/gtk_shell.hpp"
#include "host/commands.hpp"
#include "host/gtk/main_thread.hpp"
#include "host/log_file.hpp"
#include "store/backups.hpp"

namespace skevo {
namespace {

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

// What the bridge needs to judge a request before its body is read.
BridgeRequest request_head(WebKitURISchemeRequest* request) {
  BridgeRequest call;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  call.method = method ? method : "GET";
  call.path = webkit_uri_scheme_request_get_path(request);
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  if (!headers) return call;
  if (const char* origin = soup_message_headers_get_one(headers, "Origin")) call.origin = origin;
  if (const char* token = soup_message_headers_get_one(headers, kTokenHeader)) call.token = token;
  goffset length = soup_message_headers_get_content_length(headers);
  if (soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH && length >= 0) {
    call.declared_length = static_cast<std::size_t>(length);
  }
  return call;
}

void read_body(WebKitURISchemeRequest* request, BridgeRequest& call) {
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (!stream) return;
  read_bridge_body(call, [stream](char* buffer, std::size_t size) {
    return static_cast<long>(g_input_stream_read(stream, buffer, size, nullptr, nullptr));
  });
  g_object_unref(stream);
}

void respond(WebKitURISchemeRequest* request, BridgeResponse response) {
  finish(request, response.status, std::move(response.body), "application/json", response.headers);
}

}  // namespace

void GtkShell::on_app_request(WebKitURISchemeRequest* request, gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  auto served = shell->assets_.serve(webkit_uri_scheme_request_get_path(request));
  if (!served) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "the app's files are not built in");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  std::string type(served->mime_type);
  finish(request, 200, std::move(served->body), type.c_str());
}

void GtkShell::on_bridge_request(WebKitURISchemeRequest* request, gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  if (!shell->state_) {
    // Commands are answered only once the start-up hook has run.
    shell->waiting_.push_back(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)));
    return;
  }
  shell->answer(request);
}

void GtkShell::database_ready(std::shared_ptr<DbState> state) {
  state_ = std::move(state);
  // Made before any call is answered: the calls' threads read it.
  if (state_) {
    sync_ = std::make_unique<SyncSchedule>([this] {
      CommandContext context{*state_, nullptr, false, sync_.get()};
      run_scheduled_sync(context);
    });
    sync_->start();
  }
  for (auto* request : waiting_) {
    answer(request);
    g_object_unref(request);
  }
  waiting_.clear();
  // A copy of the database once a day while the app runs: checked now and
  // every hour, on a thread of its own, so that neither the start nor the
  // commands wait for a large file to be copied.
  daily_backup(state_);
  g_timeout_add_seconds(
      3600, +[](gpointer self) -> gboolean {
        daily_backup(static_cast<GtkShell*>(self)->state_);
        return G_SOURCE_CONTINUE;
      },
      this);
}

void GtkShell::daily_backup(std::shared_ptr<DbState> state) {
  static std::atomic<bool> running{false};
  if (running.exchange(true)) return;  // the last one is still copying
  std::thread([state = std::move(state)] {
    run_daily_backup(*state);
    if (auto warning = state->status.lock()->backup_warning) shell_log().write("warn", *warning);
    running = false;
  }).detach();
}

void GtkShell::answer(WebKitURISchemeRequest* request) {
  BridgeRequest call = request_head(request);
  if (auto refused = bridge_.precheck(call)) {
    // Refused before any work: the body is not even read.
    if (refused->status == 403) {
      shell_log().write("warn", "bridge call from " + call.origin.value_or("no origin") + " refused");
    }
    respond(request, std::move(*refused));
    return;
  }
  g_object_ref(request);
  // The body (a whole scene, perhaps) is read off the window's thread too.
  std::string call_path = call.path;
  auto job = [this, request, call = std::move(call)]() mutable {
    read_body(request, call);
    BridgeResponse response = bridge_.handle(call);
    bool listing = call.path == "/list_canvas_summaries";
    on_main_thread([this, request, response = std::move(response), listing]() mutable {
      respond(request, std::move(response));
      g_object_unref(request);
      // The moment start-up is timed to: the list of drawings on its way.
      if (listing && !listed_any_) {
        listed_any_ = true;
        shell_log().write("info", "first list of drawings answered");
      }
    });
  };
  switch (lane_of(call_path)) {
    case BridgeLane::OwnThread: {
      auto name = Bridge::command_of(call_path);
      if (!name || command_mode(*name) != CommandMode::Apart) {
        std::thread(std::move(job)).detach();
        break;
      }
      {
        std::lock_guard lock(apart_mutex_);
        ++apart_running_;
      }
      std::thread([this, job = std::move(job)]() mutable {
        job();
        std::lock_guard lock(apart_mutex_);
        --apart_running_;
        apart_done_.notify_all();
      }).detach();
      break;
    }
    case BridgeLane::Reads: reads_.post(std::move(job)); break;
    case BridgeLane::Commands: commands_.post(std::move(job)); break;
  }
}

std::pair<bool, std::string> GtkShell::run_command(std::string_view name, std::string_view args) {
  CommandContext context{*state_, &dialogs_, true, sync_.get()};
  Answer answer = dispatch(context, name, args);
  if (!answer) return {false, answer.error()};
  return {true, std::move(*answer)};
}

}  // namespace skevo
