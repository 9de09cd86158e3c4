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

// ---- snapshots ----
//
// A device's whole state now and then, so that a device new to the folder
// reads one snapshot and the segments after it instead of the whole history,
// and the segments it covers can go. <device>/snapshot/<seq>.json lists the
// parts <seq>.<part>.json with the fingerprint and size of each; it covers
// the device's segments up to <seq> and is written after its parts, and a
// reader takes it only once every part has arrived whole.

OwnFiles scan_own(const fs::path& mine) {
  OwnFiles own;
  std::error_code ec;
  std::map<std::int64_t, std::uintmax_t> sizes;
  for (const auto& entry : fs::directory_iterator(mine / "log", ec)) {
    if (auto seq = segment_seq(entry.path().filename().string())) sizes[*seq] = entry.file_size(ec);
  }
  std::map<std::int64_t, std::uintmax_t> parts;
  for (const auto& entry : fs::directory_iterator(mine / "snapshot", ec)) {
    std::string name = entry.path().filename().string();
    if (auto seq = segment_seq(name)) own.snapshot = std::max(own.snapshot, *seq);
    if (auto part = part_of(name)) parts[part->first] += entry.file_size(ec);
  }
  own.snapshot_bytes = parts[own.snapshot];
  for (const auto& [seq, size] : sizes) {
    own.segments.push_back(seq);
    if (seq <= own.snapshot) continue;
    ++own.segments_since;
    own.bytes_since += size;
  }
  return own;
}

// Whether this device should write a snapshot covering its segments up to `last`.
bool snapshot_due(const OwnFiles& own, std::int64_t last, const SyncOptions& options) {
  if (last <= own.snapshot) return false;
  // Its history here does not start at its first segment (it synced with
  // another folder before): a device new to this one could not catch up.
  if (own.snapshot == 0 && (own.segments.empty() || own.segments.front() != 1)) return true;
  // A snapshot writes the device's whole state again: it is worth it once
  // the segments since the last add up to its size (at least the bytes
  // set), or are many and a share of its size; or once they are so many
  // that a device new to the folder would read too many files.
  if (own.bytes_since >= std::max<std::uintmax_t>(options.snapshot_after_bytes, own.snapshot_bytes)) return true;
  bool many = own.segments_since >= options.snapshot_after_segments;
  if (many && options.snapshot_share == 0) return true;
  // Before the first snapshot the files are the state itself: a snapshot
  // would write it again and make it no smaller.
  if (many && own.snapshot > 0 && own.bytes_since * options.snapshot_share >= own.snapshot_bytes) return true;
  return own.segments_since >= 20 * options.snapshot_after_segments;
}

