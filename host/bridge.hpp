#pragma once

// The page's side of the host: one HTTP-like request per command, sent with
// fetch() to the bridge scheme. Only the app's own page may call: a request
// whose Origin is anything else, or that lacks the secret the host gives the
// top-level document alone (in the script it injects there, never into a
// frame), is refused before any work. So neither a page the window was
// navigated to nor a frame inside the app (an embedded web page, even one
// that shares the app's origin) reaches a command.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace skevo {

inline constexpr const char* kAppScheme = "skevo";
inline constexpr const char* kBridgeScheme = "skevo-ipc";
inline constexpr const char* kAppOrigin = "skevo://localhost";
inline constexpr const char* kTokenHeader = "X-Skevo-Token";
inline constexpr std::size_t kMaxBridgeBody = 256u << 20;  // a scene is a few MB; 256 MB bounds a hostile call

struct BridgeRequest {
  std::string method;  // "POST" or "OPTIONS"
  std::string path;    // "/<command>"
  std::optional<std::string> origin;
  std::string body;  // JSON arguments
  std::optional<std::string> token;  // the kTokenHeader the call carried
  std::optional<std::size_t> declared_length;  // Content-Length, when the page sent one
  bool body_too_large = false;  // reading stopped at kMaxBridgeBody
};

// Reads a request body through `read` (which fills a buffer and answers the
// bytes read, 0 at the end, negative on failure), never keeping more than
// kMaxBridgeBody: a longer body is dropped and marked too large. A declared
// length over the limit is refused by Bridge::precheck before this runs.
void read_bridge_body(BridgeRequest& request, const std::function<long(char* buffer, std::size_t size)>& read);

// Where a request runs: commands one after another on the command thread, or
// on a thread of their own for those that wait for the user (dialogs) or
// the network (the updater), so that they hold up nothing else.
// Where a call runs: the commands' lane (one at a time, in order), the read
// lane beside it (reads one at a time, on a connection of their own, never
// waiting behind a write), or a thread of its own (a dialog, a download).
enum class BridgeLane { Commands, Reads, OwnThread };
BridgeLane lane_of(std::string_view path);

struct BridgeResponse {
  int status = 200;
  std::string body;  // the JSON answer, or the error as a JSON string
  std::vector<std::pair<std::string, std::string>> headers;
};

// Settings the page reads from the host: empty means the page's own default.
struct PageSettings {
  std::string library_catalogue_url;
  std::string library_files_base;
};

// Read from the environment (SKEVO_LIBRARY_CATALOGUE_URL, SKEVO_LIBRARY_FILES_BASE).
PageSettings page_settings_from_env();

// The JavaScript the host puts into the app's top-level document before its
// scripts run; `isNativeHost` looks for the object it installs. `token` is
// sent with every call and held where no other script can read it.
std::string bridge_script(const PageSettings& settings, std::string_view token);

class Bridge {
 public:
  // `run` answers a command: the JSON text of its answer, or its error text.
  using Runner = std::function<std::pair<bool, std::string>(std::string_view name, std::string_view args)>;
  // `services` answers a shell service's command ("/service/<service>/<command>").
  using ServiceRunner =
      std::function<std::pair<bool, std::string>(std::string_view service, std::string_view command, std::string_view args)>;

  // `token` is the secret calls must carry; by default a new random one.
  Bridge(std::vector<std::string> allowed_origins, Runner run, ServiceRunner services = {}, std::string token = {});

  const std::string& token() const { return token_; }

  bool origin_allowed(const std::optional<std::string>& origin) const;

  // The command name of a request path, if it is one ("/save_canvas").
  static std::optional<std::string> command_of(std::string_view path);
  // The service and command of a service path ("/service/fs/read_text_file").
  static std::optional<std::pair<std::string, std::string>> service_of(std::string_view path);

  // The refusal of a request that must not be read any further (a foreign
  // origin, a preflight, a wrong method, a declared body over the limit), or
  // nothing when its body may be read and handled.
  std::optional<BridgeResponse> precheck(const BridgeRequest& request) const;

  BridgeResponse handle(const BridgeRequest& request) const;

 private:
  BridgeResponse refuse(int status, std::string_view message, const std::optional<std::string>& origin) const;

  bool token_matches(const std::optional<std::string>& token) const;

  std::vector<std::string> allowed_;
  std::string token_;
  Runner run_;
  ServiceRunner services_;
};

}  // namespace skevo
