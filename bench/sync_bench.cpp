// Sync through a folder, between two databases on this machine:
//   - bytes written by the sync after a one-element change of a 10 MB drawing,
//     against the size of that element;
//   - the time another device takes to apply 1,000 changes (1,000 saves of
//     one drawing, each synced on its own);
//   - the time a new device takes to catch up on 1,000 drawings of 50 KB;
//   - the same after each drawing was changed five times: from the whole
//     log, and from a snapshot once the log was compacted;
//   - the bytes written to the folder by 1,000 one-element edits of a
//     library of 1,000 drawings, each synced on its own, snapshots as usual;
//   - the peak memory of the process.

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "bench/fixture_elements.hpp"
#include "store/canvases.hpp"
#include "store/database.hpp"
#include "store/json.hpp"
#include "store/sync.hpp"

namespace fs = std::filesystem;
using namespace skevo;

namespace {

Connection open_or_exit(const fs::path& path) {
  auto db = open_database(path.string());
  if (!db) {
    std::fprintf(stderr, "open %s: %s\n", path.c_str(), db.error().c_str());
    std::exit(1);
  }
  return std::move(*db);
}

template <class T>
T or_exit(Result<T> result, const char* what) {
  if (!result) {
    std::fprintf(stderr, "%s: %s\n", what, result.error().c_str());
    std::exit(1);
  }
  return std::move(*result);
}

std::string create(Connection& db, const std::string& title) {
  std::string answer = or_exit(create_canvas(db, title), "create_canvas");
  return answer.substr(7, answer.find('"', 7) - 7);
}

double ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

std::uintmax_t bytes_under(const fs::path& dir) {
  std::uintmax_t total = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file()) total += entry.file_size();
  }
  return total;
}

// The size of every file under a directory, by path.
std::map<std::string, std::uintmax_t> files_under(const fs::path& dir) {
  std::map<std::string, std::uintmax_t> out;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file()) out[entry.path().string()] = entry.file_size();
  }
  return out;
}

// A shape the user moves, put first in the drawing.
std::string moved(int version) {
  return R"({"id":"moved","type":"rectangle","version":)" + std::to_string(version) + R"(,"versionNonce":1,"x":)" +
         std::to_string(version * 10) + R"(,"y":0,"width":100,"height":60})";
}

}  // namespace

