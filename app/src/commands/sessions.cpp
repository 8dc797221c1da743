#include "commands/sessions.hpp"

namespace morvika::app {

void register_session_commands(CommandTable& table) {
  register_session_open_commands(table);
  register_session_view_commands(table);
  register_session_detail_commands(table);
  register_session_payment_commands(table);
  register_session_close_commands(table);
  register_session_bill_commands(table);
}

}  // namespace morvika::app
