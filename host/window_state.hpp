#pragma once

// The window's size, position and maximised state, kept between runs in
// `window.json` beside the database setting. A file that is missing or
// unreadable gives the defaults; sizes below the window's minimum are
// raised to it.

#include <filesystem>
#include <optional>
#include <string>

namespace skevo {

inline constexpr int kMinWindowWidth = 640;
inline constexpr int kMinWindowHeight = 420;

struct WindowState {
  int width = 1200;
  int height = 800;
  std::optional<int> x, y;  // where the platform tells and allows it
  bool maximized = false;
};

std::filesystem::path window_state_path();  // <data dir>/window.json
WindowState load_window_state(const std::filesystem::path& file);
// Written to a temporary name and renamed, so a crash leaves the old file.
// Answers the failure's text, if any.
std::optional<std::string> save_window_state(const std::filesystem::path& file, const WindowState& state);

}  // namespace skevo
