#include "host/services.hpp"

#include <sys/stat.h>

#include <array>
#include <fstream>
#include <map>
#include <sstream>

#include "host/link_rules.hpp"
#include "store/json.hpp"
#include "store/text.hpp"

namespace fs = std::filesystem;

namespace skevo {
namespace {

struct Grant {
  std::string_view service;
  std::vector<std::string_view> commands;
};

// The permission set of the main window; nothing else is reachable.
const std::vector<Grant>& grants() {
  static const std::vector<Grant> table = {
      {"dialog", {"message", "open", "save"}},
      {"fs",
       {"exists", "read_dir", "read_file", "read_text_file", "read_text_file_lines", "read_text_file_lines_next",
        "write_text_file", "write_file"}},
      {"notification",
       {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active", "get_pending",
        "is_permission_granted", "list_channels", "notify", "permission_state", "register_action_types",
        "register_listener", "remove_active", "request_permission", "show"}},
      {"process", {"exit", "restart"}},
      {"opener", {"open_url"}},
      {"updater", {"check", "download", "download_and_install", "install"}},
  };
  return table;
}

// Arguments of a service call, by key.
class Args {
 public:
  static Result<Args> parse(std::string_view text) {
    auto fields = json::parse_fields(text.empty() ? std::string_view("{}") : text);
    if (!fields) return fail("invalid arguments: " + fields.error());
    Args args;
    for (const auto& field : fields->members) args.values_[field.key] = std::string(fields->json(field));
    return args;
  }

  Result<std::string> text(const std::string& key) const {
    auto it = values_.find(key);
    if (it == values_.end()) return fail("missing argument `" + key + "`");
    if (json::kind_of(it->second) != json::Kind::String) return fail("argument `" + key + "` must be a string");
    return json::unescape_string(it->second);
  }

  std::optional<std::string> optional_text(const std::string& key) const {
    auto value = text(key);
    return value ? std::optional<std::string>(*value) : std::nullopt;
  }

  std::optional<std::string_view> raw(const std::string& key) const {
    auto it = values_.find(key);
    return it == values_.end() ? std::nullopt : std::optional<std::string_view>(it->second);
  }

 private:
  std::map<std::string, std::string> values_;
};

Result<std::string> read_whole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("cannot read " + path.string());
  std::ostringstream s;
  s << in.rdbuf();
  if (in.bad()) return fail("cannot read " + path.string());
  return s.str();
}

Result<bool> write_whole(const fs::path& path, std::string_view data) {
  fs::path temp = path;
  temp += ".skevo-partial";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    out.flush();
    if (!out) {
      std::error_code ec;
      fs::remove(temp, ec);
      return fail("cannot write " + path.string());
    }
  }
  std::error_code ec;
  fs::rename(temp, path, ec);  // the old file stays whole until the new one is
  if (ec) {
    fs::remove(temp, ec);
    return fail("cannot write " + path.string());
  }
  return true;
}

// A JSON array of byte values, as the page sends binary data.
Result<std::string> bytes_of(std::string_view array) {
  if (json::kind_of(array) != json::Kind::Array) return fail("argument `data` must be an array of bytes");
  std::string out;
  for (std::string_view value : json::array_values(array)) {
    int byte = -1;
    if (json::kind_of(value) == json::Kind::Number && value.find_first_of(".eE-") == std::string_view::npos &&
        value.size() <= 3) {
      byte = std::stoi(std::string(value));
    }
    if (byte < 0 || byte > 255) return fail("argument `data` must be an array of bytes");
    out += static_cast<char>(byte);
  }
  return out;
}

std::string json_bytes(std::string_view data) {
  std::string out = "[";
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (i) out += ',';
    out += std::to_string(static_cast<unsigned char>(data[i]));
  }
  return out + "]";
}

