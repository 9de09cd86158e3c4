#include "store/db_location.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "store/backups.hpp"
#include "store/clock.hpp"
#include "store/data_dir.hpp"
#include "store/json.hpp"
#include "store/json_writer.hpp"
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

std::string path_text(const fs::path& path) { return path.string(); }

// What each run does once its database is open: the trash lets go of what it
// kept long enough. (The daily copy is the shell's, beside the commands.)
void start_run(Connection& db) {
  if (auto purged = purge_trash(db, clock_now()); !purged) {
    std::fprintf(stderr, "warning: could not empty old drawings from the trash: %s\n", purged.error().c_str());
  }
}

void append_db_info(std::string& text, const std::optional<std::string>& local_path, const std::string& current,
                    bool is_default, const DbStatus& status) {
  json::Writer out(text);
  out.begin_object();
  out.key("local_path").string_or_null(local_path);
  out.key("current_path").string(current);
  out.key("is_default").boolean(is_default);
  out.key("problem").string_or_null(status.problem);
  out.key("read_only").string_or_null(status.read_only);
  out.key("warnings").begin_array();
  for (const auto* warning : {&status.data_dir_warning, &status.location_warning, &status.backup_warning}) {
    if (*warning) out.string(**warning);
  }
  out.end_array().end_object();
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

namespace {

// The file opened for reading and writing, or, where only writing fails (a
// read-only place, a full disk), for reading, with the reason in `status`.
// Whether an open failed for want of writing (and not, say, for a lock
// another process holds or a file that is not a database).
bool writing_failed(const std::string& error) {
  for (const char* sign : {"readonly", "cannot be written", "disk is full", "unable to open database file",
                           "disk I/O error"}) {
    if (error.find(sign) != std::string::npos) return true;
  }
  return false;
}

Result<Connection> open_for_run(const std::string& path, bool timed, DbStatus& status) {
  auto opened = timed ? open_database_timed(path) : open_database(path);
  if (opened) return opened;
  std::error_code ec;
  if (!writing_failed(opened.error()) || !fs::is_regular_file(path, ec)) return opened;
  auto reading = open_database_read_only(path);
  if (!reading) return opened;
  status.read_only = "Changes are not saved: the database " + path + " can only be read (" + opened.error() +
                     "). Drawings can still be viewed and exported.";
  std::fprintf(stderr, "warning: %s\n", status.read_only->c_str());
  return reading;
}

// Nothing to work on: the app says so and offers another file. The file
// itself is left as it is.
OpenedDatabase problem_database(std::string path, const std::string& reason, DbStatus status) {
  status.problem = "Skevo cannot open its database " + path + ": " + reason;
  std::fprintf(stderr, "error: %s\n", status.problem->c_str());
  sqlite3* raw = nullptr;
  sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY, nullptr);
  return OpenedDatabase{Connection(raw), std::move(path), std::move(status)};
}

}  // namespace

Result<OpenedDatabase> open_startup_database(const std::optional<std::string>& chosen) {
  DbStatus status;
  if (chosen) {
    // A file named for this run is that file or nothing: falling back to
    // another would put the user's work where they did not ask for it.
    std::error_code ec;
    std::string target = path_text(fs::absolute(fs::path(*chosen), ec));
    if (ec || is_blank(*chosen)) return problem_database(*chosen, "not a usable path", std::move(status));
    if (!fs::is_directory(fs::path(target).parent_path(), ec)) {
      return problem_database(target, "its folder does not exist", std::move(status));
    }
    auto opened = open_for_run(target, true, status);
    if (!opened) return problem_database(target, opened.error(), std::move(status));
    if (!status.read_only) {
      import_legacy_libraries(*opened, resolve_data_dir());
      start_run(*opened);
    }
    status.data_dir_warning = data_dir_warning();
    return OpenedDatabase{std::move(*opened), target, std::move(status)};
  }
  auto local_path = configured_location();
  if (local_path && !is_blank(*local_path)) {
    std::string target(trim_unicode_ws(*local_path));
    // A folder that is not there (a drive not mounted) is never made at
    // start-up: the file is tried again next time, and this run uses the
    // default. The setting stays; only the user changes it.
    std::error_code ec;
    fs::path folder = fs::path(target).parent_path();
    std::optional<std::string> reason;
    if (!fs::is_directory(folder, ec)) {
      reason = "its folder " + folder.string() + " does not exist";
    } else {
      auto opened = open_for_run(target, true, status);
      if (opened) {
        if (!status.read_only) {
          import_legacy_libraries(*opened, resolve_data_dir());
          start_run(*opened);
        }
        status.data_dir_warning = data_dir_warning();
        return OpenedDatabase{std::move(*opened), target, std::move(status)};
      }
      reason = opened.error();
    }
    std::fprintf(stderr, "warning: configured database at %s is unavailable (%s); falling back to the default location\n",
                 target.c_str(), reason->c_str());
    status.location_warning = "The database " + target + " could not be used (" + *reason +
                              "). Drawings are kept in the default database for this run; " + target +
                              " is tried again at the next start.";
  }
  fs::path path = default_db_path();
  status.data_dir_warning = data_dir_warning();
  auto opened = open_for_run(path_text(path), false, status);
  if (!opened) return problem_database(path_text(path), opened.error(), std::move(status));
  if (!status.read_only) {
    import_legacy_libraries(*opened, resolve_data_dir());
    start_run(*opened);
  }
  return OpenedDatabase{std::move(*opened), path_text(path), std::move(status)};
}

Answer get_db_config() {
  fs::path path = config_file_path();
  std::error_code ec;
  std::optional<std::string> local_path;
  if (fs::exists(path, ec)) {
    auto text = read_file(path);
    if (!text) return fail(text.error());
    auto config = parse_db_config(*text);
    if (!config) return fail(config.error());
    local_path = config->local_path;
  }
  std::string text;
  json::Writer(text).begin_object().key("local_path").string_or_null(local_path).end_object();
  return text;
}

Answer get_db_info(DbState& state) {
  auto local_path = configured_location();
  std::string current;
  {
    auto path = state.current_path.lock();
    current = *path;
  }
  bool is_default = !local_path || current == path_text(default_db_path());
  DbStatus status = *state.status.lock();
  std::string out;
  append_db_info(out, local_path, current, is_default, status);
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
  // The file switched from is copied first; only then is the choice stored.
  auto connection = state.connection.lock();
  if (!state.status.lock()->problem) {
    std::string old_path = *state.current_path.lock();
    auto copied = back_up(*connection, old_path, backups_dir());
    if (!copied) return fail("could not back up " + old_path + " before switching: " + copied.error());
  }
  fs::path config_path = config_file_path();
  std::error_code ec;
  fs::create_directories(config_path.parent_path(), ec);
  if (ec) return fail(ec.message());
  if (auto written = write_file(config_path, format_db_config(config)); !written) return fail(written.error());

  *connection = std::move(*opened);  // the old connection closes here

  auto current = state.current_path.lock();
  *current = new_path;
  auto status = state.status.lock();
  status->problem.reset();
  status->read_only.reset();
  status->location_warning.reset();
  status->backup_warning.reset();

  bool is_default = use_default || new_path == path_text(default_db_path());
  std::string out;
  append_db_info(out, config.local_path, new_path, is_default, *status);
  return out;
}

}  // namespace skevo
