// A hook for the tests that run the real window, and only for them: with MORVIKA_TEST_HOOK set to a
// directory, the program writes what happens to its windows and its bridge to <dir>/events.log (one line
// each), closes the main window as a window manager would on SIGHUP, saves a screenshot of the screen to
// <dir>/screenshot.png on SIGUSR2 (SIGUSR1 belongs to the JavaScript engine's garbage collector), sends an
// agent event to the pages on SIGWINCH, noting whether each page ran it, tries to send the main window away
// from its page on SIGINT (the navigation policy's test), captures a window's pixels before the program
// closes it, notes each command a page calls as it arrives ("call <command>") and each context menu asked
// for, and serves the control channel of test_control.hpp on <dir>/control.sock. Without the variable it
// does nothing at all.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <string_view>

namespace morvika::app::shell {

// What the hook may do to the program, given by the shell.
struct TestHookActions {
  std::function<void()> close_main;     // SIGHUP
  std::function<void()> send_event;     // SIGWINCH
  std::function<void()> navigate_away;  // SIGINT
  // The main window and its view; both null once the window is gone.
  std::function<std::pair<GtkWindow*, WebKitWebView*>()> main;
  std::function<void(bool on)> set_main_fullscreen;
  std::function<void()> quit;
};

class TestHook {
 public:
  // Reads MORVIKA_TEST_HOOK and, when it names a directory, installs the signals and the control channel.
  static void install(TestHookActions actions);
  static bool active();
  static void note(std::string_view line);
  // Notes "window <label> shown|hidden|closed" as the window changes.
  static void watch_window(GtkWidget* window, std::string_view label);
  // Saves what the screen shows of the window to <dir>/<label>.png and notes
  // "capture <label> varied|uniform dark=<p>% light=<p>%" (whether its pixels differ at all, and the share
  // of nearly black and of nearly white pixels), or "capture <label> failed".
  static void capture_window(GtkWidget* window, std::string_view label);
  // Notes "context-menu <label>" each time the view asks for its context menu (a right click, the menu key),
  // before the shell decides what shows; connected ahead of the shell's own handler.
  static void watch_context_menu(WebKitWebView* view, std::string_view label);
  // The same for the window's first frame on the screen, as "<label>-first".
  static void capture_first_frame(GtkWidget* window, std::string_view label);
  // Main thread, on the way of a command's answer to its page: when a test holds the answers of `command`,
  // keeps `deliver` back until the test releases them and answers true; otherwise answers false and the
  // caller delivers at once.
  static bool keep_back(std::string_view command, std::function<void()> deliver);
};

// What the capture of a window found; `saved` is false when nothing could be read or written.
struct WindowCapture {
  bool saved = false;
  int width = 0;
  int height = 0;
  bool varied = false;
  double dark_percent = 0;
  double light_percent = 0;
};
WindowCapture capture_window_to(GtkWidget* window, const std::string& path);

}  // namespace morvika::app::shell
