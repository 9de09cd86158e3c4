/*
 * Runs the saved-library and personal-library commands by name with JSON arguments and compares
 * their JSON answers as exact text. Where an answer shows too little, a test reads or changes the
 * tables with SQL. The tests count on starting with empty tables, so each one saves the rows it
 * needs before it lists, replaces or removes them.
 */
#include "store/libraries.hpp"

#include <gtest/gtest.h>

#include "host/command_test_support.hpp"

namespace skevo {
namespace {

using testing::CommandTest;

class Libraries : public CommandTest {};

// Builds one catalogue entry: entry("a", "1") has the name "Name a", the source
// "a/a.excalidrawlib" and the update date "1". Nothing is escaped, so ids must be plain text.
// `extra` lands just before the closing brace and therefore has to begin with a comma.
std::string entry(const std::string& id, const std::string& updated, const std::string& extra = "") {
  return R"({"id":")" + id + R"(","name":"Name )" + id +
         R"(","description":"d","authors":[{"name":"A","url":"u"}],"source":"a/)" + id +
         R"(.excalidrawlib","preview":"a/p.png","created":"2022-01-01","updated":")" + updated +
         R"(","version":1,"item_names":["one"])" + extra + "}";
}

TEST_F(Libraries, SaveNewThenListShowsItWithoutContent) {
  // The content, the fetch time and the unknown member sent here must not be stored: the list
  // below shows empty items and a null fetched_at.
  ok("save_library", R"({"library":)" + entry("lib1", "2023-01-05", R"(,"items":[1],"fetched_at":"x","extra":1)") + "}");
  EXPECT_EQ(ok("get_saved_libraries"),
            R"([{"id":"lib1","name":"Name lib1","description":"d","authors":[{"name":"A","url":"u"}],)"
            R"("source":"a/lib1.excalidrawlib","preview":"a/p.png","created":"2022-01-01","updated":"2023-01-05",)"
            R"("version":1,"item_names":["one"],"items":[],"fetched_at":null}])");
}

TEST_F(Libraries, SavingAgainReplacesCatalogueMembersAndKeepsContent) {
  ok("save_library", R"({"library":)" + entry("lib1", "2023-01-05") + "}");
  ok("save_library_content", R"({"id":"lib1","itemNames":["x"],"items":[{"status":"published","id":"i"}]})");
  // Remembered so that the list at the end can prove that the second save left the fetch time
  // alone.
  std::string fetched = scalar("SELECT fetched_at FROM libraries");
  EXPECT_EQ(fetched.size(), 24u);
  std::string again = entry("lib1", "2024-02-01");
  // 11 is the length of "version":1 with its quotes, so the comma after it stays in place.
  again.replace(again.find(R"("version":1)"), 11, R"("version":7)");
  ok("save_library", R"({"library":)" + again + "}");
  std::string list = ok("get_saved_libraries");
  EXPECT_NE(list.find(R"("updated":"2024-02-01","version":7,"item_names":["one"],"items":[{"id":"i","status":"published"}],"fetched_at":")" + fetched + "\"}"),
            std::string::npos)
      << list;
}

TEST_F(Libraries, ListIsLatestUpdatedFirst) {
  // The older entry is saved first, so a list in order of insertion would fail.
  ok("save_library", R"({"library":)" + entry("old", "2023-01-05") + "}");
  ok("save_library", R"({"library":)" + entry("new", "2024-02-01") + "}");
  std::string list = ok("get_saved_libraries");
  EXPECT_LT(list.find(R"("id":"new")"), list.find(R"("id":"old")"));
}

TEST_F(Libraries, ContentForAnUnknownIdCreatesNothingAndNullReadsBackAsNull) {
  EXPECT_EQ(err("save_library_content", R"({"id":"ghost","itemNames":[],"items":[]})"), "no saved library with id ghost");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM libraries"), "0");
  ok("save_library", R"({"library":)" + entry("lib1", "2023") + "}");
  // An explicit null is accepted and kept, unlike content that was never saved, which reads as an
  // empty list.
  ok("save_library_content", R"({"id":"lib1","itemNames":null,"items":null})");
  EXPECT_EQ(scalar("SELECT items FROM libraries"), "null");
  EXPECT_NE(ok("get_saved_libraries").find(R"("item_names":null,"items":null)"), std::string::npos);
}

