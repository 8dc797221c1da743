/*
 * Searches a table's open remote orders for an item by its normalised name and stops at the first
 * match. Orders outside the time window are skipped before their items are compared.
 */
#include "pos/kds/remote_dupe.hpp"

#include <chrono>

#include "pos/sessions/remote_orders.hpp"
#include "printer/layout_text.hpp"
#include "util/clock.hpp"
#include "util/text.hpp"
#include "util/timestamp.hpp"

namespace morvika::pos {
namespace {

bool in_window(const std::optional<std::string>& created_at, SysTime now, std::int64_t within_secs) {
  if (!created_at) return true;
  auto created = parse_rfc3339(*created_at);
  if (!created) return true;
  // Truncation widens the window by under a second: with 180 allowed, an age of 180.9 s counts as
  // 180 and passes, while 181 s does not.
  const auto age = std::chrono::duration_cast<std::chrono::seconds>(now - *created).count();
  return age <= within_secs;
}

}  // namespace

std::string remote_dupe_needle(std::string_view item_name) {
  return printer::lower_text(trim_ws(item_name));
}

Result<std::optional<RemoteItemDupe>> remote_item_dupe_find(db::Db& db, std::int64_t table_id, std::string_view needle,
                                                            std::int64_t within_secs) {
  // The clock is read once, so every order is measured against the same instant.
  const SysTime now = morvika::now();
  const std::vector<RemoteOrder> orders = TRY(remote_orders_open_for_table(db, table_id));
  for (const auto& order : orders) {
    if (!in_window(order.created_at, now, within_secs)) continue;
    for (const auto& item : order.items) {
      // Only the stored name is normalised here; a needle passed as "Ayran" would never equal
      // "ayran".
      if (remote_dupe_needle(item.name_snapshot) == needle) {
        return RemoteItemDupe{order.order_no, order.source, item.qty, item.name_snapshot};
      }
    }
  }
  return std::optional<RemoteItemDupe>{};
}

}  // namespace morvika::pos
