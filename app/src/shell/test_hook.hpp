// A hook for the window's smoke test, and only for it: with MORVIKA_TEST_HOOK set to a directory, the
// program writes what happens to its windows and its bridge to <dir>/events.log (one line each), closes the
// main window as a window manager would on SIGHUP, saves a screenshot of the screen to <dir>/screenshot.png
// on SIGUSR2 (SIGUSR1 belongs to the JavaScript engine's garbage collector), sends an agent event to the
// pages on SIGWINCH, noting whether each page ran it, tries to send the main window away from its page on
// SIGINT (the navigation policy's test), and captures a window's pixels before the program closes it. Without
// the variable it does nothing at all.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string_view>

namespace morvika::app::shell {

class TestHook {
 public:
  // Reads MORVIKA_TEST_HOOK; `close_main` is what SIGHUP does, `send_event` what SIGWINCH does,
  // `navigate_away` what SIGINT does.
  static void install(std::function<void()> close_main, std::function<void()> send_event,
                      std::function<void()> navigate_away);
  static bool active();
  static void note(std::string_view line);
  // Notes "window <label> shown|hidden|closed" as the window changes.
  static void watch_window(GtkWidget* window, std::string_view label);
  // Saves what the screen shows of the window to <dir>/<label>.png and notes
  // "capture <label> varied|uniform dark=<p>% light=<p>%" (whether its pixels differ at all, and the share
  // of nearly black and of nearly white pixels), or "capture <label> failed".
  static void capture_window(GtkWidget* window, std::string_view label);
  // The same for the window's first frame on the screen, as "<label>-first".
  static void capture_first_frame(GtkWidget* window, std::string_view label);
};

}  // namespace morvika::app::shell
