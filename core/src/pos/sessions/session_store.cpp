/*
 * Builds a check from its stored row, its table's payment state, its orders and, while it is open,
 * the table's remote orders, and keeps the figures stored on it in step. Reads go through the
 * plain row first and add the lists afterwards. A change to remote orders is first summed into the
 * check's stored remote total, and only then is the total recomputed, because the recompute trusts
 * that stored figure. Nothing here opens a transaction, so a caller that needs several of these
 * writes kept together must hold one.
 */
#include "pos/sessions/session_store.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

#include "pos/orders/order_read.hpp"
#include "pos/sessions/bundles.hpp"
#include "pos/sessions/remote_orders.hpp"
#include "pos/store/columns.hpp"
#include "pos/store/known_rows.hpp"
#include "pos/store/outbox.hpp"
#include "util/ids.hpp"
#include "util/json.hpp"
#include "util/money.hpp"
#include "util/timestamp.hpp"

namespace morvika::pos {
namespace {

// "morvika-siparis" and a version byte. Every order push key derived from a client request id depends on
// it, on this device and on every other one: never change it.
constexpr unsigned char kOrderKeyNamespace[16] = {0x6d, 0x6f, 0x72, 0x76, 0x69, 0x6b, 0x61, 0x2d,
                                                  0x73, 0x69, 0x70, 0x61, 0x72, 0x69, 0x73, 0x01};

// A check opened this long ago on a table the cloud reports free is probably closed elsewhere.
constexpr std::chrono::seconds kServerClosedHintAge{90};

// Columns are read by position, so their order must match the SELECT in session_row_get: a column
// added in the middle there shifts every index after it here. The order lists and the hint are
// left at their defaults.
Result<Session> session_from_row(const db::Statement& st) {
  Session s;
  s.local_id = TRY(columns::i64(st, 0));
  s.server_id = TRY(columns::opt_i64(st, 1));
  s.table_id = TRY(columns::i64(st, 2));
  s.table_no = TRY(columns::text(st, 3));
  s.table_label = TRY(columns::opt_text(st, 4));
  s.status = TRY(columns::text(st, 5));
  s.guest_count = TRY(columns::i64(st, 6));
  s.subtotal = TRY(columns::f64(st, 7));
  s.service_charge = TRY(columns::f64(st, 8));
  s.total = TRY(columns::f64(st, 9));
  s.opened_at = TRY(columns::text(st, 10));
  s.closed_at = TRY(columns::opt_text(st, 11));
  s.remote_total = TRY(columns::f64(st, 12));
  s.online_paid = TRY(columns::f64(st, 13));
  s.payment_lock = TRY(columns::i64(st, 14)) != 0;
  s.payment_lock_since = TRY(columns::opt_text(st, 15));
  s.bill_printed_at = TRY(columns::opt_text(st, 16));
  s.note = TRY(columns::opt_text(st, 17));
  s.note_remind_at = TRY(columns::opt_text(st, 18));
  s.waiter_staff_id = TRY(columns::opt_i64(st, 19));
  s.cash_rounding_diff = TRY(columns::f64(st, 20));
  s.transfer_rev = TRY(columns::i64(st, 21));
  s.reopen_rev = TRY(columns::i64(st, 22));
  return s;
}

// A check without a cloud id gets no hint. One opened at 12:00:00 can get it only once the clock
// has passed 12:01:30, and only while its table's cloud status is "available".
Result<bool> server_closed_hint(db::Db& db, const Session& s) {
  if (!s.server_id) return false;
  auto status =
      TRY(db.query_value<std::optional<std::string>>("SELECT server_status FROM tables WHERE id = ?1", s.table_id));
  // The outer optional is empty without a table row, the inner one when the column is NULL; either
  // means the cloud has reported nothing to judge by.
  if (!status || !*status || **status != "available") return false;
  // Stored times share one text form whose byte order is time order.
  return format_store(now() - kServerClosedHintAge) > s.opened_at;
}

}  // namespace

// Reads the table values that session_open takes as arguments and copies onto the check.
Result<TableForCheck> table_for_check(db::Db& db, std::int64_t table_id) {
  auto st = TRY(db.query("SELECT table_no, label, tenant_id FROM tables WHERE id = ?1", table_id));
  if (!TRY(st.step())) return fail("masa bulunamadi: {}", table_id);
  TableForCheck t;
  t.table_no = TRY(columns::text(st, 0));
  t.label = TRY(columns::opt_text(st, 1));
  t.tenant_id = TRY(columns::i64(st, 2));
  return t;
}

// Does not look for a check already open on the table: a caller that wants only one asks
// open_check_on_table first. The insert and the table's status are two separate writes.
Result<std::int64_t> session_open(db::Db& db, std::int64_t table_id, std::int64_t guest_count,
                                  std::string_view table_no, std::optional<std::string_view> table_label,
                                  std::int64_t tenant_id) {
  TRY(
      db.run("INSERT INTO sessions(tenant_id, table_id, table_no, table_label, status, guest_count, subtotal, "
             "service_charge, total, opened_at) VALUES(?1, ?2, ?3, ?4, 'open', ?5, 0, 0, 0, ?6)",
             tenant_id, table_id, table_no, table_label, guest_count, now_store()));
  // Taken before any other statement, since a later insert on this connection would replace it.
  std::int64_t id = db.last_insert_rowid();
  TRY(table_set_status(db, table_id, "occupied"));
  return id;
}

// An unknown table id changes no row and still succeeds; the status text is stored as given.
Status table_set_status(db::Db& db, std::int64_t table_id, std::string_view status) {
  return db.run("UPDATE tables SET status = ?2, updated_at = ?3 WHERE id = ?1", table_id, status, now_store());
}

Result<Session> session_row_get(db::Db& db, std::int64_t check_id) {
  Session s;
  {
    // Online money and the payment lock belong to the table, so even a closed check shows what its
    // table holds now. The left join keeps a check readable when its table row is gone, with no
    // money and no lock.
    auto st = TRY(db.query(
        "SELECT s.local_id, s.server_id, s.table_id, s.table_no, s.table_label, s.status, s.guest_count, s.subtotal, "
        "s.service_charge, s.total, s.opened_at, s.closed_at, COALESCE(s.remote_total, 0), COALESCE(t.online_paid, "
        "0), COALESCE(t.payment_lock, 0), t.payment_lock_since, s.bill_printed_at, s.note, s.note_remind_at, "
        "s.waiter_staff_id, COALESCE(s.cash_rounding_diff, 0), COALESCE(s.transfer_rev, 0), COALESCE(s.reopen_rev, "
        "0) FROM sessions s LEFT JOIN tables t ON t.id = s.table_id WHERE s.local_id = ?1",
        check_id));
    if (!TRY(st.step())) return fail("adisyon bulunamadi: {}", check_id);
    s = TRY(session_from_row(st));
  }
  return s;
}

// Remote orders are found by table, not by check, so they are attached only while the check is
// open: later they may belong to the table's next guests.
Result<Session> session_get(db::Db& db, std::int64_t check_id) {
  Session s = TRY(session_row_get(db, check_id));
  s.orders = TRY(session_orders(db, check_id));
  if (s.status != "open") return s;
  s.remote_orders = TRY(remote_orders_open_for_table(db, s.table_id));
  s.server_closed_hint = TRY(server_closed_hint(db, s));
  return s;
}

Result<std::vector<Order>> session_orders(db::Db& db, std::int64_t check_id) {
  static const std::string sql =
      fmt::format("SELECT {} FROM orders WHERE session_local_id = ?1 ORDER BY local_id", kOrderColumns);
  std::vector<Order> orders;
  {
    auto st = TRY(db.query(sql, check_id));
    while (TRY(st.step())) orders.push_back(TRY(order_from_row(st)));
  }
  for (auto& o : orders) o.items = TRY(order_items_get(db, o.local_id));
  if (orders.empty()) return orders;
  // One grouped read for the whole check: the check page polls this every few seconds.
  auto st = TRY(
      db.query("SELECT r.order_local_id, COALESCE(SUM(r.amount_cents), 0) FROM refunds r JOIN orders o ON o.local_id = "
               "r.order_local_id WHERE o.session_local_id = ?1 GROUP BY r.order_local_id",
               check_id));
  // Only refunded orders have a row here; the others keep their default. Amounts are summed as
  // whole cents before conversion, so 1250 and 250 give 15.00.
  while (TRY(st.step())) {
    std::int64_t order_id = TRY(columns::i64(st, 0));
    std::int64_t cents = TRY(columns::i64(st, 1));
    auto it = std::find_if(orders.begin(), orders.end(), [&](const Order& o) { return o.local_id == order_id; });
    if (it != orders.end()) it->refunded_total = kurus_to_lira(cents);
  }
  return orders;
}

Result<std::optional<std::int64_t>> open_check_on_table(db::Db& db, std::int64_t table_id) {
  return db.query_value<std::int64_t>("SELECT local_id FROM sessions WHERE table_id = ?1 AND status = 'open' LIMIT 1",
                                      table_id);
}

// Uses the service charge and remote total as stored. Orders of 100 less 20 and of 50 less 60
// count 80 and 0; a bundle allowance of 10 leaves a subtotal of 70, and a service charge of 7 with
// a remote total of 25.50 makes the total 102.50. Void orders count nothing.
Status session_recompute_totals(db::Db& db, std::int64_t check_id) {
  auto orders_sum = TRY(db.query_value<double>(
                              "SELECT COALESCE(SUM(MAX(0.0, subtotal - COALESCE(discount_applied, 0))), 0) FROM orders "
                              "WHERE session_local_id = ?1 AND status != 'void'",
                              check_id)
                            .context("adisyon siparis toplami okunamadi"))
                        .value_or(0.0);
  double allowance = TRY(session_bundle_allowance(db, check_id).context("adisyon menu indirimi hesaplanamadi"));
  double subtotal = round2(std::max(orders_sum - allowance, 0.0));

  double service_charge = 0;
  double remote_total = 0;
  {
    auto st =
        TRY(db.query("SELECT service_charge, COALESCE(remote_total, 0) FROM sessions WHERE local_id = ?1", check_id));
    if (!TRY(st.step())) return fail(row_not_found(RowKind::check, check_id));
    service_charge = TRY(columns::f64(st, 0));
    remote_total = TRY(columns::f64(st, 1));
  }
  double total = std::max(0.0, round2(subtotal + service_charge + round2(remote_total)));
  return db.run("UPDATE sessions SET subtotal = ?2, total = ?3 WHERE local_id = ?1", check_id, subtotal, total);
}

namespace {

// The remote total of the open checks the condition picks: the sum of their table's open remote orders, and
// the QR lines a reopened check kept from its close whose orders no table counts as open any more (the close
// took them off it, or the cloud has since heard of a close a restore undid here): the guests still owe those,
// and the day's products hold them.
std::string remote_total_update(std::string_view which) {
  // The NOT EXISTS keeps a QR line from counting twice. With an open remote order of 40 on the
  // table, and kept lines of 40 for that order and 15 for one no longer open, the result is 55,
  // not 95. The condition is appended to the WHERE, so it must start with AND or be empty.
  return fmt::format(
      "UPDATE sessions SET remote_total = ROUND(COALESCE(( SELECT SUM(ro.total) FROM remote_orders ro WHERE "
      "ro.table_id = sessions.table_id AND ro.session_status = 'open' AND ro.status NOT IN {0} ), 0) + COALESCE(( "
      "SELECT SUM(ri.line_total) FROM session_remote_items ri WHERE ri.session_local_id = sessions.local_id AND NOT "
      "EXISTS (SELECT 1 FROM remote_orders kept WHERE kept.server_id = ri.remote_order_id AND kept.session_status = "
      "'open' AND kept.status NOT IN {0}) ), 0), 2) WHERE status = 'open'{1}",
      kRemoteOrderNotCountingStates, which);
}

}  // namespace

Status session_refresh_remote_total(db::Db& db, std::int64_t check_id) {
  static const std::string sql = remote_total_update(" AND local_id = ?1");
  TRY(db.run(sql, check_id));
  // SQLite counts matched rows, even when the value stays the same, so zero means the check is
  // unknown or not open; its totals then stay as they were.
  if (db.changes() == 0) return {};
  return session_recompute_totals(db, check_id);
}

Status sessions_refresh_remote_totals(db::Db& db) {
  static const std::string sql = remote_total_update("");
  TRY(db.run(sql));
  std::vector<std::int64_t> open;
  {
    // The ids are collected before the recompute starts, because it updates the same table this
    // statement is reading.
    auto st = TRY(db.query("SELECT local_id FROM sessions WHERE status = 'open'"));
    while (TRY(st.step())) open.push_back(st.get<std::int64_t>(0));
  }
  for (auto id : open) TRY(session_recompute_totals(db, id));
  return {};
}

Result<std::int64_t> session_order_count(db::Db& db, std::int64_t check_id) {
  auto n = TRY(db.query_value<std::int64_t>(
      "SELECT COUNT(*) FROM orders WHERE session_local_id = ?1 AND status != 'void'", check_id));
  return n.value_or(0);
}

// The key is fixed by the check's id, "session.create:7" for check 7, so a repeat carries the same
// key.
Status session_create_enqueue(db::Db& db, const Session& check) {
  const std::string key = fmt::format("session.create:{}", check.local_id);
  Json payload = Json::object();
  payload["guest_count"] = check.guest_count;
  payload["idempotency_key"] = key;
  payload["local_session_id"] = check.local_id;
  payload["opened_at"] = check.opened_at;
  payload["table_id"] = check.table_id;
  payload["table_no"] = check.table_no;
  return outbox_enqueue(db, "session", check.local_id, "session.create", to_text(payload), key);
}

// The same client request id always yields the same key, so a retried request can be recognised.
// Without one, or with an empty one, each call gives a new key, which the caller must keep for its
// own retries.
std::string order_create_idem_key_new(std::optional<std::string_view> client_request_id) {
  if (client_request_id && !client_request_id->empty()) return uuid_v5(kOrderKeyNamespace, *client_request_id);
  return new_uuid_string();
}

}  // namespace morvika::pos
