// What keeps a drawing from being lost by one action: the trash, earlier
// versions and copies of the database, through the commands.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "host/command_test_support.hpp"
#include "store/backups.hpp"
#include "store/clock.hpp"
#include "store/json.hpp"
#include "store/trash.hpp"

namespace fs = std::filesystem;

namespace skevo {
namespace {

using namespace std::chrono_literals;
using testing::CommandTest;
using testing::read_text;
using testing::write_text;

// A 1x1 PNG as the editor sends it.
const std::string kPicture =
    R"({"id":"pic","mimeType":"image/png","dataURL":"data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==","created":1})";

std::string element(const std::string& id, const std::string& extra = "") {
  return R"({"id":")" + id + R"(","type":"rectangle","version":1)" + extra + "}";
}

class History : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    set_clock_for_tests(clock);
  }
  void TearDown() override {
    set_clock_for_tests(std::nullopt);
    CommandTest::TearDown();
  }
  void advance(std::chrono::milliseconds by) {
    clock += by;
    set_clock_for_tests(clock);
  }
  std::string create(const std::string& title) {
    std::string answer = ok("create_canvas", R"({"title":")" + title + R"("})");
    return answer.substr(7, answer.find('"', 7) - 7);
  }
  void save(const std::string& id, const std::string& elements, const std::string& app_state = "{}") {
    ok("save_canvas", R"({"id":")" + id + R"(","elements":)" + elements + R"(,"appState":)" + app_state + "}");
  }
  std::string versions(const std::string& id) { return ok("list_canvas_versions", R"({"id":")" + id + R"("})"); }
  std::string version_count(const std::string& id) {
    return scalar("SELECT count(*) FROM canvas_versions WHERE canvas_id = '" + id + "'");
  }
  std::string newest_version_id(const std::string& id) {
    return scalar("SELECT max(id) FROM canvas_versions WHERE canvas_id = '" + id + "'");
  }

  std::chrono::system_clock::time_point clock = std::chrono::system_clock::time_point(1'800'000'000'000ms);
};

TEST_F(History, TrashedDrawingsLeaveTheListsAndComeBackWithEveryField) {
  std::string id = create("Plan");
  ok("save_files", "{\"files\":[" + kPicture + "]}");
  save(id, "[" + element("a", R"(,"fileId":"pic")") + "]", R"({"viewBackgroundColor":"#fff"})");
  std::string before = ok("load_canvas", R"({"id":")" + id + R"("})");

  advance(1s);
  ok("trash_canvas", R"({"id":")" + id + R"("})");
  EXPECT_EQ(ok("list_canvases"), "[]");
  EXPECT_EQ(ok("list_canvas_summaries"), "[]");
  std::string trashed = ok("list_trashed_canvases");
  EXPECT_NE(trashed.find(R"("deleted_at":")" + format_timestamp(clock) + "\""), std::string::npos) << trashed;
  EXPECT_NE(trashed.find(R"("title":"Plan")"), std::string::npos);

  ok("restore_canvas", R"({"id":")" + id + R"("})");
  EXPECT_EQ(ok("load_canvas", R"({"id":")" + id + R"("})"), before);
  EXPECT_EQ(ok("list_trashed_canvases"), "[]");
  EXPECT_EQ(scalar("SELECT count(*) FROM files"), "1");

  EXPECT_EQ(err("trash_canvas", R"({"id":"c_none"})"), "no drawing with id c_none");
  EXPECT_EQ(err("restore_canvas", R"({"id":"c_none"})"), "no drawing with id c_none");
}

TEST_F(History, EmptyingAndAgeRemoveForGoodAndLeaveMarkers) {
  std::string old_one = create("Old");
  std::string recent = create("Recent");
  std::string kept = create("Kept");
  ok("save_files", "{\"files\":[" + kPicture + "]}");
  save(old_one, "[" + element("a", R"(,"fileId":"pic")") + "]");
  ok("trash_canvas", R"({"id":")" + old_one + R"("})");
  advance(std::chrono::duration_cast<std::chrono::milliseconds>(kTrashKeeps) - 1s);
  ok("trash_canvas", R"({"id":")" + recent + R"("})");
  advance(2s);

  // Start-up lets go of what was trashed more than thirty days ago.
  EXPECT_EQ(*purge_trash(db(), clock_now()), 1);
  EXPECT_EQ(scalar("SELECT group_concat(id) FROM canvas_markers"), old_one);
  EXPECT_EQ(scalar("SELECT count(*) FROM files"), "0");
  EXPECT_EQ(scalar("SELECT count(*) FROM canvas_versions WHERE canvas_id = '" + old_one + "'"), "0");

  EXPECT_EQ(ok("empty_trash"), "1");
  EXPECT_EQ(ok("list_trashed_canvases"), "[]");
  EXPECT_EQ(scalar("SELECT count(*) FROM canvas_markers"), "2");
  EXPECT_NE(ok("list_canvas_summaries").find(kept), std::string::npos);

  // delete_canvas still removes at once, trashed or not.
  ok("delete_canvas", R"({"id":")" + kept + R"("})");
  EXPECT_EQ(scalar("SELECT count(*) FROM canvases"), "0");
  EXPECT_EQ(scalar("SELECT count(*) FROM canvas_markers"), "3");
}

