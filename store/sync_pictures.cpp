#include "store/sync_detail.hpp"

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "store/clock.hpp"
#include "store/json_reader.hpp"
#include "store/json_writer.hpp"

namespace skevo::sync_detail {

// Pictures in the folder: <root>/files/<id>.json, written once by the first
// device whose change uses one, and read by every device that takes such a
// change in. A device that lacks a picture its drawings use names it in its
// device.json (`wanted`), and any device that has it writes it again. One
// that no drawing uses goes once the folder is settled (every device has
// taken in every other's changes, and none wants a picture) and has stayed
// so for kUnusedPictureGrace on this device's clock: a change that uses it
// again, on its way meanwhile, unsettles the folder first.

namespace {

constexpr auto kUnusedPictureGrace = std::chrono::hours(1);
// A device that has not synced for kAbsentDeviceAfter no longer holds the
// folder's pictures back; it asks again for what it lacks when it returns.
constexpr std::size_t kMaxWanted = 200;

}  // namespace

DeviceAbout read_about(const fs::path& dir) {
  DeviceAbout about;
  auto text = read_limited(dir / "device.json", 256 * 1024);
  if (!text || json::validate(*text) || json::kind_of(*text) != json::Kind::Object) return about;
  auto object = json::Object::read(*text);
  if (!object) return about;
  about.found = true;
  if (auto instance = object->find("instance")) about.instance = instance->string().value_or("");
  if (auto last = object->find("last_sync")) about.last_sync = last->string().value_or("");
  if (auto seen = object->find("seen"); seen && seen->kind() == json::Kind::Object) {
    about.seen = read_seen(seen->text());
    about.has_seen = true;
  }
  if (auto wanted = object->find("wanted"); wanted && wanted->kind() == json::Kind::Array) {
    for (std::string_view id : json::array_values(wanted->text())) {
      if (auto text = json::Value(id).string(); text && is_file_id(*text)) about.wanted.push_back(*text);
    }
  }
  return about;
}

std::int64_t newest_written(const fs::path& dir) {
  OwnFiles own = scan_own(dir);
  return std::max(own.snapshot, own.segments.empty() ? std::int64_t{0} : own.segments.back());
}

Result<std::vector<std::string>> pictures_wanted(Connection& db) {
  std::vector<std::string> wanted;
  Statement select(db,
                   "SELECT DISTINCT file_id FROM canvas_files WHERE file_id NOT IN (SELECT id FROM files) "
                   "ORDER BY file_id LIMIT ?1");
  select.bind(1, static_cast<std::int64_t>(kMaxWanted));
  while (select.step() == Statement::Step::Row) wanted.emplace_back(select.column_text(0).value_or(""));
  if (select.error()) return fail(*select.error());
  return wanted;
}

Result<bool> send_wanted_pictures(const SyncDb& with_db, const fs::path& root, const std::string& me,
                                  const std::vector<std::string>& devices) {
  std::set<std::string> wanted;
  for (const auto& device : devices) {
    if (device == me) continue;
    for (auto& id : read_about(root / device).wanted) wanted.insert(std::move(id));
  }
  return wanted.empty() ? Result<bool>(true) : send_pictures(with_db, root / "files", wanted);
}

bool folder_settled(const fs::path& root, const std::string& me, const std::vector<std::string>& devices) {
  std::map<std::string, std::int64_t> newest;
  for (const auto& device : devices) newest[device] = newest_written(root / device);
  std::string absent_before = format_timestamp(clock_now() - kAbsentDeviceAfter);
  for (const auto& reader : devices) {
    DeviceAbout about = read_about(root / reader);
    if (reader != me && about.found && !about.last_sync.empty() && about.last_sync < absent_before) continue;
    if (!about.has_seen || !about.wanted.empty()) return false;
    for (const auto& [writer, seq] : newest) {
      if (writer == reader || seq == 0) continue;
      auto it = about.seen.find(writer);
      if (it == about.seen.end() || it->second < seq) return false;
    }
  }
  return true;
}

Result<std::int64_t> remove_unused_pictures(const SyncDb& with_db, const fs::path& root, bool settled,
                                            const SyncOptions& options) {
  // Unsettled, nothing can go and the hour starts again: the folder is not
  // even looked at, and the database is written only to forget a count.
  if (!settled) {
    auto forgot = with_db([](Connection& db) -> Result<bool> {
      auto kept = state_value(db, "unused_pictures");
      if (!kept) return fail(kept.error());
      return *kept ? set_state_value(db, "unused_pictures", std::nullopt) : Result<bool>(true);
    });
    if (!forgot) return fail(forgot.error());
    return std::int64_t{0};
  }
  // The folder's pictures that no drawing here uses.
  std::error_code ec;
  std::set<std::string> unused;
  for (const auto& entry : fs::directory_iterator(root / "files", ec)) {
    std::string name = entry.path().filename().string();
    if (name.size() <= 5 || name.substr(name.size() - 5) != ".json") continue;
    std::string id = name.substr(0, name.size() - 5);
    if (is_file_id(id)) unused.insert(id);
  }
  std::vector<std::string> going;
  std::string now = now_timestamp();
  std::string due_before = format_timestamp(clock_now() - kUnusedPictureGrace);
  auto marked = with_db([&](Connection& db) -> Result<bool> {
    Statement used(db, "SELECT 1 FROM canvas_files WHERE file_id = ?1 LIMIT 1");
    for (auto it = unused.begin(); it != unused.end();) {
      used.reset();
      used.bind(1, *it);
      auto step = used.step();
      if (step == Statement::Step::Failed) return fail(*used.error());
      it = step == Statement::Step::Row ? unused.erase(it) : std::next(it);
    }
    // Since when each has been unused with the folder settled.
    auto kept = state_value(db, "unused_pictures");
    if (!kept) return fail(kept.error());
    std::map<std::string, std::string> since;
    if (*kept && !json::validate(**kept) && json::kind_of(**kept) == json::Kind::Object) {
      for (const auto& member : json::object_members(**kept)) {
        auto when = json::Value(member.value).string();
        if (when && unused.count(member.key)) since[member.key] = *when;
      }
    }
    std::string text;
    json::Writer out(text);
    out.begin_object();
    for (const auto& id : unused) {
      auto& when = since[id];
      if (when.empty()) when = now;
      if (when <= due_before) {
        going.push_back(id);
        continue;
      }
      out.key(id).string(when);
    }
    out.end_object();
    std::optional<std::string> next = text == "{}" ? std::nullopt : std::optional<std::string>(text);
    return next == *kept ? Result<bool>(true) : set_state_value(db, "unused_pictures", next);
  });
  if (!marked) return fail(marked.error());
  std::int64_t removed = 0;
  for (const auto& id : going) {
    if (fs::remove(root / "files" / (id + ".json"), ec)) ++removed;
    else if (ec && options.log) options.log("sync: picture " + id + " not removed from the folder: " + ec.message());
  }
  return removed;
}

}  // namespace skevo::sync_detail
