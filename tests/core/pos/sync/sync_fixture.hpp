// A store, a fake cloud and a device configuration pointing at it, with the outbox rows, checks and orders a
// sync test puts in and reads back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "config/config.hpp"
#include "fakes/fake_cloud.hpp"
#include "pos/store/meta.hpp"
#include "pos/sync/sync_cycle.hpp"
#include "support/must.hpp"
#include "support/test_store.hpp"

namespace morvika::testing {

// Every test device carries this token; a test that needs an unpaired device clears it in its own
// copy of the configuration.
inline constexpr std::string_view kDeviceToken = "cihaz-jetonu-gizli";

// The delivery state of one outbox row, as row() reads it. Equality covers all three fields and
// the stream operator prints them, so a failed EXPECT_EQ shows the whole row. A null error and an
// empty one compare unequal, and the null prints as "(none)".
struct OutboxState {
  std::int64_t attempts = 0;
  std::optional<std::string> last_error;
  bool synced = false;
  friend bool operator==(const OutboxState&, const OutboxState&) = default;
  friend std::ostream& operator<<(std::ostream& os, const OutboxState& s) {
    return os << "attempts " << s.attempts << ", error " << s.last_error.value_or("(none)") << ", "
              << (s.synced ? "synced" : "unsent");
  }
};

class SyncFixture : public ::testing::Test {
 protected:
  // The base ends in two extra slashes, which have to be gone once a path is joined to it: tests
  // compare the paths from sent() exactly, as in "GET /api/v1/pos/tables".
  SyncFixture() {
    config.api_base = cloud.base_url() + "//";
    config.device_token = std::string(kDeviceToken);
  }

  db::SharedDb& shared() { return store.shared(); }

  // One step of a cycle on its own, with the fixture's configuration.
  pos::StepResult run_step(const pos::SyncStep& step) {
    // Each call builds a new context, so a step run after another sees the earlier one's work
    // through the store and the cloud, not through the context.
    pos::SyncCycleContext cycle{shared(), config};
    return step.run(cycle);
  }
  // "ok", the step's message, or "error: " and its error.
  std::string step_outcome(const pos::SyncStep& step) {
    auto r = run_step(step);
    if (!r) return "error: " + r.error().chain();
    // An empty optional is the step's success; a message it holds is returned as it stands and is
    // not prefixed as an error.
    return r->value_or("ok");
  }

  // An outbox row; returns its id.
  std::int64_t queue(std::string_view entity_type, std::int64_t entity_id, std::string_view operation,
                     std::string_view payload = "{}", std::int64_t attempts = 0,
                     std::string_view created_at = "2026-03-07T09:00:00+00:00") {
    auto db = store.lock();
    // The key is numbered from the row count, so the first row gets k-1 and the second k-2. Keys
    // stay distinct only while a test deletes no rows between calls.
    must(db->run("INSERT INTO sync_queue(entity_type, entity_local_id, operation, payload_json, idempotency_key, "
                 "attempts, created_at) VALUES(?1, ?2, ?3, ?4, 'k-' || (SELECT COUNT(*) + 1 FROM sync_queue), ?5, ?6)",
                 entity_type, entity_id, operation, payload, attempts, created_at),
         "queue");
    return db->last_insert_rowid();
  }
  // An open check, or one closed at `closed_at`; returns its id.
  std::int64_t add_check(std::optional<std::int64_t> server_id = std::nullopt,
                         std::optional<std::string_view> closed_at = std::nullopt) {
    // ?1 is closed_at, bound first although it is the second parameter. Null gives an open check
    // opened at 09:00; a time gives a closed one whose opening and closing are that same moment.
    return insert("INSERT INTO sessions(table_id, table_no, status, opened_at, closed_at, server_id, subtotal, total) "
                  "VALUES(3, '3', IIF(?1 IS NULL, 'open', 'closed'), COALESCE(?1, '2026-03-07T09:00:00+00:00'), ?1, "
                  "?2, 100, 100)",
                  closed_at, server_id);
  }
  std::int64_t add_order(std::optional<std::int64_t> server_id = std::nullopt) {
    // The order names session 1 whatever add_check() returned, and repeats the same number and
    // reference on each call.
    return insert("INSERT INTO orders(session_local_id, table_id, local_order_no, local_order_ref, created_at, "
                  "server_id) VALUES(1, 3, 1, 'POS-1', '2026-03-07T09:00:00+00:00', ?1)",
                  server_id);
  }

  OutboxState row(std::int64_t id) {
    auto db = store.lock();
    auto st = must(db->query("SELECT attempts, last_error, synced_at IS NOT NULL FROM sync_queue WHERE id = ?1", id),
                   "row");
    // A missing row throws, so it can't pass for a fresh one with 0 attempts and nothing sent.
    if (!must(st.step(), "row")) throw std::runtime_error("no outbox row");
    return {st.get<std::int64_t>(0), st.get<std::optional<std::string>>(1), st.get<bool>(2)};
  }
  std::optional<std::int64_t> server_id(std::string_view table, std::int64_t local_id) {
    auto db = store.lock();
    // A table name can't be bound as an SQL parameter, so it is put into the text; the table needs
    // both a local_id and a server_id column.
    std::string sql = fmt::format("SELECT server_id FROM {} WHERE local_id = ?1", table);
    // The outer optional is empty when no row matches, the inner one when the column is null; both
    // come back as nullopt.
    return must(db->query_value<std::optional<std::int64_t>>(sql, local_id), "server id").value_or(std::nullopt);
  }
  std::vector<std::string> acks() {
    auto db = store.lock();
    // Sorted as text and not by insertion, so an expected list has order/10 before order/2.
    auto st = must(db->query("SELECT entity_type || '/' || entity_local_id || '/' || operation FROM sync_acks "
                             "ORDER BY 1"),
                   "acks");
    std::vector<std::string> out;
    while (must(st.step(), "acks")) out.push_back(st.get<std::string>(0));
    return out;
  }
  std::string meta(std::string_view key) {
    auto db = store.lock();
    // An absent key reads "(none)" while a stored empty text stays "", which lets a test tell a
    // cleared error from one never written.
    return pos::meta_get(*db, key).value_or("(none)");
  }
  void set_meta(std::string_view key, std::string_view value) {
    auto db = store.lock();
    must(pos::meta_set(*db, key, value), "meta");
  }
  // "METHOD path" of every request the cloud received, in order.
  std::vector<std::string> sent() {
    std::vector<std::string> out;
    for (const auto& r : cloud.requests()) out.push_back(r.method + " " + r.path);
    return out;
  }

  TestStore store;
  FakeCloud cloud;

 private:
  template <class... A>
  std::int64_t insert(std::string_view sql, const A&... args) {
    // The lock is held until the id is read, since the last row id belongs to the connection and
    // another insert through it would change it.
    auto db = store.lock();
    must(db->run(sql, args...), sql);
    return db->last_insert_rowid();
  }

 protected:
  config::Config config;
};

}  // namespace morvika::testing
