#pragma once

// When the window syncs with the folder, and what its runs did, for the page
// to follow. The host owns the schedule: a run soon after a write, and one
// every few seconds to see what other devices put in the folder. The page
// waits for the runs' reports and takes in what they changed; a save of a
// drawing that a run changed after the page last took it in is merged with
// what the run stored rather than written over it.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace skevo {

// A look at the folder every few seconds; a write waits a moment for the
// ones that follow it (a drag saves often).
struct SyncTiming {
  std::chrono::steady_clock::duration every = std::chrono::seconds(5);
  std::chrono::steady_clock::duration after_change = std::chrono::milliseconds(1500);
};

class SyncSchedule {
 public:
  using Clock = std::chrono::steady_clock;
  using Timing = SyncTiming;

  // What one run did: its answer (the sync's JSON) or its error.
  struct Report {
    std::int64_t run = 0;
    bool ok = true;
    std::string text;
  };

  // The reports kept for a page that is behind; an older one is gone.
  static constexpr std::size_t kKeptReports = 64;

  // `run` makes one run (through begin_run() and end_run()).
  explicit SyncSchedule(std::function<void()> run, SyncTiming timing = {});
  ~SyncSchedule();
  SyncSchedule(const SyncSchedule&) = delete;
  SyncSchedule& operator=(const SyncSchedule&) = delete;

  // Runs on a thread of its own until stop().
  void start();
  // Ends the thread and every wait; later waits answer at once.
  void stop();
  // Something was written: a run comes soon.
  void changed();

  // When the next run is due after one that ended at `last_end`, with the
  // first write since then at `change`.
  static Clock::time_point next_due(Clock::time_point last_end, std::optional<Clock::time_point> change,
                                    const Timing& timing);

  // A run's number; runs are numbered in the order they start, one at a time.
  std::int64_t begin_run();
  // The run changed a drawing (told in the step that writes it).
  void touched(const std::string& canvas, std::int64_t run);
  void end_run(std::int64_t run, bool ok, std::string text);
  // The newest run that changed the drawing; 0 for none.
  std::int64_t last_run_of(const std::string& canvas) const;

  // The reports of runs numbered above `after`, in order, once there is one
  // (or `wait` passed, or the schedule stopped). `missed` is set when some
  // of them are no longer kept. `after` -1 answers at once with no reports:
  // where the runs are now.
  struct Reports {
    std::vector<Report> runs;
    std::int64_t latest = 0;
    bool missed = false;
  };
  Reports wait_after(std::int64_t after, Clock::duration wait);

 private:
  void loop();

  std::function<void()> run_;
  Timing timing_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;     // the thread: a write, or stop
  std::condition_variable reported_;  // the waiters: a report, or stop
  bool stopping_ = false;
  std::optional<Clock::time_point> change_;
  std::int64_t started_ = 0;
  std::int64_t latest_ = 0;
  std::deque<Report> reports_;
  std::map<std::string, std::int64_t> touched_;
  std::thread thread_;
};

}  // namespace skevo
