#include "store/sync.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <set>

#include "store/canvases.hpp"
#include "store/clock.hpp"
#include "store/database.hpp"
#include "store/files.hpp"
#include "store/folders.hpp"
#include "store/json.hpp"
#include "store/json_reader.hpp"
#include "store/libraries.hpp"
#include "store/test_support.hpp"
#include "store/trash.hpp"
#include "store/versions.hpp"

namespace skevo {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::write_text;

std::string element(const std::string& id, int version, int nonce, const std::string& extra = "") {
  return R"({"id":")" + id + R"(","type":"rectangle","version":)" + std::to_string(version) +
         R"(,"versionNonce":)" + std::to_string(nonce) + extra + "}";
}

// Two devices (two databases) and the folder that carries their changes.
class Sync : public testing::TempDataDir {
 protected:
  void SetUp() override {
    TempDataDir::SetUp();
    folder = (root / "shared").string();
    fs::create_directories(folder);
    a = std::move(*open_database((root / "a.db").string()));
    b = std::move(*open_database((root / "b.db").string()));
    EXPECT_TRUE(set_sync_folder(a, folder));
    EXPECT_TRUE(set_sync_folder(b, folder));
    clock_ = std::chrono::system_clock::now();
    tick();
  }
  void TearDown() override {
    set_clock_for_tests(std::nullopt);
    TempDataDir::TearDown();
  }

  // The devices' changes get times one after another.
  void tick() {
    clock_ += std::chrono::milliseconds(10);
    set_clock_for_tests(clock_ + skew);
  }
  // How far the clock of the device acting next is off.
  std::chrono::system_clock::duration skew{};

  SyncCounts sync(Connection& db, std::int64_t snapshot_after_segments = 500) {
    tick();
    SyncOptions options;
    options.device_name = &db == &a ? "a" : "b";
    options.log = [this](const std::string& line) { logged.push_back(line); };
    options.snapshot_after_segments = snapshot_after_segments;
    options.snapshot_share = 0;
    auto counts = sync_with_folder(db, folder, options);
    EXPECT_TRUE(counts) << (counts ? "" : counts.error());
    return counts ? *counts : SyncCounts{};
  }

  std::string create(Connection& db, const std::string& title) {
    tick();
    std::string answer = *create_canvas(db, title);
    return answer.substr(7, answer.find('"', 7) - 7);
  }
  void save(Connection& db, const std::string& id, const std::string& elements) {
    tick();
    ASSERT_TRUE(save_canvas(db, id, *json::canonicalize(elements), "{}"));
  }
  // The drawing as one device has it: title, trash time and elements.
  std::string state(Connection& db, const std::string& id) {
    Statement row(db, "SELECT title, coalesce(deleted_at, ''), elements FROM canvases WHERE id = ?1");
    row.bind(1, id);
    if (row.step() != Statement::Step::Row) return "(none)";
    return std::string(*row.column_text(0)) + " | " + (row.column_text(1)->empty() ? "" : "trashed") + " | " +
           std::string(*row.column_text(2));
  }
  // A drawing made on `db` that uses one picture, f0a1.
  std::string photo(Connection& db) {
    std::string id = create(db, "Photo");
    ImageFile file{"f0a1", "image/png", std::string("\x89PNG\r\n\x1a\n", 8), 7};
    EXPECT_TRUE(save_files(db, {file}));
    save(db, id, R"([{"fileId":"f0a1","id":"img","type":"image","version":2,"versionNonce":1}])");
    return id;
  }
  std::string device_dir(Connection& db) { return (fs::path(folder) / "skevo" / *sync_device_id(db)).string(); }

  std::string folder;
  Connection a, b;
  std::vector<std::string> logged;

