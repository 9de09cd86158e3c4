#include "store/sync_detail.hpp"

#include <algorithm>
#include <map>
#include <set>

#include "store/clock.hpp"
#include "store/json.hpp"
#include "store/json_reader.hpp"
#include "store/json_writer.hpp"
#include "store/sync_clock.hpp"

// Folders travel as whole records: every change of a folder carries each of
// its fields with the stamp and device of that field's last change, so that
// any device can make the folder from one change. A field goes to the later
// stamp, an equal stamp to the greater device id, as drawings' fields do.
// A folder deleted for good sets "removed"; it stays deleted unless one of
// its other fields changed after that (a device that renamed or restored it
// meanwhile keeps it, and so does every other). A folder is never its own
// ancestor: where changes from two devices make a loop, the folder of the
// loop moved last goes to the top.

namespace skevo::sync_detail {
namespace {

struct FolderField {
  std::string value;  // canonical JSON
  std::string stamp;
  std::string device;
};
// By field; "created_at" rides along with the lowest stamp.
using FolderRecord = std::map<std::string, FolderField>;

Result<FolderRecord> read_record(Connection& db, const std::string& id) {
  FolderRecord record;
  Statement select(db, "SELECT field, value, stamp, device FROM sync_folder_fields WHERE folder_id = ?1");
  select.bind(1, id);
  while (select.step() == Statement::Step::Row) {
    record[std::string(select.column_text(0).value_or(""))] = {std::string(select.column_text(1).value_or("null")),
                                                               std::string(select.column_text(2).value_or("")),
                                                               std::string(select.column_text(3).value_or(""))};
  }
  if (select.error()) return fail(*select.error());
  return record;
}

Result<bool> put_field(Connection& db, const std::string& id, const std::string& name, const FolderField& field) {
  Statement put(db,
                "INSERT OR REPLACE INTO sync_folder_fields (folder_id, field, value, stamp, device) "
                "VALUES (?1, ?2, ?3, ?4, ?5)");
  put.bind(1, id).bind(2, name).bind(3, field.value).bind(4, field.stamp).bind(5, field.device);
  return put.run();
}

std::string text_or_null(const Statement& row, int column) {
  return row.column_type(column) == SQLITE_NULL ? std::string("null") : json::quote(row.column_text(column).value_or(""));
}

constexpr const char* kFolderRow = "SELECT name, parent_id, deleted_at, trashed_with, created_at, id FROM folders";

// A folder's row (of kFolderRow) as field values, and its created_at.
std::map<std::string, std::string> folder_values(const Statement& row) {
  std::map<std::string, std::string> values;
  values["name"] = json::quote(row.column_text(0).value_or(""));
  values["parent_id"] = text_or_null(row, 1);
  values["deleted_at"] = text_or_null(row, 2);
  values["trashed_with"] = text_or_null(row, 3);
  values["removed"] = "false";
  values["created_at"] = json::quote(row.column_text(4).value_or(""));
  return values;
}

// The folder's row as field values, or nothing when this device has no
// such folder.
Result<std::optional<std::map<std::string, std::string>>> row_values(Connection& db, const std::string& id) {
  Statement row(db, std::string(kFolderRow) + " WHERE id = ?1");
  row.bind(1, id);
  auto step = row.step();
  if (step == Statement::Step::Failed) return fail(*row.error());
  if (step == Statement::Step::Done) return std::optional<std::map<std::string, std::string>>();
  return std::optional(folder_values(row));
}

// A field never set stays out of a change: the other devices take its
// empty value as the oldest.
bool is_default(const std::string& name, const std::string& value) {
  return name == "removed" ? value == "false" : name != "name" && value == "null";
}

std::string change_text(const std::string& id, const FolderRecord& record) {
  std::string text;
  json::Writer out(text);
  auto created = record.find("created_at");
  out.begin_object().key("created_at").raw(created != record.end() ? created->second.value : std::string("\"\""));
  out.key("fields").begin_object();
  for (const char* name : kFolderFields) {
    auto it = record.find(name);
    if (it == record.end()) continue;
    out.key(name).begin_object().key("device").string(it->second.device).key("stamp").string(it->second.stamp);
    out.key("value").raw(it->second.value).end_object();
  }
  out.end_object().key("folder").string(id).end_object();
  return text;
}

// A field's value as this device keeps it, or nothing when it has the
// wrong type for the field.
std::optional<std::string> folder_field_value(const std::string& name, const json::Value& value) {
  if (name == "removed") {
    auto kind = value.kind();
    if (kind != json::Kind::True && kind != json::Kind::False) return std::nullopt;
    return std::string(kind == json::Kind::True ? "true" : "false");
  }
  if (name == "name") {
    auto text = value.string();
    if (!text || text->empty()) return std::nullopt;
    return json::quote(*text);
  }
  auto text = value.string_or_null();  // parent_id, deleted_at, trashed_with
  if (!text) return std::nullopt;
  if (*text && (name == "parent_id" || name == "trashed_with") && !is_folder_id(**text)) return std::nullopt;
  return *text ? json::quote(**text) : std::string("null");
}

std::optional<std::string> string_of(const std::string& value) {
  json::Value parsed(value);
  if (parsed.is_null()) return std::nullopt;
  return std::string(parsed.string().value_or(""));
}

// Whether the folder is deleted for good: "removed" is set and is newer than
// every other change of it, those made here and not sent yet included.
Result<bool> removed_wins(Connection& db, const std::string& id, const FolderRecord& record, const std::string& me) {
  auto removed = record.find("removed");
  if (removed == record.end() || removed->second.value != "true") return false;
  auto mark = std::make_pair(removed->second.stamp, removed->second.device);
  for (const auto& [name, field] : record) {
    if (name != "removed" && std::make_pair(field.stamp, field.device) > mark) return false;
  }
  Statement pending(db, "SELECT stamp FROM sync_folder_edits WHERE folder_id = ?1");
  pending.bind(1, id);
  while (pending.step() == Statement::Step::Row) {
    if (std::make_pair(std::string(pending.column_text(0).value_or("")), me) > mark) return false;
  }
  if (pending.error()) return fail(*pending.error());
  return true;
}

// Makes the folder's row what its record says.
Result<bool> materialize(Connection& db, const std::string& id, FolderRecord& record, const std::set<std::string>& taken,
                         const std::string& me) {
  auto gone = removed_wins(db, id, record, me);
  if (!gone) return gone;
  if (*gone) {
    // Its drawings stay where they are: while their folder is not there,
    // they are listed at the top.
    Statement remove(db, "DELETE FROM folders WHERE id = ?1");
    remove.bind(1, id);
    return remove.run();
  }
  auto value_of = [&record](const char* name) {
    auto it = record.find(name);
    return it != record.end() ? it->second.value : std::string("null");
  };
  std::string now = now_timestamp();
  auto row = row_values(db, id);
  if (!row) return fail(row.error());
  // The trash keeps a folder 30 days from when this device saw it go there:
  // the time kept here is this device's, with the peer's stamp.
  std::optional<std::string> deleted = string_of(value_of("deleted_at"));
  if (deleted && (!*row || taken.count("deleted_at"))) {
    std::optional<std::string> here = *row ? string_of((**row)["deleted_at"]) : std::nullopt;
    deleted = here ? *here : std::max(*deleted, now);
    record["deleted_at"].value = json::quote(*deleted);
    if (auto done = put_field(db, id, "deleted_at", record["deleted_at"]); !done) return done;
  }
  std::string name = string_of(value_of("name")).value_or("Folder");
  auto parent = string_of(value_of("parent_id"));
  auto trashed_with = string_of(value_of("trashed_with"));
  auto bind_or_null = [](Statement& statement, int at, const std::optional<std::string>& value) {
    if (value) statement.bind(at, *value);
    else statement.bind_null(at);
  };
  if (!*row) {
    auto created = string_of(value_of("created_at")).value_or(now);
    Statement insert(db,
                     "INSERT INTO folders (id, name, parent_id, created_at, updated_at, deleted_at, trashed_with) "
                     "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    insert.bind(1, id).bind(2, name).bind(4, created.empty() ? now : created).bind(5, now);
    bind_or_null(insert, 3, parent);
    bind_or_null(insert, 6, deleted);
    bind_or_null(insert, 7, trashed_with);
    if (auto done = insert.run(); !done) return done;
  } else {
    // Only what was taken in: a field this device changed and has not sent
    // yet stays as it was made here.
    std::string sets;
    for (const char* column : {"name", "parent_id", "deleted_at", "trashed_with"}) {
      if (taken.count(column)) sets += std::string(column) + " = :" + column + ", ";
    }
    if (!sets.empty()) {
      Statement update(db, "UPDATE folders SET " + sets + "updated_at = :now WHERE id = :id");
      auto at = [&update](const char* parameter) { return sqlite3_bind_parameter_index(update.get(), parameter); };
      update.bind(at(":id"), id).bind(at(":now"), now);
      if (taken.count("name")) update.bind(at(":name"), name);
      if (taken.count("parent_id")) bind_or_null(update, at(":parent_id"), parent);
      if (taken.count("deleted_at")) bind_or_null(update, at(":deleted_at"), deleted);
      if (taken.count("trashed_with")) bind_or_null(update, at(":trashed_with"), trashed_with);
      if (auto done = update.run(); !done) return done;
    }
  }
  // What was taken in is no change of this device's.
  Statement settled(db, "DELETE FROM sync_folder_edits WHERE folder_id = ?1 AND field = ?2");
  for (const auto& name_taken : taken) {
    settled.reset();
    settled.bind(1, id).bind(2, name_taken);
    if (auto done = settled.run(); !done) return done;
  }
  return true;
}

// Where the folders' parents make a loop, the folder of the loop whose
// parent changed last goes to the top (a change of this device's, sent with
// the next run).
Result<bool> break_loops(Connection& db) {
  std::map<std::string, std::string> parent;
  {
    Statement select(db, "SELECT id, parent_id FROM folders WHERE parent_id IS NOT NULL");
    while (select.step() == Statement::Step::Row) {
      parent[std::string(select.column_text(0).value_or(""))] = std::string(select.column_text(1).value_or(""));
    }
    if (select.error()) return fail(*select.error());
  }
  std::vector<std::string> starts;
  for (const auto& entry : parent) starts.push_back(entry.first);
  std::set<std::string> cleared;
  for (const auto& start : starts) {
    std::vector<std::string> path;
    std::set<std::string> on_path;
    std::string at = start;
    while (parent.count(at) && !on_path.count(at) && !cleared.count(at)) {
      on_path.insert(at);
      path.push_back(at);
      at = parent[at];
    }
    if (!on_path.count(at)) {
      for (const auto& id : path) cleared.insert(id);
      continue;
    }
    // `at` is on a loop: the loop is the path from it on.
    auto first = std::find(path.begin(), path.end(), at);
    std::string latest;
    std::pair<std::string, std::string> latest_stamp;
    Statement stamp(db,
                    "SELECT coalesce((SELECT stamp FROM sync_folder_edits WHERE folder_id = ?1 AND field = 'parent_id'), "
                    "(SELECT stamp FROM sync_folder_fields WHERE folder_id = ?1 AND field = 'parent_id'), ''), "
                    "coalesce((SELECT device FROM sync_folder_fields WHERE folder_id = ?1 AND field = 'parent_id'), '')");
    for (auto it = first; it != path.end(); ++it) {
      stamp.reset();
      stamp.bind(1, *it);
      if (stamp.step() != Statement::Step::Row) return fail(stamp.error().value_or("no stamp"));
      auto mine = std::make_pair(std::string(stamp.column_text(0).value_or("")), std::string(stamp.column_text(1).value_or("")));
      if (latest.empty() || mine > latest_stamp) {
        latest = *it;
        latest_stamp = mine;
      }
    }
    Statement top(db, "UPDATE folders SET parent_id = NULL, updated_at = ?2 WHERE id = ?1");
    top.bind(1, latest).bind(2, now_timestamp());
    if (auto done = top.run(); !done) return done;
    parent.erase(latest);
    for (const auto& id : path) cleared.insert(id);
  }
  return true;
}

}  // namespace

bool is_folder_id(std::string_view text) {
  return !text.empty() && text.size() <= 200 && text.find('\0') == std::string_view::npos;
}

Result<bool> export_folders(Connection& db, const std::string& me, std::vector<std::string>& changes) {
  // A run looks at every folder, every few seconds: all of it is read in
  // three statements rather than a few per folder.
  std::map<std::string, FolderRecord> records;
  {
    Statement select(db, "SELECT folder_id, field, value, stamp, device FROM sync_folder_fields");
    while (select.step() == Statement::Step::Row) {
      records[std::string(select.column_text(0).value_or(""))][std::string(select.column_text(1).value_or(""))] = {
          std::string(select.column_text(2).value_or("null")), std::string(select.column_text(3).value_or("")),
          std::string(select.column_text(4).value_or(""))};
    }
    if (select.error()) return fail(*select.error());
  }
  std::map<std::string, std::map<std::string, std::string>> rows;
  {
    Statement select(db, kFolderRow);
    while (select.step() == Statement::Step::Row) rows[std::string(select.column_text(5).value_or(""))] = folder_values(select);
    if (select.error()) return fail(*select.error());
  }
  std::map<std::pair<std::string, std::string>, std::string> edits;
  {
    Statement select(db, "SELECT folder_id, field, stamp FROM sync_folder_edits");
    while (select.step() == Statement::Step::Row) {
      edits[{std::string(select.column_text(0).value_or("")), std::string(select.column_text(1).value_or(""))}] =
          std::string(select.column_text(2).value_or(""));
    }
    if (select.error()) return fail(*select.error());
  }
  std::set<std::string> ids;
  for (const auto& entry : records) ids.insert(entry.first);
  for (const auto& entry : rows) ids.insert(entry.first);
  for (const auto& id : ids) {
    FolderRecord& record = records[id];
    std::map<std::string, std::string> values;
    if (auto row = rows.find(id); row != rows.end()) {
      values = row->second;
    } else {
      // Deleted here for good: the others are told once.
      auto removed = record.find("removed");
      if (removed != record.end() && removed->second.value == "true") continue;
      values = {{"deleted_at", "null"}, {"parent_id", "null"}, {"trashed_with", "null"}};
      for (const auto& [name, field] : record) values[name] = field.value;
      values["removed"] = "true";
    }
  bool changed = false;
    for (const char* name : kFolderFields) {
      const std::string& value = values[name];
      auto it = record.find(name);
      std::optional<std::string> edited;
      if (auto edit = edits.find({id, name}); edit != edits.end()) edited = edit->second;
      if (it == record.end() && is_default(name, value) && !edited) continue;
      if (it != record.end() && it->second.value == value) continue;
      std::string stamp;
      if (edited && is_stamp(*edited)) {
        stamp = *edited;
      } else {
        auto made = next_stamp(db);
        if (!made) return fail(made.error());
        stamp = *made;
      }
      record[name] = {value, stamp, me};
      if (auto done = put_field(db, id, name, record[name]); !done) return done;
      changed = true;
    }
    if (!changed) continue;
    if (!record.count("created_at") && values.count("created_at")) {
      record["created_at"] = {values["created_at"], "", ""};
      if (auto done = put_field(db, id, "created_at", record["created_at"]); !done) return done;
    }
    changes.push_back(change_text(id, record));
  }
  return db.exec("DELETE FROM sync_folder_edits");
}

Result<bool> check_folder_change(const json::Object& record) {
  auto id = record.require("folder");
  if (!id || !is_folder_id(id->string().value_or(""))) return fail("a folder change without a folder id");
  auto fields = record.require("fields");
  if (!fields || fields->kind() != json::Kind::Object) return fail("a folder change: " + json::member_error("fields", "expected an object"));
  auto created = record.require("created_at");
  if (!created || !created->string()) return fail("a folder change: " + json::member_error("created_at", "expected a string"));
  return true;
}

Result<std::int64_t> apply_folder_changes(Connection& db, const std::vector<std::string_view>& changes,
                                          const SyncOptions& options) {
  auto my_id = state_value(db, "device");
  if (!my_id) return fail(my_id.error());
  std::string me = my_id->value_or("");
  std::int64_t applied = 0;
  Statement pending(db, "SELECT stamp FROM sync_folder_edits WHERE folder_id = ?1 AND field = ?2");
  for (std::string_view change : changes) {
    auto in = json::Object::read(change);
    if (!in) return fail(in.error());
    std::string id(in->require("folder")->string().value_or(""));
    auto fields = json::Object::read(in->require("fields")->text());
    if (!fields) return fail(fields.error());
    auto record = read_record(db, id);
    if (!record) return fail(record.error());
    std::set<std::string> taken;
    for (const char* name : kFolderFields) {
      auto field = fields->find(name);
      if (!field) continue;
      auto sent = stamped_field(field->text());
      auto normalized = sent ? folder_field_value(name, sent->value) : std::nullopt;
      if (!normalized) {
        if (options.log) options.log("sync: folder " + id + ": field " + name + " skipped: malformed");
        continue;
      }
      if (auto done = observe_field_stamp(db, *sent); !done) return fail(done.error());
      const std::string& when = sent->stamp;
      const std::string& who = sent->device;
      auto it = record->find(name);
      if (it != record->end() && std::make_pair(when, who) <= std::make_pair(it->second.stamp, it->second.device)) continue;
      pending.reset();
      pending.bind(1, id).bind(2, name);
      if (pending.step() == Statement::Step::Row &&
          std::make_pair(when, who) <= std::make_pair(std::string(pending.column_text(0).value_or("")), me)) {
        continue;
      }
      (*record)[name] = {*normalized, when, who};
      if (auto done = put_field(db, id, name, (*record)[name]); !done) return fail(done.error());
      taken.insert(name);
    }
    if (!record->count("created_at")) {
      (*record)["created_at"] = {json::quote(in->require("created_at")->string().value_or("")), "", ""};
      if (auto done = put_field(db, id, "created_at", (*record)["created_at"]); !done) return fail(done.error());
    }
    if (taken.empty()) continue;
    if (auto done = materialize(db, id, *record, taken, me); !done) return fail(done.error());
    ++applied;
  }
  if (applied > 0) {
    if (auto done = break_loops(db); !done) return fail(done.error());
  }
  return applied;
}

Result<bool> snapshot_folders(Connection& db, SnapshotWriter& out) {
  std::vector<std::string> ids;
  {
    Statement select(db, "SELECT DISTINCT folder_id FROM sync_folder_fields ORDER BY folder_id");
    while (select.step() == Statement::Step::Row) ids.emplace_back(select.column_text(0).value_or(""));
    if (select.error()) return fail(*select.error());
  }
  for (const auto& id : ids) {
    auto record = read_record(db, id);
    if (!record) return fail(record.error());
    out.add(change_text(id, *record));
  }
  return true;
}

}  // namespace skevo::sync_detail
