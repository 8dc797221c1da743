// Tip commands: the tip of an open check, the tips per closing staff member of a day range, and the tip
// pool of a range previewed and applied. None of them queues an outbox row or starts a sync: a tip
// distribution stays on the device.
#pragma once

#include "dispatch/command_table.hpp"

namespace morvika::app {

void register_tip_commands(CommandTable& table);

}  // namespace morvika::app
