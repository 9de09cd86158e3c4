// The store as it grows to 100, 1,000 and 10,000 drawings of 50 KB each:
//   - list_canvas_summaries (the command, with its JSON) against the floor,
//     the bare statement stepped over the same columns, warm (pages in
//     SQLite's and the system's caches) and cold (a new connection after the
//     file was dropped from the system's cache);
//   - opening one drawing of 1 MB (load_canvas) against the same drawing in
//     a store that holds it alone, warm and cold.
// With SKEVO_BENCH_ROWS set, each figure is also appended to that file as a
// JSON line, for bench/speed.mjs.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/command_timing.hpp"
#include "host/commands.hpp"
#include "store/canvases.hpp"
#include "store/database.hpp"
#include "store/sqlite.hpp"

namespace fs = std::filesystem;
using namespace skevo;
using bench::call;
using bench::time_runs;

namespace {

constexpr int kDrawings = 10000;
constexpr std::size_t kElementBytes = 50 * 1024;

// The database file and its WAL leave the system's page cache.
void drop_from_cache(const std::string& path) {
  for (const std::string& file : {path, path + "-wal"}) {
    int fd = open(file.c_str(), O_RDONLY);
    if (fd < 0) continue;
    fdatasync(fd);
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    close(fd);
  }
}

// The floor: the same statement, every column of every row read.
std::size_t step_all(Connection& db) {
  Statement select(db, kSummariesQuery);
  std::size_t bytes = 0;
  while (select.step() == Statement::Step::Row) {
    for (int i = 0; i < 5; ++i) bytes += select.column_text(i).value_or("").size();
    bytes += static_cast<std::size_t>(select.column_int(5) + select.column_int(6));
  }
  return bytes;
}

// One figure for bench/speed.mjs: a JSON line in $SKEVO_BENCH_ROWS.
void row(const std::string& name, double value, double reference, const char* goal) {
  const char* file = std::getenv("SKEVO_BENCH_ROWS");
  if (!file) return;
  if (FILE* out = std::fopen(file, "a")) {
    std::fprintf(out, "{\"row\":\"%s\",\"value\":%.2f,\"reference\":%.2f,\"unit\":\"ms\",\"goal\":\"%s\"}\n", name.c_str(),
                 value, reference, goal);
    std::fclose(out);
  }
}

std::string rectangles(std::size_t bytes, int salt) {
  std::string elements = "[";
  for (int i = 0; elements.size() < bytes; ++i) {
    if (i) elements += ',';
    elements += R"({"id":"e)" + std::to_string(salt) + "_" + std::to_string(i) +
                R"(","type":"rectangle","x":10,"y":20,"width":100,"height":60,"strokeColor":"#1e1e1e","version":1})";
  }
  return elements + "]";
}

std::string add_drawing(DbState& state, const std::string& title, const std::string& elements) {
  std::string created = call(state, "create_canvas", R"({"title":")" + title + R"("})");
  std::string id = created.substr(7, created.find('"', 7) - 7);
  call(state, "save_canvas", R"({"id":")" + id + R"(","elements":)" + elements + R"(,"appState":{}})");
  return id;
}

void checkpoint(DbState& state) { (void)state.connection.lock()->exec("PRAGMA wal_checkpoint(TRUNCATE)"); }

struct OpenFigures {
  double warm, cold;
};

// Opening the 1 MB drawing, warm and from a cold file.
OpenFigures open_drawing(const std::string& path, const std::string& id) {
  std::string args = R"({"id":")" + id + R"("})";
  DbState state(path, std::move(*open_database(path)));
  call(state, "load_canvas", args);
  double warm = time_runs(21, [&] { call(state, "load_canvas", args); }).median_ms;
  double cold = time_runs(5, [&] {
                  drop_from_cache(path);
                  DbState fresh(path, std::move(*open_database(path)));
                  call(fresh, "load_canvas", args);
                }).median_ms;
  return {warm, cold};
}

}  // namespace

int main() {
  fs::path dir = fs::temp_directory_path() / "skevo-list-bench";
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::string path = (dir / "bench.db").string();
  const std::string big = rectangles(1 << 20, 0);
  const std::string elements = rectangles(kElementBytes, 1);

  // The reference: the 1 MB drawing alone in its store.
  std::string alone_path = (dir / "alone.db").string();
  std::string alone_id;
  {
    DbState alone(alone_path, std::move(*open_database(alone_path)));
    alone_id = add_drawing(alone, "Big", big);
    checkpoint(alone);
  }
  OpenFigures alone = open_drawing(alone_path, alone_id);
  std::printf("opening a drawing of 1 MB alone in its store: warm %.2f ms, cold %.2f ms\n", alone.warm, alone.cold);

  DbState writer(path, std::move(*open_database(path)));
  std::string big_id = add_drawing(writer, "Big", big);
  int stored = 1;
  auto start = std::chrono::steady_clock::now();
  for (int size : {100, 1000, kDrawings}) {
    for (; stored < size; ++stored) add_drawing(writer, "Drawing " + std::to_string(stored), elements);
    checkpoint(writer);
    std::printf("%d drawings of %zu KB (%.0f MB, stored in %.0f s so far):\n", size, kElementBytes / 1024,
                static_cast<double>(fs::file_size(path)) / 1e6,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());

    // Warm: one connection, its caches filled by a first run.
    DbState state(path, std::move(*open_database(path)));
    call(state, "list_canvas_summaries", "{}");
    auto command_warm = time_runs(21, [&] { call(state, "list_canvas_summaries", "{}"); });
    auto floor_warm = time_runs(21, [&] { step_all(*state.connection.lock()); });
    auto store_warm = time_runs(21, [&] { (void)list_canvas_summaries(*state.connection.lock()); });
    // Cold: a new connection on a file the system no longer holds in memory.
    auto command_cold = time_runs(5, [&] {
      drop_from_cache(path);
      DbState fresh(path, std::move(*open_database(path)));
      call(fresh, "list_canvas_summaries", "{}");
    });
    auto floor_cold = time_runs(5, [&] {
      drop_from_cache(path);
      auto db = open_database(path);
      step_all(*db);
    });
    OpenFigures open = open_drawing(path, big_id);

    std::printf("  list_canvas_summaries warm: %.1f ms (the store's function alone %.1f ms); the bare statement %.1f ms; "
                "ratio %.2fx (goal 2x)\n",
                command_warm.median_ms, store_warm.median_ms, floor_warm.median_ms,
                command_warm.median_ms / floor_warm.median_ms);
    std::printf("  list_canvas_summaries cold: %.1f ms; the bare statement %.1f ms; ratio %.2fx (goal 2x; both open the "
                "file)\n",
                command_cold.median_ms, floor_cold.median_ms, command_cold.median_ms / floor_cold.median_ms);
    std::printf("  opening the 1 MB drawing: warm %.2f ms (%.2fx alone), cold %.2f ms (%.2fx alone) (goal 1.1x)\n",
                open.warm, open.warm / alone.warm, open.cold, open.cold / alone.cold);
    std::string n = std::to_string(size);
    row("list_canvas_summaries, " + n + " drawings, warm", command_warm.median_ms, floor_warm.median_ms, "2x");
    row("list_canvas_summaries, " + n + " drawings, cold", command_cold.median_ms, floor_cold.median_ms, "2x");
    row("load_canvas 1 MB, store of " + n + " vs of 1, warm", open.warm, alone.warm, "1.1x");
    row("load_canvas 1 MB, store of " + n + " vs of 1, cold", open.cold, alone.cold, "1.1x");
  }
  fs::remove_all(dir);
  return 0;
}
