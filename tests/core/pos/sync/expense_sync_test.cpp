#include "pos/sync/expense_sync.hpp"

#include <gtest/gtest.h>

#include "core/pos/sync/sync_fixture.hpp"
#include "support/log_capture.hpp"
#include "support/staff_fixture.hpp"
#include "util/timestamp.hpp"

namespace morvika::pos {
namespace {

using testing::CannedResponse;

constexpr std::string_view kPath = "/api/v1/pos/expenses/sync";

// 2026-02-01T08:00:00Z plus `seconds`, in the store form.
std::string at(std::int64_t seconds) {
  return format_store(*parse_rfc3339("2026-02-01T08:00:00Z") + std::chrono::seconds(seconds));
}

class ExpenseSync : public testing::SyncFixture {
 protected:
  ExpenseSync() { cloud.on("POST", std::string(kPath), CannedResponse{200, R"({"ok":true})"}); }

  // Expenses e-1 .. e-n, each a second after the one before.
  void add_expenses(int n) {
    auto db = store.lock();
    for (int i = 0; i < n; ++i) {
      std::int64_t next =
          db->query_value<std::int64_t>("SELECT COALESCE(MAX(local_id), 0) + 1 FROM expenses").value().value();
      ASSERT_TRUE(
          db->run("INSERT INTO expenses(uid, supplier, category, amount_cents, payment_method, created_at) "
                  "VALUES('e-' || ?1, 'Manav', 'mutfak', 1000, 'nakit', ?2)",
                  next, at(next)));
    }
  }
  void edit(std::int64_t local_id, std::int64_t seconds, std::string_view supplier = "Kasap") {
    ASSERT_TRUE(store.lock()->run("UPDATE expenses SET supplier = ?2, updated_at = ?3 WHERE local_id = ?1", local_id,
                                  supplier, at(seconds)));
  }
  std::string sync() {
    auto done = sync_expenses(shared(), config);
    return done ? "ok" : "error: " + done.error().chain();
  }
  // The uids of the last request, or "-" when this sync sent none.
  std::vector<std::string> sync_sent() {
    size_t before = cloud.requests().size();
    EXPECT_EQ(sync(), "ok");
    auto requests = cloud.requests();
    if (requests.size() == before) return {"-"};
    std::vector<std::string> uids;
    Json body = Json::parse(requests.back().body);
    for (const Json& item : body["expenses"]) uids.push_back(item["uid"]);
    return uids;
  }
  Json last_body() { return Json::parse(cloud.requests().back().body); }

