#pragma once

// Folders: named, nested to any depth, each drawing in at most one. A folder
// moved to the trash takes everything in it along (marked `trashed_with` the
// folder), and everything taken along comes back with it.

#include <optional>
#include <string>
#include <vector>

#include "store/result.hpp"
#include "store/sqlite.hpp"

namespace skevo {

inline std::string no_folder(const std::string& id) { return "no folder with id " + id; }

// Succeeds for no folder or one that exists and is not in the trash; fails
// with no_folder otherwise.
Result<bool> require_folder(Connection& db, const std::optional<std::string>& id);

// The new folder's id (`create_folder` answers the folder's JSON).
Result<std::string> add_folder(Connection& db, const std::string& name, const std::optional<std::string>& parent_id);

// Each answers JSON text; every write runs in one transaction.
Answer create_folder(Connection& db, const std::string& name, const std::optional<std::string>& parent_id);
Answer rename_folder(Connection& db, const std::string& id, const std::string& name);
// Refuses a move into the folder itself or any folder inside it.
Answer move_folder(Connection& db, const std::string& id, const std::optional<std::string>& parent_id);
// Every folder not in the trash, by name, with the number of drawings (not
// in the trash) directly in it.
Answer list_folders(Connection& db);
// Puts the drawings in the folder (or at the top with none); answers how many moved.
Answer move_canvases(Connection& db, const std::vector<std::string>& ids, const std::optional<std::string>& folder_id);
Answer trash_folder(Connection& db, const std::string& id);
// Brings the folder back with what went to the trash with it; a folder whose
// parent is still in the trash comes back at the top.
Answer restore_folder(Connection& db, const std::string& id);
// Folders in the trash that went there themselves (not along with a parent).
Answer list_trashed_folders(Connection& db);

// For the trash's own removals, inside the caller's transaction: the
// folders in the trash (or those trashed before `before`) are removed.
Result<bool> remove_trashed_folders(Connection& db, const std::string& before = "");

}  // namespace skevo
