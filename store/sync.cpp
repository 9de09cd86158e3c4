#include "store/sync.hpp"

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

namespace skevo {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kMaxSeq = 999'999'999;

// Device ids and element nonces: from the system's randomness, or from a
// seeded sequence where a test replays a run.
std::mutex random_mutex;
std::optional<std::mt19937_64> seeded_random;

std::uint64_t random_number() {
  std::lock_guard lock(random_mutex);
  if (seeded_random) return (*seeded_random)();
  std::random_device source;
  return (static_cast<std::uint64_t>(source()) << 32) | source();
}

// The fields that travel, in the order of their keys.
constexpr std::array<const char*, 5> kFields = {"app_state", "deleted_at", "description", "pinned", "title"};

Result<std::optional<std::string>> state_value(Connection& db, std::string_view key) {
  Statement select(db, "SELECT value FROM sync_state WHERE key = ?1");
  select.bind(1, key);
  switch (select.step()) {
    case Statement::Step::Row: return std::optional<std::string>(std::string(select.column_text(0).value_or("")));
    case Statement::Step::Done: return std::optional<std::string>();
    case Statement::Step::Failed: return fail(*select.error());
  }
  return std::optional<std::string>();
}

Result<bool> set_state_value(Connection& db, std::string_view key, const std::optional<std::string>& value) {
  if (!value) {
    Statement remove(db, "DELETE FROM sync_state WHERE key = ?1");
    remove.bind(1, key);
    return remove.run();
  }
  Statement put(db, "INSERT OR REPLACE INTO sync_state (key, value) VALUES (?1, ?2)");
  put.bind(1, key).bind(2, *value);
  return put.run();
}

// Device ids name directories: lower-case hex only.
bool is_device_id(std::string_view text) {
  return !text.empty() && text.size() <= 64 &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Picture ids name files: the editor makes them from letters, digits, - and _.
bool is_file_id(std::string_view text) {
  return !text.empty() && text.size() <= 128 && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_';
  });
}

bool is_canvas_id(std::string_view text) {
  return !text.empty() && text.size() <= 200 && text.find('\0') == std::string_view::npos;
}

std::string segment_name(std::int64_t seq) {
  char name[32];
  std::snprintf(name, sizeof name, "%012lld.json", static_cast<long long>(seq));
  return name;
}

// The sequence number of a segment's file name, or nothing for another file.
// Numbers past kMaxSeq are no device's (a second a segment would take 30
// years to reach it): such a stray name is ignored, never continued from.
std::optional<std::int64_t> segment_seq(const std::string& name) {
  if (name.size() != 17 || name.substr(12) != ".json") return std::nullopt;
  std::int64_t seq = 0;
  for (std::size_t i = 0; i < 12; ++i) {
    if (name[i] < '0' || name[i] > '9') return std::nullopt;
    seq = seq * 10 + (name[i] - '0');
  }
  return seq > 0 && seq <= kMaxSeq ? std::optional<std::int64_t>(seq) : std::nullopt;
}

// A snapshot's part <seq>.<part>.json, and the (seq, part) of such a name.
std::string part_name(std::int64_t seq, std::int64_t part) {
  char name[40];
  std::snprintf(name, sizeof name, "%012lld.%06lld.json", static_cast<long long>(seq), static_cast<long long>(part));
  return name;
}

std::optional<std::pair<std::int64_t, std::int64_t>> part_of(const std::string& name) {
  if (name.size() != 24 || name[12] != '.') return std::nullopt;
  auto seq = segment_seq(name.substr(0, 12) + ".json");
  auto part = segment_seq("000000" + name.substr(13, 6) + ".json");
  if (!seq || !part || name.substr(19) != ".json") return std::nullopt;
  return std::make_pair(*seq, *part);
}

// A segment, or a part of a snapshot when `part` > 0; `changes` are joined by commas.
std::string segment_text(std::string_view changes, const std::string& device, std::int64_t seq, std::int64_t part) {
  std::string text;
  text.reserve(changes.size() + 128);
  json::Writer out(text);
  out.begin_object().key("changes").begin_array();
  if (!changes.empty()) out.raw(changes);
  out.end_array().key("device").string(device).key("format").number(kSyncFormat);
  if (part > 0) out.key("part").number(part);
  out.key("seq").number(seq).end_object();
  return text;
}

// Files of the folder are read where they are, never through a link, and
// only when they are plain files: a pipe or a device there would hold the
// sync up for good.
Result<std::string> read_limited(const fs::path& path, std::size_t limit) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return fail("cannot read " + path.string() + ": " + std::strerror(errno));
  struct stat about {};
  if (::fstat(fd, &about) != 0 || !S_ISREG(about.st_mode)) {
    ::close(fd);
    return fail(path.string() + " is not a plain file");
  }
  auto size = static_cast<std::size_t>(about.st_size);
  if (size > limit) {
    ::close(fd);
    return fail(path.string() + " is larger than " + std::to_string(limit) + " bytes");
  }
  std::string text(size, '\0');
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::read(fd, text.data() + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (done != size) return fail("cannot read " + path.string());
  return text;
}

// The first link under the folder's skevo/ (or skevo/ itself as one): sync
// writes and removes files there, and a link would take that elsewhere.
std::optional<fs::path> link_in(const fs::path& root) {
  std::error_code ec;
  if (fs::is_symlink(fs::symlink_status(root, ec))) return root;
  for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end; !ec && it != end;
       it.increment(ec)) {
    if (it->is_symlink(ec)) return it->path();
  }
  return std::nullopt;
}

