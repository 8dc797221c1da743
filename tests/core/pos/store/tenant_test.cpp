/*
 * Tests the guard that notices when the server answers for another tenant, or for another epoch of
 * the same one, and then purges the local tenant data. A difference must be seen in three answers
 * in a row; the count lives in meta keys, and a matching answer resets it. The fixture fixes the
 * clock and can fill the store with a row per table and a mix of tenant and device keys, so the
 * tests can tell what a purge removes, resets and keeps. Two helpers take their table list from
 * the live schema, so new tables are covered without changes here.
 */
#include "pos/store/tenant.hpp"

#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "pos/store/meta.hpp"
#include "support/log_capture.hpp"
#include "support/test_store.hpp"
#include "util/clock.hpp"
#include "util/timestamp.hpp"

namespace morvika::pos {
namespace {

using testing::ScopedLogCapture;
using testing::TestStore;

std::vector<std::string> table_names(db::Db& db) {
  auto st = db.query("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name")
                .value();
  std::vector<std::string> names;
  while (st.step().value()) names.push_back(st.get<std::string>(0));
  return names;
}

// One row in every table of the store, whatever its columns: the purge must be judged against the whole
// schema, not against the list it was written from.
void fill_every_table(db::Db& db) {
  for (const auto& table : table_names(db)) {
    // Both tables are left out because the store already has rows in them, which populate()
    // changes on its own.
    if (table == "meta" || table == "businesses") continue;
    auto info = db.query(
                      "SELECT name, type, \"notnull\", dflt_value IS NULL, pk, "
                      "(SELECT COUNT(*) FROM pragma_table_info(?1) WHERE pk > 0) FROM pragma_table_info(?1)",
                      table)
                    .value();
    std::vector<std::string> names;
    std::vector<std::string> values;
    while (info.step().value()) {
      auto [name, type, notnull, no_default, pk, key_columns] =
          info.row<std::string, std::string, bool, bool, int, int>();
      // A single INTEGER primary key is an alias of the rowid, so SQLite assigns the value itself.
      // In a key of several columns this does not hold, which is why the key columns are counted.
      bool rowid = pk == 1 && key_columns == 1 && type == "INTEGER";
      // Only columns that an insert must supply get a value: those that are NOT NULL without a
      // default, and key columns. Nullable columns and those with defaults are left to SQLite.
      if (rowid || !((notnull && no_default) || pk > 0)) continue;
      names.push_back('"' + name + '"');
      values.push_back(type == "INTEGER" ? "1" : type == "REAL" ? "1.5" : "'x'");
    }
    // An INSERT with an empty column list is not valid SQL, so a table that needs no values takes
    // the DEFAULT VALUES form.
    std::string sql = names.empty() ? fmt::format("INSERT INTO \"{}\" DEFAULT VALUES", table)
                                    : fmt::format("INSERT INTO \"{}\"({}) VALUES({})", table, fmt::join(names, ", "),
                                                  fmt::join(values, ", "));
    ASSERT_TRUE(db.exec(sql)) << sql;
  }
}

std::set<std::string> tables_with_rows(db::Db& db) {
  std::set<std::string> out;
  for (const auto& table : table_names(db)) {
    // The first value() unwraps the query result, and value_or covers a query that gave no value.
    if (db.query_value<std::int64_t>(fmt::format("SELECT COUNT(*) FROM \"{}\"", table)).value().value_or(0) > 0) {
      out.insert(table);
    }
  }
  return out;
}

class Tenant : public ::testing::Test {
 protected:
  void SetUp() override { set_clock(std::make_shared<ManualClock>(*parse_rfc3339("2026-03-07T11:05:00Z"))); }
  void TearDown() override { set_clock(nullptr); }
  db::Db& db() { return *guard_; }

  std::optional<std::string> meta(std::string_view key) { return meta_get(db(), key); }
  void set(std::string_view key, std::string_view value) { ASSERT_TRUE(meta_set(db(), key, value)); }
  bool check(std::optional<std::int64_t> tenant, std::int64_t epoch) {
    auto r = check_tenant_change(db(), tenant, epoch);
    // A failed check is recorded as a test failure and then reads as false. Tests that expect an
    // error therefore call check_tenant_change directly.
    EXPECT_TRUE(r) << r.error().chain();
    return r.value_or(false);
  }
  std::int64_t count(std::string_view table) {
    // The fallback of -1 can never equal a real row count, so a missing answer cannot pass for an
    // empty table.
    return db().query_value<std::int64_t>(fmt::format("SELECT COUNT(*) FROM {}", table)).value().value_or(-1);
  }

