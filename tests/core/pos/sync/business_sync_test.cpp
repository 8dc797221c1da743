/*
 * Checks the exchange of the device's business list with the cloud: when the list is posted, what
 * the returned list may change locally, and how refused numbers become stored conflicts. Each test
 * sets the fake's answer, runs sync_businesses and then reads the tables, the meta keys and the
 * log. The calls of a test depend on each other through the stored signature, the throttle time
 * and whether the device has had a readable answer before. The clock moves only when a test
 * advances it.
 */
#include "pos/sync/business_sync.hpp"

#include <gtest/gtest.h>

#include "core/pos/sync/sync_fixture.hpp"
#include "pos/business/conflicts.hpp"
#include "support/log_capture.hpp"
#include "support/staff_fixture.hpp"

namespace morvika::pos {
namespace {

using testing::CannedResponse;

constexpr std::string_view kPath = "/api/v1/pos/businesses/sync";

class BusinessSync : public testing::SyncFixture {
 protected:
  BusinessSync() {
    // A fixed uid lets the expected bodies and signatures be written out in full.
    EXPECT_TRUE(store.lock()->exec("UPDATE businesses SET uid = 'u-1' WHERE id = 1"));
    cloud.on("POST", std::string(kPath), CannedResponse{200, "{}"});
  }
  std::string sync() {
    auto done = sync_businesses(shared(), config);
    return done ? "ok" : "error: " + done.error().chain();
  }
  // The new answer is seen only if the list is posted. With an unchanged list inside the throttle
  // minute the cloud is not asked, so a test sets businesses_pulled_at to "0" first.
  std::string answering(int status, std::string body) {
    cloud.on("POST", std::string(kPath), CannedResponse{status, std::move(body)});
    return sync();
  }
  // ?1 is bound to both id and sort_order, so business 2 also sorts at 2. A failed ASSERT returns
  // from this helper only; the test itself goes on.
  void add_business(std::int64_t id, std::string_view uid, std::string_view name) {
    ASSERT_TRUE(
        store.lock()->run("INSERT INTO businesses(id, uid, name, short_code, color, sort_order, updated_at) "
                          "VALUES(?1, ?2, ?3, 'K', '#111111', ?1, '2025-01-01T00:00:00+00:00')",
                          id, uid, name));
  }
  // id:uid:name:short_code:color:active:sort_order of every business.
  std::string businesses() {
    return store.lock()
        ->query_value<std::string>(
            "SELECT group_concat(row, ' | ') FROM (SELECT id || ':' || uid || ':' || name || ':' || short_code || ':' "
            "|| color || ':' || is_active || ':' || sort_order AS row FROM businesses ORDER BY id)")
        .value()
        .value_or("");
  }
  // Counts every request the fake received, whatever its path.
  size_t posts() { return cloud.requests().size(); }
  std::int64_t audit_rows() {
    return store.lock()
        ->query_value<std::int64_t>("SELECT COUNT(*) FROM pos_audit_log WHERE action = 'business_conflict_detected'")
        .value()
        .value_or(0);
  }

