#pragma once

// Drawings carried between devices by a folder that another program keeps in
// step (a sync engine, a network share). The database itself never goes
// there. Each device writes only under <folder>/skevo/<device>/:
//   device.json              who it is and when it last synced
//   log/<seq>.json           its changes, one segment per run, numbered
//                            from 1; written under a temporary name, flushed
//                            to disk and then renamed, so a segment is whole
//                            or absent
//   snapshot/<seq>.json      now and then its whole state as of segment
//   snapshot/<seq>.<n>.json  <seq>, in parts; the segments it covers go
// and the pictures go, once each, to <folder>/skevo/files/<file id>.json.
//
// A change names one drawing and carries what changed since the device last
// wrote it: the elements whose version or nonce changed (so one moved shape
// of a large drawing costs about that shape), and each changed field (title,
// description, pinned, deleted_at, app_state) with the time and device of
// its change (a stamp of the hybrid clock in sync_clock.hpp, taken when the
// store wrote the field). A drawing deleted for good is a change of its
// own, carrying what the deleting device had seen of it. Changes from other
// devices merge without losing an edit, the same way on every device: an
// element with the higher `version` wins, an equal version goes to the lower
// `versionNonce` (the editor's own rule); a field goes to the later stamp,
// an equal stamp to the greater device id. A drawing deleted for good goes
// on every device where it did not change after the deleting device saw it;
// where it did, it is kept (in the trash) and sent whole again, and a device
// that deleted it takes it back. Removal by the trash's age removes only
// what is in the trash on the other devices too.
//
// A device id belongs to one copy of a database on one machine: a copy, a
// move or a backup put back becomes a new device on its first run.
//
// Anything read from the folder is outside input: a file that is too large,
// not JSON, of a newer format or of the wrong shape is logged with its
// reason and never applied in part; it is waited at, never passed over, and
// read again on every run until it is whole or a snapshot covers it.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/result.hpp"
#include "store/sqlite.hpp"

