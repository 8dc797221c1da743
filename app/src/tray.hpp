// The tray icon's menu and what its click, its items and a second launch of the program do. The shell
// builds the icon from this description and forwards its events here, so the decisions are the same in
// the window and in tests.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "app_context.hpp"
#include "config/config.hpp"

namespace morvika::app {

inline constexpr std::string_view kTrayId = "main";

// One menu entry, top to bottom; an empty id is the separator.
struct TrayMenuEntry {
  std::string_view id;
  std::string_view label;
};

inline constexpr std::array<TrayMenuEntry, 9> kTrayMenu{{
    {"show", "Goster"},
    {"hide", "Gizle"},
    {"", ""},
    {"pause", "Duraklat"},
    {"resume", "Devam Et"},
    {"test_print", "Test Fisi Bas"},
    {"open_logs", "Loglari Ac"},
    {"", ""},
    {"quit", "Cikis"},
}};

struct TrayIconEvent {
  enum class Kind { click, double_click, enter, move, leave } kind = Kind::click;
  enum class Button { left, right, middle } button = Button::left;
  bool released = true;  // a click is reported once pressed and once released
};

// A left click, when released, hides the main window when it is visible and otherwise shows and focuses
// it; every other event does nothing. Errors of the window operations are dropped.
void on_tray_icon_event(AppContext& ctx, const TrayIconEvent& event);

// The menu item with this id; an unknown id does nothing.
void on_tray_menu_event(AppContext& ctx, std::string_view id);

// A second start of the program: shows and focuses the running instance's main window.
void on_second_launch(AppContext& ctx);

// The print target of the tray's test print: the first printer entry marked default, else the
// configuration's own target; "default" for a device without configuration.
std::string tray_print_target(const std::optional<config::Config>& config);

}  // namespace morvika::app
