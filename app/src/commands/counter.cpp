/*
 * Registers the whole counter group through one call and collects the menu identities for an
 * order's lines.
 */
#include "commands/counter.hpp"

#include "pos/orders/order_read.hpp"

namespace morvika::app {

void register_counter_commands(CommandTable& table) {
  register_counter_sale_commands(table);
  register_counter_queue_commands(table);
  register_counter_payment_commands(table);
  register_counter_move_commands(table);
  register_counter_reprint_commands(table);
}

Result<printer::MenuLookups> menu_lookups_read(db::Db& db, const std::vector<pos::NewOrderItemInput>& lines) {
  std::vector<std::int64_t> items;
  std::vector<std::int64_t> modifiers;
  for (const auto& line : lines) {
    // A line without a menu item still has its modifiers read, and repeats are kept: items 7,
    // none, 7 give {7, 7}.
    if (line.menu_item_id) items.push_back(*line.menu_item_id);
    for (const auto& m : line.modifiers) {
      if (m.id) modifiers.push_back(*m.id);
    }
  }
  printer::MenuLookups menu;
  // The first failed lookup ends the read, so a partly filled result is never returned.
  menu.item_uids = TRY(pos::menu_item_uids(db, items));
  menu.modifier_uids = TRY(pos::menu_modifier_uids(db, modifiers));
  menu.item_businesses = TRY(pos::menu_item_business_ids(db, items));
  return menu;
}

}  // namespace morvika::app
