// Drives the real program in a window, for tests and benchmarks under a virtual display: starts `morvika` on
// a home of its own with the window's test hook (MORVIKA_TEST_HOOK), waits until its interface has shown the
// main window, talks to the hook's control channel (app/src/shell/test_control.hpp) and stops the program
// cleanly at the end. Every failure — the program ended, a wait ran out, a script threw — is a WindowFailure
// whose text carries the program's output and the hook's report.
//
//   WindowDriver window;                                   // started, main window shown
//   window.wait_until("document.querySelector('h1')");      // any JavaScript expression, await allowed
//   Json v = window.eval("navigator.language");             // the expression's value, as JSON
//   window.resize(1100, 720); window.screenshot(window.artifact("onboarding.png"));
//   window.hold("has_config"); … window.release("has_config");
//   EXPECT_EQ(window.stop(), 0);
//
// The program needs a display and a session bus of its own (xvfb-run -a dbus-run-session --): it keeps one
// instance per session, so one driver at a time per session.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace morvika::testing {

// Ordered: objects keep the member order the page wrote.
using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

class WindowFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct WindowOptions {
  // The program to start; empty: the build's own `morvika`.
  std::filesystem::path program;
  // The home it runs on; empty: a fresh temporary one, removed with the driver. XDG_* are unset either way.
  std::filesystem::path home;
  // Variables set for the program (a value of nullopt unsets the variable), over the test's environment.
  std::vector<std::pair<std::string, std::optional<std::string>>> env;
  // Whether the start waits until the interface has shown the main window (else only for the setup step).
  bool wait_for_main = true;
  std::chrono::milliseconds start_limit = 60s;
};

struct MainWindow {
  bool shown = false;
  int width = 0;
  int height = 0;
  std::string uri;
};

struct Screenshot {
  int width = 0;
  int height = 0;
  bool varied = false;  // not one uniform colour
};

class WindowDriver {
 public:
  explicit WindowDriver(WindowOptions options = {});
  ~WindowDriver();
  WindowDriver(const WindowDriver&) = delete;
  WindowDriver& operator=(const WindowDriver&) = delete;

  // The value of one JavaScript expression in the main window's page (await allowed), as JSON.
  Json eval(std::string_view expression, std::chrono::milliseconds limit = 30s);
  // The value that the body of an async function returns (statements, `return`), as JSON.
  Json run(std::string_view body, std::chrono::milliseconds limit = 30s);
  // Polls the expression until it is truthy and answers its value; fails with the last value or error at
  // the limit. An expression that throws (a page on its way) counts as not yet.
  Json wait_until(std::string_view predicate, std::chrono::milliseconds limit = 20s);
  // Calls a command as the page does, through its page object; answers {"ok":true,"value":…} or
  // {"ok":false,"error":"…"}.
  Json invoke(std::string_view command, const Json& args = Json::object(), std::chrono::milliseconds limit = 30s);

  // These answer once the new page has loaded (not yet mounted: wait_until what the test needs).
  void reload();
  void navigate(std::string_view path);
  // Leaves full screen, resizes the main window and waits until the page has the new size.
  void resize(int width, int height);
  // Saves what the screen shows of the main window (PNG), after the page has drawn its latest frame.
  Screenshot screenshot(const std::filesystem::path& png);
  // Presses and releases keys on the main window, as its keyboard would, the page focused first: each key one
  // character or a GDK key name ("Tab", "Return", "BackSpace"). type() presses each character of a text.
  void keys(const std::vector<std::string>& keys);
  void type(std::string_view text);
  // A mouse button pressed and released on the main window's page at a point (pixels from its top left), as
  // the pointer would; button 3 is the right one. click_on() aims at the middle of the first element the CSS
  // selector finds, and fails when there is none.
  void click(double x, double y, int button = 1);
  void click_on(std::string_view selector, int button = 1);
  // How many pop-up menus (a context menu, say) the program shows.
  int open_menus();
  // From the next page load on, runs the script in the page before any of the page's own scripts.
  void start_script(std::string_view script);
  // Keeps back the answers of a command (it still runs) until release, which answers how many it delivered.
  void hold(std::string_view command);
  std::size_t release(std::string_view command);
  std::size_t held(std::string_view command);
  // Waits until at least `count` answers of a held command wait.
  void wait_until_held(std::string_view command, std::size_t count = 1, std::chrono::milliseconds limit = 20s);
  MainWindow main();

  // The hook's report (events.log), one entry per line.
  std::vector<std::string> report() const;
  // Waits until the report holds `count` lines equal to `line`.
  void wait_for_report(std::string_view line, std::size_t count = 1, std::chrono::milliseconds limit = 30s);

  // Asks the program to end as the tray's quit item does and answers its exit status; a program that does
  // not end within the limit is killed and the driver fails.
  int stop(std::chrono::milliseconds limit = 20s);
  bool running();

  const std::filesystem::path& home() const { return home_; }
  const std::filesystem::path& hook_dir() const { return hook_; }
  // A file for a test's pictures that outlives the test: <build>/window-artifacts/<name>.
  static std::filesystem::path artifact(std::string_view name);
  // The program's output and the hook's report, for a failure's text.
  std::string diagnostics() const;

  // One raw request of the control channel; answers its value or fails with its error.
  Json request(Json request, std::chrono::milliseconds limit = 30s);

 private:
  [[noreturn]] void fail(std::string_view what) const;
  void start();
  void connect_control(std::chrono::steady_clock::time_point deadline);
  std::optional<std::string> read_line(std::chrono::steady_clock::time_point deadline);
  void check_alive();

  WindowOptions options_;
  std::filesystem::path temp_;  // removed at the end, when the driver made it
  std::filesystem::path home_;
  std::filesystem::path hook_;
  pid_t pid_ = -1;
  std::optional<int> exit_status_;
  int socket_ = -1;
  std::string buffer_;
  long next_id_ = 1;
};

}  // namespace morvika::testing