 private:
  std::chrono::system_clock::time_point clock_;
};

TEST_F(Sync, ConcurrentEditsOfOneDrawingEndIdenticalWithNoElementLost) {
  std::string id = create(a, "Plan");
  save(a, id, "[" + element("e1", 1, 50) + "," + element("e2", 1, 50) + "]");
  EXPECT_EQ(sync(a).written, 1);
  EXPECT_EQ(sync(b).applied, 1);
  EXPECT_EQ(state(b, id), state(a, id));

  // Different elements on each side, and the same element at the same
  // version: the lower nonce wins on both.
  save(a, id, "[" + element("e1", 2, 70) + "," + element("e2", 1, 50) + "," + element("e3", 2, 30, R"(,"x":1)") + "]");
  save(b, id, "[" + element("e1", 1, 50) + "," + element("e2", 2, 60) + "," + element("e3", 2, 20, R"(,"x":2)") + "]");
  sync(a);
  sync(b);
  sync(a);
  EXPECT_EQ(state(a, id), state(b, id));
  std::string merged = state(a, id);
  EXPECT_NE(merged.find(element("e1", 2, 70)), std::string::npos) << merged;
  EXPECT_NE(merged.find(element("e2", 2, 60)), std::string::npos) << merged;
  EXPECT_NE(merged.find(R"({"id":"e3","type":"rectangle","version":2,"versionNonce":20,"x":2})"), std::string::npos) << merged;
  // Nothing goes back and forth once both agree.
  EXPECT_EQ(sync(b).written, 0);
  EXPECT_EQ(sync(a).written, 0);
}

TEST_F(Sync, ARenameOnOneSideAndATrashOnTheOtherBothHold) {
  std::string id = create(a, "Plan");
  sync(a);
  sync(b);
  ASSERT_TRUE(update_canvas_title(a, id, "Floor plan"));
  tick();
  ASSERT_TRUE(trash_canvas(b, id));
  sync(a);
  sync(b);
  sync(a);
  EXPECT_EQ(state(a, id), "Floor plan | trashed | []");
  EXPECT_EQ(state(b, id), state(a, id));

  // The same field on both: the later change wins on both sides.
  ASSERT_TRUE(update_canvas_title(b, id, "Earlier"));
  tick();
  ASSERT_TRUE(update_canvas_title(a, id, "Later"));
  ASSERT_TRUE(restore_canvas(a, id));
  sync(b);
  sync(a);
  sync(b);
  EXPECT_EQ(state(a, id), "Later |  | []");
  EXPECT_EQ(state(b, id), state(a, id));
}

// Fields go by when they were changed, on a clock that never runs below a
// stamp it has seen: a device whose clock is a day ahead cannot freeze a
// title, and a rename made offline earlier loses to a later one elsewhere.
TEST_F(Sync, AClockAheadFreezesNothingAndAnOlderOfflineRenameLoses) {
  std::string id = create(a, "Plan");
  sync(a);
  sync(b);
  // a renames while its folder is away; b renames later and syncs first.
  ASSERT_TRUE(update_canvas_title(a, id, "Older, offline"));
  tick();
  ASSERT_TRUE(update_canvas_title(b, id, "Newer"));
  sync(b);
  sync(a);
  sync(b);
  EXPECT_EQ(state(a, id), "Newer |  | []");
  EXPECT_EQ(state(b, id), state(a, id));

  skew = std::chrono::hours(25);
  tick();
  ASSERT_TRUE(update_canvas_title(a, id, "From the fast clock"));
  sync(a);
  skew = {};
  sync(b);
  EXPECT_EQ(state(b, id), "From the fast clock |  | []");
  ASSERT_TRUE(update_canvas_title(b, id, "Renamed after"));
  sync(b);
  sync(a);
  EXPECT_EQ(state(a, id), "Renamed after |  | []");
  EXPECT_EQ(state(b, id), state(a, id));
  // The settings name the device whose clock is ahead while it still is.
  EXPECT_EQ(sync_problems(b)->clock_ahead_device, *sync_device_id(a));
  skew = std::chrono::hours(26);
  tick();
  EXPECT_EQ(sync_problems(b)->clock_ahead_device, std::nullopt);
  skew = {};
}

// A copy of a's database (another path here; another machine alike) becomes
// a device of its own on its first run: neither copy's edits replace the
// other's, and every device ends with both.
TEST_F(Sync, ACopiedDatabaseBecomesANewDeviceAndNoCopysEditsAreLost) {
  std::string id = create(a, "Plan");
  save(a, id, "[" + element("e1", 1, 1) + "]");
  sync(a);
  std::string old_id = *sync_device_id(a);
  a = Connection();
  fs::copy_file(root / "a.db", root / "c.db");
  a = std::move(*open_database((root / "a.db").string()));
  Connection c = std::move(*open_database((root / "c.db").string()));
  EXPECT_EQ(*sync_device_id(c), old_id);  // until it syncs

  save(a, id, "[" + element("e1", 1, 1) + "," + element("from_a", 1, 1) + "]");
  save(c, id, "[" + element("e1", 1, 1) + "," + element("from_c", 1, 1) + "]");
  std::string only_c = create(c, "Made on the copy");
  EXPECT_EQ(sync_problems(c)->previous_device, std::nullopt);
  sync(c);
  EXPECT_NE(*sync_device_id(c), old_id);
  EXPECT_EQ(sync_problems(c)->previous_device, old_id);
  EXPECT_EQ(sync_problems(c)->became_reason, "copied");
  sync(a);
  EXPECT_EQ(*sync_device_id(a), old_id);
  for (int round = 0; round < 2; ++round) {
    sync(b);
    sync(c);
    sync(a);
  }
  for (Connection* db : {&a, &c}) {
    EXPECT_EQ(state(*db, id), state(b, id));
    EXPECT_EQ(state(*db, only_c), state(b, only_c));
  }
  EXPECT_NE(state(b, id).find("from_a"), std::string::npos);
  EXPECT_NE(state(b, id).find("from_c"), std::string::npos);
  EXPECT_EQ(state(b, only_c).substr(0, 16), "Made on the copy");
}

// A database put back from a backup finds its folder ahead of it: it goes on
// as a new device, and what it wrote after the backup comes back to it.
TEST_F(Sync, ADatabasePutBackFromABackupGoesOnAsANewDevice) {
  std::string id = create(a, "Plan");
  sync(a);
  a = Connection();
  fs::copy_file(root / "a.db", root / "backup.db");
  a = std::move(*open_database((root / "a.db").string()));
  std::string old_id = *sync_device_id(a);
  std::string later = create(a, "After the backup");
  sync(a);
  sync(b);
  a = Connection();
  fs::copy_file(root / "backup.db", root / "a.db", fs::copy_options::overwrite_existing);
  a = std::move(*open_database((root / "a.db").string()));
  std::string restored = create(a, "After the restore");
  sync(a);
  EXPECT_NE(*sync_device_id(a), old_id);
  sync(b);
  sync(a);
  for (const std::string& drawing : {id, later, restored}) {
    EXPECT_EQ(state(a, drawing), state(b, drawing)) << drawing;
    EXPECT_NE(state(a, drawing), "(none)") << drawing;
  }
  // The old id's files stay as another device's; only the new one is written.
  EXPECT_TRUE(fs::exists(fs::path(folder) / "skevo" / old_id / "log"));
  EXPECT_EQ(fs::path(device_dir(a)).filename().string(), *sync_device_id(a));
}

// Restoring a version is an edit like any other: after a sync every device
// shows the restored drawing, over the later edits it replaces.
TEST_F(Sync, ARestoredVersionWinsOnEveryDevice) {
  std::string id = create(a, "Plan");
  save(a, id, "[" + element("e1", 1, 5, R"(,"x":0)") + "]");
  ASSERT_TRUE(save_canvas_version(a, id, "first"));
  save(a, id, "[" + element("e1", 2, 5, R"(,"x":10)") + "," + element("e2", 1, 5) + "]");
  sync(a);
  sync(b);
  save(b, id, "[" + element("e1", 3, 5, R"(,"x":20)") + "," + element("e2", 1, 5) + "]");
  sync(b);
  sync(a);
  Statement version(a, "SELECT id FROM canvas_versions WHERE name = 'first'");
  ASSERT_EQ(version.step(), Statement::Step::Row);
  ASSERT_TRUE(restore_canvas_version(a, id, version.column_int(0)));
  sync(a);
  sync(b);
  EXPECT_EQ(state(a, id), state(b, id));
  std::string restored = state(b, id);
  EXPECT_NE(restored.find(R"({"id":"e1","type":"rectangle","version":4,)"), std::string::npos) << restored;
  EXPECT_NE(restored.find(R"("x":0})"), std::string::npos) << restored;
  EXPECT_NE(restored.find(R"({"id":"e2","isDeleted":true,"type":"rectangle","version":2,)"), std::string::npos) << restored;
}

// A snapshot writes the whole state again: small edits of a large library
// do not cost one each time a number of them came, only once they add up.
// A drawing deleted for good is kept for sync, and a field's edit stamped,
// only while a folder is set.
TEST_F(Sync, ADeletedDrawingsLastStateIsKeptOnlyWhileAnotherDeviceMayNeedItAndAFolderIsSet) {
  auto kept = [](Connection& db) {
    Statement count(db, "SELECT (SELECT count(*) FROM sync_deleted) + (SELECT count(content) FROM sync_gone)");
    count.step();
    return count.column_int(0);
  };
  std::string id = create(a, "Secret");
  save(a, id, "[" + element("e1", 1, 1) + "]");
  sync(a);
  sync(b);
  ASSERT_TRUE(delete_canvas(a, id));
  EXPECT_EQ(kept(a), 1);  // until it is sent
  sync(a);
  EXPECT_EQ(kept(a), 1);  // b has not taken the deletion in
  sync(b);
  sync(a);
  EXPECT_EQ(kept(a), 1);  // every device known has, but one not seen yet may not
  skew = std::chrono::hours(24 * 31);
  sync(a);
  EXPECT_EQ(kept(a), 0);  // a month later, every device has
  skew = {};

  std::string again = create(a, "Secret too");
  sync(a);
  ASSERT_TRUE(delete_canvas(a, again));
  sync(a);
  EXPECT_EQ(kept(a), 1);
  ASSERT_TRUE(set_sync_folder(a, std::nullopt));
  EXPECT_EQ(kept(a), 0);
  std::string other = create(a, "Also secret");
  ASSERT_TRUE(update_canvas_title(a, other, "Renamed"));
  ASSERT_TRUE(delete_canvas(a, other));
  EXPECT_EQ(kept(a), 0);
  // Nor is an edit stamped for a sync that is not set up.
  Statement stamped(a, "SELECT count(*) FROM sync_edits");
  ASSERT_EQ(stamped.step(), Statement::Step::Row);
  EXPECT_EQ(stamped.column_int(0), 0);
}

TEST_F(Sync, SmallEditsOfALargeLibraryDoNotRewriteItsSnapshot) {
  SyncOptions options;
  options.snapshot_after_segments = 5;
  options.snapshot_after_bytes = 40 * 1024;
  auto run = [&] {
    tick();
    ASSERT_TRUE(sync_with_folder(a, folder, options));
  };
  auto snapshots = [&] {
    std::set<std::string> lists;
    for (const auto& entry : fs::directory_iterator(fs::path(device_dir(a)) / "snapshot")) {
      if (entry.path().filename().string().size() == 17) lists.insert(entry.path().filename().string());
    }
    return lists.size() == 1 ? *lists.begin() : std::to_string(lists.size()) + " lists";
  };
  std::string big;
  for (int i = 0; i < 400; ++i) big += (i ? "," : "") + element("big" + std::to_string(i), 1, 1, R"(,"text":")" + std::string(200, 'x') + "\"");
  std::string id = create(a, "Large");
  save(a, id, "[" + big + "]");
  for (int i = 0; i < 5; ++i) {
    save(a, id, "[" + big + "," + element("small", i + 1, 1) + "]");
    run();
  }
  std::string first = snapshots();  // the library's segment passed the bytes set
  ASSERT_EQ(first.size(), 17u) << first;
  for (int i = 5; i < 40; ++i) {
    save(a, id, "[" + big + "," + element("small", i + 1, 1) + "]");
    run();
  }
  EXPECT_EQ(snapshots(), first);
  // Edits that add up to an eighth of it do.
  for (int i = 0; i < 5; ++i) {
    std::string changed;
    for (int k = 0; k < 80; ++k) changed += (k ? "," : "") + element("big" + std::to_string(i * 80 + k), 2 + i, 1, R"(,"text":"y")");
    save(a, id, "[" + changed + "]");
    run();
  }
  EXPECT_NE(snapshots(), first);
}

