// The navigation policy of a window's web view (navigation_policy.hpp), wired to WebKit: every navigation
// and new-window request is decided before anything loads, and a new window is never created.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

namespace morvika::app::shell {

// `open_outside` receives each followed web, mail or phone link, on the main thread.
void install_navigation_guard(WebKitWebView* view, std::function<void(const std::string& uri)> open_outside);

// The smoke test's attempt to send a window elsewhere (test hook only): the page itself tries a local file, an
// outside https address and a new window, then the shell loads a local file as a dropped file would. Two
// seconds later the hook notes "main page <uri>": where the window still is.
void try_leaving_page(WebKitWebView* view);

}  // namespace morvika::app::shell
