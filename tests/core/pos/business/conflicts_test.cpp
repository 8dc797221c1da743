/*
 * Tests for the record of business numbers that the server reports as taken by another device. The
 * record is JSON text under one key of the meta table: business_conflicts_record rebuilds it from
 * a server answer, business_conflicts_load reads it back, and ensure_business_not_conflicted
 * refuses a business listed in it. Each new conflict also leaves an audit row. The tests hold the
 * clock fixed and compare the stored text itself, so they notice needless rewrites as well as
 * wrong content.
 */
#include "pos/business/conflicts.hpp"

#include <gtest/gtest.h>

#include "pos/store/meta.hpp"
#include "support/log_capture.hpp"
#include "support/staff_fixture.hpp"
#include "support/test_store.hpp"

namespace morvika::pos {
namespace {

// Its detection time is earlier than the fixture's clock, so a record that was kept can be told
// from one detected anew.
constexpr std::string_view kRecordOfTwo =
    R"([{"device_local_id":2,"name":"Bar","detected_at":"2025-03-01T10:00:00+00:00",)"
    R"("message":"başka bir cihaz aynı tenant'ta 2 numaralı işletmeyi zaten tutuyor"}])";

// Builds a server answer with one skipped entry for each number. Repeated numbers stay repeated,
// and an empty list gives an answer without conflicts.
Json taken(std::vector<std::int64_t> numbers) {
  Json skipped = Json::array();
  for (auto n : numbers) skipped.push_back({{"device_local_id", n}, {"reason", "device_local_id_taken"}});
  return Json{{"businesses", Json::array()}, {"skipped", skipped}};
}

class BusinessConflicts : public ::testing::Test {
 protected:
  // Businesses 2 and 3 join the business 1 of a fresh store; a number such as 9 has no row.
  BusinessConflicts() {
    EXPECT_TRUE(
        store.lock()->exec("INSERT INTO businesses(id, name, short_code, color, sort_order, updated_at) VALUES "
                           "(2, 'Bar', 'B', '#111111', 1, '2025-01-01T00:00:00+00:00'), "
                           "(3, 'Fırın', 'F', '#222222', 2, '2025-01-01T00:00:00+00:00')"));
  }
  // This helper and those below hold the store's lock for one statement only. A test that keeps a
  // lock of its own must release it before calling them, hence the inner blocks in the tests.
  void store_record(std::string_view text) { ASSERT_TRUE(meta_set(*store.lock(), kBusinessConflictKey, text)); }
  std::optional<std::string> stored() { return meta_get(*store.lock(), kBusinessConflictKey); }
  std::vector<BusinessConflict> load() { return business_conflicts_load(*store.lock()); }
  Status record(const Json& answer) { return business_conflicts_record(*store.lock(), answer); }
  // Counts by action, so audit rows of other kinds do not disturb the number. The first value()
  // unwraps the result of the query, the second the optional value.
  std::int64_t audit_rows() {
    return store.lock()
        ->query_value<std::int64_t>("SELECT COUNT(*) FROM pos_audit_log WHERE action = 'business_conflict_detected'")
        .value()
        .value();
  }

