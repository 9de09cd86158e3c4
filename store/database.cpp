#include "store/database.hpp"

#include <filesystem>
#include <future>
#include <memory>
#include <system_error>
#include <thread>

namespace fs = std::filesystem;

namespace skevo {
namespace {

// The schema batch, run statement by statement on every open.
constexpr const char* kSchema[] = {
    "PRAGMA journal_mode=WAL;",
    "PRAGMA foreign_keys=ON;",
    "CREATE TABLE IF NOT EXISTS canvases ("
    "id TEXT PRIMARY KEY, "
    "title TEXT NOT NULL, "
    "description TEXT, "
    "elements TEXT NOT NULL DEFAULT '[]', "
    "app_state TEXT NOT NULL DEFAULT '{}', "
    "created_at TEXT NOT NULL, "
    "updated_at TEXT NOT NULL"
    ");",
    "CREATE TABLE IF NOT EXISTS libraries ("
    "id TEXT PRIMARY KEY, "
    "name TEXT NOT NULL DEFAULT '', "
    "description TEXT NOT NULL DEFAULT '', "
    "authors TEXT NOT NULL DEFAULT '[]', "
    "source TEXT NOT NULL DEFAULT '', "
    "preview TEXT NOT NULL DEFAULT '', "
    "created TEXT NOT NULL DEFAULT '', "
    "updated TEXT NOT NULL DEFAULT '', "
    "version INTEGER NOT NULL DEFAULT 0, "
    "item_names TEXT NOT NULL DEFAULT '[]', "
    "items TEXT NOT NULL DEFAULT '[]', "
    "fetched_at TEXT"
    ");",
    "CREATE TABLE IF NOT EXISTS user_library ("
    "id INTEGER PRIMARY KEY CHECK (id = 1), "
    "items TEXT NOT NULL DEFAULT '[]', "
    "updated_at TEXT"
    ");",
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

  for (const char* statement : kSchema) {
    if (auto done = db.exec(statement); !done) return fail("could not initialize schema: " + done.error());
  }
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
