/*
 * Checks loading and saving of the window state through real files in a temporary folder. One test
 * follows a state from no file through a save and back; the other feeds hand-written texts to the
 * loader alone and compares the result with a table.
 */
#include "host/window_state.hpp"

#include <gtest/gtest.h>

#include "store/test_support.hpp"

namespace fs = std::filesystem;

namespace skevo {
namespace {

TEST(WindowState, IsKeptAndReadBack) {
  fs::path dir = testing::make_temp_dir();
  // The "nested" folder does not exist yet, so the save has to create it.
  fs::path file = dir / "nested" / "window.json";
  WindowState defaults = load_window_state(file);  // none yet
  EXPECT_EQ(defaults.width, 1200);
  EXPECT_FALSE(defaults.x);

  ASSERT_EQ(save_window_state(file, {1000, 700, 30, -20, true}), std::nullopt);
  WindowState read = load_window_state(file);
  EXPECT_EQ(read.width, 1000);
  EXPECT_EQ(read.height, 700);
  EXPECT_EQ(read.x, 30);
  EXPECT_EQ(read.y, -20);  // a monitor left of or above the first one
  EXPECT_TRUE(read.maximized);
  fs::remove_all(dir);
}

TEST(WindowState, DamagedOrOddFilesGiveSensibleValues) {
  fs::path dir = testing::make_temp_dir();
  fs::path file = dir / "window.json";
  // What each text should load as; a value of 1200 by 800 means the defaults were kept. The text
  // cut short holds a width of 900, but nothing is taken from a text that does not parse.
  struct Case {
    const char* text;
    int width, height;
    bool has_position, maximized;
  } cases[] = {
      {"{\"width\":10,\"height\":5}", kMinWindowWidth, kMinWindowHeight, false, false},  // below the minimum
      {"{\"width\":\"wide\",\"x\":3,\"maximized\":1}", 1200, 800, false, false},       // wrong types, half a position
      {"{\"width\":900,", 1200, 800, false, false},                                     // cut short
      {"[]", 1200, 800, false, false},
      {"{\"width\":900,\"height\":600,\"x\":0,\"y\":0}", 900, 600, true, false},
  };
  for (const auto& c : cases) {
    testing::write_text(file, c.text);
    WindowState state = load_window_state(file);
    EXPECT_EQ(state.width, c.width) << c.text;
    EXPECT_EQ(state.height, c.height) << c.text;
    // Testing x is enough, as the loader clears both coordinates when either is missing.
    EXPECT_EQ(state.x.has_value(), c.has_position) << c.text;
    EXPECT_EQ(state.maximized, c.maximized) << c.text;
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace skevo
