#include "store/sync.hpp"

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

#include "store/canvases.hpp"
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

namespace skevo {

using namespace sync_detail;

namespace {
Result<SyncCounts> run_sync(const SyncDb& with_db, const std::string& folder, const SyncOptions& options, bool receive);
}  // namespace

Result<SyncCounts> sync_with_folder(Connection& db, const std::string& folder, const SyncOptions& options) {
  return sync_with_folder([&db](const SyncStep& step) { return step(db); }, folder, options);
}

// The database is used in short steps and the folder between them, so that
// a slow folder holds up no one else's use of the database: this device's
// changes go to the outbox in one step and from there to the folder, and
// other devices' files are read before the step that applies them.
Result<SyncCounts> sync_with_folder(const SyncDb& with_db, const std::string& folder, const SyncOptions& options) {
  return run_sync(with_db, folder, options, true);
}

Result<SyncCounts> send_to_folder(const SyncDb& with_db, const std::string& folder, const SyncOptions& options) {
  return run_sync(with_db, folder, options, false);
}

namespace {

Result<SyncCounts> run_sync(const SyncDb& with_db, const std::string& folder, const SyncOptions& options, bool receive) {
  SyncCounts counts;
  if (sodium_init() < 0) return fail("the crypto library did not start");
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return fail("the sync folder " + folder + " is missing");
  fs::path root = root_of(folder);
  Claim claim;
  auto identified = with_db([&](Connection& db) { return claim_device(db, claim); });
  if (!identified) return fail(identified.error());
  {
    // Another copy of this database, or this one before a backup was put
    // back, wrote under this id: this copy goes on as a new device.
    std::string written_by;
    if (auto text = read_limited(root / claim.me / "device.json", 64 * 1024)) {
      auto object = json::Object::read(*text);
      auto instance = object ? object->find("instance") : std::nullopt;
      if (instance) written_by = instance->string().value_or("");
    }
    OwnFiles found = scan_own(root / claim.me);
    std::int64_t newest = std::max(found.snapshot, found.segments.empty() ? 0 : found.segments.back());
    bool ahead = claim.last && newest > *claim.last && newest <= kMaxSeq;
    if ((!written_by.empty() && written_by != claim.instance) || ahead) {
      auto renewed = with_db([&](Connection& db) { return become_new_device(db, claim, "folder"); });
      if (!renewed) return fail(renewed.error());
    }
  }
  const std::string& me = claim.me;
  fs::path mine = root / me;
  fs::path log_dir = mine / "log";
  fs::path files_dir = root / "files";
  if (auto link = link_in(root)) {
    return fail("refused: the sync folder holds a link, " + link->string() +
                "; sync does not follow links (remove it to sync again)");
  }
  fs::create_directories(log_dir, ec);
  if (!ec) fs::create_directories(files_dir, ec);
  if (ec) return fail("cannot write to the sync folder " + folder + ": " + ec.message());

  // device.json: who this device is, what it has taken in of every device
  // and the pictures it lacks. Rewritten only when that changed (or with
  // new changes), so that an idle device gives the engine nothing to carry.
  auto publish = [&](bool changed) -> Result<bool> {
    std::string seen;
    std::vector<std::string> wanted;
    auto read = with_db([&](Connection& db) -> Result<bool> {
      auto here = seen_here(db);
      if (!here) return fail(here.error());
      seen = std::move(*here);
      auto lacking = pictures_wanted(db);
      if (!lacking) return fail(lacking.error());
      wanted = std::move(*lacking);
      return true;
    });
    if (!read) return read;
    DeviceAbout before = read_about(mine);
    if (!changed && before.found && before.instance == claim.instance && before.has_seen &&
        before.seen == read_seen(seen) && before.wanted == wanted) {
      return true;
    }
    std::string about;
    json::Writer out(about);
    out.begin_object().key("device").string(me).key("format").number(kSyncFormat).key("instance").string(claim.instance);
    out.key("last_sync").string(now_timestamp()).key("name").string(options.device_name).key("seen").raw(seen);
    out.key("wanted").begin_array();
    for (const auto& id : wanted) out.string(id);
    out.end_array().end_object();
    return write_file_whole(mine / "device.json", about);
  };

  // This device's changes to the folder; run again at the end when taking
  // in another device's changes made this device send a drawing whole.
  auto send = [&]() -> Result<bool> {
    // This device's changes, into the outbox with the next numbers, in one
    // transaction. Numbers are never used twice, even when the count kept
    // here was lost: the folder's files count too.
    OwnFiles own = scan_own(mine);
    std::int64_t last = 0;  // the newest number given out
    auto exported = with_db([&](Connection& db) -> Result<bool> {
      Transaction transaction(db);
      if (transaction.error()) return fail(*transaction.error());
      std::vector<std::string> dirty;
      {
        Statement select(db, "SELECT canvas_id FROM sync_dirty");
        while (select.step() == Statement::Step::Row) dirty.emplace_back(select.column_text(0).value_or(""));
        if (select.error()) return fail(*select.error());
      }
      Exported out;
      for (const auto& id : dirty) {
        if (auto done = export_canvas(db, me, id, out); !done) return done;
      }
      if (auto done = db.exec("DELETE FROM sync_dirty"); !done) return done;
      {
        // Drawings taken back here after a deletion, asked for whole.
        Statement wanted(db, "SELECT canvas_id FROM sync_wanted ORDER BY canvas_id");
        while (wanted.step() == Statement::Step::Row) {
          std::string change;
          json::Writer(change).begin_object().key("id").string(wanted.column_text(0).value_or("")).key("want").boolean(true).end_object();
          out.add(std::move(change));
        }
        if (wanted.error()) return fail(*wanted.error());
        if (auto done = db.exec("DELETE FROM sync_wanted"); !done) return done;
      }
      std::vector<std::string> library_changes;
      if (auto done = export_libraries(db, me, library_changes); !done) return done;
      for (auto& change : library_changes) out.add(std::move(change));
      std::vector<std::string> folder_changes;
      if (auto done = export_folders(db, me, folder_changes); !done) return done;
      for (auto& change : folder_changes) out.add(std::move(change));
      auto next = state_value(db, "next_seq");
      if (!next) return fail(next.error());
      std::int64_t seq = own.snapshot + 1;
      if (!own.segments.empty()) seq = std::max(seq, own.segments.back() + 1);
      if (*next) {
        // A number past the bound came from a stray file in an earlier release.
        std::int64_t kept = std::strtoll((*next)->c_str(), nullptr, 10);
        if (kept <= kMaxSeq) seq = std::max(seq, kept);
      }
      {
        Statement queued(db, "SELECT max(seq) FROM sync_outbox WHERE seq <= ?1");
        queued.bind(1, kMaxSeq);
        if (queued.step() == Statement::Step::Row && queued.column_type(0) != SQLITE_NULL) {
          seq = std::max(seq, queued.column_int(0) + 1);
        }
      }
      if (seq + static_cast<std::int64_t>(out.changes.size()) > kMaxSeq) {
        return fail("the sync folder's change numbers are used up: start a new sync folder");
      }
      std::string pictures;
      json::Writer picture_list(pictures);
      picture_list.begin_array();
      for (const auto& file : out.pictures) picture_list.string(file);
      picture_list.end_array();
      Statement queue(db, "INSERT INTO sync_outbox (seq, text, changes, pictures) VALUES (?1, ?2, ?3, ?4)");
      std::size_t i = 0;
      while (i < out.changes.size()) {
        std::string changes;
        std::size_t first = i;
        while (i < out.changes.size() && (i == first || changes.size() + out.changes[i].size() < kSegmentTarget)) {
          if (i > first) changes += ',';
          changes += out.changes[i++];
        }
        // Which segment last carried a change of each drawing made here.
        for (std::size_t k = first; k < i; ++k) {
          if (out.drawings[k].empty()) continue;
          Statement carried(db, "INSERT OR REPLACE INTO sync_changed (canvas_id, device, seq) VALUES (?1, ?2, ?3)");
          carried.bind(1, out.drawings[k]).bind(2, me).bind(3, seq);
          if (auto done = carried.run(); !done) return done;
        }
        std::string text = segment_text(changes, me, seq, 0);
        std::string with = first == 0 ? pictures : std::string("[]");  // the first segment goes after the pictures
        queue.reset();
        queue.bind(1, seq).bind(2, text).bind(3, static_cast<std::int64_t>(i - first)).bind(4, with);
        if (auto done = queue.run(); !done) return done;
        ++seq;
      }
      counts.written += static_cast<std::int64_t>(out.changes.size());
      last = seq - 1;
      if (auto done = set_state_value(db, "next_seq", std::to_string(seq)); !done) return done;
      return transaction.commit();
    });
    if (!exported) return fail(exported.error());

    // The outbox to the folder, oldest first: the pictures a segment uses are
    // there before it, and a segment leaves the outbox once it is on disk.
    bool sent = false;
    for (;;) {
      std::optional<std::pair<std::int64_t, std::string>> segment;
      std::set<std::string> pictures;
      auto taken = with_db([&](Connection& db) -> Result<bool> {
        Statement next(db, "SELECT seq, text, pictures FROM sync_outbox ORDER BY seq LIMIT 1");
        auto step = next.step();
        if (step == Statement::Step::Failed) return fail(*next.error());
        if (step == Statement::Step::Done) return true;
        segment.emplace(next.column_int(0), std::string(next.column_text(1).value_or("")));
        std::string list(next.column_text(2).value_or("[]"));
        if (!json::validate(list)) {
          for (std::string_view id : json::array_values(list)) {
            if (auto text = json::Value(id).string(); text && is_file_id(*text)) pictures.insert(*text);
          }
        }
        return true;
      });
      if (!taken) return fail(taken.error());
      if (!segment) break;
      if (auto done = send_pictures(with_db, files_dir, pictures); !done) return fail(done.error());
      if (auto done = write_file_whole(log_dir / segment_name(segment->first), segment->second); !done) return fail(done.error());
      auto removed = with_db([&](Connection& db) -> Result<bool> {
        Statement remove(db, "DELETE FROM sync_outbox WHERE seq = ?1");
        remove.bind(1, segment->first);
        return remove.run();
      });
      if (!removed) return fail(removed.error());
      sent = true;
    }

    // Now and then a snapshot, which lets the segments it covers go.
    if (sent) own = scan_own(mine);
    if (snapshot_due(own, last, options)) {
      fs::create_directories(mine / "snapshot", ec);
      SnapshotWriter writer(mine / "snapshot", me, last);
      if (auto done = write_snapshot(with_db, writer, files_dir); !done) return fail(done.error());
      compact(mine, last, writer.parts(), options);
    }

    return publish(counts.written > 0);
  };
  if (auto sent_now = send(); !sent_now) return fail(sent_now.error());
  if (!receive) return counts;

  // Other devices' changes, segment by segment, each in its own transaction.
  std::vector<Wait> waits;
  std::vector<std::string> devices;
  for (const auto& entry : fs::directory_iterator(root, ec)) {
    std::string name = entry.path().filename().string();
    if (name != me && is_device_id(name) && entry.is_directory()) devices.push_back(name);
  }
  std::sort(devices.begin(), devices.end());
  for (const auto& device : devices) {
    std::int64_t applied = 0;
    auto read = with_db([&](Connection& db) -> Result<bool> {
      Statement select(db, "SELECT applied_seq FROM sync_peers WHERE device = ?1");
      select.bind(1, device);
      if (select.step() == Statement::Step::Row) applied = select.column_int(0);
      return true;
    });
    if (!read) return fail(read.error());
    std::vector<std::int64_t> seqs;
    for (const auto& entry : fs::directory_iterator(root / device / "log", ec)) {
      auto seq = segment_seq(entry.path().filename().string());
      if (seq && *seq > applied) seqs.push_back(*seq);
    }
    std::sort(seqs.begin(), seqs.end());
    // A device new here starts from the other's snapshot, and so does one
    // whose next segment is gone (a snapshot covers it).
    bool next_there = !seqs.empty() && seqs.front() == applied + 1;
    if (applied == 0 || !next_there) {
      if (auto whole = whole_snapshot(root / device / "snapshot", device, applied, options)) {
        auto taken = apply_snapshot(with_db, root / device / "snapshot", device, *whole, options, counts);
        if (!taken) return fail(taken.error());
        if (*taken) {
          applied = whole->seq;
          seqs.erase(seqs.begin(), std::upper_bound(seqs.begin(), seqs.end(), applied));
        }
      }
    }
    // Segments are taken in order, and none is ever passed over: one that is
    // missing, still arriving, damaged or of a newer format is waited at and
    // read again on every run, unless a whole snapshot of the device covers it.
    for (std::size_t k = 0; k < seqs.size(); ++k) {
      std::int64_t seq = seqs[k];
      if (seq <= applied) continue;
      fs::path path = root / device / "log" / segment_name(applied + 1);
      std::optional<std::string> problem;
      Result<Segment> segment = fail("missing");
      if (seq != applied + 1) {
        problem = "missing";
      } else {
        bool newer = false;
        segment = read_segment(path, device, seq, newer);
        if (!segment) {
          problem = segment.error();
          if (options.log) options.log("sync: " + path.string() + " skipped: " + segment.error());
        }
      }
      if (problem) {
        if (auto whole = whole_snapshot(root / device / "snapshot", device, applied, options); whole && whole->seq > applied) {
          auto taken = apply_snapshot(with_db, root / device / "snapshot", device, *whole, options, counts);
          if (!taken) return fail(taken.error());
          if (*taken) {
            applied = whole->seq;
            continue;
          }
        }
        waits.push_back({device, path.string(), *problem});
        break;
      }
      auto done = with_db([&](Connection& db) -> Result<bool> {
        Transaction transaction(db);
        if (transaction.error()) return fail(*transaction.error());
        if (auto merged = apply_segment(db, *segment, options, counts); !merged) return merged;
        if (auto recorded = record_applied(db, device, seq); !recorded) return recorded;
        return transaction.commit();
      });
      if (!done) return fail(done.error());
      applied = seq;
    }
  }
  if (auto kept = with_db([&](Connection& db) { return keep_waits(db, waits); }); !kept) return fail(kept.error());
  if (auto done = fetch_missing_pictures(with_db, files_dir, options); !done) return fail(done.error());
  if (counts.resent) {
    if (auto sent_again = send(); !sent_again) return fail(sent_again.error());
  }
  if (auto done = send_wanted_pictures(with_db, root, me, devices); !done) return fail(done.error());
  if (auto done = publish(false); !done) return fail(done.error());
  devices.push_back(me);
  bool settled = folder_settled(root, me, devices);
  if (auto done = remove_unused_pictures(with_db, root, settled, options); !done) return fail(done.error());
  if (settled) {
    // Every device took in every deletion: the last state of a drawing
    // deleted here is no longer needed to bring it back (a change of it
    // that still comes asks for it whole). Only once the deletion is as old
    // as a device may be silent: a device whose own files have not reached
    // this copy of the folder yet may hold a part of the drawing, and keeps
    // it with the rest only if the deletion still carries it.
    std::string before = format_timestamp(clock_now() - kAbsentDeviceAfter);
    auto pruned = with_db([&before](Connection& db) {
      Statement prune(db,
                      "UPDATE sync_gone SET content = NULL WHERE content IS NOT NULL "
                      "AND canvas_id IN (SELECT id FROM canvas_markers WHERE deleted_at < ?1)");
      prune.bind(1, before);
      return prune.run();
    });
    if (!pruned) return fail(pruned.error());
  }
  return counts;
}

}  // namespace

namespace {

// An element with new values for some of its members (added where absent).
std::string with_members(std::string_view element, const std::map<std::string, std::string>& values) {
  std::string text;
  json::Writer out(text);
  out.begin_object();
  std::set<std::string> written;
  for (const auto& member : json::object_members(element)) {
    auto it = values.find(member.key);
    out.key(member.key).raw(it != values.end() ? std::string_view(it->second) : member.value);
    written.insert(member.key);
  }
  for (const auto& [key, value] : values) {
    if (!written.count(key)) out.key(key).raw(value);
  }
  out.end_object();
  auto canonical = json::canonicalize(text);
  return canonical ? *canonical : text;
}

std::string random_nonce() { return std::to_string(random_number() & 0x7fffffff); }

}  // namespace

Result<std::string> restored_elements_win(Connection& db, const std::string& canvas_id, std::string_view restored,
                                          std::string_view current) {
  // The newest version of each element this device holds or has seen.
  std::unordered_map<std::string, std::int64_t> seen;
  auto note = [&seen](const std::string& id, std::int64_t version) {
    auto& kept = seen[id];
    kept = std::max(kept, version);
  };
  {
    Statement select(db, "SELECT element_id, version FROM sync_elements WHERE canvas_id = ?1");
    select.bind(1, canvas_id);
    while (select.step() == Statement::Step::Row) note(std::string(select.column_text(0).value_or("")), select.column_int(1));
    if (select.error()) return fail(*select.error());
  }
  std::vector<std::pair<std::string, std::string>> now;  // id, element
  if (!json::validate(current) && json::kind_of(current) == json::Kind::Array) {
    for (std::string_view element : json::array_values(current)) {
      if (auto key = element_key(element)) {
        note(key->id, key->version);
        now.emplace_back(key->id, std::string(element));
      }
    }
  }
  std::string text;
  json::Writer out(text);
  out.begin_array();
  std::set<std::string> kept;
  for (std::string_view element : json::array_values(restored)) {
    auto key = element_key(element);
    if (!key) {
      out.raw(element);
      continue;
    }
    kept.insert(key->id);
    std::int64_t version = std::max(key->version, seen[key->id]) + 1;
    out.raw(with_members(element, {{"version", std::to_string(version)}, {"versionNonce", random_nonce()}}));
  }
  // What the restore drops is deleted, the way the editor deletes.
  for (const auto& [id, element] : now) {
    if (kept.count(id)) continue;
    std::int64_t version = seen[id] + 1;
    out.raw(with_members(element, {{"isDeleted", "true"}, {"version", std::to_string(version)}, {"versionNonce", random_nonce()}}));
  }
  out.end_array();
  return text;
}

Result<SyncProblems> sync_problems(Connection& db) {
  SyncProblems problems;
  auto read = [&db](const char* key) -> std::optional<std::string> {
    auto value = state_value(db, key);
    if (!value || !*value || json::validate(**value)) return std::nullopt;
    return **value;
  };
  auto text_of = [](const json::Object& object, std::string_view key) {
    auto value = object.find(key);
    return value ? value->string().value_or("") : std::string();
  };
  if (auto ahead = read("clock_ahead")) {
    auto object = json::Object::read(*ahead);
    // Shown while the stamp is still more than a day ahead here.
    if (object && text_of(*object, "stamp") > format_timestamp(clock_now() + std::chrono::hours(24))) {
      problems.clock_ahead_device = text_of(*object, "device");
      problems.clock_ahead_stamp = text_of(*object, "stamp");
    }
  }
  if (auto waits = read("waiting_for"); waits && json::kind_of(*waits) == json::Kind::Array) {
    for (std::string_view item : json::array_values(*waits)) {
      auto object = json::Object::read(item);
      if (!object) continue;
      problems.waits.push_back({text_of(*object, "device"), text_of(*object, "file"), text_of(*object, "reason"),
                                text_of(*object, "since")});
    }
  }
  if (auto became = read("became")) {
    if (auto object = json::Object::read(*became)) {
      problems.previous_device = text_of(*object, "previous");
      problems.became_reason = text_of(*object, "reason");
      problems.became_at = text_of(*object, "at");
    }
  }
  return problems;
}

std::optional<bool> incoming_element_wins(std::string_view incoming, std::string_view local) {
  auto theirs = element_key(incoming);
  auto mine = element_key(local);
  if (!theirs || !mine) return std::nullopt;
  return incoming_wins(*theirs, *mine);
}

Result<std::int64_t> sync_waiting(Connection& db) {
  Statement count(db, "SELECT (SELECT count(*) FROM sync_dirty) + (SELECT coalesce(sum(changes), 0) FROM sync_outbox)");
  if (count.step() != Statement::Step::Row) return fail(count.error().value_or("cannot count the waiting changes"));
  return count.column_int(0);
}

Result<std::vector<SyncDevice>> sync_devices(Connection& db, const std::string& folder) {
  return sync_devices([&db](const SyncStep& step) { return step(db); }, folder);
}

Result<std::vector<SyncDevice>> sync_devices(const SyncDb& with_db, const std::string& folder) {
  std::string me;
  std::map<std::string, std::int64_t> applied;
  auto read = with_db([&](Connection& db) -> Result<bool> {
    auto id = sync_device_id(db);
    if (!id) return fail(id.error());
    me = *id;
    Statement select(db, "SELECT device, applied_seq FROM sync_peers");
    while (select.step() == Statement::Step::Row) applied[std::string(select.column_text(0).value_or(""))] = select.column_int(1);
    if (select.error()) return fail(*select.error());
    return true;
  });
  if (!read) return fail(read.error());
  // The folder is read with the database let go.
  std::vector<SyncDevice> devices;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(root_of(folder), ec)) {
    std::string name = entry.path().filename().string();
    if (!is_device_id(name) || !entry.is_directory()) continue;
    SyncDevice device{name, "", "", 0, name == me};
    if (auto text = read_limited(entry.path() / "device.json", 64 * 1024)) {
      if (auto canonical = json::canonicalize(*text)) {
        if (auto object = json::Object::read(*canonical)) {
          if (auto value = object->find("name")) device.name = value->string().value_or("");
          if (auto value = object->find("last_sync")) device.last_sync = value->string().value_or("");
        }
      }
    }
    if (auto it = applied.find(name); it != applied.end()) device.applied = it->second;
    if (!device.self) {
      std::error_code listed;
      for (const auto& file : fs::directory_iterator(entry.path() / "log", listed)) {
        auto seq = segment_seq(file.path().filename().string());
        if (seq && *seq > device.applied) ++device.waiting;
      }
    }
    devices.push_back(std::move(device));
  }
  std::sort(devices.begin(), devices.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
  return devices;
}

Result<bool> restored_database_wins(Connection& restored, Connection& current) {
  auto folder = sync_folder(current);
  if (!folder) return fail(folder.error());
  if (!*folder) return true;
  auto above = next_stamp(current);
  if (!above) return fail(above.error());
  if (auto seen = observe_stamp(restored, *above); !seen) return fail(seen.error());
  std::vector<std::pair<std::string, std::string>> drawings;  // id, elements
  {
    Statement select(restored, "SELECT id, elements FROM canvases");
    while (select.step() == Statement::Step::Row) {
      drawings.emplace_back(select.column_text(0).value_or(""), select.column_text(1).value_or("[]"));
    }
    if (select.error()) return fail(*select.error());
  }
  Transaction transaction(restored);
  if (transaction.error()) return fail(*transaction.error());
  Statement update(restored, "UPDATE canvases SET elements = ?1 WHERE id = ?2");
  Statement edit(restored, "INSERT OR REPLACE INTO sync_edits (canvas_id, field, stamp) VALUES (?1, ?2, ?3)");
  // What was sent of its fields then is forgotten: each goes again.
  Statement forget(restored, "DELETE FROM sync_fields WHERE canvas_id = ?1");
  for (const auto& [id, elements] : drawings) {
    forget.reset();
    forget.bind(1, id);
    if (auto done = forget.run(); !done) return done;
    auto now = canvas_elements(current, id);
    if (!now) return fail(now.error());
    auto winning = restored_elements_win(current, id, elements, now->value_or("[]"));
    if (!winning) return fail(winning.error());
    update.reset();
    update.bind(1, *winning).bind(2, id);
    if (auto done = update.run(); !done) return done;
    for (const char* field : kFields) {
      auto stamp = next_stamp(restored);
      if (!stamp) return fail(stamp.error());
      edit.reset();
      edit.bind(1, id).bind(2, field).bind(3, *stamp);
      if (auto done = edit.run(); !done) return done;
    }
  }
  return transaction.commit();
}

}  // namespace skevo
