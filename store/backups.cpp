#include "store/backups.hpp"

#include <algorithm>
#include <cstdio>
#include <system_error>
#include <vector>

#include "store/clock.hpp"
#include "store/data_dir.hpp"
#include "store/db_location.hpp"
#include "store/json.hpp"

namespace fs = std::filesystem;

namespace skevo {
namespace {

// "2026-12-15T22:09:32.123Z" as a file name part: "2026-12-15T22-09-32-123Z".
constexpr std::size_t kStampSize = 24;
constexpr std::string_view kSuffix = ".db";

std::string stamp_of(const std::string& timestamp) {
  std::string stamp = timestamp;
  std::replace(stamp.begin() + 11, stamp.end(), ':', '-');
  std::replace(stamp.begin() + 11, stamp.end(), '.', '-');
  return stamp;
}

struct Copy {
  fs::path path;
  std::string stem;        // the database's file name without its extension
  std::string created_at;  // as the stamp says
};

// A file this folder's naming made: "<stem>-<stamp>.db".
std::optional<Copy> read_name(const fs::path& path) {
  std::string name = path.filename().string();
  if (name.size() < kStampSize + kSuffix.size() + 2 || !name.ends_with(kSuffix)) return std::nullopt;
  std::size_t stamp_at = name.size() - kSuffix.size() - kStampSize;
  if (name[stamp_at - 1] != '-') return std::nullopt;
  std::string stamp = name.substr(stamp_at, kStampSize);
  if (stamp[10] != 'T' || stamp.back() != 'Z') return std::nullopt;
  std::string created = stamp;
  created[13] = ':';
  created[16] = ':';
  created[19] = '.';
  return Copy{path, name.substr(0, stamp_at - 1), created};
}

// Newest first.
std::vector<Copy> copies_in(const fs::path& dir) {
  std::vector<Copy> copies;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    if (auto copy = read_name(it->path())) copies.push_back(std::move(*copy));
  }
  std::sort(copies.begin(), copies.end(), [](const Copy& a, const Copy& b) { return a.created_at > b.created_at; });
  return copies;
}

std::string stem_of(const std::string& db_path) { return fs::path(db_path).stem().string(); }

void keep_newest(const fs::path& dir, const std::string& stem) {
  int kept = 0;
  for (const auto& copy : copies_in(dir)) {
    if (copy.stem != stem || ++kept <= kBackupsKept) continue;
    std::error_code ec;
    fs::remove(copy.path, ec);
  }
}

}  // namespace

fs::path backups_dir() { return resolve_data_dir() / "backups"; }

Result<std::string> back_up(Connection& db, const std::string& db_path, const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail("could not create the backups folder " + dir.string() + ": " + ec.message());
  std::string stem = stem_of(db_path);
  fs::path target = dir / (stem + "-" + stamp_of(now_timestamp()) + std::string(kSuffix));
  // Two backups within a millisecond: the second waits for a name.
  for (int i = 0; fs::exists(target, ec) && i < 100; ++i) {
    target = dir / (stem + "-" + stamp_of(format_timestamp(clock_now() + std::chrono::milliseconds(i + 1))) +
                    std::string(kSuffix));
  }
  fs::path partial = target;
  partial += ".partial";
  fs::remove(partial, ec);
  Statement vacuum(db, "VACUUM INTO ?1");
  vacuum.bind(1, partial.string());
  if (auto done = vacuum.run(); !done) {
    fs::remove(partial, ec);
    return fail("could not back up the database: " + done.error());
  }
  fs::rename(partial, target, ec);
  if (ec) {
    fs::remove(partial, ec);
    return fail("could not back up the database: " + ec.message());
  }
  keep_newest(dir, stem);
  return target.string();
}

Result<std::string> back_up_file(const std::string& db_path, const fs::path& dir) {
  // A connection of its own, for reading: the app's connection stays free for
  // commands while a large file is copied.
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(db_path.c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
  Connection db(raw);
  if (rc != SQLITE_OK) {
    return fail("could not back up the database: " + (raw ? db.error_text() : std::string(sqlite3_errstr(rc))));
  }
  sqlite3_busy_timeout(raw, kBusyTimeoutMs);
  return back_up(db, db_path, dir);
}

Result<bool> back_up_if_due(const std::string& db_path, const fs::path& dir) {
  std::string stem = stem_of(db_path);
  std::string due_after = format_timestamp(clock_now() - kBackupEvery);
  for (const auto& copy : copies_in(dir)) {
    if (copy.stem == stem && copy.created_at > due_after) return false;
  }
  auto made = back_up_file(db_path, dir);
  if (!made) return fail(made.error());
  return true;
}

void run_daily_backup(DbState& state) {
  std::string path = *state.current_path.lock();
  {
    auto status = state.status.lock();
    if (status->problem || status->read_only) return;
  }
  auto made = back_up_if_due(path, backups_dir());
  std::optional<std::string> warning;
  if (!made) {
    std::fprintf(stderr, "warning: %s\n", made.error().c_str());
    warning = "The daily backup of " + path + " was not made (" + made.error() + ").";
  }
  auto status = state.status.lock();
  status->backup_warning = warning;
}

Answer create_backup(DbState& state) {
  std::string path = *state.current_path.lock();
  if (auto problem = state.status.lock()->problem) return fail(*problem);
  auto made = back_up_file(path, backups_dir());
  if (!made) return fail(made.error());
  state.status.lock()->backup_warning.reset();
  return json::quote(*made);
}

Answer list_backups() {
  std::string out = "[";
  bool first = true;
  for (const auto& copy : copies_in(backups_dir())) {
    std::error_code ec;
    auto bytes = fs::file_size(copy.path, ec);
    if (ec) continue;
    if (!first) out += ',';
    first = false;
    out += "{\"path\":";
    json::append_string(out, copy.path.string());
    out += ",\"created_at\":";
    json::append_string(out, copy.created_at);
    out += ",\"bytes\":";
    out += std::to_string(bytes);
    out += '}';
  }
  out += ']';
  return out;
}

Answer restore_backup(DbState& state, const std::string& path) {
  // Only a copy of the backups folder: the command never reads elsewhere.
  fs::path dir = backups_dir();
  std::error_code ec;
  bool listed = false;
  for (const auto& copy : copies_in(dir)) {
    if (fs::equivalent(copy.path, path, ec)) listed = true;
  }
  if (!listed) return fail("not a backup of this app: " + path);
  fs::path data = ensure_data_dir();
  fs::path target = data / ("skevo-restored-" + stamp_of(now_timestamp()) + std::string(kSuffix));
  fs::copy_file(path, target, fs::copy_options::none, ec);
  if (ec) return fail("could not copy the backup: " + ec.message());
  // Switching backs up the current database first.
  auto switched = set_db_config(state, DbConfig{target.string()});
  if (!switched) {
    fs::remove(target, ec);
    return fail(switched.error());
  }
  return switched;
}

}  // namespace skevo
