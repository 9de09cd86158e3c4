/*
 * Chooses the application's data folder from environment variables and creates it on request. The
 * environment is read afresh on each call, and nothing about the choice is cached. When creation
 * fails, ensure_data_dir switches to a temporary folder and records a message under a mutex for
 * data_dir_warning to hand out. That switch does not alter what resolve_data_dir answers, so the
 * folder in use is the one ensure_data_dir returned.
 */
#include "store/data_dir.hpp"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>

#include "store/identity.hpp"
#include "store/fatal.hpp"
#include "store/text.hpp"

namespace fs = std::filesystem;

namespace skevo {
namespace {

// An environment variable that is set, valid UTF-8 and not blank.
std::optional<std::string> usable_env(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  std::string text(value);
  if (!is_valid_utf8(text) || is_blank(text)) return std::nullopt;
  return text;
}

std::mutex warning_mutex;
std::optional<std::string> fallback_warning;

fs::path temp_dir() {
  // The error_code overload keeps an unusable temporary directory setting from throwing.
  std::error_code ec;
  fs::path dir = fs::temp_directory_path(ec);
  return ec ? fs::path("/tmp") : dir;
}

}  // namespace

std::optional<fs::path> platform_data_dir() {
  // The base-directory convention ignores a relative XDG_DATA_HOME.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') {
    return fs::path(xdg) / kAppIdentifier;
  }
  if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
    return fs::path(home) / ".local" / "share" / kAppIdentifier;
  }
  return std::nullopt;
}

fs::path resolve_data_dir() {
  if (auto dir = platform_data_dir()) return *dir;
  fs::path base;
  // Reached only when neither XDG_DATA_HOME nor HOME is an absolute path, so a HOME accepted below
  // is relative: "rel-home" gives rel-home/.config.
  if (auto xdg = usable_env("XDG_CONFIG_HOME")) {
    base = *xdg;  // used unchanged, not trimmed
  } else if (auto home = usable_env("HOME")) {
    base = fs::path(*home) / ".config";
  } else {
    base = temp_dir();
  }
  return base / kAppIdentifier;
}

fs::path ensure_data_dir() {
  fs::path dir = resolve_data_dir();
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (!ec && fs::is_directory(dir)) return dir;
  // Gives the warnings below a reason to print when creation reported no error yet the path is not
  // a directory.
  if (!ec) ec = std::make_error_code(std::errc::not_a_directory);
  std::fprintf(stderr, "warning: could not create app data dir at %s: %s; using temp dir\n",
               dir.string().c_str(), ec.message().c_str());
  fs::path fallback = temp_dir() / kAppIdentifier;
  std::error_code fallback_ec;
  fs::create_directories(fallback, fallback_ec);
  if (fallback_ec) fatal("failed to create fallback data dir: " + fallback_ec.message());
  {
    std::lock_guard lock(warning_mutex);
    // Stays set for the rest of the process, even if a later call succeeds; another fallback
    // replaces the text.
    fallback_warning = "Skevo could not create its data folder " + dir.string() + " (" + ec.message() +
                       "), so drawings are kept in the temporary folder " + fallback.string() +
                       ", which the system may empty at restart. Export your drawings or choose another database "
                       "location in the database settings.";
  }
  return fallback;
}

std::optional<std::string> data_dir_warning() {
  // The copy is made under the lock, so the caller's text cannot change when a later fallback
  // writes a new one.
  std::lock_guard lock(warning_mutex);
  return fallback_warning;
}

}  // namespace skevo
