// Store benchmarks: each command through the dispatch function against its
// floor, the bare SQLite statement on the same connection with the same
// (canonical) text. Every iteration runs the floor and the command back to
// back, so that drift in the machine's speed cancels out of the ratio; the
// counters give both times and the ratio.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>

#include "bench/fixture_elements.hpp"
#include "host/commands.hpp"
#include "store/clock.hpp"
#include "store/database.hpp"

namespace fs = std::filesystem;
using namespace skevo;

namespace {

// Compares commands sent through dispatch with hand-written SQL doing the same work, using Google
// Benchmark. One World, built on first use, holds the database, the input scenes and the drawing
// that the save and load benchmarks share. The command benchmarks prepare their arguments outside
// the timed loop and pass a floor and a command to paired, which times them and fills the
// counters. Listing uses a second database inside the same directory, and the JSON benchmark needs
// only the scenes. main removes the directory once the benchmarks have run.
struct World {
  fs::path dir;
  std::unique_ptr<DbState> state;
  std::vector<std::string> pool;
  std::map<std::size_t, std::string> scenes;  // elements by size in MB, as the editor sends them
  std::map<std::size_t, std::string> stored;  // the same, canonical
  std::string canvas_id;
  std::string library_items;  // 5,000 items

  World() {
    dir = fs::temp_directory_path() / "skevo-bench";
    // The directory name is fixed, so a database left by an earlier run has to go before a new one
    // is opened.
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::string path = (dir / "bench.db").string();
    state = std::make_unique<DbState>(path, std::move(*open_database(path)));
    pool = bench::fixture_elements();
    // The pool is indexed modulo its size here and in elements_of_size, so an empty one would
    // divide by zero.
    if (pool.empty()) {
      std::fprintf(stderr, "no fixture elements under %s\n", bench::fixtures_dir().c_str());
      std::exit(1);
    }
    for (std::size_t mb : {1, 10}) {
      // The shift turns megabytes into bytes: 10 << 20 is 10,485,760. The scene is at least that
      // long, as it ends on a whole element.
      scenes[mb] = bench::elements_of_size(pool, mb << 20);
      stored[mb] = *json::canonicalize(scenes[mb]);
    }
    canvas_id = create(*state, "bench");
    library_items = "[";
    for (int i = 0; i < 5000; ++i) {
      if (i) library_items += ',';
      // An item wraps one pool element, and the pool is reused from its start when it has fewer
      // than 5,000; the item ids stay unique.
      library_items += R"({"status":"published","id":"item)" + std::to_string(i) +
                       R"(","created":1700000000000,"elements":[)" + pool[i % pool.size()] + "]}";
    }
    library_items += "]";
  }

  static std::string create(DbState& state, const std::string& title) {
    CommandContext context{state};
    std::string created = *dispatch(context, "create_canvas", R"({"title":")" + title + R"("})");
    // 7 is the length of {"id":" so the answer must begin with the id member.
    return created.substr(7, created.find('"', 7) - 7);
  }

  Connection& db() { return *state->connection.lock(); }  // single-threaded here
};

// The library may call a benchmark function several times while it settles the iteration count;
// the static keeps the costly setup to one run.
World& world() {
  static World w;
  return w;
}

// The elements are spliced in as raw JSON, so they must already be a valid array. The app state
// has its members unsorted, which leaves the command some canonicalizing to do.
std::string save_args(const std::string& id, const std::string& elements) {
  return R"({"id":")" + id + R"(","elements":)" + elements +
         R"(,"appState":{"viewBackgroundColor":"#ffffff","gridSize":null,"zoom":{"value":1},"scrollX":0,"scrollY":0}})";
}

// The app state of save_args with its keys sorted. The two must change together, or the floor
// would write different content from the command.
const char* kStoredAppState = R"({"gridSize":null,"scrollX":0,"scrollY":0,"viewBackgroundColor":"#ffffff","zoom":{"value":1}})";

// Runs `floor` and `command` once per iteration and reports both.
void paired(benchmark::State& s, const std::function<void()>& floor, const std::function<void()>& command) {
  using clock = std::chrono::steady_clock;
  // Sums over the iterations. For 40 ms of floor and 60 ms of command in 10 iterations the
  // counters read 4, 6 and a ratio of 1.5. The benchmark's own time column covers both halves
  // together.
  double floor_ms = 0, command_ms = 0;
  for (auto _ : s) {
    auto t0 = clock::now();
    floor();
    auto t1 = clock::now();
    command();
    auto t2 = clock::now();
    floor_ms += std::chrono::duration<double, std::milli>(t1 - t0).count();
    command_ms += std::chrono::duration<double, std::milli>(t2 - t1).count();
  }
  double n = static_cast<double>(s.iterations());
  s.counters["command_ms"] = command_ms / n;
  s.counters["floor_ms"] = floor_ms / n;
  s.counters["ratio"] = command_ms / floor_ms;
}

// Hands a failure back to the caller instead of ending the process, so a benchmark can report it
// with SkipWithError.
Answer call(DbState& state, std::string_view name, std::string_view args) {
  CommandContext context{state};
  return dispatch(context, name, args);
}

