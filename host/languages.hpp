#pragma once

// The languages the desktop asks for, handed to the web view so that the page
// sees them as the browser's ("System" in the language setting follows them).
// Plain functions, so that they are tested without a window.

#include <string>
#include <vector>

namespace skevo {

// From the locale names GLib lists, most wanted first (LANGUAGE, LC_ALL,
// LC_MESSAGES, LANG, and their shorter forms: "de_DE.UTF-8", "de_DE", "de",
// "C"), the languages in the form the web view takes ("de_DE", "de"):
// encodings and modifiers dropped, "C" and "POSIX" left out, each once.
// Read from the environment rather than from the C library's locale, whose
// setting fails for a locale that is not generated on the machine.
std::vector<std::string> preferred_languages(const std::vector<std::string>& locale_names);

}  // namespace skevo
