/*
 * Checks which page navigations load in the window, which are handed to the outside and which are
 * refused, by running decide_navigation over one table. Each row gives an address and two facts
 * about the request, whether it asks for a new window and whether a followed link caused it, with
 * the verdict expected for that combination. The app's own origin is passed in beside each
 * request.
 */
#include "navigation_policy.hpp"

#include <gtest/gtest.h>

namespace morvika::app {
namespace {

constexpr std::string_view kOrigin = "morvika://localhost";

struct Case {
  const char* what;
  const char* uri;
  bool new_window;
  bool followed_link;
  NavigationVerdict verdict;
};

using V = NavigationVerdict;

TEST(NavigationPolicy, OnlyTheAppsPagesLoadAndOnlyFollowedWebMailAndPhoneLinksLeave) {
  const Case cases[] = {
      Case{"the app's start page", "morvika://localhost/", false, false, V::load},
      Case{"a route of the app", "morvika://localhost/pos/stok/sayim?x=1#a", false, true, V::load},
      Case{"the bare origin", "morvika://localhost", false, false, V::load},
      Case{"another host under the app's scheme", "morvika://localhost.evil/", false, true, V::refuse},
      Case{"a frame's empty document", "about:blank", false, false, V::load},
      Case{"a dropped file", "file:///home/kasa/menu.pdf", false, false, V::refuse},
      Case{"a followed link to a file", "file:///etc/passwd", false, true, V::refuse},
      Case{"a script sending the page to the web", "https://example.org/", false, false, V::refuse},
      Case{"a followed https link", "https://example.org/yardim", false, true, V::open_outside},
      Case{"a followed http link in capitals", "HTTP://example.org/", false, true, V::open_outside},
      Case{"a followed mail link", "mailto:destek@example.org", false, true, V::open_outside},
      Case{"a followed phone link", "tel:+905551112233", false, true, V::open_outside},
      Case{"a followed script link", "javascript:alert(1)", false, true, V::refuse},
      Case{"a followed data link", "data:text/html,<b>x</b>", false, true, V::refuse},
      Case{"a followed link of another scheme", "ftp://example.org/", false, true, V::refuse},
      Case{"a followed link to the app's asset scheme", "asset://localhost/%2Fetc%2Fpasswd", false, true, V::refuse},
      Case{"a new window of the app itself", "morvika://localhost/pos", true, true, V::refuse},
      Case{"a new window opened by a script", "https://example.org/", true, false, V::refuse},
      Case{"a new window from a followed web link", "https://example.org/", true, true, V::open_outside},
      Case{"a new window of an empty document", "about:blank", true, false, V::refuse},
      Case{"no scheme at all", "/pos", false, true, V::refuse},
      Case{"a scheme that is not one", "1http://example.org/", false, true, V::refuse},
  };
  // The braces fill the request by position, and its two flags are both bool, so swapping them
  // would still compile.
  for (const Case& c : cases)
    EXPECT_EQ(decide_navigation({c.uri, c.new_window, c.followed_link}, kOrigin), c.verdict) << c.what;
}

}  // namespace
}  // namespace morvika::app
