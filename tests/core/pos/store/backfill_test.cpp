/*
 * Checks the backfill, which finds changes to orders and sessions that never reached the sync
 * queue and queues them. A test puts rows into the state a change would have left, without
 * queueing anything, then runs the backfill and compares the queue and the acknowledgements. Those
 * two tables decide whether a change is still missing, so many tests run the backfill twice or
 * delete from one of them in between. The clock stands still, which settles the seven-day window
 * and makes the expected keys repeatable.
 */
#include "pos/store/backfill.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "pos/store/outbox.hpp"
#include "support/test_store.hpp"
#include "util/clock.hpp"
#include "util/ids.hpp"
#include "util/timestamp.hpp"

namespace morvika::pos {
namespace {

using testing::TestStore;

constexpr const char* kNow = "2026-03-07T11:05:00Z";
constexpr const char* kHourAgo = "2026-03-07T10:05:00+00:00";
// One day outside the window: February 2026 has 28 days, so the window opens on 28 February at the
// same time of day.
constexpr const char* kEightDaysAgo = "2026-02-27T11:05:00+00:00";

// One row of the queue, with equality and printing so that a failed comparison of whole lists
// shows the rows as text.
struct Queued {
  std::string entity_type;
  std::int64_t entity_local_id;
  std::string operation;
  std::string idempotency_key;
  std::string payload_json;
  friend bool operator==(const Queued&, const Queued&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Queued& q) {
    return os << q.entity_type << "/" << q.entity_local_id << "/" << q.operation << " " << q.idempotency_key << " "
              << q.payload_json;
  }
};

// The clock is global and is therefore set and taken away around each test. The guard comes after
// the store, as it is taken from it and has to be released first.
class Backfill : public ::testing::Test {
 protected:
  void SetUp() override { set_clock(std::make_shared<ManualClock>(*parse_rfc3339(kNow))); }
  void TearDown() override { set_clock(nullptr); }
  db::Db& db() { return *guard_; }

  void sql(std::string_view text) { ASSERT_TRUE(db().exec(text)) << text; }

  // Adds an order with only the columns needed here; tests then set the columns that make it void,
  // paid or amended. The id has to be read before anything else is inserted.
  std::int64_t add_order(std::string_view created_at) {
    EXPECT_TRUE(
        db().run("INSERT INTO orders(session_local_id, table_id, local_order_no, local_order_ref, created_at) "
                 "VALUES(1, 1, 1, 'POS-1', ?1)",
                 created_at));
    return db().last_insert_rowid();
  }
  // Without a closing time the column is stored as NULL, as for an open check. Table 12 turns up
  // again in the transfer payload.
  std::int64_t add_session(std::string_view status, std::string_view opened_at,
                           std::optional<std::string_view> closed_at) {
    EXPECT_TRUE(
        db().run("INSERT INTO sessions(table_id, table_no, status, opened_at, closed_at) VALUES(12, '12', ?1, "
                 "?2, ?3)",
                 status, opened_at, closed_at));
    return db().last_insert_rowid();
  }

  // Returns rows in the order they were queued, sent ones included, so a row a test put there
  // itself comes first and the backfilled one is at index 1.
  std::vector<Queued> queued() {
    auto st = db().query(
                      "SELECT entity_type, entity_local_id, operation, idempotency_key, payload_json FROM "
                      "sync_queue ORDER BY id")
                  .value();
    std::vector<Queued> out;
    while (st.step().value()) {
      auto [et, id, op, key, payload] = st.row<std::string, std::int64_t, std::string, std::string, std::string>();
      out.push_back({et, id, op, key, payload});
    }
    return out;
  }
  std::vector<std::string> acks() {
    // Sorted by text and not by insertion, so a list of several expected entries has to be sorted
    // before it is compared.
    auto st = db().query("SELECT entity_type || '/' || entity_local_id || '/' || operation FROM sync_acks ORDER BY 1")
                  .value();
    std::vector<std::string> out;
    while (st.step().value()) out.push_back(st.get<std::string>(0));
    return out;
  }
  // Runs the backfill where success is expected and returns the number of changes queued. An error
  // fails the test and counts as 0.
  std::uint64_t run() {
    auto n = backfill_missing_state_outbox(db());
    EXPECT_TRUE(n) << n.error().chain();
    return n.value_or(0);
  }

