#pragma once

// The `canvases` table: one row per drawing. Nothing else touches its SQL.

#include <optional>
#include <string>
#include <vector>

#include "store/result.hpp"
#include "store/sqlite.hpp"

namespace skevo {

struct Canvas {
  std::string id;
  std::string title;
  std::optional<std::string> description;
  std::string created_at;
  std::string updated_at;
  std::string elements;   // canonical JSON array text
  std::string app_state;  // canonical JSON text
};

// Members in the record's order: id, title, description, created_at,
// updated_at, elements, app_state.
void append_canvas_json(std::string& out, const Canvas& canvas);

// Reads a row of the canvas SELECTs. Malformed stored JSON never fails it.
Result<Canvas> row_to_canvas(const Statement& row);

// Each answers JSON text. `elements_json` and `app_state_json` are canonical.
Answer list_canvases(Connection& db);
Answer load_canvas(Connection& db, const std::string& id);
Answer create_canvas(Connection& db, const std::string& title);
Answer save_canvas(Connection& db, const std::string& id, const std::string& elements_json,
                   const std::string& app_state_json);
Answer update_canvas_title(Connection& db, const std::string& id, const std::string& title);
Answer delete_canvas(Connection& db, const std::string& id);

}  // namespace skevo
