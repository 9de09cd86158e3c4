#pragma once

// Opening a database file, its schema, and `DbState`: the one open connection
// and its path, shared by every data command.

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "store/result.hpp"
#include "store/sqlite.hpp"

namespace skevo {

inline constexpr int kBusyTimeoutMs = 5000;
inline constexpr std::chrono::seconds kOpenTimeout{5};

// Opens (creating directories and the file as needed) and brings the file to
// the schema. Errors: "could not create dir ...", "could not open file: ...",
// "could not initialize schema: ...".
Result<Connection> open_database(const std::string& path);

// Opens an existing file of this build's schema for reading only, changing
// nothing in or beside it: for a file where writing fails (a read-only place,
// a full disk).
Result<Connection> open_database_read_only(const std::string& path);
// A second connection that only reads a file another connection of this
// process writes (in WAL mode readers never wait for the writer).
Result<Connection> open_reader(const std::string& path);

// open_database on a worker thread, waiting at most `timeout`. A late result
// is dropped and its connection closed.
Result<Connection> open_database_timed(const std::string& path, std::chrono::milliseconds timeout = kOpenTimeout);

// A value behind a lock. A command that fails while holding it leaves
// nothing behind (an exception unwinds, a transaction rolls back), so the
// next holder finds the value as usable as before.
template <class T>
class Locked {
 public:
  class Guard {
   public:
    explicit Guard(Locked& owner) : owner_(&owner), lock_(owner.mutex_) {}
    T& operator*() { return owner_->value_; }
    T* operator->() { return &owner_->value_; }

   private:
    Locked* owner_;
    std::unique_lock<std::mutex> lock_;
  };

  explicit Locked(T value) : value_(std::move(value)) {}

  Guard lock() { return Guard(*this); }

 private:
  std::mutex mutex_;
  T value_;
};

// What the app must tell about its database, beside the drawings.
struct DbStatus {
  // No database could be opened: every data command fails with this text.
  std::optional<std::string> problem;
  // Opened read-only: why changes are not saved.
  std::optional<std::string> read_only;
  // The configured file was not used for this run, and why.
  std::optional<std::string> location_warning;
  // The data directory is the system's temporary one, and why.
  std::optional<std::string> data_dir_warning;
  // The last copy due was not made, and why.
  std::optional<std::string> backup_warning;
};

// Lock order, where several are taken: connection, current path, status.
struct DbState {
  DbState(std::string path, Connection conn, DbStatus db_status = {})
      : current_path(std::move(path)), connection(std::move(conn)), status(std::move(db_status)) {}

  Locked<std::string> current_path;
  Locked<Connection> connection;
  Locked<DbStatus> status;
  // The connection of the reads that run beside the writes (the window's
  // read lane), opened on first use and again when the file changes.
  struct Reader {
    std::optional<Connection> connection;
    std::string path;
  };
  Locked<Reader> reader{Reader{}};
  // The app is ending: long commands stop at their next step.
  std::atomic<bool> closing{false};
};

}  // namespace skevo
