#pragma once

// Real editor elements taken from the shape-library files of the catalogue
// snapshot, for benchmarks that need realistic scenes.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "store/json.hpp"

namespace skevo::bench {

inline std::filesystem::path fixtures_dir() {
  if (const char* dir = std::getenv("SKEVO_FIXTURES")) return dir;
  return std::filesystem::path(SKEVO_SOURCE_DIR) / ".." / "shared" / "fixtures";
}

// Drops the white space between tokens and keeps the members in the order
// they were written, the way the editor's JSON.stringify sends them.
inline std::string compact(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      out += c;
      if (c == '\\') out += text[++i];
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
      out += c;
    } else if (c != ' ' && c != '\n' && c != '\r' && c != '\t') {
      out += c;
    }
  }
  return out;
}

// Every element of every library item, compact and in the editor's own
// member order, in file order.
inline std::vector<std::string> fixture_elements() {
  std::vector<std::string> elements;
  auto libraries = fixtures_dir() / "catalogue" / "libraries";
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(libraries)) {
    if (entry.path().extension() == ".excalidrawlib") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    std::string text = s.str();
    if (json::validate(text)) continue;
    for (const auto& member : json::object_members(text)) {
      // version 1: "library": [[elements...], ...]; version 2: "libraryItems": [{"elements": [...]}]
      if (member.key != "library" && member.key != "libraryItems") continue;
      for (std::string_view item : json::array_values(member.value)) {
        std::string_view list = item;
        if (json::kind_of(item) == json::Kind::Object) {
          for (const auto& m : json::object_members(item)) {
            if (m.key == "elements") list = m.value;
          }
        }
        if (json::kind_of(list) != json::Kind::Array) continue;
        for (std::string_view element : json::array_values(list)) {
          elements.push_back(compact(element));
        }
      }
    }
  }
  return elements;
}

// A JSON array of fixture elements of at least `bytes`, with unique ids.
inline std::string elements_of_size(const std::vector<std::string>& pool, std::size_t bytes) {
  std::string out = "[";
  for (std::size_t i = 0; out.size() < bytes; ++i) {
    if (i) out += ',';
    const std::string& element = pool[i % pool.size()];
    // Make each "id" unique, as in a real scene.
    std::size_t at = element.find("\"id\":\"");
    if (at == std::string::npos) {
      out += element;
    } else {
      out.append(element, 0, at + 6);
      out += "b" + std::to_string(i) + "_";
      out.append(element, at + 6);
    }
  }
  return out + "]";
}

}  // namespace skevo::bench
