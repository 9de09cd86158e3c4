#pragma once

// A folder of files taken in headless: every scene file under it becomes a
// drawing, pictures included, in a copy of its folder tree (the folder
// itself the top of it); what is left out is answered with the reason.

#include <optional>
#include <string>

#include "store/result.hpp"
#include "store/sqlite.hpp"

namespace skevo {

// The largest scene file taken in, as the workspace's import.
inline constexpr std::uintmax_t kMaxSceneFileBytes = 10u << 20;

// Answers {"drawings":N,"folders":N,"skipped":[{"path","reason"}]}; paths
// are relative to the folder's parent ("Trip/Day 1/map.excalidraw").
Answer import_folder(Connection& db, const std::string& path, const std::optional<std::string>& into);

}  // namespace skevo
