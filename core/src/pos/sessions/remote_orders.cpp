#include "pos/sessions/remote_orders.hpp"

#include <fmt/format.h>

#include "pos/menu/menu_store.hpp"
#include "pos/store/columns.hpp"
#include "util/json.hpp"
#include "util/record.hpp"

namespace morvika::pos {

std::vector<RemoteOrderItem> remote_order_items_from_json(std::string_view text) {
  return read_json_text<std::vector<RemoteOrderItem>>(text).value_or(std::vector<RemoteOrderItem>{});
}

bool remote_order_line_counts(const RemoteOrderItem& line) {
  return !line.status || (*line.status != "void" && *line.status != "voided" && *line.status != "cancelled");
}

Status session_remote_items_keep(db::Db& db, const Session& check) {
  // The lines an earlier close kept stay while no table counts their order as open (the check's total counts
  // them): a reopened check closed again still sold them. The lines of the orders open now are kept anew.
  static const std::string forget_open = fmt::format(
      "DELETE FROM session_remote_items WHERE session_local_id = ?1 AND EXISTS (SELECT 1 FROM remote_orders r WHERE "
      "r.server_id = session_remote_items.remote_order_id AND r.session_status = 'open' AND r.status NOT IN {})",
      kRemoteOrderNotCountingStates);
  TRY(db.run(forget_open, check.local_id));
  for (const RemoteOrder& order : check.remote_orders) {
    for (const RemoteOrderItem& line : order.items) {
      if (!remote_order_line_counts(line)) continue;
      // The rate the till gives the same item rung up here: the item's own (or the one it had when it left the
      // menu), else the till's for items without one.
      const ItemByUid item = TRY(menu_item_by_uid(db, line.menu_item_uid));
      TRY(
          db.run("INSERT INTO session_remote_items(session_local_id, remote_order_id, name_snapshot, qty, unit_price, "
                 "line_total, vat_rate, menu_item_uid, business_id) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
                 check.local_id, order.server_id, line.name_snapshot, line.qty, line.unit_price, line.line_total,
                 item.vat_rate, line.menu_item_uid, item.business_id));
    }
  }
  return {};
}

Result<std::vector<RemoteOrder>> remote_orders_open_for_table(db::Db& db, std::int64_t table_id) {
  static const std::string sql = fmt::format(
      "SELECT server_id, table_id, session_server_id, session_status, order_no, status, source, total, "
      "customer_note, items_json, created_at, updated_at, kds_prepared FROM remote_orders WHERE table_id = ?1 AND "
      "session_status = 'open' AND status NOT IN {} ORDER BY server_id",
      kRemoteOrderNotCountingStates);
  auto st = TRY(db.query(sql, table_id));
  std::vector<RemoteOrder> out;
  while (TRY(st.step())) {
    RemoteOrder o;
    o.server_id = TRY(columns::i64(st, 0));
    o.table_id = TRY(columns::opt_i64(st, 1));
    o.session_server_id = TRY(columns::opt_i64(st, 2));
    o.session_status = TRY(columns::text(st, 3));
    o.order_no = TRY(columns::i64(st, 4));
    o.status = TRY(columns::text(st, 5));
    o.source = TRY(columns::text(st, 6));
    o.total = TRY(columns::f64(st, 7));
    o.customer_note = TRY(columns::opt_text(st, 8));
    o.items = remote_order_items_from_json(TRY(columns::text(st, 9)));
    o.created_at = TRY(columns::opt_text(st, 10));
    o.updated_at = TRY(columns::opt_text(st, 11));
    o.kds_prepared = TRY(columns::i64(st, 12)) != 0;
    out.push_back(std::move(o));
  }
  return out;
}

}  // namespace morvika::pos
