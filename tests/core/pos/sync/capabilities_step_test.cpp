/*
 * Checks the step that asks the cloud what this device may do. Its GET reports the state of the
 * outbox in the query, and the answer is written to meta keys: capability flags, discount method,
 * time zone, clock skew and tenant identity. What an absent value means differs by key: the
 * general flags fall back to granted and the method to gross, while cap_discount, cap_void and the
 * zone keep what was stored. An error or an unreadable body must leave the flags alone.
 */
#include <gtest/gtest.h>

#include "core/pos/sync/sync_fixture.hpp"
#include "pos/store/tenant_tz.hpp"
#include "pos/sync/steps/steps.hpp"
#include "support/log_capture.hpp"
#include "support/staff_fixture.hpp"

namespace morvika::pos {
namespace {

using testing::CannedResponse;

constexpr std::string_view kPath = "/api/v1/pos/capabilities";
// caps() joins the values in this order, and the expected strings depend on it.
constexpr std::string_view kCapKeys[] = {"cap_reports",     "cap_stock",    "cap_menu_edit", "cap_discount_void",
                                         "cap_multi_staff", "cap_discount", "cap_void",      "vat_discount_method"};

class CapabilitiesStep : public testing::SyncFixture {
 protected:
  // The zone is held outside the store, so it would otherwise carry over into later tests.
  ~CapabilitiesStep() override { tenant_tz_clear_for_testing(); }

  std::string answer(int status, std::string body) {
    cloud.on("GET", std::string(kPath), CannedResponse{status, std::move(body)});
    return step_outcome(capabilities_step());
  }
  std::string caps() {
    std::string out;
    for (std::string_view key : kCapKeys) out += std::string(out.empty() ? "" : " ") + meta(key);
    return out;
  }

