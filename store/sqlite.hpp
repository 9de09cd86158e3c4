#pragma once

// Thin RAII owners of SQLite handles. A `Connection` closes its database and a
// `Statement` finalizes itself in its destructor, so no early return leaks one.

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "store/result.hpp"

namespace skevo {

class Connection {
 public:
  Connection() = default;
  explicit Connection(sqlite3* db) : db_(db) {}
  Connection(Connection&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}
  Connection& operator=(Connection&& other) noexcept {
    if (this != &other) {
      close();
      db_ = std::exchange(other.db_, nullptr);
    }
    return *this;
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() { close(); }

  sqlite3* get() const { return db_; }
  explicit operator bool() const { return db_ != nullptr; }
  std::string error_text() const { return sqlite3_errmsg(db_); }

  // Runs statements that take no parameters and return no rows.
  Result<bool> exec(const char* sql) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) return fail(error_text());
    return true;
  }

 private:
  void close() {
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
  }
  sqlite3* db_ = nullptr;
};

class Statement {
 public:
  // Check `error()` after construction: a statement that does not prepare
  // carries the engine's text.
  Statement(const Connection& connection, std::string_view sql) : db_(connection.get()) {
    if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr) != SQLITE_OK) {
      error_ = sqlite3_errmsg(db_);
    }
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement() { sqlite3_finalize(stmt_); }

  const std::optional<std::string>& error() const { return error_; }

  // Text that outlives the statement (a named string, a view into the
  // caller's arguments) is bound without a copy; the caller keeps it alive
  // until the last step.
  Statement& bind(int index, std::string_view text) {
    remember(sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8));
    return *this;
  }
  Statement& bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
  Statement& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
  // A temporary dies before the step: SQLite takes its own copy.
  Statement& bind(int index, std::string&& text) {
    remember(sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
    return *this;
  }
  Statement& bind(int index, std::int64_t value) {
    remember(sqlite3_bind_int64(stmt_, index, value));
    return *this;
  }
  // Bytes, bound without a copy like text: the caller keeps them alive.
  Statement& bind_blob(int index, std::string_view bytes) {
    remember(sqlite3_bind_blob64(stmt_, index, bytes.data(), bytes.size(), SQLITE_STATIC));
    return *this;
  }
  Statement& bind_null(int index) {
    remember(sqlite3_bind_null(stmt_, index));
    return *this;
  }

  enum class Step { Row, Done, Failed };

  Step step() {
    if (error_) return Step::Failed;
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return Step::Row;
    if (rc == SQLITE_DONE) return Step::Done;
    error_ = sqlite3_errmsg(db_);
    return Step::Failed;
  }

  // Runs a statement that returns no rows.
  Result<bool> run() {
    if (step() == Step::Failed) return fail(*error_);
    return true;
  }

  // Makes a prepared statement ready to run again with new bindings.
  void reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    error_.reset();
  }

  sqlite3_stmt* get() const { return stmt_; }
  int column_count() const { return sqlite3_column_count(stmt_); }
  int column_type(int i) const { return sqlite3_column_type(stmt_, i); }
  std::int64_t column_int(int i) const { return sqlite3_column_int64(stmt_, i); }

  // A blob column's bytes (empty for NULL); valid until the next step.
  std::string_view column_blob(int i) const {
    auto* p = static_cast<const char*>(sqlite3_column_blob(stmt_, i));
    return std::string_view(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt_, i)));
  }

  // A text column; nothing when the value is NULL or not text.
  std::optional<std::string_view> column_text(int i) const {
    if (sqlite3_column_type(stmt_, i) != SQLITE_TEXT) return std::nullopt;
    auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
    return std::string_view(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt_, i)));
  }

 private:
  void remember(int rc) {
    if (rc != SQLITE_OK && !error_) error_ = sqlite3_errmsg(db_);
  }

  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
  std::optional<std::string> error_;
};

// One transaction on a connection: rolled back when it goes out of scope
// unless commit() ran, so an early return or a failed step keeps nothing of
// a write of several statements.
class Transaction {
 public:
  // Check `error()` after construction: a transaction that could not begin
  // carries the engine's text, and commit() then fails with it.
  explicit Transaction(Connection& db) : db_(&db) {
    if (auto begun = db.exec("BEGIN IMMEDIATE"); !begun) {
      error_ = begun.error();
      db_ = nullptr;
    }
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction() {
    if (db_) (void)db_->exec("ROLLBACK");
  }

  const std::optional<std::string>& error() const { return error_; }

  Result<bool> commit() {
    if (!db_) return fail(error_.value_or("the transaction has ended"));
    auto done = db_->exec("COMMIT");
    if (!done) return done;  // the destructor rolls back what is left
    db_ = nullptr;
    return true;
  }

 private:
  Connection* db_;
  std::optional<std::string> error_;
};

}  // namespace skevo
