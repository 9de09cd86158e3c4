#include "store/sync_clock.hpp"

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "store/clock.hpp"

namespace skevo {
namespace {

constexpr std::size_t kTimeLength = 24;  // 2026-03-01T09:05:07.042Z

bool is_time(std::string_view text) {
  if (text.size() != kTimeLength) return false;
  static constexpr std::string_view kShape = "dddd-dd-ddTdd:dd:dd.dddZ";
  for (std::size_t i = 0; i < kTimeLength; ++i) {
    bool digit = text[i] >= '0' && text[i] <= '9';
    if (kShape[i] == 'd' ? !digit : text[i] != kShape[i]) return false;
  }
  return true;
}

struct Parsed {
  std::string time;
  long long counter = 0;
};

std::optional<Parsed> parse(std::string_view stamp) {
  if (stamp.size() < kTimeLength || !is_time(stamp.substr(0, kTimeLength))) return std::nullopt;
  Parsed out{std::string(stamp.substr(0, kTimeLength)), 0};
  std::string_view rest = stamp.substr(kTimeLength);
  if (rest.empty()) return out;
  if (rest.size() != 7 || rest[0] != '.') return std::nullopt;
  for (char c : rest.substr(1)) {
    if (c < '0' || c > '9') return std::nullopt;
    out.counter = out.counter * 10 + (c - '0');
  }
  return out;
}

std::string compose(const std::string& time, long long counter) {
  if (counter == 0) return time;
  char tail[24];
  std::snprintf(tail, sizeof tail, ".%06lld", counter);
  return time + tail;
}

// The clock kept in sync_state, read and written with the raw handle: the
// stamp function runs inside the statements of the connection's triggers.
std::optional<std::string> read_clock(sqlite3* db) {
  sqlite3_stmt* select = nullptr;
  std::optional<std::string> value;
  if (sqlite3_prepare_v2(db, "SELECT value FROM sync_state WHERE key = 'clock'", -1, &select, nullptr) == SQLITE_OK &&
      sqlite3_step(select) == SQLITE_ROW) {
    const unsigned char* text = sqlite3_column_text(select, 0);
    if (text) value = reinterpret_cast<const char*>(text);
  }
  sqlite3_finalize(select);
  return value;
}

bool write_clock(sqlite3* db, const std::string& stamp) {
  sqlite3_stmt* put = nullptr;
  bool ok = sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO sync_state (key, value) VALUES ('clock', ?1)", -1, &put,
                               nullptr) == SQLITE_OK &&
            sqlite3_bind_text(put, 1, stamp.data(), static_cast<int>(stamp.size()), SQLITE_TRANSIENT) == SQLITE_OK &&
            sqlite3_step(put) == SQLITE_DONE;
  sqlite3_finalize(put);
  return ok;
}

std::optional<std::string> next_on(sqlite3* db) {
  std::string now = now_timestamp();
  auto last = read_clock(db);
  auto parsed = last ? parse(*last) : std::nullopt;
  std::string stamp = !parsed || now > parsed->time ? now : compose(parsed->time, parsed->counter + 1);
  if (!write_clock(db, stamp)) return std::nullopt;
  return stamp;
}

void stamp_function(sqlite3_context* context, int, sqlite3_value**) {
  auto stamp = next_on(sqlite3_context_db_handle(context));
  if (!stamp) {
    sqlite3_result_error(context, "the sync clock could not be written", -1);
    return;
  }
  sqlite3_result_text(context, stamp->data(), static_cast<int>(stamp->size()), SQLITE_TRANSIENT);
}

}  // namespace

bool is_stamp(std::string_view text) { return parse(text).has_value(); }

Result<std::string> next_stamp(Connection& db) {
  auto stamp = next_on(db.get());
  if (!stamp) return fail(db.error_text());
  return *stamp;
}

Result<bool> observe_stamp(Connection& db, std::string_view stamp) {
  auto seen = parse(stamp);
  if (!seen) return false;
  auto last = read_clock(db.get());
  if (!last || std::string(stamp) > *last) {
    if (!write_clock(db.get(), std::string(stamp))) return fail(db.error_text());
  }
  return seen->time > format_timestamp(clock_now() + std::chrono::hours(24));
}

Result<bool> stamp_field_edits(Connection& db) {
  if (sqlite3_create_function_v2(db.get(), "skevo_stamp", 0, SQLITE_UTF8, nullptr, stamp_function, nullptr, nullptr,
                                 nullptr) != SQLITE_OK) {
    return fail(db.error_text());
  }
  // Temporary triggers belong to this connection: another program writing
  // the file (which has no skevo_stamp) is not held up by them, and its
  // changes are stamped when they are sent. They stamp only while a sync
  // folder is set: without one a save writes nothing for sync.
  struct Stamped {
    const char* table;
    const char* edits;   // where a changed field is recorded
    const char* key;     // the edits' column naming the row
    std::vector<const char*> fields;
  };
  const Stamped stamped[] = {
      {"canvases", "sync_edits", "canvas_id", {"title", "description", "pinned", "deleted_at", "app_state", "folder_id", "trashed_with"}},
      {"folders", "sync_folder_edits", "folder_id", {"name", "parent_id", "deleted_at", "trashed_with"}},
  };
  // One trigger per table (each one made costs every opening of the
  // store), recording each field the update changed.
  std::string sql;
  for (const auto& [table, edits, key, fields] : stamped) {
    std::string columns;
    std::string body;
    for (const char* field : fields) {
      std::string name(field);
      columns += (columns.empty() ? "" : ", ") + name;
      body += "INSERT OR REPLACE INTO " + std::string(edits) + " (" + key + ", field, stamp) SELECT new.id, '" + name +
              "', skevo_stamp() WHERE old." + name + " IS NOT new." + name + "; ";
    }
    sql += "CREATE TEMP TRIGGER IF NOT EXISTS skevo_" + std::string(table) + "_edits AFTER UPDATE OF " + columns +
           " ON main." + table + " WHEN EXISTS (SELECT 1 FROM sync_state WHERE key = 'folder') BEGIN " + body + "END;";
  }
  return db.exec(sql.c_str());
}

}  // namespace skevo
