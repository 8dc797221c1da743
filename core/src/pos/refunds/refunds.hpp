// Refunds: money given back for a paid order, as an append-only ledger (`refunds`), any number of rows per
// order, full or by lines, until nothing of what the order's check collected is left. A refund writes its
// row, the account credit of an account refund, its stock effect, its fiscal event and its outbox row in
// one transaction, or nothing at all.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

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

// The part of the order's `total` its closed check actually collected: the total scaled by the check's
// settled total over the sum of its non-void orders (a check discount or service charge). The total as it
// is for a counter order, an open check, or a check whose orders sum to nothing.
Result<double> order_charged_total(db::Db& db, std::int64_t order_local_id, double order_total);

// The order's uid; none for an order without one or without a row.
Result<std::optional<std::string>> order_uid_get(db::Db& db, std::int64_t order_local_id);

// The deterministic uid of an account refund's credit: ar_derived_uid("ar-refund:<id>").
std::string ar_refund_uid(std::int64_t refund_local_id);

}  // namespace morvika::pos
