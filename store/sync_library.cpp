/*
 * Turns library edits into change records for sync and merges the records that come in, for the
 * personal library and for saved ones. Export starts from the ids in sync_dirty_libraries,
 * compares fingerprints of the current values with those in sync_items and appends a record for
 * each difference. Apply goes the other way: a change is written only if its stamp and device come
 * after the recorded pair. Both directions update sync_items, so a value merged here is not
 * mistaken for a new edit at the next export. In sync_dirty_libraries the empty id stands for the
 * whole personal library.
 */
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

// ---- libraries ----

// A short fingerprint of canonical JSON, to tell whether it changed.
std::string fingerprint(std::string_view text) {
  // An unkeyed 16-byte hash gives 32 hex digits. Equal bytes give equal fingerprints on any
  // device, so the text must be canonical: a different key order would count as a change.
  unsigned char hash[16];
  crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(text.data()), text.size(), nullptr, 0);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char byte : hash) {
    // High half first: the byte 0xa3 becomes "a3".
    out += kHex[byte >> 4];
    out += kHex[byte & 15];
  }
  return out;
}

// The personal library's items by id, as canonical JSON, in their order.
Result<std::vector<std::pair<std::string, std::string>>> personal_items(Connection& db) {
  auto items = get_user_library(db);
  if (!items) return fail(items.error());
  std::vector<std::pair<std::string, std::string>> out;
  for (std::string_view item : json::array_values(*items)) {
    auto object = json::Object::read(item);
    auto id = object ? object->find("id") : std::nullopt;
    // An item is matched by its id alone, so one whose id is missing, not a string or empty is
    // left out.
    auto text = id ? id->string() : Result<std::string>(fail(""));
    if (text && !text->empty()) out.emplace_back(*text, std::string(item));
  }
  return out;
}

// The last recorded hash by id, whether the value was sent from here or merged from another
// device. An empty hash marks one known to be gone.
Result<std::map<std::string, std::string>> sent_hashes(Connection& db, const char* kind) {
  std::map<std::string, std::string> hashes;
  Statement select(db, "SELECT id, hash FROM sync_items WHERE kind = ?1");
  select.bind(1, kind);
  while (select.step() == Statement::Step::Row) {
    hashes[std::string(select.column_text(0).value_or(""))] = std::string(select.column_text(1).value_or(""));
  }
  if (select.error()) return fail(*select.error());
  return hashes;
}

// The stamp and device stored here are the pair that take_if_later compares the next incoming
// change with.
Result<bool> put_sync_item(Connection& db, const char* kind, const std::string& id, const std::string& hash,
                           const std::string& stamp, const std::string& device) {
  Statement put(db,
                "INSERT OR REPLACE INTO sync_items (kind, id, hash, stamp, device) VALUES (?1, ?2, ?3, ?4, ?5)");
  put.bind(1, kind).bind(2, id).bind(3, hash).bind(4, stamp).bind(5, device);
  return put.run();
}

// A change of a personal item or a saved library; `value` empty when gone.
std::string library_change(const char* kind, const std::string& id, const std::string& me, const std::string& now,
                           const std::string& value) {
  std::string change;
  json::Writer out(change);
  // Keys go out in alphabetical order: device, gone, item or library, stamp, value. A new key
  // needs its sorted place to keep that.
  out.begin_object().key("device").string(me);
  if (value.empty()) out.key("gone").boolean(true);
  out.key(kind).string(id).key("stamp").string(now);
  // Inserted as it stands, so the value must already be valid JSON.
  if (!value.empty()) out.key("value").raw(value);
  out.end_object();
  return change;
}

// A saved library as canonical JSON, empty when there is none by that id.
Result<std::string> saved_library_value(Connection& db, const std::string& id) {
  Statement row(db, std::string("SELECT ") + kSavedLibraryColumns + " FROM libraries WHERE id = ?1");
  row.bind(1, id);
  if (row.step() != Statement::Step::Row) return std::string();
  auto library = row_to_saved_library(row);
  if (!library) return fail(library.error());
  std::string text;
  append_saved_library_json(text, *library);
  // Canonical form keeps the fingerprint the same as long as the content is.
  return json::canonicalize(text);
}

