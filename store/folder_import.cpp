/*
 * Imports a directory tree from disk: each scene file becomes a stored drawing, placed in folders
 * that mirror the directories above it. A file passes through skip_reason, read_text, read_scene
 * and image_files_from_json before anything is written for it; then come its folder, an empty
 * drawing, its pictures and its content. A problem with one file's content puts it on the skipped
 * list and the run goes on, while a folder or drawing that cannot be made ends the import with an
 * error. No transaction is opened around the whole run here. The answer is JSON with two counts
 * and the skipped files.
 */
#include "store/folder_import.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "store/canvases.hpp"
#include "store/files.hpp"
#include "store/folders.hpp"
#include "store/json.hpp"
#include "store/json_writer.hpp"
#include "store/trash.hpp"

namespace fs = std::filesystem;

namespace skevo {
namespace {

// Given for text that does not parse, for an object without members and for one without an
// elements array.
constexpr const char* kInvalidScene = "Invalid Excalidraw file structure.";
// The view fields a scene file's appState keeps, as the page's import.
constexpr const char* kViewFields[] = {"viewBackgroundColor", "gridSize", "zenModeEnabled", "gridModeEnabled",
                                       "viewModeEnabled"};

std::string lower(std::string text) {
  // The character goes in as unsigned because tolower is undefined for negative values, which
  // bytes of UTF-8 names can be.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Why the file is not read, or nothing when it is tried.
std::optional<std::string> skip_reason(const fs::path& file, std::uintmax_t size) {
  std::string name = file.filename().string();
  // Only the last extension counts, in any case: "Plan.EXCALIDRAW" is tried, and
  // "plan.excalidraw.png" is a picture.
  std::string ext = lower(file.extension().string());
  if (!name.empty() && name[0] == '.') return "a hidden file";
  if (ext == ".excalidrawlib") return "a library file: import it on its own to add it to your library";
  if (ext == ".png" || ext == ".svg") return "a picture: the scene a picture carries is read by the app's own import";
  if (ext != ".excalidraw" && ext != ".json") return "not a drawing file";
  if (size > kMaxSceneFileBytes) return "larger than " + std::to_string(kMaxSceneFileBytes >> 20) + " MB";
  return std::nullopt;
}

// Binary mode keeps the bytes as they are. An empty file reads as empty text, which read_scene
// then refuses.
Result<std::string> read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return fail("could not be read");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The defaults are valid JSON, so a file with elements alone can still be saved.
struct Scene {
  std::string elements = "[]";
  std::string app_state = "{}";
  std::string files = "[]";
};

// The scene of a file's text: its elements (required), its view fields and
// the pictures in the editor's form; anything else is left out.
Result<Scene> read_scene(std::string_view text) {
  auto fields = json::parse_fields(text);
  if (!fields || fields->members.empty()) return fail(kInvalidScene);
  Scene scene;
  bool has_elements = false;
  for (const auto& field : fields->members) {
    std::string_view value = fields->json(field);
    // A member of the wrong kind is treated as absent: an appState of 5 leaves "{}", but elements
    // given as an object leaves has_elements false and the file is refused.
    if (field.key == "elements" && json::kind_of(value) == json::Kind::Array) {
      scene.elements = std::string(value);
      has_elements = true;
    } else if (field.key == "appState" && json::kind_of(value) == json::Kind::Object) {
      scene.app_state.clear();
      json::Writer out(scene.app_state);
      out.begin_object();
      for (const auto& member : json::object_members(value)) {
        for (const char* kept : kViewFields) {
          // {"gridSize":20,"scrollX":5} becomes {"gridSize":20}; the value is copied as raw JSON,
          // unchecked for its type.
          if (member.key == kept) out.key(member.key).raw(member.value);
        }
      }
      out.end_object();
    } else if (field.key == "files" && json::kind_of(value) == json::Kind::Object) {
      // A scene file keeps its pictures in an object, but image_files_from_json reads an array, so
      // the values are joined and the keys dropped; each picture's id comes from its own id
      // member.
      scene.files = "[";
      for (const auto& member : json::object_members(value)) {
        if (json::kind_of(member.value) != json::Kind::Object) continue;
        // A size above 1 means a picture already follows the bracket. Counting positions would go
        // wrong, because values that are not objects are skipped.
        if (scene.files.size() > 1) scene.files += ',';
        scene.files += member.value;
      }
      scene.files += ']';
    }
  }
  if (!has_elements) return fail(kInvalidScene);
  return scene;
}

}  // namespace

Answer import_folder(Connection& db, const std::string& path, const std::optional<std::string>& into) {
  std::error_code ec;
  fs::path top(path);
  if (!fs::is_directory(top, ec)) return fail("no folder at " + path);
  if (auto found = require_folder(db, into); !found) return fail(found.error());
  top = fs::absolute(top, ec).lexically_normal();
  // A path ending in a slash, such as "/data/Plans/", has an empty file name; its parent
  // "/data/Plans" gives the name of the outermost folder.
  if (top.filename().empty()) top = top.parent_path();

  // Every file under it, in path order; links are not followed.
  std::vector<fs::path> files;
  for (auto it = fs::recursive_directory_iterator(top, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file(ec) && !it->is_symlink(ec)) files.push_back(it->path());
  }
  // An error ends the walk early. Since the files are only collected up to here, the import then
  // fails with nothing stored.
  if (ec) return fail("could not read the folder " + path + ": " + ec.message());
  std::sort(files.begin(), files.end());

  std::int64_t drawings = 0;
  std::map<fs::path, std::string> made;  // folder (relative) → id
  std::vector<std::pair<std::string, std::string>> skipped;
  // Goes down the path part by part, making what is not in made yet. For "Plans/2024" it makes
  // "Plans" under into, then "2024" under that; the next file from there finds both. Keys are
  // whole relative paths, so two directories named "2024" in different places stay apart.
  auto folder_for = [&](const fs::path& relative_dir) -> Result<std::optional<std::string>> {
    std::optional<std::string> parent = into;
    fs::path so_far;
    for (const auto& part : relative_dir) {
      so_far /= part;
      auto found = made.find(so_far);
      if (found == made.end()) {
        auto created = add_folder(db, part.string(), parent);
        if (!created) return fail(created.error());
        found = made.emplace(so_far, *created).first;
      }
      parent = found->second;
    }
    return parent;
  };

  for (const auto& file : files) {
    // With top "/data/Plans", the file "/data/Plans/2024/a.json" becomes "Plans/2024/a.json", so
    // the imported directory itself becomes a folder too.
    fs::path relative = top.filename() / file.lexically_relative(top);
    std::string shown = relative.generic_string();
    if (auto reason = skip_reason(file, fs::file_size(file, ec))) {
      skipped.emplace_back(shown, *reason);
      continue;
    }
    auto text = read_text(file);
    if (!text) {
      skipped.emplace_back(shown, text.error());
      continue;
    }
    auto scene = read_scene(*text);
    if (!scene) {
      skipped.emplace_back(shown, scene.error());
      continue;
    }
    // Read before the folder and drawing are made, so one bad picture skips the whole file without
    // leaving a trace in the store.
    auto pictures = image_files_from_json(scene->files);
    if (!pictures) {
      skipped.emplace_back(shown, "its pictures: " + pictures.error());
      continue;
    }
    auto folder = folder_for(relative.parent_path());
    if (!folder) return fail(folder.error());
    auto created = add_canvas(db, file.stem().string(), *folder);
    if (!created) return fail(created.error());
    const std::string& id = created->id;
    auto stored = save_files(db, *pictures);
    // The content is saved only once the pictures are in, and either failure ends up in saved. A
    // scene that read_scene took can still be refused here, for instance when one of its elements
    // is not an object.
    Answer saved = stored ? save_canvas(db, id, scene->elements, scene->app_state) : Answer(fail(stored.error()));
    if (!saved) {
      // No empty drawing is left for a file that did not go in.
      (void)remove_canvas_for_good(db, id);
      skipped.emplace_back(shown, saved.error());
      continue;
    }
    ++drawings;
  }

  std::string out;
  json::Writer writer(out);
  // The folder count is the size of made, so it includes the outermost folder and leaves out
  // directories that no file got far enough to need.
  writer.begin_object().key("drawings").number(drawings).key("folders").number(static_cast<std::int64_t>(made.size()));
  writer.key("skipped").begin_array();
  for (const auto& [shown, reason] : skipped) writer.begin_object().key("path").string(shown).key("reason").string(reason).end_object();
  writer.end_array().end_object();
  return out;
}

}  // namespace skevo
