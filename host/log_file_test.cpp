/*
 * Checks the limit and the rotation on real files, and the log directory under changed environment
 * variables.
 */
#include "host/log_file.hpp"

#include <gtest/gtest.h>

#include "store/test_support.hpp"

namespace fs = std::filesystem;

namespace skevo {
namespace {

TEST(LogFile, StaysWithinItsLimitAndRotates) {
  fs::path dir = testing::make_temp_dir();
  fs::path file = dir / "logs" / "skevo.log";
  // 100 records of more than 20 bytes each pass the limit of 1000 more than once, so the first
  // record is gone from the current file at the end.
  LogFile log(file, 1000, false);
  for (int i = 0; i < 100; ++i) log.write("info", "record number " + std::to_string(i));
  EXPECT_LE(fs::file_size(file), 1000u);
  fs::path rotated = file;
  rotated += ".1";
  EXPECT_LE(fs::file_size(rotated), 1000u);
  std::string last = testing::read_text(file);
  EXPECT_NE(last.find("[info] record number 99\n"), std::string::npos);
  EXPECT_EQ(last.find("record number 0\n"), std::string::npos);
  // Longer than a whole file: it is cut to 1000 bytes, newline included, and starts a new file.
  log.write("warn", std::string(5000, 'x'));
  EXPECT_LE(fs::file_size(file), 1000u);
  fs::remove_all(dir);
}

TEST(LogFile, LivesInThePerUserStateDirectory) {
  testing::ScopedEnv state("XDG_STATE_HOME", "/var/tmp/state");
  EXPECT_EQ(log_dir(), fs::path("/var/tmp/state/com.larkfen.skevo/logs"));
  testing::ScopedEnv none("XDG_STATE_HOME", nullptr);
  testing::ScopedEnv home("HOME", "/home/u");
  EXPECT_EQ(log_dir(), fs::path("/home/u/.local/state/com.larkfen.skevo/logs"));
}

}  // namespace
}  // namespace skevo
