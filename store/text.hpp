#pragma once

// Text helpers shared by the path and location rules and the JSON writer.

#include <cstdint>
#include <string>
#include <string_view>

namespace skevo {

bool is_valid_utf8(std::string_view text);

// The code point whose valid UTF-8 starts at text[i]; `length` is set to its
// number of bytes.
std::uint32_t decode_utf8_at(std::string_view text, std::size_t i, std::size_t& length);

// Removes leading and trailing Unicode white space (the White_Space property).
std::string_view trim_unicode_ws(std::string_view text);

// Empty, or white space only, by the same test.
inline bool is_blank(std::string_view text) { return trim_unicode_ws(text).empty(); }

}  // namespace skevo