TEST_F(History, VersionsAreMadeOnOpenWhileEditingBeforeImportAndOnRequest) {
  std::string id = create("Plan");
  // An empty drawing opened: nothing worth a version.
  EXPECT_EQ(ok("keep_canvas_version", R"({"id":")" + id + R"(","reason":"opened"})"), "null");

  save(id, "[" + element("a") + "]");  // the first save of content: a version
  EXPECT_EQ(version_count(id), "1");
  advance(5min);
  save(id, "[" + element("a") + "," + element("b") + "]");
  EXPECT_EQ(version_count(id), "1");  // less than ten minutes since the last
  advance(6min);
  save(id, "[" + element("a") + "," + element("b") + "," + element("c") + "]");
  EXPECT_EQ(version_count(id), "2");

  // Opened unchanged since the last version: none; changed: one.
  EXPECT_EQ(ok("keep_canvas_version", R"({"id":")" + id + R"(","reason":"opened"})"), "null");
  advance(1min);
  save(id, "[" + element("a") + "]");
  EXPECT_NE(ok("keep_canvas_version", R"({"id":")" + id + R"(","reason":"opened"})"), "null");
  EXPECT_EQ(version_count(id), "3");
  // Before an import: always a version, the one to go back to.
  std::string before_import = ok("keep_canvas_version", R"({"id":")" + id + R"(","reason":"import"})");
  EXPECT_EQ(before_import, newest_version_id(id));
  EXPECT_EQ(version_count(id), "4");

  std::string named = ok("save_canvas_version", R"({"id":")" + id + R"(","name":"  Before the review "})");
  ok("save_canvas_version", R"({"id":")" + id + R"(","name":"  "})");
  std::string list = versions(id);
  EXPECT_NE(list.find(R"({"version_id":)" + named + R"(,"created_at":")" + format_timestamp(clock) +
                      R"(","reason":"manual","name":"Before the review","element_count":1,)"),
            std::string::npos)
      << list;
  EXPECT_NE(list.find(R"("reason":"manual","name":null)"), std::string::npos);
  EXPECT_NE(list.find(R"("reason":"opened")"), std::string::npos);
  EXPECT_NE(list.find(R"("reason":"autosave")"), std::string::npos);

  EXPECT_EQ(err("keep_canvas_version", R"({"id":")" + id + R"(","reason":"whim"})"),
            "a version is kept on request only when a drawing is opened or before an import");
  EXPECT_EQ(err("save_canvas_version", R"({"id":"c_none","name":null})"), "no drawing with id c_none");
  EXPECT_EQ(err("list_canvas_versions", R"({"id":"c_none"})"), "no drawing with id c_none");
}

// One version kept while the clock was a year ahead must not stop the
// versions kept while editing once the clock is right again.
TEST_F(History, AVersionStampedAheadDoesNotStopTheVersionsWhileEditing) {
  std::string id = create("Plan");
  advance(std::chrono::hours(24 * 365));
  save(id, "[" + element("a") + "]");
  EXPECT_EQ(version_count(id), "1");
  advance(-std::chrono::hours(24 * 365));
  save(id, "[" + element("b") + "]");
  EXPECT_EQ(version_count(id), "2");  // the one ahead says nothing of when the next is due
  advance(5min);
  save(id, "[" + element("c") + "]");
  EXPECT_EQ(version_count(id), "2");  // ten minutes from the last one kept
  advance(6min);
  save(id, "[" + element("d") + "]");
  EXPECT_EQ(version_count(id), "3");
}

