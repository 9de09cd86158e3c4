#include "store/database.hpp"

#include <filesystem>
#include <future>
#include <memory>
#include <system_error>
#include <thread>

#include "store/backups.hpp"
#include "store/migrations.hpp"

namespace fs = std::filesystem;

namespace skevo {
namespace {

// Settings of every connection. Write-ahead logging is kept in the file;
// it is set only once the file is known to be one this build may change.
constexpr const char* kConnectionSettings[] = {
    "PRAGMA journal_mode=WAL;",
    "PRAGMA foreign_keys=ON;",
};

}  // namespace

Result<Connection> open_database(const std::string& path) {
  fs::path parent = fs::path(path).parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) return fail("could not create dir " + parent.string() + ": " + ec.message());
  }

  sqlite3* raw = nullptr;
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
  Connection db(raw);
  if (rc != SQLITE_OK) {
    return fail("could not open file: " + (raw ? db.error_text() : std::string(sqlite3_errstr(rc))));
  }
  sqlite3_extended_result_codes(raw, 1);
  sqlite3_busy_timeout(raw, kBusyTimeoutMs);

  // A file that is not a database, or one from a newer release, is refused
  // before anything is written to it.
  auto version = read_schema_version(db);
  if (!version) return fail("could not initialize schema: " + version.error());
  if (*version > schema_version()) return fail(newer_schema_text(path, *version));
  for (const char* statement : kConnectionSettings) {
    if (auto done = db.exec(statement); !done) return fail("could not initialize schema: " + done.error());
  }
  if (*version < schema_version()) {
    bool has_content = false;
    {
      Statement tables(db, "SELECT count(*) FROM sqlite_schema");
      has_content = tables.step() == Statement::Step::Row && tables.column_int(0) > 0;
    }
    if (has_content) {
      // A file with content is copied before its schema changes.
      auto copied = back_up(db, path, backups_dir());
      if (!copied) return fail("could not initialize schema: " + copied.error());
    }
  }
  if (auto migrated = migrate(db, path); !migrated) return fail("could not initialize schema: " + migrated.error());
  return db;
}

Result<Connection> open_database_timed(const std::string& path, std::chrono::milliseconds timeout) {
  // The promise lives in the worker; if nobody waits any more, the connection
  // it carries is closed when the worker drops it.
  auto promise = std::make_shared<std::promise<Result<Connection>>>();
  auto future = promise->get_future();
  try {
    std::thread([promise, path] { promise->set_value(open_database(path)); }).detach();
  } catch (const std::system_error&) {
    return fail("could not spawn worker thread");
  }
  if (future.wait_for(timeout) != std::future_status::ready) return fail("timed out");
  return future.get();
}

}  // namespace skevo
