#pragma once

// Copies of the database in the `backups` folder of the data directory, made
// by SQLite from a consistent snapshot (never a file copy of a live file).
// Each is named after its database, a key of its full path, its number and
// its time; the kBackupsKept highest numbers of each database stay.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "store/database.hpp"
#include "store/result.hpp"
#include "store/sqlite.hpp"

namespace skevo {

inline constexpr int kBackupsKept = 7;
inline constexpr std::chrono::hours kBackupEvery{24};

std::filesystem::path backups_dir();

// Copies the open database `db` (whose file is `db_path`) into `dir`; answers
// the copy's path. The copy is written under a temporary name and renamed
// when complete.
Result<std::string> back_up(Connection& db, const std::string& db_path, const std::filesystem::path& dir);

// back_up through a read-only connection of its own to the file.
Result<std::string> back_up_file(const std::string& db_path, const std::filesystem::path& dir);

// back_up_file, when the newest copy of this database is older than
// kBackupEvery (or there is none, or it is stamped ahead of the clock).
// Answers whether one was made.
Result<bool> back_up_if_due(const std::string& db_path, const std::filesystem::path& dir);

// Removes the partial files of backups that were cut off (the app ended
// while one was written); called once as the app starts.
void remove_partial_backups(const std::filesystem::path& dir);

// The daily copy of the state's database, if due; a failure is kept in the
// state's `backup_warning` for the window to show, a success clears it.
// Nothing for a database that is missing or can only be read.
void run_daily_backup(DbState& state);

// On request, read through a connection of its own.
Answer create_backup(DbState& state);
// Every copy in the backups folder, newest first: {path, created_at, bytes}.
Answer list_backups();
// Backs up the current database, then switches to a new file copied from
// `path` (one of list_backups); the chosen copy itself stays as it is.
Answer restore_backup(DbState& state, const std::string& path);

}  // namespace skevo