TEST_F(History, RestoringKeepsTheCurrentStateFirstAndBringsBackItsPictures) {
  std::string id = create("Plan");
  ok("save_files", "{\"files\":[" + kPicture + "]}");
  // Keys in the order the store writes them back.
  std::string with_picture = R"([{"fileId":"pic","id":"a","type":"rectangle","version":1}])";
  save(id, with_picture, R"({"zoom":{"value":2}})");
  std::string version = ok("save_canvas_version", R"({"id":")" + id + R"(","name":"with picture"})");

  // The picture leaves the drawing but its version still holds it.
  advance(1s);
  save(id, "[" + element("b") + "]");
  EXPECT_EQ(scalar("SELECT count(*) FROM files"), "1");

  std::string loaded = ok("load_canvas_version", R"({"id":")" + id + R"(","version_id":)" + version + "}");
  EXPECT_NE(loaded.find(R"("elements":)" + with_picture + R"(,"app_state":{"zoom":{"value":2}}})"), std::string::npos)
      << loaded;
  EXPECT_NE(loaded.find(R"("title":"Plan")"), std::string::npos);

  advance(1s);
  ok("restore_canvas_version", R"({"id":")" + id + R"(","version_id":)" + version + "}");
  // Restored as a new edit: each element one version past any seen, and
  // the element it drops deleted, so that the restore wins on every device.
  std::string now = ok("load_canvas", R"({"id":")" + id + R"("})");
  EXPECT_NE(now.find(R"("elements":[{"fileId":"pic","id":"a","type":"rectangle","version":2,"versionNonce":)"),
            std::string::npos)
      << now;
  EXPECT_NE(now.find(R"({"id":"b","isDeleted":true,)"), std::string::npos) << now;
  EXPECT_EQ(scalar("SELECT group_concat(file_id) FROM canvas_files"), "pic");
  // What the restore replaced is the newest version.
  std::string restore_version = newest_version_id(id);
  std::string replaced =
      ok("load_canvas_version", R"({"id":")" + id + R"(","version_id":)" + restore_version + "}");
  EXPECT_NE(replaced.find(R"("elements":[)" + element("b") + "]"), std::string::npos) << replaced;
  EXPECT_NE(versions(id).find(R"("reason":"restore")"), std::string::npos);

  EXPECT_EQ(err("restore_canvas_version", R"({"id":")" + id + R"(","version_id":999})"),
            "no version 999 of drawing " + id);
  std::string other = create("Other");
  EXPECT_EQ(err("load_canvas_version", R"({"id":")" + other + R"(","version_id":)" + version + "}"),
            "no version " + version + " of drawing " + other);
}

TEST_F(History, VersionsThinOutWithAgeAndNamedOnesStay) {
  std::string id = create("Plan");
  // A day and a half of edits, one save a minute with new content each time.
  for (int minute = 0; minute < 36 * 60; ++minute) {
    save(id, "[" + element("e" + std::to_string(minute)) + "]");
    if (minute == 30) ok("save_canvas_version", R"({"id":")" + id + R"(","name":"kept"})");
    advance(1min);
  }
  // Every ten minutes for the last hour (6), one an hour for the day before
  // (23 or 24), one a day after that, and the named one.
  int count = std::stoi(version_count(id));
  EXPECT_GE(count, 6 + 23 + 1 + 1);
  EXPECT_LE(count, 6 + 24 + 2 + 1);
  EXPECT_NE(versions(id).find(R"("name":"kept")"), std::string::npos);

  // Two months on, one more version: the day's versions thin to one per week.
  advance(std::chrono::hours(24 * 60));
  save(id, "[" + element("late") + "]");
  EXPECT_EQ(version_count(id), "3");  // the week's one, the named one, the new one
}

TEST_F(History, BackupsAreCompleteCopiesMadeWhileAnotherConnectionWrites) {
  std::string id = create("Plan");
  save(id, "[" + element("a") + "]");
  std::atomic<bool> writing{true};
  std::thread writer([&] {
    auto other = open_database(db_path);
    ASSERT_TRUE(other);
    for (int i = 0; writing; ++i) {
      std::string statement = "INSERT INTO canvases (id, title, elements, app_state, created_at, updated_at) "
                              "VALUES ('w" + std::to_string(i) + "', 't', '[]', '{}', 'a', 'b')";
      (void)other->exec(statement.c_str());
    }
  });
  std::string first = json::unescape_string(ok("create_backup"));
  writing = false;
  writer.join();

  EXPECT_EQ(fs::path(first).parent_path(), data_dir() / "backups");
  auto copy = open_database(first);
  ASSERT_TRUE(copy) << copy.error();
  Statement check(*copy, "PRAGMA integrity_check");
  ASSERT_EQ(check.step(), Statement::Step::Row);
  EXPECT_EQ(check.column_text(0).value_or(""), "ok");
  Statement plan(*copy, "SELECT title FROM canvases WHERE id = ?1");
  plan.bind(1, id);
  ASSERT_EQ(plan.step(), Statement::Step::Row);

  // The newest seven stay; the list says when and how big, newest first.
  for (int i = 0; i < 8; ++i) {
    advance(1s);
    ok("create_backup");
  }
  std::string list = ok("list_backups");
  EXPECT_EQ(std::count(list.begin(), list.end(), '{'), kBackupsKept);
  EXPECT_EQ(list.find(first), std::string::npos);
  EXPECT_NE(list.find(R"("created_at":")" + format_timestamp(clock) + R"(","bytes":)"), std::string::npos) << list;

  // Due once a day.
  EXPECT_FALSE(*back_up_if_due(db_path, backups_dir()));
  advance(kBackupEvery);
  EXPECT_TRUE(*back_up_if_due(db_path, backups_dir()));
}

