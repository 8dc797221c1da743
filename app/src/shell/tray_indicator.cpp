/*
 * Puts an icon with a menu in the system tray through an indicator library that is looked up at
 * run time, so the program can start without it. The library and the icon file are prepared before
 * any widget exists, and a failure in either ends the build early. Choosing a menu item passes its
 * id to on_tray_menu_event.
 */
#include "shell/tray_indicator.hpp"

#include <dlfcn.h>

#include "config/paths.hpp"
#include "tray.hpp"
#include "util/file.hpp"
#include "util/os_error_text.hpp"

namespace morvika::app::shell {
namespace {

// The few functions of the indicator library this program uses, with the library's own signatures.
struct IndicatorApi {
  void* handle = nullptr;
  void* (*create)(const char* id, const char* icon, int category) = nullptr;
  void (*set_status)(void* indicator, int status) = nullptr;
  void (*set_menu)(void* indicator, GtkMenu* menu) = nullptr;
  void (*set_title)(void* indicator, const char* title) = nullptr;
};

constexpr int kCategoryApplicationStatus = 0;
constexpr int kStatusActive = 1;

// F is deduced from the field, so the cast follows the type declared in IndicatorApi. The compiler
// cannot check that type against the library.
template <class F>
Status load(void* handle, const char* name, F& fn) {
  fn = reinterpret_cast<F>(dlsym(handle, name));
  if (fn == nullptr) return fail("sistem tepsisi islevi bulunamadi: {}", name);
  return {};
}

// The first library that loads wins. If neither does, the failure text joins both reasons with ";
// ". All four functions are resolved before the result is returned, so the caller needs no null
// checks.
Result<IndicatorApi> load_api() {
  IndicatorApi api;
  std::string errors;
  for (const char* lib : {"libayatana-appindicator3.so.1", "libappindicator3.so.1"}) {
    api.handle = dlopen(lib, RTLD_NOW | RTLD_LOCAL);
    if (api.handle != nullptr) break;
    const char* e = dlerror();
    errors += fmt::format("{}{}", errors.empty() ? "" : "; ", e ? e : lib);
  }
  if (api.handle == nullptr) return fail("sistem tepsisi kutuphanesi yuklenemedi: {}", errors);
  TRY(load(api.handle, "app_indicator_new", api.create));
  TRY(load(api.handle, "app_indicator_set_status", api.set_status));
  TRY(load(api.handle, "app_indicator_set_menu", api.set_menu));
  TRY(load(api.handle, "app_indicator_set_title", api.set_title));
  return api;
}

// The indicator names its image by file; the embedded image is written where the shell keeps its cache.
Result<std::filesystem::path> write_icon(std::string_view png) {
  auto cache = config::app_cache_dir();
  // The icon ends up in tray/morvika-tray.png under the cache directory, or in
  // morvika-tray/morvika-tray.png under the temporary one when there is no cache directory.
  std::filesystem::path dir = cache ? *cache / "tray" : std::filesystem::temp_directory_path() / "morvika-tray";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return fail("tepsi simgesi dizini olusturulamadi: {}", error_code_text(ec));
  auto path = dir / "morvika-tray.png";
  TRY(write_file_atomic(path, png).context("tepsi simgesi yazilamadi"));
  return path;
}

// Each item owns its copy of the id but only borrows ctx, which must outlive the menu.
struct MenuItemData {
  AppContext* ctx;
  std::string id;
};

}  // namespace

Status build_tray_indicator(AppContext& ctx, const AppConfig& config) {
  auto api = TRY(load_api());
  auto icon = TRY(write_icon(compiled_file(config.tray.icon_path)));

  GtkWidget* menu = gtk_menu_new();
  for (const auto& entry : kTrayMenu) {
    // An entry without an id stands for a separator and gets no handler.
    if (entry.id.empty()) {
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
      continue;
    }
    GtkWidget* item = gtk_menu_item_new_with_label(std::string(entry.label).c_str());
    auto* data = new MenuItemData{&ctx, std::string(entry.id)};
    g_signal_connect_data(
        item, "activate",
        G_CALLBACK(+[](GtkMenuItem*, gpointer p) {
          auto* d = static_cast<MenuItemData*>(p);
          on_tray_menu_event(*d->ctx, d->id);
        }),
        data, [](gpointer p, GClosure*) { delete static_cast<MenuItemData*>(p); }, GConnectFlags(0));
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  }
  // GTK 3 widgets start hidden, so the items must be shown before the menu is handed over.
  gtk_widget_show_all(menu);

  void* indicator = api.create(config.tray.id.c_str(), icon.c_str(), kCategoryApplicationStatus);
  if (indicator == nullptr) {
    // No indicator has taken the menu yet, so it is destroyed here together with its items.
    gtk_widget_destroy(menu);
    return fail("sistem tepsisi simgesi olusturulamadi");
  }
  api.set_title(indicator, config.tray.tooltip.c_str());
  api.set_menu(indicator, GTK_MENU(menu));
  // Activating comes last, so the icon appears with its title and menu already set.
  api.set_status(indicator, kStatusActive);
  // The indicator stays for the life of the process; neither it nor the library is ever released.
  return {};
}

}  // namespace morvika::app::shell
