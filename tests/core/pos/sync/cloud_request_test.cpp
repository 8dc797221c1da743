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

// A read follows redirects within its own scheme, host and port, the bearer with it. What another origin
// would answer, it answers without the device's token, and so not as the cloud: the read fails there, asking
// nothing of it.
TEST_F(CloudRequest, AReadFollowsRedirectsOnlyWithinItsOwnOrigin) {
  testing::FakeCloud elsewhere;  // same host, another port
  elsewhere.on("GET", "/api/v1/pos/tables", CannedResponse{200, "[]"});
  cloud.on("GET", "/eski", CannedResponse{302, "", "text/plain", {{"Location", "/api/v1/pos/tables?x=1"}}});
  cloud.on("GET", "/api/v1/pos/tables", CannedResponse{200, "[1]"});
  cloud.on("GET", "/tasindi", CannedResponse{301, "", "text/plain", {{"Location", elsewhere.base_url() + "/api/v1/pos/tables"}}});
  cloud.on("GET", "/dongu", CannedResponse{302, "", "text/plain", {{"Location", "/dongu"}}});

  auto moved = cloud_get(*client, config, "/eski");
  ASSERT_TRUE(moved.has_value()) << moved.error().chain();
  EXPECT_EQ(moved->status, 200);
  EXPECT_EQ(moved->body, "[1]");
  auto here = cloud.requests();
  ASSERT_EQ(here.size(), 2u);
  for (const auto& r : here) EXPECT_EQ(r.header("Authorization"), "Bearer " + std::string(testing::kDeviceToken));
  EXPECT_EQ(here[0].path, "/eski");
  EXPECT_EQ(here[1].query, "x=1");

  for (CloudRequestKind kind : {CloudRequestKind::read, CloudRequestKind::lookup, CloudRequestKind::write}) {
    HttpRequest request;
    request.method = "GET";
    request.url = cloud.base_url() + "/tasindi";
    auto away = send_guarded(*client, request, kind);
    ASSERT_FALSE(away.has_value());
    EXPECT_EQ(away.error().chain(), kind == CloudRequestKind::read     ? "bulut okuma isteğini başka bir adrese yönlendirdi (HTTP 301)"
                                    : kind == CloudRequestKind::lookup ? "bulut sorgu isteğini başka bir adrese yönlendirdi (HTTP 301)"
                                                                       : "bulut yazma isteğini başka bir adrese yönlendirdi (HTTP 301)");
  }
  EXPECT_TRUE(elsewhere.requests().empty());

  const std::size_t before = cloud.requests().size();
  auto looping = cloud_get(*client, config, "/dongu");
  ASSERT_FALSE(looping.has_value());
  EXPECT_EQ(looping.error().chain(), "cok fazla yonlendirme (10)");
  EXPECT_EQ(cloud.requests().size(), before + 11u);
}

// A write is delivered only by a 2xx of the address it was sent to. A captive portal redirects every request
// to its own page, which answers 200: followed, the write would read as delivered with nothing delivered.
TEST_F(CloudRequest, AWriteAnsweredByARedirectFailsAndIsNeverFollowed) {
  testing::FakeCloud portal;
  portal.on("POST", "/api/v1/pos/orders", CannedResponse{200, R"({"id":77})"});
  portal.on("GET", "/api/v1/pos/orders", CannedResponse{200, R"({"id":77})"});
  cloud.on("GET", "/api/v1/pos/orders", CannedResponse{200, R"({"id":78})"});
  for (int status : {301, 302, 303, 307, 308}) {
    SCOPED_TRACE(status);
    for (std::string location : {portal.base_url() + "/api/v1/pos/orders", std::string("/api/v1/pos/orders")}) {
      cloud.on("POST", "/api/v1/pos/orders", CannedResponse{status, "", "text/plain", {{"Location", location}}});
      const std::size_t before = cloud.requests().size();
      auto posted = cloud_post(*client, config, "/api/v1/pos/orders", Json{{"a", 1}});
      ASSERT_FALSE(posted.has_value());
      EXPECT_EQ(posted.error().chain(), fmt::format("bulut yazma isteğini başka bir adrese yönlendirdi (HTTP {})", status));
      EXPECT_EQ(cloud.requests().size(), before + 1) << "the redirect is not followed, not even on the same origin";
    }
  }
  EXPECT_TRUE(portal.requests().empty());
}

// The one acceptance rule of a cloud answer: an empty body or a 204 is the empty object, a JSON object is
// itself, and anything else is unreadable, whatever its status.
TEST(CloudAnswers, OnlyAnEmptyBodyOrAnObjectIsTheCloudsAnswer) {
  const std::string not_json = "bulut yanıtı okunamadı (geçerli JSON değil)";
  const std::string not_object = "bulut yanıtı okunamadı (JSON nesnesi değil)";
  struct Case {
    long status;
    std::string body, accepted;
  } cases[] = {
      {204, "", "{}"},
      {200, "", "{}"},
      {200, " \n", "{}"},
      {201, R"({"id":5})", R"({"id":5})"},
      {200, "{}", "{}"},
      {200, "[1,2,3]", not_object},
      {200, "42", not_object},
      {200, "null", not_object},
      {200, R"("merhaba")", not_object},
      {200, "true", not_object},
      {200, "<html><body>Giriş yapın</body></html>", not_json},
  };
  for (const auto& c : cases) {
    HttpResponse res{c.status, {}, c.body};
    auto accepted = parse_cloud_acceptance(res);
    EXPECT_EQ(accepted ? to_text(*accepted) : accepted.error().chain(), c.accepted) << c.body;
    // The one read that may answer a bare list (the tables) reads any JSON; every other reader wants the object.
    EXPECT_EQ(parse_cloud_answer(HttpResponse{200, {}, "[1,2,3]"}).value(), Json::array({1, 2, 3}));
    if (!c.body.empty() && c.accepted != "{}" && c.body.front() != '{') {
      auto answer = parse_cloud_object(res);
      ASSERT_FALSE(answer.has_value()) << c.body;
      EXPECT_EQ(answer.error().chain(), c.accepted);
      auto document = parse_cloud_answer_document(res);
      ASSERT_FALSE(document.has_value()) << c.body;
      EXPECT_EQ(document.error().chain(), c.accepted);
    }
  }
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
