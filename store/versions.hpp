#pragma once

// Earlier versions of drawings. A version holds the elements (brotli
// compressed) and the view state as they were, and keeps the pictures those
// elements use. Unnamed versions thin out as they age: all of the last hour,
// the newest of each hour for a day, of each day for thirty days, of each week
// after that; named ones stay until their drawing is deleted for good.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "store/result.hpp"
#include "store/rules.hpp"
#include "store/sqlite.hpp"

namespace skevo {

// Why a version was made.
inline constexpr std::string_view kVersionOpened = "opened";
inline constexpr std::string_view kVersionAutosave = "autosave";
inline constexpr std::string_view kVersionImport = "import";
inline constexpr std::string_view kVersionRestore = "restore";
inline constexpr std::string_view kVersionManual = "manual";

// While a drawing is edited, a version at most this often.
inline constexpr std::chrono::minutes kAutosaveVersionEvery{kVersionEveryMinutes};

// Keeps the drawing's current content as a version, inside the caller's
// transaction. Unless the reason is "manual" or "import", nothing is made when the
// content equals the newest version's, nor (for "opened" and "autosave") for
// a drawing with no elements. Answers the new version's id, or nothing when
// none was made. Fails with "no drawing with id X" for an unknown drawing.
Result<std::optional<std::int64_t>> keep_version(Connection& db, const std::string& canvas_id,
                                                 std::string_view reason, std::optional<std::string_view> name);

// After a save, inside its transaction: a version of the saved content when
// the newest one is older than kAutosaveVersionEvery (or there is none).
Result<bool> keep_version_while_editing(Connection& db, const std::string& canvas_id);

// Removes every version of a drawing and the pictures only they kept,
// inside the caller's transaction.
Result<bool> drop_versions(Connection& db, const std::string& canvas_id);

// Removes the versions of a drawing that the rule above no longer keeps at
// `now`, inside the caller's transaction.
Result<bool> thin_versions(Connection& db, const std::string& canvas_id, std::chrono::system_clock::time_point now);

// The commands. Each answers JSON text.
Answer list_canvas_versions(Connection& db, const std::string& canvas_id);
Answer load_canvas_version(Connection& db, const std::string& canvas_id, std::int64_t version_id);
Answer restore_canvas_version(Connection& db, const std::string& canvas_id, std::int64_t version_id);
// `name` blank or absent: an unnamed version made on request.
Answer save_canvas_version(Connection& db, const std::string& canvas_id, std::optional<std::string_view> name);
// The editor's own triggers: "opened" (a version if the drawing changed since
// the last) and "import" (before an import replaces the content). Answers
// the new version's id, or null when none was needed.
Answer keep_canvas_version(Connection& db, const std::string& canvas_id, std::string_view reason);

}  // namespace skevo
