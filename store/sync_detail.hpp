#pragma once

// What the parts of the folder sync share among themselves: the folder's
// format (sync_folder.cpp), this device's changes on their way out
// (sync_outbox.cpp), libraries (sync_library.cpp), taking other devices'
// changes in (sync_merge.cpp), snapshots (sync_snapshot.cpp) and which
// device a copy of the database is (sync_identity.cpp). sync.cpp runs them.

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "store/json.hpp"
#include "store/json_reader.hpp"
#include "store/json_writer.hpp"
#include "store/result.hpp"
#include "store/sqlite.hpp"
#include "store/sync.hpp"
#include "store/whole_file.hpp"

namespace skevo::sync_detail {

namespace fs = std::filesystem;

constexpr std::int64_t kMaxSeq = 999'999'999;
// A device silent this long no longer counts among those that sync.
constexpr auto kAbsentDeviceAfter = std::chrono::hours(24 * 30);

// The fields that travel, in the order of their keys.
constexpr std::array<const char*, 7> kFields = {"app_state", "deleted_at",   "description", "folder_id",
                                                "pinned",    "title",        "trashed_with"};
// Fields a drawing had none of before folders: one never set nor sent is
// left out of a change, so that a device that never touched it does not
// stamp its empty value over another device's move.
inline bool is_folder_field(std::string_view name) { return name == "folder_id" || name == "trashed_with"; }

// A folder's fields, in the order of their keys; "removed" is true once the
// folder is deleted for good.
constexpr std::array<const char*, 5> kFolderFields = {"deleted_at", "name", "parent_id", "removed", "trashed_with"};

// An element's identity and the two numbers of the merge rule.
struct ElementKey {
  std::string id;
  std::int64_t version = 0;
  std::int64_t nonce = 0;
};

struct Exported {
  std::vector<std::string> changes;  // canonical JSON objects
  std::vector<std::string> drawings;  // the drawing each change is of, or ""
  std::set<std::string> pictures;

