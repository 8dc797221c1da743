#include "pos/loyalty/coupon.hpp"

#include <fmt/format.h>

#include "pos/sync/cloud_request.hpp"
#include "util/json_lenient.hpp"

namespace morvika::pos {
namespace {

CouponValidation refused(std::string why) {
  return CouponValidation{false, std::nullopt, std::move(why)};
}

std::unexpected<Error> not_validated(std::string_view why) {
  return fail("Kupon doğrulanamadı (çevrimiçi olmalısınız): {}", why);
}

// The coupon granted by an answer whose `ok` is true: a discount of at least one kuruş and the campaign it
// belongs to, both as JSON integers.
std::optional<AppliedCoupon> granted_coupon(const Json& d) {
  auto discount = json_exact_i64(json_member(d, "discount_cents"));
  auto campaign = json_exact_i64(json_member(d, "campaign_id"));
  if (!discount || *discount < 1 || !campaign) return std::nullopt;
  return AppliedCoupon{*campaign, json_opt_str(json_member(d, "campaign_name")).value_or("Kupon"), *discount};
}

}  // namespace

std::optional<CouponLine> coupon_line_uid(const std::map<std::int64_t, std::string>& uids,
                                          const NewOrderItemInput& item) {
  if (!item.menu_item_id) return std::nullopt;
  auto found = uids.find(*item.menu_item_id);
  if (found == uids.end() || found->second.empty()) return std::nullopt;
  return CouponLine{found->second, item.qty};
}

Result<CouponValidation> coupon_validate(const config::Config& config, std::string_view code, std::string_view pos_ref,
                                         const std::vector<CouponLine>& lines, std::chrono::milliseconds timeout) {
  if (!config::is_cloud_configured(config)) return refused("Çevrimdışı: kupon yalnızca çevrimiçiyken uygulanabilir.");

  OJson sent = OJson::array();
  for (const CouponLine& line : lines) sent.push_back(OJson{{"uid", line.uid}, {"qty", line.qty}});
  auto res = cloud_call_post(config, "/api/v1/pos/coupon/validate",
                             OJson{{"code", code}, {"pos_ref", pos_ref}, {"lines", std::move(sent)}},
                             CloudRequestKind::lookup, timeout);
  if (!res) return not_validated(res.error().chain());

  long status = res->status;
  if (status == 429 || (status >= 500 && status <= 599)) {
    return not_validated(
        fmt::format("Kupon doğrulama sunucusu geçici olarak yanıt vermiyor ({}) — tekrar deneyin", status));
  }
  // A 2xx page that is not the cloud's (a captive portal) says nothing of the coupon; a refusal's body is only
  // read for the reason it may give.
  Json body;
  if (res->ok()) {
    auto read = parse_cloud_acceptance(*res);
    if (!read) return not_validated(read.error().message());
    body = std::move(*read);
  } else {
    body = parse_json(res->body).value_or(Json::object());
  }
  const Json* data = json_member(body, "data");
  const Json& d = data != nullptr ? *data : body;
  auto error = cloud_error_text(d);
  if (!res->ok()) return refused(error.value_or("Kupon uygulanamadı."));
  const Json* ok = json_member(d, "ok");
  if (ok == nullptr || !ok->is_boolean() || !ok->get<bool>()) return refused(error.value_or("Kupon geçersiz."));
  auto coupon = granted_coupon(d);
  if (!coupon) return refused("Kupon bu sipariş için indirim sağlamadı.");
  return CouponValidation{true, std::move(coupon), std::nullopt};
}

}  // namespace morvika::pos
