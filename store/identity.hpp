#pragma once

// The application's identity, compiled into the executable. The version is
// the build's (see the generated host/version.hpp); the store needs only the
// name and the identifier that names the data directory.

namespace skevo {

inline constexpr const char* kProductName = "skevo";
inline constexpr const char* kAppIdentifier = "com.larkfen.skevo";

}  // namespace skevo
