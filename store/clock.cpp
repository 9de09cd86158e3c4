/*
 * Turns system-clock times into the two text forms used by the store: UTC timestamps and ids built
 * from nanoseconds. Timestamps take their time from clock_now, which answers a process-wide
 * override while one is set and the system clock otherwise. Ids read the system clock directly, so
 * they keep advancing while a test holds the time still.
 */
#include "store/clock.hpp"

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdio>

namespace skevo {
namespace {

struct CivilDate {
  std::int64_t year;
  unsigned month, day;
};

// Proleptic Gregorian date of a day count since 1970-01-01 (H. Hinnant's
// days-to-civil algorithm).
CivilDate civil_from_days(std::int64_t z) {
  // Moves day 0 to 0000-03-01, which puts the leap day at the end of a counted year. Day 20513
  // becomes 739981: era 5, doe 9496, yoe 26, doy 0, mp 0, hence 2026-03-01.
  z += 719468;
  // Division truncates toward zero, so a negative count is shifted first to round down: -1 gives
  // era -1, not 0.
  std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  auto doe = static_cast<unsigned>(z - era * 146097);
  unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
  unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  unsigned mp = (5 * doy + 2) / 153;
  unsigned d = doy - (153 * mp + 2) / 5 + 1;
  unsigned m = mp < 10 ? mp + 3 : mp - 9;
  // January and February close a counted year that began the March before, so they belong to the
  // next calendar year.
  return {y + (m <= 2), m, d};
}

}  // namespace

std::string format_timestamp(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  std::int64_t ms = duration_cast<milliseconds>(time.time_since_epoch()).count();
  // duration_cast truncates toward zero; anything before the epoch clamps to it.
  if (time.time_since_epoch().count() < 0) ms = 0;
  std::int64_t days = ms / 86400000;
  std::int64_t rest = ms % 86400000;
  CivilDate date = civil_from_days(days);
  char text[40];
  std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02lld:%02lld:%02lld.%03lldZ", static_cast<long long>(date.year),
                date.month, date.day, static_cast<long long>(rest / 3600000), static_cast<long long>(rest / 60000 % 60),
                static_cast<long long>(rest / 1000 % 60), static_cast<long long>(rest % 1000));
  return text;
}

namespace {
// INT64_MIN means no override; atomic because any thread may ask for the time.
std::atomic<std::int64_t> fixed_ms{INT64_MIN};
}

std::chrono::system_clock::time_point clock_now() {
  std::int64_t fixed = fixed_ms.load();
  if (fixed == INT64_MIN) return std::chrono::system_clock::now();
  return std::chrono::system_clock::time_point(std::chrono::milliseconds(fixed));
}

void set_clock_for_tests(std::optional<std::chrono::system_clock::time_point> time) {
  fixed_ms.store(time ? unix_ms(*time) : INT64_MIN);
}

std::int64_t unix_ms(std::chrono::system_clock::time_point time) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
}

std::string now_timestamp() { return format_timestamp(clock_now()); }

std::string format_canvas_id(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  auto ns = static_cast<__int128>(duration_cast<nanoseconds>(time.time_since_epoch()).count());
  if (ns < 0) return "c_0";
  std::string digits;
  // Testing after the first digit makes zero give "0" rather than no digits.
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(ns % 10)));
    ns /= 10;
  } while (ns > 0);
  return "c_" + digits;
}

std::string new_canvas_id() { return format_canvas_id(std::chrono::system_clock::now()); }

}  // namespace skevo
