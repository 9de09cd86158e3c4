#include "store/backups.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <vector>

#include "store/clock.hpp"
#include "store/data_dir.hpp"
#include "store/db_location.hpp"
#include "store/json.hpp"
#include "store/json_writer.hpp"
#include "store/sync.hpp"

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

// Copies are named "<stem>-<key>-<counter>-<stamp>.db": the key tells the
// database (by its full path) from another of the same file name, and the
// counter orders its copies whatever the clock said when each was made.
// Copies of earlier releases ("<stem>-<stamp>.db") have no key: they are
// listed and can be restored, and no database's retention removes them.
constexpr std::size_t kKeySize = 16;
constexpr std::size_t kCounterSize = 6;

struct Copy {
  fs::path path;
  std::string stem;        // the database's file name without its extension
  std::string key;         // of the database's full path; empty for an older copy
  std::int64_t counter = 0;
  std::string created_at;  // as the stamp says
};

bool all_of(std::string_view text, bool (*accept)(char)) { return std::all_of(text.begin(), text.end(), accept); }
bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A file this folder's naming made.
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
  Copy copy{path, name.substr(0, stamp_at - 1), "", 0, created};
  // The keyed form, read back from its end.
  std::size_t keyed = kKeySize + 1 + kCounterSize + 1;
  if (copy.stem.size() > keyed && copy.stem[copy.stem.size() - keyed] == '-' &&
      copy.stem[copy.stem.size() - kCounterSize - 1] == '-') {
    std::string key = copy.stem.substr(copy.stem.size() - keyed + 1, kKeySize);
    std::string counter = copy.stem.substr(copy.stem.size() - kCounterSize);
    if (all_of(key, is_hex) && all_of(counter, is_digit)) {
      copy.key = key;
      copy.counter = std::stoll(counter);
      copy.stem.resize(copy.stem.size() - keyed);
    }
  }
  return copy;
}

// Only plain files: a link planted in the folder is never listed, kept or
// restored from.
bool is_plain_file(const fs::directory_entry& entry) {
  std::error_code ec;
  return entry.symlink_status(ec).type() == fs::file_type::regular;
}

// Newest first.
std::vector<Copy> copies_in(const fs::path& dir) {
  std::vector<Copy> copies;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (!is_plain_file(*it)) continue;
    if (auto copy = read_name(it->path())) copies.push_back(std::move(*copy));
  }
  std::sort(copies.begin(), copies.end(), [](const Copy& a, const Copy& b) { return a.created_at > b.created_at; });
  return copies;
}

std::string stem_of(const std::string& db_path) { return fs::path(db_path).stem().string(); }

// The key of a database: a hash of its full path.
std::string key_of(const std::string& db_path) {
  if (sodium_init() < 0) return "0000000000000000";
  std::error_code ec;
  fs::path full = fs::weakly_canonical(fs::absolute(db_path, ec), ec);
  std::string text = (ec ? fs::path(db_path) : full).string();
  unsigned char hash[kKeySize / 2];
  crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(text.data()), text.size(), nullptr, 0);
  char hex[kKeySize + 1];
  return sodium_bin2hex(hex, sizeof hex, hash, sizeof hash);
}

// This database's copies, newest (highest counter) first.
std::vector<Copy> copies_of(const fs::path& dir, const std::string& key) {
  std::vector<Copy> mine;
  for (auto& copy : copies_in(dir)) {
    if (copy.key == key) mine.push_back(std::move(copy));
  }
  std::sort(mine.begin(), mine.end(), [](const Copy& a, const Copy& b) { return a.counter > b.counter; });
  return mine;
}

void keep_newest(const fs::path& dir, const std::string& key) {
  auto mine = copies_of(dir, key);
  for (std::size_t i = kBackupsKept; i < mine.size(); ++i) {
    std::error_code ec;
    fs::remove(mine[i].path, ec);
  }
}

