#pragma once

// One-time move of the old `saved_libraries.json` into an empty `libraries`
// table, all or nothing: the file is deleted only once every entry is
// stored. Every outcome is silent by design: the caller cannot tell whether
// anything was imported.

#include <filesystem>

#include "store/sqlite.hpp"

namespace skevo {

inline constexpr const char* kLegacyLibrariesFile = "saved_libraries.json";

// Runs on a connection that is not yet shared, so it takes no lock.
void import_legacy_libraries(Connection& db, const std::filesystem::path& data_dir);

}  // namespace skevo
