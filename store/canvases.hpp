#pragma once

// The `canvases` table: one row per drawing. Nothing else touches its SQL.

#include <optional>
#include <string>
#include <vector>

#include "store/result.hpp"
#include "store/sqlite.hpp"

namespace skevo {

// One drawing as stored: views into a row (or into the caller's strings),
// with `elements` and `app_state` as their stored JSON text.
struct Canvas {
  std::string_view id;
  std::string_view title;
  std::optional<std::string_view> description;
  std::string_view created_at;
  std::string_view updated_at;
  std::string_view elements;
  std::string_view app_state;
  // Both texts were written by the store in canonical form (the drawing is
  // in canvas_texts_checked) and go out as they are.
  bool checked = false;
};

// Members in the record's order: id, title, description, created_at,
// updated_at, elements, app_state. Stored JSON is written in canonical form;
// elements that are not a JSON array read as [], a view state that is not
// JSON as null.
void append_canvas_json(std::string& out, const Canvas& canvas);

// Reads a row of the canvas SELECTs; valid until the statement steps again.
Result<Canvas> row_to_canvas(const Statement& row);

// Each answers JSON text. `elements_json` and `app_state_json` are canonical.
Answer list_canvases(Connection& db);
Answer load_canvas(Connection& db, const std::string& id);
// The list_canvases records without `elements` and `app_state`, in the same
// order: for views that show only titles and times.
// The summaries' query: index-only (the index `canvases_listed`).
inline constexpr const char* kSummariesQuery =
    "SELECT id, title, description, created_at, updated_at, pinned, "
    "EXISTS (SELECT 1 FROM canvas_previews p WHERE p.canvas_id = canvases.id) AS has_preview "
    "FROM canvases WHERE deleted_at IS NULL ORDER BY updated_at DESC";
Answer list_canvas_summaries(Connection& db);
// The members every summary starts with, from `{` to `updated_at`; the
// caller adds its own and closes the object.
void append_summary_head(std::string& out, std::string_view id, std::string_view title,
                         std::optional<std::string_view> description, std::string_view created_at,
                         std::string_view updated_at);

// Summaries from `query`, whose columns are id, title, description,
// created_at, updated_at and then any text columns (deleted_at, snippet),
// added under their names.
Answer canvas_summaries(Connection& db, const char* query);
// The same from a statement ready to step (its parameters bound).
Answer canvas_summaries(Statement& select);
Answer create_canvas(Connection& db, const std::string& title);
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
