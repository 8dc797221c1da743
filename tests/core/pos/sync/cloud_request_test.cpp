#include "pos/sync/cloud_request.hpp"

#include <gtest/gtest.h>

#include "core/pos/sync/sync_fixture.hpp"
#include "support/hostile_tokens.hpp"

namespace morvika::pos {
namespace {

using testing::CannedResponse;

TEST(QueryEncoding, PercentAndFormEncodingKeepOnlyTheirOwnCharacters) {
  struct Case {
    std::string_view text, percent, form;
  } cases[] = {
      {"a b/c", "a%20b%2Fc", "a+b%2Fc"},
      {"Az09-._~", "Az09-._~", "Az09-._%7E"},
      {"*", "%2A", "*"},
      {"2026-12-12T10:00:00+00:00", "2026-12-12T10%3A00%3A00%2B00%3A00", "2026-12-12T10%3A00%3A00%2B00%3A00"},
      {"çay&=", "%C3%A7ay%26%3D", "%C3%A7ay%26%3D"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(percent_encode(c.text), c.percent) << c.text;
    EXPECT_EQ(form_encode({{"k", std::string(c.text)}}), "k=" + std::string(c.form)) << c.text;
  }
  EXPECT_EQ(form_encode({{"sync_pending", "3"}, {"sync_dead", "0"}, {"sync_oldest_pending_at", ""}}),
            "sync_pending=3&sync_dead=0&sync_oldest_pending_at=");
}

class CloudRequest : public testing::SyncFixture {
 protected:
  std::shared_ptr<HttpClient> client = http_client_sync();
};

TEST_F(CloudRequest, RedirectsKeepTheBearerOnlyOnTheSameSchemeHostAndPort) {
  testing::FakeCloud elsewhere;  // same host, another port
  elsewhere.on("POST", "/api/v1/pos/orders", CannedResponse{201, R"({"id":1})"});
  elsewhere.on("GET", "/api/v1/pos/tables", CannedResponse{200, "[]"});
  cloud.redirect("POST", "/api/v1/pos/orders", elsewhere, 307);
  cloud.on("GET", "/eski", CannedResponse{302, "", "text/plain", {{"Location", "/api/v1/pos/tables?x=1"}}});
  cloud.on("GET", "/api/v1/pos/tables", CannedResponse{301, "", "text/plain", {{"Location", elsewhere.base_url() + "/api/v1/pos/tables"}}});

  auto posted = cloud_post(*client, config, "/api/v1/pos/orders", Json{{"b", 1}, {"a", 2}});
  ASSERT_TRUE(posted.has_value()) << posted.error().chain();
  EXPECT_EQ(posted->status, 201);
  auto moved = cloud_get(*client, config, "/eski");
  ASSERT_TRUE(moved.has_value()) << moved.error().chain();
  EXPECT_EQ(moved->status, 200);

  auto here = cloud.requests();
  ASSERT_EQ(here.size(), 3u);
  for (const auto& r : here) EXPECT_EQ(r.header("Authorization"), "Bearer " + std::string(testing::kDeviceToken));
  EXPECT_EQ(here[1].path, "/eski");
  EXPECT_EQ(here[2].query, "x=1");

  auto there = elsewhere.requests();
  ASSERT_EQ(there.size(), 2u);
  EXPECT_EQ(there[0].method, "POST");
  EXPECT_EQ(there[0].body, R"({"a":2,"b":1})");
  EXPECT_EQ(there[1].method, "GET");
  for (const auto& r : there) {
    EXPECT_EQ(r.header("Authorization"), "") << r.path;
    EXPECT_EQ(r.body.find(testing::kDeviceToken), std::string::npos);
  }
}

TEST_F(CloudRequest, ASeeOtherTurnsAPostIntoAGetAndEndlessRedirectsFail) {
  cloud.on("POST", "/api/v1/pos/orders", CannedResponse{303, "", "text/plain", {{"Location", "sonuc"}}});
  cloud.on("GET", "/api/v1/pos/sonuc", CannedResponse{200, "{}"});
  cloud.on("GET", "/dongu", CannedResponse{302, "", "text/plain", {{"Location", "/dongu"}}});

  auto posted = cloud_post(*client, config, "/api/v1/pos/orders", Json{{"a", 1}});
  ASSERT_TRUE(posted.has_value());
  EXPECT_EQ(posted->status, 200);
  auto last = cloud.requests().back();
  EXPECT_EQ(last.method + " " + last.path, "GET /api/v1/pos/sonuc");
  EXPECT_EQ(last.body, "");

  auto looping = cloud_get(*client, config, "/dongu");
  ASSERT_FALSE(looping.has_value());
  EXPECT_EQ(looping.error().chain(), "cok fazla yonlendirme (10)");
  EXPECT_EQ(cloud.requests().size(), 2u + 11u);
}

TEST_F(CloudRequest, NothingIsSentWithoutTheCloudOrWithAnUnsafeToken) {
  struct Case {
    std::string api_base, token, error;
  };
  std::vector<Case> cases = {
      {"", "jeton", "bulut baglantisi yapilandirilmamis"},
      {"{base}", " \t", "bulut baglantisi yapilandirilmamis"},
  };
  for (const auto& refused : testing::refused_tokens()) cases.push_back({"{base}", refused.token, refused.reason});
  for (const auto& c : cases) {
    config.api_base = c.api_base == "{base}" ? cloud.base_url() : c.api_base;
    config.device_token = c.token;
    auto got = cloud_get(*client, config, "/api/v1/pos/tables");
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().chain(), c.error);
  }
  EXPECT_TRUE(cloud.requests().empty());

  config.device_token = "  jeton \n";
  ASSERT_TRUE(cloud_get(*client, config, "/api/v1/pos/tables").has_value());
  EXPECT_EQ(cloud.requests().at(0).header("Authorization"), "Bearer jeton");
}

}  // namespace
}  // namespace morvika::pos
