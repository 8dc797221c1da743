// The sync loop: a sync cycle shortly after the cloud announces a change (the event-stream listener raises
// the wake signal), never on its own at start.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "app_context.hpp"
#include "config/config.hpp"
#include "util/wake_signal.hpp"

namespace morvika::db {
class SharedDb;
}

namespace morvika::app {

// Lets the burst of changes that caused the wake-up arrive before the cycle starts.
inline constexpr std::chrono::milliseconds kSyncSettleDelay{2000};

// Runs one cycle (the loop neither logs nor retries its outcome) when the device has a configuration with a server address and a device token; true when it
// ran.
bool sync_loop_pass(AppContext& ctx, const SyncCycle& cycle);

// Starts the loop: wait for the wake signal, sleep `settle`, run one pass, wait again, until the thread is
// asked to stop. Wake-ups raised during the sleep or the cycle count as one, which starts one more pass at
// once. The context must outlive the thread.
std::jthread start_sync_loop(AppContext& ctx, std::shared_ptr<WakeSignal> wake, SyncCycle cycle,
                             std::chrono::milliseconds settle = kSyncSettleDelay);

}  // namespace morvika::app
