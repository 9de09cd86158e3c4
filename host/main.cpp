// skevo: the desktop app. Start-up, in order: the command line is read
// (--help and --version answer without a display), the shell and its
// services are set up, the window opens, and the start-up hook opens the
// database before any command is answered.

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/shell.hpp"
#include "host/version.hpp"
#include "store/db_location.hpp"
#include "store/fatal.hpp"
#include "store/identity.hpp"
#if SKEVO_UPDATER
#include "host/updater.hpp"
#endif

namespace {

constexpr const char* kUsage =
    "usage: skevo [OPTION...] [FILE...]\n"
    "\n"
    "Opens Skevo. Scene files (.excalidraw, or .json holding a scene) become new\n"
    "drawings; library files (.excalidrawlib) are offered for the personal library.\n"
    "\n"
    "options:\n"
    "  --db PATH    use the database PATH for this run (the setting stays as it is)\n"
    "  --help       print this help and exit\n"
    "  --version    print the version and exit\n";

// What parse found. main looks at the error first, then help, then version, so "--help --bad"
// reports the unknown option and exits with 2 instead of printing the help alone.
struct CommandLine {
  skevo::ShellOptions shell;
  std::optional<std::string> db;
  bool help = false;
  bool version = false;
  std::optional<std::string> error;
};

CommandLine parse(int argc, char** argv) {
  CommandLine line;
  // Set by "--": what follows is a file even when it begins with a dash.
  bool only_files = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // rfind with position 0 tests only the start of the argument. A lone "-" and an empty argument
    // both count as files.
    if (only_files || arg == "-" || arg.rfind('-', 0) != 0) {
      line.shell.files.push_back(arg);
    } else if (arg == "--") {
      only_files = true;
    } else if (arg == "--help" || arg == "-h") {
      line.help = true;
    } else if (arg == "--version") {
      line.version = true;
    } else if (arg == "--db") {
      // The next argument is taken as the path whatever it looks like: "--db --help" names a
      // database called "--help".
      if (i + 1 >= argc) {
        line.error = "--db needs a path";
        return line;
      }
      line.db = argv[++i];
      // Rewritten in the one-argument form, so that each entry of restart_args stands on its own.
      line.shell.restart_args.push_back("--db=" + *line.db);
    } else if (arg.rfind("--db=", 0) == 0) {
      // 5 is the length of "--db=". With nothing after it, db is set but holds an empty path,
      // which is not the same as no option.
      line.db = arg.substr(5);
      line.shell.restart_args.push_back(arg);
    } else if (arg == "--automation") {
      line.shell.automation = true;
      line.shell.restart_args.push_back(arg);
    } else if (arg.rfind("--test-dialog-answers=", 0) == 0) {
      // 22 is the length of "--test-dialog-answers=".
      line.shell.dialog_answers = arg.substr(22);
      line.shell.restart_args.push_back(arg);
    } else if (arg == "--replace") {
      // Unlike the options above, this one is not added to restart_args; neither are the files.
      line.shell.replace = true;
    } else {
      line.error = "unknown option " + arg;
      return line;
    }
  }
#ifdef SKEVO_DEV_SERVER
  line.shell.dev_url = "http://localhost:1420/";
#endif
  return line;
}

}  // namespace

int main(int argc, char** argv) {
#if SKEVO_UPDATER
  // The updater's downloads, run by the app in a process of their own.
  if (argc == 6 && std::string_view(argv[1]) == skevo::kHttpsGetFlag) return skevo::https_get_main(argv + 2);
#endif
  CommandLine line = parse(argc, argv);
  if (line.error) {
    std::fprintf(stderr, "skevo: %s\n%s", line.error->c_str(), kUsage);
    return 2;
  }
  if (line.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (line.version) {
    std::printf("%s %s\n", skevo::kProductName, skevo::kAppVersion);
    return 0;
  }
  auto shell = skevo::make_platform_shell(line.shell);
  // The database is opened inside the callback, not before run. The lambda holds its own copy of
  // the path option, so it does not depend on `line`.
  auto failure = shell->run(skevo::WindowSettings{}, [db = line.db] {
    auto opened = skevo::open_startup_database(db);
    if (!opened) skevo::fatal(opened.error());
    return std::make_unique<skevo::DbState>(std::move(opened->path), std::move(opened->connection),
                                            std::move(opened->status));
  });
  if (failure) skevo::fatal("error while running the app: " + *failure);
  return 0;
}
