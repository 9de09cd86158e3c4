#pragma once

// Runs jobs one at a time, in the order given, on a thread of its own. The
// thread shares its state, so the queue may go away while it waits.

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace skevo {

class SerialQueue {
 public:
  SerialQueue() : state_(std::make_shared<State>()) {
    std::thread([state = state_] { state->loop(); }).detach();
  }
  ~SerialQueue() {
    {
      std::lock_guard lock(state_->mutex);
      state_->stopped = true;
    }
    state_->ready.notify_one();
  }
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  void post(std::function<void()> job) {
    {
      std::lock_guard lock(state_->mutex);
      state_->jobs.push_back(std::move(job));
    }
    state_->ready.notify_one();
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::function<void()>> jobs;
    bool stopped = false;

    void loop() {
      for (;;) {
        std::function<void()> job;
        {
          std::unique_lock lock(mutex);
          ready.wait(lock, [this] { return stopped || !jobs.empty(); });
          if (stopped) return;
          job = std::move(jobs.front());
          jobs.pop_front();
        }
        job();
      }
    }
  };

  std::shared_ptr<State> state_;
};

}  // namespace skevo
