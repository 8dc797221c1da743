/*
 * Connects a web view's policy signal to the shared navigation decision and carries out the
 * verdict. Each request is reduced to its address, whether it wants a new window and whether a
 * real link click caused it; the outcome is a load, a hand-over to the callback given at
 * installation, or a refusal. The last two leave a test note. A separate probe drives a view
 * through the same signal on a fixed timetable and notes where it ended up.
 */
#include "shell/navigation_guard.hpp"

#include <fmt/format.h>

#include "navigation_policy.hpp"
#include "shell/gtk_shell.hpp"
#include "shell/test_hook.hpp"

namespace morvika::app::shell {
namespace {

using OpenOutside = std::function<void(const std::string&)>;

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  // Response decisions arrive here too. FALSE leaves them to WebKit's own handling, and the cast
  // below holds only for the two types let through.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const gchar* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // A null address becomes an empty string, since std::string cannot be built from null.
  std::string uri = raw ? raw : "";
  NavigationRequest request{
      uri,
      type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION,
      // A link clicked by the person: a script's own navigation or window.open never reaches the desktop, even
      // right after a click, and neither does a script clicking a link it made.
      webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
          webkit_navigation_action_is_user_gesture(action),
  };
  switch (decide_navigation(request, kAppOrigin)) {
    case NavigationVerdict::load: webkit_policy_decision_use(decision); return TRUE;
    case NavigationVerdict::open_outside:
      // The page stays where it is; only the address goes out through the callback.
      webkit_policy_decision_ignore(decision);
      TestHook::note(fmt::format("navigation handed to the opener {}", uri));
      (*static_cast<OpenOutside*>(data))(uri);
      return TRUE;
    case NavigationVerdict::refuse:
      webkit_policy_decision_ignore(decision);
      TestHook::note(fmt::format("{} refused {}", request.new_window ? "new window" : "navigation", uri));
      return TRUE;
  }
  return FALSE;
}

// WebKit asks for a view to put a new window in; with none it opens nothing.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;
}

}  // namespace

void install_navigation_guard(WebKitWebView* view, std::function<void(const std::string& uri)> open_outside) {
  // The connection owns this copy and deletes it when the handler is disconnected or the view
  // goes, so whatever the callback captures must stay valid that long.
  auto* handler = new OpenOutside(std::move(open_outside));
  g_signal_connect_data(
      view, "decide-policy", G_CALLBACK(on_decide_policy), handler,
      [](gpointer p, GClosure*) { delete static_cast<OpenOutside*>(p); }, GConnectFlags(0));
  g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
}

void try_leaving_page(WebKitWebView* view) {
  // Loopback only: should the guard ever fail, nothing leaves the machine.
  static constexpr const char* kScript =
      "location.assign('file:///etc/hostname');"
      "setTimeout(function () { location.assign('https://127.0.0.1:65534/'); }, 300);"
      "setTimeout(function () { window.open('https://127.0.0.1:65534/yeni'); }, 600);";
  webkit_web_view_evaluate_javascript(view, kScript, -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  // One reference covers both timers: the load at 900 ms, after the script's last step at 600 ms,
  // borrows it, and the 2000 ms callback releases it.
  g_object_ref(view);
  g_timeout_add(
      900,
      [](gpointer p) -> gboolean {
        webkit_web_view_load_uri(WEBKIT_WEB_VIEW(p), "file:///etc/hostname");
        return G_SOURCE_REMOVE;
      },
      view);
  g_timeout_add(
      2000,
      [](gpointer p) -> gboolean {
        const gchar* uri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(p));
        TestHook::note(fmt::format("main page {}", uri ? uri : ""));
        g_object_unref(p);
        return G_SOURCE_REMOVE;
      },
      view);
}

}  // namespace morvika::app::shell
