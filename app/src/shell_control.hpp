// What commands, the tray and the second launch need of the window shell, without GTK: windows found by
// label and the shell's exit and opener. The window shell implements it on its main thread (each call
// waits for the main thread's reply); tests use a stand-in; the test bridge has no windows at all.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/input_check.hpp"
#include "util/result.hpp"

namespace morvika::app {

// What the page may ask of a window beyond visibility and full-screen mode.
enum class WindowQuery {
  always_on_top,
  closable,
  decorated,
  enabled,
  focused,
  maximizable,
  maximized,
  minimizable,
  minimized,
  resizable,
};

// The query a framework command name "is_<what>" stands for; none for any other name.
std::optional<WindowQuery> window_query_named(std::string_view what);

// The shell's answer for a label that names no window: "pencere bulunamadi: {}", the label escaped and cut
// (quote_for_log), since the page may send any text as a label.
inline std::string window_not_found_text(std::string_view label) {
  return "pencere bulunamadi: " + quote_for_log(label);
}

class ShellControl {
 public:
  virtual ~ShellControl() = default;

  virtual bool window_exists(std::string_view label) = 0;
  // Each fails with the shell's own error text when the window is gone or refuses.
  virtual Status show(std::string_view label) = 0;
  virtual Status hide(std::string_view label) = 0;
  virtual Status close(std::string_view label) = 0;
  virtual Status focus(std::string_view label) = 0;
  virtual Result<bool> is_visible(std::string_view label) = 0;
  virtual Result<bool> is_fullscreen(std::string_view label) = 0;
  virtual Status set_fullscreen(std::string_view label, bool on) = 0;
  virtual Status minimize(std::string_view label) = 0;
  virtual Status unminimize(std::string_view label) = 0;
  virtual Result<bool> query(std::string_view label, WindowQuery what) = 0;

  // Ends the process with this exit code, from the shell's event loop.
  virtual void exit(int code) = 0;
  // Ends the process and starts the program again (a pending restore is applied by the new start).
  virtual void restart() = 0;
  // Opens a file, folder or address with the desktop's default handler.
  virtual Status open_with_default_handler(std::string_view target) = 0;
};

}  // namespace morvika::app
