/*
 * Joins the application's agent and store to the printer library. The plain calls build a print
 * environment from the context and run on the caller's thread; the time-limited one builds its
 * environment on the printing thread, from shared pointers it holds itself.
 */
#include "commands/printing.hpp"

#include "agent/printer_checks.hpp"
#include "commands/common.hpp"
#include "printer/printer_cache.hpp"

namespace morvika::app {

printer::PrintEnv print_env(const AppContext& ctx) {
  MORVIKA_VERIFY(ctx.agent != nullptr, "the agent handle is registered before any print");
  return {ctx.agent->printer_cache(), app_db(ctx), print_reporter(ctx.agent)};
}

std::function<void(const Status&)> print_reporter(std::shared_ptr<agent::AgentHandle> agent) {
  // The callback owns a share of the agent, so it stays valid even when it outlives the context it
  // was made from.
  return [agent = std::move(agent)](const Status& sent) { agent::agent_note_print(*agent, sent); };
}

Status print_payload(const AppContext& ctx, const config::Config& config, const printer::Payload& payload) {
  return printer::print_payload(print_env(ctx), config, payload);
}

Status print_payload_to_target(const AppContext& ctx, const config::Config& config, const printer::Payload& payload,
                               std::string_view target) {
  return printer::print_payload_to_target(print_env(ctx), config, payload, target);
}

Status printer_send(const AppContext& ctx, const config::Config& config, std::span<const std::uint8_t> bytes,
                    std::string_view target) {
  // Just the printer cache is handed on here; the environment's store and reporter are not passed.
  return printer::printer_send(print_env(ctx).printers, config, bytes, target);
}

void printer_slot_clear(const AppContext& ctx, std::string_view target) {
  print_env(ctx).printers.clear_slot(target);
}

Status print_drawer_kick(const AppContext& ctx, const config::Config& config) {
  return printer::print_drawer_kick(print_env(ctx).printers, config);
}

Status print_within_limit(const AppContext& ctx, const config::Config& config, std::chrono::milliseconds limit,
                          std::function<Status(const printer::PrintEnv&, printer::PrintCancel&)> print) {
  // The print may outlive this call: it keeps the agent and the store alive itself.
  std::shared_ptr<agent::AgentHandle> agent = ctx.agent;
  std::shared_ptr<db::SharedDb> db = ctx.db;
  // Checked before the callbacks are built, since both pointers are dereferenced later without
  // another test.
  MORVIKA_VERIFY(agent != nullptr && db != nullptr, "the agent and the store are registered before any print");
  return printer::print_within(
      limit,
      [agent, db, print = std::move(print)](printer::PrintCancel& cancel) {
        // Built from the captured pointers and not through print_env(ctx), because the context is
        // a reference that may be gone once the limit has passed.
        return print(printer::PrintEnv{agent->printer_cache(), *db, print_reporter(agent)}, cancel);
      },
      [agent, target = printer::main_print_target(config)] { agent->printer_cache().clear_slot(target); });
}

}  // namespace morvika::app
