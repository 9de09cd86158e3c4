/*
 * Points XDG_DATA_HOME at a fresh temporary directory and opens a store inside it, so tests leave
 * the user's data alone. The base fixture has to set up first, since the database path is built
 * from its root. Its teardown puts the environment back before the directory is deleted. The free
 * functions work without the fixtures and help with files, locks and drawings.
 */
#include "store/test_support.hpp"

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "store/canvases.hpp"

namespace fs = std::filesystem;

namespace skevo::testing {

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
  // The old value is copied before setenv runs, which may invalidate the pointer from getenv. An
  // empty optional means the variable was unset, so the destructor unsets it again.
  if (const char* old = std::getenv(name)) old_ = old;
  if (value) setenv(name, value, 1);
  else unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
  if (old_) setenv(name_.c_str(), old_->c_str(), 1);
  else unsetenv(name_.c_str());
}

fs::path make_temp_dir() {
  std::random_device rd;
  fs::path dir = fs::temp_directory_path() / ("skevo-test-" + std::to_string(rd()) + std::to_string(rd()));
  fs::create_directories(dir);
  return dir;
}

Connection hold_exclusive_lock(const std::string& path) {
  sqlite3* raw = nullptr;
  sqlite3_open(path.c_str(), &raw);
  Connection db(raw);
  // Rollback journaling matters here: in WAL mode an exclusive transaction would still let readers
  // in. The transaction is left open on purpose, as it is what holds the lock.
  EXPECT_TRUE(db.exec("PRAGMA journal_mode=DELETE; CREATE TABLE IF NOT EXISTS held(x); BEGIN EXCLUSIVE; "
                      "INSERT INTO held VALUES (1);"));
  return db;
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

void TempDataDir::SetUp() {
  root = make_temp_dir();
  xdg_ = std::make_unique<ScopedEnv>("XDG_DATA_HOME", root.c_str());
}

void TempDataDir::TearDown() {
  xdg_.reset();
  std::error_code ec;
  fs::remove_all(root, ec);
}

fs::path TempDataDir::data_dir() const { return root / "com.larkfen.skevo"; }

void StoreTest::SetUp() {
  TempDataDir::SetUp();
  db_path = (root / "test.db").string();
  auto opened = open_database(db_path);
  ASSERT_TRUE(opened) << opened.error();
  state = std::make_unique<DbState>(db_path, std::move(*opened));
}

void StoreTest::sql(const std::string& statement) {
  auto connection = state->connection.lock();
  auto done = (*connection).exec(statement.c_str());
  ASSERT_TRUE(done) << done.error();
}

std::string StoreTest::scalar(const std::string& query) {
  auto connection = state->connection.lock();
  Statement s(*connection, query);
  if (s.step() != Statement::Step::Row) return "<no row>";
  auto text = s.column_text(0);
  if (s.column_type(0) == SQLITE_INTEGER) return std::to_string(s.column_int(0));
  return text ? std::string(*text) : "<null>";
}

std::string new_canvas(Connection& db, const std::string& title) {
  Answer created = create_canvas(db, title);
  EXPECT_TRUE(created) << created.error();
  // The id is cut out by position, so the answer must begin with {"id":" (seven characters). For
  // {"id":"ab" the next quote is at 9, which gives two characters, ab.
  return created ? created->substr(7, created->find('"', 7) - 7) : std::string();
}

}  // namespace skevo::testing
