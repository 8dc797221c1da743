/*
 * Checks the queue of changes waiting to be sent, the status summary drawn from it and the record
 * of acknowledged operations. Tests put rows in through the outbox functions, or directly with
 * put_row or SQL for states such as sent or out of attempts, and then compare whole rows or the
 * JSON of the status. A manual clock makes each stored time exact. The fixture holds the store's
 * lock from the start, and a test gives it up before it calls sync_state_read.
 */
#include "pos/store/outbox.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "pos/store/meta.hpp"
#include "support/test_store.hpp"
#include "util/clock.hpp"
#include "util/timestamp.hpp"

namespace morvika::pos {
namespace {

using namespace std::chrono_literals;
using testing::TestStore;

// Holds every column the tests read, so comparing two of them with == also catches a change in a
// column the test did not think of.
struct QueueRow {
  std::int64_t id;
  std::string entity_type;
  std::int64_t entity_local_id;
  std::string operation;
  std::string payload_json;
  std::string idempotency_key;
  std::int64_t attempts;
  std::optional<std::string> last_error;
  std::string created_at;
  std::optional<std::string> synced_at;
  friend bool operator==(const QueueRow&, const QueueRow&) = default;
};

// Ordered by id, so rows[0] is the row queued first.
std::vector<QueueRow> queue_rows(db::Db& db) {
  auto st = db.query(
                  "SELECT id, entity_type, entity_local_id, operation, payload_json, idempotency_key, attempts, "
                  "last_error, created_at, synced_at FROM sync_queue ORDER BY id")
                .value();
  std::vector<QueueRow> rows;
  while (st.step().value()) {
    // Values are bound by position: the SELECT, this list of types and the members of QueueRow
    // have to keep the same order. Several neighbours are strings, so a swap would compile.
    auto [id, et, eid, op, payload, key, attempts, err, created, synced] =
        st.row<std::int64_t, std::string, std::int64_t, std::string, std::string, std::string, std::int64_t,
               std::optional<std::string>, std::string, std::optional<std::string>>();
    rows.push_back({id, et, eid, op, payload, key, attempts, err, created, synced});
  }
  return rows;
}

// A row in a given state, written directly as the sync cycle would have left it.
void put_row(db::Db& db, std::string_view operation, std::int64_t attempts, std::optional<std::string> last_error,
             bool synced, std::string_view payload = "{}") {
  // Counts on across all tests of the process, so each row gets a key of its own and the UNIQUE
  // rule on idempotency_key is not hit by accident.
  static int n = 0;
  ASSERT_TRUE(
      db.run("INSERT INTO sync_queue(entity_type, entity_local_id, operation, payload_json, idempotency_key, "
             "attempts, last_error, created_at, synced_at) VALUES('x', 1, ?1, ?2, ?3, ?4, ?5, ?6, ?7)",
             operation, payload, "k" + std::to_string(++n), attempts, last_error, now_store(),
             synced ? std::optional<std::string>(now_store()) : std::nullopt));
}

// Each test gets its own store and clock. guard_ is declared after store_ because it locks it;
// members are destroyed in reverse order, so the lock is released before the store goes.
class Outbox : public ::testing::Test {
 protected:
  // Runs after the members are built, so opening the store does not yet use the manual clock; rows
  // written by the test body do.
  void SetUp() override { set_clock(clock_); }
  // Takes the manual clock out again, so that later tests in the same process do not run on it.
  void TearDown() override { set_clock(nullptr); }
  // Valid only while guard_ holds a lock. After unlock() the optional is empty and this must not
  // be called; take a new lock from store_ instead.
  db::Db& db() { return **guard_; }
  // sync_state_read takes the lock itself.
  void unlock() { guard_.reset(); }

  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>(*parse_rfc3339("2026-03-07T11:05:00Z"));
  TestStore store_;
  std::optional<db::SharedDb::Guard> guard_{store_.lock()};
};

// A repeated key is accepted without an error and changes nothing. That makes enqueue safe to
// repeat, but a changed payload needs a new key.
TEST_F(Outbox, EnqueueOfAKeyAlreadyQueuedKeepsTheFirstPayload) {
  ASSERT_TRUE(outbox_enqueue(db(), "order", 7, "order.status", R"({"status":"ready"})", "key-1"));
  clock_->advance(5s);
  ASSERT_TRUE(outbox_enqueue(db(), "order", 7, "order.status", R"({"status":"served"})", "key-1"));

  auto rows = queue_rows(db());
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].payload_json, R"({"status":"ready"})");
  // The time of the first call, not 11:05:05 when the second one ran.
  EXPECT_EQ(rows[0].created_at, "2026-03-07T11:05:00+00:00");
  EXPECT_EQ(rows[0].attempts, 0);
  EXPECT_EQ(rows[0].synced_at, std::nullopt);
}

