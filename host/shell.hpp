#pragma once

// The desktop shell as the rest of the host sees it: one window on the
// platform's web view, the app's files served from the executable, and the
// command bridge. One backend file per platform implements it (GTK and
// WebKitGTK on Linux).

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/commands.hpp"

namespace skevo {

struct WindowSettings {
  std::string label = "main";
  std::string title = "Skevo";  // until the page names what it shows
  bool resizable = true;
};

struct ShellOptions {
  bool automation = false;          // let WebKitWebDriver drive the window (tests only)
  std::optional<std::string> dev_url;  // load the development server instead of the embedded files
  // Test seam: answers for the native file dialogs, one per line (an empty
  // line cancels), taken in order. Never set outside tests.
  std::optional<std::string> dialog_answers;
  // Files named on the command line (paths or file: URIs), to open once the
  // page is ready.
  std::vector<std::string> files;
  // Take over from a running instance (a restart after an update).
  bool replace = false;
  // The options of this start without its files: what a restart passes on.
  std::vector<std::string> restart_args;
};

// Opens the database and gives the state commands run on; runs once, after
// the window exists. It may take seconds (a configured file that hangs);
// commands that arrive meanwhile wait for it.
using StartupHook = std::function<std::unique_ptr<DbState>()>;

class Shell {
 public:
  virtual ~Shell() = default;
  // Creates the window, runs the start-up hook and the event loop; returns
  // when the window has been closed. Answers a fatal error text, if any.
  virtual std::optional<std::string> run(const WindowSettings& window, StartupHook startup) = 0;
};

std::unique_ptr<Shell> make_platform_shell(const ShellOptions& options);

}  // namespace skevo