int main() {
  fs::path root = fs::temp_directory_path() / ("skevo-sync-bench-" + std::to_string(getpid()));
  fs::create_directories(root / "folder");
  std::string folder = (root / "folder").string();
  auto pool = bench::fixture_elements();
  SyncOptions options;

  {
    Connection a = open_or_exit(root / "a.db");
    std::string big = bench::elements_of_size(pool, 10u << 20);
    std::string id = create(a, "Ten megabytes");
    auto save = [&](int version) {
      std::string elements = "[" + moved(version) + "," + big.substr(1);
      or_exit(save_canvas(a, id, or_exit(json::canonicalize(elements), "canonicalize"), "{}"), "save_canvas");
    };
    save(1);
    or_exit(sync_with_folder(a, folder, options), "sync");
    std::uintmax_t before = bytes_under(root / "folder");
    save(2);
    auto start = std::chrono::steady_clock::now();
    or_exit(sync_with_folder(a, folder, options), "sync");
    double took = ms_since(start);
    std::uintmax_t written = bytes_under(root / "folder") - before;
    std::printf("one-element change of a %.1f MB drawing: %ju bytes written (the element: %zu bytes), sync %.1f ms\n",
                static_cast<double>(big.size()) / 1e6, written, moved(2).size(), took);
  }
  fs::remove_all(root);
  fs::create_directories(root / "folder");

  {
    Connection a = open_or_exit(root / "a.db");
    Connection b = open_or_exit(root / "b.db");
    SyncOptions options;
    options.snapshot_after_segments = 1'000'000;  // every change from the log
    std::string id = create(a, "Edited a thousand times");
    or_exit(save_canvas(a, id, "[" + moved(1) + "]", "{}"), "save_canvas");
    or_exit(sync_with_folder(a, folder, options), "sync");
    or_exit(sync_with_folder(b, folder, options), "sync");
    for (int version = 2; version <= 1001; ++version) {
      or_exit(save_canvas(a, id, "[" + moved(version) + "]", "{}"), "save_canvas");
      or_exit(sync_with_folder(a, folder, options), "sync");
    }
    auto start = std::chrono::steady_clock::now();
    auto counts = or_exit(sync_with_folder(b, folder, options), "sync");
    std::printf("1,000 changes applied by another device: %.0f ms (%lld applied)\n", ms_since(start),
                static_cast<long long>(counts.applied));
  }
  fs::remove_all(root);
  fs::create_directories(root / "folder");

  {
    Connection a = open_or_exit(root / "a.db");
    std::string elements = bench::elements_of_size(pool, 50 * 1024);
    for (int i = 0; i < 1000; ++i) {
      std::string id = create(a, "Drawing " + std::to_string(i));
      or_exit(save_canvas(a, id, elements, "{}"), "save_canvas");
    }
    auto start = std::chrono::steady_clock::now();
    or_exit(sync_with_folder(a, folder, options), "sync");
    std::printf("1,000 drawings of 50 KB written by their device: %.0f ms\n", ms_since(start));
    Connection c = open_or_exit(root / "new.db");
    start = std::chrono::steady_clock::now();
    auto counts = or_exit(sync_with_folder(c, folder, options), "sync");
    std::printf("a new device catching up on them: %.0f ms (%lld applied)\n", ms_since(start),
                static_cast<long long>(counts.applied));

    // Five more rounds of changes to every drawing, then a new device from
    // the log; then a snapshot (which removes the log) and one from it.
    std::vector<std::string> ids;
    {
      Statement select(a, "SELECT id FROM canvases");
      while (select.step() == Statement::Step::Row) ids.emplace_back(*select.column_text(0));
    }
    SyncOptions no_snapshot;
    no_snapshot.snapshot_after_segments = 1'000'000;
    for (int round = 0; round < 5; ++round) {
      std::string changed = "[" + moved(round + 1) + "," + elements.substr(1);
      for (const auto& id : ids) or_exit(save_canvas(a, id, changed, "{}"), "save_canvas");
      or_exit(sync_with_folder(a, folder, no_snapshot), "sync");
    }
    std::uintmax_t log_bytes = bytes_under(root / "folder");
    Connection from_log = open_or_exit(root / "from-log.db");
    start = std::chrono::steady_clock::now();
    or_exit(sync_with_folder(from_log, folder, no_snapshot), "sync");
    double log_ms = ms_since(start);
    SyncOptions snapshot_now;
    snapshot_now.snapshot_after_segments = 1;
    snapshot_now.snapshot_share = 0;
    or_exit(save_canvas(a, ids.front(), "[" + moved(9) + "," + elements.substr(1), "{}"), "save_canvas");
    start = std::chrono::steady_clock::now();
    or_exit(sync_with_folder(a, folder, snapshot_now), "sync");
    double snapshot_ms = ms_since(start);
    std::uintmax_t snapshot_bytes = bytes_under(root / "folder");
    Connection from_snapshot = open_or_exit(root / "from-snapshot.db");
    start = std::chrono::steady_clock::now();
    or_exit(sync_with_folder(from_snapshot, folder, no_snapshot), "sync");
    double from_snapshot_ms = ms_since(start);
    for (Connection* db : {&from_log, &from_snapshot}) {
      Statement count(*db, "SELECT count(*) FROM canvases");
      if (count.step() != Statement::Step::Row || count.column_int(0) != 1000) {
        std::fprintf(stderr, "a new device did not catch up on all 1,000 drawings\n");
        return 1;
      }
    }
    std::size_t parts = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root / "folder")) {
      if (entry.path().parent_path().filename() == "snapshot" && entry.path().filename().string().size() == 24) ++parts;
    }
    std::printf("after 6,000 changes: folder %.1f MB with the log, %.1f MB after a snapshot (%zu parts, written in %.0f ms)\n",
                static_cast<double>(log_bytes) / 1e6, static_cast<double>(snapshot_bytes) / 1e6, parts, snapshot_ms);
    std::printf("a new device catching up from the log: %.0f ms, from the snapshot: %.0f ms (%.2fx)\n", log_ms,
                from_snapshot_ms, from_snapshot_ms / log_ms);
  }
  fs::remove_all(root);
  fs::create_directories(root / "folder");

  {
    // A library of 1,000 drawings, then 1,000 one-element edits spread over
    // it, each synced on its own: what the folder is given in all.
    Connection a = open_or_exit(root / "a.db");
    std::string elements = bench::elements_of_size(pool, 50 * 1024);
    std::vector<std::string> ids;
    for (int i = 0; i < 1000; ++i) {
      ids.push_back(create(a, "Drawing " + std::to_string(i)));
      or_exit(save_canvas(a, ids.back(), "[" + moved(1) + "," + elements.substr(1), "{}"), "save_canvas");
    }
    or_exit(sync_with_folder(a, folder, options), "sync");
    std::uintmax_t library = bytes_under(root / "folder");
    std::uintmax_t written = 0;
    auto before = files_under(root / "folder");
    auto start = std::chrono::steady_clock::now();
    for (int edit = 0; edit < 1000; ++edit) {
      const std::string& id = ids[static_cast<std::size_t>(edit * 7919) % ids.size()];
      or_exit(save_canvas(a, id, "[" + moved(2 + edit) + "," + elements.substr(1), "{}"), "save_canvas");
      or_exit(sync_with_folder(a, folder, options), "sync");
      auto after = files_under(root / "folder");
      for (const auto& [path, size] : after) {
        auto it = before.find(path);
        if (it == before.end() || it->second != size) written += size;
      }
      before = std::move(after);
    }
    std::printf("1,000 one-element edits of a 1,000-drawing library (%.1f MB in the folder): %.1f MB written, %.1f KB an edit, %.0f ms\n",
                static_cast<double>(library) / 1e6, static_cast<double>(written) / 1e6,
                static_cast<double>(written) / 1000 / 1e3, ms_since(start));
  }
  fs::remove_all(root);
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("peak memory of the process: %.1f MB\n", static_cast<double>(usage.ru_maxrss) / 1024);
  return 0;
}
