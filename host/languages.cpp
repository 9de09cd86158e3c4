/*
 * Cuts locale names down to bare languages in one pass, so the answer keeps the order of
 * preference of the input.
 */
#include "host/languages.hpp"

#include <algorithm>

namespace skevo {

std::vector<std::string> preferred_languages(const std::vector<std::string>& locale_names) {
  std::vector<std::string> languages;
  for (const std::string& name : locale_names) {
    // With no "." or "@" find_first_of gives npos, and substr then keeps the whole name.
    std::string language = name.substr(0, name.find_first_of(".@"));
    if (language.empty() || language == "C" || language == "POSIX") continue;
    const bool valid = std::all_of(language.begin(), language.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    });
    if (!valid || std::find(languages.begin(), languages.end(), language) != languages.end()) continue;
    languages.push_back(std::move(language));
  }
  return languages;
}

}  // namespace skevo