fs::path root_of(const std::string& folder) { return fs::path(folder) / "skevo"; }

// An element's identity and the two numbers of the merge rule.
struct ElementKey {
  std::string id;
  std::int64_t version = 0;
  std::int64_t nonce = 0;
};

std::optional<ElementKey> element_key(std::string_view element) {
  if (json::kind_of(element) != json::Kind::Object) return std::nullopt;
  auto object = json::Object::read(element);
  if (!object) return std::nullopt;
  auto id = object->find("id");
  if (!id) return std::nullopt;
  auto text = id->string();
  if (!text || text->empty()) return std::nullopt;
  ElementKey key{*text};
  if (auto version = object->find("version")) {
    auto number = version->number();
    if (!number) return std::nullopt;
    key.version = static_cast<std::int64_t>(*number);
  }
  if (auto nonce = object->find("versionNonce")) {
    auto number = nonce->number();
    if (!number) return std::nullopt;
    key.nonce = static_cast<std::int64_t>(*number);
  }
  return key;
}

// The editor's rule for two states of one element: the incoming one wins
// with a higher version, or the same version and a lower nonce.
bool incoming_wins(const ElementKey& incoming, const ElementKey& local) {
  return incoming.version > local.version || (incoming.version == local.version && incoming.nonce < local.nonce);
}

std::optional<std::string> image_file_id(std::string_view element) {
  auto object = json::Object::read(element);
  if (!object) return std::nullopt;
  auto type = object->find("type");
  auto file = object->find("fileId");
  if (!type || !file || type->string().value_or("") != "image") return std::nullopt;
  auto id = file->string();
  if (!id || !is_file_id(*id)) return std::nullopt;
  return *id;
}

// ---- writing this device's changes ----

struct Exported {
  std::vector<std::string> changes;  // canonical JSON objects
  std::vector<std::string> drawings;  // the drawing each change is of, or ""
  std::set<std::string> pictures;

  void add(std::string change, std::string drawing = {}) {
    changes.push_back(std::move(change));
    drawings.push_back(std::move(drawing));
  }
};

// The current value of each field, as canonical JSON.
std::map<std::string, std::string> field_values(const Statement& row) {
  auto text_or_null = [&](int column) {
    return row.column_type(column) == SQLITE_NULL ? std::string("null") : json::quote(row.column_text(column).value_or(""));
  };
  std::map<std::string, std::string> values;
  std::string app_state(row.column_text(4).value_or("null"));
  values["app_state"] = json::validate(app_state) ? std::string("null") : app_state;
  values["deleted_at"] = text_or_null(3);
  values["description"] = text_or_null(1);
  values["pinned"] = row.column_int(2) ? "true" : "false";
  values["title"] = json::quote(row.column_text(0).value_or(""));
  return values;
}

// What this device keeps of a drawing deleted for good: what it had seen of
// it (a change that holds more brings it back), whether the trash's age
// removed it, and its last state, which its snapshots carry.
Result<bool> keep_gone(Connection& db, const std::string& id, const std::string& seen, bool by_age, const std::string& content) {
  Statement keep(db, "INSERT OR REPLACE INTO sync_gone (canvas_id, seen, purge, content) VALUES (?1, ?2, ?3, ?4)");
  keep.bind(1, id).bind(2, seen).bind(3, std::int64_t{by_age ? 1 : 0});
  if (content.empty()) keep.bind_null(4);
  else keep.bind(4, content);
  return keep.run();
}

// What a device has seen of every device, as a deletion carries it: the
// newest segment of each device it has taken in (of itself, the newest it
// wrote). A change of a drawing that a device sent in a later segment than
// that was made after the deletion saw the drawing.
using SeenSeqs = std::map<std::string, std::int64_t>;

SeenSeqs read_seen(std::string_view text) {
  SeenSeqs out;
  if (text.empty() || json::validate(text)) return out;
  auto seen = json::Object::read(text);
  auto devices = seen ? seen->find("devices") : std::nullopt;
  if (!devices || devices->kind() != json::Kind::Object) return out;
  for (const auto& member : json::object_members(devices->text())) {
    out[member.key] = static_cast<std::int64_t>(json::Value(member.value).number().value_or(0));
  }
  return out;
}

std::string write_seen(const SeenSeqs& seen) {
  std::string text;
  json::Writer out(text);
  out.begin_object().key("devices").begin_object();
  for (const auto& [device, seq] : seen) out.key(device).number(seq);
  out.end_object().end_object();
  return text;
}

// This device's view, joined with `also` (a deletion it takes in) at the
// newest of each.
Result<std::string> seen_here(Connection& db, std::string_view also = {}) {
  SeenSeqs seen = read_seen(also);
  auto raise = [&seen](const std::string& device, std::int64_t seq) {
    auto& kept = seen[device];
    kept = std::max(kept, seq);
  };
  Statement peers(db, "SELECT device, applied_seq FROM sync_peers");
  while (peers.step() == Statement::Step::Row) raise(std::string(peers.column_text(0).value_or("")), peers.column_int(1));
  if (peers.error()) return fail(*peers.error());
  auto me = state_value(db, "device");
  auto next = state_value(db, "next_seq");
  if (!me || !next) return fail(!me ? me.error() : next.error());
  if (*me && *next) raise(**me, std::strtoll((*next)->c_str(), nullptr, 10) - 1);
  return write_seen(seen);
}

