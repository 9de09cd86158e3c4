#include "host/link_rules.hpp"

#include <gtest/gtest.h>

namespace skevo {
namespace {

TEST(LinkRules, ClicksThatGoToTheOpener) {
  struct Case {
    LinkClick click;
    const char* uri;
    bool opens;
  };
  LinkClick blank{.target_blank = true};
  const Case cases[] = {
      {blank, "https://excalidraw.com", true},
      {blank, "HTTP://example.org", true},
      {blank, "mailto:a@b.c", true},
      {blank, "tel:+123", true},
      {blank, "javascript:alert(1)", false},
      {blank, "file:///etc/passwd", false},
      {blank, "skevo://localhost/", false},
      {LinkClick{}, "https://example.org", false},  // no target, no modifier: stays in the app
      {LinkClick{.ctrl = true}, "https://example.org", true},
      {LinkClick{.shift = true}, "https://example.org", true},
      {LinkClick{.meta = true, .target_blank = true}, "https://example.org", false},
      {LinkClick{.alt = true, .target_blank = true}, "https://example.org", false},
      {LinkClick{.button = 2, .target_blank = true}, "https://example.org", false},
      {LinkClick{.handled_by_page = true, .target_blank = true}, "https://example.org", false},
  };
  for (const Case& c : cases) EXPECT_EQ(click_goes_to_opener(c.click, c.uri), c.opens) << c.uri;
}

// A frame may show a web site (with that site's origin), never a document
// that would share the app's own origin: written in (srcdoc), blank, or
// made by the page (blob:).
TEST(LinkRules, FramesLoadTheWebButNothingLocalAndNothingOfTheAppsOrigin) {
  for (const char* ok : {"https://www.youtube.com/embed/x", "http://example.org", "HTTPS://player.vimeo.com/video/1"}) {
    EXPECT_TRUE(may_load_in_frame(ok)) << ok;
  }
  for (const char* bad : {"about:srcdoc", "about:blank", "ABOUT:srcdoc", "blob:skevo://localhost/x", "file:///home/u/.ssh/id_rsa",
                          "javascript:void(0)", "data:text/html,x", "skevo-ipc://localhost/x", "", "noscheme"}) {
    EXPECT_FALSE(may_load_in_frame(bad)) << bad;
  }
}

}  // namespace
}  // namespace skevo
