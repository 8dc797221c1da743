// The arithmetic of settling a sale, shared by the check closes, the counter sale, the change of a closed
// check's payment method and the order edits: cash rounding to the configured step, the lira value of an
// entered discount, the cashier's discount limit, the split of a total into cash, card and meal-card parts,
// and the naming of a split that turned out to use one method.
//
// Everything here is pure except the discount guard, which reads the logged-in cashier's limit (and, for
// an approval, the managers' PINs) on the caller's locked connection. The cash step itself is read with
// `parse_opt_f64(meta_get(db, "cash_rounding"))` (store/meta.hpp), the text parsed exactly as stored.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/db.hpp"
#include "pos/records/inputs.hpp"
#include "pos/records/order_lines.hpp"
#include "pos/staff/pin_check.hpp"
#include "util/result.hpp"

namespace morvika::pos {

// Payment methods as stored and compared, exact lower-case text.
inline constexpr std::string_view kPayCash = "nakit";
inline constexpr std::string_view kPayCard = "kart";
inline constexpr std::string_view kPayMealCard = "meal_card";
inline constexpr std::string_view kPaySplit = "parcali";
inline constexpr std::string_view kPayAccount = "account";
inline constexpr std::string_view kPayOnline = "online";

// `amount` rounded to a multiple of `step` lira, a half step going up (step 0.50: 12.25 → 12.50, 12.24 →
// 12.00). A step that is not a finite number of at least half a kuruş only rounds to kuruş, and so does an
// amount that is not finite.
double cash_round(double amount, double step);

// The lira taken off a subtotal: "tutar" takes the value (at most the subtotal), "yuzde" that percentage
// (at most 100) of the subtotal; any other type, a missing value or one not above zero takes nothing.
double discount_amount(std::optional<std::string_view> type, std::optional<double> value, double subtotal);

// A discount of `percent` beyond the logged-in cashier's `discount_max_pct` (by more than 0.001) needs a
// manager's PIN: the approving manager's id, or none when no approval was needed. Without a PIN:
// "POS_ERR:DISCOUNT_LIMIT_EXCEEDED:İndirim limitiniz %{limit} — %{percent} için yönetici onayı gerekli".
// Nobody logged in, a member without a limit, or a percentage that is not a finite number passes; callers
// pass the effective percentage of what is taken off, which is finite whenever there is a subtotal.
Result<std::optional<std::int64_t>> ensure_discount_within_limit(db::Db& db, const PinCheck& approver_pin,
                                                                 double percent);
Result<std::optional<std::int64_t>> ensure_discount_within_limit(db::Db& db,
                                                                 std::optional<std::string_view> approver_pin,
                                                                 double percent);

// The three parts of a sale's total, in lira.
struct PaymentSplit {
  double cash = 0;
  double card = 0;
  double meal_card = 0;
  friend bool operator==(const PaymentSplit&, const PaymentSplit&) = default;
};

// Shares `total` out by method. "nakit", "kart" and "meal_card" take the whole total. "parcali" takes the
// given amounts (the meal card first, then cash or card, the other part being the rest), or, with none
// given, the totals of the lines by their `pay_method` ("nakit" or "kart"). The parts must be finite, not
// below −0.005, and add up to the total within half a kuruş; each refusal names the parts.
Result<PaymentSplit> payment_split_compute(std::string_view method, std::optional<double> cash,
                                           std::optional<double> card, std::optional<double> meal_card, double total,
                                           const std::vector<NewOrderItemInput>& lines);

// The method to store: a "parcali" of which only one part is above 0.005 is stored as that part's method.
std::string payment_method_normalize(std::string_view method, double cash, double card, double meal_card);

// The sum of the amounts of the "nakit" parts of a split close, unrounded.
double cash_parts_total(const std::vector<SplitPart>& parts);

// Whether a delivery block carries nothing: each text absent or blank.
bool delivery_is_empty(const DeliveryInfo& delivery);

}  // namespace morvika::pos