// The range argument is a size in MB and must be a key that World filled, 1 or 10: operator[]
// would quietly add an empty scene for another value. The update is prepared once, so the floor
// pays for binding, stepping and resetting but not for parsing SQL.
void SaveCanvas(benchmark::State& s) {
  auto& w = world();
  std::string args = save_args(w.canvas_id, w.scenes[s.range(0)]);
  const std::string& elements = w.stored[s.range(0)];
  Statement update(w.db(), "UPDATE canvases SET elements = ?1, app_state = ?2, updated_at = ?3 WHERE id = ?4");
  // The first save of a drawing also keeps a version of it (then one every
  // ten minutes of editing): made here, so the figures are those of a save.
  if (!call(*w.state, "save_canvas", args)) s.SkipWithError("save failed");
  paired(
      s,
      [&] {
        std::string now = now_timestamp();
        update.bind(1, elements).bind(2, kStoredAppState).bind(3, now).bind(4, w.canvas_id);
        if (update.step() != Statement::Step::Done) s.SkipWithError("floor update failed");
        // SQLite refuses new bindings on a statement that has been stepped and not reset, so the
        // next iteration depends on this.
        update.reset();
      },
      [&] {
        if (!call(*w.state, "save_canvas", args)) s.SkipWithError("save failed");
      });
}

void LoadCanvas(benchmark::State& s) {
  auto& w = world();
  // Stores the 10 MB scene first, so the figures do not depend on which save benchmark ran before,
  // or whether one did.
  call(*w.state, "save_canvas", save_args(w.canvas_id, w.scenes[10]));
  std::string args = R"({"id":")" + w.canvas_id + R"("})";
  Statement select(w.db(),
                   "SELECT id, title, description, elements, app_state, created_at, updated_at FROM canvases WHERE id = ?1");
  paired(
      s,
      [&] {
        select.bind(1, w.canvas_id);
        select.step();
        std::size_t total = 0;
        // Reading the columns makes the floor fetch the large texts too; a NULL counts as 0 bytes.
        for (int c = 0; c < 7; ++c) total += select.column_text(c).value_or("").size();
        benchmark::DoNotOptimize(total);
        // One step leaves the statement on its row with the read still open; the reset ends it
        // before the command runs.
        select.reset();
      },
      [&] { benchmark::DoNotOptimize(call(*w.state, "load_canvas", args)); });
}

// 200 drawings of about 250 KB, in a database of their own.
DbState& list_state() {
  static std::unique_ptr<DbState> state = [] {
    auto& w = world();
    std::string path = (w.dir / "list.db").string();
    auto s = std::make_unique<DbState>(path, std::move(*open_database(path)));
    for (int i = 0; i < 200; ++i) {
      // Starts the drawings at different places in the pool so that their contents differ. With
      // 100 elements, drawing 3 has shift 111 % 100 = 11 and takes elements 11 to 99, then 0 to
      // 10.
      std::size_t shift = (i * 37) % w.pool.size();
      std::vector<std::string> rotated(w.pool.begin() + shift, w.pool.end());
      rotated.insert(rotated.end(), w.pool.begin(), w.pool.begin() + shift);
      std::string id = World::create(*s, "drawing " + std::to_string(i));
      call(*s, "save_canvas", save_args(id, bench::elements_of_size(rotated, 250 << 10)));
    }
    return s;
  }();
  return *state;
}

void ListCanvases(benchmark::State& s) {
  DbState& state = list_state();
  Connection& db = *state.connection.lock();
  std::size_t bytes = 0;
  paired(
      s,
      [&] {
        // Prepared inside the floor, unlike in the other benchmarks, so its time includes parsing
        // the SQL; leaving the scope finalizes the statement before the command starts.
        Statement select(db,
                         "SELECT id, title, description, elements, app_state, created_at, updated_at FROM canvases "
                         "ORDER BY updated_at DESC");
        std::size_t total = 0;
        while (select.step() == Statement::Step::Row) {
          for (int c = 0; c < 7; ++c) total += select.column_text(c).value_or("").size();
        }
        benchmark::DoNotOptimize(total);
      },
      [&] { bytes = call(state, "list_canvases", "{}")->size(); });
  s.counters["answer_MB"] = bytes / 1e6;
}

void SetUserLibrary(benchmark::State& s) {
  auto& w = world();
  std::string args = R"({"items":)" + w.library_items + "}";
  // Canonicalized outside the loop, so the floor writes ready text while the command starts from
  // the raw items.
  std::string items = *json::canonicalize(w.library_items);
  // The id is fixed at 1, so the table keeps a single row for it: the first write may insert,
  // later ones replace its items.
  Statement upsert(w.db(),
                   "INSERT INTO user_library (id, items, updated_at) VALUES (1, ?1, ?2) "
                   "ON CONFLICT(id) DO UPDATE SET items = excluded.items, updated_at = excluded.updated_at");
  paired(
      s,
      [&] {
        std::string now = now_timestamp();
        upsert.bind(1, items).bind(2, now);
        if (upsert.step() != Statement::Step::Done) s.SkipWithError("floor upsert failed");
        upsert.reset();
      },
      [&] {
        if (!call(*w.state, "set_user_library", args)) s.SkipWithError("set failed");
      });
  s.counters["items_MB"] = items.size() / 1e6;
}

// The JSON rules alone on the 10 MB scene: as the editor sends it (members
// in its own order) and as stored (already canonical).
void JsonCanonical(benchmark::State& s) {
  auto& w = world();
  // Argument 0 picks the scene in the editor's order and 1 the canonical one; the difference shows
  // what sorting the members costs.
  const std::string& text = s.range(0) ? w.stored[10] : w.scenes[10];
  for (auto _ : s) benchmark::DoNotOptimize(json::canonicalize(text));
  s.SetBytesProcessed(s.iterations() * text.size());
}

}  // namespace

BENCHMARK(SaveCanvas)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(LoadCanvas)->Unit(benchmark::kMillisecond);
BENCHMARK(ListCanvases)->Unit(benchmark::kMillisecond);
BENCHMARK(SetUserLibrary)->Unit(benchmark::kMillisecond);
BENCHMARK(JsonCanonical)->ArgName("sorted")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  // If a filter left out the benchmarks that use the World, this call builds it just to learn the
  // directory.
  fs::remove_all(world().dir);
  return 0;
}
