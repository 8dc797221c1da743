// Coupon codes, validated by the cloud for the cart on the selling screen. The answer is a proposal in the
// shape of a campaign quote: the discount takes effect only when the interface hands the coupon to the
// order it creates. Nothing is stored on the device.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.hpp"
#include "pos/loyalty/cloud_call.hpp"
#include "pos/records/order_lines.hpp"
#include "util/record.hpp"
#include "util/result.hpp"

namespace morvika::pos {

// One cart line as the cloud knows it: the menu item's uid and the line's quantity.
struct CouponLine {
  std::string uid;
  std::int64_t qty = 0;
  friend bool operator==(const CouponLine&, const CouponLine&) = default;
};

// The answer of a validation: a coupon exactly when `ok`, else why not.
struct CouponValidation {
  bool ok = false;
  std::optional<AppliedCoupon> coupon;
  std::optional<std::string> error;

  static constexpr std::string_view kRecordName = "CouponValidation";
  template <class V>
  static void fields(V& v) {
    v.defaulted("ok", &CouponValidation::ok, false);
    v.optional("coupon", &CouponValidation::coupon);
    v.optional("error", &CouponValidation::error);
  }
  friend bool operator==(const CouponValidation&, const CouponValidation&) = default;
};

// The line as sent to the cloud: only a line with a menu item whose uid the map holds (and is not empty),
// with the cart's quantity unchanged.
std::optional<CouponLine> coupon_line_uid(const std::map<std::int64_t, std::string>& uids,
                                          const NewOrderItemInput& item);

// POST {api_base}/api/v1/pos/coupon/validate with `code`, `pos_ref` and `lines` (possibly empty). Offline is
// an answer, not a failure ("Çevrimdışı: kupon yalnızca çevrimiçiyken uygulanabilir."); no answer, 429 and
// 5xx fail ("Kupon doğrulanamadı (çevrimiçi olmalısınız): …"). The payload is the body's `data` when it has
// one. Another status is `ok` false with the cloud's `error` (cloud_error_text) or "Kupon uygulanamadı."; a
// 2xx whose body is there but is not JSON (a captive portal's page) fails as unanswered, with
// kCloudAnswerUnreadable; 2xx without `ok` true, the cloud's `error` or "Kupon geçersiz."; `ok` true without
// a `discount_cents` of at least 1 and an integer `campaign_id`, "Kupon bu sipariş için indirim sağlamadı.".
Result<CouponValidation> coupon_validate(const config::Config& config, std::string_view code, std::string_view pos_ref,
                                         const std::vector<CouponLine>& lines,
                                         std::chrono::milliseconds timeout = kCloudCallTimeout);

}  // namespace morvika::pos