// Entity and operation are the same in both calls and only the key differs, so it is the key alone
// that makes a row unique for enqueue.
TEST_F(Outbox, SuccessiveChangesOfOneEntityStaySeparateRows) {
  ASSERT_TRUE(outbox_enqueue(db(), "order", 7, "order.status", R"({"status":"ready"})", "key-1"));
  ASSERT_TRUE(outbox_enqueue(db(), "order", 7, "order.status", R"({"status":"served"})", "key-2"));
  auto rows = queue_rows(db());
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].payload_json, R"({"status":"served"})");
}

// Sets the two functions against each other on a row that was already sent: enqueue leaves it as
// it is, while upsert by key makes it unsent again with the new payload.
TEST_F(Outbox, SyncedKeyIsLeftAloneByEnqueueAndRevivedByUpsertByKey) {
  ASSERT_TRUE(outbox_enqueue(db(), "order", 7, "order.create", R"({"lines":1})", "create-7"));
  ASSERT_TRUE(db().run("UPDATE sync_queue SET synced_at = ?1, last_error = 'eski', attempts = 3", now_store()));
  auto sent = queue_rows(db());

  clock_->advance(1min);
  ASSERT_TRUE(outbox_enqueue(db(), "order", 7, "order.create", R"({"lines":2})", "create-7"));
  // Compares all columns, including the 3 attempts, the old error and the sent time.
  EXPECT_EQ(queue_rows(db()), sent);

  // Another entity and operation on purpose: the row keeps its own.
  ASSERT_TRUE(outbox_upsert_by_key(db(), "session", 99, "order.update", R"({"lines":2})", "create-7"));
  auto rows = queue_rows(db());
  ASSERT_EQ(rows.size(), 1u);
  // Starts from the sent row and changes five fields, which leaves id, entity, operation and key
  // to be checked as unchanged. The session, 99 and order.update passed above must not show up.
  QueueRow expected = sent[0];
  expected.payload_json = R"({"lines":2})";
  expected.created_at = "2026-03-07T11:06:00+00:00";
  expected.synced_at = std::nullopt;
  expected.attempts = 0;
  expected.last_error = std::nullopt;
  EXPECT_EQ(rows[0], expected);
}

// The clock stands still between the two calls, so created_at is equal as well.
TEST_F(Outbox, UpsertByKeyOfAnUnknownKeyInsertsLikeEnqueue) {
  ASSERT_TRUE(outbox_upsert_by_key(db(), "day", 3, "day.close", R"({"z":1})", "day:3"));
  ASSERT_TRUE(outbox_enqueue(db(), "day", 3, "day.close", R"({"z":1})", "day:3-copy"));
  auto rows = queue_rows(db());
  ASSERT_EQ(rows.size(), 2u);
  // Id and key have to differ between two rows, so they are evened out before the rest is
  // compared.
  rows[1].id = rows[0].id;
  rows[1].idempotency_key = rows[0].idempotency_key;
  EXPECT_EQ(rows[0], rows[1]);
}

