/*
 * Checks the upkeep of the outgoing queue: a recently closed check without a close row gets one,
 * and aged queue rows and print log entries are deleted when their prune is due. Each test fills
 * the store with rows of chosen ages, runs the maintenance under the store lock, and reads the
 * tables and the stamps in meta back. The ages are all counted back from one fixed instant that
 * the manual clock shows as well, so the limits can be tested from both sides.
 */
#include "pos/sync/outbox_maintenance.hpp"

#include <gtest/gtest.h>

#include "core/pos/sync/sync_fixture.hpp"
#include "pos/sessions/session_store.hpp"
#include "printer/outbox_payloads.hpp"
#include "support/log_capture.hpp"
#include "util/clock.hpp"
#include "util/ids.hpp"
#include "util/timestamp.hpp"

namespace morvika::pos {
namespace {

using namespace std::chrono_literals;
using testing::must;

// The clock and the ages below must share this value. If they differed, rows placed near a limit
// could fall on its other side.
const SysTime kNow = *parse_rfc3339("2026-03-07T11:00:00Z");

// Gives the time in the form the store keeps, so the result can go straight into a column or be
// compared with one.
std::string ago(std::chrono::seconds d) {
  return format_store(kNow - d);
}

class OutboxMaintenance : public testing::SyncFixture {
 protected:
  void SetUp() override { set_clock(std::make_shared<ManualClock>(kNow)); }
  void TearDown() override { set_clock(nullptr); }

  // The check has no cloud id, which is why its payload later names a null server reference.
  std::int64_t closed_check(const std::string& closed_at) { return add_check(std::nullopt, closed_at); }
  struct Queued {
    std::int64_t entity;
    std::string key, payload;
  };
  // Takes the store lock itself and lets it go on return, so the test calls it before taking a
  // lock of its own.
  std::vector<Queued> close_rows() {
    auto db = store.lock();
    auto st = must(db->query("SELECT entity_local_id, idempotency_key, payload_json FROM sync_queue WHERE "
                             "operation = 'session.close' ORDER BY id"),
                   "close rows");
    std::vector<Queued> out;
    while (must(st.step(), "close rows"))
      out.push_back({st.get<std::int64_t>(0), st.get<std::string>(1), st.get<std::string>(2)});
    return out;
  }
  // The temporary lock lives until the end of the full expression, so it covers the whole
  // maintenance run and is free again for the checks that follow.
  void maintain() { outbox_maintenance(*store.lock()); }
  std::int64_t count(std::string_view sql) {
    // A count cannot be negative, so a query that gives no value cannot be mistaken for an
    // expected 0.
    return must(store.lock()->query_value<std::int64_t>(sql), "count").value_or(-1);
  }
};

// Only the check closed three days ago qualifies. The one closed eight days ago is too old, and
// the one closed two days ago has an acknowledgement, so its missing queue row means that the
// close was already delivered.
TEST_F(OutboxMaintenance, AClosedCheckWithoutItsCloseRowGetsOneOnce) {
  const auto recent = closed_check(ago(72h));
  closed_check(ago(8 * 24h));
  const auto acknowledged = closed_check(ago(48h));
  ASSERT_TRUE(store.lock()->run("INSERT INTO sync_acks(entity_type, entity_local_id, operation, acked_at) "
                                "VALUES('session', ?1, 'session.close', ?2)",
                                acknowledged, ago(24h)));
  maintain();
  // The second run must find the row made by the first and add none.
  maintain();

  auto rows = close_rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].entity, recent);
  // The key depends only on the operation, the check and its closing time, so a rebuilt row
  // carries the same key each time it is derived.
  EXPECT_EQ(rows[0].key, derive_idempotency_key("session.close", recent, ago(72h)));
  auto db = store.lock();
  auto check = must(session_get(*db, recent), "check");
  // The payload has to be what the regular builder makes for this check, with the same key inside
  // it as on the row.
  EXPECT_EQ(rows[0].payload, printer::session_close_payload_text(check, rows[0].key, 0, {}));
  EXPECT_NE(rows[0].payload.find(R"("session_ref":{"local":)" + std::to_string(recent) + R"(,"server":null})"),
            std::string::npos);
}

