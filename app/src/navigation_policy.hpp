// What a window does with a navigation: only the application's own pages load in it. A web, mail or phone link
// that the person followed goes to the desktop's handler instead; everything else (a file dropped on the
// window, a script sending the page elsewhere, another scheme, a new window) is refused and the page stays.
#pragma once

#include <string_view>

namespace morvika::app {

enum class NavigationVerdict {
  load,          // the application's own page (or an empty frame document)
  open_outside,  // refused in the window, handed to the desktop's default handler
  refuse,
};

struct NavigationRequest {
  std::string_view uri;
  // A request for a new window (a link with a target, window.open): never granted.
  bool new_window = false;
  // A link the person clicked; a script alone never opens anything.
  bool followed_link = false;
};

// `app_origin` is the scheme and host of the application's pages ("morvika://localhost").
NavigationVerdict decide_navigation(const NavigationRequest& request, std::string_view app_origin);

// Schemes the desktop may open for a followed link: http, https, mailto, tel (any case).
bool is_outside_link(std::string_view uri);

}  // namespace morvika::app
