/*
 * Takes changes written by other devices into the local database. The text of a segment or
 * snapshot part is first checked as a whole and sorted into folder, library and drawing changes.
 * apply_change then takes one drawing change at a time, works out which segment it counts as
 * coming from, and hands it to merge_change, which branches on deletion, on a request for the
 * whole drawing, or on fields and elements. Fields are decided by stamp and device id, elements by
 * version and nonce, so the merge leans on the sync_fields, sync_edits and sync_elements rows kept
 * beside the drawings. Pictures are fetched in a separate pass that holds the database only for
 * short steps.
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

// ---- taking in other devices' changes ----

// Checks a whole segment, or a part (numbered from 1) of a snapshot; any
// fault refuses all of it.
Result<Segment> check_segment(std::string_view raw, const std::string& device, std::int64_t seq, std::int64_t part,
                              bool& newer) {
  // Everything below is read from the canonical text kept in the segment, not from `raw`, so the
  // changes collected are slices of that text.
  auto canonical = json::canonicalize(raw);
  if (!canonical) return fail("not JSON: " + canonical.error());
  Segment segment{device, seq, part, std::move(*canonical), {}, {}, {}};
  auto object = json::Object::read(segment.text);
  if (!object) return fail(object.error());
  auto format = object->require("format");
  if (!format) return fail(format.error());
  auto version = format->int32();
  if (!version) return fail(json::member_error("format", version.error()));
  // `newer` is set here and nowhere cleared, so the caller has to start it at false. It tells a
  // segment from a later format apart from a damaged one, since both come back as a failure.
  if (*version > kSyncFormat) {
    newer = true;
    return fail("written in format " + std::to_string(*version) + ", newer than this version reads (" +
                std::to_string(kSyncFormat) + ")");
  }
  // A missing or mistyped member falls back to a value that should match nothing ("" for the
  // device, -1 for the numbers), so absence and mismatch share one refusal. The number is compared
  // as a double, which is exact up to 2^53.
  auto author = object->require("device");
  if (!author || author->string().value_or("") != device) return fail("not written by device " + device);
  auto number = object->require("seq");
  if (!number || number->number().value_or(-1) != static_cast<double>(seq)) return fail("its number is not its name's");
  // Part 0 means a plain segment, as read_segment passes it, and then no "part" member is looked
  // for.
  if (part > 0) {
    auto position = object->require("part");
    if (!position || position->number().value_or(-1) != static_cast<double>(part)) return fail("its part is not its name's");
  }
  auto changes = object->require("changes");
  if (!changes) return fail(changes.error());
  auto list = changes->array();
  if (!list) return fail(json::member_error("changes", list.error()));
  for (std::string_view change : json::array_values(*list)) {
    auto record = json::Object::read(change);
    if (!record) return fail("a change: " + record.error());
    // The kind of a change is decided by which member it has, in this order: "folder", then "item"
    // or "library", and otherwise a drawing. A record with both "folder" and "id" is therefore
    // treated as a folder change.
    if (record->find("folder")) {
      if (auto checked = check_folder_change(*record); !checked) return fail(checked.error());
      segment.folders.push_back(change);
      continue;
    }
    auto item = record->find("item");
    auto library = record->find("library");
    if (item || library) {
      auto id = item ? item : library;
      if (!id->string() || id->string()->empty()) return fail("a library change without an id");
      auto stamp = record->require("stamp");
      // This `device` hides the parameter: it is the device that made the library change, and it
      // is not compared with the segment's author.
      auto device = record->require("device");
      if (!stamp || !stamp->string() || !device || !device->string()) return fail("a library change without its time and device");
      auto value = record->find("value");
      auto gone = record->find("gone");
      // With a "value" present, it must be an object and "gone" is not looked at; without one,
      // "gone" must be exactly true. So {"value": 5, "gone": true} is refused, and so is {"gone":
      // false}.
      if (value ? value->kind() != json::Kind::Object : !gone || gone->kind() != json::Kind::True) {
        return fail("a library change: " + json::member_error("value", "expected an object"));
      }
      segment.libraries.push_back(change);
      continue;
    }
    auto id = record->require("id");
    if (!id || !is_canvas_id(id->string().value_or(""))) return fail("a change without a drawing id");
    if (auto want = record->find("want")) {
      if (want->kind() != json::Kind::True) return fail("a change: " + json::member_error("want", "expected true"));
    } else if (auto gone = record->find("gone")) {
      // A drawing's "gone" is a string, unlike a library's, which is true: merge_deletion stores
      // it as the marker's deleted_at.
      if (!gone->string()) return fail("a change: " + json::member_error("gone", "expected a string"));
      auto seen = record->find("seen");
      if (seen && seen->kind() != json::Kind::Object) return fail("a change: " + json::member_error("seen", "expected an object"));
      // The last state is later passed to merge_change as if it were an ordinary change, so it has
      // to hold the same members as one, and its id must be that of the drawing being deleted.
      if (auto content = record->find("content")) {
        auto last = json::Object::read(content->text());
        if (!last) return fail("a change: " + json::member_error("content", last.error()));
        auto elements = last->find("elements");
        auto fields = last->find("fields");
        auto created = last->find("created_at");
        auto same = last->find("id");
        if (!elements || !elements->array() || !fields || fields->kind() != json::Kind::Object || !created ||
            !created->string() || !same || same->string().value_or("") != id->string().value_or("")) {
          return fail("a change: " + json::member_error("content", "expected the drawing's last state"));
        }
      }
    } else {
      // merge_change reads "elements", "fields" and "created_at" without testing that they are
      // there, so a change lacking one of them has to be refused here.
      auto elements = record->require("elements");
      if (!elements || !elements->array()) return fail("a change: " + json::member_error("elements", "expected an array"));
      auto fields = record->require("fields");
      if (!fields || fields->kind() != json::Kind::Object) return fail("a change: " + json::member_error("fields", "expected an object"));
      auto created = record->require("created_at");
      if (!created || !created->string()) return fail("a change: " + json::member_error("created_at", "expected a string"));
    }
    segment.drawings.push_back(change);
  }
  return segment;
}

Result<Segment> read_segment(const fs::path& path, const std::string& device, std::int64_t seq, bool& newer) {
  // The size limit applies while reading, before any of the text is parsed.
  auto raw = read_limited(path, kMaxSyncFileBytes);
  if (!raw) return fail(raw.error());
  return check_segment(*raw, device, seq, 0, newer);
}

// A field's value as this device would write it, or nothing when it has the
// wrong type for the field.
std::optional<std::string> field_value(const std::string& name, const json::Value& value) {
  // The result is JSON text, ready for sync_fields and for write_field. app_state is passed
  // through with any type; the other fields are checked.
  if (name == "app_state") return std::string(value.text());
  if (name == "pinned") {
    auto kind = value.kind();
    if (kind != json::Kind::True && kind != json::Kind::False) return std::nullopt;
    return std::string(kind == json::Kind::True ? "true" : "false");
  }
  if (name == "title") {
    auto text = value.string();
    if (!text) return std::nullopt;
    return json::quote(*text);
  }
  // These two may be null, which a title may not. A null deleted_at gives the text null, meaning
  // that the drawing is not in the trash, while a number gives nothing and the field is skipped.
  auto text = value.string_or_null();  // deleted_at, description
  if (!text) return std::nullopt;
  return *text ? json::quote(**text) : std::string("null");
}

namespace {

// A stamp more than a day ahead of this device's clock, kept for the sync
// state to name (it shows while the stamp is still that far ahead).
Result<bool> note_clock_ahead(Connection& db, const std::string& device, const std::string& stamp) {
  // A malformed device id is not noted, yet this counts as success, so the merge goes on.
  if (!is_device_id(device)) return true;
  auto kept = state_value(db, "clock_ahead");
  if (!kept) return fail(kept.error());
  if (*kept) {
    auto old = json::Object::read(**kept);
    auto old_stamp = old ? old->find("stamp") : std::nullopt;
    // Only the furthest stamp is kept, compared as text; an equal or earlier one leaves the note
    // alone. A stored note that cannot be read counts as none and is overwritten.
    if (old_stamp && old_stamp->string().value_or("") >= stamp) return true;
  }
  std::string text;
  json::Writer(text).begin_object().key("device").string(device).key("stamp").string(stamp).end_object();
  return set_state_value(db, "clock_ahead", text);
}

}  // namespace

// Gives nothing unless value, stamp and device are all present and the last two are strings.
// Whether the value suits its field is left to field_value.
std::optional<StampedField> stamped_field(std::string_view field) {
  auto parts = json::Object::read(field);
  auto value = parts ? parts->find("value") : std::nullopt;
  auto stamp = parts ? parts->find("stamp") : std::nullopt;
  auto device = parts ? parts->find("device") : std::nullopt;
  if (!value || !stamp || !device || !stamp->string() || !device->string()) return std::nullopt;
  return StampedField{*value, *stamp->string(), *device->string()};
}

// The true returned here means success only. Whether the stamp was ahead of the clock is used up
// inside, to decide if it is noted.
Result<bool> observe_field_stamp(Connection& db, const StampedField& field) {
  auto ahead = observe_stamp(db, field.stamp);
  if (!ahead) return fail(ahead.error());
  return *ahead ? note_clock_ahead(db, field.device, field.stamp) : Result<bool>(true);
}

// The column name is joined into the SQL, since a bound parameter cannot stand for a column.
// `name` must therefore come from a fixed list such as kFields and not from a record, and `value`
// must be JSON text as field_value returns it.
Result<bool> write_field(Connection& db, const std::string& id, const std::string& name, const std::string& value) {
  json::Value parsed(value);
  Statement update(db, "UPDATE canvases SET " + name + " = ?1 WHERE id = ?2");
  if (name == "pinned") {
    update.bind(1, std::int64_t{parsed.kind() == json::Kind::True ? 1 : 0});
  } else if (name == "app_state") {
    update.bind(1, value);
  } else if (parsed.is_null()) {
    update.bind_null(1);
  } else if (name == "deleted_at") {
    // The trash keeps a drawing 30 days from when this device saw it go
    // there: a peer's earlier time (or a wrong clock's) never shortens that.
    // The peer's own value stays in sync_fields for the merge.
    std::string seen = std::max(parsed.string().value_or(""), now_timestamp());
    update.bind(1, std::move(seen));
  } else {
    update.bind(1, parsed.string().value_or(""));
  }
  update.bind(2, id);
  return update.run();
}

// Sends the whole drawing again with the next run: what the other devices
// deleted comes back to them whole.
Result<bool> send_whole_again(Connection& db, const std::string& id) {
  // Neither insert adds a second row for the drawing, so a repeated call changes nothing. The
  // caller must also set outcome.resend: without it, apply_change would delete the sync_dirty row
  // again at its end.
  for (const char* sql : {"INSERT OR IGNORE INTO sync_whole (canvas_id) VALUES (?1)",
                          "INSERT INTO sync_dirty (canvas_id) SELECT ?1 WHERE NOT EXISTS "
                          "(SELECT 1 FROM sync_dirty WHERE canvas_id = ?1)"}) {
    Statement run(db, sql);
    run.bind(1, id);
    if (auto done = run.run(); !done) return done;
  }
  return true;
}

// A drawing another device deleted for good goes here too, unless this
// device holds changes that device had not seen (it is kept, in the trash,
// and the user told), or the trash's age removed it there and it is not in
// the trash here. What is kept goes to every device again, whole.
Result<bool> merge_change(Connection& db, const std::string& id, const json::Object& record, const Origin& origin,
                          const SyncOptions& options, MergeOutcome& outcome);

// Three cases meet here. A drawing present is either kept, which returns early, or removed; one
// unknown here only gets a marker; one already marked as deleted goes straight to the end. In the
// cases that do not keep it, what was seen is recorded and the drawing's sync rows are cleared.
Result<bool> merge_deletion(Connection& db, const std::string& id, const json::Object& record, const Origin& origin,
                            bool deleted_here, const SyncOptions& options, MergeOutcome& outcome) {
  std::string seen = record.find("seen") ? std::string(record.find("seen")->text()) : std::string();
  std::string content = record.find("content") ? std::string(record.find("content")->text()) : std::string();
  bool by_age = record.find("purge") && record.find("purge")->kind() == json::Kind::True;
  Statement exists(db, "SELECT 1 FROM canvases WHERE id = ?1");
  exists.bind(1, id);
  if (exists.step() == Statement::Step::Row) {
    Statement row(db, "SELECT title, deleted_at IS NOT NULL FROM canvases WHERE id = ?1");
    row.bind(1, id);
    if (row.step() != Statement::Step::Row) return fail(row.error().value_or("the drawing is not there"));
    std::string title(row.column_text(0).value_or(""));
    bool trashed = row.column_int(1) != 0;
    // Without a "seen" there is nothing to compare with, so the drawing counts as unchanged and an
    // ordinary deletion goes through.
    auto newer = seen.empty() ? Result<bool>(false) : changed_since(db, id, seen);
    if (!newer) return fail(newer.error());
    // True means keep. A drawing out of the trash with no newer changes is kept when the other
    // device removed it by age, but removed when someone there deleted it for good. Newer changes
    // here keep it in both cases.
    if (by_age ? !trashed || *newer : *newer) {
      // Kept: the deleting device's last state goes in first, so that
      // nothing of it is lost.
      if (auto last = content.empty() ? std::nullopt : std::optional(json::Object::read(content)); last && *last) {
        // A separate outcome is used and then dropped, so that this inner merge reports nothing of
        // its own. `title` and `trashed` were read before it and describe the drawing as it stood
        // here.
        MergeOutcome merged;
        if (auto done = merge_change(db, id, **last, origin, options, merged); !done) return done;
      }
      if (!by_age && !trashed) {
        Statement trash(db, "UPDATE canvases SET deleted_at = ?1 WHERE id = ?2");
        trash.bind(1, now_timestamp()).bind(2, id);
        if (auto done = trash.run(); !done) return done;
      }
      // A removal by age is undone without telling the user, as nobody chose to delete that
      // drawing.
      if (!by_age) outcome.kept.push_back({id, title, origin.device});
      outcome.changed = true;
      outcome.resend = true;
      return send_whole_again(db, id);
    }
    // Deleted here too, keeping its last state for this device's snapshots.
    auto me = state_value(db, "device");
    if (!me) return fail(me.error());
    // The state is read before the removal below, after which there is no row to read. It replaces
    // the content the other device sent; that content is used only when this device has no drawing
    // to read.
    Statement last(db,
                   "SELECT title, description, pinned, deleted_at, app_state, elements, created_at, folder_id, "
                   "trashed_with FROM canvases WHERE id = ?1");
    last.bind(1, id);
    if (last.step() == Statement::Step::Row) {
      std::set<std::string> pictures;
      auto whole = change_of(db, me->value_or(""), id, last, true, pictures);
      if (!whole) return fail(whole.error());
      content = std::move(*whole);
    }
    auto joined = seen_here(db, seen);
    if (!joined) return fail(joined.error());
    seen = *joined;
    if (auto done = remove_canvas_for_good(db, id); !done) return done;
    outcome.changed = true;
  } else if (!deleted_here) {
    Statement mark(db, "INSERT OR IGNORE INTO canvas_markers (id, deleted_at) VALUES (?1, ?2)");
    mark.bind(1, id).bind(2, record.find("gone")->string().value_or(""));
    if (auto done = mark.run(); !done) return done;
    auto joined = seen_here(db, seen);
    if (!joined) return fail(joined.error());
    seen = *joined;
  }
  // A deletion that came without "seen" leaves no record of what it covered, unless seen_here
  // supplied one. merge_change ignores later changes to a marked drawing that has no sync_gone
  // row.
  if (!seen.empty()) {
    if (auto done = keep_gone(db, id, seen, by_age, content); !done) return done;
  }
  // The stamps go with the drawing. Should it come back, merge_change starts it from placeholders,
  // and old stamps must not outrank the values it returns with.
  for (const char* sql : {"DELETE FROM sync_fields WHERE canvas_id = ?1", "DELETE FROM sync_elements WHERE canvas_id = ?1",
                          "DELETE FROM sync_edits WHERE canvas_id = ?1", "DELETE FROM sync_deleted WHERE canvas_id = ?1"}) {
    Statement remove(db, sql);
    remove.bind(1, id);
    if (auto done = remove.run(); !done) return done;
  }
  return true;
}

// The elements as one array in the editor's order: by their fractional
// `index`; two with the same index (or none) go by id, so that every device
// ends in one order.
std::string in_editor_order(std::vector<std::string> elements) {
  // A missing index or id becomes an empty string, which sorts before the others. For example,
  // index a1 with id z, a1 with id b and a0 with id q end up as q, b, z.
  auto order_of = [](const std::string& element) {
    auto object = json::Object::read(element);
    auto index = object ? object->find("index") : std::nullopt;
    auto id = object ? object->find("id") : std::nullopt;
    return std::make_pair(index ? index->string().value_or("") : std::string(), id ? id->string().value_or("") : std::string());
  };
  std::vector<std::pair<std::pair<std::string, std::string>, std::string>> keyed;
  keyed.reserve(elements.size());
  // std::move only casts here: order_of has finished reading the element before emplace_back takes
  // its text.
  for (auto& element : elements) keyed.emplace_back(order_of(element), std::move(element));
  // Only the keys are compared. Elements with the same index and id keep the order they came in,
  // which the stable sort guarantees.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  std::string text;
  json::Writer list(text);
  list.begin_array();
  for (const auto& [order, element] : keyed) list.raw(element);
  list.end_array();
  return text;
}

Result<bool> merge_change(Connection& db, const std::string& id, const json::Object& record, const Origin& origin,
                          const SyncOptions& options, MergeOutcome& outcome) {
  // This is the caller's flag itself and not a copy. If it is already true on entry, the drawing
  // is touched and a version considered at the end even when nothing was taken in, so each drawing
  // needs a fresh outcome.
  bool& changed = outcome.changed;
  Statement marker(db, "SELECT 1 FROM canvas_markers WHERE id = ?1");
  marker.bind(1, id);
  bool deleted_here = marker.step() == Statement::Step::Row;

  if (record.find("gone")) return merge_deletion(db, id, record, origin, deleted_here, options, outcome);
  if (record.find("want")) {
    // Another device took back a drawing it had deleted and asks for all of it.
    Statement exists(db, "SELECT 1 FROM canvases WHERE id = ?1");
    exists.bind(1, id);
    if (exists.step() != Statement::Step::Row) return true;
    outcome.resend = true;
    return send_whole_again(db, id);
  }
  if (deleted_here) {
    // Deleted for good here: it stays deleted, unless the change holds what
    // the deletion had not seen (another device kept it and sends it whole).
    Statement gone(db, "SELECT seen, content FROM sync_gone WHERE canvas_id = ?1");
    gone.bind(1, id);
    // Without a sync_gone row, or with a change the deletion already covered, the change is
    // dropped and the drawing stays deleted. That is a normal result and not a failure.
    if (gone.step() != Statement::Step::Row || !change_is_newer(origin, gone.column_text(0).value_or(""))) return true;
    std::string last(gone.column_type(1) == SQLITE_NULL ? "" : gone.column_text(1).value_or(""));
    // Both rows must go before the inner merge_change below. With the marker still there, that
    // call would take this same branch again and never end.
    for (const char* sql : {"DELETE FROM canvas_markers WHERE id = ?1", "DELETE FROM sync_gone WHERE canvas_id = ?1"}) {
      Statement remove(db, sql);
      remove.bind(1, id);
      if (auto done = remove.run(); !done) return done;
    }
    auto kept = last.empty() ? std::nullopt : std::optional(json::Object::read(last));
    if (kept && *kept) {
      // It comes back from its last state here, with the change on top, and
      // goes to every device whole: what it held when it was deleted here
      // is nobody's loss.
      MergeOutcome restored;
      // The restored state goes in under the origin of the incoming change. The drawing then
      // exists, so the code below merges the change into it instead of creating an empty one.
      if (auto done = merge_change(db, id, **kept, origin, options, restored); !done) return done;
      outcome.resend = true;
      if (auto done = send_whole_again(db, id); !done) return done;
    } else {
      // What this change holds may be only part of the drawing: the devices
      // that have it are asked to send it whole.
      outcome.ask = true;
      Statement want(db, "INSERT OR IGNORE INTO sync_wanted (canvas_id) VALUES (?1)");
      want.bind(1, id);
      if (auto done = want.run(); !done) return done;
    }
  }

  std::string elements_text;
  bool exists = false;
  {
    Statement select(db, "SELECT elements FROM canvases WHERE id = ?1");
    select.bind(1, id);
    auto step = select.step();
    if (step == Statement::Step::Failed) return fail(*select.error());
    exists = step == Statement::Step::Row;
    if (exists) elements_text = std::string(select.column_text(0).value_or("[]"));
  }
  std::string now = now_timestamp();
  if (!exists) {
    Statement insert(db,
                     "INSERT INTO canvases (id, title, description, elements, app_state, created_at, updated_at) "
                     "VALUES (?1, 'Untitled', NULL, '[]', '{}', ?2, ?3)");
    // The creation time is the one the drawing was made with on the other device, while updated_at
    // is this device's own time.
    insert.bind(1, id).bind(2, record.require("created_at")->string().value_or(now)).bind(3, now);
    if (auto done = insert.run(); !done) return done;
    elements_text = "[]";
    changed = true;
    // The placeholders are known as the lowest stamp: any change of a field
    // wins over them, and they are not this device's changes to send.
    Statement row(db, "SELECT title, description, pinned, deleted_at, app_state FROM canvases WHERE id = ?1");
    row.bind(1, id);
    if (row.step() != Statement::Step::Row) return fail(row.error().value_or("the new drawing is not there"));
    Statement placeholder(db,
                          "INSERT OR REPLACE INTO sync_fields (canvas_id, field, value, stamp, device) VALUES (?1, ?2, ?3, '', '')");
    // The empty stamp and device form the smallest pair, so an incoming pair such as ("", "a")
    // already wins over a placeholder.
    for (const auto& [name, value] : field_values(row)) {
      placeholder.reset();
      placeholder.bind(1, id).bind(2, name).bind(3, value);
      if (auto done = placeholder.run(); !done) return done;
    }
  }

  // Fields: the later change wins; an equal stamp goes to the greater device id.
  auto fields = json::Object::read(record.require("fields")->text());
  auto my_id = state_value(db, "device");
  if (!my_id) return fail(my_id.error());
  std::string me = my_id->value_or("");
  bool title_changed = false;
  for (const char* name : kFields) {
    auto field = fields->find(name);
    if (!field) continue;
    auto taken = stamped_field(field->text());
    if (!taken) {
      if (options.log) options.log("sync: drawing " + id + ": field " + name + " skipped: malformed");
      continue;
    }
    auto normalized = field_value(name, taken->value);
    if (!normalized) {
      if (options.log) options.log("sync: drawing " + id + ": field " + name + " skipped: wrong type");
      continue;
    }
    // Done before the comparisons, so that a stamp counts for this device's clock even when its
    // field loses. Fields skipped as malformed or of the wrong type do not get this far.
    if (auto done = observe_field_stamp(db, *taken); !done) return done;
    const std::string& when = taken->stamp;
    const std::string& who = taken->device;
    Statement local(db, "SELECT stamp, device FROM sync_fields WHERE canvas_id = ?1 AND field = ?2");
    local.bind(1, id).bind(2, name);
    if (local.step() == Statement::Step::Row) {
      auto mine = std::make_pair(std::string(local.column_text(0).value_or("")), std::string(local.column_text(1).value_or("")));
      // Stamp first, then device id. With equal stamps, device b wins over a and a loses to b, so
      // the devices agree whatever order they merge in. An equal pair is the same change seen
      // before, and skipping it makes a repeated merge harmless.
      if (std::make_pair(when, who) <= mine) continue;
    }
    // A change made here and not sent yet is compared by its own stamp.
    Statement pending(db, "SELECT stamp FROM sync_edits WHERE canvas_id = ?1 AND field = ?2");
    pending.bind(1, id).bind(2, name);
    // Says that an unsent edit here competes as if it had been sent by this device. If this device
    // is m, an incoming change with the same stamp from device a loses and one from device z wins.
    if (pending.step() == Statement::Step::Row && std::make_pair(when, who) <= std::make_pair(std::string(pending.column_text(0).value_or("")), me)) {
      continue;
    }
    if (auto done = write_field(db, id, name, *normalized); !done) return done;
    // What was taken in is no change of this device's.
    Statement settled(db, "DELETE FROM sync_edits WHERE canvas_id = ?1 AND field = ?2");
    settled.bind(1, id).bind(2, name);
    if (auto done = settled.run(); !done) return done;
    Statement put(db,
                  "INSERT OR REPLACE INTO sync_fields (canvas_id, field, value, stamp, device) VALUES (?1, ?2, ?3, ?4, ?5)");
    // The value kept here is the other device's own, in normal form. For deleted_at it can differ
    // from what write_field put into the drawing.
    put.bind(1, id).bind(2, name).bind(3, *normalized).bind(4, when).bind(5, who);
    if (auto done = put.run(); !done) return done;
    if (std::string_view(name) == "title") title_changed = true;
    changed = true;
  }

  // Elements: each one by the editor's rule; the others stay as they are.
  std::vector<std::string> merged;
  std::unordered_map<std::string, std::size_t> position;
  // Stored text that is not a valid array counts as having no elements. Elements without a usable
  // key are kept in `merged` but get no position, so no incoming element can replace them.
  if (!json::validate(elements_text) && json::kind_of(elements_text) == json::Kind::Array) {
    for (std::string_view element : json::array_values(elements_text)) {
      if (auto key = element_key(element)) position[key->id] = merged.size();
      merged.emplace_back(element);
    }
  }
  bool elements_changed = false;
  Statement put_element(db,
                        "INSERT OR REPLACE INTO sync_elements (canvas_id, element_id, version, nonce) VALUES (?1, ?2, ?3, ?4)");
  for (std::string_view sent : json::array_values(record.require("elements")->text())) {
    auto checked = checked_element(sent);
    if (!checked) {
      if (options.log) options.log("sync: drawing " + id + ": an element skipped: " + checked.error());
      continue;
    }
    // checked_element gives either a rewritten text or nothing, in which case the element is used
    // as sent. The view lasts for this pass of the loop only, hence the copies into `merged`.
    std::string_view element = *checked ? std::string_view(**checked) : sent;
    auto key = element_key(element);
    if (!key) {
      if (options.log) options.log("sync: drawing " + id + ": an element without id, version or nonce skipped");
      continue;
    }
    // Positions are updated as elements are taken, so a second element with the same id in one
    // change is compared with the first and does not appear twice.
    auto it = position.find(key->id);
    if (it != position.end()) {
      auto local = element_key(merged[it->second]);
      if (local && !incoming_wins(*key, *local)) continue;
      merged[it->second] = std::string(element);
    } else {
      position[key->id] = merged.size();
      merged.emplace_back(element);
    }
    put_element.reset();
    // Records the version and nonce that were taken, only for elements that won. An element that
    // lost leaves its row as it was.
    put_element.bind(1, id).bind(2, key->id).bind(3, key->version).bind(4, key->nonce);
    if (auto done = put_element.run(); !done) return done;
    elements_changed = true;
  }
  // The picture list, the search index and the preview are derived from the elements and have to
  // follow them. A new title alone only concerns the search index.
  if (elements_changed) {
    std::string text = in_editor_order(std::move(merged));
    Statement update(db, "UPDATE canvases SET elements = ?1 WHERE id = ?2");
    update.bind(1, text).bind(2, id);
    if (auto done = update.run(); !done) return done;
    if (auto done = set_canvas_files(db, id, referenced_file_ids(text)); !done) return done;
    if (auto done = index_canvas(db, id, text); !done) return done;
    if (auto done = drop_canvas_preview(db, id); !done) return done;
    changed = true;
  } else if (title_changed) {
    if (auto done = index_canvas(db, id); !done) return done;
  }
  if (changed) {
    Statement touch(db, "UPDATE canvases SET updated_at = ?1 WHERE id = ?2");
    touch.bind(1, now).bind(2, id);
    if (auto done = touch.run(); !done) return done;
    if (auto done = keep_version_while_editing(db, id); !done) return done;
  }
  return true;
}

// Merges one checked change. What the merge writes is not a change of this
// device's to send, unless the drawing had one waiting already.
Result<bool> apply_change(Connection& db, std::string_view change, const Segment& segment, const SyncOptions& options,
                          std::string& id, MergeOutcome& outcome) {
  auto record = json::Object::read(change);
  if (!record) return fail(record.error());
  // `id` is handed back to the caller, and is set before the merge so that it is known even if the
  // merge fails. check_segment has already refused changes without a drawing id.
  id = record->require("id")->string().value_or("");
  Statement waiting(db, "SELECT 1 FROM sync_dirty WHERE canvas_id = ?1");
  waiting.bind(1, id);
  // Has to be read before the merge: afterwards, a row left by the merge's own writes could not be
  // told from a change of this device's that was already waiting.
  bool was_waiting = waiting.step() == Statement::Step::Row;
  // In a snapshot, a drawing names the segment that last carried a change
  // of it; a segment carries its own changes.
  Origin origin{segment.device, segment.seq};
  if (segment.part > 0) {
    // A drawing marked changed 12 in snapshot 40 counts as coming from segment 12. Using 40 would
    // make old content look newer than a deletion that had already covered it. Without a usable
    // number it counts as 0.
    auto changed = record->find("changed");
    origin.seq = changed ? static_cast<std::int64_t>(changed->number().value_or(0)) : 0;
  }
  if (auto done = merge_change(db, id, *record, origin, options, outcome); !done) return done;
  // The row stays when this device has something to send: an edit from before, or the whole
  // drawing the merge asked for.
  if (was_waiting || outcome.resend) return true;
  Statement settle(db, "DELETE FROM sync_dirty WHERE canvas_id = ?1");
  settle.bind(1, id);
  return settle.run();
}

// Pictures that drawings use and this database lacks, from the folder: the
// files are read between the steps on the database.
Result<bool> fetch_missing_pictures(const SyncDb& with_db, const fs::path& files_dir, const SyncOptions& options) {
  std::vector<std::string> wanted;
  // Only the ids are gathered in this step. Reading the files happens outside with_db, so slow
  // disk access does not hold the database.
  auto listed = with_db([&](Connection& db) -> Result<bool> {
    Statement select(db, "SELECT DISTINCT file_id FROM canvas_files WHERE file_id NOT IN (SELECT id FROM files)");
    while (select.step() == Statement::Step::Row) wanted.emplace_back(select.column_text(0).value_or(""));
    if (select.error()) return fail(*select.error());
    return true;
  });
  if (!listed) return listed;
  std::vector<ImageFile> found;
  SyncStep store_found = [&found](Connection& db) -> Result<bool> {
    Transaction transaction(db);
    if (transaction.error()) return fail(*transaction.error());
    // The list was made in an earlier step, so a picture may have been stored since; the one
    // already there is kept.
    Statement insert(db, "INSERT OR IGNORE INTO files (id, mime_type, data, created, size) VALUES (?1, ?2, ?3, ?4, ?5)");
    for (const ImageFile& file : found) {
      insert.reset();
      insert.bind(1, file.id).bind(2, file.mime_type).bind_blob(3, file.bytes).bind(4, file.created);
      insert.bind(5, static_cast<std::int64_t>(file.bytes.size()));
      if (auto done = insert.run(); !done) return done;
    }
    found.clear();
    return transaction.commit();
  };
  for (const auto& id : wanted) {
    // The id becomes part of a path, so anything not shaped like a file id is passed over before
    // the path is built.
    if (!is_file_id(id)) continue;
    fs::path path = files_dir / (id + ".json");
    std::error_code ec;
    // With an error code given, a failing check does not throw and counts as absent. The picture
    // is still missing from `files`, so the next call lists it again.
    if (!fs::exists(path, ec)) continue;  // not there yet
    auto text = read_limited(path, kMaxImageBytes * 2);
    // The file holds a single picture, while image_files_from_json is given an array, hence the
    // brackets. A file with two objects split by a comma would become a valid array of two, and
    // the size test below refuses it.
    auto canonical = text ? json::canonicalize("[" + *text + "]") : Result<std::string>(fail(text.error()));
    auto files = canonical ? image_files_from_json(*canonical) : Result<std::vector<ImageFile>>(fail(canonical.error()));
    if (!files || files->size() != 1 || files->front().id != id) {
      if (options.log) options.log("sync: picture " + path.string() + " skipped: " + (files ? "not the picture named" : files.error()));
      continue;
    }
    found.push_back(std::move(files->front()));
    // Stored in batches, so that many large pictures are not all held at once.
    if (found.size() >= 16) {
      if (auto stored = with_db(store_found); !stored) return stored;
    }
  }
  if (!found.empty()) {
    if (auto stored = with_db(store_found); !stored) return stored;
  }
  return true;
}

}  // namespace skevo::sync_detail

namespace skevo {

using namespace sync_detail;

// Starts from `saved` and lets `stored` compete as the incoming side. An element only in `stored`
// is added, so one missing from `saved` is not lost, and one in both is decided by incoming_wins.
// Either text not being a valid array fails the whole call.
Result<std::string> merged_elements(std::string_view stored, std::string_view saved) {
  for (auto text : {stored, saved}) {
    if (json::validate(text) || json::kind_of(text) != json::Kind::Array) return fail("expected an array of elements");
  }
  std::vector<std::string> merged;
  std::unordered_map<std::string, std::size_t> position;
  for (std::string_view element : json::array_values(saved)) {
    if (auto key = element_key(element)) position[key->id] = merged.size();
    merged.emplace_back(element);
  }
  for (std::string_view element : json::array_values(stored)) {
    auto key = element_key(element);
    // A stored element without a usable key cannot be matched and is left out, whereas one in
    // `saved` was kept above.
    if (!key) continue;
    auto it = position.find(key->id);
    if (it == position.end()) {
      position[key->id] = merged.size();
      merged.emplace_back(element);
      continue;
    }
    auto local = element_key(merged[it->second]);
    if (!local || incoming_wins(*key, *local)) merged[it->second] = std::string(element);
  }
  return in_editor_order(std::move(merged));
}

}  // namespace skevo
