#include "pos/sync/table_claim.hpp"

#include <gtest/gtest.h>

#include <latch>

#include "fakes/fake_cloud.hpp"

namespace morvika::pos {
namespace {

using morvika::testing::CannedResponse;
using morvika::testing::FakeCloud;
using morvika::testing::RecordedRequest;

constexpr std::string_view kClaimPath = "/api/v1/pos/sessions/claim";

std::string outcome(const Result<TableClaim>& r) {
  if (!r) return "error: " + r.error().chain();
  return r->allowed() ? "allowed" : "refused: " + *r->refusal;
}

class TableClaimLock : public ::testing::Test {
 protected:
  TableClaimLock() {
    config.api_base = cloud.base_url() + "/";
    config.device_token = "cihaz-anahtari";
  }
  std::string answer(int status, std::string body) {
    cloud.on("POST", std::string(kClaimPath), CannedResponse{status, std::move(body)});
    return outcome(claim_table_lock(config, 7));
  }

  FakeCloud cloud;
  config::Config config;
};

TEST_F(TableClaimLock, AsksForTheTableWithTheDeviceToken) {
  EXPECT_EQ(answer(200, "{}"), "allowed");
  ASSERT_EQ(cloud.requests().size(), 1u);
  const RecordedRequest req = cloud.requests()[0];
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.path, kClaimPath);
  EXPECT_EQ(req.header("Authorization"), "Bearer cihaz-anahtari");
  EXPECT_EQ(req.body, R"({"table_id":7})");
}

TEST_F(TableClaimLock, OnlyAConflictRefuses) {
  const std::string held = "refused: Bu masa başka bir terminalde açık.";
  struct Case {
    int status;
    std::string body;
    std::string expected;
  } cases[] = {
      {409, R"({"message":"Masa 7 Ayşe Hanım'ın tabletinde açık"})", "refused: Masa 7 Ayşe Hanım'ın tabletinde açık"},
      {409, "", held},
      {409, "<html>çakışma</html>", held},
      {409, R"({"message":5})", held},
      {409, R"(["message"])", held},
      {200, "bozuk", "allowed"},
      {201, "", "allowed"},
      {204, "", "allowed"},
      {404, "", "allowed"},
      {500, R"({"message":"x"})", "error: masa kilidi sorgulanamadi: HTTP 500"},
      {403, "", "error: masa kilidi sorgulanamadi: HTTP 403"},
  };
  for (const auto& c : cases) EXPECT_EQ(answer(c.status, c.body), c.expected) << c.status << " " << c.body;
}

// The cloud's words reach staff as every cloud text does: control characters, line breaks and direction
// overrides escaped, and no more than 200 characters.
TEST_F(TableClaimLock, TheRefusalIsEscapedAndCut) {
  // A direction override, an escape sequence and a line break, written as JSON escapes, then 100,000 more.
  const std::string body = R"({"message":"Masa\u202e 7\u001b[31m\r\nAçık)" + std::string(100'000, 'x') + R"("})";
  EXPECT_EQ(answer(409, body), R"(refused: Masa\u202e 7\u001b[31m\r\nAçık)" + std::string(200 - 18, 'x') + "…");
}

// The claim is a write: a redirect is no answer of the cloud, and it is not followed anywhere.
TEST_F(TableClaimLock, ARedirectIsNeverFollowed) {
  FakeCloud other;
  other.on("POST", std::string(kClaimPath), CannedResponse{409, R"({"message":"Masa 7 dolu"})"});
  cloud.redirect("POST", std::string(kClaimPath), other);
  EXPECT_EQ(outcome(claim_table_lock(config, 7)),
            "error: bulut yazma isteğini başka bir adrese yönlendirdi (HTTP 307)");
  EXPECT_TRUE(other.requests().empty());
}

TEST_F(TableClaimLock, AnUnpairedDeviceIsAllowedWithoutAsking) {
  for (auto [base, token] : {std::pair{" ", "cihaz-anahtari"}, std::pair{"https://bulut.example", "\t "}}) {
    config.api_base = base;
    config.device_token = token;
    EXPECT_EQ(outcome(claim_table_lock(config, 7)), "allowed");
  }
  EXPECT_TRUE(cloud.requests().empty());
}

TEST_F(TableClaimLock, ACloudThatDoesNotAnswerInTimeIsAnError) {
  // Shared with the handler: on a loaded machine the server may take the request only after the client
  // gave up and this test body has ended.
  auto release = std::make_shared<std::latch>(1);
  cloud.on("POST", std::string(kClaimPath), [release](const RecordedRequest&) {
    release->wait();
    return CannedResponse{409, ""};
  });
  auto client = make_http_client();
  auto late = claim_table_lock(config, 7, *client, std::chrono::milliseconds(200));
  release->count_down();
  ASSERT_FALSE(late.has_value());
  EXPECT_NE(late.error().chain().find("sunucu zamanında yanıt vermedi (zaman aşımı)"), std::string::npos)
      << late.error().chain();

  config.api_base = "http://127.0.0.1:1";
  EXPECT_TRUE(outcome(claim_table_lock(config, 7)).starts_with("error: ")) << "no cloud listening";
}

}  // namespace
}  // namespace morvika::pos