  // A tenant's store: every table holding data, a second business, tenant meta keys beside device keys.
  void populate() {
    fill_every_table(db());
    // Every column that the purge should reset gets a value unlike its default, so a reset that
    // skips one shows up. Clearing synced_at makes the queued row count as not yet sent.
    ASSERT_TRUE(db().exec(
        "UPDATE businesses SET name = 'Kafe Çınar', short_code = 'K', color = '#000000', is_active = 0, "
        "sort_order = 4, server_id = 55, uid = 'old-uid', updated_at = 'then', printer_target = 'mutfak' "
        "WHERE id = 1;"
        "INSERT INTO businesses(id, name, short_code, color, updated_at) VALUES(2, 'Bar', 'B', '#111111', 'then');"
        "UPDATE sync_queue SET synced_at = NULL;"));
    // Three groups of keys are mixed here: cursors that go back to "0", tenant keys that are
    // deleted, and cap_reports, pos_mode and last_sync_at, which must survive.
    for (auto [k, v] : std::map<std::string, std::string>{{"menu_cursor", "88"},
                                                          {"stock_cursor", "12"},
                                                          {"ar_cursor", "3"},
                                                          {"menu_synced_at", "t"},
                                                          {"remote_orders_cursor", "t"},
                                                          {"expenses_pushed_id", "9"},
                                                          {"expenses_last_pushed_at", "t"},
                                                          {"expenses_skipped_uids", "[]"},
                                                          {"cap_discount", "0"},
                                                          {"cap_void", "0"},
                                                          {"cap_multi_staff", "0"},
                                                          {"vat_discount_method", "net"},
                                                          {"tenant_timezone", "Europe/Berlin"},
                                                          {"businesses_pushed_sig", "s"},
                                                          {"businesses_pulled_at", "t"},
                                                          {"cap_reports", "0"},
                                                          {"pos_mode", "masa"},
                                                          {"last_sync_at", "t"}}) {
      set(k, v);
    }
  }