  TestStore store_;
  db::SharedDb::Guard guard_ = store_.lock();
};

TEST_F(Backfill, WindowStartsSevenDaysAgo) {
  EXPECT_EQ(backfill_window_start(), "2026-02-28T11:05:00+00:00");
}

TEST_F(Backfill, WrittenOffCheckIsQueuedOnceAndTheAckStopsARequeue) {
  sql("INSERT INTO staff(id, name, pin_hash, created_at) VALUES(5, 'Ayşe', 'x', 'now')");
  std::int64_t id = add_session("written_off", "2026-03-07T08:00:00+00:00", kHourAgo);
  ASSERT_TRUE(
      db().run("UPDATE sessions SET total = 100.5, write_off_reason = 'müşteri kaçtı', "
               "written_off_approved_by = 5 WHERE local_id = ?1",
               id));
  ASSERT_TRUE(
      db().run("INSERT INTO session_payments(session_local_id, method, amount, created_at, settled_day) "
               "VALUES(?1, 'cash', 40, 'now', '2026-03-07')",
               id));
  // Closed outside the window, so the run below must report one change and not two.
  std::int64_t old = add_session("written_off", kEightDaysAgo, kEightDaysAgo);

  ASSERT_EQ(run(), 1u);
  // The key is built from the operation, the id and the closing time. Nothing in it depends on the
  // run, which is why the requeued row at the end equals the first one.
  std::string key = derive_idempotency_key("session.write_off", id, kHourAgo);
  std::vector<Queued> expected = {
      {"session", id, "session.write_off", key,
       fmt::format(R"({{"approved_by_name":"Ayşe","collected":40.0,"idempotency_key":"{}","local_session_id":{},)"
                   R"("loss":60.5,"reason":"müşteri kaçtı","total":100.5}})",
                   key, id)}};
  EXPECT_EQ(queued(), expected);
  EXPECT_EQ(acks(), std::vector<std::string>{fmt::format("session/{}/session.write_off", id)});
  EXPECT_NE(old, id);

  EXPECT_EQ(run(), 0u);
  EXPECT_EQ(queued(), expected);

  // Sent and pruned: the acknowledgement alone keeps it from coming back.
  sql("DELETE FROM sync_queue");
  EXPECT_EQ(run(), 0u);
  EXPECT_TRUE(queued().empty());

  // Without it the change is queued again under the key the cloud already knows.
  sql("DELETE FROM sync_acks");
  EXPECT_EQ(run(), 1u);
  EXPECT_EQ(queued(), expected);
}

TEST_F(Backfill, WriteOffLossAndMissingDetails) {
  struct Case {
    double total;
    double paid;
    const char* loss;
  } cases[] = {{100.0, 120.0, "0.0"}, {100.004, 40.0, "60.0"}, {80.0, 0.0, "80.0"}};
  // The loss does not go below zero and is rounded to two decimals: 100 - 120 gives 0.0, and
  // 100.004 - 40 = 60.004 gives 60.0. The third case has no payment row at all, which counts as
  // nothing paid.
  for (const auto& c : cases) {
    // Sessions go as well as queue and acknowledgements: an earlier check would otherwise be
    // queued again and the count would be 2.
    sql("DELETE FROM sync_queue; DELETE FROM sync_acks; DELETE FROM sessions; DELETE FROM session_payments");
    std::int64_t id = add_session("written_off", kHourAgo, kHourAgo);
    ASSERT_TRUE(
        db().run("UPDATE sessions SET total = ?2, written_off_approved_by = 999 WHERE local_id = ?1", id, c.total));
    if (c.paid > 0) {
      ASSERT_TRUE(
          db().run("INSERT INTO session_payments(session_local_id, method, amount, created_at, settled_day) "
                   "VALUES(?1, 'cash', ?2, 'now', 'd')",
                   id, c.paid));
    }
    ASSERT_EQ(run(), 1u);
    auto payload = parse_json(queued().at(0).payload_json).value();
    EXPECT_EQ(payload.at("loss").dump(), c.loss) << c.total << " - " << c.paid;
    // An approver who is not in the staff table gives null, while a missing reason gives an empty
    // text.
    EXPECT_TRUE(payload.at("approved_by_name").is_null());
    EXPECT_EQ(payload.at("reason"), "");
  }
}

TEST_F(Backfill, EachKindOfChangeIsQueuedWithItsPayloadAndAck) {
  std::int64_t voided = add_order(kHourAgo);
  ASSERT_TRUE(db().run("UPDATE orders SET status = 'void' WHERE local_id = ?1", voided));
  std::int64_t paid = add_order(kHourAgo);
  ASSERT_TRUE(db().run("UPDATE orders SET paid_at = ?2, day = '2026-03-07', payment_method = 'meal_card', total = 20, "
                       "cash_amount = 0, card_amount = 0, meal_card_amount = 20, meal_card_provider = 'setcard' "
                       "WHERE local_id = ?1",
                       paid, "2026-03-07T09:00:00+00:00"));
  std::int64_t merged = add_session("merged", kHourAgo, "2026-03-07T10:30:00+00:00");
  std::int64_t moved = add_order(kHourAgo);
  // A merged session does not hold its target. It is found through an order that came from it,
  // here one that now belongs to session 42.
  ASSERT_TRUE(db().run("UPDATE orders SET merged_from_session_id = ?2, session_local_id = 42 WHERE local_id = ?1",
                       moved, merged));
  std::int64_t amended = add_order(kHourAgo);
  ASSERT_TRUE(
      db().run("UPDATE orders SET updated_rev = 2, subtotal = 50, total = 45.5, customer_name = 'Ali', "
               "payment_method = 'card', card_amount = 45.5 WHERE local_id = ?1",
               amended));
  std::int64_t transferred = add_session("open", kHourAgo, std::nullopt);
  ASSERT_TRUE(db().run("UPDATE sessions SET transfer_rev = 1 WHERE local_id = ?1", transferred));
  std::int64_t reopened = add_session("open", kHourAgo, std::nullopt);
  ASSERT_TRUE(db().run("UPDATE sessions SET reopen_rev = 2 WHERE local_id = ?1", reopened));

  // Seven rows were added but only six changes are due: the moved order serves just to name the
  // target of the merge.
  ASSERT_EQ(run(), 6u);
  // The last part of each key tells repeated changes of one row apart: the payment or closing
  // time, or the revision. A void has none, so an order has one void key.
  auto k1 = derive_idempotency_key("order.status.void", voided, "");
  auto k2 = derive_idempotency_key("order.mark_paid", paid, "2026-03-07T09:00:00+00:00");
  auto k4 = derive_idempotency_key("session.merge", merged, "2026-03-07T10:30:00+00:00");
  auto k5 = derive_idempotency_key("order.update", amended, "2");
  auto k6 = derive_idempotency_key("session.transfer", transferred, "1");
  auto k7 = derive_idempotency_key("session.reopen", reopened, "2");
  std::vector<Queued> expected = {
      {"order", voided, "order.status", k1,
       fmt::format(R"({{"idempotency_key":"{}","order_local_id":{},"queue_status":"void","status":"void"}})", k1,
                   voided)},
      {"order", paid, "order.mark_paid", k2,
       fmt::format(R"({{"card_amount":0.0,"cash_amount":0.0,"day":"2026-03-07","idempotency_key":"{}",)"
                   R"("meal_card_amount":20.0,"meal_card_provider":"setcard","order_local_id":{},)"
                   R"("payment_method":"meal_card","total":20.0}})",
                   k2, paid)},
      {"session", merged, "session.merge", k4,
       fmt::format(R"({{"idempotency_key":"{}","local_session_id":{},"target_local_session_id":42}})", k4, merged)},
      {"order", amended, "order.update", k5,
       fmt::format(R"({{"card_amount":45.5,"cash_amount":null,"customer_name":"Ali","customer_note":null,)"
                   R"("idempotency_key":"{}","meal_card_amount":null,"meal_card_provider":null,"order_local_id":{},)"
                   R"("payment_method":"card","rev":2,"subtotal":50.0,"total":45.5}})",
                   k5, amended)},
      {"session", transferred, "session.transfer", k6,
       fmt::format(R"({{"idempotency_key":"{}","local_session_id":{},"rev":1,"table_id":12}})", k6, transferred)},
      {"session", reopened, "session.reopen", k7,
       fmt::format(R"({{"idempotency_key":"{}","local_session_id":{},"rev":2}})", k7, reopened)},
  };
  EXPECT_EQ(queued(), expected);
  // The acknowledgement says more than the queued operation: it adds "void" to a status and the
  // revision to an update, transfer or reopening. A later revision is thus not covered by the
  // acknowledgement of an earlier one.
  std::vector<std::string> expected_acks = {
      fmt::format("order/{}/order.status.void", voided),
      fmt::format("order/{}/order.mark_paid", paid),
      fmt::format("session/{}/session.merge", merged),
      fmt::format("order/{}/order.update.rev2", amended),
      fmt::format("session/{}/session.transfer.rev1", transferred),
      fmt::format("session/{}/session.reopen.rev2", reopened),
  };
  std::sort(expected_acks.begin(), expected_acks.end());
  EXPECT_EQ(acks(), expected_acks);
  // Nothing was sent in between; the rows and acknowledgements of the first run are enough to stop
  // a second one.
  EXPECT_EQ(run(), 0u);
}

TEST_F(Backfill, ChangesOutsideTheWindowOrAlreadyQueuedAreLeftAlone) {
  // Voided now, but created eight days ago: the creation time decides.
  sql("INSERT INTO orders(session_local_id, table_id, local_order_no, local_order_ref, created_at, status) "
      "VALUES(1, 1, 1, 'a', '2026-02-27T11:05:00+00:00', 'void')");
  // Paid eight days ago.
  sql("INSERT INTO orders(session_local_id, table_id, local_order_no, local_order_ref, created_at, paid_at, day) "
      "VALUES(1, 1, 2, 'b', '2026-02-27T11:00:00+00:00', '2026-02-27T11:05:00+00:00', '2026-02-27')");
  // Voided, its status row already sent (and still there).
  std::int64_t sent = add_order(kHourAgo);
  ASSERT_TRUE(db().run("UPDATE orders SET status = 'void' WHERE local_id = ?1", sent));
  // The key here is not the one the backfill would derive, so the row has to be recognised by its
  // operation and the status in its payload.
  ASSERT_TRUE(
      db().run("INSERT INTO sync_queue(entity_type, entity_local_id, operation, payload_json, "
               "idempotency_key, created_at, synced_at) VALUES('order', ?1, 'order.status', "
               "'{\"status\":\"void\"}', 'cmd-key', 'now', 'now')",
               sent));
  // Transferred, then closed: only open checks are looked at.
  std::int64_t closed = add_session("closed", kHourAgo, kHourAgo);
  ASSERT_TRUE(db().run("UPDATE sessions SET transfer_rev = 3 WHERE local_id = ?1", closed));
  // Merged, but no order points back at it: nothing, and no acknowledgement either.
  add_session("merged", kHourAgo, kHourAgo);

  EXPECT_EQ(run(), 0u);
  // The one row is the status row inserted above.
  EXPECT_EQ(queued().size(), 1u);
  // A change that is skipped because its row exists gets no acknowledgement from the backfill
  // either.
  EXPECT_TRUE(acks().empty());
}

TEST_F(Backfill, VoidedOrderWithOnlyAnotherStatusRowIsQueued) {
  std::int64_t id = add_order(kHourAgo);
  ASSERT_TRUE(db().run("UPDATE orders SET status = 'void' WHERE local_id = ?1", id));
  // The operation is the same but the status is not, so this row must not be taken for the void.
  ASSERT_TRUE(outbox_enqueue(db(), "order", id, "order.status", R"({"status":"ready"})", "ready-key"));
  EXPECT_EQ(run(), 1u);
  EXPECT_EQ(queued().at(1).idempotency_key, derive_idempotency_key("order.status.void", id, ""));
}

TEST_F(Backfill, LaterRevisionIsQueuedOnceTheEarlierOneWasDelivered) {
  std::int64_t id = add_order(kHourAgo);
  ASSERT_TRUE(
      db().run("UPDATE orders SET updated_rev = 3, subtotal = 70, total = 70, cash_amount = 70 "
               "WHERE local_id = ?1",
               id));
  ASSERT_TRUE(outbox_enqueue(db(), "order", id, "order.update", R"({"rev":2})", "rev2-key"));
  // Revision 2 is still waiting to be sent, and that holds revision 3 back.
  EXPECT_EQ(run(), 0u);

  // Any text will do as the sending time here; the row only has to count as sent.
  sql("UPDATE sync_queue SET synced_at = 'now'");
  // Delivery is recorded for revision 2 by name, so it must not stop revision 3 from being queued.
  ASSERT_TRUE(sync_ack_upsert(db(), "order", id, sync_ack_operation("order.update", R"({"rev":2})")));
  EXPECT_EQ(run(), 1u);
  auto payload = parse_json(queued().at(1).payload_json).value();
  EXPECT_EQ(payload.at("rev"), 3);
  EXPECT_EQ(payload.at("cash_amount"), 70.0);
  // Now revision 3 itself is in the queue, so there is nothing left to add.
  EXPECT_EQ(run(), 0u);
}

TEST_F(Backfill, FailedWriteSkipsOnlyThatRowUntilTheNextRun) {
  std::int64_t voided = add_order(kHourAgo);
  ASSERT_TRUE(db().run("UPDATE orders SET status = 'void' WHERE local_id = ?1", voided));
  std::int64_t paid = add_order(kHourAgo);
  ASSERT_TRUE(db().run("UPDATE orders SET paid_at = ?2, day = '2026-03-07' WHERE local_id = ?1", paid, kHourAgo));
  // Refuses status rows only, so the void fails while the payment can still be queued.
  sql("CREATE TEMP TRIGGER refuse_void BEFORE INSERT ON sync_queue WHEN NEW.operation = 'order.status' "
      "BEGIN SELECT RAISE(ABORT, 'disk dolu'); END");

  // The refused row neither ends the run nor turns it into an error; it is just missing from the
  // count.
  EXPECT_EQ(run(), 1u);
  // The void must have no acknowledgement: with one, the next run would pass over it and the
  // change would be lost.
  EXPECT_EQ(acks(), std::vector<std::string>{fmt::format("order/{}/order.mark_paid", paid)});

  sql("DROP TRIGGER refuse_void");
  EXPECT_EQ(run(), 1u);
  // The void is queued after the payment this time, so it is the last row.
  EXPECT_EQ(queued().back().operation, "order.status");
}

TEST_F(Backfill, UnreadableSelectionEndsTheRunKeepingEarlierPasses) {
  std::int64_t voided = add_order(kHourAgo);
  ASSERT_TRUE(db().run("UPDATE orders SET status = 'void' WHERE local_id = ?1", voided));
  std::int64_t broken = add_session("written_off", kHourAgo, kHourAgo);
  // SQLite keeps text that is no number as text even in a numeric column, so reading this total as
  // a number fails.
  ASSERT_TRUE(db().run("UPDATE sessions SET total = 'bozuk' WHERE local_id = ?1", broken));
  std::int64_t reopened = add_session("open", kHourAgo, std::nullopt);
  ASSERT_TRUE(db().run("UPDATE sessions SET reopen_rev = 1 WHERE local_id = ?1", reopened));

  // Called directly, because the helper would fail the test on an error.
  EXPECT_FALSE(backfill_missing_state_outbox(db()));
  auto rows = queued();
  // The void was queued before the write-offs were read and stays, so the run is not undone as a
  // whole. The reopened check would have come later and is not reached.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].operation, "order.status");
}

}  // namespace
}  // namespace morvika::pos
