// A window shell for tests: windows by label with their visibility and full-screen mode, every call
// recorded in order, and failures that a test can switch on.
#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "shell_control.hpp"

namespace morvika::testing {

// Window operations go through act, which records the call, finds the window and applies the
// change under one lock. Windows are kept by label, so a missing entry means the window was
// closed, removed or never there.
class FakeShell final : public app::ShellControl {
 public:
  struct Window {
    bool visible = false;
    bool fullscreen = false;
    bool minimized = false;
  };

  FakeShell() {
    // Visible, then full-screen: the splash screen starts shown, the main window starts hidden but
    // already in full-screen mode.
    windows_["splashscreen"] = {true, false};
    windows_["main"] = {false, true};
  }

  // Neither recorded nor affected by fail_on, unlike the calls that use act.
  bool window_exists(std::string_view label) override {
    std::lock_guard lock(mutex_);
    return windows_.contains(std::string(label));
  }
  Status show(std::string_view label) override { return act("show", label, [](Window& w) { w.visible = true; }); }
  Status hide(std::string_view label) override { return act("hide", label, [](Window& w) { w.visible = false; }); }
  // Changes nothing in the window: the focused query is worked out from visible and minimized
  // instead.
  Status focus(std::string_view label) override { return act("focus", label, [](Window&) {}); }
  Status close(std::string_view label) override {
    auto s = act("close", label, [](Window&) {});
    // act has released the mutex by now; it is not recursive, so it could not be locked again
    // inside. The window goes only after a successful act: a close told to fail leaves it in
    // place, and a close after a successful one reports it missing.
    std::lock_guard lock(mutex_);
    if (s) windows_.erase(std::string(label));
    return s;
  }
  Result<bool> is_visible(std::string_view label) override {
    bool v = false;
    TRY(act("is_visible", label, [&](Window& w) { v = w.visible; }));
    return v;
  }
  Result<bool> is_fullscreen(std::string_view label) override {
    bool v = false;
    TRY(act("is_fullscreen", label, [&](Window& w) { v = w.fullscreen; }));
    return v;
  }
  Status set_fullscreen(std::string_view label, bool on) override {
    // The value is part of the operation's name, so fail_on needs "set_fullscreen true" or
    // "set_fullscreen false"; plain "set_fullscreen" matches neither.
    return act(on ? "set_fullscreen true" : "set_fullscreen false", label, [&](Window& w) { w.fullscreen = on; });
  }
  Status minimize(std::string_view label) override {
    return act("minimize", label, [](Window& w) { w.minimized = true; });
  }
  Status unminimize(std::string_view label) override {
    return act("unminimize", label, [](Window& w) { w.minimized = false; });
  }
  // The compiled-in windows' fixed traits; focus follows visibility.
  Result<bool> query(std::string_view label, app::WindowQuery what) override {
    bool v = false;
    bool splash = label == "splashscreen";
    // Asking whether main is focused records "is_focused main", and fail_on takes "is_focused" to
    // make it fail.
    TRY(act("is_" + std::string(query_name(what)), label, [&](Window& w) {
      switch (what) {
        case app::WindowQuery::always_on_top: v = splash; break;
        case app::WindowQuery::decorated:
        case app::WindowQuery::resizable:
        case app::WindowQuery::maximizable: v = !splash; break;
        case app::WindowQuery::closable:
        case app::WindowQuery::enabled:
        case app::WindowQuery::minimizable: v = true; break;
        // Worked out for each window alone, so two visible windows can both report focus.
        case app::WindowQuery::focused: v = w.visible && !w.minimized; break;
        case app::WindowQuery::maximized: v = false; break;
        case app::WindowQuery::minimized: v = w.minimized; break;
      }
    }));
    return v;
  }
  static std::string_view query_name(app::WindowQuery what) {
    switch (what) {
      case app::WindowQuery::always_on_top: return "always_on_top";
      case app::WindowQuery::closable: return "closable";
      case app::WindowQuery::decorated: return "decorated";
      case app::WindowQuery::enabled: return "enabled";
      case app::WindowQuery::focused: return "focused";
      case app::WindowQuery::maximizable: return "maximizable";
      case app::WindowQuery::maximized: return "maximized";
      case app::WindowQuery::minimizable: return "minimizable";
      case app::WindowQuery::minimized: return "minimized";
      case app::WindowQuery::resizable: return "resizable";
    }
    return "?";
  }
  void exit(int code) override {
    // Only recorded: the process goes on and the windows stay as they are.
    std::lock_guard lock(mutex_);
    calls_.push_back("exit " + std::to_string(code));
  }
  void restart() override {
    std::lock_guard lock(mutex_);
    calls_.push_back("restart");
  }
  Status open_with_default_handler(std::string_view target) override {
    std::lock_guard lock(mutex_);
    // Recorded before the failure check, so a refused open still shows in calls(). The target is
    // no window label, hence no act.
    calls_.push_back("open " + std::string(target));
    // What GIO says when no application handles the kind of file.
    if (failing_.contains("open")) return fail("No application is registered as handling this file");
    return {};
  }

  // Makes the operation ("show", "is_visible", …) fail with the shell's text.
  void fail_on(std::string op) {
    // Stays in force for the object's life, as no method takes an operation out again.
    std::lock_guard lock(mutex_);
    failing_.insert(std::move(op));
  }
  // For the test's own changes: remove and set leave no trace in calls() and cannot be made to
  // fail.
  void remove(std::string label) {
    std::lock_guard lock(mutex_);
    windows_.erase(label);
  }
  void set(std::string label, Window w) {
    std::lock_guard lock(mutex_);
    windows_[label] = w;
  }
  std::optional<Window> window(const std::string& label) const {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(label);
    if (it == windows_.end()) return std::nullopt;
    return it->second;
  }
  // "show main", "close splashscreen", … in call order.
  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  void clear_calls() {
    std::lock_guard lock(mutex_);
    calls_.clear();
  }

 private:
  template <class F>
  Status act(std::string op, std::string_view label, F&& f) {
    // The order matters: the call is recorded even when it fails, a missing window is reported
    // ahead of a switched-on failure, and f runs only when both checks pass, so a failed call
    // changes no window. f runs with the mutex held and must not call back into the shell.
    std::lock_guard lock(mutex_);
    calls_.push_back(op + " " + std::string(label));
    auto it = windows_.find(std::string(label));
    if (it == windows_.end()) return fail(app::window_not_found_text(label));
    if (failing_.contains(op)) return fail("{} reddedildi", op);
    f(it->second);
    return {};
  }

  mutable std::mutex mutex_;
  std::map<std::string, Window> windows_;
  std::set<std::string> failing_;
  std::vector<std::string> calls_;
};

}  // namespace morvika::testing
