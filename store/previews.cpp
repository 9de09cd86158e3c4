/*
 * Keeps one image per drawing in canvas_previews as the data URL text it arrived as. Saving checks
 * form and size before touching the database, and the drawing's existence is settled by the insert
 * itself. Loading answers a JSON array, and dropping removes the row so that a later load leaves
 * the drawing out.
 */
#include "store/previews.hpp"

#include "store/json.hpp"
#include "store/json_writer.hpp"

namespace skevo {

namespace {

bool is_preview_url(std::string_view image) {
  for (std::string_view prefix : {"data:image/png;base64,", "data:image/jpeg;base64,", "data:image/webp;base64,",
                                  "data:image/svg+xml;base64,"}) {
    if (image.starts_with(prefix)) return true;
  }
  return false;
}

}  // namespace

Answer save_canvas_preview(Connection& db, const std::string& id, std::string_view image) {
  if (!is_preview_url(image)) return fail("a preview must be a base64 data URL of a PNG, JPEG, WebP or SVG image");
  // The limit counts the whole URL, prefix and base64 included: 524288 bytes pass, 524289 do not,
  // and the shift by 10 turns the limit into the 512 of the message.
  if (image.size() > kMaxPreviewBytes) {
    return fail("a preview may be at most " + std::to_string(kMaxPreviewBytes >> 10) + " KB");
  }
  // Selecting the id from canvases inserts nothing for an unknown drawing, so the change count
  // below is 0; a first save or a replacement counts 1.
  Statement save(db,
                 "INSERT INTO canvas_previews (canvas_id, image) SELECT id, ?2 FROM canvases WHERE id = ?1 "
                 "ON CONFLICT (canvas_id) DO UPDATE SET image = excluded.image");
  save.bind(1, id).bind(2, image);
  if (auto done = save.run(); !done) return fail(done.error());
  if (sqlite3_changes(db.get()) == 0) return fail("no drawing with id " + id);
  return std::string("null");
}

Answer load_canvas_previews(Connection& db, const std::vector<std::string>& ids) {
  Statement select(db, "SELECT image FROM canvas_previews WHERE canvas_id = ?1");
  std::string text;
  json::Writer out(text);
  out.begin_array();
  for (const auto& id : ids) {
    // SQLite refuses new bindings on a statement that has been stepped, so each round resets
    // first.
    select.reset();
    select.bind(1, id);
    auto step = select.step();
    if (step == Statement::Step::Failed) return fail(*select.error());
    // A drawing without a preview is left out of the array, not answered as null.
    if (step == Statement::Step::Done) continue;
    out.begin_object().key("id").string(id).key("image").string(select.column_text(0).value_or("")).end_object();
  }
  out.end_array();
  return text;
}

Result<bool> drop_canvas_preview(Connection& db, const std::string& id) {
  Statement drop(db, "DELETE FROM canvas_previews WHERE canvas_id = ?1");
  drop.bind(1, id);
  // Deleting no row is a success too, so callers need not know whether a preview existed.
  return drop.run();
}

}  // namespace skevo
