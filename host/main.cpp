// skevo: the desktop app. Start-up, in order: the shell and its services are
// set up, the window opens, and the start-up hook opens the database before
// any command is answered.

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "host/shell.hpp"
#include "host/version.hpp"
#include "store/db_location.hpp"
#include "store/fatal.hpp"
#include "store/identity.hpp"

namespace {

skevo::ShellOptions parse_options(int argc, char** argv) {
  skevo::ShellOptions options;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--automation") options.automation = true;
    else if (arg.rfind("--test-dialog-answers=", 0) == 0) options.dialog_answers = arg.substr(22);
  }
#ifdef SKEVO_DEV_SERVER
  options.dev_url = "http://localhost:1420/";
#endif
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--version") {
    std::printf("%s %s\n", skevo::kProductName, skevo::kAppVersion);
    return 0;
  }
  auto shell = skevo::make_platform_shell(parse_options(argc, argv));
  auto failure = shell->run(skevo::WindowSettings{}, [] {
    auto opened = skevo::open_startup_database();
    if (!opened) skevo::fatal(opened.error());
    return std::make_unique<skevo::DbState>(std::move(opened->path), std::move(opened->connection),
                                            std::move(opened->status));
  });
  if (failure) skevo::fatal("error while running the app: " + *failure);
  return 0;
}
