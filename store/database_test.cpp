/*
 * Exercises opening, migrating and writing the SQLite store, mostly on real files in a temporary
 * directory. Tests that need a schema go through `open_database` or its timed form, while
 * `open_raw` reaches a file without migrating it, so its state before and after can be compared.
 * `dump` turns rows into text for that comparison. Inner scopes matter throughout: they close a
 * connection or end a transaction before the next step looks at the result.
 */
#include "store/database.hpp"

#include <gtest/gtest.h>

#include "store/canvases.hpp"
#include "store/migrations.hpp"
#include "store/search.hpp"
#include "store/sync.hpp"
#include "store/trash.hpp"
#include "store/test_support.hpp"

namespace fs = std::filesystem;

namespace skevo {
namespace {

using testing::read_text;
using testing::StoreTest;
using testing::TempDataDir;
using testing::write_text;

class Database : public TempDataDir {};

std::string tables(Connection& db) {
  Statement s(db, "SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master WHERE type='table' ORDER BY name)");
  s.step();
  return std::string(s.column_text(0).value_or("<none>"));
}

TEST_F(Database, OpeningCreatesMissingDirectoriesAndTheSchemaInWalMode) {
  std::string path = (root / "a" / "b" / "new.db").string();
  auto db = open_database(path);
  ASSERT_TRUE(db) << db.error();
  EXPECT_TRUE(fs::exists(path));
  // The list is exact, so a new table must be added here at its sorted place. The full-text index
  // brings its own tables (`canvas_text_data`, `canvas_text_idx` and so on), and
  // `canvas_texts_checked` follows them because '_' sorts before 's'.
  EXPECT_EQ(tables(*db), "canvas_files,canvas_markers,canvas_previews,canvas_text,canvas_text_config,canvas_text_content,canvas_text_data,canvas_text_docsize,canvas_text_idx,canvas_texts_checked,canvas_versions,canvases,files,folders,libraries,sync_changed,sync_deleted,sync_dirty,sync_dirty_libraries,sync_edits,sync_elements,sync_fields,sync_folder_edits,sync_folder_fields,sync_gone,sync_items,sync_outbox,sync_peers,sync_purged,sync_state,sync_wanted,sync_whole,user_library,version_files");
  Statement mode(*db, "PRAGMA journal_mode");
  mode.step();
  EXPECT_EQ(mode.column_text(0).value_or(""), "wal");
}

// The lists never read the rows, whose large elements push the listed
// columns onto overflow pages: they are answered from an index alone.
TEST_F(Database, TheListsAreReadFromAnIndexAlone) {
  auto db = open_database((root / "lists.db").string());
  ASSERT_TRUE(db) << db.error();
  // The plans are made from the constants the store itself exports, so a change to either query is
  // checked here too.
  for (const char* query : {kSummariesQuery, kTrashedQuery}) {
    Statement plan(*db, (std::string("EXPLAIN QUERY PLAN ") + query).c_str());
    // Column 3 of a query plan row is its readable detail; the details are joined so that one
    // search covers the whole plan.
    std::string steps;
    while (plan.step() == Statement::Step::Row) steps += std::string(plan.column_text(3).value_or("")) + "\n";
    EXPECT_NE(steps.find("canvases USING COVERING INDEX canvases_listed"), std::string::npos) << steps;
    EXPECT_EQ(steps.find("TEMP B-TREE"), std::string::npos) << steps;  // no sort of its own
  }
}

TEST_F(Database, ReopeningKeepsRows) {
  std::string path = (root / "keep.db").string();
  {
    // This connection closes at the end of the block, so the second open has only the file to read
    // from.
    auto db = open_database(path);
    ASSERT_TRUE(db->exec("INSERT INTO canvases (id, title, description, elements, app_state, created_at, updated_at) VALUES ('c_1','t',NULL,'[]','{}','a','b')"));
  }
  auto db = open_database(path);
  ASSERT_TRUE(db);
  Statement s(*db, "SELECT title FROM canvases");
  ASSERT_EQ(s.step(), Statement::Step::Row);
  EXPECT_EQ(s.column_text(0).value_or(""), "t");
}

TEST_F(Database, OpenFailuresAreReportedWithTheirTexts) {
  fs::path text_file = root / "notes.txt";
  std::string content = "these are my notes, not a database, and they are long enough to hold a header";
  write_text(text_file, content);
  auto not_db = open_database(text_file.string());
  ASSERT_FALSE(not_db);
  // SQLite does not read a file's header on opening, so a wrong format shows only at the first
  // statement, under the schema's message and not "could not open file".
  EXPECT_EQ(not_db.error(), "could not initialize schema: file is not a database");
  EXPECT_EQ(read_text(text_file), content);

  fs::path blocker = root / "blocker";
  write_text(blocker, "x");
  // A regular file stands where a directory is needed, so creating `sub` beneath it must fail.
  auto no_dir = open_database((blocker / "sub" / "x.db").string());
  ASSERT_FALSE(no_dir);
  // `rfind(prefix, 0) == 0` means "starts with". The rest of the message is the system's own and
  // differs between platforms.
  EXPECT_EQ(no_dir.error().rfind("could not create dir " + (blocker / "sub").string() + ": ", 0), 0u) << no_dir.error();

  auto is_dir = open_database(root.string());
  ASSERT_FALSE(is_dir);
  EXPECT_EQ(is_dir.error().rfind("could not open file: ", 0), 0u) << is_dir.error();
}

TEST_F(Database, TimedOpenPassesResultsThrough) {
  auto ok = open_database_timed((root / "t.db").string());
  EXPECT_TRUE(ok) << ok.error();
  auto bad = open_database_timed(root.string());
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().rfind("could not open file: ", 0), 0u);
}

TEST_F(Database, TimedOpenGivesUpOnAFileThatNeverAnswers) {
  // A file held under an exclusive lock keeps the open waiting, as a share
  // that does not answer would.
  std::string path = (root / "held.db").string();
  // The holder is named so that it lives to the end of the test; a temporary would be destroyed
  // before the open begins.
  auto holder = testing::hold_exclusive_lock(path);
  auto start = std::chrono::steady_clock::now();
  auto result = open_database_timed(path, std::chrono::milliseconds(1500));
  auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "timed out");
  // The lower bound allows 100 ms of slack under the 1500 ms limit, and the upper one leaves room
  // for a slow machine while still proving that the wait ended.
  EXPECT_GE(waited, std::chrono::milliseconds(1400));
  EXPECT_LT(waited, std::chrono::seconds(4));
}

