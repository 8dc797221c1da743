/*
 * Checks how a coupon query goes out to the cloud and how the reply becomes an accepted coupon, a
 * refusal or a failure. The fixture points the config at a FakeCloud, answer() registers a canned
 * response and then makes the call, and outcome() flattens what came back so that it can be
 * compared as one string. The response has to be registered before the call that needs it. The
 * last test runs coupon_line_uid on its own, without a cloud.
 */
#include "pos/loyalty/coupon.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "fakes/fake_cloud.hpp"

namespace morvika::pos {
namespace {

using morvika::testing::CannedResponse;
using morvika::testing::FakeCloud;

constexpr std::string_view kCouponPath = "/api/v1/pos/coupon/validate";
constexpr std::string_view kNoDiscount =
    R"({"ok":false,"coupon":null,"error":"Kupon bu sipariş için indirim sağlamadı."})";

// A refusal is a value and prints as JSON with ok false; the err prefix appears only when the call
// itself failed, so one string tells the two apart.
std::string outcome(const Result<CouponValidation>& r) {
  return r ? to_text(write_record(*r)) : "err " + r.error().chain();
}

class CouponValidate : public ::testing::Test {
 protected:
  CouponValidate() {
    // The slash added here must not be doubled in the request: the path sent is expected to equal
    // kCouponPath, which starts with its own.
    config.api_base = cloud.base_url() + "/";
    config.device_token = "cihaz-anahtari";
  }
  std::string answer(int status, std::string body) {
    cloud.on("POST", std::string(kCouponPath), CannedResponse{status, std::move(body)});
    return outcome(coupon_validate(config, "YAZ10", "sepet-7", {{"u-1", 2}}));
  }

  FakeCloud cloud;
  config::Config config;
};

TEST_F(CouponValidate, SendsTheCodeTheReferenceAndTheLines) {
  answer(200, "{}");
  ASSERT_TRUE(coupon_validate(config, " yaz10 ", "", {}));
  auto sent = cloud.requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].path, kCouponPath);
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer cihaz-anahtari");
  EXPECT_EQ(sent[0].body, R"({"code":"YAZ10","pos_ref":"sepet-7","lines":[{"uid":"u-1","qty":2}]})");
  EXPECT_EQ(sent[1].body, R"({"code":" yaz10 ","pos_ref":"","lines":[]})");
}

