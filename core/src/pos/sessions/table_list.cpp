/*
 * Builds the table map from a single SELECT, copying each result row into a TableListRow by column
 * position, so the SELECT list and the indexes below it must change together. The first failing
 * query, step or column read is returned and the rows gathered so far are dropped.
 */
#include "pos/sessions/table_list.hpp"

#include <fmt/format.h>

#include "pos/sessions/remote_orders.hpp"
#include "pos/store/columns.hpp"

namespace morvika::pos {

Result<std::vector<TableListRow>> tables_list(db::Db& db) {
  // Both sums are subqueries, not joins: joining 2 payments and 3 remote orders would give 6 rows
  // for one table and inflate the sums.
  static const std::string sql = fmt::format(
      "SELECT t.id, t.table_no, t.label, t.capacity, t.status, t.sort_order, s.local_id, COALESCE(s.total, 0), "
      "s.opened_at, t.zone, "
      "COALESCE((SELECT SUM(ro.total) FROM remote_orders ro WHERE ro.table_id = t.id AND ro.session_status = 'open' "
      "AND ro.status NOT IN {}), 0), "
      "COALESCE((SELECT SUM(sp.amount) FROM session_payments sp WHERE sp.session_local_id = s.local_id), 0) "
      "FROM tables t LEFT JOIN sessions s ON s.table_id = t.id AND s.status = 'open' ORDER BY t.sort_order, t.id",
      kRemoteOrderNotCountingStates);
  auto st = TRY(db.query(sql));
  std::vector<TableListRow> rows;
  while (TRY(st.step())) {
    TableListRow r;
    r.id = TRY(columns::i64(st, 0));
    r.table_no = TRY(columns::text(st, 1));
    r.label = TRY(columns::opt_text(st, 2));
    r.capacity = TRY(columns::i64(st, 3));
    r.status = TRY(columns::text(st, 4));
    r.sort_order = TRY(columns::i64(st, 5));
    r.open_session_id = TRY(columns::opt_i64(st, 6));
    r.open_total = TRY(columns::f64(st, 7));
    r.open_since = TRY(columns::opt_text(st, 8));
    r.zone = TRY(columns::opt_text(st, 9));
    r.remote_open_total = TRY(columns::f64(st, 10));
    r.prepaid_total = TRY(columns::f64(st, 11));
    rows.push_back(std::move(r));
  }
  return rows;
}

}  // namespace morvika::pos
