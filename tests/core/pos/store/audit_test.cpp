/*
 * Checks the audit log insert, which reports a failure to its caller, and the alert check, which
 * reports nothing and leaves at most a queue row or a log line. Tests write settings and orders
 * straight into the store, call one of the two, and read the result back from pos_audit_log or
 * sync_queue. The clock stands still at 11:05:00.250 UTC, so stored times can be compared as text
 * and "today" is known.
 */
#include "pos/store/audit.hpp"

#include <gtest/gtest.h>

#include "pos/store/meta.hpp"
#include "pos/store/tenant_tz.hpp"
#include "support/log_capture.hpp"
#include "support/test_store.hpp"
#include "util/clock.hpp"
#include "util/timestamp.hpp"

namespace morvika::pos {
namespace {

using testing::ScopedLogCapture;
using testing::TestStore;

// The clock and the tenant time zone live outside the fixture, so both are reset for each test.
// The guard is declared after the store because it is taken from it and has to be released first.
class Audit : public ::testing::Test {
 protected:
  void SetUp() override {
    tenant_tz_clear_for_testing();
    set_clock(std::make_shared<ManualClock>(*parse_rfc3339("2026-03-07T11:05:00.250Z")));
  }
  void TearDown() override { set_clock(nullptr); }
  db::Db& db() { return *guard_; }
  // A failed ASSERT here returns from this helper only; the test that called it runs on, already
  // marked as failed.
  void sql(std::string_view text) { ASSERT_TRUE(db().exec(text)) << text; }

  // Reads one row back as a record. The columns, the template types and the braces are matched by
  // position, so all three have to follow the order of the record's fields.
  AuditRecord row(std::int64_t id) {
    auto st = db().query(
                      "SELECT local_id, action, ref, entity_id, old_value, new_value, reason, staff_id, "
                      "approved_by, created_at FROM pos_audit_log WHERE local_id = ?1",
                      id)
                  .value();
    EXPECT_TRUE(st.step().value());
    auto [a, b, c, d, e, f, g, h, i, j] =
        st.row<std::int64_t, std::string, std::optional<std::string>, std::optional<std::int64_t>,
               std::optional<std::string>, std::optional<std::string>, std::optional<std::string>,
               std::optional<std::int64_t>, std::optional<std::int64_t>, std::string>();
    return {a, b, c, d, e, f, g, h, i, j};
  }

  // The alerts queued so far: (idempotency key of the row, payload text).
  std::vector<std::pair<std::string, std::string>> alerts() {
    // The columns that are the same for each alert are checked while reading, which leaves the
    // tests only the key and the payload to compare.
    auto st = db().query(
                      "SELECT entity_type, entity_local_id, operation, idempotency_key, payload_json "
                      "FROM sync_queue ORDER BY id")
                  .value();
    std::vector<std::pair<std::string, std::string>> out;
    while (st.step().value()) {
      EXPECT_EQ(st.get<std::string>(0), "audit_alert");
      EXPECT_EQ(st.get<std::int64_t>(1), 0);
      EXPECT_EQ(st.get<std::string>(2), "pos.audit_alert");
      out.emplace_back(st.get<std::string>(3), st.get<std::string>(4));
    }
    return out;
  }

