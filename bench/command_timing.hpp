#pragma once

// Helpers of the standalone benchmarks: a command through the dispatch
// function (a failure ends the run), and the times of repeated runs.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/commands.hpp"

namespace skevo::bench {

inline std::string call(DbState& state, const std::string& name, const std::string& args) {
  CommandContext context{state};
  auto answer = dispatch(context, name, args);
  if (!answer) {
    std::fprintf(stderr, "%s failed: %s\n", name.c_str(), answer.error().c_str());
    std::exit(1);
  }
  return std::move(*answer);
}

struct Timing {
  double median_ms;
  double worst_ms;
};

template <class F>
Timing time_runs(int runs, F&& body) {
  using namespace std::chrono;
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    auto start = steady_clock::now();
    body();
    times.push_back(duration<double, std::milli>(steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return {times[times.size() / 2], times.back()};
}

}  // namespace skevo::bench