TEST_F(Sync, OfflineEditsOnBothMeetLaterAndADeletionKeepsWhatChangedElsewhere) {
  std::string shared = create(a, "Shared");
  std::string edited = create(a, "Edited on b");
  std::string untouched = create(a, "Untouched");
  sync(a);
  sync(b);
  // Apart for a while: each makes and edits drawings without syncing; a
  // deletes two drawings for good, one of which b changed meanwhile.
  std::string only_a = create(a, "Only on a");
  save(a, shared, "[" + element("a1", 1, 1) + "]");
  std::string only_b = create(b, "Only on b");
  save(b, shared, "[" + element("b1", 1, 1) + "]");
  save(b, edited, "[" + element("late", 1, 1) + "]");
  ASSERT_TRUE(delete_canvas(a, edited));
  ASSERT_TRUE(delete_canvas(a, untouched));
  sync(b);
  sync(a);
  SyncCounts taken = sync(b);
  ASSERT_EQ(taken.kept.size(), 1u);
  EXPECT_EQ(taken.kept[0].title, "Edited on b");
  EXPECT_EQ(taken.kept[0].device, *sync_device_id(a));
  sync(a);
  for (const std::string& id : {shared, only_a, only_b, edited, untouched}) EXPECT_EQ(state(a, id), state(b, id)) << id;
  // What b changed is kept, in the trash, on both; what nobody changed is gone.
  EXPECT_EQ(state(a, edited), R"(Edited on b | trashed | [{"id":"late","type":"rectangle","version":1,"versionNonce":1}])");
  EXPECT_EQ(state(a, untouched), "(none)");
  EXPECT_NE(state(a, shared).find("a1"), std::string::npos);
  EXPECT_NE(state(a, shared).find("b1"), std::string::npos);
  EXPECT_EQ(state(b, only_a).substr(0, 9), "Only on a");

  // A deletion seen everywhere stays: deleting the kept drawing again goes
  // on both, and nothing brings it back.
  ASSERT_TRUE(delete_canvas(b, edited));
  sync(b);
  sync(a);
  sync(b);
  EXPECT_EQ(state(a, edited), "(none)");
  EXPECT_EQ(state(b, edited), "(none)");
}

