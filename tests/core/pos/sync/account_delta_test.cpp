/*
 * Checks how a cloud answer changes the local accounts, their transactions and the outbox rows
 * that were sent. Most tests build the answer as JSON and apply it directly; the last one goes
 * through ar_delta_sync and HTTP. Balances are checked in two ways, by their value and by a
 * trigger that records each balance update, so an unneeded recompute shows even when the amount
 * comes out the same. Time comes from a manual clock, which makes the stored timestamps exact.
 */
#include "pos/sync/account_delta.hpp"

#include <gtest/gtest.h>

#include "core/pos/sync/delta_fixture.hpp"
#include "support/log_capture.hpp"
#include "util/clock.hpp"
#include "util/http.hpp"
#include "util/timestamp.hpp"

namespace morvika::pos {
namespace {

using testing::CannedResponse;

Json change(std::string_view kind, std::string_view uid, Json data, std::int64_t rev = 1, bool deleted = false) {
  return {{"uid", uid}, {"kind", kind}, {"rev", rev}, {"deleted", deleted}, {"data", std::move(data)}};
}

// amount_cents is taken as Json rather than a number so that a test can also send a string or a
// fraction.
Json tx(std::string_view uid, Json amount_cents, std::string_view type = "debit", std::string_view account = "a1") {
  return change("ar_tx", uid, {{"account_uid", account}, {"type", type}, {"amount_cents", std::move(amount_cents)}});
}

class AccountDelta : public testing::DeltaFixture {
 protected:
  AccountDelta() {
    set_clock(clock);
    // Account a1 starts at rev 3 with a limit of 500, a2 at rev 1 with none. UPDATE OF balance
    // fires whenever a statement sets that column, even to the value it already had. A TEMP
    // trigger sees only writes made over the connection that created it.
    exec(
        "INSERT INTO ar_accounts(local_id, name, uid, rev, balance, credit_limit, created_at, updated_at) VALUES"
        "(1, 'Ayşe', 'a1', 3, 0, 500, 'x', 'x'), (2, 'Mehmet', 'a2', 1, 0, NULL, 'x', 'x');"
        // Every balance recompute leaves a line here.
        "CREATE TEMP TABLE recomputes(account INTEGER);"
        "CREATE TEMP TRIGGER count_recompute AFTER UPDATE OF balance ON ar_accounts BEGIN "
        "INSERT INTO recomputes VALUES(NEW.local_id); END;");
  }
  // The clock is global, so it is put back before another test can read this one.
  ~AccountDelta() override { set_clock(nullptr); }

  // The sent rows are looked up at the moment of the call, so a test has to queue its edits before
  // it.
  Status apply(const Json& answer) { return ar_delta_apply(shared(), answer, sent_rows("ar.upsert")); }
  Status apply_changes(std::vector<Json> changes) { return apply({{"delta", std::move(changes)}}); }