// Whether this device changed the drawing after a deletion that saw `seen`:
// a change of it not sent yet, or one sent in a segment the deletion had
// not taken in.
Result<bool> changed_since(Connection& db, const std::string& id, std::string_view seen_json) {
  SeenSeqs seen = read_seen(seen_json);
  for (const char* sql : {"SELECT 1 FROM sync_dirty WHERE canvas_id = ?1", "SELECT 1 FROM sync_edits WHERE canvas_id = ?1"}) {
    Statement pending(db, sql);
    pending.bind(1, id);
    if (pending.step() == Statement::Step::Row) return true;
  }
  Statement sent(db, "SELECT device, seq FROM sync_changed WHERE canvas_id = ?1");
  sent.bind(1, id);
  while (sent.step() == Statement::Step::Row) {
    auto it = seen.find(std::string(sent.column_text(0).value_or("")));
    if (sent.column_int(1) > (it == seen.end() ? 0 : it->second)) return true;
  }
  if (sent.error()) return fail(*sent.error());
  return false;
}

// Where a change comes from: the device, and the segment that carried it
// (in a snapshot, the segment that last carried a change of its drawing,
// when the snapshot names it).
struct Origin {
  std::string device;
  std::int64_t seq = 0;
};

// Whether a change was made after a deletion that saw `seen`.
bool change_is_newer(const Origin& origin, std::string_view seen_json) {
  SeenSeqs seen = read_seen(seen_json);
  auto it = seen.find(origin.device);
  return origin.seq > (it == seen.end() ? 0 : it->second);
}

// The change of a drawing (`row`: title, description, pinned, deleted_at,
// app_state, elements, created_at) since this device last sent it: the
// fields and elements that differ, or with `whole` all of them, each as it
// was last sent or taken in where it did not change since. Empty when
// nothing changed. What it sends is recorded as sent.
Result<std::string> change_of(Connection& db, const std::string& me, const std::string& id, Statement& row, bool whole,
                              std::set<std::string>& pictures) {
  // Fields that differ from what was last sent go with the stamp of their
  // change, or a new one when another program changed them.
  // A drawing to be sent whole (another device deleted it and this one kept
  // it) goes with every field and element, each as it was last sent or
  // taken in where it did not change since.
  auto values = field_values(row);
  struct Sent {
    std::string value, stamp, device;
  };
  std::map<std::string, Sent> sent;
  {
    Statement select(db, "SELECT field, value, stamp, device FROM sync_fields WHERE canvas_id = ?1");
    select.bind(1, id);
    while (select.step() == Statement::Step::Row) {
      sent[std::string(select.column_text(0).value_or(""))] = {std::string(select.column_text(1).value_or("")),
                                                               std::string(select.column_text(2).value_or("")),
                                                               std::string(select.column_text(3).value_or(""))};
    }
    if (select.error()) return fail(*select.error());
  }
  std::map<std::string, std::string> edited;
  {
    Statement select(db, "SELECT field, stamp FROM sync_edits WHERE canvas_id = ?1");
    select.bind(1, id);
    while (select.step() == Statement::Step::Row) {
      edited[std::string(select.column_text(0).value_or(""))] = std::string(select.column_text(1).value_or(""));
    }
    if (select.error()) return fail(*select.error());
    Statement clear(db, "DELETE FROM sync_edits WHERE canvas_id = ?1");
    clear.bind(1, id);
    if (auto done = clear.run(); !done) return fail(done.error());
  }
  std::string fields;
  json::Writer field_out(fields);
  Statement put_field(db,
                      "INSERT OR REPLACE INTO sync_fields (canvas_id, field, value, stamp, device) "
                      "VALUES (?1, ?2, ?3, ?4, ?5)");
  for (const char* name : kFields) {
    const std::string& value = values[name];
    auto it = sent.find(name);
    if (it != sent.end() && it->second.value == value) {
      if (!whole) continue;
      if (fields.empty()) field_out.begin_object();
      field_out.key(name).begin_object().key("device").string(it->second.device).key("stamp").string(it->second.stamp)
          .key("value").raw(value).end_object();
      continue;
    }
    std::string stamp;
    if (auto edit = edited.find(name); edit != edited.end() && is_stamp(edit->second)) {
      stamp = edit->second;
    } else {
      auto made = next_stamp(db);
      if (!made) return fail(made.error());
      stamp = *made;
    }
    if (fields.empty()) field_out.begin_object();
    field_out.key(name).begin_object().key("device").string(me).key("stamp").string(stamp).key("value").raw(value).end_object();
    put_field.reset();
    put_field.bind(1, id).bind(2, name).bind(3, value).bind(4, stamp).bind(5, me);
    if (auto done = put_field.run(); !done) return fail(done.error());
  }

  // Elements whose version or nonce differ from what was last sent.
  std::string elements;
  json::Writer element_out(elements);
  std::string_view stored = row.column_text(5).value_or("[]");
  if (!json::validate(stored) && json::kind_of(stored) == json::Kind::Array) {
    std::unordered_map<std::string, std::pair<std::int64_t, std::int64_t>> sent_elements;
    {
      Statement select(db, "SELECT element_id, version, nonce FROM sync_elements WHERE canvas_id = ?1");
      select.bind(1, id);
      while (select.step() == Statement::Step::Row) {
        sent_elements[std::string(select.column_text(0).value_or(""))] = {select.column_int(1), select.column_int(2)};
      }
      if (select.error()) return fail(*select.error());
    }
    Statement put_element(db,
                          "INSERT OR REPLACE INTO sync_elements (canvas_id, element_id, version, nonce) "
                          "VALUES (?1, ?2, ?3, ?4)");
    for (std::string_view element : json::array_values(stored)) {
      auto key = element_key(element);
      if (!key) continue;
      auto it = sent_elements.find(key->id);
      if (!whole && it != sent_elements.end() && it->second == std::make_pair(key->version, key->nonce)) continue;
      if (elements.empty()) element_out.begin_array();
      auto canonical = json::canonicalize(element);
      element_out.raw(canonical ? std::string_view(*canonical) : element);
      if (auto file = image_file_id(element)) pictures.insert(*file);
      put_element.reset();
      put_element.bind(1, id).bind(2, key->id).bind(3, key->version).bind(4, key->nonce);
      if (auto done = put_element.run(); !done) return fail(done.error());
    }
  }
  if (fields.empty() && elements.empty()) return std::string();
  if (elements.empty()) element_out.begin_array();
  element_out.end_array();
  if (fields.empty()) field_out.begin_object();
  field_out.end_object();
  std::string change;
  json::Writer(change).begin_object().key("created_at").string(row.column_text(6).value_or("")).key("elements").raw(elements)
      .key("fields").raw(fields).key("id").string(id).end_object();
  return change;
}