  testing::ScopedClock clock{testing::test_instant()};
};

TEST_F(BusinessSync, AnUnchangedListGoesOutAgainAtMostOnceAMinute) {
  EXPECT_EQ(sync(), "ok");
  ASSERT_EQ(posts(), 1u);
  EXPECT_EQ(cloud.requests()[0].body,
            R"({"businesses":[{"color":"#C2612D","device_local_id":1,"is_active":true,"name":"İşletme 1",)"
            R"("short_code":"A","uid":"u-1"}]})");
  // The signature joins uid, number, name, short code, color and active flag; a difference in it
  // is what makes a list count as changed.
  EXPECT_EQ(meta("businesses_pushed_sig"), "u-1:1:İşletme 1:A:#C2612D:1");

  // The clock has not moved since the first post, yet the second goes out, so sending a changed
  // list does not start the minute. The second post does: at 59 seconds nothing goes, at 60 the
  // list is due.
  struct Step {
    std::string what;
    std::function<void()> before;
    size_t posts_after;
  } steps[] = {
      {"the first unchanged list is due at once", [] {}, 2},
      {"within the minute nothing goes", [&] { clock.advance(std::chrono::seconds(59)); }, 2},
      {"a minute on it goes again", [&] { clock.advance(std::chrono::seconds(1)); }, 3},
      {"\"0\" forces it", [&] { set_meta("businesses_pulled_at", "0"); }, 4},
      {"a changed list goes whatever the throttle",
       [&] { ASSERT_TRUE(store.lock()->exec("UPDATE businesses SET color = '#000000'")); }, 5},
  };
  for (const auto& s : steps) {
    s.before();
    EXPECT_EQ(sync(), "ok") << s.what;
    EXPECT_EQ(posts(), s.posts_after) << s.what;
  }
  // 59 + 1 seconds after the start; the forced post has replaced the "0" with the time of that
  // same moment.
  EXPECT_EQ(meta("businesses_pulled_at"),
            std::to_string(std::chrono::duration_cast<std::chrono::seconds>(
                               (testing::test_instant() + std::chrono::seconds(60)).time_since_epoch())
                               .count()));
}

TEST_F(BusinessSync, TheCloudsListIsAppliedAndRekeysOnlyAVirginDevice) {
  // Number 2 belongs to uid A here and to uid B in the answer, which is the clash the test is
  // about.
  add_business(2, "A", "Kafe");
  const std::string answer =
      R"({"businesses":[
        {"uid":"B","device_local_id":2,"name":" Bar ","short_code":" BR ","color":"#222222","is_active":false},
        {"uid":"u-1","device_local_id":9,"name":"Ana Salon","short_code":"AS"},
        {"uid":"C","device_local_id":4,"name":"Fırın","short_code":"F"},
        {"uid":"D","device_local_id":5,"name":"Boş","short_code":" "},
        {"uid":"E","device_local_id":6,"name":"  ","short_code":"E"},
        {"uid":"F","device_local_id":0,"name":"Sıfır","short_code":"S"},
        {"uid":"","device_local_id":7,"name":"Kimliksiz","short_code":"K"}]})";
  testing::ScopedLogCapture logs;
  EXPECT_EQ(answering(200, answer), "ok");
  // u-1 is matched by uid and keeps number 1 although the answer says 9. Names and codes are
  // trimmed, a missing color becomes #888888 and a missing is_active counts as active. The entries
  // with a blank name or code, number 0 or no uid are left out.
  EXPECT_EQ(businesses(), "1:u-1:Ana Salon:AS:#888888:1:0 | 2:B:Bar:BR:#222222:0:2 | 4:C:Fırın:F:#888888:1:4");

  // Once the device has exchanged its list, a number it holds under another uid stays its own.
  ASSERT_TRUE(store.lock()->exec("UPDATE businesses SET uid = 'A', name = 'Kafe' WHERE id = 2"));
  // The same clash again, but the device has had a readable answer by now: business 2 keeps uid A
  // and its name, and a warning is logged.
  EXPECT_EQ(answering(200, R"({"businesses":[{"uid":"B","device_local_id":2,"name":"Bar","short_code":"BR"}]})"), "ok");
  EXPECT_EQ(businesses(), "1:u-1:Ana Salon:AS:#888888:1:0 | 2:A:Kafe:BR:#222222:0:2 | 4:C:Fırın:F:#888888:1:4");
  EXPECT_EQ(logs.count_containing("isletme numarasi yerelde BASKA bir kimlige ait"), 1u);
}

