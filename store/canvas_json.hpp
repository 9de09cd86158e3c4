#pragma once

// How a drawing's row is written as JSON, in one place for every store file
// that answers drawings: the full record (load, list, a version) and the
// summary the lists, the trash and search show.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "store/json_writer.hpp"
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

// The error of a drawing that is not stored, in every store file's answers.
inline std::string no_drawing(const std::string& id) { return "no drawing with id " + id; }

// Members in the record's order: id, title, description, created_at,
// updated_at, elements, app_state. Stored JSON is written in canonical form;
// elements that are not a JSON array read as [], a view state that is not
// JSON as null.
void append_canvas_json(std::string& out, const Canvas& canvas);
void write_canvas_json(json::Writer& out, const Canvas& canvas);

// Summaries of the rows of `select` (ready to step, its parameters bound),
// whose first columns are id, title, description, created_at and
// updated_at. Unreadable rows are left out. After those five, `extra` adds
// the row's own members; without it, every further column is added under
// its name (text, or a whole number).
using SummaryMembers = std::function<void(json::Writer& out, const Statement& row)>;
Answer canvas_summaries(Statement& select, const SummaryMembers& extra = {});
Answer canvas_summaries(Connection& db, const char* query);

}  // namespace skevo
