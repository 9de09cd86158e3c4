#pragma once

// Shared helpers for the store and command tests: a temporary data directory
// that the environment points at, and a store opened the way start-up does.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "store/database.hpp"

namespace skevo::testing {

// Sets an environment variable for the lifetime of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value);
  ~ScopedEnv();

 private:
  std::string name_;
  std::optional<std::string> old_;
};

std::filesystem::path make_temp_dir();

// Creates a database at `path` and keeps it under an exclusive lock until
// the returned connection is dropped.
Connection hold_exclusive_lock(const std::string& path);
std::string read_text(const std::filesystem::path& path);
void write_text(const std::filesystem::path& path, const std::string& text);

// A fresh temporary directory as XDG_DATA_HOME, so the app's data directory
// is `root / "com.larkfen.skevo"`.
class TempDataDir : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::filesystem::path data_dir() const;
  std::filesystem::path root;

 private:
  std::unique_ptr<ScopedEnv> xdg_;
};

// A new drawing in `db`; answers its id.
std::string new_canvas(Connection& db, const std::string& title = "t");

// A store on `root / "test.db"`, opened the way start-up opens one.
class StoreTest : public TempDataDir {
 protected:
  void SetUp() override;

  // The store's connection; tests run on one thread, so the lock is not held.
  Connection& db() { return *state->connection.lock(); }
  // Runs raw SQL on the store's connection, for fixtures.
  void sql(const std::string& statement);
  std::string scalar(const std::string& query);

  std::string db_path;
  std::unique_ptr<DbState> state;
};

}  // namespace skevo::testing
