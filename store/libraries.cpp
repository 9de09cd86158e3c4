/*
 * Converts saved libraries between JSON, the SavedLibrary struct and rows of the libraries table,
 * and reads and writes the single-row personal library. JSON comes in through
 * saved_library_from_json; rows go out through row_to_saved_library and then the JSON writer.
 * Metadata and downloaded items are saved by separate calls, and the metadata must be there first,
 * because saving content only updates an existing row. The database functions answer with JSON
 * text, which is "null" when a write succeeds.
 */
#include "store/libraries.hpp"

#include <array>

#include "store/clock.hpp"
#include "store/json.hpp"
#include "store/json_writer.hpp"
#include "store/json_reader.hpp"

namespace skevo {
namespace {

// The order is a contract: an index here is also the position in the array form and the case
// number in set_member. The required members come first, so an index below kRequiredMembers means
// the member must be present.
constexpr std::array<const char*, 12> kMembers = {"id",      "name",       "description", "authors",
                                                  "source",  "preview",    "created",     "updated",
                                                  "version", "item_names", "items",       "fetched_at"};
constexpr std::size_t kRequiredMembers = 10;

// Fills member `index` of `library` from its canonical JSON value; the
// failure names the member.
std::optional<std::string> set_member(SavedLibrary& library, std::size_t index, std::string_view text) {
  json::Value value(text);
  // Indexed like kMembers. Slot 3 is null because authors is kept as JSON text and has its own
  // case, so the default case, reached with 0 to 2 and 4 to 7, never dereferences it.
  std::string* text_member[] = {&library.id,      &library.name,    &library.description, nullptr,
                                &library.source,  &library.preview, &library.created,     &library.updated};
  auto failed = [&](const std::string& reason) { return json::member_error(kMembers[index], reason); };
  switch (index) {
    case 3: library.authors = std::string(text); return std::nullopt;
    case 8: {
      auto n = value.int32();
      if (!n) return failed(n.error());
      library.version = *n;
      return std::nullopt;
    }
    case 9: library.item_names = std::string(text); return std::nullopt;
    case 10: library.items = std::string(text); return std::nullopt;
    case 11: {
      // A JSON null is accepted here and leaves fetched_at without a value.
      auto at = value.string_or_null();
      if (!at) return failed(at.error());
      library.fetched_at = std::move(*at);
      return std::nullopt;
    }
    default: {
      auto member = value.string();
      if (!member) return failed(member.error());
      *text_member[index] = std::move(*member);
      return std::nullopt;
    }
  }
}

// Reads a JSON column leniently: a missing or malformed text becomes an empty array, so one
// damaged column does not lose the whole library.
std::string stored_json(std::optional<std::string_view> text) {
  if (!text) return "[]";
  auto canonical = json::canonicalize(*text);
  return canonical ? std::move(*canonical) : std::string("[]");
}

}  // namespace

Result<SavedLibrary> saved_library_from_json(std::string_view valid) {
  constexpr const char* kExpected = "expected an object with the members of a saved library";
  SavedLibrary library;
  if (json::kind_of(valid) == json::Kind::Array) {
    // The positional form: the members in their order, the last two optional.
    auto values = json::array_values(valid);
    // Ten to twelve values fit. With eleven, the last one is items, and fetched_at stays unset.
    if (values.size() < kRequiredMembers || values.size() > kMembers.size()) return fail(kExpected);
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (auto err = set_member(library, i, values[i])) return fail(*err);
    }
    return library;
  }
  auto object = json::Object::read(valid);
  if (!object) return fail(kExpected);
  // A repeated member is an error, so there is no choice to make between two values for the same
  // name.
  if (auto repeated = object->repeated()) return fail(*repeated);
  for (std::size_t i = 0; i < kMembers.size(); ++i) {
    auto value = object->find(kMembers[i]);
    if (!value) {
      // The conversion's own words for a member that must be there.
      if (i < kRequiredMembers) return fail("missing field `" + std::string(kMembers[i]) + "`");
      // Only items and fetched_at get here; they keep the struct's defaults, "[]" and no value.
      continue;
    }
    if (auto err = set_member(library, i, value->text())) return fail(*err);
  }
  return library;
}

void append_saved_library_json(std::string& text, const SavedLibrary& l) {
  json::Writer out(text);
  write_saved_library_json(out, l);
}

