#include "store/database.hpp"

#include <cstdio>
#include <filesystem>
#include <future>
#include <memory>
#include <system_error>
#include <thread>

#include "store/backups.hpp"
#include "store/migrations.hpp"
#include "store/sync_clock.hpp"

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
  // SQLite opens a file it may not write for reading without a word.
  if (sqlite3_db_readonly(raw, "main") == 1) return fail("could not open file: the file cannot be written");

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
  if (auto stamping = stamp_field_edits(db); !stamping) return fail("could not initialize schema: " + stamping.error());
  return db;
}

namespace {

// "file:" URI of a path, with the characters a URI gives meaning escaped.
std::string file_uri(const std::string& path, const char* query) {
  std::string uri = "file:";
  for (unsigned char c : path) {
    if (c == '%' || c == '?' || c == '#' || c < 0x20) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      uri += hex;
    } else {
      uri += static_cast<char>(c);
    }
  }
  return uri + query;
}

Result<Connection> open_for_reading(const std::string& uri) {
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(uri.c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
  Connection db(raw);
  if (rc != SQLITE_OK) return fail(raw ? db.error_text() : std::string(sqlite3_errstr(rc)));
  sqlite3_extended_result_codes(raw, 1);
  sqlite3_busy_timeout(raw, kBusyTimeoutMs);
  auto version = read_schema_version(db);
  if (!version) return fail(version.error());
  if (*version != schema_version()) {
    return fail("its schema version is " + std::to_string(*version) + ", and this version of skevo reads only " +
                std::to_string(schema_version()) + " without changing the file");
  }
  // The first read of a table shows whether the file can be read at all.
  Statement probe(db, "SELECT count(*) FROM canvases");
  if (probe.step() != Statement::Step::Row) return fail(probe.error().value_or("cannot be read"));
  return db;
}

}  // namespace

Result<Connection> open_database_read_only(const std::string& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return fail("no database file at " + path);
  auto opened = open_for_reading(file_uri(path, "?mode=ro"));
  if (opened) return opened;
  // Where the folder cannot take the files a shared read needs (a write-ahead
  // log file with no index file beside it), the file is read as it is.
  auto as_is = open_for_reading(file_uri(path, "?immutable=1"));
  if (as_is) return as_is;
  return fail(opened.error());
}

Result<Connection> open_reader(const std::string& path) { return open_for_reading(file_uri(path, "?mode=ro")); }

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