  testing::ScopedClock clock{*parse_rfc3339("2026-03-01T12:00:00Z")};
};

TEST_F(ExpenseSync, RowsGoAHundredAtATimeAndEachOnce) {
  add_expenses(250);
  std::vector<size_t> sizes;
  for (int cycle = 0; cycle < 3; ++cycle) sizes.push_back(sync_sent().size());
  EXPECT_EQ(sizes, (std::vector<size_t>{100, 100, 50}));
  EXPECT_EQ(sync_sent(), std::vector<std::string>{"-"});
  EXPECT_EQ(meta("expenses_pushed_id"), "250");
  EXPECT_EQ(meta("expenses_last_pushed_at"), at(250));

  // An edit goes out again with its new values; a deletion travels as a row with deleted_at.
  edit(7, 400, "Balıkçı");
  ASSERT_TRUE(store.lock()->run("UPDATE expenses SET deleted_at = ?1, updated_at = ?1 WHERE local_id = 9", at(401)));
  EXPECT_EQ(sync_sent(), (std::vector<std::string>{"e-7", "e-9"}));
  EXPECT_EQ(last_body()["expenses"][0]["supplier"], "Balıkçı");
  EXPECT_EQ(last_body()["expenses"][1]["deleted_at"], at(401));
  EXPECT_EQ(sync_sent(), std::vector<std::string>{"-"});
}

TEST_F(ExpenseSync, AnItemCarriesTheRowAndItsDayInTheTenantsZone) {
  ASSERT_TRUE(store.lock()->exec(
      "INSERT INTO staff(id, name, pin_hash, created_at) VALUES(4, 'Ayşe', 'x', '2026-01-01T00:00:00+00:00');"
      "INSERT INTO expenses(uid, business_id, supplier, invoice_no, category, amount_cents, vat_cents, "
      "payment_method, from_drawer, staff_id, note, created_at, paid_to) VALUES('g-1', 2, 'Manav', 'F-12', 'mutfak', "
      "12550, 1255, 'nakit', 1, 4, 'domates', '2026-01-01T22:30:00+00:00', 'Ali');"
      "INSERT INTO expenses(uid, supplier, category, amount_cents, payment_method, created_at) "
      "VALUES('g-2', 'Su', 'diger', 100, 'kart', 'dün akşam')"));
  // In the order of their change time: an unreadable one sorts after the readable ones.
  EXPECT_EQ(sync_sent(), (std::vector<std::string>{"g-1", "g-2"}));
  EXPECT_EQ(last_body()["expenses"][0],
            Json::parse(R"({"uid":"g-1","business_id":2,"supplier":"Manav","invoice_no":"F-12","category":"mutfak",)"
                        R"("amount_cents":12550,"vat_cents":1255,"payment_method":"nakit","from_drawer":true,)"
                        R"("note":"domates","occurred_at":"2026-01-01T22:30:00+00:00","day":"2026-01-02",)"
                        R"("deleted_at":null,"staff_name":"Ayşe","paid_to":"Ali"})"));
  // A time that cannot be read gives today's date there.
  EXPECT_EQ(last_body()["expenses"][1]["day"], "2026-03-01");
  EXPECT_EQ(last_body()["expenses"][1]["staff_name"], nullptr);
}

TEST_F(ExpenseSync, ARefusedRowWaitsADayUnlessItChanges) {
  add_expenses(3);
  cloud.on("POST", std::string(kPath), CannedResponse{200, R"({"skipped":[{"uid":"e-2","reason":"tutar hatali"}]})"});
  testing::ScopedLogCapture logs;
  EXPECT_EQ(sync_sent().size(), 3u);
  EXPECT_EQ(logs.count_containing("gider senkronu: kayıt sunucuda reddedildi (yeniden denenecek)"), 1u);
  EXPECT_EQ(meta("expenses_skipped_uids"), R"([{"uid":"e-2","last_attempt_at":"2026-03-01T12:00:00+00:00"}])");

  cloud.on("POST", std::string(kPath), CannedResponse{200, "{}"});
  clock.advance(std::chrono::hours(23));
  EXPECT_EQ(sync_sent(), std::vector<std::string>{"-"});
  clock.advance(std::chrono::hours(2));
  EXPECT_EQ(sync_sent(), std::vector<std::string>{"e-2"});
  EXPECT_EQ(logs.count_containing("daha once reddedilen kayit(lar) artik kabul edildi"), 1u);
  EXPECT_EQ(meta("expenses_skipped_uids"), "[]");

  // A refused row that is edited goes again at once, without waiting for its day.
  cloud.on("POST", std::string(kPath), CannedResponse{200, R"({"skipped":[{"uid":"e-3"}]})"});
  edit(3, 100000);
  EXPECT_EQ(sync_sent(), std::vector<std::string>{"e-3"});
  EXPECT_EQ(meta("expenses_skipped_uids"), R"([{"uid":"e-3","last_attempt_at":"2026-03-02T13:00:00+00:00"}])");
  edit(3, 100001);
  EXPECT_EQ(sync_sent(), std::vector<std::string>{"e-3"});
}

TEST_F(ExpenseSync, AListedUidThatIsGoneIsDroppedWithTheNextExchange) {
  set_meta("expenses_skipped_uids",
           R"([{"uid":"silindi","last_attempt_at":"2026-02-01T00:00:00+00:00"},{"uid":"e-1","last_attempt_at":null}])");
  add_expenses(1);
  EXPECT_EQ(sync_sent(), std::vector<std::string>{"e-1"});
  EXPECT_EQ(meta("expenses_skipped_uids"), "[]");
}

TEST_F(ExpenseSync, ARefusedExchangeStoresNothing) {
  add_expenses(2);
  cloud.on("POST", std::string(kPath), CannedResponse{500, ""});
  EXPECT_EQ(sync(), "error: gider senkronu HTTP 500 Internal Server Error");
  EXPECT_EQ(meta("expenses_pushed_id"), "(none)");
  cloud.on("POST", std::string(kPath), CannedResponse{404, ""});
  EXPECT_EQ(sync(), "error: gider senkronu HTTP 404 Not Found");
  // A captive portal's page in the cloud's place, or a body cut off, took nothing either.
  for (std::string body : {"<html><body>Giriş yapın</body></html>", R"({"skipped":[{"uid":"e-1")"}) {
    cloud.on("POST", std::string(kPath), CannedResponse{200, body, "text/html"});
    EXPECT_EQ(sync(), "error: bulut yanıtı okunamadı (geçerli JSON değil)") << body;
    EXPECT_EQ(meta("expenses_pushed_id"), "(none)");
    EXPECT_EQ(meta("expenses_skipped_uids"), "(none)");
  }
  // An empty answer refuses nothing.
  cloud.on("POST", std::string(kPath), CannedResponse{200, ""});
  EXPECT_EQ(sync_sent(), (std::vector<std::string>{"e-1", "e-2"}));
  EXPECT_EQ(meta("expenses_pushed_id"), "2");
  EXPECT_EQ(meta("expenses_skipped_uids"), "[]");
}

// More edited rows than one exchange takes: none of the edits may be passed over by the change cursor.
TEST_F(ExpenseSync, EditsBeyondAFullBatchAllReachTheCloud) {
  add_expenses(101);
  ASSERT_EQ(sync_sent().size(), 100u);
  ASSERT_EQ(sync_sent(), std::vector<std::string>{"e-101"});
  // The newest row is edited first, then every older one: the old rows fill a batch of their own.
  edit(101, 1000);
  for (int id = 1; id <= 100; ++id) edit(id, 2000 + id);
  auto first = sync_sent();
  ASSERT_EQ(first.size(), 100u);
  EXPECT_EQ(first.front(), "e-101");
  EXPECT_EQ(sync_sent(), std::vector<std::string>{"e-100"});
  EXPECT_EQ(sync_sent(), std::vector<std::string>{"-"});
}

}  // namespace
}  // namespace morvika::pos
