#pragma once

// Where the database lives: `db_config.json`, the start-up choice with its
// fall-back to the default `skevo.db`, and the three location commands.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "store/database.hpp"
#include "store/result.hpp"

namespace skevo {

inline constexpr const char* kDbConfigFile = "db_config.json";
inline constexpr const char* kDefaultDbFile = "skevo.db";

struct DbConfig {
  std::optional<std::string> local_path;
};

std::filesystem::path config_file_path();
std::filesystem::path default_db_path();

// Reads a DbConfig from JSON text: an object whose `local_path` is a string or
// null (absent means null); other members are ignored.
Result<DbConfig> parse_db_config(std::string_view text);
// Reads it from canonical JSON (the `config` argument).
Result<DbConfig> db_config_from_json(std::string_view valid);

// Pretty form with two-space indentation and no trailing newline.
std::string format_db_config(const DbConfig& config);

struct OpenedDatabase {
  Connection connection;
  std::string path;
  DbStatus status;
};

// The start-up choice: the configured file within the open time-out, else
// (its folder missing, the file failing) the default file with a warning in
// `status`; the setting stays as it is. A file where only writing fails is
// opened read-only. When no file can be opened, `status.problem` says why
// and the connection is an empty one in memory that no command uses.
// `chosen`: a file named for this run only (`skevo --db PATH`), used in place
// of the setting, which stays as it is; when it cannot be opened the app
// says so rather than use another file.
Result<OpenedDatabase> open_startup_database(const std::optional<std::string>& chosen = std::nullopt);

Answer get_db_config();
Answer get_db_info(DbState& state);
Answer set_db_config(DbState& state, const DbConfig& config);

}  // namespace skevo
