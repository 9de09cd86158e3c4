/*
 * Lets tests run commands by name through dispatch, with no dialogs and reads kept on the one
 * connection, and turns an unexpected outcome into a test failure plus an empty string, so the
 * test goes on.
 */
#include "host/command_test_support.hpp"

namespace skevo::testing {

Answer CommandTest::call(std::string_view name, std::string_view args) {
  CommandContext context{*state, nullptr, false, sync};
  return dispatch(context, name, args);
}

std::string CommandTest::ok(std::string_view name, std::string_view args) {
  Answer answer = call(name, args);
  EXPECT_TRUE(answer) << name << " failed: " << answer.error();
  return answer ? *answer : std::string();
}

std::string CommandTest::err(std::string_view name, std::string_view args) {
  Answer answer = call(name, args);
  EXPECT_FALSE(answer) << name << " succeeded: " << (answer ? *answer : "");
  return answer ? std::string() : answer.error();
}

}  // namespace skevo::testing
