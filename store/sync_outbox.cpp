#include "store/sync_detail.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <unordered_map>

#include "store/clock.hpp"
#include "store/data_dir.hpp"
#include "store/elements.hpp"
#include "store/files.hpp"
#include "store/json.hpp"
#include "store/json_reader.hpp"
#include "store/json_writer.hpp"
#include "store/libraries.hpp"
#include "store/previews.hpp"
#include "store/search.hpp"
#include "store/sync_clock.hpp"
#include "store/trash.hpp"
#include "store/versions.hpp"
#include "store/whole_file.hpp"

namespace skevo::sync_detail {

// ---- writing this device's changes ----

// The current value of each field, as canonical JSON.
std::map<std::string, std::string> field_values(const Statement& row) {
  auto text_or_null = [&](int column) {
    return row.column_type(column) == SQLITE_NULL ? std::string("null") : json::quote(row.column_text(column).value_or(""));
  };
  std::map<std::string, std::string> values;
  std::string app_state(row.column_text(4).value_or("null"));
  values["app_state"] = json::validate(app_state) ? std::string("null") : app_state;
  values["deleted_at"] = text_or_null(3);
  values["description"] = text_or_null(1);
  values["pinned"] = row.column_int(2) ? "true" : "false";
  values["title"] = json::quote(row.column_text(0).value_or(""));
  bool with_folder = row.column_count() > 8;
  values["folder_id"] = with_folder ? text_or_null(7) : std::string("null");
  values["trashed_with"] = with_folder ? text_or_null(8) : std::string("null");
  return values;
}

// What this device keeps of a drawing deleted for good: what it had seen of
// it (a change that holds more brings it back), whether the trash's age
// removed it, and its last state, which its snapshots carry.
Result<bool> keep_gone(Connection& db, const std::string& id, const std::string& seen, bool by_age, const std::string& content) {
  Statement keep(db, "INSERT OR REPLACE INTO sync_gone (canvas_id, seen, purge, content) VALUES (?1, ?2, ?3, ?4)");
  keep.bind(1, id).bind(2, seen).bind(3, std::int64_t{by_age ? 1 : 0});
  if (content.empty()) keep.bind_null(4);
  else keep.bind(4, content);
  return keep.run();
}

SeenSeqs read_seen(std::string_view text) {
  SeenSeqs out;
  if (text.empty() || json::validate(text)) return out;
  auto seen = json::Object::read(text);
  auto devices = seen ? seen->find("devices") : std::nullopt;
  if (!devices || devices->kind() != json::Kind::Object) return out;
  for (const auto& member : json::object_members(devices->text())) {
    out[member.key] = static_cast<std::int64_t>(json::Value(member.value).number().value_or(0));
  }
  return out;
}

std::string write_seen(const SeenSeqs& seen) {
  std::string text;
  json::Writer out(text);
  out.begin_object().key("devices").begin_object();
  for (const auto& [device, seq] : seen) out.key(device).number(seq);
  out.end_object().end_object();
  return text;
}

// This device's view, joined with `also` (a deletion it takes in) at the
// newest of each.
Result<std::string> seen_here(Connection& db, std::string_view also) {
  SeenSeqs seen = read_seen(also);
  auto raise = [&seen](const std::string& device, std::int64_t seq) {
    auto& kept = seen[device];
    kept = std::max(kept, seq);
  };
  Statement peers(db, "SELECT device, applied_seq FROM sync_peers");
  while (peers.step() == Statement::Step::Row) raise(std::string(peers.column_text(0).value_or("")), peers.column_int(1));
  if (peers.error()) return fail(*peers.error());
  auto me = state_value(db, "device");
  auto next = state_value(db, "next_seq");
  if (!me || !next) return fail(!me ? me.error() : next.error());
  if (*me && *next) raise(**me, std::strtoll((*next)->c_str(), nullptr, 10) - 1);
  return write_seen(seen);
}

// Whether this device changed the drawing after a deletion that saw `seen`:
// a change of it not sent yet, or one sent in a segment the deletion had
// not taken in.
Result<bool> changed_since(Connection& db, const std::string& id, std::string_view seen_json) {
  SeenSeqs seen = read_seen(seen_json);
  for (const char* sql : {"SELECT 1 FROM sync_dirty WHERE canvas_id = ?1", "SELECT 1 FROM sync_edits WHERE canvas_id = ?1"}) {
    Statement pending(db, sql);
    pending.bind(1, id);
    if (pending.step() == Statement::Step::Row) return true;
  }
  Statement sent(db, "SELECT device, seq FROM sync_changed WHERE canvas_id = ?1");
  sent.bind(1, id);
  while (sent.step() == Statement::Step::Row) {
    auto it = seen.find(std::string(sent.column_text(0).value_or("")));
    if (sent.column_int(1) > (it == seen.end() ? 0 : it->second)) return true;
  }
  if (sent.error()) return fail(*sent.error());
  return false;
}

// Whether a change was made after a deletion that saw `seen`.
bool change_is_newer(const Origin& origin, std::string_view seen_json) {
  SeenSeqs seen = read_seen(seen_json);
  auto it = seen.find(origin.device);
  return origin.seq > (it == seen.end() ? 0 : it->second);
}

// The change of a drawing (`row`: title, description, pinned, deleted_at,
// app_state, elements, created_at, folder_id, trashed_with) since this device last sent it: the
// fields and elements that differ, or with `whole` all of them, each as it
// was last sent or taken in where it did not change since. Empty when
// nothing changed. What it sends is recorded as sent.
Result<std::string> change_of(Connection& db, const std::string& me, const std::string& id, Statement& row, bool whole,
                              std::set<std::string>& pictures) {
  // Fields that differ from what was last sent go with the stamp of their
  // change, or a new one when another program changed them.
  // A drawing to be sent whole (another device deleted it and this one kept
  // it) goes with every field and element, each as it was last sent or
  // taken in where it did not change since.
  auto values = field_values(row);
  struct Sent {
    std::string value, stamp, device;
  };
  std::map<std::string, Sent> sent;
  {
    Statement select(db, "SELECT field, value, stamp, device FROM sync_fields WHERE canvas_id = ?1");
    select.bind(1, id);
    while (select.step() == Statement::Step::Row) {
      sent[std::string(select.column_text(0).value_or(""))] = {std::string(select.column_text(1).value_or("")),
                                                               std::string(select.column_text(2).value_or("")),
                                                               std::string(select.column_text(3).value_or(""))};
    }
    if (select.error()) return fail(*select.error());
  }
  std::map<std::string, std::string> edited;
  {
    Statement select(db, "SELECT field, stamp FROM sync_edits WHERE canvas_id = ?1");
    select.bind(1, id);
    while (select.step() == Statement::Step::Row) {
      edited[std::string(select.column_text(0).value_or(""))] = std::string(select.column_text(1).value_or(""));
    }
    if (select.error()) return fail(*select.error());
    Statement clear(db, "DELETE FROM sync_edits WHERE canvas_id = ?1");
    clear.bind(1, id);
    if (auto done = clear.run(); !done) return fail(done.error());
  }
  std::string fields;
  json::Writer field_out(fields);
  Statement put_field(db,
                      "INSERT OR REPLACE INTO sync_fields (canvas_id, field, value, stamp, device) "
                      "VALUES (?1, ?2, ?3, ?4, ?5)");
  for (const char* name : kFields) {
    const std::string& value = values[name];
    auto it = sent.find(name);
    if (it == sent.end() && value == "null" && is_folder_field(name) && !edited.count(name)) continue;
    if (it != sent.end() && it->second.value == value) {
      if (!whole) continue;
      if (fields.empty()) field_out.begin_object();
      field_out.key(name).begin_object().key("device").string(it->second.device).key("stamp").string(it->second.stamp)
          .key("value").raw(value).end_object();
      continue;
    }
    std::string stamp;
    if (auto edit = edited.find(name); edit != edited.end() && is_stamp(edit->second)) {
      stamp = edit->second;
    } else {
      auto made = next_stamp(db);
      if (!made) return fail(made.error());
      stamp = *made;
    }
    if (fields.empty()) field_out.begin_object();
    field_out.key(name).begin_object().key("device").string(me).key("stamp").string(stamp).key("value").raw(value).end_object();
    put_field.reset();
    put_field.bind(1, id).bind(2, name).bind(3, value).bind(4, stamp).bind(5, me);
    if (auto done = put_field.run(); !done) return fail(done.error());
  }

  // Elements whose version or nonce differ from what was last sent.
  std::string elements;
  json::Writer element_out(elements);
  std::string_view stored = row.column_text(5).value_or("[]");
  if (!json::validate(stored) && json::kind_of(stored) == json::Kind::Array) {
    std::unordered_map<std::string, std::pair<std::int64_t, std::int64_t>> sent_elements;
    {
      Statement select(db, "SELECT element_id, version, nonce FROM sync_elements WHERE canvas_id = ?1");
      select.bind(1, id);
      while (select.step() == Statement::Step::Row) {
        sent_elements[std::string(select.column_text(0).value_or(""))] = {select.column_int(1), select.column_int(2)};
      }
      if (select.error()) return fail(*select.error());
    }
    Statement put_element(db,
                          "INSERT OR REPLACE INTO sync_elements (canvas_id, element_id, version, nonce) "
                          "VALUES (?1, ?2, ?3, ?4)");
    for (std::string_view element : json::array_values(stored)) {
      auto key = element_key(element);
      if (!key) continue;
      auto it = sent_elements.find(key->id);
      if (!whole && it != sent_elements.end() && it->second == std::make_pair(key->version, key->nonce)) continue;
      if (elements.empty()) element_out.begin_array();
      auto canonical = json::canonicalize(element);
      element_out.raw(canonical ? std::string_view(*canonical) : element);
      if (auto file = image_file_id(element)) pictures.insert(*file);
      put_element.reset();
      put_element.bind(1, id).bind(2, key->id).bind(3, key->version).bind(4, key->nonce);
      if (auto done = put_element.run(); !done) return fail(done.error());
    }
  }
  if (fields.empty() && elements.empty()) return std::string();
  if (elements.empty()) element_out.begin_array();
  element_out.end_array();
  if (fields.empty()) field_out.begin_object();
  field_out.end_object();
  std::string change;
  json::Writer(change).begin_object().key("created_at").string(row.column_text(6).value_or("")).key("elements").raw(elements)
      .key("fields").raw(fields).key("id").string(id).end_object();
  return change;
}

Result<bool> export_canvas(Connection& db, const std::string& me, const std::string& id, Exported& out) {
  Statement row(db,
                "SELECT title, description, pinned, deleted_at, app_state, elements, created_at, folder_id, trashed_with "
                "FROM canvases WHERE id = ?1");
  row.bind(1, id);
  auto step = row.step();
  if (step == Statement::Step::Failed) return fail(*row.error());
  std::string now = now_timestamp();

  if (step == Statement::Step::Row) {
    // A drawing to be sent whole (another device deleted it and this one
    // kept it, or asked for it) goes with every field and element.
    Statement marked(db, "SELECT 1 FROM sync_whole WHERE canvas_id = ?1");
    marked.bind(1, id);
    bool whole = marked.step() == Statement::Step::Row;
    if (whole) {
      Statement clear(db, "DELETE FROM sync_whole WHERE canvas_id = ?1");
      clear.bind(1, id);
      if (auto done = clear.run(); !done) return done;
    }
    auto change = change_of(db, me, id, row, whole, out.pictures);
    if (!change) return fail(change.error());
    if (!change->empty()) out.add(std::move(*change), id);
    return true;
  }
  // Deleted for good: the other devices are told, once, with its last state
  // here (so that a device that keeps it, a copy of this database too,
  // loses nothing of it), what this device had seen of it (they keep it
  // where it changed since) and whether the trash's age removed it (they
  // keep it where it is not in the trash).
  std::string content;
  {
    Statement last(db,
                   "SELECT title, description, pinned, deleted_at, app_state, elements, created_at, folder_id, "
                   "trashed_with FROM sync_deleted WHERE canvas_id = ?1");
    last.bind(1, id);
    if (last.step() == Statement::Step::Row) {
      auto whole = change_of(db, me, id, last, true, out.pictures);
      if (!whole) return fail(whole.error());
      content = std::move(*whole);
    }
  }
  auto seen = seen_here(db);
  if (!seen) return fail(seen.error());
  Statement purged(db, "SELECT 1 FROM sync_purged WHERE canvas_id = ?1");
  purged.bind(1, id);
  bool by_age = purged.step() == Statement::Step::Row;
  std::string change;
  json::Writer gone(change);
  gone.begin_object();
  if (!content.empty()) gone.key("content").raw(content);
  gone.key("gone").string(now).key("id").string(id).key("purge").boolean(by_age).key("seen").raw(*seen).end_object();
  out.add(std::move(change), id);
  if (auto done = keep_gone(db, id, *seen, by_age, content); !done) return done;
  for (const char* sql : {"DELETE FROM sync_fields WHERE canvas_id = ?1", "DELETE FROM sync_elements WHERE canvas_id = ?1",
                          "DELETE FROM sync_edits WHERE canvas_id = ?1", "DELETE FROM sync_purged WHERE canvas_id = ?1",
                          "DELETE FROM sync_deleted WHERE canvas_id = ?1"}) {
    Statement remove(db, sql);
    remove.bind(1, id);
    if (auto done = remove.run(); !done) return done;
  }
  return true;
}

// Writes the pictures the folder lacks, each read from the database in a
// step of its own.
Result<bool> send_pictures(const SyncDb& with_db, const fs::path& files_dir, const std::set<std::string>& ids) {
  for (const auto& id : ids) {
    fs::path path = files_dir / (id + ".json");
    std::error_code ec;
    if (fs::exists(path, ec)) continue;  // the same id is the same picture: written once
    std::string value;
    auto loaded = with_db([&](Connection& db) -> Result<bool> {
      auto answer = load_files(db, {id});
      if (!answer) return fail(answer.error());
      auto values = json::array_values(*answer);
      if (!values.empty()) value = std::string(values.front());
      return true;
    });
    if (!loaded) return loaded;
    if (value.empty()) continue;  // not stored here (yet)
    if (auto done = write_file_whole(path, value); !done) return done;
  }
  return true;
}

}  // namespace skevo::sync_detail
