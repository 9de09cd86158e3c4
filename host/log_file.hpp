#pragma once

// The shell's log: each record goes to standard error and to a file in the
// per-user log directory. A file holds at most 40000 bytes; when a record
// would pass that, the file is rotated to "<name>.1" (replacing an older one)
// and a new file begins.

#include <filesystem>
#include <mutex>
#include <string_view>

namespace skevo {

inline constexpr std::size_t kMaxLogBytes = 40000;

// $XDG_STATE_HOME (else ~/.local/state) joined with the identifier and "logs".
std::filesystem::path log_dir();

class LogFile {
 public:
  explicit LogFile(std::filesystem::path file, std::size_t max_bytes = kMaxLogBytes, bool echo = true)
      : file_(std::move(file)), max_bytes_(max_bytes), echo_(echo) {}

  void write(std::string_view level, std::string_view message);

 private:
  std::filesystem::path file_;
  std::size_t max_bytes_;
  bool echo_;
  std::mutex mutex_;
};

// The shell's log, opened on first use.
LogFile& shell_log();

}  // namespace skevo
