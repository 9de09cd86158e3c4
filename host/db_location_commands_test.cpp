/*
 * Checks how the database file is chosen, at startup and while running. At startup db_config.json
 * is parsed, its path is tried, and the default file is used when that path cannot be; the
 * resulting path, connection and status go into a DbState, from which get_db_info reports problems
 * and warnings. The StartupDatabase tests open the database themselves in a fresh data folder,
 * while the DbLocationCommands tests begin with one already open and switch it through
 * set_db_config. Files that cannot be used, and the settings naming them, are expected to keep
 * their exact contents.
 */
#include "store/db_location.hpp"

#include <gtest/gtest.h>

#include "host/command_test_support.hpp"
#include "store/backups.hpp"
#include "store/canvases.hpp"

namespace fs = std::filesystem;

namespace skevo {
namespace {

using testing::read_text;
using testing::CommandTest;
using testing::TempDataDir;
using testing::write_text;

// Space around the object and unknown members are accepted, and a missing local_path means the
// same as null. A repeated local_path is refused, unlike command arguments, where the last
// duplicate wins.
TEST(DbConfigFile, ParsingRules) {
  struct Case {
    const char* text;
    bool ok;
    std::optional<std::string> local_path;
  };
  const Case cases[] = {
      {" {\"local_path\": \"/x/y.db\"} \n", true, "/x/y.db"},
      {"{\"local_path\": null}", true, std::nullopt},
      {"{}", true, std::nullopt},
      {"{\"other\": 1, \"local_path\": \"a\"}", true, "a"},
      {"{\"local_path\": \"a\", \"local_path\": \"b\"}", false, std::nullopt},
      {"{\"local_path\": 5}", false, std::nullopt},
      {"{\"local_path\": \"a\"} x", false, std::nullopt},
      {"", false, std::nullopt},
      {"[\"a\"]", false, std::nullopt},
  };
  for (const Case& c : cases) {
    auto config = parse_db_config(c.text);
    EXPECT_EQ(config.ok(), c.ok) << c.text;
    // The path is compared only for texts that parse; in the refused rows nullopt is just a
    // filler.
    if (config) {
      EXPECT_EQ(config->local_path, c.local_path) << c.text;
    }
  }
}

TEST(DbConfigFile, WrittenPrettyWithoutTrailingNewline) {
  EXPECT_EQ(format_db_config(DbConfig{}), "{\n  \"local_path\": null\n}");
  // Every backslash and quote of the path gains a backslash in the file: the path's \" is written
  // as \\\". The second level of escaping seen here belongs to the C++ literal.
  EXPECT_EQ(format_db_config(DbConfig{"C:\\Users\\me\\\"d\".db"}), "{\n  \"local_path\": \"C:\\\\Users\\\\me\\\\\\\"d\\\".db\"\n}");
}

// Gives each test a data folder of its own but opens nothing, so a test can put files in place
// before the first start.
class StartupDatabase : public TempDataDir {
 protected:
  fs::path config() { return data_dir() / "db_config.json"; }
  std::string default_path() { return (data_dir() / "skevo.db").string(); }
};

TEST_F(StartupDatabase, FirstStartCreatesTheDefaultDatabase) {
  // Not even the data folder exists yet; opening the default database has to create it.
  EXPECT_FALSE(fs::exists(data_dir()));
  auto opened = open_startup_database();
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(opened->path, default_path());
  EXPECT_TRUE(fs::exists(default_path()));
  // No config file is written for the default: its absence already means the default location.
  EXPECT_FALSE(fs::exists(config()));
}

TEST_F(StartupDatabase, ConfiguredPathIsOpenedTrimmed) {
  fs::path chosen = root / "elsewhere" / "mine.db";
  // The folder has to exist beforehand, because startup does not create folders for a configured
  // path.
  fs::create_directories(chosen.parent_path());
  write_text(config(), "{\"local_path\": \"  " + chosen.string() + " \"}");
  auto opened = open_startup_database();
  ASSERT_TRUE(opened);
  // The spaces around the path in the setting are not part of the file name.
  EXPECT_EQ(opened->path, chosen.string());
  EXPECT_TRUE(fs::exists(chosen));
  EXPECT_FALSE(opened->status.location_warning);
}

TEST_F(StartupDatabase, AConfiguredFileInAMissingFolderIsNotMadeAndStaysConfigured) {
  fs::path unmounted = root / "media" / "usb" / "drawings.db";
  std::string setting = "{\"local_path\": \"" + unmounted.string() + "\"}";
  write_text(config(), setting);
  ::testing::internal::CaptureStderr();
  auto opened = open_startup_database();
  ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->path, default_path());
  // Looks at the topmost missing folder, so creating any part of the path would be noticed.
  EXPECT_FALSE(fs::exists(root / "media"));
  // The setting must survive the fallback, or the next start would have nothing to try again.
  EXPECT_EQ(read_text(config()), setting);
  EXPECT_EQ(*opened->status.location_warning,
            "The database " + unmounted.string() + " could not be used (its folder " +
                unmounted.parent_path().string() + " does not exist). Drawings are kept in the default database for "
                "this run; " + unmounted.string() + " is tried again at the next start.");

