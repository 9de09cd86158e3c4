#include "store/database.hpp"

#include <gtest/gtest.h>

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
  EXPECT_EQ(tables(*db), "canvases,libraries,user_library");
  Statement mode(*db, "PRAGMA journal_mode");
  mode.step();
  EXPECT_EQ(mode.column_text(0).value_or(""), "wal");
}

TEST_F(Database, ReopeningKeepsRows) {
  std::string path = (root / "keep.db").string();
  {
    auto db = open_database(path);
    ASSERT_TRUE(db->exec("INSERT INTO canvases VALUES ('c_1','t',NULL,'[]','{}','a','b')"));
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
  EXPECT_EQ(not_db.error(), "could not initialize schema: file is not a database");
  EXPECT_EQ(read_text(text_file), content);

  fs::path blocker = root / "blocker";
  write_text(blocker, "x");
  auto no_dir = open_database((blocker / "sub" / "x.db").string());
  ASSERT_FALSE(no_dir);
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
  auto holder = testing::hold_exclusive_lock(path);
  auto start = std::chrono::steady_clock::now();
  auto result = open_database_timed(path, std::chrono::milliseconds(1500));
  auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "timed out");
  EXPECT_GE(waited, std::chrono::milliseconds(1400));
  EXPECT_LT(waited, std::chrono::seconds(4));
}

class DatabaseLimits : public StoreTest {};

TEST_F(DatabaseLimits, AFullDiskFailsTheSaveAndKeepsTheOldRow) {
  std::string created = ok("create_canvas", R"({"title":"t"})");
  std::string id = created.substr(7, created.find('"', 7) - 7);
  ok("save_canvas", R"({"id":")" + id + R"(","elements":[1,2,3],"appState":{}})");
  // Cap the file at its current size: the engine then reports a full disk.
  sql("PRAGMA max_page_count = " + scalar("PRAGMA page_count"));
  std::string big = "[\"" + std::string(1 << 20, 'z') + "\"]";
  std::string error = err("save_canvas", R"({"id":")" + id + R"(","elements":)" + big + R"(,"appState":{}})");
  EXPECT_EQ(error, "database or disk is full");
  EXPECT_EQ(scalar("SELECT elements FROM canvases"), "[1,2,3]");
  EXPECT_EQ(scalar("PRAGMA integrity_check"), "ok");
}

TEST_F(DatabaseLimits, AReadOnlyDatabaseRefusesWritesWithTheEngineText) {
  std::string created = ok("create_canvas", R"({"title":"t"})");
  std::string id = created.substr(7, created.find('"', 7) - 7);
  auto ro = open_database("file:" + db_path + "?mode=ro");
  ASSERT_TRUE(ro) << ro.error();
  DbState readonly(db_path, std::move(*ro));
  CommandContext context{readonly};
  Answer answer = dispatch(context, "update_canvas_title", R"({"id":")" + id + R"(","title":"changed"})");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "attempt to write a readonly database");
  EXPECT_NE(dispatch(context, "list_canvases", "{}")->find(R"("title":"t")"), std::string::npos);
}

}  // namespace
}  // namespace skevo
