/*
 * Runs the import of saved libraries against a real store and checks both the rows and whether the
 * file is still there, since the import itself returns nothing. The cases cover a full import, an
 * empty array, refused input, a table already in use and a failure halfway. The last case goes
 * through the startup path instead of calling the import directly.
 */
#include "store/legacy_import.hpp"

#include <gtest/gtest.h>

#include "store/db_location.hpp"
#include "store/test_support.hpp"

namespace fs = std::filesystem;

namespace skevo {
namespace {

using testing::StoreTest;
using testing::write_text;

std::string entry(const std::string& id) {
  // The authors keys stand out of order so that a test can see them sorted by canonicalization.
  // The items and fetched_at values are there to show that the import drops them.
  return R"({"id":")" + id +
         R"(","name":"N","description":"D","authors":[{"z":1,"a":2}],"source":"s","preview":"p",)"
         R"("created":"c","updated":"u","version":3,"item_names":["i"],"items":[{"id":"kept?"}],)"
         R"("fetched_at":"2020-01-01T00:00:00.000Z","unknown":true})";
}

class LegacyImport : public StoreTest {
 protected:
  fs::path file() { return data_dir() / "saved_libraries.json"; }
  void import() {
    auto connection = state->connection.lock();
    import_legacy_libraries(*connection, data_dir());
  }
};

TEST_F(LegacyImport, ValidEntriesAreImportedWithoutContentAndTheFileIsDeleted) {
  // The second "a" meets INSERT OR IGNORE, so the three entries give two rows.
  write_text(file(), " [" + entry("a") + "," + entry("b") + "," + entry("a") + "]\n");
  import();
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_EQ(scalar("SELECT group_concat(id || ':' || authors || ':' || items || ':' || ifnull(fetched_at,'NULL'), ' ') "
                   "FROM (SELECT * FROM libraries ORDER BY id)"),
            R"(a:[{"a":2,"z":1}]:[]:NULL b:[{"a":2,"z":1}]:[]:NULL)");
}

TEST_F(LegacyImport, EmptyArrayImportsNothingAndDeletesTheFile) {
  write_text(file(), "[]");
  import();
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM libraries"), "0");
}

TEST_F(LegacyImport, InvalidFilesAndNonEmptyTablesLeaveEverythingAsItWas) {
  std::string no_version = entry("x");
  no_version.replace(no_version.find(R"("version":3,)"), 12, "");
  // The first text has a valid entry before the broken one, which shows that entries are all
  // parsed before the first insert.
  const std::string invalid[] = {
      "[" + entry("ok") + "," + no_version + "]",
      "{\"library\":" + entry("x") + "}",
      "[" + entry("x") + "] trailing",
      "[\"\xff\"]",
  };
  for (const auto& text : invalid) {
    write_text(file(), text);
    import();
    EXPECT_TRUE(fs::exists(file())) << text;
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM libraries"), "0") << text;
  }
  // Every other column has a default, so an id is enough to make the count 1 and stop the import.
  sql("INSERT INTO libraries (id) VALUES ('already')");
  write_text(file(), "[" + entry("new") + "]");
  import();
  EXPECT_TRUE(fs::exists(file()));
  EXPECT_EQ(scalar("SELECT group_concat(id) FROM libraries"), "already");
}

TEST_F(LegacyImport, AFailingInsertKeepsNoEntryAndTheFile) {
  // An injected failure on the second entry, after the first was inserted.
  sql("CREATE TRIGGER refuse_b BEFORE INSERT ON libraries WHEN NEW.id = 'b' BEGIN SELECT RAISE(ABORT, 'injected'); END");
  write_text(file(), "[" + entry("a") + "," + entry("b") + "," + entry("c") + "]");
  import();
  EXPECT_TRUE(fs::exists(file()));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM libraries"), "0");

  // The file left behind is the retry: with the trigger gone, the same text imports in full.
  sql("DROP TRIGGER refuse_b");
  import();
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_EQ(scalar("SELECT group_concat(id) FROM (SELECT id FROM libraries ORDER BY id)"), "a,b,c");
}

TEST_F(LegacyImport, StartupRunsTheImportOnTheOpenedDatabase) {
  write_text(file(), "[" + entry("from-file") + "]");
  auto opened = open_startup_database();
  ASSERT_TRUE(opened) << opened.error();
  Statement s(opened->connection, "SELECT id FROM libraries");
  ASSERT_EQ(s.step(), Statement::Step::Row);
  EXPECT_EQ(s.column_text(0).value_or(""), "from-file");
  EXPECT_FALSE(fs::exists(file()));
}

}  // namespace
}  // namespace skevo