TEST_F(History, RestoringABackupSwitchesToACopyAndKeepsTheCurrentFile) {
  std::string id = create("Before");
  std::string backup = json::unescape_string(ok("create_backup"));
  advance(1s);
  ok("update_canvas_title", R"({"id":")" + id + R"(","title":"After"})");
  auto backup_bytes = read_text(backup);

  advance(1s);
  std::string info = ok("restore_backup", R"({"path":)" + json::quote(backup) + "}");
  EXPECT_NE(info.find("skevo-restored-"), std::string::npos) << info;
  EXPECT_NE(ok("list_canvas_summaries").find(R"("title":"Before")"), std::string::npos);
  // The chosen copy is untouched, and the file switched from was copied too.
  EXPECT_EQ(read_text(backup), backup_bytes);
  std::string list = ok("list_backups");
  EXPECT_EQ(std::count(list.begin(), list.end(), '{'), 2) << list;

  EXPECT_EQ(err("restore_backup", R"({"path":)" + json::quote(db_path) + "}"), "not a backup of this app: " + db_path);
}

// Backups of two databases with one file name (the default one and one on
// a stick) are counted apart: backing up one never removes the other's.
TEST_F(History, EachDatabaseKeepsItsOwnSevenBackups) {
  fs::path stick = root / "usb" / fs::path(db_path).filename();
  ASSERT_TRUE(open_database(stick.string()));
  auto other = back_up_file(stick.string(), backups_dir());
  ASSERT_TRUE(other) << other.error();
  for (int i = 0; i < kBackupsKept + 2; ++i) {
    advance(1s);
    ok("create_backup");
  }
  EXPECT_TRUE(fs::exists(*other));
  std::string list = ok("list_backups");
  EXPECT_EQ(std::count(list.begin(), list.end(), '{'), kBackupsKept + 1) << list;
}

// Retention goes by each copy's number, not by the time it is stamped with:
// a clock once ahead neither deletes the copy just made nor stops the
// daily one.
TEST_F(History, AClockOnceAheadNeitherLosesTheNewestBackupNorStopsTheDailyOne) {
  create("Plan");
  // A week of copies while the clock was a year ahead; then it is put right.
  advance(std::chrono::hours(24 * 365));
  for (int i = 0; i < kBackupsKept; ++i) {
    advance(std::chrono::hours(24));
    ok("create_backup");
  }
  advance(-std::chrono::hours(24 * 372));
  std::string made = json::unescape_string(ok("create_backup"));
  EXPECT_TRUE(fs::exists(made));
  std::string list = ok("list_backups");
  EXPECT_EQ(std::count(list.begin(), list.end(), '{'), kBackupsKept);
  EXPECT_NE(list.find(made), std::string::npos) << list;

  // The newest copy by number is not ahead now: not due again today.
  EXPECT_FALSE(*back_up_if_due(db_path, backups_dir()));
  // A newest copy stamped ahead of the clock does not hold the daily one back.
  advance(std::chrono::hours(24 * 30));
  EXPECT_TRUE(*back_up_if_due(db_path, backups_dir()));
  advance(-std::chrono::hours(24 * 30));
  EXPECT_TRUE(*back_up_if_due(db_path, backups_dir()));
  EXPECT_FALSE(*back_up_if_due(db_path, backups_dir()));
}

// What a killed backup left is removed; links planted among the copies are
// neither listed nor restored from.
TEST_F(History, PartialFilesGoAndLinksInTheBackupsFolderAreRefused) {
  std::string made = json::unescape_string(ok("create_backup"));
  fs::path dir = backups_dir();
  fs::path partial = dir / (fs::path(made).filename().string() + ".partial");
  write_text(partial, "half a copy");
  write_text(dir / "notes.partial", "not ours");
  remove_partial_backups(dir);
  EXPECT_FALSE(fs::exists(partial));
  EXPECT_TRUE(fs::exists(dir / "notes.partial"));

  fs::path elsewhere = root / "someone-elses.db";
  ASSERT_TRUE(open_database(elsewhere.string()));
  fs::path link = dir / ("skevo-" + std::string(16, 'a') + "-000009-2026-01-01T00-00-00-000Z.db");
  fs::create_symlink(elsewhere, link);
  std::string list = ok("list_backups");
  EXPECT_EQ(list.find(link.string()), std::string::npos) << list;
  EXPECT_EQ(err("restore_backup", R"({"path":)" + json::quote(link.string()) + "}"), "not a backup of this app: " + link.string());
}

}  // namespace
}  // namespace skevo
