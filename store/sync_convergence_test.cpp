// Devices that edit, trash, delete, restore and copy at random, with clocks
// off by an hour or a day, each seeing the shared folder through its own
// copy that a simulated sync engine fills late, in any order, truncated or
// twice; then everything is delivered and every device syncs until quiet.
// They must end identical, each element in the state the editor's rule
// picks among every state it was given, and no drawing edited after its
// last deletion may be gone.
//
// A fixed set of seeds runs with the tests; SKEVO_SYNC_SEEDS=N runs seeds
// 1..N, SKEVO_SYNC_SEED=S replays one. The seed of a failure is printed.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <set>

#include "store/canvases.hpp"
#include "store/clock.hpp"
#include "store/data_dir.hpp"
#include "store/database.hpp"
#include "store/folders.hpp"
#include "store/json.hpp"
#include "store/json_reader.hpp"
#include "store/sync.hpp"
#include "store/test_support.hpp"
#include "store/trash.hpp"
#include "store/versions.hpp"

namespace skevo {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::write_text;

struct Element {
  std::string id;
  std::int64_t version = 0;
  std::int64_t nonce = 0;
  bool deleted = false;
  std::int64_t x = 0;

  std::string json() const {
    return R"({"id":")" + id + R"(","isDeleted":)" + (deleted ? "true" : "false") + R"(,"type":"rectangle","version":)" +
           std::to_string(version) + R"(,"versionNonce":)" + std::to_string(nonce) + R"(,"x":)" + std::to_string(x) + "}";
  }
};

std::vector<Element> parse_elements(std::string_view text) {
  std::vector<Element> out;
  for (std::string_view item : json::array_values(text)) {
    auto object = json::Object::read(item);
    if (!object) continue;
    Element e;
    e.id = object->find("id")->string().value_or("");
    e.version = static_cast<std::int64_t>(object->find("version")->number().value_or(0));
    e.nonce = static_cast<std::int64_t>(object->find("versionNonce")->number().value_or(0));
    auto deleted = object->find("isDeleted");
    e.deleted = deleted && deleted->kind() == json::Kind::True;
    auto x = object->find("x");
    e.x = x ? static_cast<std::int64_t>(x->number().value_or(0)) : 0;
    out.push_back(e);
  }
  return out;
}

struct Device {
  fs::path db_path;
  fs::path folder;  // this device's copy of the shared folder
  Connection db;
  std::chrono::system_clock::duration skew{};
};

class Simulation {
 public:
  Simulation(fs::path root, std::uint32_t seed) : root_(std::move(root)), random_(seed) {
    // A fixed start, so that a seed replays to the millisecond.
    base_ = std::chrono::system_clock::time_point(std::chrono::seconds(1'790'000'000));
    for (int i = 0; i < 3; ++i) add_device(std::nullopt);
  }

  // One random step; answers what it did, for the failure's story.
  std::string step() {
    base_ += std::chrono::milliseconds(1 + pick(2000));
    std::size_t d = pick(devices_.size());
    Device& device = devices_[d];
    set_clock_for_tests(base_ + device.skew);
    std::string who = "device " + std::to_string(d) + ": ";
    int roll = static_cast<int>(pick(112));
    if (roll >= 100) return who + folder_step(device);
    auto all = ids(device.db, "1");
    if (roll < 8 || all.empty()) {
      std::string answer = *create_canvas(device.db, "drawing " + std::to_string(++made_));
      std::string id = answer.substr(7, answer.find('"', 7) - 7);
      labels_[id] = "D" + std::to_string(labels_.size() + 1);
      return who + "create " + label(id);
    }
    std::string id = all[pick(all.size())];
    if (roll < 40) return who + edit_elements(d, device, id);
    if (roll < 48) {
      std::string title = "title " + std::to_string(pick(1000));
      EXPECT_TRUE(update_canvas_title(device.db, id, title));
      return who + "rename " + label(id) + " to " + title;
    }
    if (roll < 52) {
      EXPECT_TRUE(set_canvas_pinned(device.db, id, pick(2) == 0));
      return who + "pin " + label(id);
    }
    if (roll < 57) {
      EXPECT_TRUE(trash_canvas(device.db, id));
      return who + "trash " + label(id);
    }
    if (roll < 60) {
      EXPECT_TRUE(restore_canvas(device.db, id));
      return who + "restore from the trash " + label(id);
    }
    if (roll < 63) {
      EXPECT_TRUE(delete_canvas(device.db, id));

      last_deletion_[id] = ++clock_of_ops_;
      return who + "delete for good " + label(id);
    }
    if (roll < 66) {
      EXPECT_TRUE(save_canvas_version(device.db, id, std::string("v")));
      return who + "keep a version of " + label(id);
    }
    if (roll < 69) {
      Statement version(device.db, "SELECT id FROM canvas_versions WHERE canvas_id = ?1 ORDER BY random() LIMIT 1");
      version.bind(1, id);
      if (version.step() != Statement::Step::Row) return who + "no version to restore";
      EXPECT_TRUE(restore_canvas_version(device.db, id, version.column_int(0)));
      note_states(d, device.db, id);
      edited_[id] = ++clock_of_ops_;
      return who + "restore a version of " + label(id);
    }
    if (roll < 72) {
      static const std::chrono::hours kSkews[] = {std::chrono::hours(0), std::chrono::hours(1), std::chrono::hours(-1),
                                                  std::chrono::hours(24), std::chrono::hours(-24)};
      device.skew = kSkews[pick(5)];
      return who + "clock off by " + std::to_string(std::chrono::duration_cast<std::chrono::hours>(device.skew).count()) + " h";
    }
    if (roll < 73 && devices_.size() < 5) {
      add_device(d);
      return who + "copied to a new device " + std::to_string(devices_.size() - 1);
    }
    if (roll < 88) return who + deliver(d, true);
    sync(device);
    last_sync_[d] = clock_of_ops_;
    return who + "sync";
  }

  // Every file delivered whole everywhere and every device synced, until a
  // round changes nothing.
  void settle() {
    for (auto& device : devices_) device.skew = {};
    for (int round = 0; round < 12; ++round) {
      bool wrote = false;
      for (std::size_t i = 0; i < devices_.size(); ++i) {
        while (deliver(i, false) != "nothing to deliver") {
        }
      }
      for (auto& device : devices_) {
        base_ += std::chrono::milliseconds(10);
        set_clock_for_tests(base_);
        wrote = sync(device).written > 0 || wrote;
        if (const char* watched = std::getenv("SKEVO_SYNC_WATCH")) {
          std::printf("settle: device %zu synced\n    %s\n", static_cast<std::size_t>(&device - devices_.data()), view(watched).c_str());
        }
      }
      if (!wrote && round > 0) return;
    }
    ADD_FAILURE() << "the devices never went quiet";
  }

  // Every device's folders (name, parent, whether trashed and with what)
  // and drawings: title, pin, whether trashed, folder, the elements by id.
  std::string state(Connection& db) {
    std::string out;
    Statement folders(db,
                      "SELECT id, name, coalesce(parent_id, ''), deleted_at IS NOT NULL, coalesce(trashed_with, '') "
                      "FROM folders ORDER BY id");
    while (folders.step() == Statement::Step::Row) {
      out += label(std::string(*folders.column_text(0))) + " " + std::string(*folders.column_text(1)) + " in=" +
             label(std::string(*folders.column_text(2))) + " trashed=" + std::to_string(folders.column_int(3)) +
             " with=" + label(std::string(*folders.column_text(4))) + "\n";
    }
    Statement rows(db,
                   "SELECT id, title, pinned, deleted_at IS NOT NULL, elements, coalesce(folder_id, ''), "
                   "coalesce(trashed_with, '') FROM canvases ORDER BY id");
    while (rows.step() == Statement::Step::Row) {
      auto elements = parse_elements(rows.column_text(4).value_or("[]"));
      std::sort(elements.begin(), elements.end(), [](const Element& a, const Element& b) { return a.id < b.id; });
      out += label(std::string(*rows.column_text(0))) + " " + std::string(*rows.column_text(1)) + " pinned=" +
             std::to_string(rows.column_int(2)) + " trashed=" + std::to_string(rows.column_int(3)) + " in=" +
             label(std::string(*rows.column_text(5))) + " with=" + label(std::string(*rows.column_text(6))) + "\n";
      for (const auto& e : elements) out += "  " + e.json() + "\n";
    }
    return out;
  }

  // The lines of two states that differ.
  static std::string difference(const std::string& a, const std::string& b) {
    auto lines = [](const std::string& text) {
      std::set<std::string> out;
      std::size_t start = 0;
      std::string drawing;
      while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        std::string line = text.substr(start, end - start);
        if (line.rfind("  ", 0) != 0) drawing = line.substr(0, line.find(' '));
        out.insert(line.rfind("  ", 0) == 0 ? drawing + line : line);
        start = end + 1;
      }
      return out;
    };
    auto left = lines(a), right = lines(b);
    std::string out;
    for (const auto& line : left) {
      if (!right.count(line)) out += "- " + line + "\n";
    }
    for (const auto& line : right) {
      if (!left.count(line)) out += "+ " + line + "\n";
    }
    return out;
  }

  void check() {
    std::string first = state(devices_[0].db);
    for (std::size_t i = 1; i < devices_.size(); ++i) {
      std::string other = state(devices_[i].db);
      if (other == first) continue;
      ADD_FAILURE() << "device " << i << " differs from device 0:\n" << difference(first, other);
    }
    // Each element as the editor's rule picks among all its states.
    Statement rows(devices_[0].db, "SELECT id, elements FROM canvases");
    std::set<std::string> present;
    while (rows.step() == Statement::Step::Row) {
      std::string id(*rows.column_text(0));
      present.insert(id);
      for (const auto& e : parse_elements(rows.column_text(1).value_or("[]"))) {
        auto best = winner(id + "/" + e.id);
        if (!best) {
          ADD_FAILURE() << "element " << e.id << " of " << label(id) << " was never made";
          continue;
        }
        EXPECT_EQ(e.json(), best->json()) << "element " << e.id << " of " << label(id);
      }
    }
    // No folder is inside itself.
    std::map<std::string, std::string> parent;
    Statement folders(devices_[0].db, "SELECT id, parent_id FROM folders WHERE parent_id IS NOT NULL");
    while (folders.step() == Statement::Step::Row) parent[std::string(*folders.column_text(0))] = std::string(*folders.column_text(1));
    for (const auto& [id, above] : parent) {
      std::string at = above;
      for (std::size_t hops = 0; parent.count(at); ++hops) {
        if (at == id || hops > parent.size()) {
          ADD_FAILURE() << label(id) << " is inside itself";
          break;
        }
        at = parent[at];
      }
    }
    // A drawing edited after its last deletion for good is not gone.
    for (const auto& [id, when] : edited_) {
      auto deleted = last_deletion_.find(id);
      if (deleted != last_deletion_.end() && when > deleted->second) {
        EXPECT_TRUE(present.count(id)) << label(id) << " was edited after it was deleted and is gone";
      }
    }
  }

  std::size_t devices() const { return devices_.size(); }

  // Which id is which drawing and device, for reading a replay's log.
  std::string names() {
    std::string out;
    for (const auto& [id, name] : labels_) out += name + " = " + id + "\n";
    for (std::size_t i = 0; i < devices_.size(); ++i) out += "device " + std::to_string(i) + " = " + *sync_device_id(devices_[i].db) + "\n";
    for (const auto& [id, writer] : writer_) out += "id " + id + " written by device " + std::to_string(writer) + "\n";
    return out;
  }

  std::string label(const std::string& id) const {
    auto it = labels_.find(id);
    return it != labels_.end() ? it->second : id;
  }

  // How each device has the drawing labelled `watched`, for following one
  // drawing through a replay (SKEVO_SYNC_WATCH=D7).
  std::string view(const std::string& watched) {
    std::string id;
    for (const auto& [key, value] : labels_) {
      if (value == watched) id = key;
    }
    std::string out;
    for (std::size_t i = 0; i < devices_.size(); ++i) {
      Connection& db = devices_[i].db;
      Statement row(db, "SELECT title, deleted_at IS NOT NULL, elements FROM canvases WHERE id = ?1");
      row.bind(1, id);
      Statement marker(db, "SELECT (SELECT count(*) FROM canvas_markers WHERE id = ?1), (SELECT count(*) FROM sync_gone WHERE canvas_id = ?1)");
      marker.bind(1, id);
      marker.step();
      out += " [" + std::to_string(i) + ":";
      if (row.step() == Statement::Step::Row) {
        out += std::string(*row.column_text(0)) + (row.column_int(1) ? " trashed" : "");
        for (const auto& e : parse_elements(row.column_text(2).value_or("[]"))) {
          out += " " + e.id + "v" + std::to_string(e.version) + (e.deleted ? "x" : "");
        }
      } else {
        out += "none";
      }
      Statement title(db, "SELECT stamp, substr(device, 1, 4) FROM sync_fields WHERE canvas_id = ?1 AND field = 'title' "
                          "UNION ALL SELECT 'edit ' || stamp, '' FROM sync_edits WHERE canvas_id = ?1 AND field = 'title'");
      title.bind(1, id);
      while (title.step() == Statement::Step::Row) {
        out += " {" + std::string(*title.column_text(0)).substr(11) + " " + std::string(*title.column_text(1)) + "}";
      }
      if (marker.column_int(0)) out += " marker";
      if (marker.column_int(1)) out += " seen";
      out += "]";
    }
    return out;
  }

 private:
  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }

