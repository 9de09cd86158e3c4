/*
 * Answers the page's service calls with JSON text or a failure. Services::call finds the call's
 * row in the registry, parses the arguments and checks them against that row, and only then hands
 * over to the file calls, the dialogs or a hook of the platform. FileScope is the state they
 * share: a path chosen in a dialog or handed over as an opened file is granted there, and the file
 * calls refuse a path without a grant. So a grant has to come before the read or write that needs
 * it.
 */
#include "host/services.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>

#include "host/link_rules.hpp"
#include "store/json.hpp"
#include "store/json_reader.hpp"
#include "store/json_writer.hpp"
#include "store/text.hpp"
#include "store/whole_file.hpp"

namespace fs = std::filesystem;

namespace skevo {

// Arguments of a service call, read with the same reader and in the same
// words as the commands' arguments.
class ServiceArgs {
 public:
  // Empty text is read as an object without keys, so a call sent without arguments fails only if
  // its row requires one. The name is set first because the failure messages use it.
  static Result<ServiceArgs> parse(std::string_view service, std::string_view command, std::string_view text) {
    ServiceArgs args;
    args.name_ = std::string(service) + "." + std::string(command);
    auto fields = json::parse_fields(text.empty() ? std::string_view("{}") : text);
    if (!fields) return fail("invalid args for `" + args.name_ + "`: " + fields.error());
    // On the heap, so that the members read from it stay put when the
    // arguments are moved.
    args.fields_ = std::make_unique<json::Fields>(std::move(*fields));
    args.object_ = json::Object::of(*args.fields_);
    return args;
  }

  // Fails both when the key is absent and when its value is not a string, each time naming the key
  // and the call.
  Result<std::string> text(std::string_view key) const {
    auto value = object_.require(key);
    if (!value) return fail(error(key, "missing"));
    auto text = value->string();
    if (!text) return fail(error(key, text.error()));
    return text;
  }

  // Does not fail on a missing key, a null or a number: each gives nothing, and the caller's
  // value_or supplies the default.
  std::optional<std::string> optional_text(std::string_view key) const {
    auto value = object_.find(key);
    if (!value || value->kind() != json::Kind::String) return std::nullopt;
    return json::unescape_string(value->text());
  }

  std::optional<json::Value> raw(std::string_view key) const { return object_.find(key); }

  // What the row's arguments need: every key it does not mark optional is
  // there, and a text or a number is one where it is given. Optional texts
  // of another kind are read as absent; other shapes are the body's to check.
  std::optional<std::string> check(const CallSpec& row) const {
    for (const auto& spec : row.args) {
      auto value = object_.find(spec.key);
      if (!value) {
        if (!spec.optional) return error(spec.key, "missing");
        continue;
      }
      if (spec.type == ArgType::String && !spec.optional) {
        if (auto text = value->string(); !text) return error(spec.key, text.error());
      }
      if (spec.type == ArgType::Number) {
        if (auto number = value->number(); !number) return error(spec.key, number.error());
      }
    }
    return std::nullopt;
  }

  // For the key "path" of fs.read_file and the reason "missing" this gives: invalid args `path`
  // for `fs.read_file`: missing.
  std::string error(std::string_view key, const std::string& reason) const {
    return "invalid args `" + std::string(key) + "` for `" + name_ + "`: " + reason;
  }

