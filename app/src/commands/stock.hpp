// Stock and recipe commands: the stock lists, item create/edit/adjust/delete, physical counts, recipes,
// and the CSV imports of stock items and recipes.
#pragma once

#include "dispatch/command_table.hpp"

namespace morvika::app {

void register_stock_commands(CommandTable& table);

}  // namespace morvika::app
