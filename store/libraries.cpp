#include "store/libraries.hpp"

#include <array>
#include <charconv>
#include <limits>

#include "store/clock.hpp"
#include "store/json.hpp"

namespace skevo {
namespace {

constexpr std::array<const char*, 12> kMembers = {"id",      "name",       "description", "authors",
                                                  "source",  "preview",    "created",     "updated",
                                                  "version", "item_names", "items",       "fetched_at"};
constexpr std::size_t kRequiredMembers = 10;

Result<std::string> as_text(std::string_view value) {
  if (json::kind_of(value) != json::Kind::String) {
    return fail("invalid type: " + json::describe(value) + ", expected a string");
  }
  return json::unescape_string(value);
}

Result<std::int32_t> as_i32(std::string_view value) {
  if (json::kind_of(value) != json::Kind::Number || value.find_first_of(".eE") != std::string_view::npos) {
    return fail("invalid type: " + json::describe(value) + ", expected i32");
  }
  std::int64_t n = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  if (ec != std::errc() || n < std::numeric_limits<std::int32_t>::min() ||
      n > std::numeric_limits<std::int32_t>::max()) {
    return fail("invalid value: " + json::describe(value) + ", expected i32");
  }
  return static_cast<std::int32_t>(n);
}

// Fills member `index` of `library` from its canonical JSON value.
std::optional<std::string> set_member(SavedLibrary& library, std::size_t index, std::string_view value) {
  std::string* text_member[] = {&library.id,      &library.name,    &library.description, nullptr,
                                &library.source,  &library.preview, &library.created,     &library.updated};
  switch (index) {
    case 3: library.authors = std::string(value); return std::nullopt;
    case 8: {
      auto n = as_i32(value);
      if (!n) return n.error();
      library.version = *n;
      return std::nullopt;
    }
    case 9: library.item_names = std::string(value); return std::nullopt;
    case 10: library.items = std::string(value); return std::nullopt;
    case 11:
      if (json::kind_of(value) == json::Kind::Null) {
        library.fetched_at.reset();
        return std::nullopt;
      } else {
        auto text = as_text(value);
        if (!text) return text.error();
        library.fetched_at = std::move(*text);
        return std::nullopt;
      }
    default: {
      auto text = as_text(value);
      if (!text) return text.error();
      *text_member[index] = std::move(*text);
      return std::nullopt;
    }
  }
}

std::string stored_json(std::optional<std::string_view> text) {
  if (!text) return "[]";
  auto canonical = json::canonicalize(*text);
  return canonical ? std::move(*canonical) : std::string("[]");
}

}  // namespace

Result<SavedLibrary> saved_library_from_json(std::string_view valid) {
  SavedLibrary library;
  json::Kind kind = json::kind_of(valid);
  if (kind == json::Kind::Array) {
    auto values = json::array_values(valid);
    if (values.size() < kRequiredMembers || values.size() > kMembers.size()) {
      return fail("invalid length " + std::to_string(values.size()) +
                  ", expected struct SavedLibrary with 12 elements");
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (auto err = set_member(library, i, values[i])) return fail(*err);
    }
    return library;
  }
  if (kind != json::Kind::Object) {
    return fail("invalid type: " + json::describe(valid) + ", expected struct SavedLibrary");
  }
  std::array<std::optional<std::string_view>, kMembers.size()> found;
  for (const auto& member : json::object_members(valid)) {
    for (std::size_t i = 0; i < kMembers.size(); ++i) {
      if (member.key != kMembers[i]) continue;
      if (found[i]) return fail(std::string("duplicate field `") + kMembers[i] + "`");
      found[i] = member.value;
    }
  }
  for (std::size_t i = 0; i < kRequiredMembers; ++i) {
    if (!found[i]) return fail(std::string("missing field `") + kMembers[i] + "`");
  }
  for (std::size_t i = 0; i < kMembers.size(); ++i) {
    if (!found[i]) continue;
    if (auto err = set_member(library, i, *found[i])) return fail(*err);
  }
  return library;
}

void append_saved_library_json(std::string& out, const SavedLibrary& l) {
  auto text = [&](const char* key, const std::string& value) {
    out += key;
    json::append_string(out, value);
  };
  text("{\"id\":", l.id);
  text(",\"name\":", l.name);
  text(",\"description\":", l.description);
  out += ",\"authors\":";
  out += l.authors;
  text(",\"source\":", l.source);
  text(",\"preview\":", l.preview);
  text(",\"created\":", l.created);
  text(",\"updated\":", l.updated);
  out += ",\"version\":";
  out += std::to_string(l.version);
  out += ",\"item_names\":";
  out += l.item_names;
  out += ",\"items\":";
  out += l.items;
  out += ",\"fetched_at\":";
  if (l.fetched_at) json::append_string(out, *l.fetched_at);
  else out += "null";
  out += '}';
}

Result<SavedLibrary> row_to_saved_library(const Statement& row) {
  SavedLibrary l;
  std::string* text_columns[] = {&l.id, &l.name, &l.description, nullptr, &l.source, &l.preview, &l.created, &l.updated};
  for (int i = 0; i < 8; ++i) {
    if (!text_columns[i]) continue;
    auto text = row.column_text(i);
    if (!text) return fail("invalid column type in libraries row");
    *text_columns[i] = std::string(*text);
  }
  if (row.column_type(8) != SQLITE_INTEGER) return fail("invalid column type in libraries row");
  std::int64_t version = row.column_int(8);
  if (version < std::numeric_limits<std::int32_t>::min() || version > std::numeric_limits<std::int32_t>::max()) {
    return fail("version out of range in libraries row");
  }
  l.version = static_cast<std::int32_t>(version);
  if (row.column_type(11) != SQLITE_NULL) {
    auto text = row.column_text(11);
    if (!text) return fail("invalid column type in libraries row");
    l.fetched_at = std::string(*text);
  }
  l.authors = stored_json(row.column_text(3));
  l.item_names = stored_json(row.column_text(9));
  l.items = stored_json(row.column_text(10));
  return l;
}

Answer get_saved_libraries(Connection& db) {
  Statement select(db, std::string("SELECT ") + kSavedLibraryColumns + " FROM libraries ORDER BY updated DESC");
  if (select.error()) return fail(*select.error());
  std::string out = "[";
  bool first = true;
  while (select.step() == Statement::Step::Row) {
    auto library = row_to_saved_library(select);
    if (!library) continue;
    if (!first) out += ',';
    first = false;
    append_saved_library_json(out, *library);
  }
  out += ']';
  return out;
}

Answer save_library(Connection& db, const SavedLibrary& l) {
  Statement upsert(db,
                   "INSERT INTO libraries (id, name, description, authors, source, preview, created, updated, "
                   "version, item_names, items, fetched_at) "
                   "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, '[]', NULL) "
                   "ON CONFLICT(id) DO UPDATE SET name = excluded.name, description = excluded.description, "
                   "authors = excluded.authors, source = excluded.source, preview = excluded.preview, "
                   "created = excluded.created, updated = excluded.updated, version = excluded.version, "
                   "item_names = excluded.item_names");
  upsert.bind(1, l.id).bind(2, l.name).bind(3, l.description).bind(4, l.authors).bind(5, l.source);
  upsert.bind(6, l.preview).bind(7, l.created).bind(8, l.updated).bind(9, std::int64_t{l.version});
  upsert.bind(10, l.item_names);
  if (auto done = upsert.run(); !done) return fail(done.error());
  return std::string("null");
}

Answer save_library_content(Connection& db, const std::string& id, std::string_view item_names_json,
                            std::string_view items_json) {
  std::string now = now_timestamp();
  Statement update(db, "UPDATE libraries SET item_names = ?1, items = ?2, fetched_at = ?3 WHERE id = ?4");
  update.bind(1, item_names_json).bind(2, items_json).bind(3, now).bind(4, id);
  if (auto done = update.run(); !done) return fail(done.error());
  return std::string("null");
}

Answer remove_saved_library(Connection& db, const std::string& id) {
  Statement remove(db, "DELETE FROM libraries WHERE id = ?1");
  remove.bind(1, id);
  if (auto done = remove.run(); !done) return fail(done.error());
  return std::string("null");
}

Answer get_user_library(Connection& db) {
  Statement select(db, "SELECT items FROM user_library WHERE id = 1");
  switch (select.step()) {
    case Statement::Step::Done:
      return std::string("[]");
    case Statement::Step::Failed:
      return fail(*select.error());
    case Statement::Step::Row:
      break;
  }
  auto text = select.column_text(0);
  if (!text) return std::string("[]");
  auto items = json::canonicalize(*text);
  if (!items || json::kind_of(*items) != json::Kind::Array) return std::string("[]");
  return std::move(*items);
}

Answer set_user_library(Connection& db, std::string_view items_json) {
  std::string now = now_timestamp();
  Statement upsert(db,
                   "INSERT INTO user_library (id, items, updated_at) VALUES (1, ?1, ?2) "
                   "ON CONFLICT(id) DO UPDATE SET items = excluded.items, updated_at = excluded.updated_at");
  upsert.bind(1, items_json).bind(2, now);
  if (auto done = upsert.run(); !done) return fail(done.error());
  return std::string("null");
}

}  // namespace skevo
