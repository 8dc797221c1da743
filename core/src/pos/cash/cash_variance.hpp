// The rule every drawer count is closed by (a shift or a business day): a difference between the counted and
// the expected cash needs a reason, and one beyond `cash_variance_threshold` also a manager's PIN. Runs on
// the caller's connection; the PIN check may count a failed attempt in `meta`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/db.hpp"
#include "pos/staff/pin_check.hpp"
#include "util/result.hpp"

namespace morvika::pos {

// Which close is asking: the refusals have their own wording for each.
enum class VarianceClose { shift, day, day_carry };

// What the close stores with the count: both absent when there was no difference.
struct CashVariance {
  std::optional<std::string> reason;        // trimmed
  std::optional<std::int64_t> approved_by;  // the approving manager

  friend bool operator==(const CashVariance&, const CashVariance&) = default;
};

// `difference` is counted minus expected, lira already rounded to kuruş. Up to 0.001 it is no difference and
// whatever reason or PIN was given is dropped. Otherwise the trimmed reason must not be empty, and beyond the
// threshold (when it is above 0) the PIN must be given and belong to an active manager (its refusals, a wrong
// or throttled PIN, are returned). The PinCheck form takes a PIN already verified outside the lock
// (with_pin_check); the text form verifies it under the caller's lock.
Result<CashVariance> cash_variance_settle(db::Db& db, double difference, VarianceClose close,
                                          std::optional<std::string_view> reason, const PinCheck& approver_pin);
Result<CashVariance> cash_variance_settle(db::Db& db, double difference, VarianceClose close,
                                          std::optional<std::string_view> reason,
                                          std::optional<std::string_view> approver_pin);

}  // namespace morvika::pos
