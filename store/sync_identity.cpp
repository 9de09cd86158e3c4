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

std::string random_device_id() {
  std::string id;
  static constexpr char kHex[] = "0123456789abcdef";
  for (int i = 0; i < 32; ++i) id += kHex[random_number() % 16];
  return id;
}

// ---- which device this copy of the database is ----
//
// A device id belongs to one copy of a database on one machine. The copy is
// told by a binding kept in the database: this installation's id (a file in
// the user's data folder) and the database's path. A database copied to
// another machine or path, or restored from a backup, or whose folder was
// written by another copy, becomes a new device before it writes: it takes
// what its old id wrote as another device's (applied as far as this copy
// had written), and sends its own changes under the new id.

std::string install_id() {
  fs::path file = ensure_data_dir() / "install-id";
  auto kept = read_limited(file, 64);
  if (kept && is_device_id(*kept)) return *kept;
  std::string made = random_device_id();
  (void)write_file_whole(file, made);
  return made;
}

std::string binding_of(Connection& db) {
  const char* path = sqlite3_db_filename(db.get(), "main");
  return install_id() + " " + (path ? path : "");
}

// Makes this copy a new device: the old id's files become another device's,
// applied up to `last`; the segments waiting to go out go under the new id.
Result<bool> become_new_device(Connection& db, Claim& claim, const std::string& reason) {
  Transaction transaction(db);
  if (transaction.error()) return fail(*transaction.error());
  std::string old = claim.me;
  claim.me = random_device_id();
  claim.instance = random_device_id();
  if (auto done = set_state_value(db, "device", claim.me); !done) return done;
  if (auto done = set_state_value(db, "instance", claim.instance); !done) return done;
  if (auto done = set_state_value(db, "bound_to", binding_of(db)); !done) return done;
  if (auto done = set_state_value(db, "next_seq", std::nullopt); !done) return done;
  Statement peer(db,
                 "INSERT INTO sync_peers (device, applied_seq) VALUES (?1, ?2) "
                 "ON CONFLICT (device) DO UPDATE SET applied_seq = max(applied_seq, excluded.applied_seq)");
  peer.bind(1, old).bind(2, claim.last.value_or(0));
  if (auto done = peer.run(); !done) return done;
  // Segments made and not written yet are this copy's changes: renumbered
  // from 1 under the new id.
  std::vector<std::pair<std::int64_t, std::string>> queued;
  {
    Statement select(db, "SELECT seq, text FROM sync_outbox ORDER BY seq");
    while (select.step() == Statement::Step::Row) queued.emplace_back(select.column_int(0), select.column_text(1).value_or(""));
    if (select.error()) return fail(*select.error());
  }
  std::int64_t seq = 0;
  for (const auto& [old_seq, text] : queued) {
    auto record = json::Object::read(text);
    auto changes = record ? record->find("changes") : std::nullopt;
    std::string_view list = changes ? changes->text() : std::string_view("[]");
    std::string renumbered = segment_text(list.size() >= 2 ? list.substr(1, list.size() - 2) : std::string_view(),
                                          claim.me, ++seq, 0);
    Statement move(db, "UPDATE sync_outbox SET seq = ?1, text = ?2 WHERE seq = ?3");
    move.bind(1, -seq).bind(2, renumbered).bind(3, old_seq);
    if (auto done = move.run(); !done) return done;
  }
  if (auto done = db.exec("UPDATE sync_outbox SET seq = -seq WHERE seq < 0"); !done) return done;
  if (seq > 0) {
    if (auto done = set_state_value(db, "next_seq", std::to_string(seq + 1)); !done) return done;
  }
  claim.last = seq;
  std::string became;
  json::Writer(became).begin_object().key("at").string(now_timestamp()).key("previous").string(old)
      .key("reason").string(reason).end_object();
  if (auto done = set_state_value(db, "became", became); !done) return done;
  return transaction.commit();
}

