#pragma once

// The per-user application data directory: `db_config.json`, the default
// `skevo.db` and the legacy `saved_libraries.json` live there.

#include <filesystem>
#include <optional>
#include <string>

namespace skevo {

// The platform's per-user data folder joined with the identifier, if the
// platform gives one (Linux: $XDG_DATA_HOME, else ~/.local/share).
std::optional<std::filesystem::path> platform_data_dir();

// Computes the directory without touching the file system.
std::filesystem::path resolve_data_dir();

// resolve_data_dir, created with its parents; on failure one warning line and
// the temporary-directory fallback. Stops the process if that fails too.
std::filesystem::path ensure_data_dir();

// Set once ensure_data_dir fell back to the temporary directory: what the
// user is told, naming both folders.
std::optional<std::string> data_dir_warning();

}  // namespace skevo