TEST_F(Libraries, LibraryConversionErrors) {
  struct Case {
    std::string library;
    std::string reason;
  };
  std::string no_version = entry("x", "2023");
  // 12 characters here, one more than in the replacements below: the comma goes too, or the text
  // would no longer be JSON.
  no_version.replace(no_version.find(R"("version":1,)"), 12, "");
  std::string text_version = entry("x", "2023");
  text_version.replace(text_version.find(R"("version":1)"), 11, R"("version":"1")");
  std::string big_version = entry("x", "2023");
  // 2147483648 is one more than the largest signed 32-bit number.
  big_version.replace(big_version.find(R"("version":1)"), 11, R"("version":2147483648)");
  std::string float_version = entry("x", "2023");
  float_version.replace(float_version.find(R"("version":1)"), 11, R"("version":1.5)");
  const Case cases[] = {
      {no_version, "missing field `version`"},
      {R"({"id":"x"})", "missing field `name`"},
      {text_version, "member `version`: expected a whole number from -2147483648 to 2147483647"},
      {big_version, "member `version`: expected a whole number from -2147483648 to 2147483647"},
      {float_version, "member `version`: expected a whole number from -2147483648 to 2147483647"},
      {entry("x", "2023", R"(,"fetched_at":5)"), "member `fetched_at`: expected a string or null"},
      {entry("x", "2023", R"(,"id":"y")"), "member `id` is given twice"},
      {"[\"x\",\"n\"]", "expected an object with the members of a saved library"},
      {"7", "expected an object with the members of a saved library"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(err("save_library", R"({"library":)" + c.library + "}"),
              "invalid args `library` for command `save_library`: " + c.reason);
  }
  // None of the refused entries may leave a row behind.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM libraries"), "0");
}

TEST_F(Libraries, ArrayFormIsAcceptedInMemberOrder) {
  // Without keys the position decides: id, name, description, authors, source, preview, created,
  // updated, version, item names.
  ok("save_library", R"({"library":["arr","N","D",[],"s","p","c","u",-3,["n"]]})");
  EXPECT_NE(ok("get_saved_libraries").find(R"("id":"arr","name":"N","description":"D","authors":[],"source":"s","preview":"p","created":"c","updated":"u","version":-3)"),
            std::string::npos);
}

TEST_F(Libraries, RemoveDeletesOnlyThatLibrary) {
  ok("save_library", R"({"library":)" + entry("a", "1") + "}");
  ok("save_library", R"({"library":)" + entry("b", "2") + "}");
  EXPECT_EQ(ok("remove_saved_library", R"({"id":"a"})"), "null");
  // Removing an id that is not there is no error and answers like a real removal.
  EXPECT_EQ(ok("remove_saved_library", R"({"id":"never"})"), "null");
  EXPECT_EQ(scalar("SELECT group_concat(id) FROM libraries"), "b");
}

TEST_F(Libraries, MalformedStoredLibraryJsonReadsAsEmptyArrays) {
  // Written with SQL to get broken JSON into authors, item_names and items. The values go by
  // position, so a change in the order of the table's columns breaks these two inserts.
  sql("INSERT INTO libraries VALUES ('m','n','d','{bad','s','p','c','u',2,'nope','[1,',NULL)");
  // A blob where the name should be text drops this row from the list, while the row above is
  // still answered.
  sql("INSERT INTO libraries VALUES ('bad',x'00','d','[]','s','p','c','u',2,'[]','[]',NULL)");
  EXPECT_EQ(ok("get_saved_libraries"),
            R"([{"id":"m","name":"n","description":"d","authors":[],"source":"s","preview":"p","created":"c",)"
            R"("updated":"u","version":2,"item_names":[],"items":[],"fetched_at":null}])");
}

TEST_F(Libraries, PersonalLibraryIsOneRowReplacedOnEveryWrite) {
  EXPECT_EQ(ok("get_user_library"), "[]");
  EXPECT_EQ(ok("set_user_library", R"({"items":[]})"), "null");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM user_library"), "1");
  EXPECT_EQ(ok("get_user_library"), "[]");
  ok("set_user_library", R"({"items":[{"id":"i1","status":"unpublished","elements":[{"y":1,"x":2}]}]})");
  EXPECT_EQ(ok("get_user_library"), R"([{"elements":[{"x":2,"y":1}],"id":"i1","status":"unpublished"}])");
  // Valid JSON that is not a list, and below it text that is not JSON at all, both read as an
  // empty library.
  sql("UPDATE user_library SET items = '{\"not\":\"a list\"}'");
  EXPECT_EQ(ok("get_user_library"), "[]");
  sql("UPDATE user_library SET items = 'garbage'");
  EXPECT_EQ(ok("get_user_library"), "[]");
  EXPECT_FALSE(call("set_user_library", R"({"items":{}})"));
}

TEST_F(Libraries, SecondPersonalLibraryRowIsImpossible) {
  // Goes past the commands to the table, since set_user_library takes no id: the row is refused by
  // the table's own CHECK.
  auto connection = state->connection.lock();
  auto done = (*connection).exec("INSERT INTO user_library (id, items) VALUES (2, '[]')");
  ASSERT_FALSE(done);
  EXPECT_NE(done.error().find("CHECK constraint failed"), std::string::npos);
}

}  // namespace
}  // namespace skevo
