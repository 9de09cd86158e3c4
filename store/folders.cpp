/*
 * Keeps the folder tree in SQLite: checks names and parents, writes rows and turns query results
 * into JSON text. Most writes open a Transaction first, then check, then change rows, and reach
 * commit only when every step succeeded. The trash rests on two columns: `deleted_at` hides a row,
 * and `trashed_with` holds the id of the folder whose trashing took it along, or NULL for a folder
 * trashed itself. trash_folder sets these marks, and restore_folder and list_trashed_folders
 * depend on them. The listings share one JSON builder that reads columns by position.
 */
#include "store/folders.hpp"

#include <sodium.h>

#include "store/canvas_json.hpp"
#include "store/clock.hpp"
#include "store/json_writer.hpp"
#include "store/text.hpp"

namespace skevo {
namespace {

// Twelve random bytes become 24 hex digits, so an id is 26 characters with its "f_" prefix. The
// buffer has 25 places because sodium_bin2hex also writes a closing NUL.
std::string new_folder_id() {
  unsigned char bytes[12];
  randombytes_buf(bytes, sizeof bytes);
  char hex[sizeof bytes * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
  return std::string("f_") + hex;
}

// The name as kept: without the spaces around it; empty is refused.
Result<std::string> folder_name(const std::string& name) {
  auto kept = trim_unicode_ws(name);
  if (kept.empty()) return fail("a folder needs a name");
  return std::string(kept);
}

// Whether the folder exists and is not in the trash.
Result<bool> folder_listed(Connection& db, const std::string& id) {
  Statement find(db, "SELECT 1 FROM folders WHERE id = ?1 AND deleted_at IS NULL");
  find.bind(1, id);
  auto step = find.step();
  if (step == Statement::Step::Failed) return fail(*find.error());
  return step == Statement::Step::Row;
}

// The folder and every folder inside it, at any depth, not in the trash.
Result<std::vector<std::string>> folder_tree(Connection& db, const std::string& id) {
  // The walk starts from the given id without looking it up, so callers check first that the
  // folder is listed. UNION drops ids already found, so the recursion ends even if parents formed
  // a loop. A trashed folder ends its branch: nothing below it is reached.
  Statement select(db,
                   "WITH RECURSIVE tree(id) AS (SELECT ?1 UNION "
                   "SELECT f.id FROM folders f JOIN tree ON f.parent_id = tree.id WHERE f.deleted_at IS NULL) "
                   "SELECT id FROM tree");
  select.bind(1, id);
  std::vector<std::string> ids;
  for (;;) {
    auto step = select.step();
    if (step == Statement::Step::Failed) return fail(*select.error());
    if (step == Statement::Step::Done) break;
    ids.emplace_back(select.column_text(0).value_or(""));
  }
  return ids;
}

// The order is fixed: folders_json reads these as columns 0 to 5. The table must be aliased `f` in
// the query that follows, and the trailing space lets its FROM be appended directly. The count
// covers drawings directly in the folder, not those deeper down.
constexpr const char* kFolderColumns =
    "SELECT f.id, f.name, f.parent_id, f.created_at, f.updated_at, "
    "(SELECT count(*) FROM canvases c WHERE c.folder_id = f.id AND c.deleted_at IS NULL) ";

// With `trashed` set, the query must supply `deleted_at` as column 6. A statement that failed to
// prepare is answered as an error before any stepping, and a failed step drops the text built so
// far.
Answer folders_json(Statement& select, bool trashed) {
  if (select.error()) return fail(*select.error());
  std::string text;
  json::Writer out(text);
  out.begin_array();
  for (;;) {
    auto step = select.step();
    if (step == Statement::Step::Failed) return fail(*select.error());
    if (step == Statement::Step::Done) break;
    out.begin_object();
    out.key("id").string(select.column_text(0).value_or(""));
    out.key("name").string(select.column_text(1).value_or(""));
    out.key("parent_id").string_or_null(select.column_text(2));
    out.key("created_at").string(select.column_text(3).value_or(""));
    out.key("updated_at").string(select.column_text(4).value_or(""));
    out.key("drawing_count").number(select.column_int(5));
    if (trashed) out.key("deleted_at").string(select.column_text(6).value_or(""));
    out.end_object();
  }
  out.end_array();
  return text;
}

// Builds a list of one and cuts off its brackets: `[{...}]` becomes `{...}`. The id must exist, as
// it does right after add_folder.
Answer one_folder(Connection& db, const std::string& id) {
  Statement select(db, (std::string(kFolderColumns) + "FROM folders f WHERE f.id = ?1").c_str());
  select.bind(1, id);
  auto list = folders_json(select, false);
  if (!list) return list;
  // The one object of the array.
  return list->substr(1, list->size() - 2);
}

}  // namespace

// A success always holds true, so callers test only whether the Result failed. A database error is
// passed on as it is, apart from the "no folder" answer.
Result<bool> require_folder(Connection& db, const std::optional<std::string>& id) {
  if (!id) return true;
  auto listed = folder_listed(db, *id);
  if (!listed) return listed;
  if (!*listed) return fail(no_folder(*id));
  return true;
}

Result<std::string> add_folder(Connection& db, const std::string& name, const std::optional<std::string>& parent_id) {
  auto kept = folder_name(name);
  if (!kept) return fail(kept.error());
  Transaction transaction(db);
  if (transaction.error()) return fail(*transaction.error());
  if (auto found = require_folder(db, parent_id); !found) return fail(found.error());
  std::string id = new_folder_id();
  std::string now = now_timestamp();
  // ?4 is used twice, so a new folder starts with equal creation and update times.
  Statement insert(db, "INSERT INTO folders (id, name, parent_id, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?4)");
  insert.bind(1, id).bind(2, *kept).bind(4, now);
  if (parent_id) insert.bind(3, *parent_id);
  else insert.bind_null(3);
  if (auto done = insert.run(); !done) return fail(done.error());
  if (auto done = transaction.commit(); !done) return fail(done.error());
  return id;
}

Answer create_folder(Connection& db, const std::string& name, const std::optional<std::string>& parent_id) {
  auto id = add_folder(db, name, parent_id);
  if (!id) return fail(id.error());
  return one_folder(db, *id);
}

Answer rename_folder(Connection& db, const std::string& id, const std::string& name) {
  auto kept = folder_name(name);
  if (!kept) return fail(kept.error());
  Statement rename(db, "UPDATE folders SET name = ?1, updated_at = ?2 WHERE id = ?3 AND deleted_at IS NULL");
  rename.bind(1, *kept).bind(2, now_timestamp()).bind(3, id);
  if (auto done = rename.run(); !done) return fail(done.error());
  // SQLite counts matched rows even when the name stays the same, so zero means the id is unknown
  // or in the trash.
  if (sqlite3_changes(db.get()) == 0) return fail(no_folder(id));
  return std::string("null");
}

Answer move_folder(Connection& db, const std::string& id, const std::optional<std::string>& parent_id) {
  Transaction transaction(db);
  if (transaction.error()) return fail(*transaction.error());
  if (auto found = require_folder(db, id); !found) return fail(found.error());
  if (auto found = require_folder(db, parent_id); !found) return fail(found.error());
  if (parent_id) {
    // The tree includes the folder itself, so one search covers both refusals. With A holding B
    // and B holding C, moving A into C finds C in {A, B, C} and is refused. A move to the top
    // cannot make a loop and skips this.
    auto inside = folder_tree(db, id);
    if (!inside) return fail(inside.error());
    for (const auto& folder : *inside) {
      if (folder == *parent_id) return fail("a folder cannot be moved into itself or a folder inside it");
    }
  }
  Statement move(db, "UPDATE folders SET parent_id = ?1, updated_at = ?2 WHERE id = ?3");
  if (parent_id) move.bind(1, *parent_id);
  else move.bind_null(1);
  move.bind(2, now_timestamp()).bind(3, id);
  if (auto done = move.run(); !done) return fail(done.error());
  if (auto done = transaction.commit(); !done) return fail(done.error());
  return std::string("null");
}

Answer list_folders(Connection& db) {
  Statement select(db, (std::string(kFolderColumns) +
                        "FROM folders f WHERE f.deleted_at IS NULL ORDER BY f.name COLLATE NOCASE, f.id")
                           .c_str());
  return folders_json(select, false);
}

Answer move_canvases(Connection& db, const std::vector<std::string>& ids, const std::optional<std::string>& folder_id) {
  Transaction transaction(db);
  if (transaction.error()) return fail(*transaction.error());
  if (auto found = require_folder(db, folder_id); !found) return fail(found.error());
  std::int64_t moved = 0;
  for (const auto& id : ids) {
    Statement move(db, "UPDATE canvases SET folder_id = ?1 WHERE id = ?2 AND deleted_at IS NULL");
    if (folder_id) move.bind(1, *folder_id);
    else move.bind_null(1);
    move.bind(2, id);
    if (auto done = move.run(); !done) return fail(done.error());
    // One unknown or trashed id ends the call before the commit, so a count is answered only when
    // every id matched. An empty list answers 0.
    if (sqlite3_changes(db.get()) == 0) return fail(no_drawing(id));
    ++moved;
  }
  if (auto done = transaction.commit(); !done) return fail(done.error());
  return std::to_string(moved);
}

Answer trash_folder(Connection& db, const std::string& id) {
  Transaction transaction(db);
  if (transaction.error()) return fail(*transaction.error());
  if (auto found = require_folder(db, id); !found) return fail(found.error());
  auto tree = folder_tree(db, id);
  if (!tree) return fail(tree.error());
  // One time for the whole tree, so a cut-off in remove_trashed_folders treats all its folders
  // alike.
  std::string now = now_timestamp();
  for (const auto& folder : *tree) {
    // The folder itself went on its own; the ones inside went with it.
    Statement trash(db, "UPDATE folders SET deleted_at = ?1, trashed_with = ?2 WHERE id = ?3");
    trash.bind(1, now).bind(3, folder);
    if (folder == id) trash.bind_null(2);
    else trash.bind(2, id);
    if (auto done = trash.run(); !done) return fail(done.error());
    // Drawings are marked with the folder that was trashed, not the inner one that holds them;
    // `folder_id` still says where they belong. Those already in the trash are passed over and
    // keep their earlier marks, so restoring this folder leaves them there.
    Statement drawings(db,
                       "UPDATE canvases SET deleted_at = ?1, trashed_with = ?2 "
                       "WHERE folder_id = ?3 AND deleted_at IS NULL");
    drawings.bind(1, now).bind(2, id).bind(3, folder);
    if (auto done = drawings.run(); !done) return fail(done.error());
  }
  if (auto done = transaction.commit(); !done) return fail(done.error());
  return std::string("null");
}

Answer restore_folder(Connection& db, const std::string& id) {
  Transaction transaction(db);
  if (transaction.error()) return fail(*transaction.error());
  // No row means the folder is not in the trash or does not exist. A row holds 1 when the folder
  // can return to its place (it was at the top, or its parent is listed) and 0 when its parent is
  // not.
  Statement find(db,
                 "SELECT parent_id IS NULL OR EXISTS (SELECT 1 FROM folders p WHERE p.id = folders.parent_id "
                 "AND p.deleted_at IS NULL) FROM folders WHERE id = ?1 AND deleted_at IS NOT NULL");
  find.bind(1, id);
  auto step = find.step();
  if (step == Statement::Step::Failed) return fail(*find.error());
  if (step != Statement::Step::Row) return fail(no_folder(id));
  bool parent_listed = find.column_int(0) != 0;
  // The SELECT was stepped once and is still open; it is ended before the writes to the same
  // table, after its column has been read.
  find.reset();
  // The CASE has no ELSE, so a 0 in ?2 gives a NULL parent and puts the folder at the top.
  Statement folder(db,
                   "UPDATE folders SET deleted_at = NULL, trashed_with = NULL, "
                   "parent_id = CASE WHEN ?2 THEN parent_id END WHERE id = ?1");
  folder.bind(1, id).bind(2, static_cast<std::int64_t>(parent_listed));
  if (auto done = folder.run(); !done) return fail(done.error());
  // The folder itself has no `trashed_with` of its own id, hence its separate update above. Rows
  // found here keep their parent or folder, so the tree returns in its old shape.
  for (const char* sql : {"UPDATE folders SET deleted_at = NULL, trashed_with = NULL WHERE trashed_with = ?1",
                          "UPDATE canvases SET deleted_at = NULL, trashed_with = NULL WHERE trashed_with = ?1"}) {
    Statement along(db, sql);
    along.bind(1, id);
    if (auto done = along.run(); !done) return fail(done.error());
  }
  if (auto done = transaction.commit(); !done) return fail(done.error());
  return std::string("null");
}

Answer list_trashed_folders(Connection& db) {
  // Counting by `trashed_with` takes in drawings at every depth, unlike kFolderColumns. A folder
  // with 2 drawings of its own and 3 in a folder inside it is listed with 2, but shows 5 once
  // trashed.
  Statement select(db,
                   "SELECT f.id, f.name, f.parent_id, f.created_at, f.updated_at, "
                   "(SELECT count(*) FROM canvases c WHERE c.trashed_with = f.id), f.deleted_at "
                   "FROM folders f WHERE f.deleted_at IS NOT NULL AND f.trashed_with IS NULL ORDER BY f.deleted_at DESC");
  return folders_json(select, true);
}

Result<bool> remove_trashed_folders(Connection& db, const std::string& before) {
  // The limit is strict: a folder trashed exactly at `before` stays. Only the second statement has
  // a ?1, so binding depends on the same test.
  Statement remove(db, before.empty() ? "DELETE FROM folders WHERE deleted_at IS NOT NULL"
                                      : "DELETE FROM folders WHERE deleted_at IS NOT NULL AND deleted_at < ?1");
  if (!before.empty()) remove.bind(1, before);
  return remove.run();
}

}  // namespace skevo