Result<bool> export_canvas(Connection& db, const std::string& me, const std::string& id, Exported& out) {
  Statement row(db,
                "SELECT title, description, pinned, deleted_at, app_state, elements, created_at FROM canvases "
                "WHERE id = ?1");
  row.bind(1, id);
  auto step = row.step();
  if (step == Statement::Step::Failed) return fail(*row.error());
  std::string now = now_timestamp();

  if (step == Statement::Step::Row) {
    // A drawing to be sent whole (another device deleted it and this one
    // kept it, or asked for it) goes with every field and element.
    Statement marked(db, "SELECT 1 FROM sync_whole WHERE canvas_id = ?1");
    marked.bind(1, id);
    bool whole = marked.step() == Statement::Step::Row;
    if (whole) {
      Statement clear(db, "DELETE FROM sync_whole WHERE canvas_id = ?1");
      clear.bind(1, id);
      if (auto done = clear.run(); !done) return done;
    }
    auto change = change_of(db, me, id, row, whole, out.pictures);
    if (!change) return fail(change.error());
    if (!change->empty()) out.add(std::move(*change), id);
    return true;
  }
  // Deleted for good: the other devices are told, once, with its last state
  // here (so that a device that keeps it, a copy of this database too,
  // loses nothing of it), what this device had seen of it (they keep it
  // where it changed since) and whether the trash's age removed it (they
  // keep it where it is not in the trash).
  std::string content;
  {
    Statement last(db,
                   "SELECT title, description, pinned, deleted_at, app_state, elements, created_at FROM sync_deleted "
                   "WHERE canvas_id = ?1");
    last.bind(1, id);
    if (last.step() == Statement::Step::Row) {
      auto whole = change_of(db, me, id, last, true, out.pictures);
      if (!whole) return fail(whole.error());
      content = std::move(*whole);
    }
  }
  auto seen = seen_here(db);
  if (!seen) return fail(seen.error());
  Statement purged(db, "SELECT 1 FROM sync_purged WHERE canvas_id = ?1");
  purged.bind(1, id);
  bool by_age = purged.step() == Statement::Step::Row;
  std::string change;
  json::Writer gone(change);
  gone.begin_object();
  if (!content.empty()) gone.key("content").raw(content);
  gone.key("gone").string(now).key("id").string(id).key("purge").boolean(by_age).key("seen").raw(*seen).end_object();
  out.add(std::move(change), id);
  if (auto done = keep_gone(db, id, *seen, by_age, content); !done) return done;
  for (const char* sql : {"DELETE FROM sync_fields WHERE canvas_id = ?1", "DELETE FROM sync_elements WHERE canvas_id = ?1",
                          "DELETE FROM sync_edits WHERE canvas_id = ?1", "DELETE FROM sync_purged WHERE canvas_id = ?1",
                          "DELETE FROM sync_deleted WHERE canvas_id = ?1"}) {
    Statement remove(db, sql);
    remove.bind(1, id);
    if (auto done = remove.run(); !done) return done;
  }
  return true;
}

// Writes the pictures the folder lacks, each read from the database in a
// step of its own.
Result<bool> send_pictures(const SyncDb& with_db, const fs::path& files_dir, const std::set<std::string>& ids) {
  for (const auto& id : ids) {
    fs::path path = files_dir / (id + ".json");
    std::error_code ec;
    if (fs::exists(path, ec)) continue;  // the same id is the same picture: written once
    std::string value;
    auto loaded = with_db([&](Connection& db) -> Result<bool> {
      auto answer = load_files(db, {id});
      if (!answer) return fail(answer.error());
      auto values = json::array_values(*answer);
      if (!values.empty()) value = std::string(values.front());
      return true;
    });
    if (!loaded) return loaded;
    if (value.empty()) continue;  // not stored here (yet)
    if (auto done = write_file_whole(path, value); !done) return done;
  }
  return true;
}

// ---- libraries ----

// A short fingerprint of canonical JSON, to tell whether it changed.
std::string fingerprint(std::string_view text) {
  unsigned char hash[16];
  crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(text.data()), text.size(), nullptr, 0);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char byte : hash) {
    out += kHex[byte >> 4];
    out += kHex[byte & 15];
  }
  return out;
}

