/*
 * Checks the life of a check in the store: opening it on a table, reading it back with its orders,
 * recomputing its stored totals, and queuing it for the cloud. The tests set up state through
 * PosFixture or plain SQL, call one function under a lock, and compare the returned Session or the
 * stored row. Totals are stored, not worked out on reading, so a changed order, charge or remote
 * order shows only after session_recompute_totals or one of the remote refreshes has run. Time
 * comes from the fixture's clock, which the tests move by hand.
 */
#include "pos/sessions/session_store.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "support/pos_fixture.hpp"
#include "util/timestamp.hpp"

namespace morvika::pos {
namespace {

using namespace std::chrono_literals;
using testing::PosFixture;
using testing::StoredOrder;

class Checks : public ::testing::Test {
 protected:
  // Tenant 7 on table 4 is what a check opened there must take over.
  Checks() {
    pos.table(4, "4", 7);
    pos.menu_item({.id = 1, .name = "Köfte", .price = 10});
  }
  void sql(std::string_view text) { ASSERT_TRUE(pos.lock()->exec(text)) << text; }
  // An open check on table 4 with one line, one on table 5 with a stale remote total of 99, and a closed
  // one on table 4 with a remote total of 3.
  struct ThreeChecks {
    std::int64_t on4, on5, closed;
  };
  // The closed check shares table 4 with the open one, so a refresh that went by table alone would
  // overwrite its 3. The 99 has no remote order behind it and no total computed from it, which
  // shows whether a refresh touched that check.
  ThreeChecks three_checks() {
    pos.table(5, "5");
    ThreeChecks c{pos.open_check(4), pos.open_check(5), pos.open_check(4)};
    pos.insert_order(c.on4, {.lines = {pos.line(1)}});
    sql(fmt::format("UPDATE sessions SET remote_total = 99 WHERE local_id = {0}; "
                    "UPDATE sessions SET status = 'closed', remote_total = 3 WHERE local_id = {1}",
                    c.on5, c.closed));
    return c;
  }
  // Stores neither lines nor a session status, since the refreshes need just the table, the order
  // status and the total.
  void remote(std::int64_t server_id, std::int64_t table_id, double total, std::string_view status = "new") {
    auto db = pos.lock();
    ASSERT_TRUE(
        db->run("INSERT INTO remote_orders(server_id, table_id, order_no, status, source, total) "
                "VALUES(?1, ?2, ?1, ?3, 'qr', ?4)",
                server_id, table_id, status, total));
  }
  // Takes the lock for the length of the call; the tests end their own guard before using it. A
  // failed read is reported and gives a blank Session, so the caller's comparisons still run.
  Session get(std::int64_t id) {
    auto db = pos.lock();
    auto s = session_get(*db, id);
    EXPECT_TRUE(s) << s.error().chain();
    return s.value_or(Session{});
  }
  // Reads the two columns from the row itself, so the tests compare what was stored and not what
  // session_get makes of it.
  std::pair<double, double> recompute(std::int64_t id) {
    auto db = pos.lock();
    auto done = session_recompute_totals(*db, id);
    EXPECT_TRUE(done) << done.error().chain();
    auto st = db->query("SELECT subtotal, total FROM sessions WHERE local_id = ?1", id).value();
    EXPECT_TRUE(st.step().value());
    return {st.get<double>(0), st.get<double>(1)};
  }

