// skevo-cli as a user runs it: the same store, answers on standard output,
// errors on standard error with exit code 1.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "host/commands.hpp"
#include "store/database.hpp"
#include "store/test_support.hpp"

namespace skevo {
namespace {

using testing::read_text;
using testing::TempDataDir;

// What one finished run left behind: its exit code and the full text of both output streams.
struct CliRun {
  int code;
  std::string out, err;
};

// Starts the real program through the shell, one new process for each run, so one run can affect
// the next only through what it leaves on disk.
class Cli : public TempDataDir {
 protected:
  // The arguments become part of a shell command line: JSON needs single quotes around it, and
  // redirections such as <FILE work.
  CliRun run(const std::string& args) { return run_as("", args); }
  // `prefix` runs the command as another user.
  CliRun run_as(const std::string& prefix, const std::string& args) {
    std::string out = (root / "out").string(), err = (root / "err").string();
    // The prefix stands directly before the program, so it can also be a variable assignment that
    // holds for this one run. Both output files are overwritten by the next run, which is why they
    // are read before returning.
    std::string command = prefix + std::string(SKEVO_CLI_PATH) + " " + args + " >" + out + " 2>" + err;
    int status = std::system(command.c_str());
    // std::system returns a wait status, from which the macro takes the program's exit code.
    return {WEXITSTATUS(status), read_text(out), read_text(err)};
  }
};

TEST_F(Cli, RunsCommandsOnTheDefaultStore) {
  CliRun created = run(R"(create_canvas '{"title":"from the shell"}')");
  EXPECT_EQ(created.code, 0) << created.err;
  EXPECT_NE(created.out.find(R"("title":"from the shell")"), std::string::npos);
  CliRun listed = run("list_canvases");
  EXPECT_EQ(listed.code, 0);
  EXPECT_NE(listed.out.find("from the shell"), std::string::npos);
  // No set-up came before the first command: the database is made in the default place when it is
  // needed.
  EXPECT_TRUE(std::filesystem::exists(data_dir() / "skevo.db"));
}

TEST_F(Cli, ErrorsGoToStandardErrorWithExitCodeOne) {
  CliRun unknown = run("nope");
  EXPECT_EQ(unknown.code, 1);
  // An unknown name is not caught by the check for window calls; it goes on to dispatch, whose
  // error text is printed with a newline added.
  EXPECT_EQ(unknown.err, "Command nope not found\n");
  EXPECT_EQ(unknown.out, "");
  // With no arguments given the command receives {}, so the complaint is about the missing key,
  // not about malformed JSON.
  CliRun missing = run("load_canvas");
  EXPECT_EQ(missing.code, 1);
  EXPECT_EQ(missing.err, "invalid args `id` for command `load_canvas`: command load_canvas missing required key id\n");
  // Calls that need the window are turned away in main before the database is opened.
  CliRun dialog = run("select_local_db_path");
  EXPECT_EQ(dialog.code, 1);
  EXPECT_NE(dialog.err.find("needs the application window"), std::string::npos);
  CliRun service = run("fs.read_file");
  EXPECT_EQ(service.code, 1);
  EXPECT_EQ(service.err, "fs.read_file is a service of the application window\n");
}

// Two devices, each a data directory of its own, synced from the shell
// through one folder.
TEST_F(Cli, SyncsHeadlessThroughAFolderAfterABackup) {
  std::string shared = (root / "shared").string();
  std::filesystem::create_directories(shared);
  // Set for one command only, the variable gives that run a second data directory, and so a second
  // device on the same machine.
  std::string other = "XDG_DATA_HOME=" + (root / "other").string() + " ";
  EXPECT_EQ(run(R"(create_canvas '{"title":"Made on one"}')").code, 0);
  EXPECT_EQ(run("sync_now").err, "no sync folder is set\n");
  CliRun set = run(R"(set_sync_folder '{"folder":")" + shared + R"("}')");
  EXPECT_EQ(set.out, "null\n") << set.err;
  // Choosing the folder makes no backup by itself; the first sync does.
  EXPECT_EQ(run("list_backups").out, "[]\n");
  EXPECT_EQ(run("sync_send").out, "{\"written\":1}\n");
  EXPECT_NE(run("list_backups").out, "[]\n");  // made before the first sync with the folder
  // sync_send has already written the drawing, and the folder holds nothing from another device,
  // so all counts are 0.
  EXPECT_EQ(run("sync_now").out, "{\"applied\":0,\"changed\":[],\"folders\":false,\"kept\":[],\"libraries\":false,\"written\":0}\n");

  EXPECT_EQ(run_as(other, R"(set_sync_folder '{"folder":")" + shared + R"("}')").code, 0);
  std::string listed = run("list_canvases").out;
  // A list starts with [{"id":" which is 8 characters, one more than a single record.
  std::string id = listed.substr(8, listed.find('"', 8) - 8);
  // The second device takes in the drawing under the id it has on the first, and has nothing of
  // its own to write.
  EXPECT_EQ(run_as(other, "sync_now").out, "{\"applied\":1,\"changed\":[\"" + id + "\"],\"folders\":false,\"kept\":[],\"libraries\":false,\"written\":0}\n");
  EXPECT_NE(run_as(other, "list_canvases").out.find("Made on one"), std::string::npos);
  std::string state = run_as(other, "get_sync_state").out;
  // Seen from the second device, it is itself one entry and the first device is the other.
  EXPECT_NE(state.find(R"("self":true)"), std::string::npos) << state;
  EXPECT_NE(state.find(R"("self":false)"), std::string::npos) << state;
  EXPECT_NE(state.find(R"("folder":")" + shared + "\""), std::string::npos) << state;
  EXPECT_EQ(run_as(other, R"(set_sync_folder '{"folder":null}')").out, "null\n");
  // Without a folder the state lists no devices, not even this one.
  EXPECT_NE(run_as(other, "get_sync_state").out.find(R"("devices":[],"folder":null,"problems":[],"waiting":0)"), std::string::npos);
}

TEST_F(Cli, HelpListsEveryCommandWithItsArgumentKeys) {
  CliRun help = run("--help");
  EXPECT_EQ(help.code, 0);
  EXPECT_EQ(help.err, "");
  // Walks the same table that --help prints from, so a new command is covered without a change
  // here.
  for (const auto& call : calls()) {
    EXPECT_NE(help.out.find("  " + std::string(call.name)), std::string::npos) << call.name;
  }
  EXPECT_NE(help.out.find("save_canvas  id (string), elements (array), appState (any JSON value)"), std::string::npos);
  EXPECT_NE(help.out.find("save_canvas_version  id (string), name (string or null)"), std::string::npos);
  EXPECT_NE(help.out.find("choose_sync_folder  [in the app only: opens a file dialog]"), std::string::npos);
  EXPECT_NE(help.out.find("fs.write_file  path (string), data (array of bytes)"), std::string::npos);
  // The question mark after the key marks an argument that may be left out.
  EXPECT_NE(help.out.find("updater.check  timeout? (number)"), std::string::npos);
  CliRun bare = run("");
  // Wrong usage exits with 2, so a script can tell it from a command that failed with 1.
  EXPECT_EQ(bare.code, 2);
  EXPECT_NE(bare.err.find("usage: skevo-cli COMMAND [ARGS]"), std::string::npos);
}

// Arguments past the 128 KiB a single command-line argument may hold come
// from standard input or a file.
TEST_F(Cli, ReadsArgumentsFromStandardInputOrAFile) {
  CliRun created = run(R"(create_canvas '{"title":"big"}')");
  ASSERT_EQ(created.code, 0) << created.err;
  // Skips the 6 characters of "id":" and then cuts at the closing quote.
  std::string id = created.out.substr(created.out.find("\"id\":\"") + 6);
  id = id.substr(0, id.find('"'));
  std::string elements;
  // Each element takes nearly 100 bytes, so 3000 of them come to almost 300,000, well over the
  // 131,072 that one argument may hold.
  for (int i = 0; i < 3000; ++i) {
    elements += std::string(i ? "," : "") + R"({"id":"e)" + std::to_string(i) + R"(","type":"text","text":")" +
                std::string(60, 'x') + R"("})";
  }
  std::string args = R"({"id":")" + id + R"(","elements":[)" + elements + R"(],"appState":{}})";
  // Guards the test itself: with a shorter text it would no longer show that a large input gets
  // through.
  ASSERT_GT(args.size(), 128u * 1024);
  testing::write_text(root / "args.json", args);

  CliRun piped = run("save_canvas - <" + (root / "args.json").string());
  EXPECT_EQ(piped.code, 0) << piped.err;
  CliRun loaded = run("load_canvas '{\"id\":\"" + id + "\"}'");
  // e2999 is the last element, so the input was read to its end and not just for one 64 KiB
  // buffer.
  EXPECT_NE(loaded.out.find(R"("id":"e2999")"), std::string::npos);

  CliRun renamed_args = run("update_canvas_title @" + (root / "missing.json").string());
  // The run stops at the unreadable file, and the message names its path.
  EXPECT_EQ(renamed_args.code, 1);
  EXPECT_NE(renamed_args.err.find("cannot read " + (root / "missing.json").string()), std::string::npos);
  testing::write_text(root / "title.json", R"({"id":")" + id + R"(","title":"from a file"})");
  EXPECT_EQ(run("update_canvas_title @" + (root / "title.json").string()).code, 0);
  CliRun from_file = run("save_canvas @" + (root / "args.json").string());
  EXPECT_EQ(from_file.code, 0) << from_file.err;
  // The title survives the save that came after it: save_canvas replaces the elements and the view
  // state only.
  EXPECT_NE(run("list_canvas_summaries").out.find("from a file"), std::string::npos);
}

