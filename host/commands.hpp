#pragma once

// The host's command table and its one dispatch function: a command name and
// the JSON text of its arguments in, a JSON text or an error text out.

#include <string>
#include <string_view>

#include "host/dialogs.hpp"
#include "store/database.hpp"
#include "store/result.hpp"

namespace skevo {

// Inline commands run one at a time on the thread that receives calls; read
// commands only read, and the window runs them one at a time on a lane of
// their own, beside the writes; task commands wait for the user and run on
// a background task; commands apart run long on a thread of their own and
// hold the connection only for their short steps on it, so that the
// commands behind them do not wait.
enum class CommandMode { Inline, Read, Task, Apart };

struct CommandContext {
  DbState& state;
  FileDialogs* dialogs = nullptr;  // null where there is no window
  // Reads use the state's reader connection (the window's read lane) rather
  // than the writer's.
  bool reads_apart = false;
};

// Runs one command. Exceptions inside a body are caught here and answered as
// error texts; the lock a body held is released as it unwinds, and the
// next command finds the connection as usable as before.
Answer dispatch(CommandContext& context, std::string_view name, std::string_view args_json);

// The mode of a known command, or nothing for an unknown name.
std::optional<CommandMode> command_mode(std::string_view name);

// The names in table order.
std::vector<std::string_view> command_names();

// A command as `skevo-cli --help` lists it: its name, its argument keys with
// their types ("id (string)"), and whether it needs the app's window.
struct CommandHelp {
  std::string_view name;
  std::vector<std::string> args;
  bool needs_window;
};
std::vector<CommandHelp> command_help();

}  // namespace skevo
