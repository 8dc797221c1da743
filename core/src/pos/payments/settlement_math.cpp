/*
 * Works out the money side of a settlement: cash rounding, discounts and their limit, and how a
 * total divides into cash, card and meal card. A split is first built from the given amounts or
 * from the lines and only then checked against the total, so the builders may return parts that do
 * not fit. Amounts are brought to whole kuruş before they are compared, and `kHalfKurus` is the
 * tolerance throughout the split. Only the discount limit reads the database; the rest depends on
 * its arguments alone.
 */
#include "pos/payments/settlement_math.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "pos/pos_error.hpp"
#include "pos/staff/staff_guards.hpp"
#include "pos/store/meta.hpp"
#include "util/input_check.hpp"
#include "util/money.hpp"
#include "util/text.hpp"

namespace morvika::pos {
namespace {

// Half away from zero into whole kuruş, held at the int64 range.
std::int64_t whole_kurus(double lira) {
  double r = std::round(lira * 100.0);
  // As a double this constant is 2^63, one above the largest int64, so equality must be caught
  // here too.
  if (r >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  return f64_to_i64_saturating(r);
}

}  // namespace

double cash_round(double amount, double step) {
  if (!std::isfinite(amount) || !std::isfinite(step) || step <= 0.0) return round2(amount);
  std::int64_t step_kurus = whole_kurus(step);
  // A positive step can still round to 0 kuruş, as 0.004 does, and the remainder below would then
  // divide by zero.
  if (step_kurus <= 0) return round2(amount);
  // Adding half a step and cutting off the remainder rounds to the nearest multiple. With a step
  // of 0.25, 10.12 becomes 1012 + 12 = 1024 and falls to 10.00, while 10.13 becomes 1025 and gives
  // 10.25. With an even step the exact middle goes up: 10.25 at a step of 0.50 gives 10.50.
  std::int64_t lifted = i64_add_saturating(whole_kurus(amount), step_kurus / 2);
  return static_cast<double>(lifted - lifted % step_kurus) / 100.0;
}

double discount_amount(std::optional<std::string_view> type, std::optional<double> value, double subtotal) {
  // Written as a negated > so that NaN gives no discount either.
  if (!type || !value || !(*value > 0.0)) return 0.0;
  // Both kinds are capped so that a discount cannot exceed the subtotal: an amount of 80 on 50
  // takes 50, and 150 percent counts as 100. An unknown type takes nothing off.
  if (*type == "tutar") return round2(std::fmin(*value, subtotal));
  if (*type == "yuzde") return round2(subtotal * std::fmin(*value, 100.0) / 100.0);
  return 0.0;
}

// Answers the id of the manager who approved, or nothing when no approval was needed. The PIN is
// looked at only once the limit is exceeded, so a wrong one given with a discount inside the limit
// goes unnoticed.
Result<std::optional<std::int64_t>> ensure_discount_within_limit(db::Db& db, const PinCheck& approver_pin,
                                                                 double percent) {
  auto cashier = active_staff_id_get(db);
  if (!cashier) return std::optional<std::int64_t>();
  auto limit = TRY(db.query_value<std::optional<double>>("SELECT discount_max_pct FROM staff WHERE id = ?1", *cashier));
  // The outer optional is empty when the cashier has no row, the inner one when the limit is NULL;
  // both mean no limit.
  if (!limit || !*limit) return std::optional<std::int64_t>();
  double max_pct = **limit;
  // The margin absorbs the error of a percentage computed from amounts: with a limit of 10,
  // 10.0005 passes and 10.01 needs a manager.
  if (!std::isfinite(percent) || percent <= max_pct + 0.001) return std::optional<std::int64_t>();
  if (approver_pin.query.pin) {
    StaffMember manager = TRY(staff_verify_manager_pin(db, approver_pin));
    return std::optional<std::int64_t>(manager.id);
  }
  return fail(
      pos_error(pos_err::kDiscountLimitExceeded,
                fmt::format("İndirim limitiniz %{:.0f} — %{:.0f} için yönetici onayı gerekli", max_pct, percent)));
}

Result<std::optional<std::int64_t>> ensure_discount_within_limit(db::Db& db,
                                                                 std::optional<std::string_view> approver_pin,
                                                                 double percent) {
  return ensure_discount_within_limit(db, PinCheck::unverified(PinQuery::approval(approver_pin)), percent);
}

namespace {

// "parcali" without amounts: each line says how it is paid.
Result<PaymentSplit> split_by_lines(const std::vector<NewOrderItemInput>& lines) {
  bool any = std::any_of(lines.begin(), lines.end(), [](const auto& l) { return l.pay_method.has_value(); });
  if (!any) return fail("parcali odemede nakit, kart veya yemek karti tutari verilmeli");
  double cash = 0;
  double card = 0;
  for (const auto& line : lines) {
    if (!line.pay_method) return fail("parcali (kalem-bazli) odemede her kalemin pay_method'u olmali");
    double line_total = order_line_total(line.modifiers, line.qty, line.unit_price);
    if (*line.pay_method == kPayCash) {
      cash += line_total;
    } else if (*line.pay_method == kPayCard) {
      card += line_total;
    } else {
      return fail("gecersiz kalem odeme yontemi: {}", quote_for_log(*line.pay_method));
    }
  }
  return PaymentSplit{round2(cash), round2(card), 0.0};
}

// Derives the part that was left out from what the others leave. Of 100 with 30 by meal card, cash
// of 20 gives 50 by card, and with neither cash nor card given all 70 go to card. When both are
// given nothing is derived, and a wrong sum is left for the caller to refuse.
PaymentSplit split_by_amounts(std::optional<double> cash, std::optional<double> card, std::optional<double> meal_card,
                              double total) {
  PaymentSplit s;
  s.meal_card = meal_card ? round2(*meal_card) : 0.0;
  double rest = round2(total - s.meal_card);
  if (cash) {
    s.cash = round2(*cash);
    s.card = card ? round2(*card) : round2(rest - *cash);
  } else if (card) {
    s.card = round2(*card);
    s.cash = round2(rest - *card);
  } else {
    s.card = rest;
  }
  return s;
}

// An amount as a refusal echoes it: cut like every echo, since an amount from the page may have hundreds of digits.
std::string shown(double v) {
  return quote_for_log(format_plain_decimal(v));
}

// Lets a rounding residue just below zero pass, but no NaN or infinity.
bool usable_part(double v) {
  return std::isfinite(v) && v >= -kHalfKurus;
}

}  // namespace

Result<PaymentSplit> payment_split_compute(std::string_view method, std::optional<double> cash,
                                           std::optional<double> card, std::optional<double> meal_card, double total,
                                           const std::vector<NewOrderItemInput>& lines) {
  // The single methods take the whole total and ignore any amounts sent along.
  double t = round2(total);
  PaymentSplit s;
  if (method == kPayCash) {
    s.cash = t;
  } else if (method == kPayCard) {
    s.card = t;
  } else if (method == kPayMealCard) {
    s.meal_card = t;
  } else if (method != kPaySplit) {
    return fail("gecersiz odeme yontemi: {}", quote_for_log(method));
  } else if (cash || card || meal_card) {
    s = split_by_amounts(cash, card, meal_card, t);
  } else {
    s = TRY(split_by_lines(lines));
  }
  // Comes before the sum check because a comparison with NaN is false, so a NaN part would slip
  // through there. It also stops a derived negative part: 120 in cash on a total of 100 makes the
  // card part -20.
  if (!usable_part(s.cash) || !usable_part(s.card) || !usable_part(s.meal_card)) {
    return fail("odeme dagilimi gecersiz/negatif olamaz: nakit({:.2f}) / kart({:.2f}) / yemek({:.2f})", s.cash, s.card,
                s.meal_card);
  }
  if (std::fabs(round2(s.cash + s.card + s.meal_card) - t) > kHalfKurus) {
    return fail("parcali odeme tutari uyusmuyor: nakit({}) + kart({}) + yemek({}) != ara toplam({})", shown(s.cash),
                shown(s.card), shown(s.meal_card), shown(t));
  }
  return s;
}

std::string payment_method_normalize(std::string_view method, double cash, double card, double meal_card) {
  if (method != kPaySplit) return std::string(method);
  bool has_cash = cash > kHalfKurus;
  bool has_card = card > kHalfKurus;
  bool has_meal = meal_card > kHalfKurus;
  // The flags add up as 0 or 1. A split of 0 cash, 80 card and 0 meal card becomes a plain card
  // payment; no part or several parts keep it a split.
  if (has_cash + has_card + has_meal != 1) return std::string(kPaySplit);
  if (has_cash) return std::string(kPayCash);
  if (has_card) return std::string(kPayCard);
  return std::string(kPayMealCard);
}

// The sum is not rounded; a caller comparing it has to do that.
double cash_parts_total(const std::vector<SplitPart>& parts) {
  double sum = 0;
  for (const auto& p : parts) {
    if (p.method == kPayCash) sum += p.amount;
  }
  return sum;
}

bool delivery_is_empty(const DeliveryInfo& delivery) {
  // A field holding only blanks counts as missing, just like an absent one.
  auto blank = [](const std::optional<std::string>& s) { return !s || is_blank(*s); };
  return blank(delivery.name) && blank(delivery.phone) && blank(delivery.address) && blank(delivery.note);
}

}  // namespace morvika::pos
