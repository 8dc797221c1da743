// Which business gives how much of a stored refund back. Every order line carries its business; a refund
// is one amount for one order, so it is split over the businesses of the order: by its lines when every
// line names a line of the order, otherwise in proportion to what each business has left to give back. The parts always
// add up to the refund's `amount_cents`. Runs on the caller's connection, inside its transaction if any.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "db/db.hpp"
#include "pos/records/inputs.hpp"
#include "util/result.hpp"

namespace morvika::pos {

struct RefundShare {
  std::optional<std::int64_t> business_id;  // none: the refunded item was never on the order
  std::int64_t amount_cents = 0;
  friend bool operator==(const RefundShare&, const RefundShare&) = default;
};

// The business a part of a refund without a business counts for, in every report and ledger.
inline constexpr std::int64_t kBusinessOfUnsplitRefunds = 1;

// One line of a refund split by its lines, with the business it went to.
struct RefundLinePart {
  std::optional<std::int64_t> business_id;  // none: the refunded item was never on the order
  RefundLineInput line;
  friend bool operator==(const RefundLinePart&, const RefundLinePart&) = default;
};

// The refund's parts, the part without a business first, then by ascending business id; zero and negative
// parts included. Empty for a refund id without a row, and for a proportional split of an order without
// non-void lines. A database error is returned.
//
// By lines (a "partial" refund whose `lines_json` reads as a non-empty list of lines that each name a line of
// the order, refund_line_targets, or a menu item): each line's amount goes to the business of the order line it
// gives back (the first it names, live lines before void ones; none for a menu item never on the order), and what the rounded line amounts miss of the refund goes
// to the largest part (the last of equal ones). Otherwise: `allocate_proportional` over what each business has
// left of the order: its own share of what the order took (its lines less their part of the discount, with
// its parts of the cash rounding and of the check's service charge, as the business reports count them), less
// its parts of the order's earlier refunds (its whole share again, once the earlier refunds took everything).
// A whole order given back so leaves every business at nothing.
Result<std::vector<RefundShare>> refund_split_by_business(db::Db& db, std::int64_t refund_local_id);

// The lines of a refund that refund_split_by_business splits by its lines, each with the business it went
// to, in the refund's order; none for a refund split in proportion, or without a row.
Result<std::optional<std::vector<RefundLinePart>>> refund_line_parts(db::Db& db, std::int64_t refund_local_id);

}  // namespace morvika::pos