// A database in a place the user may only read (as root, the run drops to an
// unprivileged user, for whom the permissions hold).
TEST_F(Cli, AFileThatCanOnlyBeReadIsOpenedForReadingAndSaysWhy) {
  namespace fs = std::filesystem;
  fs::path locked = root / "locked";
  fs::path file = locked / "drawings.db";
  fs::create_directories(locked);
  {
    // Made in a block of its own, so that the connection is closed before the permissions change.
    auto made = open_database(file.string());
    ASSERT_TRUE(made);
    ASSERT_TRUE(made->exec("INSERT INTO canvases (id, title, elements, app_state, created_at, updated_at) "
                           "VALUES ('c_1', 'Readable', '[]', '{}', 'a', 'b')"));
  }
  fs::create_directories(data_dir());
  // Points the program at the locked file in place of the default one.
  testing::write_text(data_dir() / "db_config.json", "{\"local_path\": \"" + file.string() + "\"}");
  fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // The directory loses its write permission too, since SQLite creates its journal files beside
  // the database.
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                              fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  // The other user must be able to pass through these directories to reach the configuration and
  // the database.
  fs::permissions(root, fs::perms::all);
  fs::permissions(data_dir(), fs::perms::all);
  std::string as_user = getuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";

  CliRun listed = run_as(as_user, "list_canvas_summaries");
  EXPECT_EQ(listed.code, 0) << listed.err;
  EXPECT_NE(listed.out.find("Readable"), std::string::npos);
  CliRun info = run_as(as_user, "get_db_info");
  // Ends at the opening bracket, as the reason that follows it is not compared.
  EXPECT_NE(info.out.find(R"("read_only":"Changes are not saved: the database )" + file.string() + " can only be read ("),
            std::string::npos)
      << info.out;
  CliRun created = run_as(as_user, R"(create_canvas '{"title":"x"}')");
  EXPECT_EQ(created.code, 1);
  // The leading newline means that SQLite's own message stands on a line by itself, after a first
  // part that is not compared.
  EXPECT_TRUE(created.err.ends_with("\nattempt to write a readonly database\n")) << created.err;
  // Without write permission on the directory the file in it could not be deleted when the
  // temporary directory is cleared away.
  fs::permissions(locked, fs::perms::owner_all);
}

}  // namespace
}  // namespace skevo