namespace skevo {

// Format 2 adds snapshots, after which a device's older segments go: a
// reader of format 1 stops at the first segment of format 2. Format 3
// stamps fields by a hybrid clock and sends with a deletion what the
// deleting device had seen, so that a reader keeps what changed after it:
// a reader of format 2 waits at it rather than delete such a drawing.
// Format 4 carries folders and each drawing's folder: a reader of format 3
// waits at it rather than lose them.
inline constexpr int kSyncFormat = 4;
// A segment is closed once it holds this much; one change may exceed it.
inline constexpr std::size_t kSegmentTarget = 8u << 20;
// Larger files in the folder are not read.
inline constexpr std::size_t kMaxSyncFileBytes = 256u << 20;

// A drawing another device deleted for good that this device kept, since
// it changed here after that device last saw it.
struct SyncKept {
  std::string id;
  std::string title;
  std::string device;  // the device that deleted it
};

struct SyncCounts {
  std::int64_t written = 0;  // changes this device wrote
  std::int64_t applied = 0;  // changes of other devices taken in
  std::vector<std::string> changed;  // the drawings those changed, each once
  bool libraries = false;            // whether they changed a library
  bool folders = false;              // whether they changed a folder
  std::vector<SyncKept> kept;
  bool resent = false;  // a drawing goes to every device again, whole
};

struct SyncOptions {
  // Told each skipped file or record, with its reason.
  std::function<void(const std::string&)> log;
  // The device's name as other devices list it.
  std::string device_name;
  // Told each drawing another device's change changed, in the step that
  // writes it (so while that step holds the database).
  std::function<void(const std::string&)> changed;
  // A snapshot of this device is written once this many bytes of segments
  // (at least the last snapshot's size) came after the last one; or this
  // many segments that add up to 1/`snapshot_share` of its size (0: any
  // size); or twenty times as many segments.
  std::int64_t snapshot_after_segments = 500;
  std::uintmax_t snapshot_after_bytes = 64u << 20;
  std::uintmax_t snapshot_share = 8;
};

// The folder set for this database, if any.
Result<std::optional<std::string>> sync_folder(Connection& db);
// Sets or clears the folder. A folder must be an absolute path.
Result<bool> set_sync_folder(Connection& db, const std::optional<std::string>& folder);
// Whether the folder set has not been synced with yet (the database should
// be backed up first); mark_sync_backed_up() records that it was.
Result<bool> sync_needs_backup(Connection& db);
Result<bool> mark_sync_backed_up(Connection& db);

// This database's device id, made on first use.
Result<std::string> sync_device_id(Connection& db);

// Writes this device's changes since its last run to `folder`, then applies
// what other devices wrote that it has not applied yet.
Result<SyncCounts> sync_with_folder(Connection& db, const std::string& folder, const SyncOptions& options);

// The same, using the database only through `with_db`, in short steps with
// the folder's reading and writing between them (a caller that shares the
// connection holds its lock only for a step).
using SyncStep = std::function<Result<bool>(Connection&)>;
using SyncDb = std::function<Result<bool>(const SyncStep&)>;
Result<SyncCounts> sync_with_folder(const SyncDb& with_db, const std::string& folder, const SyncOptions& options);
// Only the first half: this device's changes to the folder.
Result<SyncCounts> send_to_folder(const SyncDb& with_db, const std::string& folder, const SyncOptions& options);

// How many changes have not gone to the folder yet: drawings changed since
// the last run, and changes made into segments that are not written yet.
Result<std::int64_t> sync_waiting(Connection& db);

// Whether an incoming state of an element replaces the local one, by the
// editor's rule (higher version; at an equal version the lower nonce); nothing
// when either lacks its id, version or nonce.
std::optional<bool> incoming_element_wins(std::string_view incoming, std::string_view local);

// What a restore of `restored` over a drawing's `current` elements writes so
// that it wins on every device, as a new edit would: each restored element
// at a version above every version of it this device holds or has seen, and
// each element of now that the restore drops deleted at such a version.
Result<std::string> restored_elements_win(Connection& db, const std::string& canvas_id, std::string_view restored,
                                          std::string_view current);

// The elements of a save made over a view that had not taken in what the
// stored drawing got from other devices since: each element by the editor's
// rule between the saved and the stored state, none of either dropped, in
// the editor's order.
Result<std::string> merged_elements(std::string_view stored, std::string_view saved);

// Makes a database put back from a backup win, on every device, over what
// it replaces: each of its drawings at element versions above every version
// `current` (the database in use until now) holds or has seen, with what
// `current` has that the backup lacks deleted, and every field newly
// stamped above every stamp `current` has seen. Nothing is done when
// `current` syncs with no folder. A drawing made after the backup stays.
Result<bool> restored_database_wins(Connection& restored, Connection& current);

// Device ids and element nonces from a sequence seeded with `seed`, so that
// a test's run can be replayed; nothing returns to the system's randomness.
void set_sync_random_for_tests(std::optional<std::uint64_t> seed);

// What stands in the way of sync, for the settings to name in plain words.
struct SyncWait {
  std::string device;
  std::string file;
  std::string reason;
  std::string since;
};
struct SyncProblems {
  // A device whose stamps are more than a day ahead of this device's clock.
  std::optional<std::string> clock_ahead_device;
  std::string clock_ahead_stamp;
  // Files of other devices the runs wait at.
  std::vector<SyncWait> waits;
  // This database became a new device (it was copied, moved or restored):
  // the id it had, why ("copied" or "folder") and when.
  std::optional<std::string> previous_device;
  std::string became_reason;
  std::string became_at;
};
Result<SyncProblems> sync_problems(Connection& db);

// A device seen in the folder, as the settings list them.
struct SyncDevice {
  std::string id;
  std::string name;
  std::string last_sync;   // when it last wrote changes; empty when unknown
  std::int64_t applied = 0;  // segments of it applied here
  bool self = false;
  // Its change files in the folder not taken in here yet (of another device).
  std::int64_t waiting = 0;
};
Result<std::vector<SyncDevice>> sync_devices(Connection& db, const std::string& folder);
// The same, reading the folder between the steps on the database.
Result<std::vector<SyncDevice>> sync_devices(const SyncDb& with_db, const std::string& folder);

}  // namespace skevo
