#pragma once

// Text helpers shared by the path and location rules.

#include <string>
#include <string_view>

namespace skevo {

bool is_valid_utf8(std::string_view text);

// Removes leading and trailing Unicode white space (the White_Space property).
std::string_view trim_unicode_ws(std::string_view text);

// Empty, or white space only, by the same test.
inline bool is_blank(std::string_view text) { return trim_unicode_ws(text).empty(); }

}  // namespace skevo
