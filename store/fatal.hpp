#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace skevo {

// Stops the process for a failure the host cannot fall back from.
[[noreturn]] inline void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::exit(1);
}

}  // namespace skevo
