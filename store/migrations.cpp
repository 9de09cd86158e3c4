#include "store/migrations.hpp"

#include <vector>

#include "store/search.hpp"

namespace skevo {
namespace {

using Migration = Result<bool> (*)(Connection& db);

// Version 1: the three tables of the first release. Files written before
// versions were counted (user_version 0) already hold them; IF NOT EXISTS
// keeps their rows as they are.
Result<bool> create_first_tables(Connection& db) {
  return db.exec(
      "CREATE TABLE IF NOT EXISTS canvases ("
      "id TEXT PRIMARY KEY, "
      "title TEXT NOT NULL, "
      "description TEXT, "
      "elements TEXT NOT NULL DEFAULT '[]', "
      "app_state TEXT NOT NULL DEFAULT '{}', "
      "created_at TEXT NOT NULL, "
      "updated_at TEXT NOT NULL"
      ");"
      "CREATE TABLE IF NOT EXISTS libraries ("
      "id TEXT PRIMARY KEY, "
      "name TEXT NOT NULL DEFAULT '', "
      "description TEXT NOT NULL DEFAULT '', "
      "authors TEXT NOT NULL DEFAULT '[]', "
      "source TEXT NOT NULL DEFAULT '', "
      "preview TEXT NOT NULL DEFAULT '', "
      "created TEXT NOT NULL DEFAULT '', "
      "updated TEXT NOT NULL DEFAULT '', "
      "version INTEGER NOT NULL DEFAULT 0, "
      "item_names TEXT NOT NULL DEFAULT '[]', "
      "items TEXT NOT NULL DEFAULT '[]', "
      "fetched_at TEXT"
      ");"
      "CREATE TABLE IF NOT EXISTS user_library ("
      "id INTEGER PRIMARY KEY CHECK (id = 1), "
      "items TEXT NOT NULL DEFAULT '[]', "
      "updated_at TEXT"
      ");");
}

// Version 2: the pictures of drawings, stored once each, and which drawing
// uses which. Drawings saved before hold references whose pictures were
// never kept; they are recorded all the same, so that a picture stored later
// under the same id counts them as users.
Result<bool> add_image_files(Connection& db) {
  return db.exec(
      "CREATE TABLE files ("
      "id TEXT PRIMARY KEY, "
      "mime_type TEXT NOT NULL, "
      "data BLOB NOT NULL, "
      "created INTEGER NOT NULL, "
      "size INTEGER NOT NULL"
      ");"
      "CREATE TABLE canvas_files ("
      "canvas_id TEXT NOT NULL, "
      "file_id TEXT NOT NULL, "
      "PRIMARY KEY (canvas_id, file_id)"
      ") WITHOUT ROWID;"
      "CREATE INDEX canvas_files_by_file ON canvas_files (file_id);"
      "INSERT OR IGNORE INTO canvas_files (canvas_id, file_id) "
      "SELECT c.id, json_extract(e.value, '$.fileId') FROM canvases c, json_each(c.elements) e "
      "WHERE json_valid(c.elements) AND json_type(c.elements) = 'array' "
      "AND json_type(e.value, '$.fileId') = 'text';");
}

// Version 3: the trash, what is left of drawings deleted for good, and the
// earlier versions of drawings with the pictures they keep.
Result<bool> add_trash_and_versions(Connection& db) {
  return db.exec(
      "ALTER TABLE canvases ADD COLUMN deleted_at TEXT;"
      "CREATE TABLE canvas_markers ("
      "id TEXT PRIMARY KEY, "
      "deleted_at TEXT NOT NULL"
      ");"
      "CREATE TABLE canvas_versions ("
      "id INTEGER PRIMARY KEY, "
      "canvas_id TEXT NOT NULL, "
      "created_at TEXT NOT NULL, "
      "created_ms INTEGER NOT NULL, "
      "reason TEXT NOT NULL, "
      "name TEXT, "
      "element_count INTEGER NOT NULL, "
      "content_hash BLOB NOT NULL, "
      "elements BLOB NOT NULL, "
      "app_state TEXT NOT NULL"
      ");"
      "CREATE INDEX canvas_versions_by_canvas ON canvas_versions (canvas_id, created_ms);"
      "CREATE TABLE version_files ("
      "version_id INTEGER NOT NULL, "
      "file_id TEXT NOT NULL, "
      "PRIMARY KEY (version_id, file_id)"
      ") WITHOUT ROWID;"
      "CREATE INDEX version_files_by_file ON version_files (file_id);");
}

// Version 4: the words of each drawing, for search (the drawings there are
// indexed at once), pins, and previews.
Result<bool> add_search_pins_and_previews(Connection& db) {
  auto made = db.exec(
      "ALTER TABLE canvases ADD COLUMN pinned INTEGER NOT NULL DEFAULT 0;"
      "CREATE TABLE canvas_previews ("
      "canvas_id TEXT PRIMARY KEY, "
      "image TEXT NOT NULL"
      ");"
      "CREATE VIRTUAL TABLE canvas_text USING fts5("
      "canvas_id UNINDEXED, title, body, tokenize = 'unicode61 remove_diacritics 2');"
      // A word in the title weighs ten times one in the text.
      "INSERT INTO canvas_text (canvas_text, rank) VALUES ('rank', 'bm25(0.0, 10.0, 1.0)');");
  if (!made) return made;
  return index_all_canvases(db);
}

// Version 5: the lists of drawings and of the trash read an index alone,
// never the rows with their large elements (the columns the lists show sit
// after them, on the rows' overflow pages).
Result<bool> index_the_lists(Connection& db) {
  return db.exec(
      "CREATE INDEX canvases_listed ON canvases (deleted_at, updated_at, id, title, description, created_at, pinned);");
}

// Step N brings a file from version N - 1 to N. Steps are only ever added at
// the end; a released step never changes.
// What sync with a folder keeps: its settings and device id, how far each
// other device's changes are applied, what was last sent of each drawing
// (field values with the time and device of their change; element versions),
// and which drawings changed since (marked by triggers, whoever writes).
Result<bool> add_sync(Connection& db) {
  return db.exec(
      "CREATE TABLE sync_state (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
      "CREATE TABLE sync_peers (device TEXT PRIMARY KEY, applied_seq INTEGER NOT NULL);"
      "CREATE TABLE sync_fields ("
      "canvas_id TEXT NOT NULL, field TEXT NOT NULL, value TEXT NOT NULL, stamp TEXT NOT NULL, device TEXT NOT NULL, "
      "PRIMARY KEY (canvas_id, field)) WITHOUT ROWID;"
      "CREATE TABLE sync_elements ("
      "canvas_id TEXT NOT NULL, element_id TEXT NOT NULL, version INTEGER NOT NULL, nonce INTEGER NOT NULL, "
      "PRIMARY KEY (canvas_id, element_id)) WITHOUT ROWID;"
      "CREATE TABLE sync_dirty (canvas_id TEXT PRIMARY KEY) WITHOUT ROWID;"
      "INSERT INTO sync_dirty (canvas_id) SELECT id FROM canvases;"
      // The trigger bodies test for the row rather than INSERT OR IGNORE: an
      // upsert that fires them would impose its own conflict handling.
      "CREATE TRIGGER canvases_sync_insert AFTER INSERT ON canvases BEGIN "
      "INSERT INTO sync_dirty (canvas_id) SELECT new.id "
      "WHERE NOT EXISTS (SELECT 1 FROM sync_dirty WHERE canvas_id = new.id); END;"
      "CREATE TRIGGER canvases_sync_update AFTER UPDATE ON canvases BEGIN "
      "INSERT INTO sync_dirty (canvas_id) SELECT new.id "
      "WHERE NOT EXISTS (SELECT 1 FROM sync_dirty WHERE canvas_id = new.id); END;"
      "CREATE TRIGGER canvases_sync_delete AFTER DELETE ON canvases BEGIN "
      "INSERT INTO sync_dirty (canvas_id) SELECT old.id "
      "WHERE NOT EXISTS (SELECT 1 FROM sync_dirty WHERE canvas_id = old.id); END;"
      // Personal library items (kind 'item') and saved libraries (kind
      // 'library'): a hash of what was last sent or taken in ('' once gone),
      // with the time and device of that change; and which changed since
      // ('' is the personal library).
      "CREATE TABLE sync_items ("
      "kind TEXT NOT NULL, id TEXT NOT NULL, hash TEXT NOT NULL, stamp TEXT NOT NULL, device TEXT NOT NULL, "
      "PRIMARY KEY (kind, id)) WITHOUT ROWID;"
      "CREATE TABLE sync_dirty_libraries (id TEXT PRIMARY KEY) WITHOUT ROWID;"
      "INSERT INTO sync_dirty_libraries (id) SELECT id FROM libraries;"
      "INSERT OR IGNORE INTO sync_dirty_libraries (id) SELECT '' FROM user_library;"
      "CREATE TRIGGER user_library_sync_insert AFTER INSERT ON user_library BEGIN "
      "INSERT INTO sync_dirty_libraries (id) SELECT '' "
      "WHERE NOT EXISTS (SELECT 1 FROM sync_dirty_libraries WHERE id = ''); END;"
      "CREATE TRIGGER user_library_sync_update AFTER UPDATE ON user_library BEGIN "
      "INSERT INTO sync_dirty_libraries (id) SELECT '' "
      "WHERE NOT EXISTS (SELECT 1 FROM sync_dirty_libraries WHERE id = ''); END;"
      "CREATE TRIGGER libraries_sync_insert AFTER INSERT ON libraries BEGIN "
      "INSERT INTO sync_dirty_libraries (id) SELECT new.id "
      "WHERE NOT EXISTS (SELECT 1 FROM sync_dirty_libraries WHERE id = new.id); END;"
      "CREATE TRIGGER libraries_sync_update AFTER UPDATE ON libraries BEGIN "
      "INSERT INTO sync_dirty_libraries (id) SELECT new.id "
      "WHERE NOT EXISTS (SELECT 1 FROM sync_dirty_libraries WHERE id = new.id); END;"
      "CREATE TRIGGER libraries_sync_delete AFTER DELETE ON libraries BEGIN "
      "INSERT INTO sync_dirty_libraries (id) SELECT old.id "
      "WHERE NOT EXISTS (SELECT 1 FROM sync_dirty_libraries WHERE id = old.id); END;");
}

// Version 7: segments made and not yet written to the sync folder, so that
// a slow or missing folder never holds up the database; each goes out, and
// is removed here, on a later run.
Result<bool> add_sync_outbox(Connection& db) {
  return db.exec(
      "CREATE TABLE sync_outbox ("
      "seq INTEGER PRIMARY KEY, text TEXT NOT NULL, changes INTEGER NOT NULL, pictures TEXT NOT NULL);");
}

// Version 8: the drawings whose stored elements and view state the store
// wrote itself in canonical form, so a load can hand them on unchecked. Any
// other write of those columns (a restore, a sync, another program) takes
// the drawing off the list, and a load then checks its text again.
Result<bool> add_checked_texts(Connection& db) {
  return db.exec(
      "CREATE TABLE canvas_texts_checked (id TEXT PRIMARY KEY) WITHOUT ROWID;"
      "CREATE TRIGGER canvas_texts_written AFTER UPDATE OF elements, app_state ON canvases BEGIN "
      "DELETE FROM canvas_texts_checked WHERE id = OLD.id; END;"
      "CREATE TRIGGER canvas_texts_inserted AFTER INSERT ON canvases BEGIN "
      "DELETE FROM canvas_texts_checked WHERE id = NEW.id; END;"
      "CREATE TRIGGER canvas_texts_deleted AFTER DELETE ON canvases BEGIN "
      "DELETE FROM canvas_texts_checked WHERE id = OLD.id; END;");
}

// Version 9: the fields this device changed and has not sent yet, each with
// the stamp of the change (written by the writing connection's triggers);
// what this device had seen of each drawing deleted for good (a change that
// holds more brings it back); the drawings the trash's age removed, not yet
// told to the other devices; the drawings to send whole with the next run;
// and those to ask the other devices for whole.
Result<bool> add_field_edits(Connection& db) {
  return db.exec(
      "CREATE TABLE sync_edits ("
      "canvas_id TEXT NOT NULL, field TEXT NOT NULL, stamp TEXT NOT NULL, PRIMARY KEY (canvas_id, field)) WITHOUT ROWID;"
      "CREATE TABLE sync_gone (canvas_id TEXT PRIMARY KEY, seen TEXT NOT NULL, purge INTEGER NOT NULL, content TEXT);"
      // A drawing's last state when it was deleted, until sync sends it.
      "CREATE TABLE sync_deleted (canvas_id TEXT PRIMARY KEY, title TEXT, description TEXT, pinned INTEGER, "
      "deleted_at TEXT, app_state TEXT, elements TEXT, created_at TEXT);"
      // Only while a sync folder is set: a drawing deleted for good is not
      // kept for anything else.
      "CREATE TRIGGER canvases_sync_deleted AFTER DELETE ON canvases "
      "WHEN EXISTS (SELECT 1 FROM sync_state WHERE key = 'folder') BEGIN "
      "INSERT OR REPLACE INTO sync_deleted (canvas_id, title, description, pinned, deleted_at, app_state, elements, created_at) "
      "VALUES (old.id, old.title, old.description, old.pinned, old.deleted_at, old.app_state, old.elements, old.created_at); END;"
      "CREATE TABLE sync_purged (canvas_id TEXT PRIMARY KEY) WITHOUT ROWID;"
      "CREATE TABLE sync_whole (canvas_id TEXT PRIMARY KEY) WITHOUT ROWID;"
      "CREATE TABLE sync_wanted (canvas_id TEXT PRIMARY KEY) WITHOUT ROWID;"
      // The segment of each device that last carried a change of a drawing
      // made there (this device's own, and those of the ids it had before).
      "CREATE TABLE sync_changed (canvas_id TEXT NOT NULL, device TEXT NOT NULL, seq INTEGER NOT NULL, "
      "PRIMARY KEY (canvas_id, device)) WITHOUT ROWID;");
}

// Version 10: folders, nested to any depth, and each drawing's folder. What
// goes to the trash along with a folder names it (`trashed_with`), so it
// comes back with it. The lists' index covers the folder too.
Result<bool> add_folders(Connection& db) {
  return db.exec(
      "CREATE TABLE folders (id TEXT PRIMARY KEY, name TEXT NOT NULL, parent_id TEXT, created_at TEXT NOT NULL, "
      "updated_at TEXT NOT NULL, deleted_at TEXT, trashed_with TEXT);"
      "CREATE INDEX folders_by_parent ON folders (parent_id);"
      "ALTER TABLE canvases ADD COLUMN folder_id TEXT;"
      "ALTER TABLE canvases ADD COLUMN trashed_with TEXT;"
      "DROP INDEX canvases_listed;"
      "CREATE INDEX canvases_listed ON canvases (deleted_at, updated_at, id, title, description, created_at, pinned, "
      "folder_id);"
      "CREATE INDEX canvases_by_folder ON canvases (folder_id) WHERE folder_id IS NOT NULL;"
      "CREATE INDEX canvases_by_trashed_with ON canvases (trashed_with) WHERE trashed_with IS NOT NULL;");
}

// Version 11: folders travel with sync. Each folder's fields as last sent or
// taken in (kept after the folder is removed, so that an older change does
// not bring it back), the fields this device changed and has not sent yet,
// and a deleted drawing's folder, kept with its last state.
Result<bool> add_folder_sync(Connection& db) {
  return db.exec(
      "CREATE TABLE sync_folder_fields (folder_id TEXT NOT NULL, field TEXT NOT NULL, value TEXT NOT NULL, "
      "stamp TEXT NOT NULL, device TEXT NOT NULL, PRIMARY KEY (folder_id, field)) WITHOUT ROWID;"
      "CREATE TABLE sync_folder_edits (folder_id TEXT NOT NULL, field TEXT NOT NULL, stamp TEXT NOT NULL, "
      "PRIMARY KEY (folder_id, field)) WITHOUT ROWID;"
      "ALTER TABLE sync_deleted ADD COLUMN folder_id TEXT;"
      "ALTER TABLE sync_deleted ADD COLUMN trashed_with TEXT;"
      "DROP TRIGGER canvases_sync_deleted;"
      "CREATE TRIGGER canvases_sync_deleted AFTER DELETE ON canvases "
      "WHEN EXISTS (SELECT 1 FROM sync_state WHERE key = 'folder') BEGIN "
      "INSERT OR REPLACE INTO sync_deleted (canvas_id, title, description, pinned, deleted_at, app_state, elements, "
      "created_at, folder_id, trashed_with) VALUES (old.id, old.title, old.description, old.pinned, old.deleted_at, "
      "old.app_state, old.elements, old.created_at, old.folder_id, old.trashed_with); END;");
}

const std::vector<Migration>& steps() {
  static const std::vector<Migration> list = {
      create_first_tables,
      add_image_files,
      add_trash_and_versions,
      add_search_pins_and_previews,
      index_the_lists,
      add_sync,
      add_sync_outbox,
      add_checked_texts,
      add_field_edits,
      add_folders,
      add_folder_sync,
  };
  return list;
}

}  // namespace

int schema_version() { return static_cast<int>(steps().size()); }

Result<int> read_schema_version(Connection& db) {
  Statement version(db, "PRAGMA user_version");
  if (version.step() != Statement::Step::Row) return fail(version.error().value_or("no schema version"));
  return static_cast<int>(version.column_int(0));
}

std::string newer_schema_text(const std::string& path, int version) {
  return "the database " + path + " was written by a newer version of skevo (schema version " +
         std::to_string(version) + ", this version knows " + std::to_string(schema_version()) +
         "); it is left unchanged";
}

Result<bool> migrate(Connection& db, const std::string& path) {
  auto current = read_schema_version(db);
  if (!current) return fail(current.error());
  if (*current > schema_version()) return fail(newer_schema_text(path, *current));
  if (*current == schema_version()) return true;

  Transaction transaction(db);
  if (transaction.error()) return fail(*transaction.error());
  // Read again inside the transaction: another process may have migrated the
  // file meanwhile.
  current = read_schema_version(db);
  if (!current) return fail(current.error());
  for (int step = *current; step < schema_version(); ++step) {
    if (auto done = steps()[static_cast<std::size_t>(step)](db); !done) return done;
  }
  // The pragma takes no parameters; the number is this build's own.
  if (auto done = db.exec(("PRAGMA user_version = " + std::to_string(schema_version())).c_str()); !done) return done;
  return transaction.commit();
}

}  // namespace skevo