void write_saved_library_json(json::Writer& out, const SavedLibrary& l) {
  out.begin_object();
  out.key("id").string(l.id).key("name").string(l.name).key("description").string(l.description);
  // The struct holds authors, item_names and items as JSON text already, so they go in raw;
  // string() would quote them a second time.
  out.key("authors").raw(l.authors);
  out.key("source").string(l.source).key("preview").string(l.preview);
  out.key("created").string(l.created).key("updated").string(l.updated);
  out.key("version").number(l.version);
  out.key("item_names").raw(l.item_names).key("items").raw(l.items);
  out.key("fetched_at").string_or_null(l.fetched_at);
  out.end_object();
}

// Reads columns by position, so the query must select them in the order of kSavedLibraryColumns.
// Wrong types in the plain columns fail the row, while the three JSON columns fall back to "[]".
Result<SavedLibrary> row_to_saved_library(const Statement& row) {
  SavedLibrary l;
  std::string* text_columns[] = {&l.id, &l.name, &l.description, nullptr, &l.source, &l.preview, &l.created, &l.updated};
  for (int i = 0; i < 8; ++i) {
    if (!text_columns[i]) continue;
    auto text = row.column_text(i);
    if (!text) return fail("invalid column type in libraries row");
    *text_columns[i] = std::string(*text);
  }
  // The type is checked first because SQLite converts on reading: a text such as 'abc' would come
  // back as 0.
  if (row.column_type(8) != SQLITE_INTEGER) return fail("invalid column type in libraries row");
  std::int64_t version = row.column_int(8);
  // SQLite integers have 64 bits. The check comes before the cast, so 2147483648 is refused
  // instead of wrapping to a negative version.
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
  std::string text;
  json::Writer out(text);
  out.begin_array();
  while (select.step() == Statement::Step::Row) {
    auto library = row_to_saved_library(select);
    // A row that cannot be converted is left out and the others are still listed. Nothing has been
    // written for it, so no stray comma appears.
    if (library) write_saved_library_json(out, *library);
  }
  out.end_array();
  return text;
}

Answer save_library(Connection& db, const SavedLibrary& l) {
  // Saves the metadata only. A new row starts with no items and a NULL fetched_at; on a conflict
  // those two columns are not in the SET list, so content downloaded earlier survives. The items
  // and fetched_at of the argument are not used.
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
  // The change count read below belongs to the connection's latest write, so no other statement
  // may run in between. SQLite counts matched rows, so saving identical content again still counts
  // as 1.
  if (auto done = update.run(); !done) return fail(done.error());
  // Content for a library that is not saved would be dropped: say so.
  if (sqlite3_changes(db.get()) == 0) return fail("no saved library with id " + id);
  return std::string("null");
}

Answer remove_saved_library(Connection& db, const std::string& id) {
  Statement remove(db, "DELETE FROM libraries WHERE id = ?1");
  remove.bind(1, id);
  // Deleting an id that is not there matches no row and still succeeds.
  if (auto done = remove.run(); !done) return fail(done.error());
  return std::string("null");
}

Answer get_user_library(Connection& db) {
  Statement select(db, "SELECT items FROM user_library WHERE id = 1");
  switch (select.step()) {
    case Statement::Step::Done:
      // No row means that no personal library has been saved yet, which reads as an empty one.
      return std::string("[]");
    case Statement::Step::Failed:
      return fail(*select.error());
    case Statement::Step::Row:
      break;
  }
  auto text = select.column_text(0);
  if (!text) return std::string("[]");
  auto items = json::canonicalize(*text);
  // Stored text that does not parse, or parses to something else such as {}, also reads as an
  // empty library, so a successful answer is always an array.
  if (!items || json::kind_of(*items) != json::Kind::Array) return std::string("[]");
  return std::move(*items);
}

Answer set_user_library(Connection& db, std::string_view items_json) {
  std::string now = now_timestamp();
  // The id is fixed at 1, so the first call inserts the row and later calls replace its items and
  // time.
  Statement upsert(db,
                   "INSERT INTO user_library (id, items, updated_at) VALUES (1, ?1, ?2) "
                   "ON CONFLICT(id) DO UPDATE SET items = excluded.items, updated_at = excluded.updated_at");
  upsert.bind(1, items_json).bind(2, now);
  if (auto done = upsert.run(); !done) return fail(done.error());
  return std::string("null");
}

}  // namespace skevo