  void add_device(std::optional<std::size_t> copy_of) {
    Device device;
    std::size_t n = devices_.size();
    device.db_path = root_ / ("device" + std::to_string(n) + ".db");
    device.folder = root_ / ("folder" + std::to_string(n));
    fs::create_directories(device.folder);
    if (copy_of) {
      // The data folder copied to another machine, with its sync folder.
      Device& from = devices_[*copy_of];
      from.db = Connection();
      fs::copy_file(from.db_path, device.db_path);
      from.db = std::move(*open_database(from.db_path.string()));
      fs::copy(from.folder, device.folder, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }
    device.db = std::move(*open_database(device.db_path.string()));
    EXPECT_TRUE(set_sync_folder(device.db, device.folder.string()));
    devices_.push_back(std::move(device));
  }

  // Makes, renames, moves, trashes, restores or empties folders, or moves a
  // drawing into one.
  std::string folder_step(Device& device) {
    auto live = folder_ids(device.db, "deleted_at IS NULL");
    auto any_live = [&]() -> std::optional<std::string> {
      if (live.empty() || pick(4) == 0) return std::nullopt;
      return live[pick(live.size())];
    };
    auto name = [](const std::optional<std::string>& id) { return id ? *id : std::string("the top"); };
    std::size_t kind = live.empty() ? 0 : pick(7);
    if (kind == 0) {
      auto parent = any_live();
      std::string made = *add_folder(device.db, "folder " + std::to_string(++made_), parent);
      // A folder's id is random; a seed replays with the same ids (and so
      // the same order of folders) when it is named by its number here.
      std::string id = "f_" + std::to_string(1000 + ++folders_made_);
      Statement rename(device.db, "UPDATE folders SET id = ?1 WHERE id = ?2");
      rename.bind(1, id).bind(2, made);
      EXPECT_TRUE(rename.run());
      labels_[id] = "F" + std::to_string(folders_made_);
      return "create folder " + label(id) + " in " + label(name(parent));
    }
    std::string folder = live[pick(live.size())];
    if (kind == 1) {
      std::string title = "folder " + std::to_string(pick(1000));
      EXPECT_TRUE(rename_folder(device.db, folder, title));
      return "rename " + label(folder) + " to " + title;
    }
    if (kind == 2) {
      auto parent = any_live();
      bool moved = static_cast<bool>(move_folder(device.db, folder, parent));
      return std::string(moved ? "move " : "could not move ") + label(folder) + " into " + label(name(parent));
    }
    if (kind == 3) {
      auto drawings = ids(device.db, "deleted_at IS NULL");
      if (drawings.empty()) return "no drawing to move";
      std::string id = drawings[pick(drawings.size())];
      auto into = any_live();
      EXPECT_TRUE(move_canvases(device.db, {id}, into));
      return "move " + label(id) + " into " + label(name(into));
    }
    if (kind == 4) {
      EXPECT_TRUE(trash_folder(device.db, folder));
      return "trash " + label(folder);
    }
    if (kind == 5) {
      auto trashed = folder_ids(device.db, "deleted_at IS NOT NULL AND trashed_with IS NULL");
      if (trashed.empty()) return "no folder to restore";
      std::string id = trashed[pick(trashed.size())];
      EXPECT_TRUE(restore_folder(device.db, id));
      return "restore " + label(id);
    }
    EXPECT_TRUE(remove_trashed_folders(device.db));
    return "empty the trash of folders";
  }

  static std::vector<std::string> folder_ids(Connection& db, const std::string& where) {
    std::vector<std::string> out;
    Statement rows(db, "SELECT id FROM folders WHERE " + where + " ORDER BY id");
    while (rows.step() == Statement::Step::Row) out.emplace_back(*rows.column_text(0));
    return out;
  }

  static std::vector<std::string> ids(Connection& db, const std::string& where) {
    std::vector<std::string> out;
    Statement rows(db, "SELECT id FROM canvases WHERE " + where + " ORDER BY id");
    while (rows.step() == Statement::Step::Row) out.emplace_back(*rows.column_text(0));
    return out;
  }

  // Adds, moves or deletes one element of a drawing.
  std::string edit_elements(std::size_t d, Device& device, const std::string& id) {
    Statement row(device.db, "SELECT elements FROM canvases WHERE id = ?1");
    row.bind(1, id);
    EXPECT_EQ(row.step(), Statement::Step::Row);
    auto elements = parse_elements(row.column_text(0).value_or("[]"));
    std::string what;
    std::vector<std::size_t> alive;
    for (std::size_t i = 0; i < elements.size(); ++i) {
      if (!elements[i].deleted) alive.push_back(i);
    }
    if (alive.empty() || pick(3) == 0) {
      Element e{"e" + std::to_string(++made_), 1, static_cast<std::int64_t>(pick(1u << 30)), false, static_cast<std::int64_t>(pick(100))};
      elements.push_back(e);
      what = "add " + e.id;
    } else {
      Element& e = elements[alive[pick(alive.size())]];
      e.version += 1;
      e.nonce = static_cast<std::int64_t>(pick(1u << 30));
      if (pick(4) == 0) {
        e.deleted = true;
        what = "delete element " + e.id;
      } else {
        e.x = static_cast<std::int64_t>(pick(1000));
        what = "move " + e.id;
      }
    }
    std::string text = "[";
    for (std::size_t i = 0; i < elements.size(); ++i) text += (i ? "," : "") + elements[i].json();
    text += "]";
    EXPECT_TRUE(save_canvas(device.db, id, text, "{}"));
    note_states(d, device.db, id);
    edited_[id] = ++clock_of_ops_;
    return what + " in " + label(id);
  }

  // Every state of the drawing's elements the store now holds is one given.
  void note_states(std::size_t d, Connection& db, const std::string& id) {
    ++clock_of_ops_;
    Statement row(db, "SELECT elements FROM canvases WHERE id = ?1");
    row.bind(1, id);
    if (row.step() != Statement::Step::Row) return;
    for (const auto& e : parse_elements(row.column_text(0).value_or("[]"))) {
      states_[id + "/" + e.id].push_back({e, d, clock_of_ops_});
    }
  }

  // The state the editor's rule picks among those given to an element.
  std::optional<Element> winner(const std::string& key) const {
    auto it = states_.find(key);
    if (it == states_.end() || it->second.empty()) return std::nullopt;
    const Element* best = nullptr;
    for (const auto& given : it->second) {
      const Element& e = given.element;
      if (!best || e.version > best->version || (e.version == best->version && e.nonce < best->nonce)) best = &e;
    }
    return *best;
  }

  SyncCounts sync(Device& device) {
    // The device writes under its id from this run on.
    std::size_t index = static_cast<std::size_t>(&device - devices_.data());
    SyncOptions options;
    options.device_name = device.db_path.stem().string();
    options.snapshot_after_segments = 6;
    options.snapshot_share = 0;
    auto counts = sync_with_folder(device.db, device.folder.string(), options);
    EXPECT_TRUE(counts) << (counts ? "" : counts.error());
    writer_[*sync_device_id(device.db)] = index;
    return counts ? *counts : SyncCounts{};
  }

  // The sync engine: one file (or, with `at_random` false, the next one)
  // from another device's folder to this one's, late, out of order, cut
  // short or again; files the owner removed go as well.
  std::string deliver(std::size_t to, bool at_random) {
    struct Candidate {
      fs::path from;
      fs::path to;
    };
    std::vector<Candidate> candidates;
    std::vector<fs::path> stale;
    for (std::size_t from = 0; from < devices_.size(); ++from) {
      if (from == to) continue;
      fs::path source = devices_[from].folder / "skevo";
      std::error_code ec;
      if (!fs::exists(source, ec)) continue;
      for (const auto& entry : fs::recursive_directory_iterator(source, ec)) {
        if (!entry.is_regular_file()) continue;
        fs::path relative = fs::relative(entry.path(), source);
        std::string top = relative.begin()->string();
        // A device's directory comes from the device that wrote it (under
        // that id, now or before it took a new one); pictures from anyone.
        if (top != "files" && (!writer_.count(top) || writer_[top] != from)) continue;
        if (relative.filename().string().find(".tmp") != std::string::npos) continue;
        fs::path target = devices_[to].folder / "skevo" / relative;
        if (fs::exists(target, ec) && read_text(target) == read_text(entry.path())) {
          if (!at_random || pick(20) != 0) continue;  // now and then delivered twice
        }
        candidates.push_back({entry.path(), target});
      }
      // What the writer removed (segments a snapshot covers) goes here too.
      for (const auto& [id, writer] : writer_) {
        if (writer != from) continue;
        fs::path mirror = devices_[to].folder / "skevo" / id;
        for (const auto& entry : fs::recursive_directory_iterator(mirror, ec)) {
          if (entry.is_regular_file() && !fs::exists(source / fs::relative(entry.path(), devices_[to].folder / "skevo"))) {
            stale.push_back(entry.path());
          }
        }
      }
    }
    if (!stale.empty() && (!at_random || pick(3) == 0)) {
      fs::path gone = stale[at_random ? pick(stale.size()) : 0];
      fs::remove(gone);
      return "removed " + gone.filename().string();
    }
    if (candidates.empty()) return "nothing to deliver";
    const Candidate& c = candidates[at_random ? pick(candidates.size()) : 0];
    fs::create_directories(c.to.parent_path());
    std::string text = read_text(c.from);
    bool cut = at_random && pick(6) == 0 && text.size() > 2;
    write_text(c.to, cut ? text.substr(0, text.size() / 2) : text);
    return std::string(cut ? "delivered half of " : "delivered ") + c.from.filename().string();
  }

  fs::path root_;
  std::mt19937 random_;
  std::chrono::system_clock::time_point base_;
  std::vector<Device> devices_;
  int made_ = 0;
  int folders_made_ = 0;
  std::int64_t clock_of_ops_ = 0;
  struct Given {
    Element element;
    std::size_t device;
    std::int64_t step;
  };
  std::map<std::string, std::vector<Given>> states_;  // drawing/element -> every state given
  std::map<std::size_t, std::int64_t> last_sync_;     // device -> op of its last sync
  std::map<std::string, std::size_t> writer_;         // device id -> the device that writes under it
  std::map<std::string, std::int64_t> edited_;        // drawing -> op of its last edit
  std::map<std::string, std::int64_t> last_deletion_;  // drawing -> op of its last deletion
  std::map<std::string, std::string> labels_;          // drawing -> D1, D2, ... in the order made
};

class SyncConvergence : public testing::TempDataDir {
 protected:
  void TearDown() override {
    set_clock_for_tests(std::nullopt);
    set_sync_random_for_tests(std::nullopt);
    TempDataDir::TearDown();
  }