// Every row of every table, as text, in a stable order.
std::string dump(Connection& db) {
  std::string out;
  // Columns are named rather than taken with `*`, so columns added by a migration do not alter the
  // text and old and new dumps can be equal.
  for (const char* query : {"SELECT id, title, description, elements, app_state, created_at, updated_at FROM canvases "
                            "ORDER BY id",
                            "SELECT id, name, description, authors, source, preview, created, updated, version, "
                            "item_names, items, fetched_at FROM libraries ORDER BY id",
                            "SELECT id, items, updated_at FROM user_library ORDER BY id"}) {
    Statement s(db, query);
    while (s.step() == Statement::Step::Row) {
      // NULL gets its own mark, so a migration that turned it into an empty string would show.
      for (int i = 0; i < s.column_count(); ++i) out += std::string(s.column_text(i).value_or("<null>")) + "|";
      out += "\n";
    }
  }
  return out;
}

// Without the create flag, a missing file is not made by mistake.
Connection open_raw(const std::string& path) {
  sqlite3* raw = nullptr;
  sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
  return Connection(raw);
}

// A database written by release 0.6.9, before the schema had versions.
fs::path copy_of_release_fixture(const fs::path& dir) {
  // The migration rewrites the file it opens, so each test works on its own copy and the fixture
  // stays as it was.
  fs::path copy = dir / "from-0.6.9.db";
  fs::copy_file(fs::path(SKEVO_STORE_FIXTURES) / "skevo-0.6.9.db", copy);
  return copy;
}