TEST_F(BusinessSync, NumbersTheCloudRefusesBecomeConflictsOnce) {
  add_business(3, "u-3", "Bar");
  // Number 3 is held by a local business and 7 by none, so the second conflict has to make up its
  // name from the number.
  const std::string taken = R"({"skipped":[{"reason":"device_local_id_taken","device_local_id":3},)"
                            R"({"reason":"device_local_id_taken","device_local_id":7}]})";
  testing::ScopedLogCapture logs;
  EXPECT_EQ(answering(200, taken), "ok");
  auto conflicts = business_conflicts_load(*store.lock());
  ASSERT_EQ(conflicts.size(), 2u);
  EXPECT_EQ(conflicts[0], (BusinessConflict{3, "Bar", "2025-03-07T11:05:00+00:00",
                                            "başka bir cihaz aynı tenant'ta 3 numaralı işletmeyi zaten tutuyor"}));
  EXPECT_EQ(conflicts[1].name, "İşletme #7");
  EXPECT_EQ(audit_rows(), 2);
  // One log line covers both numbers, while the audit log gets a row for each.
  EXPECT_EQ(logs.count_containing("NUMARA CAKISMASI"), 1u);

  set_meta("businesses_pulled_at", "0");
  // Five minutes on, a conflict detected afresh would carry 11:10. Equality with the first load
  // shows that the original 11:05 is kept, and no audit rows are added.
  clock.advance(std::chrono::minutes(5));
  EXPECT_EQ(answering(200, taken), "ok");
  EXPECT_EQ(business_conflicts_load(*store.lock()), conflicts);
  EXPECT_EQ(audit_rows(), 2);

  set_meta("businesses_pulled_at", "0");
  // A readable answer that no longer lists the numbers as taken clears both conflicts.
  // name_missing is only logged.
  EXPECT_EQ(answering(200, R"({"skipped":[{"reason":"name_missing","device_local_id":3}]})"), "ok");
  EXPECT_TRUE(business_conflicts_load(*store.lock()).empty());
  EXPECT_EQ(logs.count_containing("bulut panelinde bu isletmeler adsiz gorunur"), 1u);
}

TEST_F(BusinessSync, OnlyAReadableAnswerChangesTheConflictsAndTheSignature) {
  // Stored beforehand so that an answer which wrongly cleared the conflicts would be noticed.
  set_meta("business_conflict_json",
           R"([{"device_local_id":3,"name":"Bar","detected_at":"2025-03-01T10:00:00+00:00","message":"m"}])");
  struct Case {
    int status;
    std::string body, outcome;
  } cases[] = {
      {404, "{}", "ok"},
      {500, "{}", "error: isletme senkron hatasi: HTTP 500"},
      {200, "<html>bakım</html>", ""},
      {200, "", ""},
  };
  for (const auto& c : cases) {
    std::string got = answering(c.status, c.body);
    // An empty outcome stands for a parse failure, whose exact text is not pinned.
    if (c.outcome.empty()) {
      EXPECT_TRUE(got.starts_with("error: ")) << c.body << ": " << got;
    } else {
      EXPECT_EQ(got, c.outcome);
    }
    EXPECT_EQ(meta("businesses_pushed_sig"), "(none)") << c.body;
    EXPECT_EQ(business_conflicts_load(*store.lock()).size(), 1u) << c.body;
  }
  // The clock stood still throughout, so none of these four answers started the throttle minute.
  EXPECT_EQ(posts(), 4u);
  // Still virgin: the first readable answer may re-key.
  add_business(2, "A", "Kafe");
  EXPECT_EQ(answering(200, R"({"businesses":[{"uid":"B","device_local_id":2,"name":"Bar","short_code":"BR"}]})"), "ok");
  EXPECT_TRUE(businesses().find("2:B:Bar:BR") != std::string::npos) << businesses();
  EXPECT_TRUE(business_conflicts_load(*store.lock()).empty());

  // The cycle counts a failed exchange against the device being online.
  cloud.on("POST", std::string(kPath), CannedResponse{502, ""});
  // The cycle itself still succeeds; the failed exchange shows only in the meta keys.
  ASSERT_TRUE(run_sync_cycle(shared(), config).has_value());
  EXPECT_EQ(meta("sync_online"), "0");
  EXPECT_EQ(meta("last_error"), "isletme senkron hatasi: HTTP 502");
}

}  // namespace
}  // namespace morvika::pos