  void run(std::uint32_t seed, int steps) {
    // The installation's id is made from the seeded randomness the first
    // time a device needs it: each seed makes its own, so that a seed run
    // alone replays it as it ran among others.
    fs::remove(ensure_data_dir() / "install-id");
    set_sync_random_for_tests(seed);
    fs::path dir = root / ("seed" + std::to_string(seed));
    fs::create_directories(dir);
    Simulation simulation(dir, seed);
    std::vector<std::string> story;
    const char* watched = std::getenv("SKEVO_SYNC_WATCH");
    for (int i = 0; i < steps; ++i) {
      story.push_back(simulation.step());
      if (watched) std::printf("%3d %s\n    %s\n", i, story.back().c_str(), simulation.view(watched).c_str());
    }
    simulation.settle();
    if (watched) std::printf("settled\n    %s\n", simulation.view(watched).c_str());
    if (watched) std::printf("%s", simulation.names().c_str());
    simulation.check();
    if (HasFailure()) {
      std::string told;
      for (std::size_t i = story.size() > 40 ? story.size() - 40 : 0; i < story.size(); ++i) told += "  " + story[i] + "\n";
      ADD_FAILURE() << "seed " << seed << " (replay with SKEVO_SYNC_SEED=" << seed << "), the last steps:\n" << told;
    }
  }
};

TEST_F(SyncConvergence, RandomOperationsAndDeliveriesEndIdenticalOnEveryDevice) {
  std::vector<std::uint32_t> seeds = {1, 2, 3, 4, 5, 6, 7, 8};
  if (const char* one = std::getenv("SKEVO_SYNC_SEED")) {
    seeds = {static_cast<std::uint32_t>(std::strtoul(one, nullptr, 10))};
  } else if (const char* many = std::getenv("SKEVO_SYNC_SEEDS")) {
    seeds.clear();
    for (std::uint32_t s = 1; s <= std::strtoul(many, nullptr, 10); ++s) seeds.push_back(s);
  }
  for (std::uint32_t seed : seeds) {
    std::printf("seed %u\n", seed);
    run(seed, 250);
    if (HasFailure()) break;
  }
}

}  // namespace
}  // namespace skevo
