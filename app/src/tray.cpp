/*
 * Turns tray clicks, menu choices and a repeated launch into window operations and agent calls.
 * Shell operations run directly in the handler, while calls into the agent are posted to
 * ctx.blocking. The shell and the agent may each be absent, so their pointers are checked before
 * use; the test print checks its own inside the posted task.
 */
#include "tray.hpp"

#include "agent/printer_checks.hpp"
#include "app_config/app_config.hpp"
#include "config/paths.hpp"
#include "logging/log.hpp"

namespace morvika::app {
namespace {

constexpr std::string_view kLogTarget = "zelvano_morvika::tray";

void show_and_focus_main(AppContext& ctx) {
  if (!ctx.shell || !ctx.shell->window_exists(kMainWindow)) return;
  (void)ctx.shell->show(kMainWindow);
  (void)ctx.shell->focus(kMainWindow);
}

// The test receipt goes out on the worker pool: the menu handler runs on the event loop and must not wait
// for a printer.
void tray_test_print(AppContext& ctx) {
  if (!ctx.agent) return;
  // The configuration is fetched when the task runs, not when the menu item is chosen.
  std::string target = tray_print_target(agent::agent_config_get(*ctx.agent));
  if (auto printed = agent::agent_test_print(*ctx.agent, target); !printed)
    log::warn(kLogTarget, "tray test_print basarisiz ({}): {}", target, printed.error().chain());
}

}  // namespace

void on_tray_icon_event(AppContext& ctx, const TrayIconEvent& event) {
  if (event.kind != TrayIconEvent::Kind::click || event.button != TrayIconEvent::Button::left || !event.released)
    return;
  if (!ctx.shell || !ctx.shell->window_exists(kMainWindow)) return;
  auto visible = ctx.shell->is_visible(kMainWindow);
  // A failed visibility query counts as hidden, so the click then shows the window.
  if (visible && *visible) {
    (void)ctx.shell->hide(kMainWindow);
    return;
  }
  show_and_focus_main(ctx);
}

void on_tray_menu_event(AppContext& ctx, std::string_view id) {
  if (id == "show") {
    show_and_focus_main(ctx);
  } else if (id == "hide") {
    if (ctx.shell && ctx.shell->window_exists(kMainWindow)) (void)ctx.shell->hide(kMainWindow);
  } else if (id == "quit") {
    if (ctx.shell) ctx.shell->exit(0);
  } else if (id == "pause" || id == "resume") {
    // Both save the choice in config.json: not on the event loop.
    if (!ctx.agent) return;
    // pause is worked out here because id is only a view, whose text may be gone when the task
    // runs. ctx is captured by reference and so must outlive the queued work.
    ctx.blocking.post([&ctx, pause = id == "pause"] {
      if (pause) {
        agent::agent_pause(*ctx.agent);
      } else {
        agent::agent_resume(*ctx.agent);
      }
    });
  } else if (id == "open_logs") {
    if (ctx.shell) (void)ctx.shell->open_with_default_handler(config::logs_dir().string());
  } else if (id == "test_print") {
    ctx.blocking.post([&ctx] { tray_test_print(ctx); });
  }
}

void on_second_launch(AppContext& ctx) {
  show_and_focus_main(ctx);
}

std::string tray_print_target(const std::optional<config::Config>& config) {
  if (!config) return "default";
  for (const auto& p : config->printers) {
    if (p.is_default) return p.target;
  }
  return config->target;
}

}  // namespace morvika::app