// This upsert finds its row by entity and operation, not by key: the second call brings the key
// s-2 and still rewrites the first row. A row that had used up its attempts starts again from 0.
TEST_F(Outbox, UpsertRewritesTheUnsentRowAndForgetsItsFailures) {
  ASSERT_TRUE(outbox_upsert(db(), "stock_item", 4, "stock.upsert", R"({"qty":1})", "s-1"));
  ASSERT_TRUE(db().run("UPDATE sync_queue SET attempts = ?1, last_error = 'zaman asimi'", OUTBOX_DEAD_ATTEMPTS));

  clock_->advance(30s);
  ASSERT_TRUE(outbox_upsert(db(), "stock_item", 4, "stock.upsert", R"({"qty":2})", "s-2"));
  auto rows = queue_rows(db());
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].payload_json, R"({"qty":2})");
  EXPECT_EQ(rows[0].idempotency_key, "s-2");
  EXPECT_EQ(rows[0].attempts, 0);
  EXPECT_EQ(rows[0].last_error, std::nullopt);
  EXPECT_EQ(rows[0].created_at, "2026-03-07T11:05:30+00:00");
}

// A sent row is no longer a target for the upsert, so the next change gets a row of its own and
// the sent one stays as a record.
TEST_F(Outbox, UpsertAfterTheRowWasSentQueuesANewRow) {
  ASSERT_TRUE(outbox_upsert(db(), "stock_item", 4, "stock.upsert", R"({"qty":1})", "s-1"));
  ASSERT_TRUE(db().run("UPDATE sync_queue SET synced_at = ?1", now_store()));
  auto sent = queue_rows(db())[0];

  ASSERT_TRUE(outbox_upsert(db(), "stock_item", 4, "stock.upsert", R"({"qty":2})", "s-2"));
  auto rows = queue_rows(db());
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], sent);
  EXPECT_EQ(rows[1].payload_json, R"({"qty":2})");
  EXPECT_EQ(rows[1].synced_at, std::nullopt);
}

// The stock row would have to take a key that the order row already holds. Unlike enqueue, which
// passes over a repeated key, this reports the error, and the row keeps its old key.
TEST_F(Outbox, UpsertOntoAKeyAnotherRowHoldsIsRefused) {
  ASSERT_TRUE(outbox_enqueue(db(), "order", 1, "order.create", "{}", "taken"));
  ASSERT_TRUE(outbox_upsert(db(), "stock_item", 4, "stock.upsert", "{}", "s-1"));
  auto r = outbox_upsert(db(), "stock_item", 4, "stock.upsert", "{}", "taken");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().chain().find("UNIQUE"), std::string::npos);
  EXPECT_EQ(queue_rows(db())[1].idempotency_key, "s-1");
}

// Ids follow the order of insertion: 1 is another operation, 2 is already sent, 3 is out of
// attempts, and the loop adds 4 to 252. That leaves 250 rows to send, of which one batch takes
// 200.
TEST_F(Outbox, LoadBatchGivesTheLowestUnsentRowsOfTheOperation) {
  ASSERT_TRUE(outbox_enqueue(db(), "recipe", 1, "recipe.upsert", "{}", "other-op"));
  put_row(db(), "stock.upsert", 0, std::nullopt, true);
  put_row(db(), "stock.upsert", OUTBOX_DEAD_ATTEMPTS, "zaman asimi", false, "not json");
  for (int i = 0; i < 249; ++i) {
    ASSERT_TRUE(
        outbox_enqueue(db(), "stock_item", i, "stock.upsert", fmt::format(R"({{"i":{}}})", i), fmt::format("s-{}", i)));
  }
  auto batch = outbox_load_batch(db(), "stock.upsert");
  ASSERT_TRUE(batch) << batch.error().chain();
  ASSERT_EQ(batch->size(), 200u);
  // The dead row with the unreadable payload comes first, as an empty object.
  EXPECT_EQ((*batch)[0].id, 3);
  // Text that does not parse does not fail the batch. Running out of attempts does not keep a row
  // out either.
  EXPECT_EQ((*batch)[0].payload, Json::object());
  EXPECT_EQ((*batch)[1], (OutboxBatchEntry{4, "s-0", Json{{"i", 0}}}));
  // Loop value i has id i + 4. After the row with id 3, the other 199 places go to i = 0 to 198,
  // so the last one is id 202.
  EXPECT_EQ((*batch)[199], (OutboxBatchEntry{202, "s-198", Json{{"i", 198}}}));
}

