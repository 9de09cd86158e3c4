/*
 * Turns requests from the page into command and service calls, and their outcomes into HTTP-like
 * answers. The injected script is the page's end: it posts JSON with the token and turns each
 * answer into a resolved or rejected promise. On the host's end, precheck() judges a request by
 * its headers, read_bridge_body() collects the body under the size limit, and handle() parses the
 * path and calls the matching runner. lane_of() uses the same path parsers to look the call up in
 * the registry and choose where it runs.
 */
#include "host/bridge.hpp"

#include <sodium.h>

#include <cstdlib>
#include <stdexcept>

#include "host/registry.hpp"

#include "store/json.hpp"

namespace skevo {

PageSettings page_settings_from_env() {
  auto read = [](const char* name) {
    const char* value = std::getenv(name);
    // getenv answers null for an unset variable, and a std::string must not be built from null;
    // unset therefore reads as empty.
    return value ? std::string(value) : std::string();
  };
  return {read("SKEVO_LIBRARY_CATALOGUE_URL"), read("SKEVO_LIBRARY_FILES_BASE")};
}

// The settings and the token pass through json::quote, so each lands in the script as a string
// literal. The size limit is spliced in as bytes for the check (268435456) and shifted right by 20
// for the message (256). The token stays in a variable local to the script's function and is not a
// property of the installed object.
std::string bridge_script(const PageSettings& settings, std::string_view token) {
  std::string values = "{libraryCatalogueUrl: " + json::quote(settings.library_catalogue_url) +
                       ", libraryFilesBase: " + json::quote(settings.library_files_base) + "}";
  // Answers arrive as JSON; a failed command as status 422 with its error
  // text as a JSON string, which the promise rejects with as an Error.
  return R"JS((function () {
  var settings = Object.freeze()JS" + values + R"JS();
  if (window.__SKEVO__ || window !== window.top) return;
  var base = "skevo-ipc://localhost/";
  var headers = { "Content-Type": "application/json", ")JS" + std::string(kTokenHeader) + R"JS(": )JS" + json::quote(token) + R"JS( };
  function answer(response) {
    return response.text().then(function (text) {
      var value = text ? JSON.parse(text) : null;
      if (response.ok) return value;
      // The host's own text, as the message of an Error.
      var error = new Error(typeof value === "string" ? value : "the host refused the call (" + response.status + ")");
      error.name = "HostError";
      throw error;
    });
  }
  function send(path, body) {
    // A body longer than the limit (in UTF-16 units for text, which is longer
    // in bytes too) is refused here, before it is copied to the host.
    if (body.length > )JS" + std::to_string(kMaxBridgeBody) + R"JS() {
      var error = new Error("refused: the arguments are larger than )JS" + std::to_string(kMaxBridgeBody >> 20) + R"JS( MB");
      error.name = "HostError";
      return Promise.reject(error);
    }
    return fetch(base + path, { method: "POST", headers: headers, body: body }).then(answer);
  }
  Object.defineProperty(window, "__SKEVO__", {
    value: Object.freeze({
      invoke: function (command, args) {
        // Arguments already written as JSON (text or UTF-8 bytes) are sent as they are.
        var written = typeof args === "string" || args instanceof Uint8Array;
        return send(encodeURIComponent(command), written ? args : JSON.stringify(args === undefined ? {} : args));
      },
      settings: settings,
      service: function (service, command, args) {
        return send("service/" + encodeURIComponent(service) + "/" + encodeURIComponent(command),
                    JSON.stringify(args === undefined ? {} : args));
      },
    }),
    configurable: false,
    enumerable: false,
    writable: false,
  });
})();)JS";
}

Bridge::Bridge(std::vector<std::string> allowed_origins, Runner run, ServiceRunner services, std::string token)
    : allowed_(std::move(allowed_origins)), token_(std::move(token)), run_(std::move(run)), services_(std::move(services)) {
  if (token_.empty()) {
    // libsodium must be initialised before its random generator is used. It answers 1 when that
    // was done already, so only a negative result is a failure.
    if (sodium_init() < 0) throw std::runtime_error("libsodium could not start");
    unsigned char bytes[32];
    randombytes_buf(bytes, sizeof bytes);
    // Two hex digits for each of the 32 bytes and a terminating zero: 65 characters, giving a
    // token of 64.
    char hex[sizeof bytes * 2 + 1];
    token_ = sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
  }
}

bool Bridge::token_matches(const std::optional<std::string>& token) const {
  // The lengths are compared first because sodium_memcmp reads the same number of bytes from both
  // sides. Its running time does not depend on where they differ, unlike an ordinary string
  // comparison. The constructor leaves no token empty, so an empty header cannot match.
  return token && token->size() == token_.size() && sodium_memcmp(token->data(), token_.data(), token_.size()) == 0;
}

bool Bridge::origin_allowed(const std::optional<std::string>& origin) const {
  if (!origin) return false;
  for (const auto& allowed : allowed_) {
    if (*origin == allowed) return true;
  }
  return false;
}

// Accepts one segment of 1 to 64 lower-case letters, digits or underscores after the leading
// slash. A second slash is outside that set, so a service path never passes as a command, which
// lane_of() relies on when it tries this parser first.
std::optional<std::string> Bridge::command_of(std::string_view path) {
  if (path.empty() || path.front() != '/') return std::nullopt;
  path.remove_prefix(1);
  if (path.empty() || path.size() > 64) return std::nullopt;
  for (char c : path) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return std::nullopt;
  }
  return std::string(path);
}

