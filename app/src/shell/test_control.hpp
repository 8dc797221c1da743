// The control channel of the test hook (MORVIKA_TEST_HOOK=<dir>): a Unix socket, <dir>/control.sock, through
// which a test drives the real window. One JSON request per line, one JSON answer per line, served on the
// main loop. A request is {"id":<any>,"op":<name>,…}; its answer {"id":<same>,"ok":true,"value":…} or
// {"id":<same>,"ok":false,"error":"…"}. Answers can come out of order when an earlier request still waits.
//
//   eval       "script": the body of an async function run in the main window's page (await allowed); the
//              value is what it returns, as the page's own JSON.stringify writes it (undefined: null)
//   reload     reloads the main window's page; answers {"uri"} once the load has finished
//   navigate   "path": loads that path of the application's origin; answers as reload
//   resize     "width", "height": leaves full screen and resizes the main window; answers its size once it
//              has taken it (or what it has after 5 s)
//   screenshot "path": saves what the screen shows of the main window as PNG; answers {"width","height",
//              "varied"}
//   keys       "keys": a list of keys, each one character ("4", "ş") or a GDK key name ("Tab", "Return"),
//              pressed and released in turn on the main window, whose page takes the focus first, one every
//              "interval_ms" (30 unless given); answers null once the last is handed to the window (the page
//              takes it in its own time)
//   click      "x", "y": a press and a release of a mouse button ("button", 1 unless given; 3 is the right one)
//              at that point of the main window's page, as the pointer would send them; "release": false
//              sends the press alone; answers null once the window has handled them
//   menus      answers {"open"}: how many pop-up menus (a context menu, say) the program shows
//   start_script "script": from the next page load on, runs the script in the main window's page before any
//              of the page's own (a test's recorder of what the page draws)
//   hold       "command": from now on the answers of that command are kept back (the command still runs)
//   release    "command": delivers what was kept back, in order, and stops holding; answers {"released"}
//   held       "command": answers {"held"}, how many answers wait
//   main       answers {"shown","width","height","uri"} of the main window (shown false once it is gone)
//   quit       answers null, then ends the program as the tray's quit item does
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "shell/test_hook.hpp"

namespace morvika::app::shell {

void serve_test_control(const std::string& socket_path, const TestHookActions& actions);

// See TestHook::keep_back.
bool keep_back_answer(std::string_view command, std::function<void()> deliver);

}  // namespace morvika::app::shell