  std::shared_ptr<ManualClock> clock =
      std::make_shared<ManualClock>(parse_rfc3339("2026-03-07T11:00:00+00:00").value());
};

TEST_F(AccountDelta, PulledTransactionsAreStoredOnceAndEachAccountRecomputedOnce) {
  // The balance of 99 deliberately disagrees with the single stored debit of 7: a recompute of a2
  // would replace it and be noticed. Setting it fires the trigger too, hence the DELETE.
  exec(
      "INSERT INTO ar_transactions(account_local_id, kind, amount, created_at, uid) VALUES(2, 'debit', 7, 'x', 'eski');"
      "UPDATE ar_accounts SET balance = 99 WHERE local_id = 2; DELETE FROM recomputes");
  std::vector<Json> changes;
  for (int i = 1; i <= 10; ++i) changes.push_back(tx(fmt::format("t{}", i), 1000, i == 10 ? "credit" : "debit"));
  changes.push_back(tx("t1", 1000));                  // again: ignored
  changes.push_back(tx("eski", 700, "debit", "a2"));  // stored before: no recompute of a2
  changes.push_back(tx("t-yok", 100, "debit", "bilinmiyor"));
  // "borc" is neither debit nor credit, so the entry is left out.
  changes.push_back(tx("t-tur", 100, "borc"));
  Json dated = tx("t-saat", 1234);
  dated["data"]["created_at"] = "2026-03-07T15:30:00+03:00";
  dated["data"]["note"] = "Fiş 12";
  changes.push_back(dated);
  ASSERT_TRUE(apply({{"delta", changes}, {"next_cursor", 77}}));

  // t1 to t10 and t-saat make eleven; the repeated t1, the unknown account and the unknown type
  // add nothing.
  EXPECT_EQ(value("SELECT COUNT(*) FROM ar_transactions WHERE account_local_id = 1"), "11");
  EXPECT_EQ(rows("SELECT account, COUNT(*) FROM recomputes GROUP BY account"), std::vector<std::string>{"1|1"});
  // Nine debits and one credit of 10.00, and 12.34.
  EXPECT_EQ(value("SELECT balance FROM ar_accounts WHERE local_id = 1"), "92.34");
  EXPECT_EQ(value("SELECT balance FROM ar_accounts WHERE local_id = 2"), "99.0");
  // 15:30 at +03:00 is stored as 12:30 UTC, and 1234 cents as 12.34.
  EXPECT_EQ(rows("SELECT kind, amount, created_at, note, origin_local, order_local_id FROM ar_transactions WHERE uid "
                 "= 't-saat'"),
            std::vector<std::string>{"debit|12.34|2026-03-07T12:30:00+00:00|Fiş 12|0|null"});
  // An entry without created_at gets the clock's time.
  EXPECT_EQ(value("SELECT created_at FROM ar_transactions WHERE uid = 't2'"), "2026-03-07T11:00:00+00:00");
  EXPECT_EQ(meta("ar_cursor"), "77");
  EXPECT_EQ(meta("ar_synced_at"), "2026-03-07T11:00:00+00:00");
}

TEST_F(AccountDelta, AnAmountThatIsNotWholeKurusIsSkippedUntilACorrectedDelivery) {
  testing::ScopedLogCapture logs;
  // Digits in a string and a fractional number are both refused. The entries are skipped with a
  // warning while the answer as a whole still succeeds.
  ASSERT_TRUE(apply({{"delta", {tx("t-metin", "1234"), tx("t-kesir", 12.5)}}, {"next_cursor", 5}}));
  EXPECT_EQ(value("SELECT COUNT(*) FROM ar_transactions"), "0");
  // The cursor moves past the skipped entries, so they are stored only if the cloud delivers them
  // again.
  EXPECT_EQ(meta("ar_cursor"), "5");
  size_t warned = 0;
  for (const auto& e : logs.events()) {
    if (e.level == log::Level::warn && e.fields.size() == 1 && e.fields[0].key == "uid" &&
        (e.fields[0].value == "t-metin" || e.fields[0].value == "t-kesir"))
      ++warned;
  }
  EXPECT_EQ(warned, 2u);

  // Skipping left no trace of the uid, so the corrected entry is not mistaken for a repeat.
  ASSERT_TRUE(apply_changes({tx("t-metin", 1234)}));
  EXPECT_EQ(rows("SELECT uid, amount FROM ar_transactions"), std::vector<std::string>{"t-metin|12.34"});
  EXPECT_EQ(value("SELECT balance FROM ar_accounts WHERE local_id = 1"), "12.34");
}

TEST_F(AccountDelta, PulledAccountsKeepWhatTheyMayNotChange) {
  // a2 needs a balance for its deletion to be refused. The DELETE clears the line this update
  // itself left in recomputes.
  exec("UPDATE ar_accounts SET balance = 50 WHERE local_id = 2; DELETE FROM recomputes");
  struct Case {
    std::string name;
    Json change;
    std::string uid;
    std::string expected;  // name|phone|note|is_active|deleted|rev|credit_limit|balance|source
  } cases[] = {
      {"a lower rev changes nothing", change("ar_account", "a1", {{"name", "Yeni"}}, 2), "a1",
       "Ayşe|null|null|1|0|3|500.0|0.0|pos"},
      {"an equal rev without credit_limit keeps the limit", change("ar_account", "a1", {{"phone", "555"}}, 3), "a1",
       "Cari|555|null|1|0|3|500.0|0.0|platform"},
      {"credit_limit null clears it", change("ar_account", "a1", {{"name", "Ayşe"}, {"credit_limit", nullptr}}, 4),
       "a1", "Ayşe|null|null|1|0|4|null|0.0|platform"},
      {"a new limit is stored", change("ar_account", "a1", {{"name", "Ayşe"}, {"credit_limit", 750.5}}, 5), "a1",
       "Ayşe|null|null|1|0|5|750.5|0.0|platform"},
      {"a deletion with a balance is refused, the rest applied",
       change("ar_account", "a2", {{"name", "Mehmet B."}, {"is_active", false}}, 2, true), "a2",
       "Mehmet B.|null|null|0|0|2|null|50.0|platform"},
      {"a deletion at zero is done", change("ar_account", "a1", {{"note", "kapandi"}}, 6, true), "a1",
       "Cari|null|kapandi|1|1|6|750.5|0.0|platform"},
      {"a new account", change("ar_account", "a3", {{"is_active", "false"}}, 2), "a3",
       "Cari|null|null|1|0|2|null|0.0|platform"},
  };
  // The cases share one database and build on each other: a1 goes from rev 3 through 4 and 5 to 6,
  // so moving a case changes what the later ones start from. An applied change replaces the whole
  // row, so a missing name becomes "Cari" and a missing phone null. Only credit_limit tells absent
  // from null: absent keeps 750.5 in the deletion case, null clears it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(apply_changes({c.change}));
    EXPECT_EQ(value(fmt::format("SELECT name, phone, note, is_active, deleted, rev, credit_limit, balance, source FROM "
                                "ar_accounts WHERE uid = '{}'",
                                c.uid)),
              c.expected);
  }
  // Pulled account data never sets the balance, not even for the refused deletion. The insert of
  // a3 would not show here, as the trigger watches updates only.
  EXPECT_EQ(value("SELECT COUNT(*) FROM recomputes"), "0");
}

TEST_F(AccountDelta, VerdictsAndConflictsSettleTheSentRows) {
  const auto accepted = queue_edit("ar.upsert", "a1");
  const auto refused = queue_edit("ar.upsert", "t1");
  const auto dead = queue_edit("ar.upsert", "t2");
  const auto settled = queue_edit("ar.upsert", "t3");
  const auto replaced = queue_edit("ar.upsert", "a2");
  // Covers the ways a sent row can be settled: accepted, refused for a missing permission, in
  // conflict with a reason, in conflict without one, and replaced by the cloud's current state. a9
  // was not sent, so its current state must not create an account.
  ASSERT_TRUE(
      apply({{"applied", {{{"uid", "a1"}}, {{"uid", "t1"}, {"accepted", false}, {"reason", "cap_stock_denied"}}}},
             {"conflicts",
              {{{"uid", "t2"}, {"reason", ""}, {"current", {{"name", "uygulanmaz"}}}},
               {{"uid", "t3"}},
               {{"uid", "a2"}, {"current", {{"rev", 4}, {"name", "Mehmet Bulut"}, {"phone", "0532"}}}},
               {{"uid", "a9"}, {"current", {{"name", "gonderilmedi"}}}}}}}));
  const testing::OutboxState sent{0, std::nullopt, true};
  EXPECT_EQ(row(accepted), sent);
  EXPECT_EQ(row(refused), (testing::OutboxState{0, "yetki:stok yetkisi kapalı — işletme panelinden açın", false}));
  // A conflict that carries a reason puts the row at 50 and leaves it unsent, whereas the
  // permission refusal above stays at 0. Without a reason, as for t3, the row counts as sent.
  EXPECT_EQ(row(dead), (testing::OutboxState{50, "sunucu reddi: ", false}));
  EXPECT_EQ(row(settled), sent);
  EXPECT_EQ(row(replaced), sent);
  // Acceptance leaves a1 as it was, at rev 3. Only a2 takes over the name, phone and rev from the
  // conflict.
  EXPECT_EQ(rows("SELECT uid, name, phone, rev FROM ar_accounts ORDER BY local_id"),
            (std::vector<std::string>{"a1|Ayşe|null|3", "a2|Mehmet Bulut|0532|4"}));
}

TEST_F(AccountDelta, TheStepSendsTheBatchAndFailsOnAServerError) {
  queue_edit("ar.upsert", "t1");
  // Not a number, so the request below has to ask from 0.
  set_meta("ar_cursor", "x1");
  // The first call gets the 502, the second the answer, whose verdicts are wrapped in "data".
  cloud.on_sequence("POST", "/api/v1/pos/ar/sync",
                    {CannedResponse{502, "{}"}, CannedResponse{200, R"({"data":{"applied":[{"uid":"t1"}]}})"}});
  auto client = make_http_client();
  auto failed = ar_delta_sync(shared(), config, *client);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().message(), "cari sync hatasi: HTTP 502");
  EXPECT_EQ(meta("ar_synced_at"), "(none)");
  ASSERT_TRUE(ar_delta_sync(shared(), config, *client));
  EXPECT_EQ(value("SELECT COUNT(*) FROM sync_queue WHERE synced_at IS NULL"), "0");
  // The last body still holds t1, which shows that the failed attempt left the edit in the queue.
  EXPECT_EQ(bodies("/api/v1/pos/ar/sync").back(), Json::parse(R"({"changes":[{"name":"x","uid":"t1"}],"since":0})"));
}

}  // namespace
}  // namespace morvika::pos