// The first filter of a dialog call: {"filters":[{"name":..,"extensions":[..]}]}.
void read_filter(const Args& args, FileDialogOptions& options) {
  auto filters = args.raw("filters");
  if (!filters || json::kind_of(*filters) != json::Kind::Array) return;
  auto list = json::array_values(*filters);
  if (list.empty() || json::kind_of(list[0]) != json::Kind::Object) return;
  for (const auto& member : json::object_members(list[0])) {
    if (member.key == "name" && json::kind_of(member.value) == json::Kind::String) {
      options.filter_name = json::unescape_string(member.value);
    }
    if (member.key == "extensions" && json::kind_of(member.value) == json::Kind::Array) {
      for (std::string_view ext : json::array_values(member.value)) {
        if (json::kind_of(ext) == json::Kind::String) options.extensions.push_back(json::unescape_string(ext));
      }
    }
  }
}

}  // namespace

bool service_command_allowed(std::string_view service, std::string_view command) {
  for (const auto& grant : grants()) {
    if (grant.service != service) continue;
    for (auto allowed : grant.commands) {
      if (allowed == command) return true;
    }
  }
  return false;
}

void FileScope::allow_read(const fs::path& path) {
  std::lock_guard lock(mutex_);
  read_.insert(path.lexically_normal().string());
}

void FileScope::allow_write(const fs::path& path) {
  std::lock_guard lock(mutex_);
  write_.insert(path.lexically_normal().string());
  read_.insert(path.lexically_normal().string());  // what was written may be read back
}

Result<fs::path> FileScope::check(std::string_view text, const std::set<std::string>& granted) const {
  if (!is_valid_utf8(text) || text.find('\0') != std::string_view::npos) return fail("refused: not a valid path");
  fs::path path(text);
  if (!path.is_absolute()) return fail("refused: not an absolute path");
  for (const auto& part : path) {
    if (part == ".." || part == ".") return fail("refused: the path has relative parts");
  }
  struct stat info;
  if (lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) return fail("refused: the path is a symbolic link");
  std::lock_guard lock(mutex_);
  if (!granted.count(path.lexically_normal().string())) {
    return fail("refused: " + path.string() + " was not chosen in a file dialog");
  }
  return path;
}

Result<fs::path> FileScope::check_read(std::string_view path) const { return check(path, read_); }

Result<fs::path> FileScope::check_write(std::string_view path) const { return check(path, write_); }

Answer Services::call(std::string_view service, std::string_view command, std::string_view args_json) {
  if (!service_command_allowed(service, command)) {
    return fail("refused: " + std::string(service) + "." + std::string(command) + " is not allowed");
  }
  if (service == "fs") return fs(command, args_json);
  if (service == "dialog") return dialog(command, args_json);
  auto args = Args::parse(args_json);
  if (!args) return fail(args.error());
  if (service == "opener") {
    auto url = args->text("url");
    if (!url) return fail(url.error());
    if (!opener_allows(*url)) return fail("refused: only http, https, mailto and tel addresses are opened");
    if (!platform_.open_uri) return fail("no handler for addresses");
    auto opened = platform_.open_uri(*url);
    if (!opened) return fail(opened.error());
    return std::string("null");
  }
  if (service == "notification") {
    // Notifications are always permitted to the app's own page.
    if (command == "is_permission_granted") return std::string("true");
    if (command == "request_permission" || command == "permission_state") return std::string("\"granted\"");
    if (command == "check_permissions") return std::string("{\"display\":\"granted\"}");
    if (command == "notify" || command == "show") {
      if (platform_.notify) {
        platform_.notify(args->optional_text("title").value_or("skevo"), args->optional_text("body").value_or(""));
      }
      return std::string("null");
    }
    if (command == "get_active" || command == "get_pending" || command == "list_channels") return std::string("[]");
    return std::string("null");  // channels, listeners and cancelling have nothing to act on here
  }
  if (service == "process") {
    if (command == "exit" && platform_.exit) {
      platform_.exit(0);
      return std::string("null");
    }
    if (command == "restart" && platform_.restart) {
      platform_.restart();
      return std::string("null");
    }
    return fail("process control is not available");
  }
  if (service == "updater" && platform_.update_check && platform_.update_install) {
    if (command == "check") {
      long timeout = 0;
      if (auto raw = args->raw("timeout"); raw && json::kind_of(*raw) == json::Kind::Number) {
        timeout = static_cast<long>(std::strtod(std::string(*raw).c_str(), nullptr));
      }
      return platform_.update_check(timeout);
    }
    if (command == "download_and_install") return platform_.update_install();
    return fail("updater." + std::string(command) + " is not offered: use download_and_install");
  }
  return fail(std::string(service) + "." + std::string(command) + " is not available in this build");
}

