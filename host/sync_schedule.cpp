#include "host/sync_schedule.hpp"

#include <algorithm>

namespace skevo {

SyncSchedule::SyncSchedule(std::function<void()> run, Timing timing) : run_(std::move(run)), timing_(timing) {}

SyncSchedule::~SyncSchedule() { stop(); }

void SyncSchedule::start() {
  std::lock_guard lock(mutex_);
  if (thread_.joinable() || stopping_) return;
  thread_ = std::thread([this] { loop(); });
}

void SyncSchedule::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  reported_.notify_all();
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void SyncSchedule::changed() {
  {
    std::lock_guard lock(mutex_);
    if (change_) return;  // the run it brings forward is already due
    change_ = Clock::now();
  }
  wake_.notify_all();
}

SyncSchedule::Clock::time_point SyncSchedule::next_due(Clock::time_point last_end,
                                                       std::optional<Clock::time_point> change, const Timing& timing) {
  Clock::time_point due = last_end + timing.every;
  if (change) due = std::min(due, std::max(*change, last_end) + timing.after_change);
  return due;
}

void SyncSchedule::loop() {
  // The first run at once: what other devices wrote while the app was shut.
  Clock::time_point last_end = Clock::now() - timing_.every;
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    Clock::time_point due = next_due(last_end, change_, timing_);
    if (Clock::now() < due) {
      wake_.wait_until(lock, due);
      continue;  // woken early by a write or stop(): due again
    }
    change_.reset();  // writes from here on come in this run or bring the next
    lock.unlock();
    run_();
    lock.lock();
    last_end = Clock::now();
  }
}

std::int64_t SyncSchedule::begin_run() {
  std::lock_guard lock(mutex_);
  return ++started_;
}

void SyncSchedule::touched(const std::string& canvas, std::int64_t run) {
  std::lock_guard lock(mutex_);
  auto& newest = touched_[canvas];
  newest = std::max(newest, run);
}

void SyncSchedule::end_run(std::int64_t run, bool ok, std::string text) {
  {
    std::lock_guard lock(mutex_);
    reports_.push_back({run, ok, std::move(text)});
    std::sort(reports_.begin(), reports_.end(), [](const Report& a, const Report& b) { return a.run < b.run; });
    while (reports_.size() > kKeptReports) reports_.pop_front();
    latest_ = std::max(latest_, run);
  }
  reported_.notify_all();
}

std::int64_t SyncSchedule::last_run_of(const std::string& canvas) const {
  std::lock_guard lock(mutex_);
  auto it = touched_.find(canvas);
  return it == touched_.end() ? 0 : it->second;
}

SyncSchedule::Reports SyncSchedule::wait_after(std::int64_t after, Clock::duration wait) {
  std::unique_lock lock(mutex_);
  Reports out;
  // A page that has seen no run yet asks where the runs are (after -1): it
  // reads everything as it opens, so no earlier run concerns it.
  if (after < 0) {
    out.latest = latest_;
    return out;
  }
  reported_.wait_for(lock, wait, [&] { return stopping_ || latest_ > after; });
  out.latest = latest_;
  for (const auto& report : reports_) {
    if (report.run > after) out.runs.push_back(report);
  }
  out.missed = !reports_.empty() && reports_.front().run > after + 1;
  return out;
}

}  // namespace skevo
