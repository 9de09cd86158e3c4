/*
 * Drives dispatch from end to end: a command name and JSON argument text go in, the answer or
 * error text is compared, and SQL on the same database shows what was or was not written. The
 * fixture's helpers ok, err, call and scalar cover the plain cases. Tests that need dialogs or a
 * separate reader build their own CommandContext over the fixture's state and call dispatch
 * directly, so both routes work on one DbState and see each other's commits.
 */
#include "host/commands.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "host/command_test_support.hpp"

namespace skevo {
namespace {

using testing::CommandTest;

class Commands : public CommandTest {};

TEST_F(Commands, TableHasEveryCommandWithItsMode) {
  // The count is pinned, so adding or removing a command means changing it here too. Services are
  // left out of it.
  EXPECT_EQ(command_names().size(), 53u);
  EXPECT_EQ(command_mode("sync_now"), CommandMode::Apart);
  EXPECT_EQ(command_mode("sync_send"), CommandMode::Apart);
  EXPECT_EQ(command_mode("get_sync_state"), CommandMode::Apart);
  EXPECT_EQ(command_mode("sync_wait"), CommandMode::Apart);
  EXPECT_EQ(command_mode("save_files"), CommandMode::Inline);
  EXPECT_EQ(command_mode("select_local_db_path"), CommandMode::Task);
  EXPECT_EQ(command_mode("create_new_db_path"), CommandMode::Task);
  EXPECT_EQ(command_mode("save_canvas"), CommandMode::Inline);
  EXPECT_EQ(command_mode("load_canvas"), CommandMode::Read);
  EXPECT_EQ(command_mode("list_canvas_summaries"), CommandMode::Read);
  EXPECT_EQ(command_mode("nope"), std::nullopt);
  // Services are rows of the same registry but not commands.
  EXPECT_EQ(command_mode("fs.read_file"), std::nullopt);
  // A registry row without a body would be listed but could not run; the name is printed to show
  // which one.
  for (auto name : command_names()) EXPECT_TRUE(command_has_body(name)) << name;
}

// The window keeps reads apart: they run on a connection of their own and
// answer what is committed while a write holds the writer's connection.
TEST_F(Commands, ReadsKeptApartNeverWaitForAWrite) {
  // The answer opens with {"id":" which is 7 characters, so the id begins at index 7; the 21 is
  // the id's length.
  std::string id = ok("create_canvas", R"({"title":"Before"})").substr(7, 21);
  // Same state as the fixture, with no dialogs and reads_apart set, so load_canvas goes through
  // the reader connection.
  CommandContext apart{*state, nullptr, true};
  std::string args = R"({"id":")" + id + R"("})";
  {
    auto writer = state->connection.lock();  // a long save holds it
    // BEGIN IMMEDIATE takes SQLite's write lock at once, and the update stays uncommitted until
    // the COMMIT below.
    ASSERT_TRUE(writer->exec("BEGIN IMMEDIATE; UPDATE canvases SET title = 'During'"));
    // The read needs a thread of its own, because this one keeps the writer's lock for the whole
    // block.
    auto read = std::async(std::launch::async, [&] { return dispatch(apart, "load_canvas", args); });
    // A read that waited for the writer would never come back while it holds on.
    ASSERT_EQ(read.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    Answer answer = read.get();
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_NE(answer->find(R"("title":"Before")"), std::string::npos);
    ASSERT_TRUE(writer->exec("COMMIT"));
  }
  // The same read after the commit finds the new title, so the reader connection is not stuck on
  // an old snapshot.
  EXPECT_NE(dispatch(apart, "load_canvas", args)->find(R"("title":"During")"), std::string::npos);
}

// Each row is one refused call with its complete error text, so a change of wording shows up here.
// The rows go from an unknown command through missing keys and wrong types to a wrong member
// inside an object. Null is refused for an id but would be accepted for a version's name, and an
// array in place of the argument object is reported as a missing key.
TEST_F(Commands, RefusalsNameTheCommandTheKeyAndTheReason) {
  std::string id = ok("create_canvas", R"({"title":"t"})").substr(7, 21);
  struct Case {
    const char* command;
    std::string args;
    std::string error;
  };
  const Case cases[] = {
      {"drop_everything", "{}", "Command drop_everything not found"},
      {"save_canvas", R"({"id":"x","elements":[]})",
       "invalid args `appState` for command `save_canvas`: command save_canvas missing required key appState"},
      {"save_canvas", R"({"id":"x","elements":{},"appState":{}})",
       "invalid args `elements` for command `save_canvas`: expected an array"},
      {"load_canvas", R"({"id":5})", "invalid args `id` for command `load_canvas`: expected a string"},
      {"load_canvas", R"({"id":null})", "invalid args `id` for command `load_canvas`: expected a string"},
      {"load_canvas_version", R"({"id":"x","version_id":1.5})",
       "invalid args `version_id` for command `load_canvas_version`: expected a whole number"},
      {"save_canvas_version", R"({"id":"x"})",
       "invalid args `name` for command `save_canvas_version`: command save_canvas_version missing required key name"},
      {"save_canvas_version", R"({"id":"x","name":3})",
       "invalid args `name` for command `save_canvas_version`: expected a string or null"},
      {"create_canvas", R"(["t"])",
       "invalid args `title` for command `create_canvas`: command create_canvas missing required key title"},
      {"set_user_library", R"({"items":"[]"})",
       "invalid args `items` for command `set_user_library`: expected an array"},
      {"set_db_config", R"({"config":null})",
       "invalid args `config` for command `set_db_config`: expected an object"},
      {"set_db_config", R"({"config":{"local_path":7}})",
       "invalid args `config` for command `set_db_config`: member `local_path`: expected a string or null"},
  };
  for (const Case& c : cases) EXPECT_EQ(err(c.command, c.args), c.error) << c.command << " " << c.args;
  // Nothing was written by any refused call.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM canvases"), "1");
  // A new canvas holds an empty element list, so "[]" shows the refused saves left the row alone.
  EXPECT_EQ(scalar("SELECT elements FROM canvases"), "[]");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM user_library"), "0");
}

TEST_F(Commands, ExtraKeysAreIgnoredAndTheLastDuplicateWins) {
  // The title comes twice and the later one is kept; description is not an argument of this
  // command, so the answer still has null there.
  std::string created = ok("create_canvas", R"({"title":"first","description":"ignored","title":"second"})");
  EXPECT_NE(created.find(R"("title":"second","description":null)"), std::string::npos) << created;
  EXPECT_EQ(ok("list_canvases", R"({"whatever":[1,2,3]})").find(R"("title":"second")") != std::string::npos, true);
}

TEST_F(Commands, HostileArgumentsAreRefusedWithAnErrorAndChangeNothing) {
  std::string canvas = ok("create_canvas", R"({"title":"keep"})");
  // Cuts the id at its closing quote, which works for an id of any length.
  std::string id = canvas.substr(7, canvas.find('"', 7) - 7);
  // The brackets balance, so this is well-formed JSON and only its depth of 100000 gives a reason
  // to refuse it.
  std::string deep = std::string(100000, '[') + std::string(100000, ']');
  const std::string hostile[] = {
      "not json",
      R"({"id":")" + id + R"(","elements":)" + deep + R"(,"appState":{}})",
      "{\"id\":\"" + id + "\",\"elements\":[\"\xff\xfe\"],\"appState\":{}}",
      R"({"id":")" + id + R"(","elements":[1,],"appState":{}})",
      R"({"id":")" + id + R"(","elements":[],"appState":{}} trailing)",
  };
  for (const auto& args : hostile) {
    std::string error = err("save_canvas", args);
    // rfind with position 0 can match only at the start, so this checks the prefix without
    // searching the whole text.
    EXPECT_EQ(error.rfind("invalid args ", 0), 0u) << error;
    EXPECT_NE(error.find("save_canvas"), std::string::npos) << error;
  }
  // Elements and app_state joined: "[]" and "{}" are the values of a canvas that was never saved.
  EXPECT_EQ(scalar("SELECT elements || app_state FROM canvases"), "[]{}");
}

TEST_F(Commands, NulBytesAndHugeStringsAreStoredWhole) {
  std::string created = ok("create_canvas", R"({"title":"a\u0000b"})");
  std::string id = created.substr(7, created.find('"', 7) - 7);
  EXPECT_NE(ok("load_canvas", R"({"id":")" + id + R"("})").find(R"("title":"a\u0000b")"), std::string::npos);
  // 8 << 20 is 8388608 characters.
  std::string huge(8 << 20, 'x');
  ok("update_canvas_title", R"({"id":")" + id + R"(","title":")" + huge + R"("})");
  // SQLite's length() stops at the first NUL of a text, so it can measure this title but could not
  // have measured the one with the NUL above.
  EXPECT_EQ(scalar("SELECT length(title) FROM canvases"), std::to_string(huge.size()));
}

TEST_F(Commands, DialogCommandsWithoutAWindowAnswerAClearError) {
  EXPECT_EQ(err("select_local_db_path"), "select_local_db_path needs the application window");
  EXPECT_EQ(err("create_new_db_path"), "create_new_db_path needs the application window");
}

// Answers fixed paths, recording what was asked.
class RecordingDialogs : public FileDialogs {
 public:
  Result<std::optional<std::string>> open_file(const FileDialogOptions& o) override {
    // Copied, so a test can look at the options after the command has returned.
    asked = o;
    return answer;
  }
  Result<std::optional<std::string>> save_file(const FileDialogOptions& o) override {
    asked = o;
    return answer;
  }
  FileDialogOptions asked;
  // Starts as a success holding no path, which is how a cancelled dialog answers.
  Result<std::optional<std::string>> answer = std::optional<std::string>();
};

TEST_F(Commands, DialogCommandsAskWithTheirTitlesAndFilter) {
  RecordingDialogs dialogs;
  CommandContext context{*state, &dialogs};
  // Cancelling is not an error: the command succeeds with JSON null.
  EXPECT_EQ(*dispatch(context, "select_local_db_path", "{}"), "null");
  EXPECT_EQ(dialogs.asked.title, "Choose Existing SQLite Database");
  EXPECT_EQ(dialogs.asked.filter_name, "SQLite Database");
  EXPECT_EQ(dialogs.asked.extensions, (std::vector<std::string>{"db", "sqlite", "sqlite3"}));

  // The quotes in the path must be escaped in the answer, or it would not be valid JSON.
  dialogs.answer = std::optional<std::string>("/home/u/my \"db\".sqlite");
  EXPECT_EQ(*dispatch(context, "create_new_db_path", "{}"), R"("/home/u/my \"db\".sqlite")");
  EXPECT_EQ(dialogs.asked.title, "Create New SQLite Database");
  EXPECT_EQ(dialogs.asked.proposed_name, "skevo.db");
}

TEST_F(Commands, AFailureWhileHoldingTheConnectionLeavesItUsable) {
  ok("create_canvas", R"({"title":"kept"})");
  try {
    auto connection = state->connection.lock();
    ASSERT_TRUE(connection->exec("BEGIN"));
    ASSERT_TRUE(connection->exec("DELETE FROM canvases"));
    // Declared after the connection, so it is destroyed first, while the lock is still held.
    Transaction inner(*connection);  // cannot begin inside another: carries the error
    EXPECT_TRUE(inner.error());
    // Ends the outer transaction by hand and undoes the DELETE; without it the canvas looked for
    // below would be gone.
    ASSERT_TRUE(connection->exec("ROLLBACK"));
    // Unwinding releases the connection's lock. If it stayed locked, the calls below would wait on
    // it.
    throw std::runtime_error("a body failed");
  } catch (const std::runtime_error&) {
  }
  for (const char* name : {"list_canvases", "get_saved_libraries", "get_user_library", "get_db_info"}) {
    EXPECT_TRUE(call(name)) << name;
  }
  EXPECT_NE(ok("list_canvases").find("kept"), std::string::npos);
  // Switching the database works after the failure as well, not only reading from it.
  EXPECT_TRUE(call("set_db_config", R"({"config":{"local_path":null}})"));
}

}  // namespace
}  // namespace skevo
