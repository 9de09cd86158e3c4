// A process that is killed while it saves must leave a database that opens,
// passes its integrity check and holds one whole version of the drawing.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include "store/canvases.hpp"
#include "store/database.hpp"
#include "store/test_support.hpp"

namespace skevo {
namespace {

using testing::TempDataDir;

class CrashSafety : public TempDataDir {};

std::string scene(char fill) {
  // About 2 MB of elements, each version filled with one letter.
  std::string elements = "[";
  for (int i = 0; i < 2000; ++i) {
    if (i) elements += ',';
    elements += R"({"id":"e)" + std::to_string(i) + R"(","type":"text","text":")" + std::string(1000, fill) + "\"}";
  }
  return elements + "]";
}

TEST_F(CrashSafety, KilledMidSaveLeavesOldOrNewContentWhole) {
  std::string path = (root / "crash.db").string();
  std::string id;
  {
    auto db = open_database(path);
    ASSERT_TRUE(db);
    std::string created = *create_canvas(*db, "t");
    id = created.substr(7, created.find('"', 7) - 7);
  }
  const std::string versions[] = {scene('a'), scene('b')};
  std::mt19937 random(12345);

  for (int round = 0; round < 20; ++round) {
    int saved[2];
    ASSERT_EQ(pipe(saved), 0);
    pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
      close(saved[0]);
      auto db = open_database(path);
      if (!db) _exit(2);
      for (unsigned n = 0;; ++n) {
        std::string app_state = R"({"n":)" + std::to_string(n) + "}";
        if (!save_canvas(*db, id, versions[n % 2], app_state)) _exit(3);
        // The parent kills only once a save of this round is in.
        if (n == 0 && write(saved[1], "s", 1) != 1) _exit(4);
      }
    }
    close(saved[1]);
    char byte = 0;
    ASSERT_EQ(read(saved[0], &byte, 1), 1) << "the saving child ended before its first save";
    close(saved[0]);
    // Then at some moment among the saves that follow.
    usleep(random() % 150000);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the saving child stopped on its own, status " << status;

    auto db = open_database(path);
    ASSERT_TRUE(db) << db.error();
    Statement check(*db, "PRAGMA integrity_check");
    ASSERT_EQ(check.step(), Statement::Step::Row);
    EXPECT_EQ(check.column_text(0).value_or(""), "ok");
    Statement row(*db, "SELECT elements FROM canvases WHERE id = ?1");
    row.bind(1, id);
    ASSERT_EQ(row.step(), Statement::Step::Row);
    std::string_view elements = row.column_text(0).value_or("");
    bool whole = elements == versions[0] || elements == versions[1];
    EXPECT_TRUE(whole) << "round " << round << ": " << elements.size() << " bytes";
  }
}

}  // namespace
}  // namespace skevo