Answer Services::fs(std::string_view command, std::string_view args_json) {
  auto args = Args::parse(args_json);
  if (!args) return fail(args.error());
  auto path_text = args->text("path");
  if (!path_text) return fail(path_text.error());
  bool writing = command == "write_text_file" || command == "write_file";
  auto path = writing ? scope_.check_write(*path_text) : scope_.check_read(*path_text);
  if (!path) return fail(path.error());

  if (command == "exists") {
    std::error_code ec;
    return std::string(fs::exists(*path, ec) ? "true" : "false");
  }
  if (command == "write_text_file") {
    auto contents = args->text("contents");
    if (!contents) return fail(contents.error());
    auto done = write_whole(*path, *contents);
    if (!done) return fail(done.error());
    return std::string("null");
  }
  if (command == "write_file") {
    auto raw = args->raw("data");
    if (!raw) return fail("missing argument `data`");
    auto data = bytes_of(*raw);
    if (!data) return fail(data.error());
    auto done = write_whole(*path, *data);
    if (!done) return fail(done.error());
    return std::string("null");
  }
  if (command == "read_dir") return fail("refused: folders are not chosen in a file dialog");
  auto data = read_whole(*path);
  if (!data) return fail(data.error());
  if (command == "read_file") return json_bytes(*data);
  if (!is_valid_utf8(*data)) return fail("the file is not UTF-8 text");
  if (command == "read_text_file") return json::quote(*data);
  if (command == "read_text_file_lines") {
    std::string out = "[";
    std::istringstream lines(*data);
    bool first = true;
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!first) out += ',';
      first = false;
      json::append_string(out, line);
    }
    return out + "]";
  }
  return std::string("null");  // read_text_file_lines_next: the lines come whole from read_text_file_lines
}

Answer Services::dialog(std::string_view command, std::string_view args_json) {
  auto args = Args::parse(args_json);
  if (!args) return fail(args.error());
  if (command == "message" && args->optional_text("buttons") == "YesNo") {
    if (!platform_.dialogs) return fail("questions need the application window");
    auto yes = platform_.dialogs->ask_yes_no(args->optional_text("title").value_or("skevo"),
                                             args->optional_text("message").value_or(""),
                                             args->optional_text("kind").value_or("info"));
    if (!yes) return fail(yes.error());
    return std::string(*yes ? "true" : "false");
  }
  if (command == "message") {
    if (platform_.message) {
      platform_.message(args->optional_text("title").value_or("skevo"), args->optional_text("message").value_or(""));
    }
    return std::string("null");
  }
  if (!platform_.dialogs) return fail("file dialogs need the application window");
  FileDialogOptions options;
  options.title = args->optional_text("title").value_or("");
  read_filter(*args, options);
  if (auto name = args->optional_text("defaultPath")) options.proposed_name = fs::path(*name).filename().string();
  bool save = command == "save";
  auto chosen = save ? platform_.dialogs->save_file(options) : platform_.dialogs->open_file(options);
  if (!chosen) return fail(chosen.error());
  if (!*chosen) return std::string("null");
  if (save) scope_.allow_write(**chosen);
  else scope_.allow_read(**chosen);
  return json::quote(**chosen);
}

}  // namespace skevo
