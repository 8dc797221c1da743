/*
 * Answers one stored order under the database lock and binds that command, then calls the register
 * function of each sibling group; a new group joins by adding its call there.
 */
#include "commands/orders.hpp"

#include "commands/common.hpp"
#include "pos/orders/order_read.hpp"

namespace morvika::app {
namespace {

Result<pos::Order> get_order(AppContext& ctx, std::int64_t order_id) {
  auto db = app_db(ctx).lock();
  return pos::order_get(*db, order_id);
}

}  // namespace

void register_order_commands(CommandTable& table) {
  table.bind("pos_get_order", get_order);
  register_order_send_commands(table);
  register_order_ticket_commands(table);
  register_order_amend_commands(table);
  register_order_void_commands(table);
  register_order_edit_commands(table);
  register_order_report_commands(table);
}

}  // namespace morvika::app
