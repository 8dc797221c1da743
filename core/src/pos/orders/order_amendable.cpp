#include <fmt/format.h>

#include "pos/orders/order_amend.hpp"
#include "pos/store/columns.hpp"

namespace morvika::pos {

Result<AmendableOrder> order_ensure_amendable(db::Db& db, std::int64_t order_id) {
  AmendableOrder order;
  std::string status;
  std::optional<std::string> payment_status;
  {
    auto st =
        TRY(db.query("SELECT session_local_id, uid, status, payment_status FROM orders WHERE local_id = ?1", order_id));
    if (!TRY(st.step())) return fail("siparis bulunamadi: {}", order_id);
    order.session_local_id = TRY(columns::i64(st, 0));
    order.uid = TRY(columns::opt_text(st, 1));
    status = TRY(columns::text(st, 2));
    payment_status = TRY(columns::opt_text(st, 3));
  }
  if (status == "void") return fail("iptal edilmis siparis duzeltilemez");
  TRY(ensure_order_day_not_closed(db, order_id));
  if (order.session_local_id != 0) {
    auto check_status =
        TRY(db.query_value<std::string>("SELECT status FROM sessions WHERE local_id = ?1", order.session_local_id));
    if (check_status && *check_status != "open")
      return fail("Kapatılmış adisyonun siparişi düzeltilemez — gerekiyorsa iade kullanın");
  } else if (payment_status != "unpaid") {
    // A paid counter sale already holds its cash or its account debit: changing its lines here would leave
    // them standing for goods that were never sold.
    return fail("Ödenmiş tezgah siparişi düzeltilemez — gerekiyorsa iade kullanın");
  }
  TRY(ensure_order_not_refunded(db, order_id));
  return order;
}

}  // namespace morvika::pos
