// Read-only staff reports: sales per staff member on one day, the managers' review of voids, complimentary
// orders, discounts and sales per member over a day range, and the newest audit-log entries.
#pragma once

#include "dispatch/command_table.hpp"

namespace morvika::app {

void register_staff_report_commands(CommandTable& table);

}  // namespace morvika::app