Result<bool> export_libraries(Connection& db, const std::string& me, std::vector<std::string>& changes) {
  // Read in full first, so that the select is finished before the loop writes and the table is
  // emptied.
  std::vector<std::string> dirty;
  {
    Statement select(db, "SELECT id FROM sync_dirty_libraries");
    while (select.step() == Statement::Step::Row) dirty.emplace_back(select.column_text(0).value_or(""));
    if (select.error()) return fail(*select.error());
  }
  // One stamp serves all the changes of this export.
  std::string now = now_timestamp();
  for (const auto& id : dirty) {
    if (id.empty()) {
      auto items = personal_items(db);
      if (!items) return fail(items.error());
      auto sent = sent_hashes(db, "item");
      if (!sent) return fail(sent.error());
      std::set<std::string> present;
      for (const auto& [item, value] : *items) {
        present.insert(item);
        std::string hash = fingerprint(value);
        auto it = sent->find(item);
        // The same hash as last recorded means there is nothing new to tell, as with an item that
        // was only moved within the list.
        if (it != sent->end() && it->second == hash) continue;
        changes.push_back(library_change("item", item, me, now, value));
        if (auto done = put_sync_item(db, "item", item, hash, now, me); !done) return done;
      }
      for (const auto& [item, hash] : *sent) {
        // Recorded earlier but no longer in the library: sent once as gone. The empty hash stored
        // below makes the next export pass over it.
        if (hash.empty() || present.count(item)) continue;
        changes.push_back(library_change("item", item, me, now, ""));
        if (auto done = put_sync_item(db, "item", item, "", now, me); !done) return done;
      }
      continue;
    }
    auto stored = saved_library_value(db, id);
    if (!stored) continue;
    std::string value = std::move(*stored);
    auto sent = sent_hashes(db, "library");
    if (!sent) return fail(sent.error());
    auto it = sent->find(id);
    std::string hash = value.empty() ? "" : fingerprint(value);
    // With no record, only an existing library is sent; one made and deleted between two exports
    // is passed over. With a record the hashes decide: "ab12" against "" sends it as gone, ""
    // against "" sends nothing.
    if (it == sent->end() ? value.empty() : it->second == hash) continue;
    changes.push_back(library_change("library", id, me, now, value));
    if (auto done = put_sync_item(db, "library", id, hash, now, me); !done) return done;
  }
  // The early returns above come before this, so after a failure the marks are not cleared here.
  return db.exec("DELETE FROM sync_dirty_libraries");
}

// Whether an incoming change of `kind`/`id` at (stamp, device) is later than
// what this device has; records it as the latest when it is.
Result<bool> take_if_later(Connection& db, const char* kind, const std::string& id, const std::string& stamp,
                           const std::string& device, const std::string& hash) {
  Statement local(db, "SELECT stamp, device FROM sync_items WHERE kind = ?1 AND id = ?2");
  local.bind(1, kind).bind(2, id);
  if (local.step() == Statement::Step::Row) {
    auto mine = std::make_pair(std::string(local.column_text(0).value_or("")), std::string(local.column_text(1).value_or("")));
    // Compared as text, stamp first, with the device id breaking ties so that devices agree on the
    // winner. Against a recorded ("5", "b"), an incoming ("5", "c") is taken and ("4", "f")
    // refused. An equal pair is refused too, so applying a segment twice changes nothing.
    if (std::make_pair(stamp, device) <= mine) return false;
  }
  if (auto done = put_sync_item(db, kind, id, hash, stamp, device); !done) return fail(done.error());
  return true;
}