  // Once the folder is back, the next start uses the file again.
  fs::create_directories(unmounted.parent_path());
  // The drawing file itself has never existed, so it is the folder alone that decides whether the
  // configured path is used.
  auto again = open_startup_database();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->path, unmounted.string());
}

TEST_F(StartupDatabase, UnavailableConfiguredPathWarnsKeepsTheSettingAndFallsBack) {
  fs::path bad = root / "not-a-db.txt";
  write_text(bad, "plain text that is certainly not an sqlite database file at all");
  // Written on one line with an extra member, while format_db_config spreads its output over
  // several lines, so any rewrite of the setting would show in the comparison below.
  std::string setting = "{\"local_path\": \"" + bad.string() + "\", \"extra\": true}";
  write_text(config(), setting);
  ::testing::internal::CaptureStderr();
  auto opened = open_startup_database();
  std::string warnings = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->path, default_path());
  // Compares all of stderr, so the warning must appear once and nothing else beside it.
  EXPECT_EQ(warnings, "warning: configured database at " + bad.string() +
                          " is unavailable (could not initialize schema: file is not a database); "
                          "falling back to the default location\n");
  EXPECT_EQ(read_text(config()), setting);
  // The same reason also goes into the status, from where get_db_info can show it in the window.
  EXPECT_NE(opened->status.location_warning->find("could not initialize schema: file is not a database"),
            std::string::npos);
  // The file may be someone's document named by mistake; a failed attempt must not write a schema
  // into it.
  EXPECT_EQ(read_text(bad), "plain text that is certainly not an sqlite database file at all");
}

TEST_F(StartupDatabase, ConfiguredPathThatHangsFallsBackAfterTheTimeout) {
  fs::path held = root / "share.db";
  // Kept in a local variable so that the lock lasts through the attempt to open the file.
  auto holder = testing::hold_exclusive_lock(held.string());
  std::string setting = "{\"local_path\": \"" + held.string() + "\"}";
  write_text(config(), setting);
  ::testing::internal::CaptureStderr();
  auto opened = open_startup_database();
  std::string warnings = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(opened);
  // Only the default path proves the fallback here, since the configured file exists and is merely
  // locked.
  EXPECT_EQ(opened->path, default_path());
  // The lock wait and the open limit are both 5 s: either text may win.
  EXPECT_EQ(warnings.rfind("warning: configured database at " + held.string() + " is unavailable (", 0), 0u) << warnings;
  EXPECT_EQ(read_text(config()), setting);
}

TEST_F(StartupDatabase, MalformedConfigIsIgnoredSilentlyAndLeftAlone) {
  // One value of the wrong type, one text that is not JSON, and one blank path, which parses but
  // names no file.
  const char* texts[] = {"{\"local_path\": 42}", "{not json", "{\"local_path\": \"   \"}"};
  for (const char* text : texts) {
    write_text(config(), text);
    ::testing::internal::CaptureStderr();
    // From the second round on, this opens the default database the first round created.
    auto opened = open_startup_database();
    // Unlike a path that cannot be opened, a config that yields no path gives no warning.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->path, default_path());
    EXPECT_EQ(read_text(config()), text);
  }
}