std::optional<std::pair<std::string, std::string>> Bridge::service_of(std::string_view path) {
  constexpr std::string_view prefix = "/service/";
  if (path.substr(0, prefix.size()) != prefix) return std::nullopt;
  path.remove_prefix(prefix.size());
  std::size_t slash = path.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  // The slash is put back because command_of() demands one. Both halves obey its rules, so
  // "/service/fs/read_text_file" gives "fs" and "read_text_file", while "/service/fs/a/b" fails on
  // the slash left in "a/b".
  auto service = command_of("/" + std::string(path.substr(0, slash)));
  auto command = command_of("/" + std::string(path.substr(slash + 1)));
  if (!service || !command) return std::nullopt;
  return std::make_pair(*service, *command);
}

BridgeResponse Bridge::refuse(int status, std::string_view message, const std::optional<std::string>& origin) const {
  BridgeResponse response;
  response.status = status;
  // Quoted because the page's script parses a non-empty answer as JSON, refusals included.
  response.body = json::quote(message);
  // Without this header the browser engine keeps the answer from the page, so only an allowed
  // origin gets to read the reason.
  if (origin_allowed(origin)) response.headers.emplace_back("Access-Control-Allow-Origin", *origin);
  return response;
}

namespace {

std::string too_large_text() {
  return "refused: the arguments are larger than " + std::to_string(kMaxBridgeBody >> 20) + " MB";
}

}  // namespace

void read_bridge_body(BridgeRequest& request, const std::function<long(char*, std::size_t)>& read) {
  request.body.clear();
  // The declared length is the page's own claim, so it only sizes the buffer, and only within the
  // limit; the loop counts what really arrives.
  if (request.declared_length && *request.declared_length <= kMaxBridgeBody) request.body.reserve(*request.declared_length);
  char chunk[65536];
  for (;;) {
    long n = read(chunk, sizeof chunk);
    if (n <= 0) return;
    // Checked before appending, so the body never grows past the limit, even by one chunk.
    if (request.body.size() + static_cast<std::size_t>(n) > kMaxBridgeBody) {
      request.body_too_large = true;
      // Swapping with a temporary frees the memory at once; clear() could keep the capacity.
      std::string().swap(request.body);
      return;
    }
    request.body.append(chunk, static_cast<std::size_t>(n));
  }
}

BridgeLane lane_of(std::string_view path) {
  const CallSpec* row = nullptr;
  if (auto name = Bridge::command_of(path)) {
    row = find_call(*name);
    // A service's command is reachable only through its service path, so a row of that kind found
    // by a bare name is treated as unknown.
    if (row && row->is_service()) row = nullptr;
  } else if (auto service = Bridge::service_of(path)) {
    row = find_service_call(service->first, service->second);
  }
  if (!row) return BridgeLane::Commands;
  switch (row->mode) {
    case CommandMode::Task:
    case CommandMode::Apart: return BridgeLane::OwnThread;
    case CommandMode::Read: return BridgeLane::Reads;
    case CommandMode::Inline: return BridgeLane::Commands;
  }
  return BridgeLane::Commands;
}

std::optional<BridgeResponse> Bridge::precheck(const BridgeRequest& request) const {
  // The origin is judged before anything else, and none is passed on, so this refusal carries no
  // header that would let a foreign page read it.
  if (!origin_allowed(request.origin)) return refuse(403, "refused: not the app's own page", std::nullopt);
  // Answered before the token check because a browser sends a preflight without the custom header,
  // only asking whether it may be sent. Checking the token first would refuse every preflight and
  // block the POST behind it.
  if (request.method == "OPTIONS") {
    BridgeResponse preflight;
    preflight.status = 204;
    preflight.headers = {{"Access-Control-Allow-Origin", *request.origin},
                         {"Access-Control-Allow-Methods", "POST"},
                         {"Access-Control-Allow-Headers", std::string("Content-Type, ") + kTokenHeader}};
    return preflight;
  }
  if (!token_matches(request.token)) return refuse(403, "refused: not the app's own page", request.origin);
  if (request.method != "POST") return refuse(405, "refused: commands are sent with POST", request.origin);
  if (request.declared_length && *request.declared_length > kMaxBridgeBody) {
    return refuse(413, too_large_text(), request.origin);
  }
  return std::nullopt;
}

BridgeResponse Bridge::handle(const BridgeRequest& request) const {
  // Repeated here so that handle() does not depend on an earlier call. Once it passes, the origin
  // is known to be present, which the dereference at the end needs.
  if (auto refused = precheck(request)) return *refused;
  // The flag has to be looked at as well as the size, since read_bridge_body() empties a body that
  // ran over.
  if (request.body_too_large || request.body.size() > kMaxBridgeBody) return refuse(413, too_large_text(), request.origin);
  std::pair<bool, std::string> outcome;
  if (auto service = service_of(request.path)) {
    // An empty std::function throws when called, so a host built without a service runner answers
    // with an error text instead.
    outcome = services_ ? services_(service->first, service->second, request.body)
                        : std::pair<bool, std::string>{false, "no services in this host"};
  } else {
    auto name = command_of(request.path);
    // An unusable name is still answered the way an unknown command is.
    outcome = run_(name ? std::string_view(*name) : std::string_view(request.path), request.body);
  }
  auto& [ok, text] = outcome;
  BridgeResponse response;
  // Any status outside 200 to 299 makes the script reject its promise. A success text is already
  // JSON and goes out as such; an error is plain text and is quoted first.
  response.status = ok ? 200 : 422;
  // In ASCII bytes only: the page's engine holds text that is all ASCII at
  // one byte a character, but a single character past it (in one shape's
  // label) makes it decode, hold and parse the whole answer at two.
  response.body = json::ascii_only(ok ? std::move(text) : json::quote(text));
  response.headers.emplace_back("Access-Control-Allow-Origin", *request.origin);
  return response;
}

}  // namespace skevo
