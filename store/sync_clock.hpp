#pragma once

// The clock that stamps changes of a drawing's fields (title, description,
// pin, trash state, view state) for sync: a hybrid logical clock. A stamp is
// this device's time, 2026-03-01T09:05:07.042Z, followed by ".000001" and
// so on when that time is not past the newest stamp this database wrote or
// took in; so a new stamp is always above every stamp seen, whatever the
// clocks of the devices say, and text order is stamp order. A stamp of an
// earlier release (the time alone) reads as counter 0.
//
// Fields are stamped when the store writes them while a sync folder is set
// (a connection opened for writing registers the triggers that do), so a
// change made offline keeps the time it was made rather than the time it
// was sent.

#include <string>
#include <string_view>

#include "store/result.hpp"
#include "store/sqlite.hpp"

namespace skevo {

// A new stamp, raising the clock to it.
Result<std::string> next_stamp(Connection& db);

// Takes in a stamp seen from another device: the clock is raised to it.
// Answers whether the stamp is more than a day ahead of this device's time
// (the other device's clock is wrong, or this one's).
Result<bool> observe_stamp(Connection& db, std::string_view stamp);

// Whether text is a stamp as this clock writes them.
bool is_stamp(std::string_view text);

// Registers skevo_stamp() on the connection and the triggers (of this
// connection alone) that record each field a write changes, with a stamp,
// in sync_edits.
Result<bool> stamp_field_edits(Connection& db);

}  // namespace skevo
