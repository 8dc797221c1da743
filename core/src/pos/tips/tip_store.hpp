// Tips: the tip entered on an open check, the tips of a range of business days per closing staff member,
// and the tip pool of a range shared out over its recipients and recorded in the audit log (optionally
// paid out of the drawer). A tip distribution stays on the device: nothing here queues an outbox row.
// Every function runs on the caller's connection under the caller's hold of the lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/db.hpp"
#include "pos/records/tips.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace morvika::pos {

// The closed checks with a tip above 0 settled from `from_day` to `to_day` (or, without a settled day,
// closed inside the range's UTC window), per closer, the largest tip total first. A bad day key fails with
// the text of day_utc_bounds.
Result<std::vector<TipEntry>> tips_by_closing_staff(db::Db& db, std::string_view from_day, std::string_view to_day);
// The same of the checks closed in the window [start, end) (no end: still open): one business day's own.
Result<std::vector<TipEntry>> tips_by_closing_staff_in_range(db::Db& db, std::string_view start,
                                                             std::optional<std::string_view> end);

// The entries as the interface lists them: objects with `staff_id`, `staff_name`, `session_count`,
// `tip_total` in that order.
OJson tip_entries_to_json(const std::vector<TipEntry>& entries);

// The shares as [staff id or null, name, amount] arrays, in distribution order.
OJson tip_shares_to_json(const std::vector<TipShare>& shares);

// Stores the tip, rounded to kuruş, on an open check, replacing any earlier one. While the PIN system is
// on somebody must be logged in; a negative or non-finite tip, a check that is missing or not open, and a
// change of the tip of a check reopened after a tip pool holding it was paid out are refused. Writes one
// statement.
Status session_tip_set(db::Db& db, std::int64_t session_id, double tip);

// The amounts of a pool of `pool` lira shared by `weights` (all ≥ 0, summing above 0): each share is its
// weight's part of the pool rounded to kuruş, never more than what is left of the pool, and the last takes
// what remains, so the shares add up to the pool and none is negative.
std::vector<double> tip_shares_allocate(double pool, const std::vector<double>& weights);

// The distribution of the range's tips in mode "esit" (equally over the active staff, by name), "ciro"
// (over the earners by their sales in the range) or any other text (equally over the earners). Empty when
// there is nothing to share or nobody to share it with.
Result<std::vector<TipShare>> tip_pool_split(db::Db& db, std::string_view from_day, std::string_view to_day,
                                             std::string_view mode);

struct TipDistributionRequest {
  std::string from_day;
  std::string to_day;
  std::string mode;
  // The approving manager (none when no PIN was needed): the audit rows' approver and the payout's staff.
  std::optional<std::int64_t> approved_by;
  // Pay the total out of the drawer as one "paid_out" cash movement of the open day.
  bool paid_from_drawer = false;
};

// The distribution key: the range and the mode joined with ":" as given.
std::string tip_distribution_key(std::string_view from_day, std::string_view to_day, std::string_view mode);

// The key of the first distribution applied whose range shares a day with `from_day`..`to_day` (whatever its
// mode), none when the range's days are not shared out yet.
Result<std::optional<std::string>> tip_distribution_covering(db::Db& db, std::string_view from_day,
                                                             std::string_view to_day);

// Whether a distribution of a range holding the business day `day` was applied.
Result<bool> tip_day_paid_out(db::Db& db, std::string_view day);

// Whether the check stands closed with a tip that a distribution of its day paid out.
Result<bool> session_tip_paid_out(db::Db& db, std::int64_t session_id);

// Records the range's distribution: one "tip_distribution" audit row per share and, when asked, the drawer
// payout, all in one transaction of its own (so it must be called outside one). Answers the number of shares
// recorded. A range with a day an earlier distribution shared out (in any mode; the refusal names that
// distribution's key), an empty pool and a drawer payout without an open day are refused with nothing
// written.
Result<std::int64_t> tip_distribution_apply(db::Db& db, const TipDistributionRequest& request);

}  // namespace morvika::pos
