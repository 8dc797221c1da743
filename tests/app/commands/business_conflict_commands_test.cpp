/*
 * Tests reading and resolving business conflicts, with a real HTTP request to a fake cloud.
 * Resolving first sets the pulled-at mark to "0", then runs the sync held in the context, and
 * answers with the conflict list stored afterwards. A failed sync only logs a warning and leaves
 * the list as it was; a failed reset of the mark is an error. The fixture seeds one conflict and
 * installs push_businesses as the sync.
 */
#include <gtest/gtest.h>

#include "app/command_fixture.hpp"
#include "commands/common.hpp"
#include "fakes/fake_cloud.hpp"
#include "pos/business/business.hpp"
#include "pos/business/conflicts.hpp"
#include "pos/store/meta.hpp"
#include "support/log_capture.hpp"
#include "util/http.hpp"

namespace morvika::app {
namespace {

constexpr std::string_view kSyncPath = "/api/v1/pos/businesses/sync";
// Compared as text, so key order and spacing matter as well as the values.
constexpr std::string_view kRecordOfTwo =
    R"([{"device_local_id":2,"name":"Bar","detected_at":"2025-03-01T10:00:00+00:00",)"
    R"("message":"başka bir cihaz aynı tenant'ta 2 numaralı işletmeyi zaten tutuyor"}])";
constexpr std::string_view kResolveFailed = "cakisma cozumu icin senkron denemesi basarisiz: ";

// A business sync as the cloud sync runs it: push the list over HTTP, then record what the cloud refused.
// It takes the database lock itself, for its reads and for its write.
Status push_businesses(db::SharedDb& shared, const config::Config& config) {
  Json list = Json::array();
  {
    // The lock ends with this block, so the database is not held while the request waits, which
    // can take up to 15 seconds.
    auto db = shared.lock();
    for (const pos::Business& b : TRY(pos::business_list(*db)))
      list.push_back({{"uid", b.uid}, {"device_local_id", b.id}, {"name", b.name}, {"is_active", b.is_active}});
  }
  HttpRequest request;
  request.method = "POST";
  request.url = join_url(config.api_base, kSyncPath);
  request.timeout = std::chrono::seconds(15);
  request.bearer(config.device_token).json(Json{{"businesses", list}});
  HttpResponse response = TRY(make_http_client()->send(request));
  // This text becomes the reason in the resolve warning; the "cloud refuses" case expects "HTTP
  // 404".
  if (!response.ok()) return fail("HTTP {}", response.status);
  Json answer = TRY(parse_json(response.body));
  auto db = shared.lock();
  return pos::business_conflicts_record(*db, answer);
}

class BusinessConflictCommands : public testing::CommandFixture {
 protected:
  // Uses EXPECT because googletest's ASSERT macros can't be used in a constructor. Business 2 is
  // the one the stored conflict names, and the pulled-at mark starts non-zero so that a reset to
  // "0" is visible.
  BusinessConflictCommands() {
    EXPECT_TRUE(
        lock()->exec("INSERT INTO businesses(id, name, short_code, color, sort_order, updated_at) "
                     "VALUES(2, 'Bar', 'B', '#111111', 1, '2025-01-01T00:00:00+00:00')"));
    EXPECT_TRUE(pos::meta_set(*lock(), pos::kBusinessConflictKey, kRecordOfTwo));
    EXPECT_TRUE(pos::meta_set(*lock(), pos::kBusinessesPulledAtKey, "1741345500"));
    ctx.sync_businesses = push_businesses;
  }
  void pair(std::string api_base) {
    config::Config c = default_agent_config();
    c.api_base = std::move(api_base);
    c.device_token = "cihaz-anahtari";
    ctx.agent->replace_config(c);
  }
  std::optional<std::string> meta(std::string_view key) { return pos::meta_get(*lock(), key); }