// One backup at a time in this process, so that the clean-up of partial
// files left by a killed one never meets a copy being written.
std::mutex& backup_turn() {
  static std::mutex turn;
  return turn;
}

}  // namespace

fs::path backups_dir() { return resolve_data_dir() / "backups"; }

Result<std::string> back_up(Connection& db, const std::string& db_path, const fs::path& dir) {
  std::lock_guard turn(backup_turn());
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail("could not create the backups folder " + dir.string() + ": " + ec.message());
  std::string key = key_of(db_path);
  auto mine = copies_of(dir, key);
  std::int64_t counter = mine.empty() ? 1 : mine.front().counter + 1;
  if (counter >= 1'000'000) counter = 1;  // after a million copies the count starts again
  char number[16];
  std::snprintf(number, sizeof number, "%06lld", static_cast<long long>(counter));
  fs::path target = dir / (stem_of(db_path) + "-" + key + "-" + number + "-" + stamp_of(now_timestamp()) + std::string(kSuffix));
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
  keep_newest(dir, key);
  return target.string();
}

void remove_partial_backups(const fs::path& dir) {
  std::lock_guard turn(backup_turn());
  std::error_code ec;
  std::vector<fs::path> partial;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (!is_plain_file(*it) || !name.ends_with(".partial")) continue;
    if (read_name(name.substr(0, name.size() - std::string_view(".partial").size()))) partial.push_back(it->path());
  }
  for (const auto& path : partial) fs::remove(path, ec);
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
  // The newest copy by its counter. One stamped ahead of now was made while
  // the clock was wrong: it cannot say when the next is due, so one is made.
  auto mine = copies_of(dir, key_of(db_path));
  std::string now = now_timestamp();
  std::string due_after = format_timestamp(clock_now() - kBackupEvery);
  if (!mine.empty() && mine.front().created_at > due_after && mine.front().created_at <= now) return false;
  auto made = back_up_file(db_path, dir);
  if (!made) return fail(made.error());
  return true;
}

void run_daily_backup(DbState& state) {
  static std::once_flag cleaned;
  std::call_once(cleaned, [] { remove_partial_backups(backups_dir()); });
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
  std::string text;
  json::Writer out(text);
  out.begin_array();
  for (const auto& copy : copies_in(backups_dir())) {
    std::error_code ec;
    auto bytes = fs::file_size(copy.path, ec);
    if (ec) continue;
    out.begin_object().key("path").string(copy.path.string()).key("created_at").string(copy.created_at);
    out.key("bytes").number(static_cast<std::int64_t>(bytes)).end_object();
  }
  out.end_array();
  return text;
}

Answer restore_backup(DbState& state, const std::string& path) {
  // Only a copy of the backups folder: the command never reads elsewhere.
  fs::path dir = backups_dir();
  std::error_code ec;
  bool listed = false;
  for (const auto& copy : copies_in(dir)) {
    if (copy.path == fs::path(path) || fs::equivalent(copy.path, path, ec)) listed = listed || !fs::is_symlink(path, ec);
  }
  if (!listed) return fail("not a backup of this app: " + path);
  fs::path data = ensure_data_dir();
  fs::path target = data / ("skevo-restored-" + stamp_of(now_timestamp()) + std::string(kSuffix));
  fs::copy_file(path, target, fs::copy_options::none, ec);
  if (ec) return fail("could not copy the backup: " + ec.message());
  {
    // Put back, it is a new edit: other devices take it over what they have.
    auto copy = open_database(target.string());
    Result<bool> wins = copy ? Result<bool>(true) : Result<bool>(fail(copy.error()));
    if (copy) wins = restored_database_wins(*copy, *state.connection.lock());
    if (!wins) {
      fs::remove(target, ec);
      return fail("could not restore the backup: " + wins.error());
    }
  }
  // Switching backs up the current database first.
  auto switched = set_db_config(state, DbConfig{target.string()});
  if (!switched) {
    fs::remove(target, ec);
    return fail(switched.error());
  }
  return switched;
}

}  // namespace skevo
