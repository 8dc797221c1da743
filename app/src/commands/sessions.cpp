/*
 * Registers the check commands by passing one table through each group's own registration; a new
 * group needs its call added here to be bound with the rest.
 */
#include "commands/sessions.hpp"

namespace morvika::app {

void register_session_commands(CommandTable& table) {
  register_session_open_commands(table);
  register_session_view_commands(table);
  register_session_detail_commands(table);
  register_session_payment_commands(table);
  register_session_close_commands(table);
  register_session_bill_commands(table);
  register_session_account_commands(table);
  register_session_payment_fix_commands(table);
  register_session_move_commands(table);
  register_session_reopen_commands(table);
  register_session_write_off_commands(table);
}

}  // namespace morvika::app
