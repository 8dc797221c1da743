// The application's configuration for its window shell, compiled into the program from app/config/: its
// identity, its two windows, the content security policy of its pages, the asset scheme's scope, the tray
// declaration and the plugins' settings. Nothing in it changes at run time.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "assets/asset_table.hpp"
#include "assets/serve.hpp"
#include "util/record.hpp"

namespace morvika::app {

inline constexpr std::string_view kSplashWindow = "splashscreen";
inline constexpr std::string_view kMainWindow = "main";

struct WindowConfig {
  std::string label;
  std::string url;                   // the page of the embedded interface
  std::optional<std::string> title;  // none: the shell's default
  std::int64_t width = 800;
  std::int64_t height = 600;
  std::optional<std::int64_t> min_width;
  std::optional<std::int64_t> min_height;
  bool center = false;
  bool resizable = true;
  bool fullscreen = false;
  bool visible = true;
  bool decorations = true;
  bool transparent = false;
  bool always_on_top = false;
  bool skip_taskbar = false;
  std::optional<std::string> background_color;  // "#rrggbb", fully opaque

  static constexpr std::string_view kRecordName = "WindowConfig";
  template <class V>
  static void fields(V& v) {
    v.required("label", &WindowConfig::label);
    v.required("url", &WindowConfig::url);
    v.optional("title", &WindowConfig::title);
    v.required("width", &WindowConfig::width);
    v.required("height", &WindowConfig::height);
    v.optional("minWidth", &WindowConfig::min_width);
    v.optional("minHeight", &WindowConfig::min_height);
    v.defaulted("center", &WindowConfig::center, false);
    v.defaulted("resizable", &WindowConfig::resizable, true);
    v.defaulted("fullscreen", &WindowConfig::fullscreen, false);
    v.defaulted("visible", &WindowConfig::visible, true);
    v.defaulted("decorations", &WindowConfig::decorations, true);
    v.defaulted("transparent", &WindowConfig::transparent, false);
    v.defaulted("alwaysOnTop", &WindowConfig::always_on_top, false);
    v.defaulted("skipTaskbar", &WindowConfig::skip_taskbar, false);
    v.optional("backgroundColor", &WindowConfig::background_color);
  }
};

struct TrayConfig {
  std::string id;
  std::string icon_path;
  std::string tooltip;
  bool icon_as_template = false;
  bool menu_on_left_click = false;
  bool show_menu_on_left_click = true;

  static constexpr std::string_view kRecordName = "TrayConfig";
  template <class V>
  static void fields(V& v) {
    v.required("id", &TrayConfig::id);
    v.required("iconPath", &TrayConfig::icon_path);
    v.required("tooltip", &TrayConfig::tooltip);
    v.defaulted("iconAsTemplate", &TrayConfig::icon_as_template, false);
    v.defaulted("menuOnLeftClick", &TrayConfig::menu_on_left_click, false);
    v.defaulted("showMenuOnLeftClick", &TrayConfig::show_menu_on_left_click, true);
  }
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string package_name;
  std::string package_description;
  std::vector<WindowConfig> windows;  // in creation order
  ContentPolicy policy;               // directives in configured order
  bool asset_protocol = false;
  std::vector<std::string> asset_scope;  // "$APPCACHE/urun-gorsel/**"
  std::vector<std::string> capability_files;  // empty: every compiled-in capability applies
  TrayConfig tray;
  Json plugins;  // the plugins' settings, by plugin name

  const WindowConfig* window(std::string_view label) const;
};

// Reads the configuration document. Fails on malformed JSON, a missing or mistyped setting, a window label
// given twice, or a plugin section that is not an object.
Result<AppConfig> parse_app_config(std::string_view text);

// The "active" flag of the updater's settings: a JSON boolean there is the answer; no section, no flag or
// another type counts as true.
bool updater_active(const AppConfig& config);

// The directory an asset scope entry "$APPCACHE/<dir>/**" names, with $APPCACHE taken as `app_cache`.
// None for an entry of another form.
std::optional<std::filesystem::path> asset_scope_dir(std::string_view entry, const std::filesystem::path& app_cache);

// The configuration compiled into this program, read once on first use. A configuration that does not read
// is a build fault and ends the process.
const AppConfig& compiled_app_config();

// The files compiled in from app/config/ ("morvika.json", "capabilities/main.json", "icons/icon.png",
// "icons/tray.png") and the page object that the window injects ("window-bridge.js").
std::span<const EmbeddedFile> compiled_config_files();
std::string_view compiled_file(std::string_view name);

}  // namespace morvika::app
