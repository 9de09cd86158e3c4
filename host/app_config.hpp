#pragma once

// The application's identity, compiled into the executable.

namespace skevo {

inline constexpr const char* kProductName = "skevo";
inline constexpr const char* kAppVersion = "0.6.9";
inline constexpr const char* kAppIdentifier = "com.larkfen.skevo";

}  // namespace skevo
