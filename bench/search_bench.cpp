// Search at 10,000 drawings: each keystroke of a query through
// search_canvases (the host's part of a search as you type), against one
// frame (16 ms), and what keeping the index costs a save: the index
// statement alone against the whole save_canvas of the same drawing.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/command_timing.hpp"
#include "host/commands.hpp"
#include "store/database.hpp"
#include "store/search.hpp"

namespace fs = std::filesystem;
using namespace skevo;
using bench::call;
using namespace std::chrono;

namespace {

const char* const kWords[] = {"database", "diagram", "orders", "payment", "service", "queue",   "customer", "invoice",
                              "garden",   "kitchen", "layout", "sprint",  "backlog", "release", "network",  "router",
                              "storage",  "backup",  "sketch", "meeting", "roadmap", "budget",  "design",   "review"};

// A drawing's elements: `count` text elements of a few words and as many
// rectangles.
std::string elements(std::mt19937& random, int count) {
  std::string out = "[";
  for (int i = 0; i < count; ++i) {
    std::string text;
    for (int w = 0; w < 4; ++w) text += std::string(w ? " " : "") + kWords[random() % std::size(kWords)];
    if (i) out += ',';
    out += R"({"id":"r)" + std::to_string(i) + R"(","type":"rectangle","x":)" + std::to_string(i * 10) +
           R"(,"y":0,"width":100,"height":60,"version":1},{"id":"t)" + std::to_string(i) +
           R"(","type":"text","containerId":"r)" + std::to_string(i) + R"(","text":")" + text + R"(","version":1})";
  }
  return out + "]";
}

}  // namespace

int main() {
  fs::path dir = fs::temp_directory_path() / "skevo-search-bench";
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::string path = (dir / "bench.db").string();
  DbState state(path, std::move(*open_database(path)));

  constexpr int kDrawings = 10000;
  std::mt19937 random(7);
  auto start = steady_clock::now();
  std::string last_id;
  for (int i = 0; i < kDrawings; ++i) {
    std::string created = call(state, "create_canvas", R"({"title":"Drawing )" + std::to_string(i) + R"("})");
    last_id = created.substr(7, created.find('"', 7) - 7);
    call(state, "save_canvas", R"({"id":")" + last_id + R"(","elements":)" + elements(random, 20) + R"(,"appState":{}})");
  }
  std::printf("search at %d drawings of 40 elements (20 with text); made in %.1f s\n", kDrawings,
              duration<double>(steady_clock::now() - start).count());

  // A query typed letter by letter, and a second word.
  for (std::string query : {"d", "da", "dat", "data", "database", "database q", "database queue", "zebra"}) {
    std::string args = R"({"query":")" + query + R"("})";
    std::size_t found = 0;
    auto [median, worst] = bench::time_runs(15, [&] {
      std::string answer = call(state, "search_canvases", args);
      found = static_cast<std::size_t>(std::count(answer.begin(), answer.end(), '{'));
    });
    std::printf("  %-16s %6.2f ms median, %6.2f ms worst (%.2f frames), %zu shown\n", ("\"" + query + "\"").c_str(),
                median, worst, median / 16.0, found);
  }

  // What the index adds to a save: the index statement alone, against the save.
  std::string big = elements(random, 2500);  // about 1 MB
  std::string save_args = R"({"id":")" + last_id + R"(","elements":)" + big + R"(,"appState":{}})";
  double save_ms = bench::time_runs(11, [&] { call(state, "save_canvas", save_args); }).median_ms;
  double index_ms = bench::time_runs(11, [&] {
    auto connection = state.connection.lock();
    (void)index_canvas(*connection, last_id);
  }).median_ms;
  std::printf("  a save of %.0f KB: %.1f ms, of which keeping the index %.1f ms (%.0f%%)\n",
              static_cast<double>(big.size()) / 1024, save_ms, index_ms, 100 * index_ms / save_ms);
  fs::remove_all(dir);
  return 0;
}