// What the deleting device changed just before it deleted a drawing is no
// change of the other device's: there it goes too, and nobody is told.
TEST_F(Sync, ADrawingEditedAndDeletedOnOneDeviceGoesOnTheOther) {
  std::string id = create(a, "Short-lived");
  save(a, id, "[" + element("e1", 1, 1) + "]");
  sync(a);
  sync(b);
  save(a, id, "[" + element("e1", 2, 1) + "," + element("e2", 1, 1) + "]");
  ASSERT_TRUE(delete_canvas(a, id));
  sync(a);
  SyncCounts taken = sync(b);
  EXPECT_TRUE(taken.kept.empty());
  EXPECT_EQ(state(b, id), "(none)");
}

// The trash's age removes a drawing where it was trashed long enough; it
// never removes another device's drawing that is not in its trash.
TEST_F(Sync, ATrashPurgeByAgeNeverRemovesALiveDrawingElsewhere) {
  std::string id = create(a, "Old");
  sync(a);
  sync(b);
  ASSERT_TRUE(trash_canvas(a, id));
  sync(a);
  sync(b);
  ASSERT_TRUE(restore_canvas(b, id));  // b takes it back out before a syncs
  ASSERT_EQ(*purge_trash(a, clock_now() + kTrashKeeps + std::chrono::hours(1)), 1);
  sync(a);
  sync(b);
  sync(a);
  EXPECT_EQ(state(b, id), "Old |  | []");
  EXPECT_EQ(state(a, id), state(b, id));
}

TEST_F(Sync, AOneElementChangeOfALargeDrawingWritesAboutThatElement) {
  std::string id = create(a, "Large");
  std::string elements = "[";
  std::string padding = R"(,"text":")" + std::string(400, 'x') + "\"";
  for (int i = 0; i < 2000; ++i) elements += (i ? "," : "") + element("e" + std::to_string(i), 1, i, padding);
  save(a, id, elements + "]");
  sync(a);
  save(a, id, elements.substr(0, elements.size()) + "," + element("new", 1, 1) + "]");
  sync(a);
  auto newest = fs::path(device_dir(a)) / "log" / "000000000002.json";
  EXPECT_LT(fs::file_size(newest), 600u);
  EXPECT_GT(fs::file_size(fs::path(device_dir(a)) / "log" / "000000000001.json"), 800'000u);
}

TEST_F(Sync, PicturesGoOnceByTheirIdAndArriveWithTheirDrawing) {
  std::string id = photo(a);
  sync(a);
  EXPECT_TRUE(fs::exists(fs::path(folder) / "skevo" / "files" / "f0a1.json"));
  sync(b);
  auto loaded = load_files(b, {"f0a1"});
  ASSERT_TRUE(loaded);
  EXPECT_NE(loaded->find("data:image/png;base64,iVBORw0KGgo="), std::string::npos) << *loaded;
}

TEST_F(Sync, APictureNoDrawingUsesLeavesTheFolderOnceEveryDeviceTookTheChangeInAndAnHourPassed) {
  std::string id = photo(a);
  sync(a);
  sync(b);
  fs::path picture = fs::path(folder) / "skevo" / "files" / "f0a1.json";
  auto hour_later = [this] { skew += std::chrono::minutes(61); };

  // The picture dropped on a; b has not taken that in yet: it stays, however long.
  save(a, id, R"([{"id":"r","type":"rectangle","version":1,"versionNonce":1}])");
  sync(a);
  hour_later();
  sync(a);
  EXPECT_TRUE(fs::exists(picture));
  // b takes it in: the folder is settled, and the hour counts from now.
  sync(b);
  sync(a);
  EXPECT_TRUE(fs::exists(picture));
  hour_later();
  sync(a);
  EXPECT_FALSE(fs::exists(picture));
}

TEST_F(Sync, APictureLostFromTheFolderIsWrittenAgainByADeviceThatHasIt) {
  std::string id = photo(a);
  sync(a);
  fs::path picture = fs::path(folder) / "skevo" / "files" / "f0a1.json";
  ASSERT_TRUE(fs::remove(picture));
  sync(b);  // b has the drawing, not its picture: it asks for it
  EXPECT_NE(read_text(fs::path(device_dir(b)) / "device.json").find(R"("wanted":["f0a1"])"), std::string::npos);
  sync(a);
  EXPECT_TRUE(fs::exists(picture));
  sync(b);
  EXPECT_NE(load_files(b, {"f0a1"})->find("iVBORw0KGgo="), std::string::npos);
  EXPECT_NE(read_text(fs::path(device_dir(b)) / "device.json").find(R"("wanted":[])"), std::string::npos);
}

