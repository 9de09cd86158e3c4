#include "store/trash.hpp"

#include <vector>

#include "store/canvas_json.hpp"
#include "store/clock.hpp"
#include "store/files.hpp"
#include "store/folders.hpp"
#include "store/previews.hpp"
#include "store/search.hpp"
#include "store/versions.hpp"

namespace skevo {
namespace {


// Removes the drawings the query names, in one transaction. `by_age` marks
// them as removed by the trash's age, which other devices take as removing
// only what is in their trash as well.
Result<std::int64_t> remove_all(Connection& db, const char* query, const std::string& before, bool by_age = false) {
  Transaction transaction(db);
  if (transaction.error()) return fail(*transaction.error());
  std::vector<std::string> ids;
  {
    Statement select(db, query);
    if (!before.empty()) select.bind(1, before);
    for (;;) {
      auto step = select.step();
      if (step == Statement::Step::Failed) return fail(*select.error());
      if (step == Statement::Step::Done) break;
      ids.emplace_back(select.column_text(0).value_or(""));
    }
  }
  // The folders in the trash go with the drawings (those the age removes
  // by the same age).
  if (auto done = remove_trashed_folders(db, before); !done) return fail(done.error());
  for (const auto& id : ids) {
    if (auto done = remove_canvas_for_good(db, id); !done) return fail(done.error());
    if (!by_age) continue;
    Statement mark(db, "INSERT OR IGNORE INTO sync_purged (canvas_id) VALUES (?1)");
    mark.bind(1, id);
    if (auto done = mark.run(); !done) return fail(done.error());
  }
  if (auto done = transaction.commit(); !done) return fail(done.error());
  return static_cast<std::int64_t>(ids.size());
}

}  // namespace

Result<bool> remove_canvas_for_good(Connection& db, const std::string& id) {
  if (auto done = set_canvas_files(db, id, {}); !done) return done;
  if (auto done = drop_versions(db, id); !done) return done;
  if (auto done = unindex_canvas(db, id); !done) return done;
  Statement remove(db, "DELETE FROM canvases WHERE id = ?1");
  remove.bind(1, id);
  if (auto done = remove.run(); !done) return done;
  if (sqlite3_changes(db.get()) == 0) return true;
  if (auto done = drop_canvas_preview(db, id); !done) return done;
  Statement marker(db, "INSERT OR REPLACE INTO canvas_markers (id, deleted_at) VALUES (?1, ?2)");
  marker.bind(1, id).bind(2, now_timestamp());
  return marker.run();
}

Answer trash_canvas(Connection& db, const std::string& id) {
  // Trashing twice keeps the first time: the 30 days count from it.
  Statement trash(db, "UPDATE canvases SET deleted_at = coalesce(deleted_at, ?1) WHERE id = ?2");
  trash.bind(1, now_timestamp()).bind(2, id);
  if (auto done = trash.run(); !done) return fail(done.error());
  if (sqlite3_changes(db.get()) == 0) return fail(no_drawing(id));
  return std::string("null");
}

Answer restore_canvas(Connection& db, const std::string& id) {
  // Back in its folder, or at the top while its folder is in the trash.
  Statement restore(db,
                    "UPDATE canvases SET deleted_at = NULL, trashed_with = NULL, folder_id = CASE WHEN EXISTS "
                    "(SELECT 1 FROM folders f WHERE f.id = canvases.folder_id AND f.deleted_at IS NULL) "
                    "THEN folder_id END WHERE id = ?1");
  restore.bind(1, id);
  if (auto done = restore.run(); !done) return fail(done.error());
  if (sqlite3_changes(db.get()) == 0) return fail(no_drawing(id));
  return std::string("null");
}

Answer list_trashed_canvases(Connection& db) {
  return canvas_summaries(db, kTrashedQuery);
}

Answer empty_trash(Connection& db) {
  auto removed = remove_all(db, "SELECT id FROM canvases WHERE deleted_at IS NOT NULL", "");
  if (!removed) return fail(removed.error());
  return std::to_string(*removed);
}

Result<std::int64_t> purge_trash(Connection& db, std::chrono::system_clock::time_point now) {
  // Timestamps sort as text in time order.
  return remove_all(db, "SELECT id FROM canvases WHERE deleted_at IS NOT NULL AND deleted_at < ?1",
                    format_timestamp(now - kTrashKeeps), true);
}

}  // namespace skevo
