#pragma once

// Signed self-updates. A release manifest is read from one HTTPS endpoint;
// its download (the new executable) must carry a minisign signature by the
// configured key before it replaces the running file.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "store/result.hpp"

namespace skevo {

struct UpdateSettings {
  // HTTPS address with {{target}}, {{arch}} and {{current_version}}.
  std::string endpoint;
  // Base64 text of a minisign public key file (comment line and key line).
  std::string public_key;
  // Extra certificate authorities to trust (a PEM file); empty: the system's.
  std::string ca_file;
};

// The built-in settings, each overridable from the environment:
// SKEVO_UPDATE_ENDPOINT, SKEVO_UPDATE_PUBLIC_KEY, SKEVO_UPDATE_CA_FILE.
UpdateSettings update_settings_from_env();

std::string update_target();  // "linux", "darwin" or "windows"
std::string update_arch();    // "x86_64", "aarch64", "x86" or "arm"
std::string endpoint_address(std::string_view endpoint, std::string_view target, std::string_view arch,
                             std::string_view current_version);

// Semantic versions: answers <0, 0 or >0, or nothing when either is not one.
std::optional<int> compare_versions(std::string_view a, std::string_view b);

struct Release {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string url;
  std::string signature;  // base64 text of the minisign signature file
  std::string raw_json;   // the manifest as received (canonical JSON)
};

// Reads a manifest; `platform` is the "target-arch" key of `platforms`.
Result<Release> parse_manifest(std::string_view text, std::string_view platform);

// Checks a minisign signature (both algorithms, and the global signature of
// the trusted comment) of `data` against the public key setting.
Result<bool> verify_minisign(std::string_view public_key_b64, std::string_view signature_b64, std::string_view data);

struct HttpLimits {
  std::size_t max_bytes;
  long timeout_ms;
  std::string ca_file;
};

// One HTTPS GET; redirects are followed over HTTPS only.
Result<std::string> https_get(const std::string& url, const HttpLimits& limits);
using Fetch = std::function<Result<std::string>(const std::string& url, const HttpLimits& limits)>;

// The same GET run by `program --https-get …` (this executable), so that the
// app's own process never maps libcurl and its TLS libraries, and whatever a
// server sends is parsed in a process that ends with the download.
Result<std::string> https_get_apart(const std::string& program, const std::string& url, const HttpLimits& limits);
inline constexpr const char* kHttpsGetFlag = "--https-get";
// That process's side: `args` are the URL, the byte limit, the time limit and
// the certificate file. The bytes go to standard output, a failure's reason
// to standard error; answers the exit status.
int https_get_main(char** args);

// Writes `bytes` beside `target`, makes it executable and renames it over
// `target`. On any failure `target` is untouched.
Result<bool> replace_executable(const std::filesystem::path& target, std::string_view bytes);

// The sandboxes that update the apps inside them themselves.
struct InstallPlace {
  bool flatpak = false;
  bool snap = false;
  static InstallPlace current();  // FLATPAK_ID or /.flatpak-info; SNAP
};

// Why the running executable cannot update itself (inside a Flatpak or a
// Snap, the package manager's file, another user's file, a folder the user
// cannot write), or nothing when it can. Such an app is told of a newer
// release but never replaces itself: its updates come from elsewhere.
std::optional<std::string> why_not_updatable(const std::filesystem::path& executable,
                                             const InstallPlace& place = InstallPlace::current());

inline constexpr std::size_t kMaxManifestBytes = 1u << 20;
inline constexpr std::size_t kMaxDownloadBytes = 512u << 20;
inline constexpr long kMaxCheckMs = 60'000;
inline constexpr long kDownloadTimeoutMs = 15 * 60'000;

// The updater service: `check` remembers the newer release it found, and
// `download_and_install` installs exactly that one.
class Updater {
 public:
  Updater(UpdateSettings settings, std::filesystem::path executable, std::string current_version,
          InstallPlace place = InstallPlace::current(), Fetch fetch = https_get);

  // JSON: null, or the update object the page shows. Its `installable` is
  // false (with the `reason`) where this app cannot replace itself.
  Answer check(long timeout_ms);
  Answer download_and_install();
  // JSON: {"built":true,"installable":…,"reason":…}, asking nobody.
  Answer status() const;

 private:
  UpdateSettings settings_;
  std::filesystem::path executable_;
  InstallPlace place_;
  std::string current_version_;
  Fetch fetch_;
  std::mutex mutex_;
  std::optional<Release> found_;
};

}  // namespace skevo
