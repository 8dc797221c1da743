// Kitchen display and floor commands: the kitchen's start, ready and back-to-waiting of an order and the
// prepared flag of a remote order, told to the cloud directly; the cloud's kitchen lists and the coming
// reservations, read from it; the warning that an item already reached a table through QR ordering or a
// waiter's device; and the counter's lists of failed prints. The cloud commands take no database lock.
#pragma once

#include "dispatch/command_table.hpp"

namespace morvika::app {

void register_kds_commands(CommandTable& table);

}  // namespace morvika::app
