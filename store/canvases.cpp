/*
 * Stores, lists and changes drawings in the canvases table, and answers with JSON text or an
 * error. The writes that touch more than the drawing's row run in one transaction, so the search
 * index, picture links, preview and versions are committed together with it. An update that
 * matches no row is told from success by sqlite3_changes, read before another statement can alter
 * the count. Full records go from a selected row through row_to_canvas, as views, to the JSON
 * writer, which copies them into the answer.
 */
#include "store/canvases.hpp"

#include <algorithm>
#include <optional>
#include <system_error>
#include <thread>

#include "store/canvas_json.hpp"
#include "store/clock.hpp"
#include "store/elements.hpp"
#include "store/folders.hpp"
#include "store/files.hpp"
#include "store/json.hpp"
#include "store/json_writer.hpp"
#include "store/previews.hpp"
#include "store/search.hpp"
#include "store/trash.hpp"
#include "store/versions.hpp"

namespace skevo {
namespace {

// Drawings whose elements are at least this long are written by a second
// thread while the saving one reads them (see save_canvas).
constexpr std::size_t kSideWriteBytes = 1 << 20;

// The first seven columns are read by position in row_to_canvas, and column 7 is the checked flag
// its callers read themselves. A change of order here must be made in kSelectCanvas and in those
// readers as well.
constexpr const char* kSelectCanvases =
    "SELECT id, title, description, elements, app_state, created_at, updated_at, "
    "EXISTS (SELECT 1 FROM canvas_texts_checked k WHERE k.id = canvases.id) FROM canvases "
    "WHERE deleted_at IS NULL ORDER BY updated_at DESC";
// Unlike the listing, this has no deleted_at condition, so a drawing marked as deleted can still
// be loaded by its id.
constexpr const char* kSelectCanvas =
    "SELECT id, title, description, elements, app_state, created_at, updated_at, "
    "EXISTS (SELECT 1 FROM canvas_texts_checked k WHERE k.id = canvases.id) FROM canvases WHERE id = ?1";

// The answer of a full listing is about as large as the stored text, which
// the file size bounds. Reserving that up front spares the copies and page
// faults of growing a string of tens of megabytes step by step; pages that
// are reserved but never written cost nothing.
std::size_t answer_size_hint(Connection& db) {
  // At most 1 GiB is reserved, however large the database file is.
  constexpr std::size_t kMaxHint = std::size_t{1} << 30;
  Statement pages(db, "SELECT page_count * page_size FROM pragma_page_count(), pragma_page_size()");
  if (pages.step() != Statement::Step::Row) return 0;
  // A negative number would turn into a huge size_t, so it is raised to 0 first. With 10000 pages
  // of 4096 bytes the hint is 40960000 bytes.
  auto bytes = static_cast<std::size_t>(std::max<std::int64_t>(0, pages.column_int(0)));
  return std::min(bytes, kMaxHint);
}


}  // namespace

// The views in the result point into the row: they hold only until the statement steps again, is
// reset or ends, so callers write them out before that. A NULL description is valid and stays
// empty, while one that is not NULL but cannot be read fails the row. The checked flag is left
// false for the caller to set.
Result<Canvas> row_to_canvas(const Statement& row) {
  auto id = row.column_text(0);
  auto title = row.column_text(1);
  auto elements = row.column_text(3);
  auto app_state = row.column_text(4);
  auto created_at = row.column_text(5);
  auto updated_at = row.column_text(6);
  if (!id || !title || !elements || !app_state || !created_at || !updated_at) {
    return fail("invalid column type in canvases row");
  }
  std::optional<std::string_view> description;
  if (row.column_type(2) != SQLITE_NULL) {
    description = row.column_text(2);
    if (!description) return fail("invalid column type in canvases row");
  }
  return Canvas{*id, *title, description, *created_at, *updated_at, *elements, *app_state};
}

Answer list_canvases(Connection& db) {
  Statement select(db, kSelectCanvases);
  if (select.error()) return fail(*select.error());
  // A row that fails to step ends the list with the rows read so far.
  std::string text;
  text.reserve(answer_size_hint(db));
  json::Writer out(text);
  out.begin_array();
  while (select.step() == Statement::Step::Row) {
    auto canvas = row_to_canvas(select);
    if (!canvas) continue;  // an unreadable row is left out
    // With the flag set the stored texts are written as they are; otherwise each is parsed and
    // made canonical again.
    canvas->checked = select.column_int(7) != 0;
    write_canvas_json(out, *canvas);
  }
  out.end_array();
  return text;
}

Answer list_canvas_summaries(Connection& db) {
  return canvas_summaries(db, kSummariesQuery);
}

Answer load_canvas(Connection& db, const std::string& id) {
  Statement select(db, kSelectCanvas);
  select.bind(1, id);
  switch (select.step()) {
    case Statement::Step::Done:
      // An unknown id is not an error here: the answer is the JSON value null.
      return std::string("null");
    case Statement::Step::Failed:
      return fail(*select.error());
    case Statement::Step::Row:
      break;
  }
  auto canvas = row_to_canvas(select);
  if (!canvas) return fail(canvas.error());
  canvas->checked = select.column_int(7) != 0;
  std::string out;
  // The 256 bytes leave room for the member names, id and timestamps. The description is not
  // counted; a long one only makes the string grow.
  out.reserve(canvas->elements.size() + canvas->app_state.size() + canvas->title.size() + 256);
  append_canvas_json(out, *canvas);
  return out;
}

// The folder check, the new row and its index entry share one transaction, and each failure
// returns before the commit. The id and time are handed back so that a caller can describe the
// drawing without reading it again.
Result<NewCanvas> add_canvas(Connection& db, const std::string& title, const std::optional<std::string>& folder_id) {
  // The id and the timestamps come from two readings of the clock.
  std::string now = now_timestamp();
  std::string id = new_canvas_id();
  Transaction transaction(db);
  if (transaction.error()) return fail(*transaction.error());
  if (auto found = require_folder(db, folder_id); !found) return fail(found.error());
  // ?3 fills both timestamps, so a new drawing has equal created_at and updated_at.
  Statement insert(db,
                   "INSERT INTO canvases (id, title, description, elements, app_state, created_at, updated_at, folder_id) "
                   "VALUES (?1, ?2, NULL, '[]', '{}', ?3, ?3, ?4)");
  insert.bind(1, id).bind(2, title).bind(3, now);
  if (folder_id) insert.bind(4, *folder_id);
  else insert.bind_null(4);
  if (auto done = insert.run(); !done) return fail(done.error());
  if (auto done = index_canvas(db, id); !done) return fail(done.error());
  if (auto done = transaction.commit(); !done) return fail(done.error());
  return NewCanvas{id, now};
}

Answer create_canvas(Connection& db, const std::string& title, const std::optional<std::string>& folder_id) {
  auto made = add_canvas(db, title, folder_id);
  if (!made) return fail(made.error());
  std::string out;
  // Built from the values just inserted, not read back: "[]" and "{}" must stay the same as the
  // literals in add_canvas.
  append_canvas_json(out, Canvas{made->id, title, std::nullopt, made->at, made->at, "[]", "{}"});
  return out;
}

// Three outcomes: an error when the query fails, an empty optional when there is no such drawing,
// and otherwise the text, with "[]" for a column that cannot be read. The text is copied because
// the view ends with the statement.
Result<std::optional<std::string>> canvas_elements(Connection& db, const std::string& id) {
  Statement select(db, "SELECT elements FROM canvases WHERE id = ?1");
  select.bind(1, id);
  switch (select.step()) {
    case Statement::Step::Row: return std::optional<std::string>(std::string(select.column_text(0).value_or("[]")));
    case Statement::Step::Done: return std::optional<std::string>();
    case Statement::Step::Failed: return fail(*select.error());
  }
  return std::optional<std::string>();
}

Answer save_canvas(Connection& db, const std::string& id, std::string_view elements_json,
                   std::string_view app_state_json) {
  // What the editor could not open is refused, and what it would trip over
  // is put right, before anything is written.
  auto repaired = checked_elements(elements_json);
  if (!repaired) return fail("refused: " + repaired.error());
  // From here elements_json views the text held by `repaired`, which must outlive the update and
  // both readers below.
  if (*repaired) elements_json = **repaired;
  std::string now = now_timestamp();
  Transaction transaction(db);
  if (transaction.error()) return fail(*transaction.error());
  Statement update(db, "UPDATE canvases SET elements = ?1, app_state = ?2, updated_at = ?3 WHERE id = ?4");
  update.bind(1, elements_json).bind(2, app_state_json).bind(3, now).bind(4, id);
  // The pictures and words of a large drawing are read while another thread
  // writes it: the statement holds the connection, and nothing else uses it
  // until the thread is joined.
  Result<bool> updated = true;
  std::vector<std::string> file_ids;
  std::string words;
  // Declared after `update` and `updated`, which the thread uses by reference. Locals are
  // destroyed in reverse order, so if reading the elements throws, the jthread joins before either
  // of them is gone.
  std::optional<std::jthread> writer;
  if (elements_json.size() >= kSideWriteBytes) {
    try {
      writer.emplace([&] { updated = update.run(); });
    } catch (const std::system_error&) {
      // No thread to be had: written on this one.
    }
  }
  if (!writer) updated = update.run();
  // The order of this test matters: while the thread runs it may be writing `updated`, and `writer
  // ||` keeps this thread from reading it. The elements are then read even if the write turns out
  // to fail, and the results are dropped by the check after the join.
  if (writer || updated) {
    file_ids = referenced_file_ids(elements_json);
    words = drawing_words(elements_json);
  }
  writer.reset();  // joined
  if (!updated) return fail(updated.error());
  // A save that stored nothing must not read as saved.
  if (sqlite3_changes(db.get()) == 0) return fail(no_drawing(id));
  // Loading and listing find the id here and skip parsing the stored texts. This must follow the
  // sqlite3_changes test: on a second save the insert is ignored and would set the count to 0,
  // which would read as a missing drawing.
  Statement checked(db, "INSERT OR IGNORE INTO canvas_texts_checked (id) VALUES (?1)");
  checked.bind(1, id);
  if (auto done = checked.run(); !done) return fail(done.error());
  if (auto done = set_canvas_files(db, id, file_ids); !done) return fail(done.error());
  if (auto done = index_canvas_words(db, id, std::move(words)); !done) return fail(done.error());
  // The stored preview belongs to the elements just replaced.
  if (auto done = drop_canvas_preview(db, id); !done) return fail(done.error());
  if (auto done = keep_version_while_editing(db, id); !done) return fail(done.error());
  if (auto done = transaction.commit(); !done) return fail(done.error());
  return std::string("null");
}

Answer update_canvas_title(Connection& db, const std::string& id, const std::string& title) {
  std::string now = now_timestamp();
  Transaction transaction(db);
  if (transaction.error()) return fail(*transaction.error());
  Statement update(db, "UPDATE canvases SET title = ?1, updated_at = ?2 WHERE id = ?3");
  update.bind(1, title).bind(2, now).bind(3, id);
  if (auto done = update.run(); !done) return fail(done.error());
  if (sqlite3_changes(db.get()) == 0) return fail(no_drawing(id));
  // The index entry is renewed in the same transaction, so search and the stored title cannot
  // part.
  if (auto done = index_canvas(db, id); !done) return fail(done.error());
  if (auto done = transaction.commit(); !done) return fail(done.error());
  return std::string("null");
}

// A single statement is atomic by itself, so no transaction is opened. updated_at is left alone:
// pinning does not move the drawing in a listing ordered by that time.
Answer set_canvas_pinned(Connection& db, const std::string& id, bool pinned) {
  Statement update(db, "UPDATE canvases SET pinned = ?1 WHERE id = ?2");
  update.bind(1, std::int64_t{pinned ? 1 : 0}).bind(2, id);
  if (auto done = update.run(); !done) return fail(done.error());
  if (sqlite3_changes(db.get()) == 0) return fail(no_drawing(id));
  return std::string("null");
}

Answer duplicate_canvas(Connection& db, const std::string& id) {
  std::string now = now_timestamp();
  std::string copy_id = new_canvas_id();
  Transaction transaction(db);
  if (transaction.error()) return fail(*transaction.error());
  // The copying is done inside SQLite, so the texts never pass through this code. "Plan" becomes
  // "Plan (copy)", and a copy of that "Plan (copy) (copy)". The pin is not among the columns, so
  // the copy gets that column's default.
  Statement copy(db,
                 "INSERT INTO canvases (id, title, description, elements, app_state, created_at, updated_at, folder_id) "
                 "SELECT ?1, title || ' (copy)', description, elements, app_state, ?2, ?2, folder_id FROM canvases "
                 "WHERE id = ?3");
  copy.bind(1, copy_id).bind(2, now).bind(3, id);
  if (auto done = copy.run(); !done) return fail(done.error());
  if (sqlite3_changes(db.get()) == 0) return fail(no_drawing(id));
  // The copy uses the same pictures, stored once.
  Statement files(db,
                  "INSERT OR IGNORE INTO canvas_files (canvas_id, file_id) SELECT ?1, file_id FROM canvas_files "
                  "WHERE canvas_id = ?2");
  files.bind(1, copy_id).bind(2, id);
  if (auto done = files.run(); !done) return fail(done.error());
  if (auto done = index_canvas(db, copy_id); !done) return fail(done.error());
  // A drawing without a preview selects no rows, which is not a failure, so the count is not
  // tested here.
  Statement preview(db,
                    "INSERT INTO canvas_previews (canvas_id, image) SELECT ?1, image FROM canvas_previews "
                    "WHERE canvas_id = ?2");
  preview.bind(1, copy_id).bind(2, id);
  if (auto done = preview.run(); !done) return fail(done.error());
  std::string out;
  {
    // The block ends the statement, and with it the views, before the commit; `out` holds its own
    // text by then.
    Statement select(db, kSelectCanvas);
    select.bind(1, copy_id);
    if (select.step() != Statement::Step::Row) return fail(select.error().value_or(no_drawing(copy_id)));
    auto canvas = row_to_canvas(select);
    if (!canvas) return fail(canvas.error());
    // The copy has no entry in canvas_texts_checked, so the flag stays false and its texts are
    // made canonical while they are written.
    append_canvas_json(out, *canvas);
  }
  if (auto done = transaction.commit(); !done) return fail(done.error());
  return out;
}

Answer delete_canvas(Connection& db, const std::string& id) {
  Transaction transaction(db);
  if (transaction.error()) return fail(*transaction.error());
  // Runs inside this transaction, so a removal that fails partway is not committed.
  if (auto done = remove_canvas_for_good(db, id); !done) return fail(done.error());
  if (auto done = transaction.commit(); !done) return fail(done.error());
  return std::string("null");
}

}  // namespace skevo
