// skevo-cli: runs one host command against the store the app would open, for
// scripting and backups. `skevo-cli <command> [<json-args>]`.

#include <cstdio>
#include <cstring>
#include <string>

#include "host/commands.hpp"
#include "store/fatal.hpp"
#include "store/db_location.hpp"

int main(int argc, char** argv) {
  using namespace skevo;
  if (argc < 2 || argc > 3 || std::strcmp(argv[1], "--help") == 0) {
    std::fprintf(stderr, "usage: skevo-cli <command> [<json-args>]\ncommands:");
    for (auto name : command_names()) std::fprintf(stderr, " %.*s", static_cast<int>(name.size()), name.data());
    std::fprintf(stderr, "\n");
    return argc == 2 ? 0 : 2;
  }
  std::string name = argv[1];
  if (command_mode(name) == CommandMode::Task) {
    std::fprintf(stderr, "%s opens a file dialog and needs the application window\n", name.c_str());
    return 1;
  }

  auto opened = open_startup_database();
  if (!opened) fatal(opened.error());
  // Only the commands that choose another file work without a database.
  bool choosing = name == "set_db_config" || name == "get_db_config" || name == "get_db_info";
  if (opened->status.problem && !choosing) fatal(*opened->status.problem);
  DbState state(std::move(opened->path), std::move(opened->connection), std::move(opened->status));
  CommandContext context{state};

  Answer answer = dispatch(context, name, argc == 3 ? argv[2] : "{}");
  if (!answer) {
    std::fprintf(stderr, "%s\n", answer.error().c_str());
    return 1;
  }
  std::fwrite(answer->data(), 1, answer->size(), stdout);
  std::fputc('\n', stdout);
  return 0;
}
