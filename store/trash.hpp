#pragma once

// The trash: a trashed drawing keeps its row (with `deleted_at`) and leaves
// every list; it comes back with everything it had, or goes for good. A
// drawing gone for good leaves a marker with its time of deletion.

#include <chrono>
#include <cstdint>
#include <string>

#include "store/result.hpp"
#include "store/rules.hpp"
#include "store/sqlite.hpp"

namespace skevo {

// Trashed drawings older than this go for good at start-up.
inline constexpr std::chrono::hours kTrashKeeps{24 * kTrashKeepsDays};

// Removes the drawing, its versions and the pictures nothing else uses, and
// records the marker; inside the caller's transaction. Unknown ids are fine.
Result<bool> remove_canvas_for_good(Connection& db, const std::string& id);

Answer trash_canvas(Connection& db, const std::string& id);
Answer restore_canvas(Connection& db, const std::string& id);
// Summaries with `deleted_at`, the most recently trashed first.
// The trash list's query: index-only, like the drawings list's.
inline constexpr const char* kTrashedQuery =
    "SELECT id, title, description, created_at, updated_at, deleted_at FROM canvases "
    "WHERE deleted_at IS NOT NULL ORDER BY deleted_at DESC";
Answer list_trashed_canvases(Connection& db);
// Answers the number removed.
Answer empty_trash(Connection& db);
// Removes what was trashed before `now` - kTrashKeeps; answers how many.
Result<std::int64_t> purge_trash(Connection& db, std::chrono::system_clock::time_point now);

}  // namespace skevo
