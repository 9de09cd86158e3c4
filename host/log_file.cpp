/*
 * Appends time-stamped records to a log file and moves the file aside before a record would take
 * it past its limit.
 */
#include "host/log_file.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>

#include "store/identity.hpp"
#include "store/clock.hpp"

namespace fs = std::filesystem;

namespace skevo {

fs::path log_dir() {
  if (const char* state = std::getenv("XDG_STATE_HOME"); state && state[0] == '/') {
    return fs::path(state) / kAppIdentifier / "logs";
  }
  const char* home = std::getenv("HOME");
  return fs::path(home && home[0] == '/' ? home : fs::temp_directory_path().c_str()) / ".local" / "state" /
         kAppIdentifier / "logs";
}

void LogFile::write(std::string_view level, std::string_view message) {
  std::string line = now_timestamp() + " [" + std::string(level) + "] " + std::string(message) + "\n";
  // A record longer than a whole file is cut so that the limit holds.
  if (line.size() > max_bytes_) line = line.substr(0, max_bytes_ - 1) + "\n";
  // Held through the append, so no other thread using this object can write between the size check
  // and the write.
  std::lock_guard lock(mutex_);
  if (echo_) {
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
  }
  std::error_code ec;
  fs::create_directories(file_.parent_path(), ec);
  auto size = fs::file_size(file_, ec);
  // With a limit of 1000, 980 bytes on disk and a record of 30 make 1010, so the file is renamed
  // first. A missing file sets ec and skips this.
  if (!ec && size + line.size() > max_bytes_) {
    fs::path old = file_;
    old += ".1";
    fs::rename(file_, old, ec);
  }
  std::ofstream(file_, std::ios::app | std::ios::binary) << line;
}

LogFile& shell_log() {
  static LogFile log(log_dir() / "skevo.log");
  return log;
}

}  // namespace skevo