TEST_F(Sync, ADatabasePutBackFromABackupWinsOnEveryDeviceOverWhatItReplaces) {
  std::string id = create(a, "Plan");
  save(a, id, "[" + element("e1", 1, 5) + "]");
  sync(a);
  sync(b);
  std::string backup = (root / "backup.db").string();
  ASSERT_TRUE(a.exec(("VACUUM INTO '" + backup + "'").c_str()));
  // After the backup: a new title and shape on a, a move on b; both sides know it all.
  tick();
  ASSERT_TRUE(update_canvas_title(a, id, "Plan, later"));
  save(a, id, "[" + element("e1", 4, 5) + "," + element("e2", 1, 5) + "]");
  sync(a);
  sync(b);
  save(b, id, "[" + element("e1", 6, 5) + "," + element("e2", 1, 5) + "]");
  sync(b);
  sync(a);

  Connection restored = std::move(*open_database(backup));
  ASSERT_TRUE(restored_database_wins(restored, a));
  sync(restored);  // a copy at another path: a new device
  sync(b);
  sync(restored);
  for (Connection* device : {&restored, &b}) {
    std::string now = state(*device, id);
    EXPECT_EQ(now.substr(0, now.find(" |")), "Plan");
    EXPECT_NE(now.find(R"("id":"e1","type":"rectangle","version":7)"), std::string::npos) << now;
    EXPECT_NE(now.find(R"("id":"e2","isDeleted":true)"), std::string::npos) << now;  // added after the backup
  }
  EXPECT_EQ(state(restored, id), state(b, id));
}

TEST_F(Sync, PersonalLibraryItemsMergeByIdAndSavedLibrariesComeAndGo) {
  auto item = [](const std::string& id, const std::string& name) {
    return R"({"elements":[],"id":")" + id + R"(","name":")" + name + R"(","status":"unpublished"})";
  };
  ASSERT_TRUE(set_user_library(a, "[" + item("i1", "one") + "," + item("i2", "two") + "]"));
  SavedLibrary saved{"lib-1", "Arrows", "", "[]", "https://example.org/arrows", "", "2026", "2026", 1, "[]", "[]", std::nullopt};
  ASSERT_TRUE(save_library(a, saved));
  sync(a);
  SyncCounts first = sync(b);
  EXPECT_EQ(first.applied, 3);
  EXPECT_TRUE(first.libraries);
  EXPECT_EQ(*get_user_library(b), *get_user_library(a));
  EXPECT_EQ(*get_saved_libraries(b), *get_saved_libraries(a));

  // Apart: b removes one item and renames another, a adds a third and
  // removes the saved library.
  tick();
  ASSERT_TRUE(set_user_library(b, "[" + item("i2", "two, renamed") + "]"));
  tick();
  ASSERT_TRUE(set_user_library(a, "[" + item("i1", "one") + "," + item("i2", "two") + "," + item("i3", "three") + "]"));
  ASSERT_TRUE(remove_saved_library(a, "lib-1"));
  sync(b);
  sync(a);
  sync(b);
  EXPECT_EQ(*get_user_library(a), "[" + item("i2", "two, renamed") + "," + item("i3", "three") + "]");
  EXPECT_EQ(*get_user_library(b), *get_user_library(a));
  EXPECT_EQ(*get_saved_libraries(b), "[]");
  EXPECT_EQ(sync(a).written, 0);
  EXPECT_EQ(sync(b).written, 0);
}

TEST_F(Sync, DamagedHalfWrittenNewerAndForeignSegmentsAreSkippedAndNeverApplied) {
  std::string id = create(b, "From b");
  sync(b);
  fs::path log = fs::path(device_dir(b)) / "log";
  std::string whole = read_text(log / "000000000001.json");
  // Half of it, as a copy in progress would leave it: waited for.
  write_text(log / "000000000001.json", whole.substr(0, whole.size() / 2));
  EXPECT_EQ(sync(a).applied, 0);
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find("000000000001.json skipped: not JSON"), std::string::npos) << logged[0];
  write_text(log / "000000000001.json", whole);
  EXPECT_EQ(sync(a).applied, 1);
  EXPECT_EQ(state(a, id), state(b, id));

  std::string me_b = *sync_device_id(b);
  // A damaged one followed by a good one is waited at, never passed over:
  // nothing after it is applied until it is whole again.
  save(b, id, "[" + element("first", 1, 1) + "]");
  sync(b);
  save(b, id, "[" + element("first", 1, 1) + "," + element("second", 1, 1) + "]");
  sync(b);
  std::string second = read_text(log / "000000000002.json");
  write_text(log / "000000000002.json", R"({"changes":[{"id":5}],"device":"x","format":1,"seq":2})");
  logged.clear();
  EXPECT_EQ(sync(a).applied, 0);
  EXPECT_EQ(state(a, id).find("first"), std::string::npos);
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find("not written by device"), std::string::npos) << logged[0];
  auto waits = sync_problems(a)->waits;
  ASSERT_EQ(waits.size(), 1u);
  EXPECT_EQ(waits[0].device, me_b);
  EXPECT_EQ(fs::path(waits[0].file).filename(), "000000000002.json");
  EXPECT_NE(waits[0].reason.find("not written by device"), std::string::npos);
  EXPECT_FALSE(waits[0].since.empty());
  // The settings count the change files of b not taken in here.
  for (const auto& device : *sync_devices(a, folder)) {
    if (device.id == me_b) EXPECT_EQ(device.waiting, 2);
  }
  write_text(log / "000000000002.json", second);
  sync(a);
  EXPECT_EQ(state(a, id), state(b, id));
  EXPECT_TRUE(sync_problems(a)->waits.empty());

  // Hostile and newer files: each waited at with its reason; the database
  // is untouched.
  std::string before = state(a, id);
  std::string deep = std::string(100000, '[') + std::string(100000, ']');
  std::string me = fs::path(device_dir(b)).filename().string();
  const std::vector<std::pair<std::string, std::string>> files = {
      {deep, "not JSON"},
      {R"({"changes":[{"elements":"no","fields":{},"created_at":"","id":"c"}],"device":")" + me + R"(","format":1,"seq":4})",
       "expected an array"},
      {R"({"changes":[{"folder":"","fields":{},"created_at":""}],"device":")" + me + R"(","format":4,"seq":4})",
       "a folder change without a folder id"},
      {R"({"changes":[{"folder":"f","fields":[],"created_at":""}],"device":")" + me + R"(","format":4,"seq":4})",
       "expected an object"},
      {R"({"changes":[],"device":")" + me + R"(","format":)" + std::to_string(kSyncFormat + 1) + R"(,"seq":4})",
       "format " + std::to_string(kSyncFormat + 1) + ", newer"},
  };
  for (const auto& [text, reason] : files) {
    write_text(log / "000000000004.json", text);
    logged.clear();
    EXPECT_EQ(sync(a).applied, 0);
    EXPECT_EQ(state(a, id), before);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find(reason), std::string::npos) << logged[0];
  }
}
// The files of one device's directory, relative to it.
std::set<std::string> files_of(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file()) names.insert(fs::relative(entry.path(), dir).string());
  }
  return names;
}

