// A table with one open check of 100 lira (two orders) on an open business day, and readings of what a
// close wrote: the payment rows, the check's columns, the fiscal events, the audit log and the accounts.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/shared_db.hpp"
#include "pos/accounts/ar_cards.hpp"
#include "pos/staff/pin_hash.hpp"
#include "pos/staff/staff_store.hpp"
#include "pos/store/meta.hpp"
#include "support/check_fixture.hpp"
#include "support/db_shape.hpp"
#include "support/drawer_fixture.hpp"
#include "support/staff_fixture.hpp"
#include "support/test_store.hpp"

namespace morvika::pos {

// Puts a table, its open check and two orders into a test store, so that a test can go straight to
// closing the check and reading the outcome. Setters such as sql(), table_state(), tip() and
// prepaid() prepare rows before the close, and readers such as rows(), check_state() and text()
// turn what was stored into short text to compare. Both share the locked connection `db` and the
// id in `check`. A test that closes more than once calls reopen() in between.
class SettlementTest : public ::testing::Test {
 protected:
  // The first order comes to 2 × 30 + 2 × 10 = 80 and the second to 20, which makes the 100 that
  // the tests split. Ayran and Künefe get no VAT rate, so a close has to supply one.
  void SetUp() override {
    testing::open_day_row(*db, "2025-03-07T07:00:00+00:00");
    testing::insert_table(*db, {.id = 3, .table_no = "12"});
    check = testing::insert_check(*db, 3, "12");
    first_order = testing::insert_order_row(
        *db, {.session_id = check,
              .items = {testing::ItemRow{.name = "Köfte", .qty = 2, .unit_price = 30, .vat_rate = 10},
                        testing::ItemRow{.name = "Ayran", .qty = 2, .unit_price = 10}}});
    testing::insert_order_row(*db,
                              {.session_id = check, .items = {testing::ItemRow{.name = "Künefe", .unit_price = 20}}});
  }

  void sql(std::string_view s) { ASSERT_TRUE(db->run(s)) << s; }
  template <class... A>
  void sql(std::string_view s, const A&... args) {
    // A failed ASSERT returns from this helper and not from the test, which carries on with the
    // failure recorded.
    ASSERT_TRUE(db->run(s, args...)) << s;
  }
  void set_meta(std::string_view key, std::string_view value) { ASSERT_TRUE(meta_set(*db, key, value)); }
  void table_state(double online_paid, bool locked = false, std::optional<std::string> since = std::nullopt) {
    // Rewrites all three columns on each call: table_state(25) also takes off a lock set earlier
    // and clears its time.
    sql("UPDATE tables SET online_paid = ?2, payment_lock = ?3, payment_lock_since = ?4 WHERE id = ?1", 3, online_paid,
        locked ? 1 : 0, since);
  }
  void tip(double amount) { sql("UPDATE sessions SET tip = ?2 WHERE local_id = ?1", check, amount); }
  void prepaid(std::string_view method, double amount) {
    testing::insert_payment(*db, check, method, amount, "2025-03-07T10:30:00+00:00");
  }
  // Back to the open check before any close, for the next case of a table.
  void reopen() {
    // The table row, the tip and the customer accounts keep what earlier steps did to them, so a
    // case that depends on those sets them again.
    sql("DELETE FROM session_payments");
    sql("DELETE FROM fiscal_events");
    sql("DELETE FROM pos_audit_log");
    sql("UPDATE sessions SET status = 'open', closed_at = NULL, payment_method = NULL, settled_day = NULL, "
        "cash_rounding_diff = 0, closed_by_staff_id = NULL");
  }
  std::vector<std::string> rows() { return testing::payment_rows(*db, check); }
  std::string check_state() {
    return testing::text(
        *db, fmt::format("SELECT status || ' ' || COALESCE(payment_method, '-') || ' ' || total || ' ' || "
                         "service_charge || ' ' || cash_rounding_diff || ' ' || COALESCE(settled_day, '-') FROM "
                         "sessions WHERE local_id = {}",
                         check));
  }
  std::string table_status() { return testing::text(*db, "SELECT status FROM tables WHERE id = 3"); }
  std::int64_t count(std::string_view s) { return testing::count(*db, s); }
  std::string text(std::string_view s) { return testing::text(*db, s); }
  std::string fiscal_payloads() {
    return text("SELECT COALESCE(group_concat(payload_json, ' | '), '') FROM fiscal_events");
  }

  std::int64_t member(std::string_view name, std::string_view role, std::string_view pin) {
    return testing::insert_staff_row(*db, name, role, pin_hash_new(pin).value());
  }
  void log_in(std::int64_t id) { set_meta("active_staff_id", std::to_string(id)); }
  std::int64_t account(double balance, std::optional<double> limit) {
    auto a = ar_account_create(*db, ArAccountInput{"Ayşe", std::nullopt, std::nullopt}).value();
    // The create input has no balance or limit, so both are written afterwards; an absent limit is
    // stored as NULL.
    sql("UPDATE ar_accounts SET balance = ?2, credit_limit = ?3 WHERE local_id = ?1", a.local_id, balance, limit);
    return a.local_id;
  }
  double balance(std::int64_t id) {
    return db->query_value<double>("SELECT balance FROM ar_accounts WHERE local_id = ?1", id).value().value();
  }
  // Every read of the payment rows fails from now on, as a corrupt row would make it.
  void break_payment_sums() {
    // The rows stay in the renamed table, while SQLite's abs() raises an integer overflow for the
    // smallest 64-bit value once `amount` is read. COUNT(*) does not need the amount, so
    // snapshot() still works. A plain view takes no deletes, so reopen() cannot follow this.
    sql("ALTER TABLE session_payments RENAME TO payments_kept");
    sql("CREATE VIEW session_payments AS SELECT id, session_local_id, method, abs(-9223372036854775808) AS amount, "
        "created_at, settled_day, meal_card_provider, tip_amount FROM payments_kept");
  }
  // The whole database but the times, to show that a refused close wrote nothing.
  std::string snapshot() {
    // NULL joined with || gives NULL, which group_concat skips, so the columns a close may leave
    // empty go through COALESCE to keep their row in the text.
    return text(
        "SELECT (SELECT group_concat(local_id || status || total || service_charge || COALESCE(payment_method, '') || "
        "COALESCE(closed_by_staff_id, ''), ';') FROM sessions) || '|' || (SELECT COUNT(*) FROM session_payments) || "
        "'|' || (SELECT group_concat(status || online_paid || COALESCE(payment_lock_since, ''), ';') FROM tables) || "
        "'|' || (SELECT COUNT(*) FROM fiscal_events) || '|' || (SELECT COUNT(*) FROM ar_transactions) || '|' || "
        "(SELECT COUNT(*) FROM pos_audit_log) || '|' || (SELECT COUNT(*) FROM remote_orders)");
  }

  testing::CheapPinHashing cheap;
  testing::ScopedClock clock{testing::test_instant()};
  // Declared after the cheap hashing and the fixed clock, so both are in force while the store is
  // built, and before the guard, which is taken from the store and must be released first.
  testing::TestStore store;
  db::SharedDb::Guard db = store.lock();
  std::int64_t check = 0;
  std::int64_t first_order = 0;
};

}  // namespace morvika::pos