TEST_F(CouponValidate, ReadsTheCloudsWordOnTheCoupon) {
  // The braces take the status, and fmt::runtime is needed below because this format is not a
  // compile-time constant.
  const std::string temporary =
      "err Kupon doğrulanamadı (çevrimiçi olmalısınız): Kupon doğrulama sunucusu geçici olarak yanıt vermiyor ({}) — "
      "tekrar deneyin";
  auto refused = [](std::string why) { return R"({"ok":false,"coupon":null,"error":")" + why + R"("})"; };
  // A discount has to be a whole number above zero that fits 64 signed bits: 0, 12.5, a missing
  // one and 9223372036854775808, one past the maximum, all end in kNoDiscount, as does a campaign
  // id given as text. A data member is used in place of the outer object even when it is null, so
  // the good members beside it do not count. A refusal keeps the cloud's error if that is a
  // string, else it gets a stock text.
  struct Case {
    int status;
    std::string body;
    std::string expected;
  } cases[] = {
      {200, R"({"ok":true,"discount_cents":1500,"campaign_id":-4,"campaign_name":"Yaz"})",
       R"({"ok":true,"coupon":{"campaign_id":-4,"campaign_name":"Yaz","discount_cents":1500},"error":null})"},
      {201, R"({"data":{"ok":true,"discount_cents":1,"campaign_id":8}})",
       R"({"ok":true,"coupon":{"campaign_id":8,"campaign_name":"Kupon","discount_cents":1},"error":null})"},
      {200, R"({"ok":true,"discount_cents":0,"campaign_id":8})", std::string(kNoDiscount)},
      {200, R"({"ok":true,"discount_cents":12.5,"campaign_id":8})", std::string(kNoDiscount)},
      {200, R"({"ok":true,"campaign_id":8})", std::string(kNoDiscount)},
      {200, R"({"ok":true,"discount_cents":100,"campaign_id":"8"})", std::string(kNoDiscount)},
      {200, R"({"ok":true,"discount_cents":9223372036854775808,"campaign_id":8})", std::string(kNoDiscount)},
      {200, R"({"data":null,"ok":true,"discount_cents":100,"campaign_id":8})", refused("Kupon geçersiz.")},
      {200, R"({"ok":"true","discount_cents":100,"campaign_id":8})", refused("Kupon geçersiz.")},
      {200, R"({"ok":false,"error":"Kupon süresi doldu"})", refused("Kupon süresi doldu")},
      // A page in the cloud's place (a captive portal) says nothing of the coupon: not validated, not invalid.
      {200, "bakımda", "err Kupon doğrulanamadı (çevrimiçi olmalısınız): bulut yanıtı okunamadı (geçerli JSON değil)"},
      // Nor does JSON that is no object: the coupon is not called invalid on its word.
      {200, "[1,2,3]", "err Kupon doğrulanamadı (çevrimiçi olmalısınız): bulut yanıtı okunamadı (JSON nesnesi değil)"},
      {200, "null", "err Kupon doğrulanamadı (çevrimiçi olmalısınız): bulut yanıtı okunamadı (JSON nesnesi değil)"},
      {404, R"({"error":"Kupon bulunamadı"})", refused("Kupon bulunamadı")},
      {400, R"({"error":7})", refused("Kupon uygulanamadı.")},
      {429, "{}", fmt::format(fmt::runtime(temporary), 429)},
      {502, R"({"error":"x"})", fmt::format(fmt::runtime(temporary), 502)},
  };
  for (const auto& c : cases) EXPECT_EQ(answer(c.status, c.body), c.expected) << c.status << " " << c.body;
}

TEST_F(CouponValidate, OfflineIsAnAnswerAndNoAnswerAFailure) {
  config.device_token = " ";
  EXPECT_EQ(outcome(coupon_validate(config, "YAZ10", "", {})),
            R"({"ok":false,"coupon":null,"error":"Çevrimdışı: kupon yalnızca çevrimiçiyken uygulanabilir."})");
  EXPECT_TRUE(cloud.requests().empty());

  // With the token still blank the call would stop at the offline answer and not try the address
  // below.
  config.device_token = "cihaz-anahtari";
  config.api_base = "http://127.0.0.1:1";
  EXPECT_TRUE(outcome(coupon_validate(config, "YAZ10", "", {}))
                  .starts_with("err Kupon doğrulanamadı (çevrimiçi olmalısınız): "));
}

TEST(CouponLineUid, SendsOnlyLinesWhoseMenuItemHasAUid) {
  // An empty uid and an id absent from the map both mean that no line is sent; a negative quantity
  // passes through unchanged.
  const std::map<std::int64_t, std::string> uids = {{1, "u-1"}, {2, ""}};
  auto line = [](std::optional<std::int64_t> id, std::int64_t qty) {
    NewOrderItemInput item;
    item.menu_item_id = id;
    item.name = "Çay";
    item.qty = qty;
    return item;
  };
  EXPECT_EQ(coupon_line_uid(uids, line(1, 3)), (CouponLine{"u-1", 3}));
  EXPECT_EQ(coupon_line_uid(uids, line(1, -2)), (CouponLine{"u-1", -2}));
  EXPECT_EQ(coupon_line_uid(uids, line(2, 1)), std::nullopt);
  EXPECT_EQ(coupon_line_uid(uids, line(3, 1)), std::nullopt);
  EXPECT_EQ(coupon_line_uid(uids, line(std::nullopt, 1)), std::nullopt);
}

}  // namespace
}  // namespace morvika::pos
