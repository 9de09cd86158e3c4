#pragma once

// Opening a database file, its schema, and `DbState`: the one open connection
// and its path, shared by every data command.

#include <chrono>
#include <exception>
#include <mutex>
#include <string>
#include <utility>

#include "store/result.hpp"
#include "store/sqlite.hpp"

namespace skevo {

inline constexpr int kBusyTimeoutMs = 5000;
inline constexpr std::chrono::seconds kOpenTimeout{5};
inline constexpr const char* kPoisonedLock = "poisoned lock: another task failed inside";

// Opens (creating directories and the file as needed) and brings the file to
// the schema. Errors: "could not create dir ...", "could not open file: ...",
// "could not initialize schema: ...".
Result<Connection> open_database(const std::string& path);

// open_database on a worker thread, waiting at most `timeout`. A late result
// is dropped and its connection closed.
Result<Connection> open_database_timed(const std::string& path, std::chrono::milliseconds timeout = kOpenTimeout);

// A value behind a lock that is poisoned when its holder fails with an
// exception; every later lock then fails with kPoisonedLock.
template <class T>
class PoisonLock {
 public:
  class Guard {
   public:
    Guard(PoisonLock& owner) : owner_(&owner), lock_(owner.mutex_), exceptions_(std::uncaught_exceptions()) {}
    Guard(Guard&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)), lock_(std::move(other.lock_)), exceptions_(other.exceptions_) {}
    ~Guard() {
      if (owner_ && std::uncaught_exceptions() > exceptions_) owner_->poisoned_ = true;
    }
    T& operator*() { return owner_->value_; }
    T* operator->() { return &owner_->value_; }

   private:
    PoisonLock* owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_;
  };

  explicit PoisonLock(T value) : value_(std::move(value)) {}

  Result<Guard> lock() {
    Guard guard(*this);
    if (poisoned_) return fail(kPoisonedLock);
    return guard;
  }

 private:
  std::mutex mutex_;
  bool poisoned_ = false;
  T value_;
};

// Lock order, where both are taken: connection first, then current path.
struct DbState {
  DbState(std::string path, Connection conn) : current_path(std::move(path)), connection(std::move(conn)) {}

  PoisonLock<std::string> current_path;
  PoisonLock<Connection> connection;
};

}  // namespace skevo
