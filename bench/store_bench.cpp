// Store benchmarks: each command through the dispatch function against its
// floor, the bare SQLite statement on the same connection with the same text.
// Prints every figure and the ratios at the end.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>

#include "bench/fixture_elements.hpp"
#include "host/commands.hpp"
#include "store/clock.hpp"
#include "store/database.hpp"

namespace fs = std::filesystem;
using namespace skevo;

namespace {

struct World {
  fs::path dir;
  std::unique_ptr<DbState> state;
  std::vector<std::string> pool;
  std::map<std::size_t, std::string> scenes;  // canonical elements by size
  std::string canvas_id;
  std::string library_items;  // 5,000 items

  World() {
    dir = fs::temp_directory_path() / "skevo-bench";
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::string path = (dir / "bench.db").string();
    state = std::make_unique<DbState>(path, std::move(*open_database(path)));
    pool = bench::fixture_elements();
    if (pool.empty()) {
      std::fprintf(stderr, "no fixture elements under %s\n", bench::fixtures_dir().c_str());
      std::exit(1);
    }
    for (std::size_t mb : {1, 10}) scenes[mb] = *json::canonicalize(bench::elements_of_size(pool, mb << 20));
    canvas_id = create("bench");
    library_items = "[";
    for (int i = 0; i < 5000; ++i) {
      if (i) library_items += ',';
      library_items += R"({"created":1700000000000,"elements":[)" + pool[i % pool.size()] + R"(],"id":"item)" +
                       std::to_string(i) + R"(","status":"published"})";
    }
    library_items += "]";
  }

  Answer call(std::string_view name, std::string_view args) {
    CommandContext context{*state};
    return dispatch(context, name, args);
  }

  std::string create(const std::string& title) {
    std::string created = *call("create_canvas", R"({"title":")" + title + R"("})");
    return created.substr(7, created.find('"', 7) - 7);
  }

  Connection& db() { return **state->connection.lock(); }  // single-threaded here
};

World& world() {
  static World w;
  return w;
}

std::string save_args(const std::string& id, const std::string& elements) {
  return R"({"id":")" + id + R"(","elements":)" + elements +
         R"(,"appState":{"viewBackgroundColor":"#ffffff","gridSize":null,"zoom":{"value":1},"scrollX":0,"scrollY":0}})";
}

void SaveCanvas(benchmark::State& s) {
  auto& w = world();
  std::string args = save_args(w.canvas_id, w.scenes[s.range(0)]);
  for (auto _ : s) {
    if (!w.call("save_canvas", args)) s.SkipWithError("save failed");
  }
  s.SetBytesProcessed(s.iterations() * args.size());
}

void SaveCanvasFloor(benchmark::State& s) {
  auto& w = world();
  const std::string& elements = w.scenes[s.range(0)];
  std::string app_state = R"({"gridSize":null,"scrollX":0,"scrollY":0,"viewBackgroundColor":"#ffffff","zoom":{"value":1}})";
  Statement update(w.db(), "UPDATE canvases SET elements = ?1, app_state = ?2, updated_at = ?3 WHERE id = ?4");
  for (auto _ : s) {
    std::string now = now_timestamp();
    update.bind(1, elements).bind(2, app_state).bind(3, now).bind(4, w.canvas_id);
    if (update.step() != Statement::Step::Done) s.SkipWithError(update.error()->c_str());
    if (sqlite3_changes(w.db().get()) != 1) s.SkipWithError("no row updated");
    update.reset();
  }
  s.SetBytesProcessed(s.iterations() * elements.size());
}

void LoadCanvas(benchmark::State& s) {
  auto& w = world();
  w.call("save_canvas", save_args(w.canvas_id, w.scenes[10]));
  std::string args = R"({"id":")" + w.canvas_id + R"("})";
  for (auto _ : s) benchmark::DoNotOptimize(w.call("load_canvas", args));
}

void LoadCanvasFloor(benchmark::State& s) {
  auto& w = world();
  w.call("save_canvas", save_args(w.canvas_id, w.scenes[10]));
  Statement select(w.db(),
                   "SELECT id, title, description, elements, app_state, created_at, updated_at FROM canvases WHERE id = ?1");
  for (auto _ : s) {
    select.bind(1, w.canvas_id);
    select.step();
    std::string elements(select.column_text(3).value_or(""));
    benchmark::DoNotOptimize(elements);
    select.reset();
  }
}

