#pragma once

// A store reached only through the command table, as the page reaches it.

#include <string>
#include <string_view>

#include "host/commands.hpp"
#include "store/test_support.hpp"

namespace skevo::testing {

class CommandTest : public StoreTest {
 protected:
  Answer call(std::string_view name, std::string_view args = "{}");
  // The answer text; fails the test when the command failed.
  std::string ok(std::string_view name, std::string_view args = "{}");
  // The error text; fails the test when the command succeeded.
  std::string err(std::string_view name, std::string_view args = "{}");

  // The window's sync schedule the calls report to, when a test sets one.
  SyncSchedule* sync = nullptr;
};

}  // namespace skevo::testing