// The personal library's items by id, as canonical JSON, in their order.
Result<std::vector<std::pair<std::string, std::string>>> personal_items(Connection& db) {
  auto items = get_user_library(db);
  if (!items) return fail(items.error());
  std::vector<std::pair<std::string, std::string>> out;
  for (std::string_view item : json::array_values(*items)) {
    auto object = json::Object::read(item);
    auto id = object ? object->find("id") : std::nullopt;
    auto text = id ? id->string() : Result<std::string>(fail(""));
    if (text && !text->empty()) out.emplace_back(*text, std::string(item));
  }
  return out;
}

Result<std::map<std::string, std::string>> sent_hashes(Connection& db, const char* kind) {
  std::map<std::string, std::string> hashes;
  Statement select(db, "SELECT id, hash FROM sync_items WHERE kind = ?1");
  select.bind(1, kind);
  while (select.step() == Statement::Step::Row) {
    hashes[std::string(select.column_text(0).value_or(""))] = std::string(select.column_text(1).value_or(""));
  }
  if (select.error()) return fail(*select.error());
  return hashes;
}

Result<bool> put_sync_item(Connection& db, const char* kind, const std::string& id, const std::string& hash,
                           const std::string& stamp, const std::string& device) {
  Statement put(db,
                "INSERT OR REPLACE INTO sync_items (kind, id, hash, stamp, device) VALUES (?1, ?2, ?3, ?4, ?5)");
  put.bind(1, kind).bind(2, id).bind(3, hash).bind(4, stamp).bind(5, device);
  return put.run();
}

// A change of a personal item or a saved library; `value` empty when gone.
std::string library_change(const char* kind, const std::string& id, const std::string& me, const std::string& now,
                           const std::string& value) {
  std::string change;
  json::Writer out(change);
  out.begin_object().key("device").string(me);
  if (value.empty()) out.key("gone").boolean(true);
  out.key(kind).string(id).key("stamp").string(now);
  if (!value.empty()) out.key("value").raw(value);
  out.end_object();
  return change;
}

// A saved library as canonical JSON, empty when there is none by that id.
Result<std::string> saved_library_value(Connection& db, const std::string& id) {
  Statement row(db, std::string("SELECT ") + kSavedLibraryColumns + " FROM libraries WHERE id = ?1");
  row.bind(1, id);
  if (row.step() != Statement::Step::Row) return std::string();
  auto library = row_to_saved_library(row);
  if (!library) return fail(library.error());
  std::string text;
  append_saved_library_json(text, *library);
  return json::canonicalize(text);
}

Result<bool> export_libraries(Connection& db, const std::string& me, std::vector<std::string>& changes) {
  std::vector<std::string> dirty;
  {
    Statement select(db, "SELECT id FROM sync_dirty_libraries");
    while (select.step() == Statement::Step::Row) dirty.emplace_back(select.column_text(0).value_or(""));
    if (select.error()) return fail(*select.error());
  }
  std::string now = now_timestamp();
  for (const auto& id : dirty) {
    if (id.empty()) {
      auto items = personal_items(db);
      if (!items) return fail(items.error());
      auto sent = sent_hashes(db, "item");
      if (!sent) return fail(sent.error());
      std::set<std::string> present;
      for (const auto& [item, value] : *items) {
        present.insert(item);
        std::string hash = fingerprint(value);
        auto it = sent->find(item);
        if (it != sent->end() && it->second == hash) continue;
        changes.push_back(library_change("item", item, me, now, value));
        if (auto done = put_sync_item(db, "item", item, hash, now, me); !done) return done;
      }
      for (const auto& [item, hash] : *sent) {
        if (hash.empty() || present.count(item)) continue;
        changes.push_back(library_change("item", item, me, now, ""));
        if (auto done = put_sync_item(db, "item", item, "", now, me); !done) return done;
      }
      continue;
    }
    auto stored = saved_library_value(db, id);
    if (!stored) continue;
    std::string value = std::move(*stored);
    auto sent = sent_hashes(db, "library");
    if (!sent) return fail(sent.error());
    auto it = sent->find(id);
    std::string hash = value.empty() ? "" : fingerprint(value);
    if (it == sent->end() ? value.empty() : it->second == hash) continue;
    changes.push_back(library_change("library", id, me, now, value));
    if (auto done = put_sync_item(db, "library", id, hash, now, me); !done) return done;
  }
  return db.exec("DELETE FROM sync_dirty_libraries");
}

// Whether an incoming change of `kind`/`id` at (stamp, device) is later than
// what this device has; records it as the latest when it is.
Result<bool> take_if_later(Connection& db, const char* kind, const std::string& id, const std::string& stamp,
                           const std::string& device, const std::string& hash) {
  Statement local(db, "SELECT stamp, device FROM sync_items WHERE kind = ?1 AND id = ?2");
  local.bind(1, kind).bind(2, id);
  if (local.step() == Statement::Step::Row) {
    auto mine = std::make_pair(std::string(local.column_text(0).value_or("")), std::string(local.column_text(1).value_or("")));
    if (std::make_pair(stamp, device) <= mine) return false;
  }
  if (auto done = put_sync_item(db, kind, id, hash, stamp, device); !done) return fail(done.error());
  return true;
}