TEST_F(Database, AnEarlierReleasesDatabaseMigratesWithEveryRowKept) {
  std::string path = copy_of_release_fixture(root).string();
  std::string before;
  {
    Connection raw = open_raw(path);
    before = dump(raw);
    EXPECT_EQ(*read_schema_version(raw), 0);
  }
  // Guards the comparisons below: two empty dumps would also be equal.
  ASSERT_NE(before.find("Zweite Skizze"), std::string::npos);
  ASSERT_NE(before.find("kubernetes"), std::string::npos);

  auto db = open_database(path);
  ASSERT_TRUE(db) << db.error();
  EXPECT_EQ(*read_schema_version(*db), schema_version());
  EXPECT_EQ(dump(*db), before);
  // A copy of the file as it was is kept before the schema changes.
  auto copies = fs::directory_iterator(data_dir() / "backups");
  // An empty folder gives the end iterator, which must not be dereferenced on the next line.
  ASSERT_NE(copies, fs::directory_iterator());
  Connection copy = open_raw(copies->path().string());
  EXPECT_EQ(*read_schema_version(copy), 0);
  EXPECT_EQ(dump(copy), before);
  // The migrated file still serves the commands' reads, and its drawings are found.
  EXPECT_NE(list_canvases(*db)->find(R"("title":"Plan")"), std::string::npos);
  // The lower-case query finds the capitalised title, and the row was written before this open, so
  // the migrated file's older drawings must be searchable too.
  EXPECT_NE(search_canvases(*db, "zweite")->find(R"("title":"Zweite Skizze ✏️")"), std::string::npos);

  // Opening again is a no-op.
  db = open_database(path);
  ASSERT_TRUE(db) << db.error();
  EXPECT_EQ(dump(*db), before);
}

TEST_F(Database, ADatabaseFromANewerReleaseIsRefusedAndLeftUnchanged) {
  std::string path = copy_of_release_fixture(root).string();
  {
    Connection raw = open_raw(path);
    // One above the current version is the smallest number that counts as newer.
    ASSERT_TRUE(raw.exec(("PRAGMA user_version = " + std::to_string(schema_version() + 1)).c_str()));
  }
  // Read after the raw connection has closed, so the version change is already part of the
  // expected bytes.
  std::string bytes = read_text(path);
  for (bool timed : {false, true}) {
    auto opened = timed ? open_database_timed(path) : open_database(path);
    ASSERT_FALSE(opened);
    EXPECT_NE(opened.error().find(path), std::string::npos) << opened.error();
    EXPECT_NE(opened.error().find("newer version"), std::string::npos) << opened.error();
  }
  EXPECT_EQ(read_text(path), bytes);
  EXPECT_FALSE(fs::exists(path + "-wal"));
}

TEST_F(Database, ATransactionKeepsNothingUnlessCommitted) {
  auto db = open_database((root / "t.db").string());
  ASSERT_TRUE(db);
  // Counts through the same connection, which would also see uncommitted rows, so it is called
  // only after each transaction's block has ended.
  auto count = [&] {
    Statement s(*db, "SELECT COUNT(*) FROM canvases");
    s.step();
    return s.column_int(0);
  };
  {
    Transaction transaction(*db);
    ASSERT_FALSE(transaction.error());
    ASSERT_TRUE(db->exec("INSERT INTO canvases (id, title, description, elements, app_state, created_at, updated_at) VALUES ('c_1','t',NULL,'[]','{}','a','b')"));
    // A second statement fails: the first must not stay behind.
    ASSERT_FALSE(db->exec("INSERT INTO canvases (id, title, description, elements, app_state, created_at, updated_at) VALUES ('c_1','again',NULL,'[]','{}','a','b')"));
  }
  EXPECT_EQ(count(), 0);
  {
    Transaction transaction(*db);
    ASSERT_TRUE(db->exec("INSERT INTO canvases (id, title, description, elements, app_state, created_at, updated_at) VALUES ('c_2','t',NULL,'[]','{}','a','b')"));
    ASSERT_TRUE(transaction.commit());
  }
  // Only `c_2` was committed.
  EXPECT_EQ(count(), 1);
}

