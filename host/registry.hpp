#pragma once

// Every call the page can make into the host, in one table: the store's
// commands, the calls that open a dialog and wait for the user, and the
// shell's services ("<service>.<command>"). Each row names its arguments by
// key with their types, the lane it runs on and what it answers; the command
// table, the services, the bridge's lanes, `skevo-cli --help` and the page's
// typed client (web/src/native/calls.ts) all read it.

#include <string>
#include <string_view>
#include <vector>

namespace skevo {

enum class ArgType {
  String,
  StringOrNull,
  Integer,
  Number,
  Boolean,
  Array,
  StringArray,
  Any,
  SavedLibrary,
  DbConfig,
  ImageFiles,
  Bytes,        // an array of byte values, as the page sends binary data
  FileFilters,  // a dialog's filters: [{"name": .., "extensions": [..]}]
};

struct ArgSpec {
  std::string_view key;
  ArgType type;
  bool optional = false;
};

// Inline calls run one at a time on the thread that receives calls; read
// calls only read, and the window runs them one at a time on a lane of
// their own, beside the writes; task calls wait for the user or the network
// and run on a background task; calls apart run long on a thread of their
// own and hold the connection only for their short steps on it, so that the
// calls behind them do not wait.
enum class CommandMode { Inline, Read, Task, Apart };

enum class CallKind {
  Command,  // the store's: usable from skevo-cli
  Dialog,   // opens a native dialog and waits for the user
  Service,  // the shell's: files the user chose, the process, the updater
};

struct CallSpec {
  std::string_view name;
  CallKind kind;
  CommandMode mode;
  std::vector<ArgSpec> args;
  // What it answers, as the page's typed client names the type.
  std::string_view answer;

  bool needs_window() const { return kind != CallKind::Command; }
  // A service's name holds its service and command: "fs.read_file".
  bool is_service() const { return name.find('.') != std::string_view::npos; }
};

const std::vector<CallSpec>& calls();
const CallSpec* find_call(std::string_view name);
// A service's row, by its two parts.
const CallSpec* find_service_call(std::string_view service, std::string_view command);

// "string", "string or null", ...: as `skevo-cli --help` names a type.
std::string_view arg_type_name(ArgType type);

// The page's typed client: an interface of every call's arguments and
// answer, kept in the tree as web/src/native/calls.ts.
std::string typescript_client();

}  // namespace skevo
