#pragma once

// The `canvases` table: one row per drawing. Nothing else touches its SQL.

#include <optional>
#include <string>
#include <vector>

#include "store/canvas_json.hpp"
#include "store/result.hpp"
#include "store/sqlite.hpp"

namespace skevo {

// Reads a row of the canvas SELECTs; valid until the statement steps again.
Result<Canvas> row_to_canvas(const Statement& row);

// Each answers JSON text. `elements_json` and `app_state_json` are canonical.
Answer list_canvases(Connection& db);
Answer load_canvas(Connection& db, const std::string& id);
// A drawing's stored elements (a JSON array), or nothing when there is no such drawing.
Result<std::optional<std::string>> canvas_elements(Connection& db, const std::string& id);
// The list_canvases records without `elements` and `app_state`, in the same
// order: for views that show only titles and times.
// The summaries' query: index-only (the index `canvases_listed`).
inline constexpr const char* kSummariesQuery =
    "SELECT id, title, description, created_at, updated_at, pinned, "
    "EXISTS (SELECT 1 FROM canvas_previews p WHERE p.canvas_id = canvases.id) AS has_preview, folder_id "
    "FROM canvases WHERE deleted_at IS NULL ORDER BY updated_at DESC";
Answer list_canvas_summaries(Connection& db);
// In the folder given (which must exist), else at the top. `add_canvas`
// answers the new drawing's id and time, `create_canvas` its record as JSON.
struct NewCanvas {
  std::string id;
  std::string at;
};
Result<NewCanvas> add_canvas(Connection& db, const std::string& title, const std::optional<std::string>& folder_id);
Answer create_canvas(Connection& db, const std::string& title, const std::optional<std::string>& folder_id = std::nullopt);
Answer save_canvas(Connection& db, const std::string& id, std::string_view elements_json,
                   std::string_view app_state_json);
Answer update_canvas_title(Connection& db, const std::string& id, const std::string& title);
Answer set_canvas_pinned(Connection& db, const std::string& id, bool pinned);
// A new drawing titled "<title> (copy)" with the same content and pictures;
// answers it as create_canvas does.
Answer duplicate_canvas(Connection& db, const std::string& id);
// Removes a drawing at once, trashed or not (see store/trash.hpp).
Answer delete_canvas(Connection& db, const std::string& id);

}  // namespace skevo