  void add(std::string change, std::string drawing = {}) {
    changes.push_back(std::move(change));
    drawings.push_back(std::move(drawing));
  }
};

// What a device has seen of every device, as a deletion carries it: the
// newest segment of each device it has taken in (of itself, the newest it
// wrote). A change of a drawing that a device sent in a later segment than
// that was made after the deletion saw the drawing.
using SeenSeqs = std::map<std::string, std::int64_t>;

// Where a change comes from: the device, and the segment that carried it
// (in a snapshot, the segment that last carried a change of its drawing,
// when the snapshot names it).
struct Origin {
  std::string device;
  std::int64_t seq = 0;
};

// What merging one change did.
struct MergeOutcome {
  bool changed = false;
  bool resend = false;  // the drawing goes to every device again, whole
  bool ask = false;     // the other devices are asked for the whole drawing
  std::vector<SyncKept> kept;
};

struct Segment {
  std::string device;  // who wrote it
  std::int64_t seq = 0;
  std::int64_t part = 0;  // of a snapshot, from 1; 0 for a segment
  std::string text;  // canonical
  std::vector<std::string_view> drawings;   // changes of drawings
  std::vector<std::string_view> libraries;  // of library items and saved libraries
  std::vector<std::string_view> folders;
};

// What this device has in its own directory of the folder.
struct OwnFiles {
  std::vector<std::int64_t> segments;  // sorted
  std::int64_t snapshot = 0;           // the newest snapshot's seq, 0 for none
  std::uintmax_t snapshot_bytes = 0;   // the size of its parts
  std::int64_t segments_since = 0;     // segments past it, and their size
  std::uintmax_t bytes_since = 0;
};

// A snapshot of another device, as its list names it.
struct SnapshotList {
  std::int64_t seq = 0;
  std::vector<std::pair<std::string, std::uintmax_t>> parts;  // fingerprint, size
};

// What this copy knows of its own id, read in the step that checks it.
struct Claim {
  std::string me;
  std::string instance;            // written into device.json
  std::optional<std::int64_t> last;  // the newest segment number it gave out
};

// A file of another device that the run waits at.
struct Wait {
  std::string device;
  std::string file;
  std::string reason;
};

class SnapshotWriter;

// ---- the folder's format (sync_folder.cpp) ----

std::uint64_t random_number();
Result<std::optional<std::string>> state_value(Connection& db, std::string_view key);
Result<bool> set_state_value(Connection& db, std::string_view key, const std::optional<std::string>& value);
bool is_device_id(std::string_view text);
bool is_file_id(std::string_view text);
bool is_canvas_id(std::string_view text);
std::string segment_name(std::int64_t seq);
std::optional<std::int64_t> segment_seq(const std::string& name);
std::string part_name(std::int64_t seq, std::int64_t part);
std::optional<std::pair<std::int64_t, std::int64_t>> part_of(const std::string& name);
std::string segment_text(std::string_view changes, const std::string& device, std::int64_t seq, std::int64_t part);
Result<std::string> read_limited(const fs::path& path, std::size_t limit);
std::optional<fs::path> link_in(const fs::path& root);
fs::path root_of(const std::string& folder);
std::optional<ElementKey> element_key(std::string_view element);
bool incoming_wins(const ElementKey& incoming, const ElementKey& local);
std::optional<std::string> image_file_id(std::string_view element);

// ---- this device's changes on their way out (sync_outbox.cpp) ----

std::map<std::string, std::string> field_values(const Statement& row);
Result<bool> keep_gone(Connection& db, const std::string& id, const std::string& seen, bool by_age, const std::string& content);
Result<std::string> seen_here(Connection& db, std::string_view also = {});
SeenSeqs read_seen(std::string_view text);
Result<bool> changed_since(Connection& db, const std::string& id, std::string_view seen_json);
bool change_is_newer(const Origin& origin, std::string_view seen_json);
Result<std::string> change_of(Connection& db, const std::string& me, const std::string& id, Statement& row, bool whole,
                              std::set<std::string>& pictures);
Result<bool> export_canvas(Connection& db, const std::string& me, const std::string& id, Exported& out);
Result<bool> send_pictures(const SyncDb& with_db, const fs::path& files_dir, const std::set<std::string>& ids);

// ---- libraries (sync_library.cpp) ----

std::string fingerprint(std::string_view text);
Result<std::vector<std::pair<std::string, std::string>>> personal_items(Connection& db);
std::string library_change(const char* kind, const std::string& id, const std::string& me, const std::string& now,
                           const std::string& value);
Result<std::string> saved_library_value(Connection& db, const std::string& id);
Result<bool> export_libraries(Connection& db, const std::string& me, std::vector<std::string>& changes);
Result<std::int64_t> apply_library_changes(Connection& db, const std::vector<std::string_view>& changes,
                                           const SyncOptions& options);

// ---- other devices' changes coming in (sync_merge.cpp) ----

Result<Segment> check_segment(std::string_view raw, const std::string& device, std::int64_t seq, std::int64_t part,
                              bool& newer);
Result<Segment> read_segment(const fs::path& path, const std::string& device, std::int64_t seq, bool& newer);
Result<bool> apply_change(Connection& db, std::string_view change, const Segment& segment, const SyncOptions& options,
                          std::string& id, MergeOutcome& outcome);
Result<bool> fetch_missing_pictures(const SyncDb& with_db, const fs::path& files_dir, const SyncOptions& options);

// A field of a change as another device sent it: its value (a view into the
// change's text), and the stamp and device of its change.
struct StampedField {
  json::Value value;
  std::string stamp;
  std::string device;
};
// Nothing when the field is malformed.
std::optional<StampedField> stamped_field(std::string_view field);
// A field taken in moves this device's clock on; a stamp more than a day
// ahead is noted.
Result<bool> observe_field_stamp(Connection& db, const StampedField& field);

// ---- folders (sync_folders.cpp) ----

bool is_folder_id(std::string_view text);
// This device's changes of folders since it last sent them, each whole.
Result<bool> export_folders(Connection& db, const std::string& me, std::vector<std::string>& changes);
Result<bool> check_folder_change(const json::Object& record);
// Answers how many folders the changes changed.
Result<std::int64_t> apply_folder_changes(Connection& db, const std::vector<std::string_view>& changes,
                                          const SyncOptions& options);
// Every folder as last sent or taken in, for a snapshot.
Result<bool> snapshot_folders(Connection& db, SnapshotWriter& out);

// ---- snapshots (sync_snapshot.cpp) ----

OwnFiles scan_own(const fs::path& mine);
bool snapshot_due(const OwnFiles& own, std::int64_t last, const SyncOptions& options);
Result<bool> write_snapshot(const SyncDb& with_db, SnapshotWriter& out, const fs::path& files_dir);
void compact(const fs::path& mine, std::int64_t seq, std::size_t parts, const SyncOptions& options);
std::optional<SnapshotList> whole_snapshot(const fs::path& dir, const std::string& device, std::int64_t applied,
                                           const SyncOptions& options);
Result<bool> record_applied(Connection& db, const std::string& device, std::int64_t seq);
Result<bool> apply_segment(Connection& db, const Segment& segment, const SyncOptions& options, SyncCounts& counts);
Result<bool> apply_snapshot(const SyncDb& with_db, const fs::path& dir, const std::string& device,
                            const SnapshotList& snapshot, const SyncOptions& options, SyncCounts& counts);

// ---- pictures in the folder (sync_pictures.cpp) ----

// A device as its device.json tells of itself.
struct DeviceAbout {
  bool found = false;
  std::string instance;
  std::string last_sync;
  SeenSeqs seen;  // what it has taken in of each device
  bool has_seen = false;
  std::vector<std::string> wanted;  // pictures its drawings use that it lacks
};
DeviceAbout read_about(const fs::path& dir);
// The newest segment or snapshot number a device's directory holds.
std::int64_t newest_written(const fs::path& dir);
// The pictures this device's drawings use that it does not hold (a few).
Result<std::vector<std::string>> pictures_wanted(Connection& db);
// Writes into the folder the pictures other devices want that this one holds.
Result<bool> send_wanted_pictures(const SyncDb& with_db, const fs::path& root, const std::string& me,
                                  const std::vector<std::string>& devices);
// Whether every device that syncs (`devices`, this one among them) has taken
// in all that every other wrote, and none lacks a picture. A device absent
// for a month does not count.
bool folder_settled(const fs::path& root, const std::string& me, const std::vector<std::string>& devices);
// Removes the folder's pictures that no drawing uses anymore, once they have
// been unused with the folder settled for a while; answers how many.
Result<std::int64_t> remove_unused_pictures(const SyncDb& with_db, const fs::path& root, bool settled,
                                            const SyncOptions& options);

// ---- which device this copy of the database is (sync_identity.cpp) ----

std::string random_device_id();
Result<bool> become_new_device(Connection& db, Claim& claim, const std::string& reason);
Result<bool> keep_waits(Connection& db, const std::vector<Wait>& waits);
Result<bool> claim_device(Connection& db, Claim& claim);

// A snapshot written part by part (sync_snapshot.cpp).
// Writes a snapshot in parts of about kSegmentTarget bytes, then its list.
class SnapshotWriter {
 public:
  const std::string& device() const { return device_; }
  SnapshotWriter(fs::path dir, std::string device, std::int64_t seq)
      : dir_(std::move(dir)), device_(std::move(device)), seq_(seq) {}

