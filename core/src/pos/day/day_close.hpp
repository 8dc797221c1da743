// Closing the business day: the drawer reconciled against the expected cash, the Z report frozen as a
// snapshot, one Z fiscal event per business, the "day.close" outbox row, and the day marked closed so that
// a new one can be opened. Every function runs on the caller's connection; the caller holds the SharedDb
// lock for the whole call. day_close opens its own transaction and must be called outside one; the others
// run inside the caller's transaction when there is one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/db.hpp"
#include "pos/cash/cash_variance.hpp"
#include "pos/records/answers.hpp"
#include "pos/reports/eod_report.hpp"
#include "util/result.hpp"

namespace morvika::pos {

// The variance rule of the two day-close commands, checked before day_close: the expected cash of the day
// (float plus the drawer sums since its opening; a sum that cannot be read fails), the difference of the
// count from it, and the reason and approver a difference needs. The carry close passes its note as the
// reason and words its refusal for that.
struct DayCloseVariance {
  double expected_cash = 0;  // lira, rounded to kuruş
  double difference = 0;     // counted minus expected, rounded to kuruş
  CashVariance variance;
};
Result<DayCloseVariance> day_close_variance(db::Db& db, const DaySession& day, double counted_cash, bool carry,
                                            std::optional<std::string_view> reason, const PinCheck& approver_pin);

// One line of a banknote count: the value of one banknote or coin in lira and how many were counted.
struct DenominationLine {
  double value = 0;
  std::int64_t count = 0;
  friend bool operator==(const DenominationLine&, const DenominationLine&) = default;
};

// A banknote count as the close stores it: the counted cash and the text kept in `denominations_json`.
struct DenominationCount {
  double total = 0;  // lira, rounded to kuruş
  std::string json;  // [[200.0,3],[0.5,4]]: the lines in the order given, values always with a fraction
};

// Refuses a line whose value is not an amount above 0 kuruş (checked_lira) or whose count is below 0 ("gecersiz kupur
// satiri"), and a total that no amount may reach (checked_lira's refusals).
Result<DenominationCount> denomination_count(const std::vector<DenominationLine>& lines);

// What the cashier counted beside the drawer total, stored with the close itself so that a count is never
// lost on a day already closed.
struct DayCloseCounts {
  std::optional<std::string> denominations_json;  // none leaves the stored banknote count as it is
  std::optional<double> counted_card;             // the terminals' totals, lira; as day_counted_card_set
  std::optional<double> counted_meal_card;
};

// Closes the open day (own transaction; call it outside one). The caller has applied the variance rule and
// passes the reason and approver it settled on; none leaves a value stored by an earlier close. Refused
// before anything changes: a negative count, no open day, no cashier logged in, an open shift, open table
// checks (unless `carry`, which leaves them open for the next day) and an unreadable drawer sum. The Z
// report of [opened_at, closing time) is stored as the snapshot, or NULL when it cannot be built. The row,
// the counts, the audit of a failed per-business check, the Z fiscal events and the outbox row commit
// together.
Result<DaySession> day_close(db::Db& db, std::optional<std::string_view> note, bool carry,
                             std::optional<std::string_view> variance_reason, std::optional<std::int64_t> approver_id,
                             double counted_cash, const DayCloseCounts& counts = {});

// The day's Z report: a closed day's stored snapshot when it reads completely, otherwise built live over
// [opened_at, closed_at), open-ended for the open day.
Result<EndOfDayReport> z_report_get(db::Db& db, const DaySession& day);

// The card and meal-card totals counted at close, in kuruş; an amount not given clears a stored one. Given
// neither, nothing changes.
Status day_counted_card_set(db::Db& db, std::int64_t day_id, std::optional<double> card,
                            std::optional<double> meal_card);

// Queues the day's "day.close" payload, which names its own key (`idempotency_key`): "day:{id}" for the
// day's first close, "day:{id}:{n}" for its n-th (a close after a reopen), so that a cloud that took an
// earlier close's Z under its key is sent the new one under a key it has not seen. An earlier close's Z not
// sent yet is dropped, as is the day's "day.open" row that was never sent. The snapshot is the stored Z
// report text; absent or unreadable, the payload carries null and zero revenues.
std::string day_close_outbox_key(std::int64_t day_id, std::int64_t close_rev);
Status day_close_outbox_payload(db::Db& db, std::int64_t day_id, std::optional<std::string_view> snapshot);

}  // namespace morvika::pos
