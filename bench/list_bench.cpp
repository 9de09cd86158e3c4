// The drawings list at 10,000 drawings of 50 KB each: list_canvas_summaries
// (the command, with its JSON) against the floor, the bare statement stepped
// over the same columns; warm (pages in SQLite's and the system's caches)
// and cold (a new connection after the file was dropped from the system's
// cache).

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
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

}  // namespace

int main() {
  fs::path dir = fs::temp_directory_path() / "skevo-list-bench";
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::string path = (dir / "bench.db").string();
  {
    DbState state(path, std::move(*open_database(path)));
    std::string elements = "[";
    for (int i = 0; elements.size() < kElementBytes; ++i) {
      if (i) elements += ',';
      elements += R"({"id":"e)" + std::to_string(i) +
                  R"(","type":"rectangle","x":10,"y":20,"width":100,"height":60,"strokeColor":"#1e1e1e","version":1})";
    }
    elements += "]";
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kDrawings; ++i) {
      std::string created = call(state, "create_canvas", R"({"title":"Drawing )" + std::to_string(i) + R"("})");
      std::string id = created.substr(7, created.find('"', 7) - 7);
      call(state, "save_canvas", R"({"id":")" + id + R"(","elements":)" + elements + R"(,"appState":{}})");
    }
    std::printf("%d drawings of %zu KB stored in %.0f s (%.0f MB)\n", kDrawings, kElementBytes / 1024,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                static_cast<double>(fs::file_size(path)) / 1e6);
    auto checkpoint = state.connection.lock()->exec("PRAGMA wal_checkpoint(TRUNCATE)");
    (void)checkpoint;
  }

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

  std::printf("list_canvas_summaries, %d drawings (medians):\n", kDrawings);
  std::printf("  warm: %.1f ms (the store's function alone %.1f ms); the bare statement %.1f ms; ratio %.2fx (goal 2x)\n",
              command_warm.median_ms, store_warm.median_ms, floor_warm.median_ms,
              command_warm.median_ms / floor_warm.median_ms);
  std::printf("  cold: %.1f ms; the bare statement %.1f ms; ratio %.2fx (goal 2x; both open the file)\n",
              command_cold.median_ms, floor_cold.median_ms, command_cold.median_ms / floor_cold.median_ms);
  fs::remove_all(dir);
  return 0;
}