TEST_F(Sync, ASnapshotLetsANewDeviceCatchUpAndTheSegmentsItCoversGo) {
  std::string kept = create(a, "Kept");
  std::string gone = create(a, "Gone");
  ASSERT_TRUE(set_user_library(a, R"([{"elements":[],"id":"i1","name":"one","status":"unpublished"}])"));
  sync(a, 3);
  sync(b);
  ImageFile file{"f0a1", "image/png", std::string("\x89PNG\r\n\x1a\n", 8), 7};
  ASSERT_TRUE(save_files(a, {file}));
  save(a, kept, R"([{"fileId":"f0a1","id":"img","type":"image","version":2,"versionNonce":1}])");
  sync(a, 3);
  ASSERT_TRUE(delete_canvas(a, gone));
  ASSERT_TRUE(update_canvas_title(a, kept, "Kept, renamed"));
  sync(a, 3);
  // The third segment brought a snapshot covering all three; they went.
  EXPECT_EQ(files_of(device_dir(a)),
            (std::set<std::string>{"device.json", "snapshot/000000000003.json", "snapshot/000000000003.000001.json"}));
  save(a, kept, R"([{"fileId":"f0a1","id":"img","type":"image","version":3,"versionNonce":1}])");
  sync(a, 3);
  EXPECT_TRUE(fs::exists(fs::path(device_dir(a)) / "log" / "000000000004.json"));

  // b had taken the first segment only: it goes on from the snapshot. A new
  // device takes the snapshot and the segment after it.
  Connection c = std::move(*open_database((root / "c.db").string()));
  for (Connection* db : {&b, &c}) {
    sync(*db);
    for (const std::string& id : {kept, gone}) EXPECT_EQ(state(*db, id), state(a, id)) << id;
    EXPECT_EQ(*get_user_library(*db), *get_user_library(a));
    EXPECT_NE(load_files(*db, {"f0a1"})->find("iVBORw0KGgo="), std::string::npos);
  }
  EXPECT_EQ(state(c, gone), "(none)");
  EXPECT_NE(state(c, kept).find(R"("version":3)"), std::string::npos);

  // Numbers are not used again even when the count kept in the database is lost.
  ASSERT_TRUE(a.exec("DELETE FROM sync_state WHERE key = 'next_seq'"));
  save(a, kept, R"([{"fileId":"f0a1","id":"img","type":"image","version":4,"versionNonce":1}])");
  sync(a, 3);
  EXPECT_TRUE(fs::exists(fs::path(device_dir(a)) / "log" / "000000000005.json"));
}

TEST_F(Sync, ASnapshotIsTakenOnlyWhenWholeAndANewFolderGetsOne) {
  std::string id = create(a, "Plan");
  sync(a);
  save(a, id, "[" + element("e1", 1, 1) + "]");
  sync(a);
  // Another folder: a's history there starts with a snapshot of everything.
  std::string first = folder;
  folder = (root / "other").string();
  fs::create_directories(folder);
  ASSERT_TRUE(update_canvas_title(a, id, "Plan B"));
  sync(a);
  EXPECT_EQ(files_of(device_dir(a)),
            (std::set<std::string>{"device.json", "snapshot/000000000003.json", "snapshot/000000000003.000001.json"}));
  // A part that has not arrived whole is waited for; nothing of a is applied.
  fs::path part = fs::path(device_dir(a)) / "snapshot" / "000000000003.000001.json";
  std::string whole = read_text(part);
  fs::remove(part);
  EXPECT_EQ(sync(b).applied, 0);
  EXPECT_EQ(state(b, id), "(none)");
  // One of the same size but other bytes is refused with its reason.
  std::string other = whole;
  other[other.find("Plan B")] = 'X';
  write_text(part, other);
  logged.clear();
  EXPECT_EQ(sync(b).applied, 0);
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find("000000000003.000001.json skipped: it is not the part its snapshot lists"), std::string::npos)
      << logged[0];
  write_text(part, whole);
  sync(b);
  EXPECT_EQ(state(b, id), state(a, id));
  EXPECT_EQ(state(b, id).substr(0, 6), "Plan B");
  EXPECT_FALSE(fs::exists(fs::path(first) / "skevo" / "snapshot"));
}

