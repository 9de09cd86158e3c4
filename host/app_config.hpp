#pragma once

// The application's identity, compiled into the executable.

// The build may set another version (a release build, or a test's "newer"
// build); the project's own is the default.
#ifndef SKEVO_VERSION
#define SKEVO_VERSION "0.6.9"
#endif

namespace skevo {

inline constexpr const char* kProductName = "skevo";
inline constexpr const char* kAppVersion = SKEVO_VERSION;
inline constexpr const char* kAppIdentifier = "com.larkfen.skevo";

}  // namespace skevo