// Everything this device holds, as changes with the times and devices of
// their last change (what was last sent or taken in), so that applying them
// anywhere is the same merge as applying the segments. The drawings are read
// a part's worth per step and each part is written between the steps; a
// drawing that changes meanwhile goes in as it is then (a later state only
// adds to the merge) and its change goes out in a later segment as well.
Result<bool> write_snapshot(const SyncDb& with_db, SnapshotWriter& out, const fs::path& files_dir) {
  std::string after;  // the last drawing taken, by id
  for (bool more = true; more;) {
    auto read = with_db([&](Connection& db) -> Result<bool> {
      Statement canvases(db, "SELECT id, created_at, elements FROM canvases WHERE id > ?1 ORDER BY id");
      Statement fields(db, "SELECT field, value, stamp, device FROM sync_fields WHERE canvas_id = ?1 ORDER BY field");
      Statement changed(db, "SELECT seq FROM sync_changed WHERE canvas_id = ?1 AND device = ?2");
      canvases.bind(1, after);
      more = false;
      for (;;) {
        auto step = canvases.step();
        if (step == Statement::Step::Failed) return fail(*canvases.error());
        if (step == Statement::Step::Done) return true;
        after = std::string(canvases.column_text(0).value_or(""));
        std::string_view elements = canvases.column_text(2).value_or("[]");
        if (json::validate(elements) || json::kind_of(elements) != json::Kind::Array) elements = "[]";
        std::string change;
        json::Writer writer(change);
        writer.begin_object().key("created_at").string(canvases.column_text(1).value_or("")).key("elements").raw(elements);
        writer.key("fields").begin_object();
        fields.reset();
        fields.bind(1, after);
        while (fields.step() == Statement::Step::Row) {
          writer.key(fields.column_text(0).value_or("")).begin_object();
          writer.key("device").string(fields.column_text(3).value_or("")).key("stamp").string(fields.column_text(2).value_or(""));
          writer.key("value").raw(fields.column_text(1).value_or("null")).end_object();
        }
        if (fields.error()) return fail(*fields.error());
        writer.end_object().key("id").string(after);
        changed.reset();
        changed.bind(1, after).bind(2, out.device());
        if (changed.step() == Statement::Step::Row) writer.key("changed").number(changed.column_int(0));
        writer.end_object();
        out.add(change);
        if (out.full()) {
          more = true;
          return true;
        }
      }
    });
    if (!read) return read;
    if (more) {
      if (auto done = out.flush(); !done) return done;
    }
  }

  std::set<std::string> pictures;
  auto rest = with_db([&](Connection& db) -> Result<bool> {
    // Deletions, with what was seen of each drawing where that is known.
    Statement markers(db,
                      "SELECT m.id, m.deleted_at, g.seen, g.purge, g.content FROM canvas_markers m "
                      "LEFT JOIN sync_gone g ON g.canvas_id = m.id ORDER BY m.id");
    while (markers.step() == Statement::Step::Row) {
      std::string id(markers.column_text(0).value_or(""));
      if (!is_canvas_id(id)) continue;
      std::string change;
      json::Writer gone(change);
      gone.begin_object();
      if (markers.column_type(4) != SQLITE_NULL) gone.key("content").raw(markers.column_text(4).value_or("{}"));
      gone.key("gone").string(markers.column_text(1).value_or("")).key("id").string(id);
      if (markers.column_type(2) != SQLITE_NULL) {
        gone.key("purge").boolean(markers.column_int(3) != 0).key("seen").raw(markers.column_text(2).value_or("{}"));
      }
      gone.end_object();
      out.add(change);
    }
    if (markers.error()) return fail(*markers.error());

    if (auto done = snapshot_folders(db, out); !done) return done;

    auto items = personal_items(db);
    if (!items) return fail(items.error());
    std::map<std::string, std::string> item_values(items->begin(), items->end());
    Statement known(db, "SELECT kind, id, hash, stamp, device FROM sync_items ORDER BY kind, id");
    while (known.step() == Statement::Step::Row) {
      std::string kind(known.column_text(0).value_or(""));
      std::string id(known.column_text(1).value_or(""));
      std::string value;
      if (!known.column_text(2).value_or("").empty()) {
        if (kind == "item") {
          auto it = item_values.find(id);
          if (it == item_values.end()) continue;
          value = it->second;
        } else {
          auto stored = saved_library_value(db, id);
          if (!stored || stored->empty()) continue;
          value = std::move(*stored);
        }
      }
      out.add(library_change(kind == "item" ? "item" : "library", id, std::string(known.column_text(4).value_or("")),
                             std::string(known.column_text(3).value_or("")), value));
    }
    if (known.error()) return fail(*known.error());

    // Its pictures, for a folder that has not had them yet.
    Statement used(db, "SELECT DISTINCT file_id FROM canvas_files");
    while (used.step() == Statement::Step::Row) {
      std::string file(used.column_text(0).value_or(""));
      if (is_file_id(file)) pictures.insert(std::move(file));
    }
    if (used.error()) return fail(*used.error());
    return true;
  });
  if (!rest) return rest;
  if (auto done = send_pictures(with_db, files_dir, pictures); !done) return done;
  return out.finish();
}

// Removes what the snapshot at `seq` covers: this device's older segments
// and snapshots. A reader that had not got that far takes the snapshot.
void compact(const fs::path& mine, std::int64_t seq, std::size_t parts, const SyncOptions& options) {
  std::error_code ec;
  std::vector<fs::path> covered;
  for (const auto& entry : fs::directory_iterator(mine / "log", ec)) {
    auto number = segment_seq(entry.path().filename().string());
    if (number && *number <= seq) covered.push_back(entry.path());
  }
  for (const auto& entry : fs::directory_iterator(mine / "snapshot", ec)) {
    std::string name = entry.path().filename().string();
    auto list = segment_seq(name);
    auto part = part_of(name);
    if ((list && *list < seq) || (part && (part->first < seq || (part->first == seq && part->second > static_cast<std::int64_t>(parts))))) {
      covered.push_back(entry.path());
    }
  }
  for (const auto& path : covered) {
    if (!fs::remove(path, ec) && ec && options.log) options.log("sync: cannot remove " + path.string() + ": " + ec.message());
  }
}

Result<SnapshotList> read_snapshot_list(const fs::path& path, const std::string& device, std::int64_t seq) {
  auto raw = read_limited(path, 64u << 20);
  if (!raw) return fail(raw.error());
  auto canonical = json::canonicalize(*raw);
  if (!canonical) return fail("not JSON: " + canonical.error());
  auto object = json::Object::read(*canonical);
  if (!object) return fail(object.error());
  auto format = object->require("format");
  auto version = format ? format->int32() : Result<std::int32_t>(fail(format.error()));
  if (!version) return fail(json::member_error("format", version.error()));
  if (*version > kSyncFormat) return fail("written in format " + std::to_string(*version) + ", newer than this version reads");
  auto author = object->require("device");
  if (!author || author->string().value_or("") != device) return fail("not written by device " + device);
  auto number = object->require("seq");
  if (!number || number->number().value_or(-1) != static_cast<double>(seq)) return fail("its number is not its name's");
  auto parts = object->require("parts");
  auto list = parts ? parts->array() : Result<std::string_view>(fail(parts.error()));
  if (!list) return fail(json::member_error("parts", list.error()));
  SnapshotList snapshot{seq, {}};
  for (std::string_view part : json::array_values(*list)) {
    auto entry = json::Object::read(part);
    auto hash = entry ? entry->find("hash") : std::nullopt;
    auto bytes = entry ? entry->find("bytes") : std::nullopt;
    auto size = bytes ? bytes->number() : Result<double>(fail(""));
    if (!hash || !hash->string() || hash->string()->size() != 32 || !size || *size < 0 || *size > kMaxSyncFileBytes) {
      return fail("a part of it is malformed");
    }
    snapshot.parts.emplace_back(*hash->string(), static_cast<std::uintmax_t>(*size));
  }
  if (snapshot.parts.empty()) return fail("it has no parts");
  return snapshot;
}