  TestStore store_;
  db::SharedDb::Guard guard_ = store_.lock();
};

TEST_F(Audit, RowCarriesTheActingCashierAndTheTime) {
  // The cashier is not an argument of the insert: it is read from this setting, stored as text,
  // and comes back as staff id 4. The 2 passed last is the approver.
  ASSERT_TRUE(meta_set(db(), "active_staff_id", "4"));
  auto id = audit_log_insert(db(), "change_payment", "Masa 5", 31, R"({"method":"cash"})", R"({"method":"card"})",
                             "müşteri kartla ödedi", 2);
  ASSERT_TRUE(id) << id.error().chain();
  EXPECT_EQ(row(*id), (AuditRecord{*id, "change_payment", "Masa 5", 31, R"({"method":"cash"})", R"({"method":"card"})",
                                   "müşteri kartla ödedi", 4, 2, "2026-03-07T11:05:00.250+00:00"}));

  // The optional details may all be missing; the row is still written and takes the next id.
  auto next = audit_log_insert(db(), "reopen_day", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                               std::nullopt);
  ASSERT_TRUE(next);
  EXPECT_EQ(*next, *id + 1);
}

TEST_F(Audit, StaffIdIsNullWithoutAReadableCashier) {
  // Covers no setting at all, text that is no number, a number with a space before it, and empty
  // text. In each case the row is still written, only without a staff id.
  for (std::optional<const char*> stored : {std::optional<const char*>(), std::optional<const char*>("abc"),
                                            std::optional<const char*>(" 4"), std::optional<const char*>("")}) {
    sql("DELETE FROM meta WHERE key = 'active_staff_id'");
    if (stored) {
      ASSERT_TRUE(meta_set(db(), "active_staff_id", *stored));
    }
    auto id = audit_log_insert(db(), "reopen_session", "Masa 1", 1, std::nullopt, std::nullopt, "yanlış kapandı",
                               std::nullopt);
    ASSERT_TRUE(id);
    EXPECT_EQ(row(*id).staff_id, std::nullopt) << stored.value_or("(none)");
  }
}

TEST_F(Audit, InsertReportsTheDatabaseError) {
  sql("DROP TABLE pos_audit_log");
  // Unlike the alert check, the insert hands the error back, so its caller can react to it.
  EXPECT_FALSE(audit_log_insert(db(), "reopen_day", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                std::nullopt, std::nullopt));
}

TEST_F(Audit, AlertFiresOnlyWhenTheAmountReachesAPositiveThreshold) {
  struct Case {
    std::optional<const char*> threshold;
    double amount;
    bool fires;
  } cases[] = {
      {std::nullopt, 1000.0, false}, {"0", 1000.0, false},   {"-5", 1000.0, false}, {"100", 100.0, true},
      {"100.00", 99.99, false},      {"100", -150.0, false}, {"100", 100.01, true},
  };
  for (const auto& c : cases) {
    // Rows or a threshold left from the case before would spoil the count.
    sql("DELETE FROM sync_queue; DELETE FROM meta WHERE key = 'void_alert_threshold'");
    if (c.threshold) {
      ASSERT_TRUE(meta_set(db(), "void_alert_threshold", *c.threshold));
    }
    void_alert_check(db(), "void", "POS-0001", std::nullopt, c.amount);
    EXPECT_EQ(alerts().size(), c.fires ? 1u : 0u) << c.threshold.value_or("(none)") << " / " << c.amount;
  }
}

TEST_F(Audit, AlertPayloadCarriesTheDaysVoidAndComplimentaryTotal) {
  ASSERT_TRUE(meta_set(db(), "void_alert_threshold", "10"));
  sql("INSERT INTO staff(id, name, pin_hash, created_at) VALUES(3, 'Mehmet', 'x', 'now')");
  // Today in Istanbul; the undated complimentary order was made at 01:00 local time today.
  sql("INSERT INTO orders(session_local_id, table_id, local_order_no, local_order_ref, created_at, status, total, day) "
      "VALUES (1, 1, 1, 'a', '2026-03-07T09:00:00+00:00', 'void', 20.5, '2026-03-07'),"
      "       (1, 1, 2, 'b', '2026-03-06T22:00:00+00:00', 'sent', 7.25, NULL),"
      "       (1, 1, 3, 'c', '2026-03-06T20:00:00+00:00', 'void', 100, NULL),"
      "       (1, 1, 4, 'd', '2026-03-06T09:00:00+00:00', 'void', 100, '2026-03-06'),"
      "       (1, 1, 5, 'e', '2026-03-07T09:00:00+00:00', 'sent', 100, '2026-03-07')");
  // Order b counts through this source, not its status. The total is then 20.5 + 7.25 = 27.75: c
  // falls at 23:00 local time yesterday, d carries yesterday's day, and e is neither void nor
  // complimentary.
  sql("UPDATE orders SET source = 'bedelsiz' WHERE local_order_ref = 'b'");

  void_alert_check(db(), "waste", "POS-0042", 3, 12.345);
  auto rows = alerts();
  ASSERT_EQ(rows.size(), 1u);
  const auto& [key, payload] = rows[0];
  EXPECT_EQ(key.size(), 36u);
  // The amount is rounded to two decimals, 12.345 to 12.35, and is not added to the day's total.
  // The key in the payload has to equal the key of the row.
  EXPECT_EQ(payload, fmt::format(R"({{"amount":12.35,"created_at":"2026-03-07T11:05:00.250+00:00","day_total":27.75,)"
                                 R"("idempotency_key":"{}","kind":"waste","ref":"POS-0042","staff_name":"Mehmet"}})",
                                 key));
}

TEST_F(Audit, EveryAlertIsItsOwnRow) {
  ASSERT_TRUE(meta_set(db(), "void_alert_threshold", "10"));
  void_alert_check(db(), "refund", "R-7", 999, 50.0);
  // The same arguments at the same instant give a second row, so the key cannot be derived from
  // the content.
  void_alert_check(db(), "refund", "R-7", 999, 50.0);
  auto rows = alerts();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_NE(rows[0].first, rows[1].first);
  auto payload = parse_json(rows[0].second).value();
  // No staff member has id 999, and the alert still goes out with an empty name. The total is
  // compared as text to show that it is written as 0.0 and not as 0.
  EXPECT_EQ(payload.at("staff_name"), "");
  EXPECT_EQ(payload.at("day_total").dump(), "0.0");
  EXPECT_EQ(payload.at("idempotency_key"), rows[0].first);
}

TEST_F(Audit, AlertThatCannotBeQueuedIsLoggedAndSwallowed) {
  ASSERT_TRUE(meta_set(db(), "void_alert_threshold", "10"));
  sql("CREATE TEMP TRIGGER full_disk BEFORE INSERT ON sync_queue BEGIN SELECT RAISE(ABORT, 'disk dolu'); END");
  // With this table gone the name lookup fails too, yet the queue error is the only warning
  // expected.
  sql("DROP TABLE staff");
  ScopedLogCapture logs;
  void_alert_check(db(), "comp", "POS-9", 3, 25.0);
  EXPECT_EQ(logs.messages(log::Level::warn),
            std::vector<std::string>{"audit_alert (void/ikram eşik uyarısı) outbox'a yazılamadı: disk dolu"});
}

}  // namespace
}  // namespace morvika::pos