  // Declared before the store, so it is set when the store is built and outlives it.
  testing::ScopedClock clock{testing::test_instant()};
  testing::TestStore store;
};

TEST_F(BusinessConflicts, ADamagedRecordCountsAsNoConflict) {
  EXPECT_TRUE(load().empty());
  // The record is read strictly and as a whole: a missing field, an id as text or as 2.0, a
  // repeated key or anything after the array makes it count as empty. Only an unknown extra field
  // is tolerated.
  struct Case {
    std::string text;
    std::size_t records;
  } cases[] = {
      {"[]", 0},
      {std::string(kRecordOfTwo), 1},
      {R"([{"device_local_id":2,"name":"Bar","detected_at":"t","message":"m","extra":true}])", 1},
      {R"([{"device_local_id":2,"name":"Bar","message":"m"}])", 0},
      {R"([{"device_local_id":"2","name":"Bar","detected_at":"t","message":"m"}])", 0},
      {R"([{"device_local_id":2.0,"name":"Bar","detected_at":"t","message":"m"}])", 0},
      {R"([{"device_local_id":2,"name":"Bar","detected_at":"t","message":"m","name":"Bar"}])", 0},
      {std::string(kRecordOfTwo) + " []", 0},
      {R"({"device_local_id":2,"name":"Bar","detected_at":"t","message":"m"})", 0},
      {"[{", 0},
      {"", 0},
      {"null", 0},
  };
  for (const auto& c : cases) {
    store_record(c.text);
    EXPECT_EQ(load().size(), c.records) << c.text;
    auto db = store.lock();
    // A damaged record must not lock a business, so the check passes exactly when no record was
    // read.
    EXPECT_EQ(ensure_business_not_conflicted(*db, 2).has_value(), c.records == 0) << c.text;
  }
}

TEST_F(BusinessConflicts, ALockedBusinessRefusesWithTheFullText) {
  store_record(kRecordOfTwo);
  auto db = store.lock();
  auto refused = ensure_business_not_conflicted(*db, 2);
  ASSERT_FALSE(refused);
  // The refusal ends with the message stored in the record, so the text written at detection
  // reaches the user unchanged.
  EXPECT_EQ(refused.error().chain(),
            "POS_ERR:BUSINESS_CONFLICT:Bar işletmesi (2) numara çakışması nedeniyle KİLİTLİ — bu cihazın satışları "
            "buluta YAZILMAYABİLİR. Ayarlar > İşletmeler'den \"Çakışmayı Çöz\" ile yeniden kontrol edin ya da "
            "teknik desteği arayın: başka bir cihaz aynı tenant'ta 2 numaralı işletmeyi zaten tutuyor");
  // The lock holds for the listed number only; the other businesses go on working.
  EXPECT_TRUE(ensure_business_not_conflicted(*db, 1));
  EXPECT_TRUE(ensure_business_not_conflicted(*db, 3));
}

TEST_F(BusinessConflicts, AReportedNumberKeepsItsFirstDetectionAndOneAuditRow) {
  // 9 has no row in businesses, so its name is made up from the number, and it is recorded and
  // audited like 2.
  ASSERT_TRUE(record(taken({2, 9})));
  std::string first = stored().value();
  EXPECT_EQ(first, R"([{"device_local_id":2,"name":"Bar","detected_at":"2025-03-07T11:05:00+00:00",)"
                   R"("message":"başka bir cihaz aynı tenant'ta 2 numaralı işletmeyi zaten tutuyor"},)"
                   R"({"device_local_id":9,"name":"İşletme #9","detected_at":"2025-03-07T11:05:00+00:00",)"
                   R"("message":"başka bir cihaz aynı tenant'ta 9 numaralı işletmeyi zaten tutuyor"}])");
  EXPECT_EQ(audit_rows(), 2);
  {
    auto db = store.lock();
    auto audit = db->query(
                       "SELECT entity_id, new_value, reason FROM pos_audit_log "
                       "WHERE action = 'business_conflict_detected' AND ref IS NULL AND old_value IS NULL "
                       "ORDER BY local_id")
                     .value();
    // ORDER BY local_id gives the rows in the order they were written: 2 first, then 9.
    ASSERT_TRUE(audit.step().value());
    EXPECT_EQ((audit.row<std::int64_t, std::string, std::string>()),
              std::make_tuple(std::int64_t{2}, std::string("Bar"),
                              std::string("başka bir cihaz aynı tenant'ta 2 numaralı işletmeyi zaten tutuyor")));
    ASSERT_TRUE(audit.step().value());
    EXPECT_EQ(audit.get_text(1), "İşletme #9");
  }

  // A second answer reporting 2 again (and another reason for 3) keeps 2 as it was and drops 9.
  clock.advance(std::chrono::hours(1));
  // 2 comes twice and must give one record. The two entries for 3 must give none: one has another
  // reason, the other carries its number as text.
  Json again = taken({2, 2});
  again["skipped"].push_back({{"device_local_id", 3}, {"reason", "uid_conflict"}});
  again["skipped"].push_back({{"device_local_id", "3"}, {"reason", "device_local_id_taken"}});
  ASSERT_TRUE(record(again));
  ASSERT_EQ(load().size(), 1u);
  // The clock has moved on by an hour, so an unchanged time shows that the first detection was
  // kept. The audit count stays at 2 because 2 is not new and dropping 9 writes no row.
  EXPECT_EQ(load()[0].detected_at, "2025-03-07T11:05:00+00:00");
  EXPECT_EQ(audit_rows(), 2);

  // Renaming the business refreshes the name only.
  ASSERT_TRUE(store.lock()->exec("UPDATE businesses SET name = 'Kokteyl Bar' WHERE id = 2"));
  ASSERT_TRUE(record(taken({2})));
  EXPECT_EQ(load()[0].name, "Kokteyl Bar");
  EXPECT_EQ(load()[0].detected_at, "2025-03-07T11:05:00+00:00");
  EXPECT_EQ(audit_rows(), 2);

  // An answer without the reason clears every conflict.
  ASSERT_TRUE(record(Json{{"businesses", Json::array()}}));
  EXPECT_EQ(stored(), "[]");
}

TEST_F(BusinessConflicts, TheRecordIsStoredOnlyWhenItChanges) {
  // The same content in another layout stays as it is written when nothing changed.
  std::string spaced = R"([ {"device_local_id": 2, "name": "Bar", "detected_at": "2025-03-01T10:00:00+00:00",)"
                       R"( "message": "başka bir cihaz aynı tenant'ta 2 numaralı işletmeyi zaten tutuyor"} ])";
  // Records are compared by content, not by text. Writing this one again would lose the extra
  // blanks, so finding them afterwards proves that nothing was stored.
  store_record(spaced);
  ASSERT_TRUE(record(taken({2})));
  EXPECT_EQ(stored(), spaced);
  // Damaged text reads as no conflict and the answer brings none either, so nothing has changed
  // and the text is left alone.
  store_record("bozuk");
  ASSERT_TRUE(record(taken({})));
  EXPECT_EQ(stored(), "bozuk");
  // With no key and no conflict the key must not be created, not even with an empty array.
  ASSERT_TRUE(store.lock()->exec("DELETE FROM meta WHERE key = 'business_conflict_json'"));
  ASSERT_TRUE(record(Json::object()));
  EXPECT_EQ(stored(), std::nullopt);
}

TEST_F(BusinessConflicts, AnUnreadableNameTouchesNothingAndAFailedStoreIsLogged) {
  store_record(kRecordOfTwo);
  // Without the table the name of 3 cannot be looked up. The call must fail before it changes the
  // record of 2 or writes an audit row.
  ASSERT_TRUE(store.lock()->exec("ALTER TABLE businesses RENAME TO eski_isletmeler"));
  auto failed = record(taken({3}));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "no such table: businesses");
  EXPECT_EQ(stored(), std::string(kRecordOfTwo));
  EXPECT_EQ(audit_rows(), 0);
  ASSERT_TRUE(store.lock()->exec("ALTER TABLE eski_isletmeler RENAME TO businesses"));

  testing::ScopedLogCapture logs;
  // The key already exists, so storing the new record has to update its row, which the trigger
  // aborts.
  ASSERT_TRUE(store.lock()->exec(
      "CREATE TRIGGER meta_kilitli BEFORE UPDATE ON meta BEGIN SELECT RAISE(ABORT, 'meta kilitli'); END"));
  // The failed store is only logged as a warning: the caller still gets success, and the old
  // record remains.
  EXPECT_TRUE(record(taken({3})));
  EXPECT_EQ(stored(), std::string(kRecordOfTwo));
  EXPECT_EQ(logs.messages(log::Level::warn),
            std::vector<std::string>{"isletme numarasi cakisma durumu guncellenemedi: meta kilitli"});
}

}  // namespace
}  // namespace morvika::pos