// Keeps what the run waits at for the sync state, each with the time it was
// first waited at.
Result<bool> keep_waits(Connection& db, const std::vector<Wait>& waits) {
  auto before = state_value(db, "waiting_for");
  if (!before) return fail(before.error());
  std::map<std::string, std::string> since;  // file -> since
  if (*before) {
    if (!json::validate(**before) && json::kind_of(**before) == json::Kind::Array) {
      for (std::string_view item : json::array_values(**before)) {
        auto wait = json::Object::read(item);
        auto file = wait ? wait->find("file") : std::nullopt;
        auto at = wait ? wait->find("since") : std::nullopt;
        if (file && at) since[file->string().value_or("")] = at->string().value_or("");
      }
    }
  }
  if (waits.empty()) return set_state_value(db, "waiting_for", std::nullopt);
  std::string text;
  json::Writer out(text);
  out.begin_array();
  for (const auto& wait : waits) {
    auto it = since.find(wait.file);
    out.begin_object().key("device").string(wait.device).key("file").string(wait.file).key("reason").string(wait.reason)
        .key("since").string(it != since.end() ? it->second : now_timestamp()).end_object();
  }
  out.end_array();
  return set_state_value(db, "waiting_for", text);
}

// The step that reads this copy's id and checks its binding.
Result<bool> claim_device(Connection& db, Claim& claim) {
  auto id = sync_device_id(db);
  if (!id) return fail(id.error());
  claim.me = *id;
  auto instance = state_value(db, "instance");
  if (!instance) return fail(instance.error());
  auto next = state_value(db, "next_seq");
  if (!next) return fail(next.error());
  if (*next) claim.last = std::strtoll((*next)->c_str(), nullptr, 10) - 1;
  auto bound = state_value(db, "bound_to");
  if (!bound) return fail(bound.error());
  std::string here = binding_of(db);
  if (!*bound || !*instance) {
    // The first run of this release with this database: it is the copy its
    // id was made for.
    claim.instance = instance->value_or(random_device_id());
    if (auto done = set_state_value(db, "instance", claim.instance); !done) return done;
    return set_state_value(db, "bound_to", here);
  }
  claim.instance = **instance;
  if (**bound == here) return true;
  return become_new_device(db, claim, "copied");
}

}  // namespace skevo::sync_detail

namespace skevo {

using namespace sync_detail;

Result<std::optional<std::string>> sync_folder(Connection& db) { return state_value(db, "folder"); }

Result<bool> set_sync_folder(Connection& db, const std::optional<std::string>& folder) {
  if (folder && (folder->empty() || folder->front() != '/')) return fail("the sync folder must be an absolute path");
  Transaction transaction(db);
  if (transaction.error()) return fail(*transaction.error());
  if (auto done = set_state_value(db, "folder", folder); !done) return done;
  if (!folder) {
    // Without a folder nothing keeps what was deleted for good.
    if (auto done = db.exec("DELETE FROM sync_deleted; DELETE FROM sync_edits; UPDATE sync_gone SET content = NULL;"); !done) {
      return done;
    }
  }
  return transaction.commit();
}

Result<bool> sync_needs_backup(Connection& db) {
  auto folder = state_value(db, "folder");
  if (!folder) return fail(folder.error());
  if (!*folder) return false;
  auto backed_up = state_value(db, "backed_up_for");
  if (!backed_up) return fail(backed_up.error());
  return *backed_up != *folder;
}

Result<bool> mark_sync_backed_up(Connection& db) {
  auto folder = state_value(db, "folder");
  if (!folder) return fail(folder.error());
  return set_state_value(db, "backed_up_for", *folder);
}

Result<std::string> sync_device_id(Connection& db) {
  auto id = state_value(db, "device");
  if (!id) return fail(id.error());
  if (*id && is_device_id(**id)) return **id;
  // A database opened only for reading has no device of its own: none is
  // made that could not be kept.
  if (sqlite3_db_readonly(db.get(), "main") == 1) return std::string();
  std::string made = random_device_id();
  if (auto done = set_state_value(db, "device", made); !done) return fail(done.error());
  return made;
}

}  // namespace skevo