TEST_F(StartupDatabase, ADamagedDefaultIsLeftAsItIsAndEveryDataCommandSaysWhy) {
  fs::create_directories(data_dir());
  // The first 16 bytes, 15 letters and a NUL, are SQLite's file signature, so the file looks like
  // a database until its contents are read. The NUL is added separately because a string built
  // from a literal would stop at it.
  std::string damaged = std::string("SQLite format 3") + '\0' + std::string(4000, '\x7f');
  write_text(default_path(), damaged);
  ::testing::internal::CaptureStderr();
  auto opened = open_startup_database();
  ::testing::internal::GetCapturedStderr();
  // Opening still succeeds as a result; the failure is carried in status.problem, so the app can
  // start and explain it.
  ASSERT_TRUE(opened);
  std::string problem = "Skevo cannot open its database " + default_path() + ": could not initialize schema: ";
  ASSERT_TRUE(opened->status.problem);
  EXPECT_EQ(opened->status.problem->rfind(problem, 0), 0u) << *opened->status.problem;
  EXPECT_EQ(read_text(default_path()), damaged);

  // The connection is moved out of opened, but the status is not, since the checks below still
  // read it.
  DbState state(opened->path, std::move(opened->connection), opened->status);
  CommandContext context{state};
  EXPECT_EQ(dispatch(context, "list_canvases", "{}").error(), *opened->status.problem);
  // A backup is refused with the same text, so the damaged file is not copied over as if it were
  // good.
  EXPECT_EQ(dispatch(context, "create_backup", "{}").error(), *opened->status.problem);
  // get_db_info has to keep answering here, as it is what tells the window about the problem.
  EXPECT_NE(dispatch(context, "get_db_info", "{}")->find(R"("problem":"Skevo cannot open its database )"),
            std::string::npos);

  // Another file is chosen: the app works on it, and the damaged one is untouched.
  std::string other = (root / "new.db").string();
  // A successful switch replaces the connection and clears the problem, so data commands work
  // again without a restart.
  ASSERT_TRUE(dispatch(context, "set_db_config", R"({"config":{"local_path":")" + other + R"("}})"));
  EXPECT_EQ(*dispatch(context, "list_canvases", "{}"), "[]");
  EXPECT_NE(dispatch(context, "get_db_info", "{}")->find(R"("problem":null,"read_only":null)"), std::string::npos);
  EXPECT_EQ(read_text(default_path()), damaged);
  // Neither the refused backup nor the switch created the backups folder.
  EXPECT_FALSE(fs::exists(data_dir() / "backups"));
}

TEST_F(StartupDatabase, ADailyBackupThatFailsIsToldAndTheAppStartsAllTheSame) {
  fs::create_directories(data_dir());
  // A plain file under the folder's name makes creating the folder fail.
  write_text(data_dir() / "backups", "a file where the folder belongs");
  auto opened = open_startup_database();
  ASSERT_TRUE(opened);
  DbState state(opened->path, std::move(opened->connection), opened->status);
  ::testing::internal::CaptureStderr();
  // The daily backup is a call separate from opening, so its failure cannot stop a start; it only
  // leaves a warning in the state's status.
  run_daily_backup(state);
  ::testing::internal::GetCapturedStderr();
  // The warning is copied out, and the lock on the status is released at the end of this
  // statement, before the commands below need the status.
  auto warning = state.status.lock()->backup_warning;
  ASSERT_TRUE(warning);
  EXPECT_EQ(warning->rfind("The daily backup of " + default_path() + " was not made (", 0), 0u);
  CommandContext context{state};
  EXPECT_NE(dispatch(context, "get_db_info", "{}")->find(R"("warnings":["The daily backup of )"), std::string::npos);

  // Made on request once the folder can be, the warning goes.
  fs::remove(data_dir() / "backups");
  ASSERT_TRUE(dispatch(context, "create_backup", "{}"));
  EXPECT_NE(dispatch(context, "get_db_info", "{}")->find(R"("warnings":[])"), std::string::npos);
}

TEST_F(StartupDatabase, AFileThatCanOnlyBeReadOpensForReading) {
  std::string path = (root / "read-only.db").string();
  {
    // The inner block closes this writing connection before the file is opened again for reading.
    auto made = open_database(path);
    ASSERT_TRUE(made);
    ASSERT_TRUE(create_canvas(*made, "Readable"));
  }
  auto reading = open_database_read_only(path);
  ASSERT_TRUE(reading) << reading.error();
  EXPECT_NE(list_canvas_summaries(*reading)->find("Readable"), std::string::npos);
  // The file itself could be written; the refusal is SQLite's own and comes from how the
  // connection was opened.
  EXPECT_EQ(create_canvas(*reading, "x").error(), "attempt to write a readonly database");
  // Opening for reading does not create a missing file, it fails.
  EXPECT_FALSE(open_database_read_only((root / "missing.db").string()));
}

class DbLocationCommands : public CommandTest {
 protected:
  fs::path config() { return data_dir() / "db_config.json"; }
  std::string default_path() { return (data_dir() / "skevo.db").string(); }
};

TEST_F(DbLocationCommands, GetDbConfigReportsTheStoredSetting) {
  // With no config file the setting reads as null, not as an error.
  EXPECT_EQ(ok("get_db_config"), R"({"local_path":null})");
  write_text(config(), "{\"local_path\": \"/a b\"}");
  EXPECT_EQ(ok("get_db_config"), R"({"local_path":"/a b"})");
  write_text(config(), "{broken");
  // The command reports a broken config that startup passes over in silence.
  EXPECT_FALSE(err("get_db_config").empty());
  fs::remove(config());
  // A folder under the config's name can be found but not read as a file, so the system's error
  // text is the answer.
  fs::create_directories(config());
  EXPECT_EQ(err("get_db_config"), "Is a directory");
}

TEST_F(DbLocationCommands, GetDbInfoComparesTheCurrentPathWithTheDefault) {
  EXPECT_EQ(ok("get_db_info"), R"({"local_path":null,"current_path":")" + db_path + R"(","is_default":true,"problem":null,"read_only":null,"warnings":[]})");
  // Only the file on disk changes, so the open database stays the same. is_default still turns
  // from true to false, so the flag depends on the stored setting and not on the current path
  // alone.
  write_text(config(), "{\"local_path\": \"/elsewhere.db\"}");
  EXPECT_EQ(ok("get_db_info"),
            R"({"local_path":"/elsewhere.db","current_path":")" + db_path + R"(","is_default":false,"problem":null,"read_only":null,"warnings":[]})");
}

TEST_F(DbLocationCommands, SetDbConfigSwitchesToTheTrimmedPathAndStoresItAsReceived) {
  ok("create_canvas", R"({"title":"in the old store"})");
  fs::path chosen = root / "new" / "dir" / "chosen.db";
  // The folders new/dir do not exist yet: this command creates them, whereas startup refuses a
  // path whose folder is missing.
  std::string answer = ok("set_db_config", R"({"config":{"local_path":"  )" + chosen.string() + R"( "}})");
  EXPECT_EQ(answer, R"({"local_path":"  )" + chosen.string() + R"( ","current_path":")" + chosen.string() +
                        R"(","is_default":false,"problem":null,"read_only":null,"warnings":[]})");
  EXPECT_EQ(read_text(config()), "{\n  \"local_path\": \"  " + chosen.string() + " \"\n}");
  EXPECT_TRUE(fs::exists(chosen));
  // The canvas from the old store is not carried over; a switch opens the other file as it is.
  EXPECT_EQ(ok("list_canvases"), "[]");
  EXPECT_EQ(ok("get_db_info"), answer);
}