  // Adds a change to the part being made; written by flush(), never here.
  void add(std::string_view change) {
    if (!pending_.empty()) pending_ += ',';
    pending_ += change;
  }
  bool full() const { return pending_.size() >= kSegmentTarget; }

  Result<bool> finish() {
    if (!pending_.empty() || parts_.empty()) {
      if (auto done = flush(); !done) return done;
    }
    std::string list;
    json::Writer out(list);
    out.begin_object().key("device").string(device_).key("format").number(kSyncFormat).key("parts").begin_array();
    for (const auto& [hash, bytes] : parts_) {
      out.begin_object().key("bytes").number(static_cast<std::int64_t>(bytes)).key("hash").string(hash).end_object();
    }
    out.end_array().key("seq").number(seq_).end_object();
    return write_file_whole(dir_ / segment_name(seq_), list);
  }

  std::size_t parts() const { return parts_.size(); }

  // Writes what was added as the next part.
  Result<bool> flush() {
    std::int64_t part = static_cast<std::int64_t>(parts_.size()) + 1;
    std::string text = segment_text(pending_, device_, seq_, part);
    if (auto done = write_file_whole(dir_ / part_name(seq_, part), text); !done) return done;
    parts_.emplace_back(fingerprint(text), text.size());
    pending_.clear();
    return true;
  }

 private:
  fs::path dir_;
  std::string device_;
  std::int64_t seq_;
  std::string pending_;
  std::vector<std::pair<std::string, std::size_t>> parts_;  // fingerprint, size
};

}  // namespace skevo::sync_detail
