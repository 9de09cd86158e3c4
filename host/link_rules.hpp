#pragma once

// Which addresses leave the app for the system's handlers, and which may load
// inside it. Plain functions, so that the rules are tested without a window.

#include <string_view>

namespace skevo {

// The link opener hands only these protocols to the system.
bool opener_allows(std::string_view uri);

// An embedded page (a frame inside the app) may load the web: nothing local,
// no script address, and nothing that would share the app's origin
// (about:srcdoc, about:blank, blob:).
bool may_load_in_frame(std::string_view uri);

struct LinkClick {
  int button = 1;  // 1 = primary
  bool ctrl = false, shift = false, meta = false, alt = false;
  bool handled_by_page = false;
  bool target_blank = false;
};

// A primary-button click, without Meta or Alt and not handled by the page,
// on a link with target "_blank" or with Ctrl or Shift held, goes to the
// opener (when its protocol is one the opener allows).
bool click_goes_to_opener(const LinkClick& click, std::string_view uri);

}  // namespace skevo