TEST_F(DbLocationCommands, BlankOrNullLocationMeansTheDefault) {
  std::string answer = ok("set_db_config", R"({"config":{"local_path":"   "}})");
  // The blank text is stored and reported as received, yet it selects the default file.
  EXPECT_EQ(answer, R"({"local_path":"   ","current_path":")" + default_path() + R"(","is_default":true,"problem":null,"read_only":null,"warnings":[]})");
  EXPECT_EQ(ok("get_db_info"), answer);
  EXPECT_EQ(read_text(config()), "{\n  \"local_path\": \"   \"\n}");
  // A config object without local_path counts as null.
  EXPECT_EQ(ok("set_db_config", R"({"config":{}})"),
            R"({"local_path":null,"current_path":")" + default_path() + R"(","is_default":true,"problem":null,"read_only":null,"warnings":[]})");
  EXPECT_EQ(ok("set_db_config", R"({"config":{"local_path":null}})"),
            R"({"local_path":null,"current_path":")" + default_path() + R"(","is_default":true,"problem":null,"read_only":null,"warnings":[]})");
}

TEST_F(DbLocationCommands, OnlyAnAbsolutePathToAFileIsTakenAsTheLocation) {
  ok("create_canvas", R"({"title":"stays"})");
  // SQLite gives :memory: and file: names a meaning of their own, and a relative path would depend
  // on the working folder. The last two name a folder, with and without the closing slash.
  for (const std::string& location : {std::string(":memory:"), std::string("relative/skevo.db"),
                                      "file:" + (root / "uri.db").string(), std::string("file:///tmp/uri.db"), root.string(),
                                      root.string() + "/"}) {
    EXPECT_EQ(err("set_db_config", R"({"config":{"local_path":")" + location + R"("}})"),
              "the database location must be an absolute path to a file: " + location);
  }
  // Refused before anything is stored, so the next start is not affected either.
  EXPECT_FALSE(fs::exists(config()));
  EXPECT_FALSE(fs::exists(root / "uri.db"));
  EXPECT_NE(ok("list_canvases").find("stays"), std::string::npos);
}

TEST_F(DbLocationCommands, AFailedSwitchChangesNothing) {
  ok("create_canvas", R"({"title":"stays"})");
  fs::path bad = root / "bad.db";
  write_text(bad, "this is plainly text and not a database file; long enough for a header");
  std::string error = err("set_db_config", R"({"config":{"local_path":")" + bad.string() + R"("}})");
  EXPECT_EQ(error, "could not initialize schema: file is not a database");
  // The setting may be stored only after the new file has opened; otherwise a failed switch would
  // leave the next start with a path it cannot use.
  EXPECT_FALSE(fs::exists(config()));
  EXPECT_NE(ok("list_canvases").find("stays"), std::string::npos);
  EXPECT_NE(ok("get_db_info").find(R"("current_path":")" + db_path + "\""), std::string::npos);
}

}  // namespace
}  // namespace skevo
