// What earlier versions cost: a working day of edits to a 1 MB drawing (one
// save a minute for eight hours, each moving one element, on a driven clock)
// through the commands, then the bytes the versions take against the
// drawing's own size, and the time to list the versions and to open one
// against opening the drawing itself.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/fixture_elements.hpp"
#include "bench/command_timing.hpp"
#include "host/commands.hpp"
#include "store/clock.hpp"
#include "store/database.hpp"
#include "store/json.hpp"

namespace fs = std::filesystem;
using namespace skevo;
using bench::call;
using namespace std::chrono;

namespace {

// The elements of `scene` as a list, so that one can be changed per edit.
std::vector<std::string> split(const std::string& scene) {
  std::string canonical = *json::canonicalize(scene);
  std::vector<std::string> out;
  for (auto value : json::array_values(canonical)) out.emplace_back(value);
  return out;
}

std::string join(const std::vector<std::string>& elements) {
  std::string out = "[";
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (i) out += ',';
    out += elements[i];
  }
  return out + "]";
}

// Moves an element: its "x" gets another value.
void move(std::string& element, int step) {
  std::size_t at = element.find("\"x\":");
  if (at == std::string::npos) return;
  std::size_t end = element.find_first_of(",}", at + 4);
  element.replace(at + 4, end - at - 4, std::to_string(step % 997));
}

struct Kept {
  std::size_t count = 0;
  std::int64_t bytes = 0;
};

Kept kept(DbState& state, const std::string& id) {
  auto connection = state.connection.lock();
  Statement sum(*connection,
                "SELECT count(*), coalesce(sum(length(elements) + length(app_state)), 0) FROM canvas_versions "
                "WHERE canvas_id = ?1");
  sum.bind(1, id);
  sum.step();
  return {static_cast<std::size_t>(sum.column_int(0)), sum.column_int(1)};
}

}  // namespace

int main() {
  fs::path dir = fs::temp_directory_path() / "skevo-history-bench";
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::string path = (dir / "bench.db").string();
  DbState state(path, std::move(*open_database(path)));

  auto pool = bench::fixture_elements();
  if (pool.empty()) {
    std::fprintf(stderr, "no fixture elements under %s\n", bench::fixtures_dir().c_str());
    return 1;
  }
  std::vector<std::string> elements = split(bench::elements_of_size(pool, 1 << 20));
  std::string created = call(state, "create_canvas", R"({"title":"a day of edits"})");
  std::string id = created.substr(7, created.find('"', 7) - 7);

  auto clock = system_clock::time_point(milliseconds(1'800'000'000'000));
  set_clock_for_tests(clock);
  constexpr int kSaves = 8 * 60;
  std::size_t drawing_bytes = 0;
  std::vector<double> save_ms;
  for (int minute = 0; minute < kSaves; ++minute) {
    move(elements[static_cast<std::size_t>(minute) % elements.size()], minute);
    std::string scene = join(elements);
    drawing_bytes = scene.size();
    auto start = steady_clock::now();
    call(state, "save_canvas", R"({"id":")" + id + R"(","elements":)" + scene + R"(,"appState":{}})");
    save_ms.push_back(duration<double, std::milli>(steady_clock::now() - start).count());
    clock += minutes(1);
    set_clock_for_tests(clock);
  }
  Kept day = kept(state, id);

  // The next morning: one more save, and the day's versions thin out.
  clock += hours(16);
  set_clock_for_tests(clock);
  call(state, "save_canvas", R"({"id":")" + id + R"(","elements":)" + join(elements) + R"(,"appState":{}})");
  Kept morning = kept(state, id);
  set_clock_for_tests(std::nullopt);

  std::string args = R"({"id":")" + id + R"("})";
  std::string list = call(state, "list_canvas_versions", args);
  std::string first = list.substr(list.find(':') + 1, list.find(',') - list.find(':') - 1);
  std::string version_args = R"({"id":")" + id + R"(","version_id":)" + first + "}";
  double list_ms = bench::time_runs(21, [&] { call(state, "list_canvas_versions", args); }).median_ms;
  double version_ms = bench::time_runs(21, [&] { call(state, "load_canvas_version", version_args); }).median_ms;
  double load_ms = bench::time_runs(21, [&] { call(state, "load_canvas", args); }).median_ms;

  double drawing_kb = static_cast<double>(drawing_bytes) / 1024;
  std::sort(save_ms.begin(), save_ms.end());
  // About one save in ten also keeps a version: those are the slowest tenth.
  std::printf("a day of editing a %.0f KB drawing: %d saves, one a minute for 8 h\n", drawing_kb, kSaves);
  std::printf("  a save: median %.1f ms; with a version made (the slowest tenth) from %.1f ms, at most %.1f ms\n",
              save_ms[save_ms.size() / 2], save_ms[save_ms.size() * 9 / 10], save_ms.back());
  std::printf("  versions at the day's end: %zu, %.0f KB in all = %.2fx the drawing (%.0f KB each)\n", day.count,
              static_cast<double>(day.bytes) / 1024, static_cast<double>(day.bytes) / static_cast<double>(drawing_bytes),
              static_cast<double>(day.bytes) / 1024 / static_cast<double>(std::max<std::size_t>(day.count, 1)));
  std::printf("  the next morning, thinned: %zu, %.0f KB = %.2fx the drawing\n", morning.count,
              static_cast<double>(morning.bytes) / 1024,
              static_cast<double>(morning.bytes) / static_cast<double>(drawing_bytes));
  std::printf("  list_canvas_versions: %.2f ms; load_canvas_version: %.2f ms; load_canvas: %.2f ms (ratio %.2fx)\n",
              list_ms, version_ms, load_ms, version_ms / load_ms);
  fs::remove_all(dir);
  return 0;
}
