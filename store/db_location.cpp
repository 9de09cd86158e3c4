#include "store/db_location.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "store/backups.hpp"
#include "store/clock.hpp"
#include "store/data_dir.hpp"
#include "store/json.hpp"
#include "store/json_reader.hpp"
#include "store/legacy_import.hpp"
#include "store/text.hpp"
#include "store/trash.hpp"

namespace fs = std::filesystem;

namespace skevo {
namespace {

Result<std::string> read_file(const fs::path& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return fail(std::strerror(errno));
  std::string text;
  char chunk[65536];
  std::size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, n);
  int err = std::ferror(f) ? errno : 0;
  std::fclose(f);
  if (err) return fail(std::strerror(err));
  return text;
}

// The whole file is replaced: written beside it, then renamed over it.
Result<bool> write_file(const fs::path& path, const std::string& text) {
  fs::path temp = path;
  temp += ".tmp";
  std::FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f) return fail(std::strerror(errno));
  bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  int err = written ? 0 : errno;
  if (std::fflush(f) != 0 && !err) err = errno;
  if (std::fclose(f) != 0 && !err) err = errno;
  if (err || !written) {
    std::remove(temp.c_str());
    return fail(std::strerror(err ? err : EIO));
  }
  std::error_code ec;
  fs::rename(temp, path, ec);
  if (ec) {
    std::remove(temp.c_str());
    return fail(ec.message());
  }
  return true;
}

// The tolerant read of start-up and get_db_info: anything wrong is "none".
std::optional<std::string> configured_location() {
  fs::path path = config_file_path();
  std::error_code ec;
  if (!fs::exists(path, ec) || ec) return std::nullopt;
  auto text = read_file(path);
  auto config = parse_db_config(text ? *text : std::string());
  if (!config) return std::nullopt;
  return config->local_path;
}

// After a configured file failed at start-up: forget it, if the file still
// parses and names one. Errors here are ignored.
void reset_configured_location() {
  fs::path path = config_file_path();
  auto text = read_file(path);
  if (!text) return;
  auto config = parse_db_config(*text);
  if (!config || !config->local_path) return;
  (void)write_file(path, format_db_config(DbConfig{}));
}

std::string path_text(const fs::path& path) { return path.string(); }

// What each run does once its database is open: the trash lets go of what it
// kept long enough, and a copy is made if the last is a day old.
void start_run(Connection& db, const std::string& path) {
  if (auto purged = purge_trash(db, clock_now()); !purged) {
    std::fprintf(stderr, "warning: could not empty old drawings from the trash: %s\n", purged.error().c_str());
  }
  if (auto copied = back_up_if_due(db, path, backups_dir()); !copied) {
    std::fprintf(stderr, "warning: %s\n", copied.error().c_str());
  }
}

void append_db_info(std::string& out, const std::optional<std::string>& local_path, const std::string& current,
                    bool is_default) {
  out += "{\"local_path\":";
  if (local_path) json::append_string(out, *local_path);
  else out += "null";
  out += ",\"current_path\":";
  json::append_string(out, current);
  out += is_default ? ",\"is_default\":true}" : ",\"is_default\":false}";
}

}  // namespace

fs::path config_file_path() { return resolve_data_dir() / kDbConfigFile; }

fs::path default_db_path() { return ensure_data_dir() / kDefaultDbFile; }

Result<DbConfig> db_config_from_json(std::string_view valid) {
  auto object = json::Object::read(valid);
  if (!object) return fail(object.error());
  if (auto repeated = object->repeated()) return fail(*repeated);
  DbConfig config;
  if (auto value = object->find("local_path")) {
    auto path = value->string_or_null();
    if (!path) return fail(json::member_error("local_path", path.error()));
    config.local_path = std::move(*path);
  }
  return config;
}

Result<DbConfig> parse_db_config(std::string_view text) {
  auto canonical = json::canonicalize(text);
  if (!canonical) return fail(canonical.error());
  return db_config_from_json(*canonical);
}

