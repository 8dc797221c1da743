// The cloud's customer services at the till: loyalty cards (lookup with an offline cache, stamps queued
// while offline, reward redemption online only), the customer card of a phone number and coupon validation.
#pragma once

#include "dispatch/command_table.hpp"

namespace morvika::app {

void register_loyalty_commands(CommandTable& table);

}  // namespace morvika::app
