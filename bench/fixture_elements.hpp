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

// Every element of every library item, in compact text, in file order.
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
    auto canonical = json::canonicalize(s.str());
    if (!canonical) continue;
    const std::string& text = *canonical;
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
          elements.push_back(std::string(element));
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
    // Elements are canonical, so "id" is found at its sorted place; make it unique.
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