// Applies a segment's library changes: the personal library is read and
// written once for all of its items. Answers how many changed something.
Result<std::int64_t> apply_library_changes(Connection& db, const std::vector<std::string_view>& changes,
                                           const SyncOptions& options) {
  std::int64_t applied = 0;
  std::optional<std::vector<std::pair<std::string, std::string>>> items;
  bool items_changed = false;
  // What the merge writes is not a change of this device's to send, unless
  // one was waiting already.
  auto waiting = [&db](const std::string& id) {
    Statement select(db, "SELECT 1 FROM sync_dirty_libraries WHERE id = ?1");
    select.bind(1, id);
    return select.step() == Statement::Step::Row;
  };
  auto settle = [&db](const std::string& id) {
    Statement remove(db, "DELETE FROM sync_dirty_libraries WHERE id = ?1");
    remove.bind(1, id);
    return remove.run();
  };
  bool personal_waiting = waiting("");
  for (std::string_view change : changes) {
    auto record = json::Object::read(change);
    std::string stamp = record->require("stamp")->string().value_or("");
    std::string device = record->require("device")->string().value_or("");
    auto value = record->find("value");
    std::string text = value ? std::string(value->text()) : std::string();
    if (auto item = record->find("item")) {
      std::string id = item->string().value_or("");
      auto later = take_if_later(db, "item", id, stamp, device, text.empty() ? "" : fingerprint(text));
      if (!later) return fail(later.error());
      if (!*later) continue;
      if (!items) {
        auto read = personal_items(db);
        if (!read) return fail(read.error());
        items = std::move(*read);
      }
      auto it = std::find_if(items->begin(), items->end(), [&](const auto& entry) { return entry.first == id; });
      if (text.empty()) {
        if (it == items->end()) continue;
        items->erase(it);
      } else if (it != items->end()) {
        it->second = text;
      } else {
        items->emplace_back(id, text);
      }
      items_changed = true;
      ++applied;
      continue;
    }
    std::string id = record->require("library")->string().value_or("");
    auto later = take_if_later(db, "library", id, stamp, device, text.empty() ? "" : fingerprint(text));
    if (!later) return fail(later.error());
    if (!*later) continue;
    bool library_waiting = waiting(id);
    if (text.empty()) {
      Statement remove(db, "DELETE FROM libraries WHERE id = ?1");
      remove.bind(1, id);
      if (auto done = remove.run(); !done) return fail(done.error());
    } else {
      auto library = saved_library_from_json(text);
      if (!library || library->id != id) {
        if (options.log) options.log("sync: saved library " + id + " skipped: " + (library ? "not the library named" : library.error()));
        continue;
      }
      Statement put(db, std::string("INSERT OR REPLACE INTO libraries (") + kSavedLibraryColumns +
                            ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)");
      put.bind(1, library->id).bind(2, library->name).bind(3, library->description).bind(4, library->authors);
      put.bind(5, library->source).bind(6, library->preview).bind(7, library->created).bind(8, library->updated);
      put.bind(9, std::int64_t{library->version}).bind(10, library->item_names).bind(11, library->items);
      if (library->fetched_at) put.bind(12, *library->fetched_at);
      else put.bind_null(12);
      if (auto done = put.run(); !done) return fail(done.error());
    }
    if (!library_waiting) {
      if (auto done = settle(id); !done) return fail(done.error());
    }
    ++applied;
  }
  if (items_changed) {
    std::string text;
    json::Writer list(text);
    list.begin_array();
    for (const auto& [id, value] : *items) list.raw(value);
    list.end_array();
    if (auto done = set_user_library(db, text); !done) return fail(done.error());
    if (!personal_waiting) {
      if (auto done = settle(""); !done) return fail(done.error());
    }
  }
  return applied;
}

// ---- taking in other devices' changes ----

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
};