// The x'...' literal stores a BLOB. The wrong storage type fails the whole call, whereas
// unreadable text in the test above only turns into an empty object.
TEST_F(Outbox, LoadBatchFailsOnAPayloadThatIsNotText) {
  ASSERT_TRUE(
      db().run("INSERT INTO sync_queue(entity_type, entity_local_id, operation, payload_json, "
               "idempotency_key, created_at) VALUES('x', 1, 'menu.upsert', x'7b7d', 'k', 'now')"));
  EXPECT_FALSE(outbox_load_batch(db(), "menu.upsert"));
}

// Each row stands for one rule of the summary. Eight of the nine are pending, since day.close is
// already sent; for the same reason its 'yetki:' error does not count as blocked.
TEST_F(Outbox, StatusOfAMixedQueue) {
  put_row(db(), "order.create", 0, std::nullopt, false);
  put_row(db(), "session.close", OUTBOX_DEAD_ATTEMPTS, "sunucu reddetti", false);
  put_row(db(), "loyalty.stamp", 60, "zaman asimi", false);
  put_row(db(), "expense.create", OUTBOX_DEAD_ATTEMPTS, "x", false);
  put_row(db(), "stock.upsert", 2, "YETKI:eski neden", false);
  put_row(db(), "menu.upsert", 1, "yetki:menü kilitli", false);
  // One attempt short of the limit, and with a capital O, to test both the edge of the count and
  // the spelling of the operation.
  put_row(db(), "Order.create", OUTBOX_DEAD_ATTEMPTS - 1, std::nullopt, false);
  put_row(db(), "day.close", 0, "yetki:gonderildi", true);
  put_row(db(), "pos.audit_alert", 0, std::nullopt, false);
  ASSERT_TRUE(meta_set(db(), "sync_online", "1"));
  ASSERT_TRUE(meta_set(db(), "last_sync_at", "2026-03-07T11:00:00+00:00"));
  ASSERT_TRUE(meta_set(db(), "last_error", "ağ hatası"));
  ASSERT_TRUE(meta_set(db(), "last_error_code", ""));
  ASSERT_TRUE(meta_set(db(), "clock_skew_seconds", "-3"));
  unlock();

  auto status = sync_state_read(store_.shared());
  ASSERT_TRUE(status) << status.error().chain();
  // Two rows are blocked, because the prefix is matched in either case. The reason comes from the
  // menu.upsert row, with the prefix cut off. The empty last_error_code turns into null.
  EXPECT_EQ(to_text(write_record(*status)),
            R"({"pending":8,"dead":2,"dead_other":1,"pending_financial":3,"online":true,)"
            R"("last_sync_at":"2026-03-07T11:00:00+00:00","last_error":"ağ hatası","blocked":2,)"
            R"("blocked_reason":"menü kilitli","last_error_code":null,"clock_skew_seconds":-3})");
}

// The keys treat missing and empty values differently: an empty last_sync_at stays an empty
// string, while an empty last_error or last_error_code becomes null. The skew has to be a whole
// number from start to end, with a sign allowed; the last case is one above the largest 64-bit
// value and gives null.
TEST_F(Outbox, StatusReadsMetaByItsRules) {
  struct Case {
    const char* key;
    std::optional<const char*> stored;
    const char* expected_fragment;
  } cases[] = {
      {"sync_online", std::nullopt, R"("online":false)"},
      {"sync_online", "true", R"("online":false)"},
      {"last_sync_at", std::nullopt, R"("last_sync_at":null)"},
      {"last_sync_at", "", R"("last_sync_at":"")"},
      {"last_error", "", R"("last_error":null)"},
      {"last_error", " ", R"("last_error":" ")"},
      {"last_error_code", "", R"("last_error_code":null)"},
      {"last_error_code", "tenant_check", R"("last_error_code":"tenant_check")"},
      {"clock_skew_seconds", "+12", R"("clock_skew_seconds":12)"},
      {"clock_skew_seconds", "12a", R"("clock_skew_seconds":null)"},
      {"clock_skew_seconds", "", R"("clock_skew_seconds":null)"},
      {"clock_skew_seconds", "9223372036854775808", R"("clock_skew_seconds":null)"},
  };
  unlock();
  for (const auto& c : cases) {
    {
      // The block ends this lock before sync_state_read below takes its own.
      auto db = store_.lock();
      // Removes what an earlier case stored under the same key, so a case with nullopt really runs
      // without a value.
      ASSERT_TRUE(db->run("DELETE FROM meta WHERE key = ?1", c.key));
      if (c.stored) {
        ASSERT_TRUE(meta_set(*db, c.key, *c.stored));
      }
    }
    auto text = to_text(write_record(sync_state_read(store_.shared()).value()));
    EXPECT_NE(text.find(c.expected_fragment), std::string::npos) << c.key << " -> " << text;
  }
}

