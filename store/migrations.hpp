#pragma once

// The schema's versions. `PRAGMA user_version` says which version a file is
// at; every open runs the steps it lacks, in order, inside one transaction.
// A file at a version newer than this build knows is never altered.

#include <string>

#include "store/result.hpp"
#include "store/sqlite.hpp"

namespace skevo {

// The version this build writes: the number of migration steps.
int schema_version();

// The file's version, or the engine's text when it cannot be read (a file
// that is not a database).
Result<int> read_schema_version(Connection& db);

// The refusal of a file at `version`, newer than this build knows.
std::string newer_schema_text(const std::string& path, int version);

// Runs the missing steps in one transaction; nothing of them is kept if one
// fails. Refuses a file newer than schema_version(), naming `path`.
Result<bool> migrate(Connection& db, const std::string& path);

}  // namespace skevo