TEST_F(Sync, TheFolderIsNotTouchedWhileTheDatabaseIsHeldAndASegmentNotWrittenGoesOutLater) {
  std::string id = photo(a);
  std::string other = create(b, "From b");
  sync(b);
  // Each step on the database finds the folder as it leaves it.
  auto listing = [this] {
    std::map<std::string, std::uintmax_t> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      if (entry.is_regular_file()) files[entry.path().string()] = entry.file_size();
    }
    return files;
  };
  int steps = 0;
  SyncDb with_db = [&](const SyncStep& step) {
    ++steps;
    auto before = listing();
    auto done = step(a);
    EXPECT_EQ(listing(), before);
    return done;
  };
  tick();
  SyncOptions with_snapshot;
  with_snapshot.snapshot_after_segments = 1;
  with_snapshot.snapshot_share = 0;
  auto counts = sync_with_folder(with_db, folder, with_snapshot);
  ASSERT_TRUE(counts) << counts.error();
  EXPECT_EQ(counts->written, 1);
  EXPECT_EQ(counts->applied, 1);
  EXPECT_GT(steps, 4);
  EXPECT_TRUE(fs::exists(fs::path(folder) / "skevo" / "files" / "f0a1.json"));
  EXPECT_TRUE(fs::exists(fs::path(device_dir(a)) / "snapshot" / "000000000001.000001.json"));

  // A segment that cannot be written stays queued, counted as waiting, and
  // goes out on a later run.
  save(a, id, R"([{"fileId":"f0a1","id":"img","type":"image","version":3,"versionNonce":1}])");
  fs::path blocked = fs::path(device_dir(a)) / "log" / ".000000000002.json.tmp";
  fs::create_directories(blocked);
  tick();
  EXPECT_FALSE(sync_with_folder(a, folder, {}));
  EXPECT_EQ(*sync_waiting(a), 1);
  fs::remove(blocked);
  EXPECT_EQ(sync(a).written, 0);
  EXPECT_EQ(*sync_waiting(a), 0);
  sync(b);
  EXPECT_EQ(state(b, id), state(a, id));
  EXPECT_NE(state(b, id).find(R"("version":3)"), std::string::npos);
  EXPECT_EQ(state(a, other), state(b, other));
}

