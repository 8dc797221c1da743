// Refunds: money given back for a paid order, as an append-only ledger (`refunds`), any number of rows per
// order, full or by lines, until nothing of what the order took is left; money goes back the way it came
// (takings.hpp). A refund writes its row, the account credit of an account refund, its stock effect, its
// fiscal event and its outbox row in one transaction, or nothing at all.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/db.hpp"
#include "pos/records/answers.hpp"
#include "pos/records/inputs.hpp"
#include "pos/staff/pin_check.hpp"
#include "util/result.hpp"

namespace morvika::pos {

// Refunds every check and writes the refund; opens and commits its own transaction, so it must be called
// outside one, with the caller holding the lock. The first failing check is the answer, and nothing is
// written then. The approver PIN for a refund above `void_alert_threshold` comes as a PinCheck (verified
// outside the lock by `with_pin_check`); the overload without one verifies `input.approver_pin` here.
Result<RefundCreated> refund_create(db::Db& db, const RefundInput& input, const PinCheck& approver);
Result<RefundCreated> refund_create(db::Db& db, const RefundInput& input);

// What a refund of the order the way `method` asks would give back now: `amount`, what a full refund pays
// (the way's part of what is left, the cash rounding and the service charge the sale took included),
// `remaining`, what is left of the order by every way, and `by_method`, what each way ("nakit", "kart",
// "meal_card", "account") may still give back. The order's own refusals are those of refund_create, in the
// same words; the cashier, the day and the reason are not asked.
struct RefundQuote {
  double amount = 0;
  double remaining = 0;
  std::vector<std::pair<std::string, double>> by_method;
  friend bool operator==(const RefundQuote&, const RefundQuote&) = default;
};
Result<RefundQuote> refund_quote(db::Db& db, std::int64_t order_local_id, std::string_view method);

// What the order took (order_takings): its part of what its settled check collected for the check's own
// orders, the cash rounding with the check's first live order, or a counter order's own total; the total as
// it is for an order of a check not settled, and for an order without a row.
Result<double> order_charged_total(db::Db& db, std::int64_t order_local_id, double order_total);

// The order's uid; none for an order without one or without a row.
Result<std::optional<std::string>> order_uid_get(db::Db& db, std::int64_t order_local_id);

// The deterministic uid of an account refund's credit: ar_derived_uid("ar-refund:<id>").
std::string ar_refund_uid(std::int64_t refund_local_id);

}  // namespace morvika::pos