  testing::ScopedClock clock{testing::test_instant()};
};

TEST_F(CapabilitiesStep, ReportsTheOutboxAndStoresWhatTheCloudGrants) {
  // The answer does not mention cap_discount, so this 0 has to survive it, and cap_void stays
  // unwritten.
  set_meta("cap_discount", "0");
  EXPECT_EQ(answer(200, R"({"data":{"cap_stock":false,"cap_reports":"1"}})"), "ok");
  EXPECT_EQ(caps(), "1 0 1 1 1 0 (none) gross");
  queue("order", 1, "order.create", "{}", 0, "2026-03-07T09:00:00+00:00");
  // With 50 in the fifth argument this row is reported as dead. It still counts as pending, giving
  // 2, and as a stock row it goes under sync_dead_other, not sync_dead.
  queue("stock", 1, "stock.upsert", "{}", 50, "2026-03-08T09:00:00+00:00");
  EXPECT_EQ(answer(200, "{}"), "ok");

  auto requests = cloud.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer cihaz-jetonu-gizli");
  EXPECT_EQ(requests[0].query, "sync_pending=0&sync_dead=0&sync_dead_other=0&sync_oldest_pending_at=");
  // The plus sign of the offset has to be sent as %2B, since a bare one in a query is commonly
  // read as a space.
  EXPECT_EQ(requests[1].query,
            "sync_pending=2&sync_dead=0&sync_dead_other=1&sync_oldest_pending_at=2026-03-07T09%3A00%3A00%2B00%3A00");
}

// What a host the read was redirected to answers is not the tenant's: written, a `{}` from it would switch every
// capability on and the discount method to gross. The same host's own redirect is followed.
TEST_F(CapabilitiesStep, AnAnswerFromAnotherHostWritesNothing) {
  set_meta("cap_discount", "0");
  EXPECT_EQ(answer(200, R"({"cap_stock":false,"cap_reports":false,"vat_discount_method":"net"})"), "ok");
  const std::string granted = caps();
  ASSERT_EQ(granted, "0 0 1 1 1 0 (none) net");

  testing::FakeCloud elsewhere;
  elsewhere.on("GET", std::string(kPath), CannedResponse{200, "{}"});
  cloud.redirect("GET", std::string(kPath), elsewhere, 302);
  EXPECT_EQ(step_outcome(capabilities_step()), "error: bulut okuma isteğini başka bir adrese yönlendirdi (HTTP 302)");
  EXPECT_EQ(caps(), granted);
  EXPECT_TRUE(elsewhere.requests().empty()) << "nothing is asked of the other host";

  cloud.on("GET", std::string(kPath),
           CannedResponse{307, "", "text/plain", {{"Location", "/api/v1/pos/capabilities-v2?x=1"}}});
  // Serves only the redirect target. The values differ from the ones stored above, so the check
  // below proves that this answer was the one written.
  cloud.on("GET", "/api/v1/pos/capabilities-v2", CannedResponse{200, R"({"cap_stock":true,"cap_reports":false})"});
  EXPECT_EQ(step_outcome(capabilities_step()), "ok");
  EXPECT_EQ(caps(), "0 1 1 1 1 0 (none) gross");
}

TEST_F(CapabilitiesStep, ReadsTheDiscountMethodTheZoneAndTheSeparateFlags) {
  struct Case {
    std::string body;
    std::string caps, zone;
  } cases[] = {
      {R"({"vat_discount_method":" NET "})", "1 1 1 1 1 (none) (none) net", "(none)"},
      {R"({"vat_discount_method":"netto","cap_discount":null,"cap_void":false})", "1 1 1 1 1 (none) 0 gross", "(none)"},
      {R"({"data":{"timezone":" Europe/Berlin "},"cap_stock":false})", "1 1 1 1 1 (none) 0 gross", "Europe/Berlin"},
      {R"({"timezone":"Avrupa/Ankara","cap_discount":"0"})", "1 1 1 1 1 0 0 gross", "Europe/Berlin"},
      {R"({"timezone":"","vat_discount_method":1})", "1 1 1 1 1 0 0 gross", "Europe/Berlin"},
  };
  // All cases write to one store, so each starts from the values the one before left. " NET " is
  // trimmed and lowercased, while "netto" and the number 1 fall back to gross. In the third case
  // cap_stock stands beside "data" and is ignored. Avrupa/Ankara is no known zone, so
  // Europe/Berlin stays.
  for (const auto& c : cases) {
    EXPECT_EQ(answer(200, c.body), "ok") << c.body;
    EXPECT_EQ(caps(), c.caps) << c.body;
    EXPECT_EQ(meta("tenant_timezone"), c.zone) << c.body;
  }
  EXPECT_EQ(tenant_tz_get().name(), "Europe/Berlin");
}

TEST_F(CapabilitiesStep, StoresTheClockSkewAndWarnsFromTwoMinutes) {
  struct Case {
    std::string server_time;
    std::string skew;
    size_t warnings;
  } cases[] = {
      {"2025-03-07T11:07:30Z", "150", 1},
      {"2025-03-07T14:03:01+03:00", "-119", 0},
      {"2025-03-07T11:03:29.300Z", "-90", 0},
      {"dun", "-90", 0},
  };
  // The skew is server minus local time, with the local clock at 11:05:00. 11:07:30 gives 150 and
  // a warning; 14:03:01 at +03:00 is 11:03:01, so -119 and none. 11:03:29.300 is 90.7 seconds
  // behind and is cut to -90, which the unreadable last value then leaves in place.
  for (const auto& c : cases) {
    testing::ScopedLogCapture logs;
    EXPECT_EQ(answer(200, R"({"server_time":")" + c.server_time + R"("})"), "ok");
    EXPECT_EQ(meta("clock_skew_seconds"), c.skew) << c.server_time;
    EXPECT_EQ(logs.count_containing("sn sapmış (server-local)"), c.warnings) << c.server_time;
  }
}

TEST_F(CapabilitiesStep, OnlyA404IsQuiet) {
  // The body of a 404 is not read: its cap_stock must not be stored.
  EXPECT_EQ(answer(404, R"({"cap_stock":false})"), "ok");
  EXPECT_EQ(caps(), "(none) (none) (none) (none) (none) (none) (none) (none)");
  EXPECT_EQ(answer(500, ""), "error: capabilities hatasi: HTTP 500");
  EXPECT_TRUE(answer(200, "<html>").starts_with("error: ")) << "a body that is not JSON";
  EXPECT_EQ(caps(), "(none) (none) (none) (none) (none) (none) (none) (none)");

  cloud.on("GET", std::string(kPath), CannedResponse{500, ""});
  ASSERT_TRUE(run_sync_cycle(shared(), config).has_value());
  EXPECT_EQ(meta("last_error"), "capabilities hatasi: HTTP 500");
  // Unlike a failed business exchange, a failure here is recorded without marking the device
  // offline.
  EXPECT_EQ(meta("sync_online"), "1");

  // A blank token counts as none: the step ends well but stores nothing, although the fake would
  // answer.
  config.device_token = " ";
  cloud.on("GET", std::string(kPath), CannedResponse{200, R"({"cap_stock":false})"});
  EXPECT_EQ(step_outcome(capabilities_step()), "ok");
  EXPECT_EQ(meta("cap_stock"), "(none)");
}

TEST_F(CapabilitiesStep, TheTenantGuardSeesEveryAnswer) {
  EXPECT_EQ(answer(200, R"({"tenant_id":"5","tenant_epoch":2,"server_time":"2025-03-07T11:05:10Z"})"), "ok");
  EXPECT_EQ(meta("tenant_id"), "5");
  EXPECT_EQ(meta("tenant_epoch"), "2");
  // Another tenant id under the same epoch is not believed at once. The stored 5 stays, the first
  // of three confirmations is counted, and the step still ends as ok. The id may come as a string
  // or as a number.
  EXPECT_EQ(answer(200, R"({"tenant_id":6,"tenant_epoch":2})"), "ok");
  EXPECT_EQ(meta("tenant_id"), "5");
  EXPECT_EQ(meta("tenant_purge_pending_armed"), "1");
  EXPECT_EQ(meta("last_error"), "işletme kimliği değişti gibi görünüyor — doğrulanıyor (1/3)");
}

}  // namespace
}  // namespace morvika::pos
