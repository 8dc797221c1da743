// Cashier shifts (table `shifts`): an optional sub-period of the open day during which one cashier answers
// for the drawer. It opens with a counted float and closes with a count reconciled against the expected
// cash; the X report is the same reading without closing. At most one shift is open (the database's unique
// index refuses a second). Every function runs on the caller's connection and opens no transaction: each
// write is one statement, so a refusal or a failure leaves the table as it was.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/db.hpp"
#include "pos/records/answers.hpp"
#include "pos/records/shift_cash.hpp"
#include "pos/staff/pin_check.hpp"
#include "util/result.hpp"

namespace morvika::pos {

// The columns every read of a shift selects, in the order shift_from_row expects them.
inline constexpr std::string_view kShiftColumns =
    "id, day_session_id, staff_id, opened_at, closed_at, opening_float_cents, counted_cash_cents, "
    "expected_cash_cents, over_short_cents, note, variance_reason, approved_by_staff_id";

// One row selected with kShiftColumns; kuruş columns become lira, NULL an absent value.
Shift shift_from_row(const db::Statement& st);

// The open shift, or none.
Result<std::optional<Shift>> shift_current(db::Db& db);
// The shift with this id; "vardiya bulunamadi: {}" when there is none.
Result<Shift> shift_get(db::Db& db, std::int64_t id);

// Opens a shift in the open day for the logged-in cashier with `opening_float` lira counted in. The first
// shift of a reopened day opens on the drawer its close counted (`reopened_day_drawer`): a float that differs
// from it needs `variance_reason`, and beyond the variance threshold the approver, as a shift close's count does.
Result<Shift> shift_open(db::Db& db, std::optional<std::string_view> note, double opening_float,
                         std::optional<std::string_view> variance_reason, const PinCheck& approver_pin);
Result<Shift> shift_open(db::Db& db, std::optional<std::string_view> note, double opening_float);

// What the drawer of the open day `day` holds for its first shift after a reopen: the cash counted at its
// close and the cash taken and given since the reopen. None when the day was not reopened or a shift has
// opened since.
Result<std::optional<double>> reopened_day_drawer(db::Db& db, const DaySession& day);

struct ShiftCloseInput {
  double counted_cash = 0;  // lira
  std::optional<std::string> note;
  // Close even while table checks are open; they carry on into the next shift.
  bool force = false;
  // Required once the count differs from the expected cash by a kuruş or more.
  std::optional<std::string> variance_reason;
  // A manager's PIN, required when the difference exceeds `cash_variance_threshold`.
  std::optional<std::string> approver_pin;
};

// Closes the open shift against the counted cash and answers it as stored. Fails, writing nothing, when a
// sum of the drawer cannot be read.
Result<Shift> shift_close(db::Db& db, const ShiftCloseInput& in);
// The same with the approver's PIN checked before the lock was taken (`PinQuery::approval`); the PIN of
// `in` is not read.
Result<Shift> shift_close(db::Db& db, const ShiftCloseInput& in, const PinCheck& approver_pin);

// The shifts of one business day by ascending id; none for a day without shifts or without a row.
Result<std::vector<Shift>> shifts_of_day(db::Db& db, std::int64_t day_session_id);

// The X report of the open shift: its drawer, and the orders sold since it opened as the Z counts them (a
// pay-later order in the shift that collected it). Fails when a sum of the drawer cannot be read.
Result<ShiftXReport> shift_x_report(db::Db& db);

}  // namespace morvika::pos
