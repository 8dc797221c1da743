// The window shell: a GtkApplication (one instance per user session, over D-Bus) with the two windows of
// the compiled-in configuration, each a WebKitWebView showing the embedded interface through the
// application's own URI scheme, the page object injected as a user script, the script-message bridge with
// its per-launch key, and interface events delivered to every page.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app_config/context.hpp"
#include "app_context.hpp"
#include "dispatch/command_table.hpp"
#include "event_emitter.hpp"
#include "shell/single_instance.hpp"
#include "shell_control.hpp"

namespace morvika::app::shell {

// The scheme of the application's own pages: "morvika://localhost/index.html".
inline constexpr std::string_view kAppScheme = "morvika";
inline constexpr std::string_view kAppOrigin = "morvika://localhost";
// The scheme through which pages load cached product images: "asset://localhost/<encoded path>".
inline constexpr std::string_view kAssetScheme = "asset";
// The script-message handler the page object posts to.
inline constexpr std::string_view kMessageHandler = "morvika";
inline constexpr std::string_view kInvokeKeyPlaceholder = "__MORVIKA_INVOKE_KEY__";
inline constexpr std::string_view kCloudServerPlaceholder = "__MORVIKA_CLOUD_SERVER__";

class GtkShell final : public ShellControl, public EventEmitter, public std::enable_shared_from_this<GtkShell> {
 public:
  // `program`: the program's own file as resolved at start-up (what start at login names and an update
  // replaces); `cloud_server`: the cloud address the page is to pair with instead of its built-in one (empty:
  // none).
  GtkShell(GeneratedContext context, AppContext& ctx, CommandTable table, std::filesystem::path program,
           std::string cloud_server = {});
  ~GtkShell() override;

  // Runs the application until it quits; answers the exit code. A second launch hands over to the running
  // instance and answers 0 at once. `bus`: the session bus as the start found it, before GTK started.
  int run(int argc, char** argv, SessionBus& bus);

  bool window_exists(std::string_view label) override;
  Status show(std::string_view label) override;
  Status hide(std::string_view label) override;
  Status close(std::string_view label) override;
  Status focus(std::string_view label) override;
  Result<bool> is_visible(std::string_view label) override;
  Result<bool> is_fullscreen(std::string_view label) override;
  Status set_fullscreen(std::string_view label, bool on) override;
  Status minimize(std::string_view label) override;
  Status unminimize(std::string_view label) override;
  Result<bool> query(std::string_view label, WindowQuery what) override;
  void exit(int code) override;
  void restart() override;
  // True when the event loop ended for a restart: the process entry then starts the program again.
  bool restart_requested() const { return restart_requested_; }
  Status open_with_default_handler(std::string_view target) override;

  Status emit(std::string_view event, std::string_view payload_json) override;

 private:
  struct Window {
    std::string label;
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    bool fullscreen = false;
    bool minimized = false;
    bool always_on_top = false;
    // Counts the documents the view has shown: a new one each time a load replaces the page (a reload, a
    // navigation, a web process started again), not when the interface changes its route in place.
    std::uint64_t document = 0;
  };
  // What a window's signal handlers need.
  struct Binding {
    GtkShell* shell;
    std::string label;
  };
  // Where a call's answer goes: the window, which of its documents made the call (Window::document then), and
  // the page object's own names for that page and the call.
  struct Caller {
    std::string label;
    std::uint64_t document = 0;
    std::string page;
    std::int64_t id = 0;
  };

  static void on_activate(GApplication* app, gpointer self);
  static void on_app_scheme(WebKitURISchemeRequest* request, gpointer self);
  static void on_asset_scheme(WebKitURISchemeRequest* request, gpointer self);
  static void on_message(WebKitUserContentManager* manager, WebKitJavascriptResult* result, gpointer binding);
  static gboolean on_delete(GtkWidget* widget, GdkEvent* event, gpointer binding);
  static gboolean on_window_state(GtkWidget* widget, GdkEventWindowState* event, gpointer binding);
  static void on_destroy(GtkWidget* widget, gpointer binding);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer binding);
  static gboolean on_web_process_gone(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                      gpointer binding);

  void start();
  Status create_web_context();
  Status create_window(const WindowConfig& config);
  void handle_message(const Binding& binding, JSCValue* value);
  // Main thread: answers a call with the envelope's text, unless the page that made it has been replaced.
  void answer_page(const Caller& caller, const std::string& text);
  Window* find(std::string_view label);
  Result<Window*> require(std::string_view label);

  GeneratedContext context_;
  AppContext& ctx_;
  CommandTable table_;
  std::filesystem::path program_;
  std::string invoke_key_;
  std::string page_object_;  // the user script, key in place
  GtkApplication* app_ = nullptr;
  WebKitWebContext* web_context_ = nullptr;
  std::map<std::string, Window, std::less<>> windows_;
  std::vector<std::unique_ptr<Binding>> bindings_;
  bool started_ = false;
  bool restart_requested_ = false;
  int exit_code_ = 0;
};

}  // namespace morvika::app::shell