// Each of the three prunes has its own stamp and interval. Synced rows are not due after 5 hours
// but are after 7, dead rows not after 23 but after 25. A missing or unreadable stamp makes a
// prune due, while one that lies in the future does not.
TEST_F(OutboxMaintenance, PrunesRunWhenDueAndOnlyOnWhatHasAged) {
  struct Case {
    std::string name;
    std::string stamp_key;
    std::optional<std::string> stamp;  // none: never pruned
    bool due;
  } cases[] = {
      {"synced, 5 h ago", "sync_queue_pruned_at", ago(5h), false},
      {"synced, 7 h ago", "sync_queue_pruned_at", ago(7h), true},
      {"synced, never", "sync_queue_pruned_at", std::nullopt, true},
      {"synced, unreadable stamp", "sync_queue_pruned_at", "dun", true},
      {"dead, 23 h ago", "sync_queue_dead_pruned_at", ago(23h), false},
      {"dead, 25 h ago", "sync_queue_dead_pruned_at", ago(25h), true},
      {"print log, in the future", "print_log_pruned_at", format_store(kNow + 1h), false},
      {"print log, 7 h ago", "print_log_pruned_at", ago(7h), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(store.lock()->exec("DELETE FROM sync_queue; DELETE FROM print_log; DELETE FROM meta WHERE key LIKE "
                                   "'%pruned_at'"));
    // Every stamp but the one under test is fresh, so only that prune can run.
    for (std::string key : {"sync_queue_pruned_at", "sync_queue_dead_pruned_at", "print_log_pruned_at"})
      if (key != c.stamp_key) set_meta(key, ago(1h));
    if (c.stamp) set_meta(c.stamp_key, *c.stamp);

    // Both rows were created 20 days ago and differ only in when they were synced, 15 and 13 days
    // ago. Only the first may go, so the age counts from synced_at.
    const auto old_synced = queue("order", 1, "order.create", "{}", 0, ago(20 * 24h));
    const auto new_synced = queue("order", 2, "order.create", "{}", 0, ago(20 * 24h));
    ASSERT_TRUE(store.lock()->run("UPDATE sync_queue SET synced_at = ?2 WHERE id = ?1", old_synced, ago(15 * 24h)));
    ASSERT_TRUE(store.lock()->run("UPDATE sync_queue SET synced_at = ?2 WHERE id = ?1", new_synced, ago(13 * 24h)));
    // A row is dead at 50 attempts. Of the two dead rows only the 31-day-old one goes, and the row
    // with 49 attempts stays even at 60 days, since it can still be sent.
    queue("order", 3, "order.create", "{}", 50, ago(31 * 24h));  // dead long enough
    queue("order", 4, "order.create", "{}", 50, ago(29 * 24h));
    queue("order", 5, "order.create", "{}", 49, ago(60 * 24h));  // not dead
    // Both entries carry the same day, so only created_at, 91 against 89 days back, can tell them
    // apart.
    for (auto created : {ago(91 * 24h), ago(89 * 24h)}) {
      ASSERT_TRUE(store.lock()->run("INSERT INTO print_log(kind, label, ok, created_at, day) VALUES('receipt', 'x', "
                                    "1, ?1, '2026-01-01')",
                                    created));
    }
    maintain();

    // At most one of these is true in a case, so the counts also show that no other prune ran.
    const bool synced = c.due && c.stamp_key == "sync_queue_pruned_at";
    const bool dead = c.due && c.stamp_key == "sync_queue_dead_pruned_at";
    const bool printed = c.due && c.stamp_key == "print_log_pruned_at";
    EXPECT_EQ(count("SELECT COUNT(*) FROM sync_queue WHERE synced_at IS NOT NULL"), synced ? 1 : 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sync_queue WHERE synced_at IS NULL"), dead ? 2 : 3);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sync_queue WHERE entity_local_id = 5"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM print_log"), printed ? 1 : 2);
    // A prune that ran renews its stamp to the present. One that did not leaves the stamp as it
    // was, even an odd one.
    EXPECT_EQ(meta(c.stamp_key), c.due ? format_store(kNow) : c.stamp.value_or("(none)"));
  }
}

// Without any stamps all prunes are due. Dropping the table makes one of them fail, and the synced
// row must be removed all the same.
TEST_F(OutboxMaintenance, AFailingPartIsLoggedAndTheRestStillRuns) {
  ASSERT_TRUE(store.lock()->exec("DROP TABLE print_log"));
  const auto old_synced = queue("order", 1, "order.create", "{}", 0, ago(20 * 24h));
  ASSERT_TRUE(store.lock()->run("UPDATE sync_queue SET synced_at = ?2 WHERE id = ?1", old_synced, ago(15 * 24h)));
  testing::ScopedLogCapture logs;
  maintain();
  auto warnings = logs.messages(log::Level::warn);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_TRUE(warnings[0].starts_with("prune_print_log basarisiz: ")) << warnings[0];
  // The failed prune leaves no stamp, so it is due again at the next run instead of waiting out
  // its interval.
  EXPECT_EQ(meta("print_log_pruned_at"), "(none)");
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_queue"), 0);
  EXPECT_EQ(meta("sync_queue_pruned_at"), format_store(kNow));
}

}  // namespace
}  // namespace morvika::pos
