#pragma once

// Timestamps and canvas ids made by the host.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace skevo {

// UTC with truncated milliseconds, e.g. 2026-03-01T09:05:07.042Z; a time before
// 1970 gives 1970-01-01T00:00:00.000Z. Text order is time order.
std::string format_timestamp(std::chrono::system_clock::time_point time);
std::string now_timestamp();

// The time every stored timestamp is made from. Tests of time-based rules set
// it (`std::nullopt` returns to the system clock); ids never use it.
std::chrono::system_clock::time_point clock_now();
void set_clock_for_tests(std::optional<std::chrono::system_clock::time_point> time);

// Milliseconds since 1970 of a time.
std::int64_t unix_ms(std::chrono::system_clock::time_point time);

// "c_" and the nanoseconds since 1970 in decimal; c_0 before 1970.
std::string format_canvas_id(std::chrono::system_clock::time_point time);
std::string new_canvas_id();

}  // namespace skevo