// The newest snapshot of `device` past `applied` whose parts have all
// arrived, if any.
std::optional<SnapshotList> whole_snapshot(const fs::path& dir, const std::string& device, std::int64_t applied,
                                           const SyncOptions& options) {
  std::vector<std::int64_t> lists;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    auto seq = segment_seq(entry.path().filename().string());
    if (seq && *seq > applied) lists.push_back(*seq);
  }
  std::sort(lists.rbegin(), lists.rend());
  for (std::int64_t seq : lists) {
    fs::path path = dir / segment_name(seq);
    auto list = read_snapshot_list(path, device, seq);
    if (!list) {
      if (options.log) options.log("sync: " + path.string() + " skipped: " + list.error());
      continue;
    }
    bool arrived = true;
    for (std::size_t i = 0; i < list->parts.size() && arrived; ++i) {
      auto size = fs::file_size(dir / part_name(seq, static_cast<std::int64_t>(i) + 1), ec);
      arrived = !ec && size == list->parts[i].second;
    }
    if (arrived) return *list;
  }
  return std::nullopt;
}

Result<bool> record_applied(Connection& db, const std::string& device, std::int64_t seq) {
  Statement progress(db, "INSERT OR REPLACE INTO sync_peers (device, applied_seq) VALUES (?1, ?2)");
  progress.bind(1, device).bind(2, seq);
  return progress.run();
}

// Applies a checked segment's changes, counting those that changed something.
Result<bool> apply_segment(Connection& db, const Segment& segment, const SyncOptions& options, SyncCounts& counts) {
  auto taken = apply_library_changes(db, segment.libraries, options);
  if (!taken) return fail(taken.error());
  counts.applied += *taken;
  if (*taken > 0) counts.libraries = true;
  auto folders = apply_folder_changes(db, segment.folders, options);
  if (!folders) return fail(folders.error());
  counts.applied += *folders;
  if (*folders > 0) counts.folders = true;
  for (std::string_view change : segment.drawings) {
    std::string id;
    MergeOutcome outcome;
    if (auto done = apply_change(db, change, segment, options, id, outcome); !done) return done;
    for (auto& kept : outcome.kept) counts.kept.push_back(std::move(kept));
    if (outcome.resend || outcome.ask) counts.resent = true;
    if (!outcome.changed) continue;
    if (options.changed) options.changed(id);
    ++counts.applied;
    if (std::find(counts.changed.begin(), counts.changed.end(), id) == counts.changed.end()) counts.changed.push_back(id);
  }
  return true;
}

// Applies another device's snapshot part by part, each in its own
// transaction, and records that its segments up to the snapshot's are
// applied. Answers false, with the reason logged, when a part is damaged.
Result<bool> apply_snapshot(const SyncDb& with_db, const fs::path& dir, const std::string& device,
                            const SnapshotList& snapshot, const SyncOptions& options, SyncCounts& counts) {
  for (std::size_t i = 0; i < snapshot.parts.size(); ++i) {
    std::int64_t part = static_cast<std::int64_t>(i) + 1;
    fs::path path = dir / part_name(snapshot.seq, part);
    auto raw = read_limited(path, kMaxSyncFileBytes);
    bool newer = false;
    Result<Segment> segment = !raw ? Result<Segment>(fail(raw.error()))
                              : fingerprint(*raw) != snapshot.parts[i].first
                                  ? Result<Segment>(fail("it is not the part its snapshot lists"))
                                  : check_segment(*raw, device, snapshot.seq, part, newer);
    if (!segment) {
      if (options.log) options.log("sync: " + path.string() + " skipped: " + segment.error());
      return false;
    }
    bool last = part == static_cast<std::int64_t>(snapshot.parts.size());
    auto applied = with_db([&](Connection& db) -> Result<bool> {
      Transaction transaction(db);
      if (transaction.error()) return fail(*transaction.error());
      if (auto done = apply_segment(db, *segment, options, counts); !done) return done;
      if (last) {
        if (auto done = record_applied(db, device, snapshot.seq); !done) return done;
      }
      return transaction.commit();
    });
    if (!applied) return applied;
  }
  return true;
}

}  // namespace skevo::sync_detail