// Checks a whole segment, or a part (numbered from 1) of a snapshot; any
// fault refuses all of it.
Result<Segment> check_segment(std::string_view raw, const std::string& device, std::int64_t seq, std::int64_t part,
                              bool& newer) {
  auto canonical = json::canonicalize(raw);
  if (!canonical) return fail("not JSON: " + canonical.error());
  Segment segment{device, seq, part, std::move(*canonical), {}, {}};
  auto object = json::Object::read(segment.text);
  if (!object) return fail(object.error());
  auto format = object->require("format");
  if (!format) return fail(format.error());
  auto version = format->int32();
  if (!version) return fail(json::member_error("format", version.error()));
  if (*version > kSyncFormat) {
    newer = true;
    return fail("written in format " + std::to_string(*version) + ", newer than this version reads (" +
                std::to_string(kSyncFormat) + ")");
  }
  auto author = object->require("device");
  if (!author || author->string().value_or("") != device) return fail("not written by device " + device);
  auto number = object->require("seq");
  if (!number || number->number().value_or(-1) != static_cast<double>(seq)) return fail("its number is not its name's");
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
    auto item = record->find("item");
    auto library = record->find("library");
    if (item || library) {
      auto id = item ? item : library;
      if (!id->string() || id->string()->empty()) return fail("a library change without an id");
      auto stamp = record->require("stamp");
      auto device = record->require("device");
      if (!stamp || !stamp->string() || !device || !device->string()) return fail("a library change without its time and device");
      auto value = record->find("value");
      auto gone = record->find("gone");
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
      if (!gone->string()) return fail("a change: " + json::member_error("gone", "expected a string"));
      auto seen = record->find("seen");
      if (seen && seen->kind() != json::Kind::Object) return fail("a change: " + json::member_error("seen", "expected an object"));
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
  auto raw = read_limited(path, kMaxSyncFileBytes);
  if (!raw) return fail(raw.error());
  return check_segment(*raw, device, seq, 0, newer);
}

// A field's value as this device would write it, or nothing when it has the
// wrong type for the field.
std::optional<std::string> field_value(const std::string& name, const json::Value& value) {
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
  auto text = value.string_or_null();  // deleted_at, description
  if (!text) return std::nullopt;
  return *text ? json::quote(**text) : std::string("null");
}

// A stamp more than a day ahead of this device's clock, kept for the sync
// state to name (it shows while the stamp is still that far ahead).
Result<bool> note_clock_ahead(Connection& db, const std::string& device, const std::string& stamp) {
  if (!is_device_id(device)) return true;
  auto kept = state_value(db, "clock_ahead");
  if (!kept) return fail(kept.error());
  if (*kept) {
    auto old = json::Object::read(**kept);
    auto old_stamp = old ? old->find("stamp") : std::nullopt;
    if (old_stamp && old_stamp->string().value_or("") >= stamp) return true;
  }
  std::string text;
  json::Writer(text).begin_object().key("device").string(device).key("stamp").string(stamp).end_object();
  return set_state_value(db, "clock_ahead", text);
}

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
    auto newer = seen.empty() ? Result<bool>(false) : changed_since(db, id, seen);
    if (!newer) return fail(newer.error());
    if (by_age ? !trashed || *newer : *newer) {
      // Kept: the deleting device's last state goes in first, so that
      // nothing of it is lost.
      if (auto last = content.empty() ? std::nullopt : std::optional(json::Object::read(content)); last && *last) {
        MergeOutcome merged;
        if (auto done = merge_change(db, id, **last, origin, options, merged); !done) return done;
      }
      if (!by_age && !trashed) {
        Statement trash(db, "UPDATE canvases SET deleted_at = ?1 WHERE id = ?2");
        trash.bind(1, now_timestamp()).bind(2, id);
        if (auto done = trash.run(); !done) return done;
      }
      if (!by_age) outcome.kept.push_back({id, title, origin.device});
      outcome.changed = true;
      outcome.resend = true;
      return send_whole_again(db, id);
    }
    // Deleted here too, keeping its last state for this device's snapshots.
    auto me = state_value(db, "device");
    if (!me) return fail(me.error());
    Statement last(db,
                   "SELECT title, description, pinned, deleted_at, app_state, elements, created_at FROM canvases "
                   "WHERE id = ?1");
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
  if (!seen.empty()) {
    if (auto done = keep_gone(db, id, seen, by_age, content); !done) return done;
  }
  for (const char* sql : {"DELETE FROM sync_fields WHERE canvas_id = ?1", "DELETE FROM sync_elements WHERE canvas_id = ?1",
                          "DELETE FROM sync_edits WHERE canvas_id = ?1", "DELETE FROM sync_deleted WHERE canvas_id = ?1"}) {
    Statement remove(db, sql);
    remove.bind(1, id);
    if (auto done = remove.run(); !done) return done;
  }
  return true;
}

Result<bool> merge_change(Connection& db, const std::string& id, const json::Object& record, const Origin& origin,
                          const SyncOptions& options, MergeOutcome& outcome) {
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
    if (gone.step() != Statement::Step::Row || !change_is_newer(origin, gone.column_text(0).value_or(""))) return true;
    std::string last(gone.column_type(1) == SQLITE_NULL ? "" : gone.column_text(1).value_or(""));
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
    auto parts = json::Object::read(field->text());
    if (!parts) continue;
    auto value = parts->find("value");
    auto stamp = parts->find("stamp");
    auto device = parts->find("device");
    if (!value || !stamp || !device || !stamp->string() || !device->string()) {
      if (options.log) options.log("sync: drawing " + id + ": field " + name + " skipped: malformed");
      continue;
    }
    auto normalized = field_value(name, *value);
    if (!normalized) {
      if (options.log) options.log("sync: drawing " + id + ": field " + name + " skipped: wrong type");
      continue;
    }
    std::string when = *stamp->string();
    std::string who = *device->string();
    auto ahead = observe_stamp(db, when);
    if (!ahead) return fail(ahead.error());
    if (*ahead) {
      if (auto noted = note_clock_ahead(db, who, when); !noted) return noted;
    }
    Statement local(db, "SELECT stamp, device FROM sync_fields WHERE canvas_id = ?1 AND field = ?2");
    local.bind(1, id).bind(2, name);
    if (local.step() == Statement::Step::Row) {
      auto mine = std::make_pair(std::string(local.column_text(0).value_or("")), std::string(local.column_text(1).value_or("")));
      if (std::make_pair(when, who) <= mine) continue;
    }
    // A change made here and not sent yet is compared by its own stamp.
    Statement pending(db, "SELECT stamp FROM sync_edits WHERE canvas_id = ?1 AND field = ?2");
    pending.bind(1, id).bind(2, name);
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
    put.bind(1, id).bind(2, name).bind(3, *normalized).bind(4, when).bind(5, who);
    if (auto done = put.run(); !done) return done;
    if (std::string_view(name) == "title") title_changed = true;
    changed = true;
  }

  // Elements: each one by the editor's rule; the others stay as they are.
  std::vector<std::string> merged;
  std::unordered_map<std::string, std::size_t> position;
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
    std::string_view element = *checked ? std::string_view(**checked) : sent;
    auto key = element_key(element);
    if (!key) {
      if (options.log) options.log("sync: drawing " + id + ": an element without id, version or nonce skipped");
      continue;
    }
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
    put_element.bind(1, id).bind(2, key->id).bind(3, key->version).bind(4, key->nonce);
    if (auto done = put_element.run(); !done) return done;
    elements_changed = true;
  }
  if (elements_changed) {
    // The editor orders elements by their fractional `index`; two with the
    // same index (or none) go by id, so that every device ends in one order.
    auto order_of = [](const std::string& element) {
      auto object = json::Object::read(element);
      auto index = object ? object->find("index") : std::nullopt;
      auto id = object ? object->find("id") : std::nullopt;
      return std::make_pair(index ? index->string().value_or("") : std::string(), id ? id->string().value_or("") : std::string());
    };
    std::vector<std::pair<std::pair<std::string, std::string>, std::string>> keyed;
    keyed.reserve(merged.size());
    for (auto& element : merged) keyed.emplace_back(order_of(element), std::move(element));
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    std::string text;
    json::Writer list(text);
    list.begin_array();
    for (const auto& [order, element] : keyed) list.raw(element);
    list.end_array();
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
  id = record->require("id")->string().value_or("");
  Statement waiting(db, "SELECT 1 FROM sync_dirty WHERE canvas_id = ?1");
  waiting.bind(1, id);
  bool was_waiting = waiting.step() == Statement::Step::Row;
  // In a snapshot, a drawing names the segment that last carried a change
  // of it; a segment carries its own changes.
  Origin origin{segment.device, segment.seq};
  if (segment.part > 0) {
    auto changed = record->find("changed");
    origin.seq = changed ? static_cast<std::int64_t>(changed->number().value_or(0)) : 0;
  }
  if (auto done = merge_change(db, id, *record, origin, options, outcome); !done) return done;
  if (was_waiting || outcome.resend) return true;
  Statement settle(db, "DELETE FROM sync_dirty WHERE canvas_id = ?1");
  settle.bind(1, id);
  return settle.run();
}

