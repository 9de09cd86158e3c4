// Folders at scale, through the command table: 10,000 drawings in 500
// folders (100 at the top, each with four inside it), then
//   - list_folders and list_canvas_summaries (what the workspace asks for
//     as it opens), against the summaries of the same drawings with no
//     folders at all;
//   - moving 1,000 drawings at once (move_canvases) and back;
//   - a folder holding 1,000 drawings to the trash and back.

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/command_timing.hpp"
#include "store/database.hpp"

namespace fs = std::filesystem;
using namespace skevo;
using bench::call;
using bench::time_runs;

namespace {

// Fills two databases with the same drawing titles, one spread over nested folders and one with no
// folders, and times commands on both. Ids are cut out of the create answers by id_of and kept in
// two vectors whose order the later steps rely on: they choose drawings and target folders by
// index. Listing is timed first, while the drawings are still spread evenly; the moves and the
// trash round trips then change that layout, so the order of the sections matters.
constexpr int kDrawings = 10000;
constexpr int kTop = 100;
constexpr int kInside = 4;

// The first "id":" found is taken, and the 6 skips those characters: in {"id":"ab"} the match is
// at 1, start is 7 and the result is ab. The leading quote keeps "parent_id" from matching. The
// record must contain a string id.
std::string id_of(const std::string& record) {
  auto start = record.find(R"("id":")") + 6;
  return record.substr(start, record.find('"', start) - start);
}

// Builds a JSON array from ids[from] up to ids[from + count - 1], so from + count must not exceed
// ids.size(). Ids go in unescaped.
std::string quoted_list(const std::vector<std::string>& ids, std::size_t from, std::size_t count) {
  std::string out = "[";
  for (std::size_t i = from; i < from + count; ++i) out += (i > from ? ",\"" : "\"") + ids[i] + "\"";
  return out + "]";
}

void report(const char* what, bench::Timing t) { std::printf("  %-44s %9.2f ms (worst %.2f)\n", what, t.median_ms, t.worst_ms); }

}  // namespace

int main() {
  fs::path dir = fs::temp_directory_path() / ("skevo-folders-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::string path = (dir / "folders.db").string();
  std::string flat_path = (dir / "flat.db").string();
  DbState state(path, std::move(*open_database(path)));
  DbState flat(flat_path, std::move(*open_database(flat_path)));

  std::vector<std::string> folders;
  for (int t = 0; t < kTop; ++t) {
    std::string top = id_of(call(state, "create_folder", R"({"name":"Project )" + std::to_string(t) + R"(","parent_id":null})"));
    // A top folder is followed by its four inner ones, so folders[0], folders[5], folders[10] and
    // so on are the top ones.
    folders.push_back(top);
    for (int i = 0; i < kInside; ++i) {
      folders.push_back(id_of(call(state, "create_folder", R"({"name":"Part )" + std::to_string(i) + R"(","parent_id":")" + top + "\"}")));
    }
  }
  std::vector<std::string> drawings;
  for (int d = 0; d < kDrawings; ++d) {
    std::string title = "Drawing " + std::to_string(d);
    // Round robin: 10,000 drawings over 500 folders gives 20 in each, with drawings 0, 500, 1000
    // and so on in folders[0].
    const std::string& folder = folders[static_cast<std::size_t>(d) % folders.size()];
    drawings.push_back(id_of(call(state, "create_canvas", R"({"title":")" + title + R"(","folder_id":")" + folder + "\"}")));
    call(flat, "create_canvas", R"({"title":")" + title + "\"}");
  }
  std::printf("%d drawings in %zu folders\n", kDrawings, folders.size());

  auto folders_list = time_runs(21, [&] { call(state, "list_folders", "{}"); });
  auto summaries = time_runs(21, [&] { call(state, "list_canvas_summaries", "{}"); });
  auto flat_summaries = time_runs(21, [&] { call(flat, "list_canvas_summaries", "{}"); });
  report("list_folders", folders_list);
  report("list_canvas_summaries, in folders", summaries);
  report("list_canvas_summaries, no folders", flat_summaries);
  std::printf("  summaries in folders / without: %.2fx\n", summaries.median_ms / flat_summaries.median_ms);

  std::string thousand = quoted_list(drawings, 0, 1000);
  int round = 0;
  auto moves = time_runs(11, [&] {
    // The counter rises before use, so the 11 runs target folders[1] to folders[11]. A new target
    // per run keeps the drawings really changing folder instead of being moved to where they
    // already are.
    const std::string& to = folders[static_cast<std::size_t>(++round) % folders.size()];
    call(state, "move_canvases", R"({"ids":)" + thousand + R"(,"folder_id":")" + to + "\"}");
  });
  report("move_canvases, 1,000 drawings", moves);

  // Gathers the thousand in folders[0] first. With its own drawings 1000, 1500 up to 9500, that
  // folder then directly holds 1,018.
  call(state, "move_canvases", R"({"ids":)" + thousand + R"(,"folder_id":")" + folders[0] + "\"}");
  auto trash = time_runs(11, [&] {
    call(state, "trash_folder", R"({"id":")" + folders[0] + "\"}");
    // Restoring within the same run gives the next run a folder to trash again; the time covers
    // both commands.
    call(state, "restore_folder", R"({"id":")" + folders[0] + "\"}");
  });
  report("trash_folder + restore_folder, 1,000+ drawings", trash);
  fs::remove_all(dir);
}
