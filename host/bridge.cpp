#include "host/bridge.hpp"

#include "store/json.hpp"

namespace skevo {

std::string bridge_script() {
  // Answers arrive as JSON; a failed command as status 422 with its error
  // text as a JSON string, which the promise rejects with, unchanged.
  return R"JS((function () {
  if (window.__SKEVO__) return;
  var base = "skevo-ipc://localhost/";
  Object.defineProperty(window, "__SKEVO__", {
    value: Object.freeze({
      invoke: function (command, args) {
        return fetch(base + encodeURIComponent(command), {
          method: "POST",
          headers: { "Content-Type": "application/json" },
          body: JSON.stringify(args === undefined ? {} : args),
        }).then(function (response) {
          return response.text().then(function (text) {
            var value = text ? JSON.parse(text) : null;
            if (response.ok) return value;
            throw value;
          });
        });
      },
    }),
    configurable: false,
    enumerable: false,
    writable: false,
  });
})();)JS";
}

bool Bridge::origin_allowed(const std::optional<std::string>& origin) const {
  if (!origin) return false;
  for (const auto& allowed : allowed_) {
    if (*origin == allowed) return true;
  }
  return false;
}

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

BridgeResponse Bridge::refuse(int status, std::string_view message, const std::optional<std::string>& origin) const {
  BridgeResponse response;
  response.status = status;
  response.body = json::quote(message);
  if (origin_allowed(origin)) response.headers.emplace_back("Access-Control-Allow-Origin", *origin);
  return response;
}

BridgeResponse Bridge::handle(const BridgeRequest& request) const {
  if (!origin_allowed(request.origin)) return refuse(403, "refused: not the app's own page", std::nullopt);
  if (request.method == "OPTIONS") {
    BridgeResponse preflight;
    preflight.status = 204;
    preflight.headers = {{"Access-Control-Allow-Origin", *request.origin},
                         {"Access-Control-Allow-Methods", "POST"},
                         {"Access-Control-Allow-Headers", "Content-Type"}};
    return preflight;
  }
  if (request.method != "POST") return refuse(405, "refused: commands are sent with POST", request.origin);
  if (request.body.size() > kMaxBridgeBody) return refuse(413, "refused: arguments too large", request.origin);
  auto name = command_of(request.path);
  // An unusable name is still answered the way an unknown command is.
  auto [ok, text] = run_(name ? std::string_view(*name) : std::string_view(request.path), request.body);
  BridgeResponse response;
  response.status = ok ? 200 : 422;
  response.body = ok ? std::move(text) : json::quote(text);
  response.headers.emplace_back("Access-Control-Allow-Origin", *request.origin);
  return response;
}

}  // namespace skevo