TEST(Statement, TextBoundFromATemporaryIsCopied) {
  Connection db = open_raw(":memory:");
  ASSERT_TRUE(db.exec("CREATE TABLE t (x TEXT)"));
  Statement insert(db, "INSERT INTO t VALUES (?1)");
  // At 101 characters the text is too long for a string's inline buffer, so it lives on the heap
  // and is freed at the end of this line.
  insert.bind(1, std::string(100, 'a') + "b");  // gone before the step
  std::string reuse(101, 'z');  // likely to take the freed memory
  ASSERT_TRUE(insert.run());
  Statement read(db, "SELECT x FROM t");
  ASSERT_EQ(read.step(), Statement::Step::Row);
  EXPECT_EQ(read.column_text(0).value_or(""), std::string(100, 'a') + "b");
}

class DatabaseLimits : public StoreTest {
 protected:
  std::string create() {
    Answer created = create_canvas(db(), "t");
    EXPECT_TRUE(created);
    // The answer starts with `{"id":"`, which is 7 characters. For `{"id":"c_1"` the closing quote
    // is at 10, so 10 - 7 = 3 characters are taken: `c_1`.
    return created->substr(7, created->find('"', 7) - 7);
  }
};

TEST_F(DatabaseLimits, AFullDiskFailsTheSaveAndKeepsTheOldRow) {
  std::string id = create();
  // Members are in sorted order and need no repair, so the column can later be compared with this
  // text byte for byte.
  const std::string stored = R"([{"id":"a","type":"text"}])";
  ASSERT_TRUE(save_canvas(db(), id, stored, "{}"));
  // Cap the file at its current size: the engine then reports a full disk.
  sql("PRAGMA max_page_count = " + scalar("PRAGMA page_count"));
  // About 1 MiB of text, far more than the free space in the existing pages can hold, so the save
  // has to ask for new ones.
  std::string big = R"([{"id":"a","text":")" + std::string(1 << 20, 'z') + R"(","type":"text"}])";
  Answer saved = save_canvas(db(), id, big, "{}");
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "database or disk is full");
  EXPECT_EQ(scalar("SELECT elements FROM canvases"), stored);
  EXPECT_EQ(scalar("PRAGMA integrity_check"), "ok");
}

TEST_F(DatabaseLimits, AReadOnlyDatabaseRefusesWritesWithTheEngineText) {
  // The drawing is made through the writable connection first, as the read-only one could not add
  // it.
  std::string id = create();
  // Opening for writing refuses a file it could only read.
  EXPECT_EQ(open_database("file:" + db_path + "?mode=ro").error(), "could not open file: the file cannot be written");
  auto ro = open_database_read_only(db_path);
  ASSERT_TRUE(ro) << ro.error();
  Answer renamed = update_canvas_title(*ro, id, "changed");
  ASSERT_FALSE(renamed);
  EXPECT_EQ(renamed.error(), "attempt to write a readonly database");
  // Reads still work on this connection, and the title is the one from before the refused change.
  EXPECT_NE(list_canvases(*ro)->find(R"("title":"t")"), std::string::npos);
  // Reading the sync settings makes no device id it could not keep.
  auto device = sync_device_id(*ro);
  ASSERT_TRUE(device) << device.error();
  EXPECT_EQ(*device, "");
}

}  // namespace
}  // namespace skevo
