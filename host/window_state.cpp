/*
 * Keeps the window's geometry as a small JSON file. Loading starts from the struct's defaults and
 * replaces a member only where the parsed text holds a usable value, so it has no failure to
 * report. Saving builds the whole text in memory first, then touches the disk, and answers a
 * message when the write or the rename fails.
 */
#include "host/window_state.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

#include "store/data_dir.hpp"
#include "store/json_reader.hpp"
#include "store/json_writer.hpp"

namespace fs = std::filesystem;

namespace skevo {

fs::path window_state_path() { return resolve_data_dir() / "window.json"; }

WindowState load_window_state(const fs::path& file) {
  WindowState state;
  std::ifstream in(file, std::ios::binary);
  if (!in) return state;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto canonical = json::canonicalize(text);
  if (!canonical) return state;
  auto object = json::Object::read(*canonical);
  if (!object) return state;
  auto whole = [&](const char* key) -> std::optional<int> {
    auto value = object->find(key);
    if (!value) return std::nullopt;
    auto number = value->int32();
    return number ? std::optional<int>(*number) : std::nullopt;
  };
  // A stored 10 becomes 640 and 200000 becomes 100000; a missing value or one that is no int keeps
  // the default.
  if (auto width = whole("width")) state.width = std::clamp(*width, kMinWindowWidth, 100000);
  if (auto height = whole("height")) state.height = std::clamp(*height, kMinWindowHeight, 100000);
  state.x = whole("x");
  state.y = whole("y");
  // A position counts only as a pair, so after loading a test of x answers for y too.
  if (!state.x || !state.y) state.x = state.y = std::nullopt;
  if (auto maximized = object->find("maximized")) state.maximized = maximized->text() == "true";
  return state;
}

std::optional<std::string> save_window_state(const fs::path& file, const WindowState& state) {
  std::string text;
  json::Writer out(text);
  out.begin_object().key("width").number(state.width).key("height").number(state.height);
  if (state.x && state.y) out.key("x").number(*state.x).key("y").number(*state.y);
  out.key("maximized").boolean(state.maximized).end_object();
  text += '\n';
  std::error_code ec;
  // The error is not tested here: without the folder, opening the temporary file below fails and
  // is reported.
  fs::create_directories(file.parent_path(), ec);
  fs::path temporary = file;
  temporary += ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    // Closing flushes the buffer, so a full disk shows in the stream's state before the rename
    // replaces the old file.
    out.close();
    if (!out) return "could not write " + temporary.string();
  }
  fs::rename(temporary, file, ec);
  if (ec) return "could not replace " + file.string() + ": " + ec.message();
  return std::nullopt;
}

}  // namespace skevo
