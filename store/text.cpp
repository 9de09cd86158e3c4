/*
 * Checks, decodes and trims UTF-8 text without copying it. Trimming validates first, because the
 * decoder trusts lead bytes and does no bounds checks; malformed text takes a path that looks at
 * single bytes instead.
 */
#include "store/text.hpp"

#include <simdjson.h>

#include <cstdint>

namespace skevo {
namespace {

bool is_unicode_ws(std::uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

// Start of the code point that ends at text[end - 1].
std::size_t start_before(std::string_view text, std::size_t end) {
  // Continuation bytes have the form 10xxxxxx, so stepping back over them lands on the lead byte.
  // `end` must be at least 1.
  std::size_t i = end - 1;
  while (i > 0 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) --i;
  return i;
}

}  // namespace

// The lead byte alone decides the length, so a cut-off sequence would be read past its end. For E2
// 80 83 the parts are 0x2000, 0 and 3, giving U+2003, a space.
std::uint32_t decode_utf8_at(std::string_view text, std::size_t i, std::size_t& length) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
  unsigned char c = b(0);
  if (c < 0x80) return length = 1, c;
  if (c < 0xE0) return length = 2, ((c & 0x1F) << 6) | (b(1) & 0x3F);
  if (c < 0xF0) return length = 3, ((c & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
  length = 4;
  return ((c & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
}

bool is_valid_utf8(std::string_view text) { return simdjson::validate_utf8(text.data(), text.size()); }

std::string_view trim_unicode_ws(std::string_view text) {
  if (!is_valid_utf8(text)) {
    // Bytes that are not UTF-8 are not white space; trim ASCII space only.
    while (!text.empty() && is_unicode_ws(static_cast<unsigned char>(text.front())) &&
           static_cast<unsigned char>(text.front()) < 0x80)
      text.remove_prefix(1);
    while (!text.empty() && is_unicode_ws(static_cast<unsigned char>(text.back())) &&
           static_cast<unsigned char>(text.back()) < 0x80)
      text.remove_suffix(1);
    return text;
  }
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t n;
    if (!is_unicode_ws(decode_utf8_at(text, begin, n))) break;
    begin += n;
  }
  std::size_t end = text.size();
  // Stopping at `begin` keeps blank text from being trimmed twice: the first loop has then
  // consumed it all and the result is empty.
  while (end > begin) {
    std::size_t s = start_before(text, end);
    std::size_t n;
    if (!is_unicode_ws(decode_utf8_at(text, s, n))) break;
    end = s;
  }
  return text.substr(begin, end - begin);
}

}  // namespace skevo