  TestStore store_;
  db::SharedDb::Guard guard_ = store_.lock();
};

TEST_F(Tenant, FirstAnswerOnAnEmptyStoreIsAdopted) {
  // With no tenant stored there is nothing to compare, so the answer is taken over at once. False
  // means that no purge ran.
  EXPECT_FALSE(check(7, 1));
  EXPECT_EQ(meta("tenant_id"), "7");
  EXPECT_EQ(meta("tenant_epoch"), "1");
  EXPECT_EQ(meta("tenant_purge_pending_armed"), std::nullopt);
}

TEST_F(Tenant, ThreeAnswersForAnotherTenantPurgeItsData) {
  set("tenant_id", "7");
  set("tenant_epoch", "4");
  populate();
  std::string device_id = meta("device_id").value();
  ScopedLogCapture logs;

  // The first two differing answers only count up and set the visible error. The stored tenant id
  // and the data stay as they were, in case the answers were wrong.
  for (int n = 1; n <= 2; ++n) {
    EXPECT_FALSE(check(9, 5));
    EXPECT_EQ(meta("tenant_purge_pending"), std::to_string(n));
    EXPECT_EQ(meta("tenant_purge_pending_armed"), "1");
    EXPECT_EQ(meta("last_error"), fmt::format("işletme kimliği değişti gibi görünüyor — doğrulanıyor ({}/3)", n));
    EXPECT_EQ(meta("last_error_code"), "tenant_check");
    EXPECT_EQ(meta("tenant_id"), "7");
    EXPECT_EQ(count("orders"), 1);
  }
  // Taken before the purge empties the queue, because the last warning must name this number.
  std::int64_t unsent = count("sync_queue");

  // The third answer in a row runs the purge, takes over the new tenant and epoch, and clears the
  // counter and the error.
  EXPECT_TRUE(check(9, 5));
  // These are the only tables that may still hold rows. A new table that the purge forgets will
  // appear in this set.
  EXPECT_EQ(tables_with_rows(db()), (std::set<std::string>{"businesses", "meta", "order_sequence"}));
  EXPECT_EQ(meta("tenant_id"), "9");
  EXPECT_EQ(meta("tenant_epoch"), "5");
  EXPECT_EQ(meta("tenant_purge_pending"), "0");
  EXPECT_EQ(meta("tenant_purge_pending_armed"), "0");
  EXPECT_EQ(meta("last_error"), "");
  EXPECT_EQ(meta("last_error_code"), "");

  auto business = db().query(
                          "SELECT id, name, short_code, color, is_active, sort_order, server_id, uid, updated_at, "
                          "printer_target FROM businesses")
                      .value();
  ASSERT_TRUE(business.step().value());
  auto [id, name, code, color, active, sort, server_id, uid, updated_at, printer] =
      business.row<int, std::string, std::string, std::string, int, int, std::optional<std::int64_t>, std::string,
                   std::string, std::string>();
  EXPECT_EQ(id, 1);
  EXPECT_EQ(name, "İşletme 1");
  EXPECT_EQ(code, "A");
  EXPECT_EQ(color, "#C2612D");
  EXPECT_EQ(active, 1);
  EXPECT_EQ(sort, 0);
  EXPECT_EQ(server_id, std::nullopt);
  EXPECT_EQ(uid.size(), 36u);
  // The default business gets a fresh uid, so it cannot be taken for the record of the former
  // tenant.
  EXPECT_NE(uid, "old-uid");
  EXPECT_EQ(updated_at, "2026-03-07T11:05:00+00:00");
  // The printer target is the one column set by populate() that the reset leaves alone.
  EXPECT_EQ(printer, "mutfak");
  // No second row: the added business 2 is gone and only the default one is left.
  EXPECT_FALSE(business.step().value());

  for (const char* cursor : {"menu_cursor", "stock_cursor", "ar_cursor"}) EXPECT_EQ(meta(cursor), "0") << cursor;
  for (const char* gone : {"menu_synced_at", "remote_orders_cursor", "expenses_pushed_id", "expenses_last_pushed_at",
                           "expenses_skipped_uids", "cap_discount", "cap_void", "cap_multi_staff",
                           "vat_discount_method", "tenant_timezone", "businesses_pushed_sig", "businesses_pulled_at"}) {
    EXPECT_EQ(meta(gone), std::nullopt) << gone;
  }
  EXPECT_EQ(meta("device_id"), device_id);
  // Not every capability key is dropped: cap_reports keeps its value while the other three stored
  // ones are deleted.
  EXPECT_EQ(meta("cap_reports"), "0");
  EXPECT_EQ(meta("pos_mode"), "masa");
  EXPECT_EQ(meta("last_sync_at"), "t");

  auto warnings = logs.messages(log::Level::warn);
  // Two warnings for the unconfirmed answers, one for the decision to purge and one for the unsent
  // rows that are lost.
  ASSERT_EQ(warnings.size(), 4u);
  EXPECT_EQ(warnings[0], "tenant_id farkli goruldu (7 -> 9) — purge oncesi dogrulama 1/3, push askida");
  EXPECT_EQ(warnings[1], "tenant_id farkli goruldu (7 -> 9) — purge oncesi dogrulama 2/3, push askida");
  EXPECT_EQ(warnings[2], "tenant_id degisti (7 -> 9): 3 ardışık yanıt — yerel tenant verisi purge ediliyor");
  EXPECT_EQ(warnings[3], fmt::format("tenant purge: {} gonderilmemis outbox kaydi siliniyor (capraz-tenant sizinti "
                                     "onlemi; bu mutasyonlar KALICI kaybolur)",
                                     unsent));
}

TEST_F(Tenant, MatchingAnswerInBetweenStartsTheConfirmationAgain) {
  set("tenant_id", "7");
  set("tenant_epoch", "1");
  populate();
  EXPECT_FALSE(check(9, 1));
  // The count stands at 1 before this matching answer and at 0 after it. The two differing answers
  // that follow bring it to 2, so no purge runs although three differing answers were seen in
  // total.
  EXPECT_FALSE(check(7, 1));
  EXPECT_EQ(meta("tenant_purge_pending"), "0");
  EXPECT_EQ(meta("tenant_purge_pending_armed"), "0");
  EXPECT_EQ(meta("last_error"), "");
  EXPECT_EQ(meta("last_error_code"), "");
  EXPECT_FALSE(check(9, 1));
  EXPECT_FALSE(check(9, 1));
  EXPECT_EQ(meta("tenant_purge_pending"), "2");
  EXPECT_EQ(meta("tenant_id"), "7");
  EXPECT_EQ(count("orders"), 1);
  EXPECT_EQ(count("sync_queue"), 1);
}

TEST_F(Tenant, AnotherEpochOfTheSameTenantPurgesOnTheThirdAnswer) {
  set("tenant_id", "7");
  set("tenant_epoch", "4");
  populate();
  // The tenant matches and only the epoch differs, 4 against 5, so a separate counter is used and
  // the tenant counter is never created.
  EXPECT_FALSE(check(7, 5));
  // An answer naming no tenant compares the epoch only.
  EXPECT_FALSE(check(std::nullopt, 5));
  EXPECT_EQ(meta("tenant_epoch_purge_pending"), "2");
  EXPECT_EQ(meta("tenant_purge_pending"), std::nullopt);
  EXPECT_TRUE(check(7, 5));
  EXPECT_EQ(count("orders"), 0);
  EXPECT_EQ(meta("tenant_id"), "7");
  EXPECT_EQ(meta("tenant_epoch"), "5");
  EXPECT_EQ(meta("tenant_epoch_purge_pending"), "0");
  EXPECT_EQ(meta("tenant_purge_pending_armed"), "0");
}

TEST_F(Tenant, UnreadableStoredEpochIsReplacedWithoutConfirmation) {
  // None of these texts is an integer, not even "4.0". With no usable epoch to compare, the
  // answer's epoch is stored straight away and no counter starts.
  for (const char* stored : {"", "vier", "4.0"}) {
    set("tenant_id", "7");
    set("tenant_epoch", stored);
    EXPECT_FALSE(check(7, 4)) << stored;
    EXPECT_EQ(meta("tenant_epoch"), "4");
    EXPECT_EQ(meta("tenant_epoch_purge_pending"), std::nullopt);
  }
}

TEST_F(Tenant, ErrorClearTouchesOnlyTheGuardsOwnError) {
  set("last_error", "ağ yok");
  set("last_error_code", "network");
  // The call succeeds but leaves both keys alone, since the stored code is "network" and not the
  // guard's own "tenant_check".
  ASSERT_TRUE(tenant_check_error_clear(db()));
  EXPECT_EQ(meta("last_error"), "ağ yok");
  EXPECT_EQ(meta("last_error_code"), "network");
}

TEST_F(Tenant, FailedPurgeChangesNothing) {
  set("tenant_id", "7");
  populate();
  // Makes the purge fail partway. The trigger runs for each deleted row, so it depends on
  // populate() having put a row into sync_acks.
  ASSERT_TRUE(
      db().exec("CREATE TEMP TRIGGER keep_acks BEFORE DELETE ON sync_acks "
                "BEGIN SELECT RAISE(ABORT, 'kilitli'); END"));
  auto before = tables_with_rows(db());
  set("tenant_purge_pending", "2");
  set("tenant_purge_pending_armed", "1");

  // The counter was set to 2 by hand, so this one answer is the third and starts the purge.
  auto r = check_tenant_change(db(), 9, 1);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().chain(), "kilitli");
  // The failed purge is undone as a whole: rows, cursor, tenant id and business name are what they
  // were before.
  EXPECT_EQ(tables_with_rows(db()), before);
  EXPECT_EQ(meta("menu_cursor"), "88");
  EXPECT_EQ(meta("tenant_id"), "7");
  EXPECT_EQ(db().query_value<std::string>("SELECT name FROM businesses WHERE id = 1").value(), "Kafe Çınar");
  // The counters were reset before the purge: the next differing answer counts from 1 again.
  EXPECT_EQ(meta("tenant_purge_pending"), "0");
  EXPECT_EQ(meta("tenant_purge_pending_armed"), "0");
}

TEST_F(Tenant, PurgeOfAnEmptyOutboxLogsNoLoss) {
  ScopedLogCapture logs;
  // A new store has nothing queued, so the purge has no loss to report.
  ASSERT_TRUE(purge_tenant_data(db()));
  EXPECT_EQ(logs.count_containing("tenant purge"), 0u);

  // The loop number serves as the idempotency key, which keeps the twelve rows distinct.
  for (int i = 0; i < 12; ++i) {
    ASSERT_TRUE(
        db().run("INSERT INTO sync_queue(entity_type, entity_local_id, operation, payload_json, "
                 "idempotency_key, created_at) VALUES('order', 1, 'order.create', '{}', ?1, 'now')",
                 i));
  }
  ASSERT_TRUE(purge_tenant_data(db()));
  auto events = logs.events();
  // The capture covers both purges, so a single event also confirms that the first one stayed
  // silent.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].level, log::Level::warn);
  EXPECT_NE(events[0].message.find("tenant purge: 12 gonderilmemis"), std::string::npos);
  // The number is attached as a field of its own as well, so it can be read without parsing the
  // message.
  ASSERT_EQ(events[0].fields.size(), 1u);
  EXPECT_EQ(events[0].fields[0].key, "unpushed");
  EXPECT_EQ(events[0].fields[0].value, "12");
}

TEST(TenantReply, EpochIsAtLeastOne) {
  struct Case {
    const char* reply;
    std::int64_t epoch;
  } cases[] = {
      {R"({})", 1},
      {R"({"tenant_epoch":5})", 5},
      {R"({"tenant_epoch":"6"})", 6},
      {R"({"tenant_epoch":"+7"})", 7},
      {R"({"tenant_epoch":0})", 1},
      {R"({"tenant_epoch":-3})", 1},
      {R"({"tenant_epoch":2.5})", 1},
      {R"({"tenant_epoch":"x"})", 1},
      {R"({"tenant_epoch":null})", 1},
      {R"([5])", 1},
  };
  // A missing or unreadable epoch reads as 1, and 0 or -3 are raised to 1. An integer inside a
  // string is accepted, with a plus sign too, but 2.5 is not rounded and gives 1.
  for (const auto& c : cases) EXPECT_EQ(reply_tenant_epoch(parse_json(c.reply).value()), c.epoch) << c.reply;
}

}  // namespace
}  // namespace morvika::pos
