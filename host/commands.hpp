#pragma once

// The bodies of the registry's commands and their one dispatch function: a
// command name and the JSON text of its arguments in, a JSON text or an
// error text out.

#include <string>
#include <string_view>

#include "host/dialogs.hpp"
#include "host/registry.hpp"
#include "host/sync_schedule.hpp"
#include "store/database.hpp"
#include "store/result.hpp"

namespace skevo {

struct CommandContext {
  DbState& state;
  FileDialogs* dialogs = nullptr;  // null where there is no window
  // Reads use the state's reader connection (the window's read lane) rather
  // than the writer's.
  bool reads_apart = false;
  // The window's sync schedule: runs report to it, writes bring a run
  // forward. Null where there is no window.
  SyncSchedule* sync = nullptr;
};

// Runs one command. Exceptions inside a body are caught here and answered as
// error texts; the lock a body held is released as it unwinds, and the
// next command finds the connection as usable as before.
Answer dispatch(CommandContext& context, std::string_view name, std::string_view args_json);

// A run of the window's sync schedule: a sync when a folder is set, its
// outcome reported to the schedule.
void run_scheduled_sync(CommandContext& context);

// The mode of a known command, or nothing for an unknown name.
std::optional<CommandMode> command_mode(std::string_view name);

// The commands' names (not the services') in registry order.
std::vector<std::string_view> command_names();

// Whether this build has a body for the command.
bool command_has_body(std::string_view name);

}  // namespace skevo
