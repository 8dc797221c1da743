/*
 * Exercises loyalty_call and loyalty_redeem against a FakeCloud, from the body sent to the way
 * each reply is classed. loyalty_call sorts trouble into not configured, unreachable or rejected,
 * and outcome() prints that kind in front of the text so that a table row can check both.
 * loyalty_redeem reports a plain error instead and treats some statuses differently, so it has its
 * own table. The canned response for a path is registered before the call, and a later one for the
 * same path replaces it.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <future>

#include "fakes/fake_cloud.hpp"
#include "pos/loyalty/loyalty.hpp"

namespace morvika::pos {
namespace {

using morvika::testing::CannedResponse;
using morvika::testing::FakeCloud;
using morvika::testing::RecordedRequest;

constexpr std::string_view kLookupPath = "/api/v1/pos/loyalty/lookup";
constexpr std::string_view kRedeemPath = "/api/v1/pos/loyalty/redeem";

// What a call came to, as one line: the result's JSON, or the failure's kind and text.
std::string outcome(const LoyaltyOutcome& r) {
  if (r) return to_text(write_loyalty_result(*r));
  switch (r.error().kind) {
    case LoyaltyFailure::not_configured: return "not configured";
    case LoyaltyFailure::unreachable: return "unreachable: " + r.error().message;
    case LoyaltyFailure::rejected: return "rejected: " + r.error().message;
  }
  return "?";
}

class LoyaltyCall : public ::testing::Test {
 protected:
  LoyaltyCall() {
    config.api_base = cloud.base_url();
    config.device_token = "cihaz-anahtari";
  }
  std::string lookup(int status, std::string body) {
    cloud.on("POST", std::string(kLookupPath), CannedResponse{status, std::move(body)});
    return outcome(loyalty_call(config, {.op = "lookup", .phone = "0555 111 22 33"}));
  }

  FakeCloud cloud;
  config::Config config;
};

TEST_F(LoyaltyCall, SendsTheMembersGivenInOrderWithTheBearerToken) {
  config.api_base = cloud.base_url() + "//";
  EXPECT_EQ(lookup(200, R"({"ok":true})").substr(0, 11), R"({"ok":true,)");
  cloud.on("POST", "/api/v1/pos/loyalty/stamp", CannedResponse{200, R"({"ok":true})"});
  LoyaltyRequest stamp{.op = "stamp",
                       .phone = "0555",
                       .force = true,
                       .client_stamp_id = "3f1c",
                       .stamped_at = 1741345500,
                       .pos_staff_name = "Eda"};
  ASSERT_TRUE(loyalty_call(config, stamp));

  auto sent = cloud.requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].path, kLookupPath);
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer cihaz-anahtari");
  EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
  // force is sent even when the caller did not set it, while the unset stamp members are left out.
  EXPECT_EQ(sent[0].body, R"({"phone":"0555 111 22 33","force":false})");
  EXPECT_EQ(sent[1].path, "/api/v1/pos/loyalty/stamp");
  EXPECT_EQ(sent[1].body,
            R"({"phone":"0555","force":true,"client_stamp_id":"3f1c","stamped_at":1741345500,"pos_staff_name":"Eda"})");
}

TEST_F(LoyaltyCall, AnUnpairedDeviceSendsNothing) {
  // Each pair blanks one setting and keeps the other good, so either alone is enough to stop the
  // call before it is sent; whitespace counts as empty.
  for (auto [base, token] : {std::pair{std::string(" \t"), "cihaz-anahtari"}, std::pair{cloud.base_url(), "  "}}) {
    config.api_base = base;
    config.device_token = token;
    EXPECT_EQ(outcome(loyalty_call(config, {.op = "lookup", .phone = "0555"})), "not configured");
  }
  EXPECT_TRUE(cloud.requests().empty());
}

TEST_F(LoyaltyCall, ClassifiesEveryAnswer) {
  constexpr std::string_view kCardZero =
      R"("card":{"stamp_count":0,"total_rewards":0,"target_stamps":0,"reward_earned":false,"available_rewards":0})";
  // The status comes first: 401, 403, 429 and 503 are unreachable although their bodies say ok. In
  // the other rows the body decides, so a 400 with ok true is a success and a 200 with {} is a
  // rejection. A throttled answer comes back as a result in spite of ok being false. Card members
  // the cloud omits are 0 or false, and the unknown x is dropped.
  struct Case {
    int status;
    std::string body;
    std::string expected;
  } cases[] = {
      {401, R"({"ok":true})", "unreachable: Sadakat sunucusu geçici hata (401)"},
      {403, R"({"ok":true})", "unreachable: Sadakat sunucusu geçici hata (403)"},
      {429, R"({"ok":true})", "unreachable: Sadakat sunucusu geçici hata (429)"},
      {503, R"({"ok":true})", "unreachable: Sadakat sunucusu geçici hata (503)"},
      {404, R"({"ok":false,"error":"Kart bulunamadı"})", "rejected: Kart bulunamadı"},
      {200, "{}", "rejected: Sadakat hatası (200)"},
      {200, R"({"ok":false,"throttled":true})",
       fmt::format(R"({{"ok":false,"throttled":true,"queued":false,"cached":false,"cached_at":null,"phone":null,)"
                   R"("reward":null,{},"error":null}})",
                   kCardZero)},
      {400, R"({"ok":true,"phone":"0555","reward":"Bedava çay","card":{"stamp_count":4,"target_stamps":9},"x":1})",
       R"({"ok":true,"throttled":false,"queued":false,"cached":false,"cached_at":null,"phone":"0555",)"
       R"("reward":"Bedava çay","card":{"stamp_count":4,"total_rewards":0,"target_stamps":9,"reward_earned":false,)"
       R"("available_rewards":0},"error":null})"},
  };
  for (const auto& c : cases) EXPECT_EQ(lookup(c.status, c.body), c.expected) << c.status << " " << c.body;

  // What cannot be read as the answer counts as no answer.
  for (std::string body : {"<html>bakım</html>", "[1,2,3]", "null", R"({"ok":true,"card":null})", R"({"ok":"true"})",
                           R"({"ok":true,"card":{"stamp_count":1.5}})"}) {
    // A wrong type spoils the whole answer, even where leaving the member out would be fine: no
    // card gives zeros, but a null card is an error.
    EXPECT_TRUE(lookup(200, body).starts_with("unreachable: Sadakat yanıtı okunamadı: ")) << body;
  }
}

TEST_F(LoyaltyCall, ALateOrMissingAnswerIsUnreachable) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // The handler waits on the promise, so no reply can exist before the 200 ms run out and the
  // outcome does not hang on machine speed. Unlike a plain future, a shared_future can be copied
  // into the handler.
  cloud.on("POST", std::string(kLookupPath), [released](const RecordedRequest&) {
    released.wait();
    return CannedResponse{200, R"({"ok":true})"};
  });
  auto late = loyalty_call(config, {.op = "lookup", .phone = "0555"}, std::chrono::milliseconds(200));
  // By now the call has given up; this lets the waiting handler finish.
  release.set_value();
  EXPECT_TRUE(outcome(late).starts_with("unreachable: Sadakat sunucusuna ulaşılamadı: ")) << outcome(late);

  config.api_base = "http://127.0.0.1:1";
  EXPECT_TRUE(outcome(loyalty_call(config, {.op = "lookup", .phone = "0555"}))
                  .starts_with("unreachable: Sadakat sunucusuna ulaşılamadı: "));
}

TEST_F(LoyaltyCall, RedeemTreatsOnlyServerTroubleAsTemporary) {
  auto redeem = [&](int status, std::string body) {
    cloud.on("POST", std::string(kRedeemPath), CannedResponse{status, std::move(body)});
    auto r = loyalty_redeem(config, "0555", "r-1", std::nullopt);
    return r ? to_text(write_record(*r)) : "err " + r.error().chain();
  };
  // Unlike in loyalty_call, 401 and 403 fail with the cloud's own error or a stock text, while 429
  // and 502 are temporary even when the body says ok. An answer with already true and no redeemed
  // member is still a success, with redeemed false.
  struct Case {
    int status;
    std::string body;
    std::string expected;
  } cases[] = {
      {401, R"({"ok":false,"error":"Cihaz yetkisiz"})", "err Cihaz yetkisiz"},
      {403, "{}", "err Ödül kullanılamadı"},
      {429, R"({"ok":true})", "err Sadakat sunucusu geçici hata (429)"},
      {502, R"({"ok":true})", "err Sadakat sunucusu geçici hata (502)"},
      {200, R"({"ok":true,"already":true,"available_rewards":2,"reward_item_id":14})",
       R"({"ok":true,"redeemed":false,"already":true,"available_rewards":2,"reward":null,"reward_item_id":14,)"
       R"("error":null})"},
  };
  for (const auto& c : cases) EXPECT_EQ(redeem(c.status, c.body), c.expected) << c.status << " " << c.body;
  EXPECT_TRUE(redeem(200, "{").starts_with("err Sadakat yanıtı okunamadı: "));

  cloud.on("POST", std::string(kRedeemPath), CannedResponse{200, R"({"ok":true})"});
  ASSERT_TRUE(loyalty_redeem(config, "0555", "r-1", "Eda"));
  EXPECT_EQ(cloud.requests().back().body, R"({"phone":"0555","client_redemption_id":"r-1","pos_staff_name":"Eda"})");
  // The first request of the test came from the table, whose calls give no staff name, so the
  // member is absent.
  EXPECT_EQ(cloud.requests().front().body, R"({"phone":"0555","client_redemption_id":"r-1"})");

  config.device_token = "";
  // Counted before the call, since the table has already sent requests; the answer registered
  // inside redeem must go unused.
  std::size_t sent = cloud.requests().size();
  EXPECT_EQ(redeem(200, R"({"ok":true})"), "err Cihaz buluta bağlı değil (ödül kullanımı çevrimiçi gerektirir)");
  EXPECT_EQ(cloud.requests().size(), sent);
}

}  // namespace
}  // namespace morvika::pos