// Pictures that drawings use and this database lacks, from the folder: the
// files are read between the steps on the database.
Result<bool> fetch_missing_pictures(const SyncDb& with_db, const fs::path& files_dir, const SyncOptions& options) {
  std::vector<std::string> wanted;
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
    if (!is_file_id(id)) continue;
    fs::path path = files_dir / (id + ".json");
    std::error_code ec;
    if (!fs::exists(path, ec)) continue;  // not there yet
    auto text = read_limited(path, kMaxImageBytes * 2);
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

// ---- snapshots ----
//
// A device's whole state now and then, so that a device new to the folder
// reads one snapshot and the segments after it instead of the whole history,
// and the segments it covers can go. <device>/snapshot/<seq>.json lists the
// parts <seq>.<part>.json with the fingerprint and size of each; it covers
// the device's segments up to <seq> and is written after its parts, and a
// reader takes it only once every part has arrived whole.

// What this device has in its own directory of the folder.
struct OwnFiles {
  std::vector<std::int64_t> segments;  // sorted
  std::int64_t snapshot = 0;           // the newest snapshot's seq, 0 for none
  std::uintmax_t snapshot_bytes = 0;   // the size of its parts
  std::int64_t segments_since = 0;     // segments past it, and their size
  std::uintmax_t bytes_since = 0;
};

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

// A snapshot of another device, as its list names it.
struct SnapshotList {
  std::int64_t seq = 0;
  std::vector<std::pair<std::string, std::uintmax_t>> parts;  // fingerprint, size
};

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
  for (std::string_view change : segment.drawings) {
    std::string id;
    MergeOutcome outcome;
    if (auto done = apply_change(db, change, segment, options, id, outcome); !done) return done;
    for (auto& kept : outcome.kept) counts.kept.push_back(std::move(kept));
    if (outcome.resend || outcome.ask) counts.resent = true;
    if (!outcome.changed) continue;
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

// What this copy knows of its own id, read in the step that checks it.
struct Claim {
  std::string me;
  std::string instance;            // written into device.json
  std::optional<std::int64_t> last;  // the newest segment number it gave out
};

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

// A file of another device that the run waits at.
struct Wait {
  std::string device;
  std::string file;
  std::string reason;
};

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

// Whether this device's device.json names its instance (one written by an
// earlier release does not).
bool device_json_names(const fs::path& mine, const std::string& instance) {
  auto text = read_limited(mine / "device.json", 64 * 1024);
  return text && text->find("\"instance\":\"" + instance + "\"") != std::string::npos;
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

}  // namespace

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
  std::string made = random_device_id();
  if (auto done = set_state_value(db, "device", made); !done) return fail(done.error());
  return made;
}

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

    // Rewritten only with changes, so that an idle device gives the engine nothing to carry.
    if (counts.written > 0 || !fs::exists(mine / "device.json", ec) || !device_json_names(mine, claim.instance)) {
      std::string about;
      json::Writer(about).begin_object().key("device").string(me).key("format").number(kSyncFormat)
          .key("instance").string(claim.instance).key("last_sync").string(now_timestamp()).key("name").string(options.device_name).end_object();
      if (auto done = write_file_whole(mine / "device.json", about); !done) return fail(done.error());
    }
  return true;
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

void set_sync_random_for_tests(std::optional<std::uint64_t> seed) {
  std::lock_guard lock(random_mutex);
  if (seed) seeded_random.emplace(*seed);
  else seeded_random.reset();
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

}  // namespace skevo
