// Business days (table `day_sessions`): the open day, a day by id, and the Z number the next day takes.
// Opening and closing belong to the day commands and the day close. Every function runs on the caller's
// connection, inside or outside a transaction, and opens none of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/db.hpp"
#include "pos/records/answers.hpp"
#include "util/result.hpp"

namespace morvika::pos {

// The columns every read of a day selects, in the order day_session_from_row expects them.
inline constexpr std::string_view kDaySessionColumns =
    "id, z_no, opened_at, closed_at, opening_float_cents, counted_cash_cents, expected_cash_cents, "
    "over_short_cents, note, counted_card_cents, counted_meal_card_cents, variance_reason, variance_approved_by";

// One row selected with kDaySessionColumns; kuruş columns become lira, NULL an absent value.
DaySession day_session_from_row(const db::Statement& st);

// The open business day (at most one row has no `closed_at`), or none.
Result<std::optional<DaySession>> day_current(db::Db& db);

// The day with this id; "gun oturumu bulunamadi: {}" when there is none.
Result<DaySession> day_get(db::Db& db, std::int64_t id);

// The opening time of the open day, or none.
Result<std::optional<std::string>> day_current_opened_at(db::Db& db);

// Everything that takes money or changes a sale asks this first: "POS_ERR:DAY_CLOSED:…" while no day is open.
Status ensure_day_open(db::Db& db);

// The refusals of ensure_closed_in_open_day, each naming the correction refused.
struct ClosedInOpenDayTexts {
  std::string_view no_day;         // no open day (after ensure_day_open's own refusal)
  std::string_view no_close_time;  // the check has no close time
  std::string_view earlier_day;    // the check was closed before the open day began
};

// A settled check is corrected only within the business day it was settled in: a day must be open
// (ensure_day_open first), the check must have a close time, and that time must not sort before the open
// day's opening time (stored times share one form, so text order is time order).
Status ensure_closed_in_open_day(db::Db& db, const std::optional<std::string>& closed_at,
                                 const ClosedInOpenDayTexts& texts);

// The Z number of the next day to be opened: one above the highest ever given, 1 for the first day. A
// reopened day keeps its own number, so reopening never makes the sequence go back.
Result<std::int64_t> day_next_z_no(db::Db& db);

// The ids of the days opened on the business date `key` (the tenant-zone date of `opened_at`), ascending.
// A key that is no date fails with day_utc_bounds' error; a stored opening time that does not parse
// belongs to no date.
Result<std::vector<std::int64_t>> day_ids_opened_on(db::Db& db, std::string_view key);

}  // namespace morvika::pos
