#include "host/languages.hpp"

#include <gtest/gtest.h>

namespace skevo {
namespace {

TEST(PreferredLanguages, TakesTheDesktopsLocaleNamesInOrderWithoutEncodingsOrTheCLocale) {
  struct Case {
    std::vector<std::string> names;
    std::vector<std::string> languages;
  };
  const Case cases[] = {
      {{"de_DE.UTF-8", "de_DE", "de.UTF-8", "de", "C"}, {"de_DE", "de"}},
      {{"pt_BR.UTF-8@latin", "pt_BR@latin", "pt_BR", "pt", "C"}, {"pt_BR", "pt"}},
      // LANGUAGE lists several, most wanted first.
      {{"fr_CA", "fr", "en_US", "en", "C"}, {"fr_CA", "fr", "en_US", "en"}},
      {{"C.UTF-8", "C"}, {}},
      {{"POSIX"}, {}},
      {{}, {}},
      // Nothing but letters and the separator reaches the web view.
      {{"de DE", "x;y", "ar_SA"}, {"ar_SA"}},
  };
  for (const Case& c : cases) EXPECT_EQ(preferred_languages(c.names), c.languages) << ::testing::PrintToString(c.names);
}

}  // namespace
}  // namespace skevo
