#pragma once

// Files replaced whole: a reader sees the old file or the new one, never a
// part of either.

#include <filesystem>
#include <string_view>

#include "store/result.hpp"

namespace skevo {

// Writes `text` under a hidden temporary name beside `path` (".<name>.tmp"),
// flushes it to disk, renames it over `path` and flushes the directory, so
// that the new file survives a crash once this answers.
Result<bool> write_file_whole(const std::filesystem::path& path, std::string_view text);

}  // namespace skevo
