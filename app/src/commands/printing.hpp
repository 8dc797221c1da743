// The print path as the command modules use it: the application's documents, the drawer pulse and the
// kitchen tickets of an order, through the agent's shared printer cache, logged in the print log. Each call
// takes the database lock itself (for the log row and the business lookup) and blocks until the printer
// took the bytes or failed, so callers hold no lock and run on the blocking pool.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "app_context.hpp"
#include "config/config.hpp"
#include "printer/payload.hpp"
#include "printer/print_path.hpp"

namespace morvika::app {

// The time a caller that must not hang (the counter-order task, printing all tickets) gives a print.
inline constexpr std::chrono::milliseconds kPrintTimeLimit{30000};

// The printer cache and the store of the running application; each send is noted in the agent's status.
printer::PrintEnv print_env(const AppContext& ctx);
// What tells the agent's status how a send ended.
std::function<void(const Status&)> print_reporter(std::shared_ptr<agent::AgentHandle> agent);

Status print_payload(const AppContext& ctx, const config::Config& config, const printer::Payload& payload);
Status print_payload_to_target(const AppContext& ctx, const config::Config& config, const printer::Payload& payload,
                               std::string_view target);
Status printer_send(const AppContext& ctx, const config::Config& config, std::span<const std::uint8_t> bytes,
                    std::string_view target);
// Drops the transport cached under exactly this target name.
void printer_slot_clear(const AppContext& ctx, std::string_view target);
Status print_drawer_kick(const AppContext& ctx, const config::Config& config);

// Runs `print` with a time limit: when the limit passes first the print is abandoned (releasing the printer
// lock if it held it) and the slot of the main target is cleared, so that a printer that stopped answering
// is not used again. `print` runs on a thread of its own with its own copies of the state it needs.
Status print_within_limit(const AppContext& ctx, const config::Config& config, std::chrono::milliseconds limit,
                          std::function<Status(const printer::PrintEnv&, printer::PrintCancel&)> print);

}  // namespace morvika::app
