/*
 * Judges an address by its scheme alone, against lists of what is allowed, so an unknown or
 * missing scheme is refused.
 */
#include "host/link_rules.hpp"

#include <cctype>
#include <string>

namespace skevo {
namespace {

// The scheme in lower case, or "" when the text has none.
std::string scheme_of(std::string_view uri) {
  std::size_t colon = uri.find(':');
  if (colon == std::string_view::npos || colon == 0) return "";
  std::string scheme;
  for (char c : uri.substr(0, colon)) {
    // The cast is needed because isalnum is undefined for negative values, which a byte of UTF-8
    // text can be where char is signed.
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return "";
    scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return scheme;
}

}  // namespace

bool opener_allows(std::string_view uri) {
  std::string scheme = scheme_of(uri);
  return scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel";
}

bool may_load_in_frame(std::string_view uri) {
  std::string scheme = scheme_of(uri);
  return scheme == "http" || scheme == "https";
}

bool click_goes_to_opener(const LinkClick& click, std::string_view uri) {
  if (click.button != 1 || click.meta || click.alt || click.handled_by_page) return false;
  // A plain click stays in the app; the address is looked at only after the click itself
  // qualifies.
  if (!click.target_blank && !click.ctrl && !click.shift) return false;
  return opener_allows(uri);
}

}  // namespace skevo
