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

// The folder's format: names of its files, reading them as outside input,
// the state a device keeps of the folder, and an element's merge key.


// Device ids and element nonces: from the system's randomness, or from a
// seeded sequence where a test replays a run.
namespace {
std::mutex random_mutex;
std::optional<std::mt19937_64> seeded_random;
}  // namespace

std::uint64_t random_number() {
  std::lock_guard lock(random_mutex);
  if (seeded_random) return (*seeded_random)();
  std::random_device source;
  return (static_cast<std::uint64_t>(source()) << 32) | source();
}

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

}  // namespace skevo::sync_detail

namespace skevo {

using namespace sync_detail;

void set_sync_random_for_tests(std::optional<std::uint64_t> seed) {
  std::lock_guard lock(random_mutex);
  if (seed) seeded_random.emplace(*seed);
  else seeded_random.reset();
}

}  // namespace skevo