// Applies a segment's library changes: the personal library is read and
// written once for all of its items. Answers how many changed something.
Result<std::int64_t> apply_library_changes(Connection& db, const std::vector<std::string_view>& changes,
                                           const SyncOptions& options) {
  std::int64_t applied = 0;
  // Empty until the first item change that is taken, so a segment without one never reads the
  // personal library.
  std::optional<std::vector<std::pair<std::string, std::string>>> items;
  bool items_changed = false;
  // What the merge writes is not a change of this device's to send, unless
  // one was waiting already.
  auto waiting = [&db](const std::string& id) {
    Statement select(db, "SELECT 1 FROM sync_dirty_libraries WHERE id = ?1");
    select.bind(1, id);
    return select.step() == Statement::Step::Row;
  };
  auto settle = [&db](const std::string& id) {
    Statement remove(db, "DELETE FROM sync_dirty_libraries WHERE id = ?1");
    remove.bind(1, id);
    return remove.run();
  };
  // Asked before anything is written: afterwards, a mark left by the merge could not be told from
  // one that was already waiting.
  bool personal_waiting = waiting("");
  for (std::string_view change : changes) {
    auto record = json::Object::read(change);
    std::string stamp = record->require("stamp")->string().value_or("");
    std::string device = record->require("device")->string().value_or("");
    auto value = record->find("value");
    // A change without a value means the item or library is gone; from here on empty text stands
    // for that.
    std::string text = value ? std::string(value->text()) : std::string();
    if (auto item = record->find("item")) {
      std::string id = item->string().value_or("");
      auto later = take_if_later(db, "item", id, stamp, device, text.empty() ? "" : fingerprint(text));
      if (!later) return fail(later.error());
      if (!*later) continue;
      if (!items) {
        auto read = personal_items(db);
        if (!read) return fail(read.error());
        items = std::move(*read);
      }
      auto it = std::find_if(items->begin(), items->end(), [&](const auto& entry) { return entry.first == id; });
      if (text.empty()) {
        // Nothing to remove, but the deletion is now on record, so an older change that arrives
        // late cannot bring the item back.
        if (it == items->end()) continue;
        items->erase(it);
      } else if (it != items->end()) {
        // Replacing in place keeps the item's position; unknown items go to the end.
        it->second = text;
      } else {
        items->emplace_back(id, text);
      }
      items_changed = true;
      ++applied;
      continue;
    }
    std::string id = record->require("library")->string().value_or("");
    auto later = take_if_later(db, "library", id, stamp, device, text.empty() ? "" : fingerprint(text));
    if (!later) return fail(later.error());
    if (!*later) continue;
    // Asked before the write, for the same reason as with the personal library.
    bool library_waiting = waiting(id);
    if (text.empty()) {
      Statement remove(db, "DELETE FROM libraries WHERE id = ?1");
      remove.bind(1, id);
      if (auto done = remove.run(); !done) return fail(done.error());
    } else {
      auto library = saved_library_from_json(text);
      // The value's own id must match the id compared above, or the write would land on another
      // library's row.
      if (!library || library->id != id) {
        if (options.log) options.log("sync: saved library " + id + " skipped: " + (library ? "not the library named" : library.error()));
        continue;
      }
      // The twelve binds follow the order of kSavedLibraryColumns, so a change to that list must
      // be made here too.
      Statement put(db, std::string("INSERT OR REPLACE INTO libraries (") + kSavedLibraryColumns +
                            ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)");
      put.bind(1, library->id).bind(2, library->name).bind(3, library->description).bind(4, library->authors);
      put.bind(5, library->source).bind(6, library->preview).bind(7, library->created).bind(8, library->updated);
      put.bind(9, std::int64_t{library->version}).bind(10, library->item_names).bind(11, library->items);
      if (library->fetched_at) put.bind(12, *library->fetched_at);
      else put.bind_null(12);
      if (auto done = put.run(); !done) return fail(done.error());
    }
    if (!library_waiting) {
      if (auto done = settle(id); !done) return fail(done.error());
    }
    ++applied;
  }
  // Written once after the loop, and not at all if no item was altered.
  if (items_changed) {
    std::string text;
    json::Writer list(text);
    list.begin_array();
    for (const auto& [id, value] : *items) list.raw(value);
    list.end_array();
    if (auto done = set_user_library(db, text); !done) return fail(done.error());
    if (!personal_waiting) {
      if (auto done = settle(""); !done) return fail(done.error());
    }
  }
  return applied;
}

}  // namespace skevo::sync_detail