// 200 drawings of about 250 KB, in a database of their own.
struct ListWorld {
  std::unique_ptr<DbState> state;
  ListWorld() {
    auto& w = world();
    std::string path = (w.dir / "list.db").string();
    state = std::make_unique<DbState>(path, std::move(*open_database(path)));
    CommandContext context{*state};
    for (int i = 0; i < 200; ++i) {
      std::vector<std::string> rotated(w.pool.begin() + (i * 37) % w.pool.size(), w.pool.end());
      rotated.insert(rotated.end(), w.pool.begin(), w.pool.begin() + (i * 37) % w.pool.size());
      std::string created = *dispatch(context, "create_canvas", R"({"title":"drawing )" + std::to_string(i) + R"("})");
      std::string id = created.substr(7, created.find('"', 7) - 7);
      dispatch(context, "save_canvas", save_args(id, bench::elements_of_size(rotated, 250 << 10)));
    }
  }
};

ListWorld& list_world() {
  static ListWorld w;
  return w;
}

void ListCanvases(benchmark::State& s) {
  auto& lw = list_world();
  CommandContext context{*lw.state};
  std::size_t bytes = 0;
  for (auto _ : s) bytes = dispatch(context, "list_canvases", "{}")->size();
  s.counters["answer_MB"] = bytes / 1e6;
}

void ListCanvasesFloor(benchmark::State& s) {
  auto& lw = list_world();
  Connection& db = **lw.state->connection.lock();
  for (auto _ : s) {
    Statement select(db,
                     "SELECT id, title, description, elements, app_state, created_at, updated_at FROM canvases "
                     "ORDER BY updated_at DESC");
    std::size_t total = 0;
    while (select.step() == Statement::Step::Row) {
      for (int c = 0; c < 7; ++c) total += select.column_text(c).value_or("").size();
    }
    benchmark::DoNotOptimize(total);
  }
}

void SetUserLibrary(benchmark::State& s) {
  auto& w = world();
  std::string args = R"({"items":)" + w.library_items + "}";
  for (auto _ : s) {
    if (!w.call("set_user_library", args)) s.SkipWithError("set failed");
  }
  s.counters["items_MB"] = w.library_items.size() / 1e6;
}

void SetUserLibraryFloor(benchmark::State& s) {
  auto& w = world();
  std::string items = *json::canonicalize(w.library_items);
  Statement upsert(w.db(),
                   "INSERT INTO user_library (id, items, updated_at) VALUES (1, ?1, ?2) "
                   "ON CONFLICT(id) DO UPDATE SET items = excluded.items, updated_at = excluded.updated_at");
  for (auto _ : s) {
    std::string now = now_timestamp();
    upsert.bind(1, items).bind(2, now);
    upsert.step();
    upsert.reset();
  }
}

// The JSON rules alone on the 10 MB scene, to show where a save spends its time.
void JsonValidate(benchmark::State& s) {
  auto& w = world();
  for (auto _ : s) benchmark::DoNotOptimize(json::validate(w.scenes[10]));
}

void JsonCanonical(benchmark::State& s) {
  auto& w = world();
  for (auto _ : s) benchmark::DoNotOptimize(json::canonicalize(w.scenes[10]));
}

void JsonArgs(benchmark::State& s) {
  auto& w = world();
  std::string args = save_args(w.canvas_id, w.scenes[10]);
  for (auto _ : s) benchmark::DoNotOptimize(json::parse_fields(args));
}

// Collects the figures so that the ratios can be printed after the run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> ms;
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      if (run.run_type == Run::RT_Iteration) ms[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
  }
};

}  // namespace

BENCHMARK(SaveCanvas)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SaveCanvasFloor)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(LoadCanvas)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(LoadCanvasFloor)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ListCanvases)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ListCanvasesFloor)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SetUserLibrary)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(JsonValidate)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(JsonCanonical)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(JsonArgs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SetUserLibraryFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const std::pair<const char*, const char*> pairs[] = {
      {"SaveCanvas/1/real_time", "SaveCanvasFloor/1/real_time"},
      {"SaveCanvas/10/real_time", "SaveCanvasFloor/10/real_time"},
      {"LoadCanvas/real_time", "LoadCanvasFloor/real_time"},
      {"ListCanvases/real_time", "ListCanvasesFloor/real_time"},
      {"SetUserLibrary/real_time", "SetUserLibraryFloor/real_time"},
  };
  std::printf("\n%-28s %12s %12s %8s\n", "command", "ms", "floor ms", "ratio");
  for (auto [name, floor] : pairs) {
    if (!reporter.ms.count(name) || !reporter.ms.count(floor)) continue;
    double a = reporter.ms[name], b = reporter.ms[floor];
    std::printf("%-28s %12.2f %12.2f %7.2fx\n", name, a, b, a / b);
  }
  fs::remove_all(world().dir);
  return 0;
}