std::string format_db_config(const DbConfig& config) {
  std::string out = "{\n  \"local_path\": ";
  if (config.local_path) json::append_string(out, *config.local_path);
  else out += "null";
  out += "\n}";
  return out;
}

Result<OpenedDatabase> open_startup_database() {
  auto local_path = configured_location();
  if (local_path && !is_blank(*local_path)) {
    std::string target(trim_unicode_ws(*local_path));
    auto opened = open_database_timed(target);
    if (opened) {
      import_legacy_libraries(*opened, resolve_data_dir());
      start_run(*opened, target);
      return OpenedDatabase{std::move(*opened), target};
    }
    std::fprintf(stderr, "warning: configured database at %s is unavailable (%s); falling back to the default location\n",
                 target.c_str(), opened.error().c_str());
    reset_configured_location();
  }
  fs::path path = default_db_path();
  auto opened = open_database(path_text(path));
  if (!opened) return fail("failed to open database in default location " + path.string() + ": " + opened.error());
  import_legacy_libraries(*opened, resolve_data_dir());
  start_run(*opened, path_text(path));
  return OpenedDatabase{std::move(*opened), path_text(path)};
}

Answer get_db_config() {
  fs::path path = config_file_path();
  std::error_code ec;
  if (!fs::exists(path, ec)) return std::string("{\"local_path\":null}");
  auto text = read_file(path);
  if (!text) return fail(text.error());
  auto config = parse_db_config(*text);
  if (!config) return fail(config.error());
  std::string out = "{\"local_path\":";
  if (config->local_path) json::append_string(out, *config->local_path);
  else out += "null";
  out += '}';
  return out;
}

Answer get_db_info(DbState& state) {
  auto local_path = configured_location();
  std::string current;
  {
    auto path = state.current_path.lock();
    current = *path;
  }
  bool is_default = !local_path || current == path_text(default_db_path());
  std::string out;
  append_db_info(out, local_path, current, is_default);
  return out;
}

Answer set_db_config(DbState& state, const DbConfig& config) {
  bool use_default = !config.local_path || is_blank(*config.local_path);
  std::string new_path =
      use_default ? path_text(default_db_path()) : std::string(trim_unicode_ws(*config.local_path));
  // The setting names a file on disk. SQLite would also take ":memory:", a
  // "file:" URI or a path relative to wherever the app was started, and the
  // next start would then open an empty or a different store.
  if (!use_default) {
    std::error_code ec;
    bool named_file = fs::path(new_path).is_absolute() && new_path.rfind("file:", 0) != 0 &&
                      !fs::is_directory(new_path, ec) && fs::path(new_path).has_filename();
    if (!named_file) return fail("the database location must be an absolute path to a file: " + new_path);
  }
  auto opened = use_default ? open_database(new_path) : open_database_timed(new_path);
  if (!opened) return fail(opened.error());
  import_legacy_libraries(*opened, resolve_data_dir());

  // Failures from here on drop `opened`, which closes the new connection.
  fs::path config_path = config_file_path();
  std::error_code ec;
  fs::create_directories(config_path.parent_path(), ec);
  if (ec) return fail(ec.message());
  if (auto written = write_file(config_path, format_db_config(config)); !written) return fail(written.error());

  auto connection = state.connection.lock();
  {
    std::string old_path = *state.current_path.lock();
    auto copied = back_up(*connection, old_path, backups_dir());
    if (!copied) return fail("could not back up " + old_path + " before switching: " + copied.error());
  }
  *connection = std::move(*opened);  // the old connection closes here

  auto current = state.current_path.lock();
  *current = new_path;

  bool is_default = use_default || new_path == path_text(default_db_path());
  std::string out;
  append_db_info(out, config.local_path, new_path, is_default);
  return out;
}

}  // namespace skevo
