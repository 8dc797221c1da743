// The point-of-sale settings as the settings page reads and writes them: `pos_get_settings` answers them as
// stored; `pos_set_settings` takes the whole record, asks for a logged-in manager when the change touches
// the table mode, the fiscal export, the two directories or the approval thresholds, normalises and clamps
// each value, and stores 26 of the 30 fields in one transaction (a refusal or a failure changes nothing).
#pragma once

#include <string>

#include "dispatch/command_table.hpp"
#include "pos/store/settings.hpp"

namespace morvika::app {

// The text a number setting is stored as: at most two decimals, negative values as 0, and a value whose
// binary form lies just below a half rounded up as written (1.005 is "1.01").
std::string settings_two_decimals(double value);

void register_sync_settings_commands(CommandTable& table);

}  // namespace morvika::app
