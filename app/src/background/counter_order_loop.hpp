// The counter-order loop: orders placed in the cloud for the counter (a waiter's handheld, for one) are
// printed here as counter slips and acknowledged; the loop also runs a sync cycle on its fixed rhythm, so
// that the terminal syncs even while the cloud's event stream is silent.
#pragma once

#include <chrono>
#include <thread>

#include "app_context.hpp"
#include "pos/sync/counter_orders.hpp"
#include "printer/payload.hpp"

namespace morvika::app {

inline constexpr std::chrono::milliseconds kCounterOrderInterval{45000};

// The slip of one order: the receipt header, the order number, its time on the computer's clock, the lines
// with their prices (a unit price only above 0), the total, and the discount when above 0.001. A price text
// that is not a decimal number counts as 0.
printer::Payload build_counter_slip_payload(const AppContext& ctx, const pos::CounterOrder& order);

// One pass: a sync cycle when the device is paired with the cloud (its outcome dropped), then the pull, one
// slip per order within `print_limit` each, and one acknowledgement of the orders printed, in print order.
// A slip that fails or runs out of time is logged, frees its printer and is not acknowledged: the cloud
// sends it again. Nothing here ends the loop.
void counter_order_pass(AppContext& ctx, const SyncCycle& cycle, std::chrono::milliseconds print_limit);

// Starts the loop: sleep `interval`, run a pass, sleep again, until the thread is asked to stop. The context
// must outlive the thread.
std::jthread start_counter_order_loop(AppContext& ctx, SyncCycle cycle,
                                      std::chrono::milliseconds interval = kCounterOrderInterval);

}  // namespace morvika::app