// With no rows the counts must be 0, not null, while the texts and the skew are null.
TEST_F(Outbox, EmptyQueueAndMetaGiveZerosAndNulls) {
  unlock();
  EXPECT_EQ(to_text(write_record(sync_state_read(store_.shared()).value())),
            R"({"pending":0,"dead":0,"dead_other":0,"pending_financial":0,"online":false,"last_sync_at":null,)"
            R"("last_error":null,"blocked":0,"blocked_reason":null,"last_error_code":null,"clock_skew_seconds":null})");
}

// An empty reason is not the same as none: with no blocked row the field is null, but here a row
// is blocked and merely gives no text.
TEST_F(Outbox, BlockedRowWithOnlyThePrefixHasAnEmptyReason) {
  put_row(db(), "menu.upsert", 0, "yetki:", false);
  unlock();
  EXPECT_EQ(sync_state_read(store_.shared()).value().blocked_reason, "");
}

// A queue that cannot be read gives an error; zeros would look like a queue with nothing left to
// send.
TEST_F(Outbox, StatusFailsWhenTheQueueCannotBeRead) {
  ASSERT_TRUE(db().exec("DROP TABLE sync_queue"));
  unlock();
  EXPECT_FALSE(sync_state_read(store_.shared()));
}

// An acknowledgement name can carry a suffix taken from the payload. For order.status the compact
// text has to match: the same JSON with a space after the colon gets no suffix. For the operations
// that use rev, it must be an integer that fits 64 bits; 3.5, "3" and 9223372036854775808 leave
// the name as it was, as does a payload that does not parse.
TEST(OutboxAck, OperationNames) {
  struct Case {
    const char* operation;
    const char* payload;
    const char* expected;
  } cases[] = {
      {"order.status", R"({"status":"void","x":1})", "order.status.void"},
      {"order.status", R"({"status": "void"})", "order.status"},
      {"order.status", R"({"status":"ready"})", "order.status"},
      {"order.update", R"({"rev":3})", "order.update.rev3"},
      {"order.update", R"({"rev":-2})", "order.update.rev-2"},
      {"order.update", R"({"rev":3.5})", "order.update"},
      {"order.update", R"({"rev":"3"})", "order.update"},
      {"order.update", R"({"rev":9223372036854775808})", "order.update"},
      {"order.update", R"({})", "order.update"},
      {"order.update", "not json", "order.update"},
      {"session.transfer", R"({"rev":2,"table_id":5})", "session.transfer.rev2"},
      {"session.reopen", R"({"rev":1})", "session.reopen.rev1"},
      {"session.close", R"({"rev":1,"status":"void"})", "session.close"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sync_ack_operation(c.operation, c.payload), c.expected) << c.operation << " " << c.payload;
  }
}

// The same entity and operation name share one row, so a repeated acknowledgement does not add
// another. 90 seconds after 11:05:00 gives the 11:06:30 expected below.
TEST_F(Outbox, RepeatedAckOnlyMovesItsTime) {
  ASSERT_TRUE(sync_ack_upsert(db(), "order", 7, "order.update.rev3"));
  clock_->advance(90s);
  ASSERT_TRUE(sync_ack_upsert(db(), "order", 7, "order.update.rev3"));
  auto st = db().query("SELECT COUNT(*), MAX(acked_at) FROM sync_acks").value();
  ASSERT_TRUE(st.step().value());
  EXPECT_EQ(st.get<std::int64_t>(0), 1);
  EXPECT_EQ(st.get<std::string>(1), "2026-03-07T11:06:30+00:00");
}

}  // namespace
}  // namespace morvika::pos