  testing::FakeCloud cloud;
};

TEST_F(BusinessConflictCommands, StatusAnswersTheStoredConflicts) {
  EXPECT_EQ(call("pos_business_conflict_status"), kRecordOfTwo);
  ASSERT_TRUE(lock()->exec("DELETE FROM meta WHERE key = 'business_conflict_json'"));
  // With no stored row the answer is an empty list, not null or an error.
  EXPECT_EQ(call("pos_business_conflict_status"), "[]");
}

TEST_F(BusinessConflictCommands, ResolveAsksTheCloudAgainAndAnswersWhatItLeft) {
  pair(cloud.base_url());
  cloud.on("POST", std::string(kSyncPath),
           testing::CannedResponse{
               200, R"({"businesses":[],"skipped":[{"device_local_id":2,"reason":"device_local_id_taken"}]})"});
  // The cloud sends only the id and a reason, yet the text is unchanged: the name comes from local
  // data and detected_at keeps its first value although the conflict was reported again.
  EXPECT_EQ(call("pos_business_conflict_resolve"), kRecordOfTwo);
  EXPECT_EQ(meta(pos::kBusinessesPulledAtKey), "0");

  // Replaces the earlier response for the same path. With nothing skipped, the stored conflicts
  // are emptied to "[]".
  cloud.on("POST", std::string(kSyncPath), testing::CannedResponse{200, R"({"businesses":[],"skipped":[]})"});
  EXPECT_EQ(call("pos_business_conflict_resolve"), "[]");
  EXPECT_EQ(meta(pos::kBusinessConflictKey), "[]");
  auto requests = cloud.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].header("Authorization"), "Bearer cihaz-anahtari");
  // The list starts with business 1, so index 1 is business 2.
  EXPECT_EQ(Json::parse(requests[1].body)["businesses"][1]["device_local_id"], 2);
}

TEST_F(BusinessConflictCommands, ResolveWithoutTheCloudLogsAndAnswersTheUnchangedList) {
  // An api_base of nullopt removes the configuration. The reason is empty for "no network", so
  // that case checks only the fixed start of the warning. "cloud refuses" gets its 404 because no
  // response was registered for the path.
  struct Case {
    std::string what;
    std::optional<std::string> api_base;
    bool sync_available;
    std::string reason;
  } cases[] = {
      {"no network", "http://127.0.0.1:1", true, ""},
      {"cloud refuses", cloud.base_url(), true, "HTTP 404"},
      {"no cloud configured", std::nullopt, true, "bulut bağlantısı yapılandırılmamış"},
      {"no business sync", cloud.base_url(), false, "işletme senkronu bu kurulumda yok"},
  };
  for (const auto& c : cases) {
    if (c.api_base) pair(*c.api_base);
    if (!c.api_base) ctx.agent->replace_config(std::nullopt);
    ctx.sync_businesses = c.sync_available ? SyncCycle(push_businesses) : SyncCycle();
    testing::ScopedLogCapture logs;
    EXPECT_EQ(call("pos_business_conflict_resolve"), kRecordOfTwo) << c.what;
    auto warnings = logs.messages(log::Level::warn);
    // The HTTP layer's own account of a request that got no answer is a line of its own.
    std::erase_if(warnings, [](const std::string& m) { return m.starts_with("ag hatasi ("); });
    ASSERT_EQ(warnings.size(), 1u) << c.what;
    EXPECT_TRUE(warnings[0].starts_with(std::string(kResolveFailed) + c.reason)) << warnings[0];
    EXPECT_EQ(meta(pos::kBusinessesPulledAtKey), "0") << c.what;
    // Restores a non-zero mark, otherwise the next case would find "0" left over from this one.
    EXPECT_TRUE(pos::meta_set(*lock(), pos::kBusinessesPulledAtKey, "1741345500"));
  }
  // Only "cloud refuses" reaches the fake cloud; without a sync function no request is sent, even
  // though a cloud is configured.
  EXPECT_EQ(cloud.requests().size(), 1u);
}

TEST_F(BusinessConflictCommands, ResolveFailsOnlyWhenTheSyncCannotBeMadeDue) {
  pair(cloud.base_url());
  // Resetting the existing pulled-at row is an UPDATE, which this trigger aborts; its message
  // comes back as the command's error.
  ASSERT_TRUE(
      lock()->exec("CREATE TRIGGER meta_kilitli BEFORE UPDATE ON meta BEGIN SELECT RAISE(ABORT, 'meta kilitli'); END"));
  EXPECT_EQ(error("pos_business_conflict_resolve"), "meta kilitli");
  // No request went out, which shows that the mark is reset before the sync runs.
  EXPECT_TRUE(cloud.requests().empty());
}

}  // namespace
}  // namespace morvika::app
