/*
 * Builds the command table by passing one empty table through the command modules, which bind
 * their handlers to names from the command reference. The dispatcher later finds entries in it by
 * exact name. Names starting with "plugin:" are answered by route_call before that lookup, so a
 * command bound here under such a name would not be reached through it.
 */
#include "dispatch/registry.hpp"

#include "commands/agent.hpp"
#include "commands/ar.hpp"
#include "commands/backup.hpp"
#include "commands/business.hpp"
#include "commands/business_reports.hpp"
#include "commands/campaign.hpp"
#include "commands/cart.hpp"
#include "commands/cash.hpp"
#include "commands/consumption.hpp"
#include "commands/counter.hpp"
#include "commands/day.hpp"
#include "commands/expense.hpp"
#include "commands/kds.hpp"
#include "commands/loyalty.hpp"
#include "commands/menu.hpp"
#include "commands/orders.hpp"
#include "commands/payment.hpp"
#include "commands/sessions.hpp"
#include "commands/shift.hpp"
#include "commands/staff.hpp"
#include "commands/staff_reports.hpp"
#include "commands/sync.hpp"
#include "commands/sync_settings.hpp"
#include "commands/tips.hpp"
#include "commands/stock.hpp"
#include "commands/window.hpp"

namespace morvika::app {

CommandTable build_command_table() {
  // The order of these calls carries no meaning: entries are keyed by name, and a name bound twice
  // is an internal fault, not an override. A command whose module is not called here is answered
  // with the not-found text.
  CommandTable table;
  register_agent_commands(table);
  register_ar_commands(table);
  register_backup_commands(table);
  register_business_commands(table);
  register_business_report_commands(table);
  register_cart_commands(table);
  register_cash_commands(table);
  register_campaign_commands(table);
  register_consumption_commands(table);
  register_counter_commands(table);
  register_day_commands(table);
  register_expense_commands(table);
  register_kds_commands(table);
  register_loyalty_commands(table);
  register_menu_commands(table);
  register_order_commands(table);
  register_payment_commands(table);
  register_session_commands(table);
  register_shift_commands(table);
  register_staff_commands(table);
  register_staff_report_commands(table);
  register_sync_commands(table);
  register_sync_settings_commands(table);
  register_tip_commands(table);
  register_stock_commands(table);
  register_window_commands(table);
  return table;
}

}  // namespace morvika::app
