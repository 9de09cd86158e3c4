#pragma once

// The `libraries` and `user_library` tables: saved catalogue libraries with
// their downloaded items, and the personal library. Items, authors and item
// names are opaque JSON here.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "store/json_writer.hpp"
#include "store/result.hpp"
#include "store/sqlite.hpp"

namespace skevo {

struct SavedLibrary {
  std::string id;
  std::string name;
  std::string description;
  std::string authors;  // canonical JSON
  std::string source;
  std::string preview;
  std::string created;
  std::string updated;
  std::int32_t version = 0;
  std::string item_names;  // canonical JSON
  std::string items = "[]";  // canonical JSON
  std::optional<std::string> fetched_at;
};

inline constexpr const char* kSavedLibraryColumns =
    "id, name, description, authors, source, preview, created, updated, version, item_names, items, fetched_at";

// Reads a SavedLibrary from canonical JSON: an object (the first ten members
// required, `items` and `fetched_at` optional, others ignored) or an array of
// the values in member order. Errors read like "missing field `version`".
Result<SavedLibrary> saved_library_from_json(std::string_view valid);

void append_saved_library_json(std::string& out, const SavedLibrary& library);
void write_saved_library_json(json::Writer& out, const SavedLibrary& library);

Result<SavedLibrary> row_to_saved_library(const Statement& row);

Answer get_saved_libraries(Connection& db);
Answer save_library(Connection& db, const SavedLibrary& library);
Answer save_library_content(Connection& db, const std::string& id, std::string_view item_names_json,
                            std::string_view items_json);
Answer remove_saved_library(Connection& db, const std::string& id);
Answer get_user_library(Connection& db);
Answer set_user_library(Connection& db, std::string_view items_json);

}  // namespace skevo
