#include "host/sync_schedule.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>

#include "host/command_test_support.hpp"
#include "store/canvases.hpp"
#include "store/database.hpp"
#include "store/sync.hpp"

namespace skevo {
namespace {

using namespace std::chrono_literals;
using Clock = SyncSchedule::Clock;

TEST(SyncSchedule, ARunIsDueEveryFewSecondsAndSoonAfterAWrite) {
  SyncTiming timing{5s, 1500ms};
  Clock::time_point end{};
  struct Case {
    std::optional<Clock::duration> change;  // after the last run's end
    Clock::duration due;
  };
  for (const auto& c : std::vector<Case>{
           {std::nullopt, 5s},   // nothing written: the next look at the folder
           {0s, 1500ms},         // a write right after a run
           {2s, 3500ms},         // a write a moment later waits as long after it
           {4s, 5s},             // but never past the regular run
           {-3s, 1500ms},        // written during the run: soon after it
       }) {
    std::optional<Clock::time_point> change;
    if (c.change) change = end + *c.change;
    EXPECT_EQ(SyncSchedule::next_due(end, change, timing) - end, c.due);
  }
}

TEST(SyncSchedule, ReportsComeInRunOrderAndAPageFarBehindIsToldItMissedSome) {
  SyncSchedule schedule([] {});
  // A new page learns where the runs are without waiting and without the
  // reports of runs before it.
  EXPECT_EQ(schedule.wait_after(-1, 1h).latest, 0);
  std::int64_t first = schedule.begin_run();
  std::int64_t second = schedule.begin_run();
  schedule.end_run(second, false, "the folder is read-only");
  schedule.end_run(first, true, R"({"changed":[]})");
  auto reports = schedule.wait_after(0, 1h);
  ASSERT_EQ(reports.runs.size(), 2u);
  EXPECT_EQ(reports.runs[0].run, first);
  EXPECT_TRUE(reports.runs[0].ok);
  EXPECT_EQ(reports.runs[1].text, "the folder is read-only");
  EXPECT_EQ(reports.latest, second);
  EXPECT_FALSE(reports.missed);
  EXPECT_TRUE(schedule.wait_after(second, 0s).runs.empty());  // nothing new: the wait ends empty

  for (std::size_t i = 0; i < SyncSchedule::kKeptReports; ++i) schedule.end_run(schedule.begin_run(), true, "{}");
  EXPECT_TRUE(schedule.wait_after(1, 1h).missed);
  EXPECT_FALSE(schedule.wait_after(schedule.wait_after(-1, 0s).latest - 1, 1h).missed);

  // The newest run that changed a drawing is kept for it.
  schedule.touched("d1", 7);
  schedule.touched("d1", 3);
  EXPECT_EQ(schedule.last_run_of("d1"), 7);
  EXPECT_EQ(schedule.last_run_of("d2"), 0);

  // A waiting page is let go when the schedule stops.
  auto waiting = std::async(std::launch::async, [&] { return schedule.wait_after(1000, 24h); });
  schedule.stop();
  EXPECT_TRUE(waiting.get().runs.empty());
}

// A store reached through the commands, with the window's schedule.
class ScheduledSync : public testing::CommandTest {};

TEST_F(ScheduledSync, TheScheduleRunsAtOnceThenAfterEveryWriteOfTheCommandTable) {
  std::mutex mutex;
  std::condition_variable ran;
  int runs = 0;
  SyncSchedule schedule(
      [&] {
        std::lock_guard lock(mutex);
        ++runs;
        ran.notify_all();
      },
      SyncTiming{24h, 0s});
  sync = &schedule;
  schedule.start();
  auto wait_for_runs = [&](int count) {
    std::unique_lock lock(mutex);
    ran.wait(lock, [&] { return runs >= count; });
  };
  wait_for_runs(1);
  ok("list_canvases");  // a read brings nothing forward
  ok("create_canvas", R"({"title":"Plan"})");
  wait_for_runs(2);
  schedule.stop();
  EXPECT_EQ(runs, 2);
}

TEST_F(ScheduledSync, APageSaveOverARunsChangeKeepsBothAndASaveAfterTakingItInReplaces) {
  namespace fs = std::filesystem;
  std::string folder = (root / "shared").string();
  fs::create_directories(folder);
  Connection other = std::move(*open_database((root / "other.db").string()));
  SyncSchedule schedule([] {});
  sync = &schedule;

  std::string created = ok("create_canvas", R"({"title":"Plan"})");
  std::string id = created.substr(7, created.find('"', 7) - 7);
  auto element = [](const std::string& name, int version) {
    return R"({"id":")" + name + R"(","index":"a)" + name.substr(1) + R"(","type":"rectangle","version":)" +
           std::to_string(version) + R"(,"versionNonce":1})";
  };
  auto save = [&](const std::string& elements, std::optional<std::int64_t> synced) {
    std::string args = R"({"appState":{},"elements":)" + elements + R"(,"id":")" + id + "\"";
    if (synced) args += R"(,"synced":)" + std::to_string(*synced);
    return ok("save_canvas", args + "}");
  };
  save("[" + element("e1", 1) + "]", 0);
  ok("set_sync_folder", R"({"folder":")" + folder + R"("})");
  ok("sync_now");
  ASSERT_TRUE(set_sync_folder(other, folder));
  ASSERT_TRUE(sync_with_folder(other, folder, {}));
  // The other device adds a shape; this device's run takes it in while
  // the page still shows the drawing without it.
  ASSERT_TRUE(save_canvas(other, id, "[" + element("e1", 1) + "," + element("e2", 1) + "]", "{}"));
  ASSERT_TRUE(sync_with_folder(other, folder, {}));
  std::string run = ok("sync_now");
  EXPECT_NE(run.find(id), std::string::npos) << run;
  std::int64_t taken = schedule.wait_after(0, 0s).latest;
  EXPECT_EQ(schedule.last_run_of(id), taken);

  // The page's edit, made before it took the run in, is kept with the shape.
  save("[" + element("e1", 2) + "]", taken - 1);
  EXPECT_EQ(scalar("SELECT elements FROM canvases WHERE id = '" + id + "'"),
            "[" + element("e1", 2) + "," + element("e2", 1) + "]");
  // Once it took the run in, what it saves is the drawing.
  save("[" + element("e1", 3) + "]", taken);
  EXPECT_EQ(scalar("SELECT elements FROM canvases WHERE id = '" + id + "'"), "[" + element("e1", 3) + "]");
}

}  // namespace
}  // namespace skevo
