/*
 * Seeds the rows that drawer sums are made from, one INSERT per helper, each passed to check,
 * which throws with the helper's name and the error chain. Only open_day_row calls into the
 * program's own day code, for the Z number. No helper creates parent rows: orders, refunds and
 * account entries carry fixed parent ids of 0 or 1, while insert_payment takes its session id from
 * the caller.
 */
#include "support/drawer_fixture.hpp"

#include <stdexcept>

#include "pos/day/day_session.hpp"

namespace morvika::testing {
namespace {

void check(const Status& done, const char* what) {
  if (!done) throw std::runtime_error(std::string(what) + ": " + done.error().chain());
}

}  // namespace

std::int64_t open_day_row(db::Db& db, std::string_view opened_at, std::int64_t opening_float_cents) {
  // Read before the insert, so a failure here leaves no day row behind.
  auto z_no = pos::day_next_z_no(db);
  if (!z_no) throw std::runtime_error("open_day_row: " + z_no.error().chain());
  check(db.run("INSERT INTO day_sessions(z_no, opened_at, opening_float_cents) VALUES(?1, ?2, ?3)", *z_no, opened_at,
               opening_float_cents),
        "open_day_row");
  return db.last_insert_rowid();
}

void insert_order(db::Db& db, const OrderRow& o) {
  std::optional<std::int64_t> queue_no;
  // Every counter order gets queue number 1; nothing here counts up.
  if (o.counter) queue_no = 1;
  check(db.run("INSERT INTO orders(session_local_id, table_id, local_order_no, local_order_ref, status, source, total, "
               "created_at, cash_amount, payment_method, queue_no, payment_status, paid_at) "
               "VALUES(0, 0, 1, 'T-1', ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
               o.status, o.source, o.total, o.created_at, o.cash_amount, o.payment_method, queue_no, o.payment_status,
               o.paid_at),
        "insert_order");
}

void insert_payment(db::Db& db, std::int64_t session_id, std::string_view method, double amount,
                    std::string_view created_at, double tip) {
  // ?4 serves twice: created_at 2025-03-07T23:30:00+00:00 gives settled_day 2025-03-07, the date
  // as written, with no time zone conversion.
  check(db.run("INSERT INTO session_payments(session_local_id, method, amount, created_at, settled_day, tip_amount) "
               "VALUES(?1, ?2, ?3, ?4, substr(?4, 1, 10), ?5)",
               session_id, method, amount, created_at, tip),
        "insert_payment");
}

void insert_refund(db::Db& db, std::int64_t amount_cents, std::string_view method, std::string_view created_at) {
  // Cents here, unlike the double amounts of orders and payments: 1250 is 12.50. The scope is full
  // whatever the amount.
  check(db.run("INSERT INTO refunds(order_local_id, day, created_at, amount_cents, method, scope) "
               "VALUES(1, substr(?1, 1, 10), ?1, ?2, ?3, 'full')",
               created_at, amount_cents, method),
        "insert_refund");
}

void insert_ar_transaction(db::Db& db, std::string_view kind, double amount, std::string_view method,
                           std::string_view created_at, bool origin_local) {
  check(db.run("INSERT INTO ar_transactions(account_local_id, kind, amount, method, created_at, origin_local) "
               "VALUES(1, ?1, ?2, ?3, ?4, ?5)",
               kind, amount, method, created_at, origin_local ? 1 : 0),
        "insert_ar_transaction");
}

std::int64_t insert_open_check(db::Db& db, std::string_view table_no) {
  // table_id stays 1 whatever table_no says, so checks opened for different tables share it.
  check(db.run("INSERT INTO sessions(table_id, table_no, status, opened_at) "
               "VALUES(1, ?1, 'open', '2025-03-07T08:00:00+00:00')",
               table_no),
        "insert_open_check");
  return db.last_insert_rowid();
}

}  // namespace morvika::testing
