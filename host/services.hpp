#pragma once

// The shell's services as the page reaches them through the bridge:
// "<service>/<command>" with one JSON object of arguments. Only the services'
// rows of the call registry are reachable; files only where the user pointed a
// native dialog during this run.

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "host/dialogs.hpp"
#include "host/registry.hpp"
#include "store/result.hpp"

namespace skevo {

// Whether the page may call `command` of `service`: whether the registry
// has the row.
bool service_command_allowed(std::string_view service, std::string_view command);

class ServiceArgs;

// Paths the user chose in a native dialog during this run: read access for
// an open dialog's choice, write access for a save dialog's.
class FileScope {
 public:
  void allow_read(const std::filesystem::path& path);
  void allow_write(const std::filesystem::path& path);
  // The path as granted, or the refusal. A path must be absolute, valid
  // UTF-8, free of ".." and "." parts, not a symbolic link, exactly one
  // that was granted for this kind of access, and still lead where it led
  // when it was granted (a folder on the way swapped for a link is refused).
  Result<std::filesystem::path> check_read(std::string_view path) const;
  Result<std::filesystem::path> check_write(std::string_view path) const;

 private:
  Result<std::filesystem::path> check(std::string_view path, const std::map<std::string, std::string>& granted) const;
  mutable std::mutex mutex_;
  // Each granted path, with where it led then (every link on the way resolved).
  std::map<std::string, std::string> read_, write_;
};

// What the services need from the platform.
struct ServicePlatform {
  FileDialogs* dialogs = nullptr;
  std::function<Result<bool>(const std::string& uri)> open_uri;  // the system's default handler
  std::function<void(int code)> exit;
  std::function<void()> restart;
  std::function<void(std::string_view title, std::string_view message)> message;
  std::function<void(std::string_view title, std::string_view body)> notify;  // a desktop notification
  // The updater, absent from a build without one: `check` with a time-out in
  // milliseconds (JSON null or the update object), `install` of what the
  // last check found, and `status` (whether this app can replace itself).
  std::function<Answer(long timeout_ms)> update_check;
  std::function<Answer()> update_install;
  std::function<Answer()> update_status;
  // Files handed to the app (its command line, the file manager, a second
  // start) that the page has not taken yet; taking them empties the list.
  std::function<std::vector<std::string>()> take_opened_files;
};

class Services {
 public:
  explicit Services(ServicePlatform platform) : platform_(std::move(platform)) {}

  // Answers the JSON text of the result, or the error text.
  Answer call(std::string_view service, std::string_view command, std::string_view args_json);

  FileScope& scope() { return scope_; }

 private:
  Answer fs(std::string_view command, const ServiceArgs& args);
  Answer dialog(std::string_view command, const ServiceArgs& args);

  ServicePlatform platform_;
  FileScope scope_;
};

}  // namespace skevo
