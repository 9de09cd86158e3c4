// skevo-cli: runs one host command against the store the app would open, for
// scripting and backups. `skevo-cli COMMAND [JSON | - | @FILE]`: the
// arguments as one JSON text, read from standard input (-) or from a file
// (@FILE), since a command-line argument is capped at 128 KiB.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/commands.hpp"
#include "store/db_location.hpp"
#include "store/fatal.hpp"

namespace {

void print_usage(std::FILE* out, bool with_commands) {
  std::fputs(
      "usage: skevo-cli COMMAND [ARGS]\n"
      "\n"
      "Runs one command on the database the app opens. ARGS is a JSON object:\n"
      "  '{\"id\":\"c_1\"}'   given as text\n"
      "  -                read from standard input\n"
      "  @FILE            read from FILE\n"
      "With no ARGS, the command gets {}. The answer is printed as JSON.\n",
      out);
  if (!with_commands) {
    std::fputs("\nskevo-cli --help lists the commands.\n", out);
    return;
  }
  auto print_row = [out](const skevo::CallSpec& call) {
    std::string line = "  " + std::string(call.name);
    std::string keys;
    for (const auto& arg : call.args) {
      keys += (keys.empty() ? "" : ", ") + std::string(arg.key) + (arg.optional ? "?" : "") + " (" +
              std::string(skevo::arg_type_name(arg.type)) + ")";
    }
    if (!keys.empty()) line += "  " + keys;
    if (call.kind == skevo::CallKind::Dialog && !call.is_service()) line += "  [in the app only: opens a file dialog]";
    std::fprintf(out, "%s\n", line.c_str());
  };
  std::fputs("\ncommands:\n", out);
  for (const auto& call : skevo::calls()) {
    if (!call.is_service()) print_row(call);
  }
  std::fputs("\nthe window's services (the app's page only):\n", out);
  for (const auto& call : skevo::calls()) {
    if (call.is_service()) print_row(call);
  }
}

// All of a stream, or false on a read error. Plain stdio: the program
// starts without the iostreams' set-up.
bool read_all(std::FILE* in, std::string& out) {
  char buffer[1 << 16];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) out.append(buffer, n);
  return !std::ferror(in);
}

// The JSON text of the arguments, or an error text.
bool read_args(const char* given, std::string& out) {
  if (std::strcmp(given, "-") == 0) {
    out.clear();
    if (read_all(stdin, out)) return true;
    out = "cannot read the standard input";
    return false;
  }
  if (given[0] == '@') {
    std::FILE* file = std::fopen(given + 1, "rb");
    if (!file) {
      out = std::string("cannot read ") + (given + 1) + ": " + std::strerror(errno);
      return false;
    }
    out.clear();
    bool read = read_all(file, out);
    std::fclose(file);
    if (!read) {
      out = std::string("cannot read ") + (given + 1);
      return false;
    }
    return true;
  }
  out = given;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace skevo;
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    print_usage(stdout, true);
    return 0;
  }
  if (argc < 2 || argc > 3) {
    print_usage(stderr, false);
    return 2;
  }
  std::string name = argv[1];
  if (const CallSpec* call = find_call(name); call && call->needs_window()) {
    std::fprintf(stderr, "%s\n",
                 (name + (call->kind == CallKind::Dialog ? " opens a file dialog and needs the application window"
                                                         : " is a service of the application window"))
                     .c_str());
    return 1;
  }
  std::string args = "{}";
  if (argc == 3 && !read_args(argv[2], args)) {
    std::fprintf(stderr, "%s\n", args.c_str());
    return 1;
  }

  auto opened = open_startup_database();
  if (!opened) fatal(opened.error());
  // Only the commands that choose another file work without a database.
  bool choosing = name == "set_db_config" || name == "get_db_config" || name == "get_db_info";
  if (opened->status.problem && !choosing) fatal(*opened->status.problem);
  DbState state(std::move(opened->path), std::move(opened->connection), std::move(opened->status));
  CommandContext context{state};

  Answer answer = dispatch(context, name, args);
  if (!answer) {
    std::fprintf(stderr, "%s\n", answer.error().c_str());
    return 1;
  }
  std::fwrite(answer->data(), 1, answer->size(), stdout);
  std::fputc('\n', stdout);
  return 0;
}