 private:
  std::string name_;
  std::unique_ptr<json::Fields> fields_;
  json::Object object_;
};

namespace {

// Only a plain file is read, opened without waiting: a named pipe or a
// device handed over as a file would otherwise hold the lane it is read on.
Result<std::string> read_whole(const fs::path& path) {
  // O_NOFOLLOW makes the open fail if the last part of the path is a symbolic link, which also
  // covers a link put there after the scope's check.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return fail("cannot read " + path.string());
  struct stat info {};
  // The kind is asked of the open descriptor and not of the path, so the file tested is the one
  // read below even if the path is replaced meanwhile.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return fail("refused: " + path.string() + " is not a plain file");
  }
  std::string text;
  // The size is only a hint for the allocation. The loop reads until read() returns 0, so a file
  // that grows or shrinks meanwhile is still taken to its end.
  text.reserve(static_cast<std::size_t>(info.st_size));
  char chunk[65536];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    // A signal can interrupt a read before any data arrives; that is no failure, and the read is
    // tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return fail("cannot read " + path.string());
    }
    if (n == 0) break;
    text.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

// A JSON array of byte values, as the page sends binary data; nothing when
// it is not one.
std::optional<std::string> bytes_of(const json::Value& data) {
  auto array = data.array();
  if (!array) return std::nullopt;
  std::string out;
  for (std::string_view value : json::array_values(*array)) {
    // Stays -1 for whatever is not a plain whole number, and the range check then refuses the
    // entire array. "1e2" and "-1" fail on their characters, "1000" on its length, which also
    // keeps stoi from overflowing; "256" is converted and fails the range.
    int byte = -1;
    if (json::kind_of(value) == json::Kind::Number && value.find_first_of(".eE-") == std::string_view::npos &&
        value.size() <= 3) {
      byte = std::stoi(std::string(value));
    }
    if (byte < 0 || byte > 255) return std::nullopt;
    out += static_cast<char>(byte);
  }
  return out;
}

// The first filter of a dialog call: {"filters":[{"name":..,"extensions":[..]}]}.
void read_filter(const ServiceArgs& args, FileDialogOptions& options) {
  // A missing or misshapen filter is no error: the options keep what they had and the dialog opens
  // without it. Filters after the first are ignored.
  auto filters = args.raw("filters");
  if (!filters || filters->kind() != json::Kind::Array) return;
  auto list = json::array_values(filters->text());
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

// Uses the same lookup as the first step of Services::call, so a command is allowed exactly when
// the registry has a row for it.
bool service_command_allowed(std::string_view service, std::string_view command) {
  return find_service_call(service, command) != nullptr;
}

namespace {

// Where a path leads, every link on the way resolved (as far as it exists).
std::string resolved(const fs::path& path) {
  std::error_code ec;
  // weakly_canonical resolves the part of the path that exists and appends the rest, so a file
  // that a save dialog named but nobody has created yet can be compared too.
  fs::path real = fs::weakly_canonical(path, ec);
  return ec ? std::string() : real.string();
}

}  // namespace

void FileScope::allow_read(const fs::path& path) {
  std::lock_guard lock(mutex_);
  // The key is the path as it was chosen, the value where it led at that moment; check() compares
  // the two later. Granting the same path again replaces the value with where it leads now.
  read_[path.lexically_normal().string()] = resolved(path);
}

// Both maps are filled under one lock, so no check sees the write grant without the read grant.
// The reverse does not hold: allow_read gives no right to write.
void FileScope::allow_write(const fs::path& path) {
  std::lock_guard lock(mutex_);
  write_[path.lexically_normal().string()] = resolved(path);
  read_[path.lexically_normal().string()] = resolved(path);  // what was written may be read back
}

// Tests the form of the path first, then the file system, then the grant. The caller gets the path
// back as it was given, not the resolved one.
Result<fs::path> FileScope::check(std::string_view text, const std::map<std::string, std::string>& granted) const {
  // A zero byte would end the path early in calls that take a C string, so the file touched would
  // not be the one the text names.
  if (!is_valid_utf8(text) || text.find('\0') != std::string_view::npos) return fail("refused: not a valid path");
  fs::path path(text);
  if (!path.is_absolute()) return fail("refused: not an absolute path");
  for (const auto& part : path) {
    // Refused before the lookup, because lexically_normal would fold "/a/../b" into "/b" and match
    // a grant for it, while the system may resolve the two differently when "/a" is a link.
    if (part == ".." || part == ".") return fail("refused: the path has relative parts");
  }
  struct stat info;
  // lstat looks at the link itself, not its target. A path that does not exist passes, since a
  // file about to be saved may not be there yet.
  if (lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) return fail("refused: the path is a symbolic link");
  std::lock_guard lock(mutex_);
  auto grant = granted.find(path.lexically_normal().string());
  if (grant == granted.end()) return fail("refused: " + path.string() + " was not chosen in a file dialog");
  // Catches a change higher up in the path: if "/docs/a.txt" was granted and "/docs" later becomes
  // a link to "/other", the path now resolves to "/other/a.txt" and is refused.
  if (resolved(path) != grant->second) return fail("refused: " + path.string() + " now leads elsewhere than when it was chosen");
  return path;
}

Result<fs::path> FileScope::check_read(std::string_view path) const { return check(path, read_); }

Result<fs::path> FileScope::check_write(std::string_view path) const { return check(path, write_); }

Answer Services::call(std::string_view service, std::string_view command, std::string_view args_json) {
  const CallSpec* row = find_service_call(service, command);
  if (!row) return fail("refused: " + std::string(service) + "." + std::string(command) + " is not allowed");
  auto args = ServiceArgs::parse(service, command, args_json);
  if (!args) return fail(args.error());
  // Past this point the keys the row requires are present, so the branches below deal mostly with
  // values and hooks.
  if (auto problem = args->check(*row)) return fail(*problem);
  if (service == "fs") return fs(command, *args);
  if (service == "dialog") return dialog(command, *args);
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
    if (command == "request_permission") return std::string("\"granted\"");
    // Without a hook the notification is dropped and the call still succeeds.
    if (platform_.notify) {
      platform_.notify(args->optional_text("title").value_or("skevo"), args->optional_text("body").value_or(""));
    }
    return std::string("null");
  }
  if (service == "process") {
    // A missing hook falls through to the failure at the end of this block, so the page learns
    // that nothing happened.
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
  if (service == "window") {
    // Each path is readable by the page from now on: the user named it.
    std::string text;
    json::Writer out(text);
    out.begin_array();
    for (const auto& path : platform_.take_opened_files ? platform_.take_opened_files() : std::vector<std::string>{}) {
      // A folder is named with a "/" at its end: the page imports it whole.
      std::error_code ec;
      // With an error code, a path that cannot be examined counts as no folder instead of
      // throwing. An empty path is no folder either, so back() below has a character to look at. A
      // folder skips the read grant that a file gets.
      if (std::filesystem::is_directory(path, ec)) {
        out.string(path.back() == '/' ? path : path + "/");
        continue;
      }
      scope_.allow_read(path);
      out.string(path);
    }
    out.end_array();
    return text;
  }
  // Status is answered even without an updater, so the page can ask in any build; the other
  // updater calls need both hooks.
  if (service == "updater" && command == "status") {
    return platform_.update_status ? platform_.update_status()
                                   : std::string(R"({"built":false,"installable":false,"reason":null})");
  }
  if (service == "updater" && platform_.update_check && platform_.update_install) {
    if (command == "check") {
      long timeout = 0;
      // The timeout stays 0 when none is given, and a fraction is cut off: 1500.7 becomes 1500.
      if (auto raw = args->raw("timeout")) timeout = static_cast<long>(*raw->number());
      return platform_.update_check(timeout);
    }
    if (command == "download_and_install") return platform_.update_install();
    return fail("updater." + std::string(command) + " is not offered: use download_and_install");
  }
  // Reached by a call that has a row but no branch above, such as an updater check when one of the
  // two updater hooks is not set.
  return fail(std::string(service) + "." + std::string(command) + " is not available in this build");
}

Answer Services::fs(std::string_view command, const ServiceArgs& args) {
  auto path_text = args.text("path");
  if (!path_text) return fail(path_text.error());
  // Decides which grants apply. Any command but these two counts as a read, so a new one that
  // writes has to be added here, or a path granted only for reading would be enough for it.
  bool writing = command == "write_text_file" || command == "write_file";
  auto path = writing ? scope_.check_write(*path_text) : scope_.check_read(*path_text);
  if (!path) return fail(path.error());

  if (command == "write_text_file") {
    auto contents = args.text("contents");
    if (!contents) return fail(contents.error());
    auto done = write_file_whole(*path, *contents);
    if (!done) return fail(done.error());
    return std::string("null");
  }
  if (command == "write_file") {
    auto raw = args.raw("data");
    if (!raw) return fail(args.error("data", "missing"));
    auto data = bytes_of(*raw);
    if (!data) return fail(args.error("data", "expected an array of bytes (whole numbers from 0 to 255)"));
    auto done = write_file_whole(*path, *data);
    if (!done) return fail(done.error());
    return std::string("null");
  }
  auto data = read_whole(*path);
  if (!data) return fail(data.error());
  if (command == "read_file") {
    // Any bytes (a picture), as base64 text.
    std::string out(sodium_base64_encoded_len(data->size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(data->data()), data->size(),
                      sodium_base64_VARIANT_ORIGINAL);
    // The encoded length counts the closing zero byte, which must not end up in the JSON text: 3
    // bytes of data give a buffer of 5 and a text of 4.
    out.resize(std::strlen(out.c_str()));
    return json::quote(out);
  }
  // The remaining read answers with the file's text itself. JSON carries UTF-8, so other bytes are
  // refused here and can be fetched through read_file.
  if (!is_valid_utf8(*data)) return fail("the file is not UTF-8 text");
  return json::quote(*data);
}

Answer Services::dialog(std::string_view command, const ServiceArgs& args) {
  // An absent "buttons" does not equal "YesNo", so such a call goes on to the plain message below,
  // which has no answer to wait for.
  if (command == "message" && args.optional_text("buttons") == "YesNo") {
    if (!platform_.dialogs) return fail("questions need the application window");
    auto yes = platform_.dialogs->ask_yes_no(args.optional_text("title").value_or("skevo"),
                                             args.optional_text("message").value_or(""),
                                             args.optional_text("kind").value_or("info"));
    if (!yes) return fail(yes.error());
    return std::string(*yes ? "true" : "false");
  }
  if (command == "message") {
    if (platform_.message) {
      platform_.message(args.optional_text("title").value_or("skevo"), args.optional_text("message").value_or(""));
    }
    return std::string("null");
  }
  if (!platform_.dialogs) return fail("file dialogs need the application window");
  FileDialogOptions options;
  options.title = args.optional_text("title").value_or("");
  read_filter(args, options);
  // Only the last part is proposed: "/tmp/plan.svg" gives "plan.svg", and the folder is dropped.
  if (auto name = args.optional_text("defaultPath")) options.proposed_name = fs::path(*name).filename().string();
  bool save = command == "save";
  auto chosen = save ? platform_.dialogs->save_file(options) : platform_.dialogs->open_file(options);
  if (!chosen) return fail(chosen.error());
  // Two levels are told apart: a failed dialog was returned above as a failure, while a dialog
  // that ended without a file is a success with the answer null and grants nothing.
  if (!*chosen) return std::string("null");
  // The grant is made before the path is answered, so the page's next file call finds it. Opening
  // grants reading only; saving grants both.
  if (save) scope_.allow_write(**chosen);
  else scope_.allow_read(**chosen);
  return json::quote(**chosen);
}

}  // namespace skevo