TEST_F(Sync, EachDeviceWritesOnlyItsOwnFilesAndTheFolderMustBeThere) {
  create(a, "One");
  sync(a);
  sync(b);
  std::set<std::string> written;
  for (const auto& entry : fs::recursive_directory_iterator(fs::path(folder) / "skevo")) {
    if (entry.is_regular_file()) written.insert(fs::relative(entry.path(), folder).string());
  }
  std::string da = fs::path(device_dir(a)).filename().string();
  std::string db = fs::path(device_dir(b)).filename().string();
  EXPECT_EQ(written, (std::set<std::string>{"skevo/" + da + "/device.json", "skevo/" + da + "/log/000000000001.json",
                                            "skevo/" + db + "/device.json"}));
  auto devices = sync_devices(a, folder);
  ASSERT_TRUE(devices);
  ASSERT_EQ(devices->size(), 2u);
  EXPECT_EQ(((*devices)[0].id == da ? (*devices)[0] : (*devices)[1]).self, true);

  auto missing = sync_with_folder(a, (root / "nowhere").string(), {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "the sync folder " + (root / "nowhere").string() + " is missing");
  EXPECT_FALSE(set_sync_folder(a, std::string("relative/path")));
}

// A peer whose clock was far behind trashed a drawing: this device keeps it
// in its trash for the full 30 days from when it saw it go there.
TEST_F(Sync, APeersEarlyTrashTimeDoesNotShortenTheTrashHere) {
  std::string id = create(a, "Plan");
  sync(a);
  sync(b);
  auto now = clock_now();
  set_clock_for_tests(std::chrono::system_clock::time_point(std::chrono::hours(24 * 365 * 30)));  // 2000
  ASSERT_TRUE(trash_canvas(a, id));
  set_clock_for_tests(now);
  sync(a);
  sync(b);
  EXPECT_EQ(state(b, id), "Plan | trashed | []");
  EXPECT_EQ(*purge_trash(b, clock_now()), 0);
  EXPECT_EQ(*purge_trash(b, clock_now() + kTrashKeeps - std::chrono::hours(1)), 0);
  EXPECT_EQ(*purge_trash(b, clock_now() + kTrashKeeps + std::chrono::hours(1)), 1);
}

// A link anywhere under skevo/ would take this device's writes and its
// clean-up elsewhere: the sync is refused with the link named, and nothing
// behind the link is written or removed.
TEST_F(Sync, ALinkInTheFolderIsRefusedAndNothingBehindItIsTouched) {
  std::string id = create(a, "One");
  save(a, id, "[" + element("e1", 1, 1) + "]");
  sync(a);
  std::string me = fs::path(device_dir(a)).filename().string();
  fs::path skevo = fs::path(folder) / "skevo";
  fs::path elsewhere = root / "elsewhere";
  const std::vector<fs::path> planted = {skevo / "files", skevo / me, skevo / me / "log", skevo, skevo / "0a0a" / "log" / "000000000001.json"};
  for (const auto& link : planted) {
    fs::remove_all(elsewhere);
    fs::create_directories(elsewhere);
    write_text(elsewhere / "000000000001.json", "someone else's");
    fs::path away = root / "away";
    fs::remove_all(away);
    fs::create_directories(link.parent_path());
    if (fs::exists(fs::symlink_status(link))) fs::rename(link, away);
    fs::create_directory_symlink(elsewhere, link);
    save(a, id, "[" + element("e1", 5, 1) + "]");
    auto refused = sync_with_folder(a, folder, {});
    ASSERT_FALSE(refused) << link;
    EXPECT_NE(refused.error().find("refused: the sync folder holds a link, " + link.string()), std::string::npos) << refused.error();
    std::set<std::string> there;
    for (const auto& entry : fs::directory_iterator(elsewhere)) there.insert(entry.path().filename().string());
    EXPECT_EQ(there, std::set<std::string>{"000000000001.json"}) << link;
    EXPECT_EQ(read_text(elsewhere / "000000000001.json"), "someone else's");
    fs::remove(link);
    if (fs::exists(away)) fs::rename(away, link);
    ASSERT_TRUE(sync_with_folder(a, folder, {})) << link;  // without the link, it syncs again
  }
}

// A stray numbered file (from another program, or a copy) past the numbers
// a device could reach is ignored: this device keeps sending after it.
TEST_F(Sync, AStrayNumberInTheLogDoesNotStopSending) {
  std::string id = create(a, "One");
  sync(a);
  write_text(fs::path(device_dir(a)) / "log" / "999999999999.json", "stray");
  save(a, id, "[" + element("e1", 1, 1) + "]");
  EXPECT_EQ(sync(a).written, 1);
  EXPECT_TRUE(fs::exists(fs::path(device_dir(a)) / "log" / "000000000002.json"));
  sync(b);
  EXPECT_EQ(state(b, id), state(a, id));
}

// A pipe where a change file should be is not read (it would block).
TEST_F(Sync, APipeInTheFolderIsPassedOverNotWaitedOn) {
  std::string id = create(a, "One");
  sync(a);
  sync(b);
  save(a, id, "[" + element("e1", 1, 1) + "]");
  sync(a);
  fs::path second = fs::path(device_dir(a)) / "log" / "000000000002.json";
  fs::path third = fs::path(device_dir(a)) / "log" / "000000000003.json";
  fs::rename(second, third);
  ASSERT_EQ(mkfifo(second.c_str(), 0644), 0);
  sync(b);  // answers: the pipe is taken as a damaged file
  bool named = false;
  for (const auto& line : logged) named = named || line.find(second.string() + " is not a plain file") != std::string::npos;
  EXPECT_TRUE(named);
}

// Every folder and each drawing's place, as one device has them.
std::string places(Connection& db) {
  std::string out;
  Statement folders(db,
                    "SELECT id, name, coalesce(parent_id, '-'), deleted_at IS NOT NULL, coalesce(trashed_with, '-') "
                    "FROM folders ORDER BY id");
  while (folders.step() == Statement::Step::Row) {
    out += "folder " + std::string(*folders.column_text(0)) + " " + std::string(*folders.column_text(1)) + " in " +
           std::string(*folders.column_text(2)) + (folders.column_int(3) ? " trashed" : "") + " with " +
           std::string(*folders.column_text(4)) + "\n";
  }
  Statement drawings(db,
                     "SELECT id, coalesce(folder_id, '-'), deleted_at IS NOT NULL, coalesce(trashed_with, '-') "
                     "FROM canvases ORDER BY id");
  while (drawings.step() == Statement::Step::Row) {
    out += "drawing " + std::string(*drawings.column_text(0)) + " in " + std::string(*drawings.column_text(1)) +
           (drawings.column_int(2) ? " trashed" : "") + " with " + std::string(*drawings.column_text(3)) + "\n";
  }
  return out;
}

TEST_F(Sync, FoldersTravelAndAMoveHereAndARenameThereBothHold) {
  std::string plans = *add_folder(a, "Plans", std::nullopt);
  std::string house = *add_folder(a, "House", plans);
  std::string id = add_canvas(a, "Kitchen", house)->id;
  sync(a);
  EXPECT_GT(sync(b).applied, 0);
  EXPECT_EQ(places(b), places(a));
  EXPECT_NE(places(b).find("drawing " + id + " in " + house), std::string::npos) << places(b);

  tick();
  ASSERT_TRUE(move_folder(a, house, std::nullopt));
  tick();
  ASSERT_TRUE(rename_folder(b, house, "Home"));
  sync(a);
  EXPECT_TRUE(sync(b).folders);
  sync(a);
  EXPECT_EQ(places(a), places(b));
  EXPECT_NE(places(a).find("folder " + house + " Home in -"), std::string::npos) << places(a);
  EXPECT_EQ(sync(b).written, 0);
  EXPECT_EQ(sync(a).written, 0);

  // Each side moves one folder into the other: both end with the same tree
  // and no loop.
  tick();
  ASSERT_TRUE(move_folder(a, plans, house));
  tick();
  ASSERT_TRUE(move_folder(b, house, plans));
  sync(a);
  sync(b);
  sync(a);
  sync(b);
  EXPECT_EQ(places(a), places(b));
  Statement tops(a, "SELECT count(*) FROM folders WHERE parent_id IS NULL");
  ASSERT_EQ(tops.step(), Statement::Step::Row);
  EXPECT_EQ(tops.column_int(0), 1) << places(a);
  // Both sides may have broken the loop; they agree after one more round.
  sync(a);
  sync(b);
  EXPECT_EQ(places(a), places(b));
  EXPECT_EQ(sync(a).written, 0);
  EXPECT_EQ(sync(b).written, 0);
}

TEST_F(Sync, AFolderTrashedOnOneSideKeepsTheDrawingAddedToItOnTheOther) {
  std::string folder_id = *add_folder(a, "Talk", std::nullopt);
  std::string slides = add_canvas(a, "Slides", folder_id)->id;
  sync(a);
  sync(b);
  tick();
  ASSERT_TRUE(trash_folder(a, folder_id));
  std::string notes = add_canvas(b, "Notes", folder_id)->id;
  sync(a);
  sync(b);
  sync(a);
  EXPECT_EQ(places(a), places(b));
  EXPECT_NE(places(b).find("drawing " + slides + " in " + folder_id + " trashed with " + folder_id), std::string::npos)
      << places(b);
  EXPECT_NE(places(a).find("drawing " + notes + " in " + folder_id + " with -"), std::string::npos) << places(a);

  // Restored on the other side: it comes back everywhere with what it took.
  tick();
  ASSERT_TRUE(restore_folder(b, folder_id));
  sync(b);
  sync(a);
  EXPECT_EQ(places(a), places(b));
  EXPECT_NE(places(a).find("drawing " + slides + " in " + folder_id + " with -"), std::string::npos) << places(a);

  // Emptied from the trash on one side while restored on the other: the
  // later of the two holds on both.
  tick();
  ASSERT_TRUE(trash_folder(a, folder_id));
  sync(a);
  sync(b);
  tick();
  ASSERT_TRUE(remove_trashed_folders(a));
  sync(a);
  sync(b);
  EXPECT_EQ(places(b).find("folder " + folder_id), std::string::npos) << places(b);
  EXPECT_EQ(places(a), places(b));
}

}  // namespace
}  // namespace skevo
