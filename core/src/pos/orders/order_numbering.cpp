/*
 * Hands out order numbers from a per-tenant row that holds the next free number, and formats them
 * for display.
 */
#include "pos/orders/order_numbering.hpp"

#include <fmt/format.h>

namespace morvika::pos {

Result<std::int64_t> next_order_no(db::Db& db, std::int64_t tenant_id) {
  auto tx = TRY(db.begin());
  auto number = TRY(next_order_no_in_tx(db, tenant_id));
  TRY(tx.commit());
  return number;
}

Result<std::int64_t> next_order_no_in_tx(db::Db& db, std::int64_t tenant_id) {
  // Seeds a new tenant's row with 1 and leaves an existing one alone; the first call then answers
  // 1 and stores 2.
  TRY(db.run("INSERT OR IGNORE INTO order_sequence(tenant_id, next_order_no) VALUES(?1, 1)", tenant_id));
  auto number =
      TRY(db.query_value<std::int64_t>("SELECT next_order_no FROM order_sequence WHERE tenant_id = ?1", tenant_id));
  if (!number) return fail("sipariş numarası okunamadı");
  TRY(db.run("UPDATE order_sequence SET next_order_no = next_order_no + 1 WHERE tenant_id = ?1", tenant_id));
  return *number;
}

std::string order_local_ref_format(std::string_view prefix, std::int64_t number) {
  return fmt::format("{}-{:04}", prefix, number);
}

}  // namespace morvika::pos
