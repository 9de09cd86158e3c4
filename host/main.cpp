// skevo: the desktop app. Start-up, in order: the shell and its services are
// set up, the embedded configuration is built on an auxiliary thread with an
// 8 MiB stack, the window opens, and the start-up hook opens the database
// before any command is answered.

#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "store/identity.hpp"
#include "host/assets.hpp"
#include "store/fatal.hpp"
#include "host/shell.hpp"
#include "store/db_location.hpp"

namespace {

constexpr std::size_t kConfigThreadStack = 8u << 20;

struct Config {
  skevo::WindowSettings window;
  std::size_t embedded_files = 0;
};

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

void* build_config(void* out) {
  auto* config = static_cast<Config*>(out);
  config->embedded_files = skevo::embedded_assets().size();
  return nullptr;
}

Config config_on_aux_thread() {
  Config config;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kConfigThreadStack);
  pthread_t thread;
  if (pthread_create(&thread, &attr, build_config, &config) != 0) skevo::fatal("unable to create thread with 8MiB stack");
  pthread_attr_destroy(&attr);
  if (pthread_join(thread, nullptr) != 0) skevo::fatal("failed to create the app configuration");
  return config;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--version") {
    std::printf("%s %s\n", skevo::kProductName, skevo::kAppVersion);
    return 0;
  }
  auto shell = skevo::make_platform_shell(parse_options(argc, argv));
  Config config = config_on_aux_thread();
  auto failure = shell->run(config.window, [] {
    auto opened = skevo::open_startup_database();
    if (!opened) skevo::fatal(opened.error());
    return std::make_unique<skevo::DbState>(std::move(opened->path), std::move(opened->connection));
  });
  if (failure) skevo::fatal("error while running the app: " + *failure);
  return 0;
}
