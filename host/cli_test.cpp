// skevo-cli as a user runs it: the same store, answers on standard output,
// errors on standard error with exit code 1.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>

#include "store/test_support.hpp"

namespace skevo {
namespace {

using testing::read_text;
using testing::TempDataDir;

struct CliRun {
  int code;
  std::string out, err;
};

class Cli : public TempDataDir {
 protected:
  CliRun run(const std::string& args) {
    std::string out = (root / "out").string(), err = (root / "err").string();
    std::string command = std::string(SKEVO_CLI_PATH) + " " + args + " >" + out + " 2>" + err;
    int status = std::system(command.c_str());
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
  EXPECT_TRUE(std::filesystem::exists(data_dir() / "skevo.db"));
}

TEST_F(Cli, ErrorsGoToStandardErrorWithExitCodeOne) {
  CliRun unknown = run("nope");
  EXPECT_EQ(unknown.code, 1);
  EXPECT_EQ(unknown.err, "Command nope not found\n");
  EXPECT_EQ(unknown.out, "");
  CliRun missing = run("load_canvas");
  EXPECT_EQ(missing.code, 1);
  EXPECT_EQ(missing.err, "invalid args `id` for command `load_canvas`: command load_canvas missing required key id\n");
  CliRun dialog = run("select_local_db_path");
  EXPECT_EQ(dialog.code, 1);
  EXPECT_NE(dialog.err.find("needs the application window"), std::string::npos);
}

}  // namespace
}  // namespace skevo