  PosFixture pos;
};

TEST_F(Checks, OpeningInsertsAnEmptyCheckAndOccupiesTheTable) {
  // Moves the clock off its start at 11:05:00, so that opened_at and the table's updated_at can
  // both be seen to come from the moment of opening.
  pos.clock().advance(30s);
  auto id = pos.open_check(4, 3);
  auto s = get(id);
  EXPECT_EQ(s.local_id, id);
  EXPECT_EQ(s.table_id, 4);
  EXPECT_EQ(s.table_no, "4");
  EXPECT_EQ(s.table_label, "Masa 4");
  EXPECT_EQ(s.status, "open");
  EXPECT_EQ(s.guest_count, 3);
  EXPECT_EQ(s.opened_at, "2025-03-07T11:05:30+00:00");
  EXPECT_DOUBLE_EQ(s.total, 0);
  EXPECT_FALSE(s.server_id);
  auto db = pos.lock();
  EXPECT_EQ(db->query_value<std::string>("SELECT status || ' ' || updated_at FROM tables WHERE id = 4").value(),
            "occupied 2025-03-07T11:05:30+00:00");
  EXPECT_EQ(db->query_value<std::int64_t>("SELECT tenant_id FROM sessions WHERE local_id = ?1", id).value(), 7);

  EXPECT_EQ(table_for_check(*db, 9).error().chain(), "masa bulunamadi: 9");
  EXPECT_EQ(session_get(*db, 99).error().chain(), "adisyon bulunamadi: 99");
  // Setting the status of an unknown table succeeds and changes nothing, unlike the two lookups
  // above, which fail with the missing id in the message.
  EXPECT_TRUE(table_set_status(*db, 99, "available"));
}

TEST_F(Checks, ReadingListsEveryOrderAndOnlyAnOpenCheckGetsRemoteOrders) {
  auto id = pos.open_check(4);
  auto live = pos.insert_order(id, {.lines = {pos.line(1, 2)}});
  auto voided = pos.insert_order(id, {.lines = {pos.line(1)}, .status = "void"});
  remote(70, 4, 12.5);
  // The refund of 500 cents belongs to the first order and must read as 5.00. A payment_lock of 3
  // shows that a value other than 1 still counts as locked.
  sql(R"(UPDATE tables SET online_paid = 20, payment_lock = 3, payment_lock_since = '2025-03-07T11:00:00+00:00';
         INSERT INTO refunds(order_local_id, day, created_at, amount_cents, method, scope)
           VALUES(1, '2025-03-07', '2025-03-07T12:00:00+00:00', 500, 'nakit', 'partial');)");

  auto open = get(id);
  ASSERT_EQ(open.orders.size(), 2u);
  EXPECT_EQ(open.orders[0].local_id, live);
  EXPECT_EQ(open.orders[1].local_id, voided);
  EXPECT_EQ(open.orders[1].status, "void");
  EXPECT_EQ(open.orders[0].items.size(), 1u);
  EXPECT_DOUBLE_EQ(open.orders[0].refunded_total, 5);
  ASSERT_EQ(open.remote_orders.size(), 1u);
  EXPECT_DOUBLE_EQ(open.online_paid, 20);
  EXPECT_TRUE(open.payment_lock);
  EXPECT_EQ(open.payment_lock_since, "2025-03-07T11:00:00+00:00");

  // Server id, a free table in the cloud and ten minutes of age would together raise the hint on
  // an open check. Being closed is what keeps it off, and it also hides the remote order that
  // still exists.
  sql("UPDATE sessions SET status = 'closed', server_id = 5; UPDATE tables SET server_status = 'available'");
  pos.clock().advance(10min);
  auto closed = get(id);
  EXPECT_TRUE(closed.remote_orders.empty());
  EXPECT_FALSE(closed.server_closed_hint);
  EXPECT_EQ(closed.orders.size(), 2u);

  // A check outlives its table: it still reads, with the table's payment fields at their empty
  // values.
  sql("DELETE FROM tables");
  auto orphan = get(id);
  EXPECT_DOUBLE_EQ(orphan.online_paid, 0);
  EXPECT_FALSE(orphan.payment_lock);
  EXPECT_FALSE(orphan.payment_lock_since);
}

// Each case has its own store and clock.
TEST(CheckHint, TheCloudReportsTheTableFreeOnlyForAnOldEnoughCheckWithAServerId) {
  // The second row meets all conditions and the later ones without a hint each break one of them.
  // The ages place the threshold above 60 s and no later than 91 s.
  struct Case {
    std::chrono::seconds age;
    std::optional<std::int64_t> server_id;
    std::optional<std::string> server_status;
    bool hint;
  } cases[] = {
      {60s, 5, "available", false}, {120s, 5, "available", true},
      {91s, 5, "available", true},  {120s, std::nullopt, "available", false},
      {120s, 5, "occupied", false}, {120s, 5, std::nullopt, false},
      {120s, 5, "", false},
  };
  for (const auto& c : cases) {
    PosFixture fresh;
    fresh.table(4, "4");
    auto id = fresh.open_check(4);
    {
      // The block ends this guard before the clock moves and the next lock is taken.
      auto db = fresh.lock();
      ASSERT_TRUE(db->run("UPDATE sessions SET server_id = ?1", c.server_id));
      ASSERT_TRUE(db->run("UPDATE tables SET server_status = ?1", c.server_status));
    }
    fresh.clock().advance(c.age);
    auto db = fresh.lock();
    EXPECT_EQ(session_get(*db, id).value().server_closed_hint, c.hint)
        << c.age.count() << "s " << c.server_status.value_or("null");
  }
}

TEST_F(Checks, TotalsOfLiveOrdersLessAllowancePlusServiceAndRemoteNeverBelowZero) {
  struct Case {
    std::string what;
    std::vector<StoredOrder> orders;
    double service_charge;
    double remote_total;
    double subtotal;
    double total;
  } cases[] = {
      {"a discount above the subtotal counts 0", {{.lines = {pos.line(1, 2)}, .discount_applied = 25}}, 0, 0, 0, 0},
      {"void orders count nothing",
       {{.lines = {pos.line(1, 2)}, .discount_applied = 5}, {.lines = {pos.line(1, 9)}, .status = "void"}},
       0,
       0,
       15,
       15},
      {"half a kuruş of service rounds up", {{.lines = {pos.line(1)}}}, 0.005, 0, 10, 10.01},
      {"the remote total adds in", {{.lines = {pos.line(1)}}}, 2.5, 19.75, 10, 32.25},
      {"a negative remote total larger than the rest gives 0", {{.lines = {pos.line(1)}}}, 0, -50, 10, 0},
  };
  // The cases share one store and table, so each opens a check of its own and recomputes that id.
  for (const auto& c : cases) {
    auto id = pos.open_check(4);
    for (const auto& o : c.orders) pos.insert_order(id, o);
    {
      auto db = pos.lock();
      ASSERT_TRUE(db->run("UPDATE sessions SET service_charge = ?2, remote_total = ?3 WHERE local_id = ?1", id,
                          c.service_charge, c.remote_total));
    }
    auto [subtotal, total] = recompute(id);
    EXPECT_DOUBLE_EQ(subtotal, c.subtotal) << c.what;
    EXPECT_DOUBLE_EQ(total, c.total) << c.what;
  }
}

// The allowance already lowers the subtotal. The first check holds 30 + 2 × 10 = 50, and its box
// covers one Köfte at 10, leaving 40 in both columns. In the second, 40 less the discount of 35
// leaves 5, and taking off another 10 stops at 0.
TEST_F(Checks, TheBoxMenuAllowanceComesOffAndNeverBelowZero) {
  pos.menu_item({.id = 2, .name = "Menü", .price = 30, .is_box_menu = true});
  pos.bundle(2, 1, 1);
  auto id = pos.open_check(4);
  pos.insert_order(id, {.lines = {pos.line(2), pos.line(1, 2)}});
  EXPECT_EQ(recompute(id), std::make_pair(40.0, 40.0));

  auto discounted = pos.open_check(4);
  pos.insert_order(discounted, {.lines = {pos.line(2), pos.line(1)}, .discount_applied = 35});
  EXPECT_EQ(recompute(discounted), std::make_pair(0.0, 0.0));
}

// A failing read used to count as 0 and store a wrong total that then drove the close and the reports.
TEST(CheckTotals, AFailingReadFailsTheRecomputeAndLeavesTheStoredTotals) {
  // The two tables stand for the two reads behind a total, the order sums and the box menu
  // definitions; either one failing must stop the write.
  for (std::string_view table : {"orders", "menu_item_bundles"}) {
    PosFixture fresh;
    fresh.menu_item({.id = 1, .name = "Köfte", .price = 10});
    auto id = fresh.open_check(4);
    fresh.insert_order(id, {.lines = {fresh.line(1, 2)}});
    auto db = fresh.lock();
    ASSERT_TRUE(db->run("UPDATE sessions SET subtotal = 20, total = 20"));
    ASSERT_TRUE(db->exec(fmt::format("ALTER TABLE {0} RENAME TO {0}_gone", table)));
    auto done = session_recompute_totals(*db, id);
    ASSERT_FALSE(done) << table;
    // 20 + 20 as seeded; an orders read taken as 0 would have left 0 here.
    EXPECT_EQ(db->query_value<double>("SELECT subtotal + total FROM sessions").value(), 40.0) << table;
  }
}

TEST_F(Checks, RecomputingAnUnknownCheckFails) {
  auto db = pos.lock();
  EXPECT_EQ(session_recompute_totals(*db, 99).error().chain(), "adisyon bulunamadi: 99");
}

TEST_F(Checks, RemoteTotalsFollowTheOpenRemoteOrdersOfEachOpenTable) {
  auto [on4, on5, closed] = three_checks();
  remote(1, 4, 12.5);
  remote(2, 4, 7.25);
  remote(3, 4, 40, "pending_payment");
  remote(4, 4, 40, "cancelled");
  {
    auto db = pos.lock();
    ASSERT_TRUE(sessions_refresh_remote_totals(*db));
  }
  // 12.5 + 7.25; the order awaiting payment and the cancelled one stay out. The refresh recomputes
  // the total as well, adding the check's own line of 10.
  EXPECT_DOUBLE_EQ(get(on4).remote_total, 19.75);
  EXPECT_DOUBLE_EQ(get(on4).total, 29.75);
  // No remote order on table 5 means 0, so the stale 99 has to be overwritten and not skipped.
  EXPECT_DOUBLE_EQ(get(on5).remote_total, 0);
  EXPECT_DOUBLE_EQ(get(on5).total, 0);
  EXPECT_DOUBLE_EQ(get(closed).remote_total, 3);
}

// What opening a table refreshes: the one check's remote total and total, no other check's.
TEST_F(Checks, OneCheckRemoteTotalLeavesTheOtherChecksAsTheyWere) {
  auto [on4, on5, closed] = three_checks();
  remote(1, 4, 12.5);
  remote(2, 4, 40, "cancelled");
  {
    auto db = pos.lock();
    ASSERT_TRUE(session_refresh_remote_total(*db, on4));
    // A closed check and an unknown id are no errors, just nothing to do. The closed one keeps its
    // 3 although its table has an open remote order of 12.5.
    ASSERT_TRUE(session_refresh_remote_total(*db, closed));
    ASSERT_TRUE(session_refresh_remote_total(*db, 99));
  }
  EXPECT_DOUBLE_EQ(get(on4).remote_total, 12.5);
  EXPECT_DOUBLE_EQ(get(on4).total, 22.5);
  EXPECT_DOUBLE_EQ(get(on5).remote_total, 99);
  EXPECT_DOUBLE_EQ(get(closed).remote_total, 3);
}

TEST_F(Checks, OrderCountLeavesOutVoidOrders) {
  auto id = pos.open_check(4);
  pos.insert_order(id, {.lines = {pos.line(1)}});
  pos.insert_order(id, {.lines = {pos.line(1)}, .status = "void"});
  pos.insert_order(id, {.lines = {pos.line(1)}});
  auto db = pos.lock();
  EXPECT_EQ(session_order_count(*db, id).value(), 2);
  // An unknown check counts 0 orders and does not fail, unlike session_get and the recompute.
  EXPECT_EQ(session_order_count(*db, 99).value(), 0);
}

TEST_F(Checks, SessionCreateIsQueuedOnce) {
  auto id = pos.open_check(4, 3);
  auto s = get(id);
  auto db = pos.lock();
  ASSERT_TRUE(session_create_enqueue(*db, s));
  // The key is built from the local id alone, so the second call meets the queued entry whatever
  // the check holds by then. The first payload stays, with 3 guests and not 8.
  s.guest_count = 8;
  ASSERT_TRUE(session_create_enqueue(*db, s));
  auto st = db->query("SELECT entity_type, entity_local_id, operation, idempotency_key, payload_json FROM sync_queue")
                .value();
  ASSERT_TRUE(st.step().value());
  EXPECT_EQ(st.get<std::string>(0), "session");
  EXPECT_EQ(st.get<std::int64_t>(1), id);
  EXPECT_EQ(st.get<std::string>(2), "session.create");
  EXPECT_EQ(st.get<std::string>(3), fmt::format("session.create:{}", id));
  EXPECT_EQ(st.get<std::string>(4),
            fmt::format(R"({{"guest_count":3,"idempotency_key":"session.create:{0}","local_session_id":{0},)"
                        R"("opened_at":"2025-03-07T11:05:00+00:00","table_id":4,"table_no":"4"}})",
                        id));
  // No second row: the repeated call succeeded without queuing anything.
  EXPECT_FALSE(st.step().value());
}

TEST(OrderPushKey, TheSameRequestIdGivesTheSameKeyElseARandomOne) {
  // The digit that opens the third group is the UUID version: 5 is derived from a name and so
  // repeatable, 4 is random. The fourth group starts with 8, 9, a or b, the standard variant.
  const std::regex v5("[0-9a-f]{8}-[0-9a-f]{4}-5[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  const std::regex v4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  auto key = order_create_idem_key_new("req-1");
  EXPECT_TRUE(std::regex_match(key, v5)) << key;
  EXPECT_EQ(order_create_idem_key_new("req-1"), key);
  EXPECT_NE(order_create_idem_key_new("req-2"), key);
  // An empty request id is treated like a missing one; otherwise all requests without an id would
  // share one key and look like repeats of each other.
  for (std::optional<std::string_view> none :
       {std::optional<std::string_view>(), std::optional<std::string_view>("")}) {
    auto a = order_create_idem_key_new(none);
    EXPECT_TRUE(std::regex_match(a, v4)) << a;
    EXPECT_NE(order_create_idem_key_new(none), a);
  }
}

}  // namespace
}  // namespace morvika::pos
