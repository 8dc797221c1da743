/*
 * Decides whether a drawer count may be closed with a given difference, and hands back the reason
 * and approver to store with it. The overload taking the PIN as text wraps it unverified and
 * forwards, so the rule itself stands once, in the PinCheck overload. Checks run from cheap to
 * costly: no difference, then the reason, then the threshold and the PIN.
 */
#include "pos/cash/cash_variance.hpp"

#include <fmt/format.h>

#include <cmath>

#include "pos/staff/staff_guards.hpp"
#include "pos/store/settings.hpp"
#include "util/text.hpp"

namespace morvika::pos {
namespace {

// Differences up to this many lira count as none (the amounts are already rounded to kuruş).
constexpr double kNoDifference = 0.001;

Error reason_required(double difference, VarianceClose close) {
  if (close == VarianceClose::day_carry) {
    return Error(fmt::format("Kasa farkı {:.2f} TL — devrederken gerekçe (açıklama) zorunlu", difference));
  }
  return Error(fmt::format("Kasa farkı {:.2f} TL — gerekçe zorunlu", difference));
}

Error approval_required(double difference, VarianceClose close) {
  // The shift close refuses with a code the page recognises; the day closes ask in plain words.
  if (close == VarianceClose::shift) return cash_variance_approval_error(difference);
  return Error(fmt::format("Kasa farkı {:.2f} TL eşiği aşıyor — yönetici onayı gerekli", difference));
}

}  // namespace

Result<CashVariance> cash_variance_settle(db::Db& db, double difference, VarianceClose close,
                                          std::optional<std::string_view> reason,
                                          std::optional<std::string_view> approver_pin) {
  return cash_variance_settle(db, difference, close, reason, PinCheck::unverified(PinQuery::approval(approver_pin)));
}

Result<CashVariance> cash_variance_settle(db::Db& db, double difference, VarianceClose close,
                                          std::optional<std::string_view> reason, const PinCheck& approver_pin) {
  // The bound is below one kuruş, so it absorbs floating-point residue while a real difference of
  // 0.01 still counts.
  if (std::abs(difference) <= kNoDifference) return CashVariance{};
  CashVariance v;
  v.reason = trimmed_nonblank(reason);
  if (!v.reason) return fail(reason_required(difference, close));
  double threshold = pos_settings_load(db).cash_variance_threshold;
  // Shortages and surpluses count alike. With a threshold of 50, a difference of 50.00 needs just
  // a reason, while 50.01 exceeds 50.001 and needs approval. A threshold of 0 or less turns
  // approval off.
  if (threshold > 0.0 && std::abs(difference) > threshold + kNoDifference) {
    // A missing PIN is refused before verification, so asking for one does not go through the
    // check that may count failed attempts.
    if (!approver_pin.query.pin) return fail(approval_required(difference, close));
    v.approved_by = TRY(staff_verify_manager_pin(db, approver_pin)).id;
  }
  return v;
}

}  // namespace morvika::pos
