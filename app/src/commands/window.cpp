#include "commands/window.hpp"

#include "app_config/app_config.hpp"

namespace morvika::app {
namespace {

Result<ShellControl*> main_window(AppContext& ctx) {
  if (!ctx.shell || !ctx.shell->window_exists(kMainWindow)) return fail(std::string(kMainWindowMissing));
  return ctx.shell.get();
}

// The interface calls this once it has mounted; calling it again shows and focuses the main window again.
Status close_splashscreen(AppContext& ctx) {
  if (ctx.shell && ctx.shell->window_exists(kSplashWindow)) (void)ctx.shell->close(kSplashWindow);
  ShellControl* shell = TRY(main_window(ctx));
  TRY(shell->show(kMainWindow));
  (void)shell->focus(kMainWindow);
  return {};
}

Result<bool> is_fullscreen(AppContext& ctx) {
  ShellControl* shell = TRY(main_window(ctx));
  return shell->is_fullscreen(kMainWindow);
}

Status set_fullscreen(AppContext& ctx, bool on) {
  ShellControl* shell = TRY(main_window(ctx));
  return shell->set_fullscreen(kMainWindow, on);
}

// Answered on the calling thread from the compiled-in configuration.
Result<bool> updater_active_command(AppContext&) {
  return updater_active(compiled_app_config());
}

}  // namespace

void register_window_commands(CommandTable& table) {
  table.bind("set_fullscreen", set_fullscreen);
  table.bind("is_fullscreen", is_fullscreen);
  table.bind("close_splashscreen", close_splashscreen);
  table.bind("updater_active", updater_active_command);
}

}  // namespace morvika::app
