// Reopening the business day closed today (the last Z), so that further sales and corrections are booked
// in it: its close time and frozen Z snapshot are cleared and a "reopen_day" audit row records why. The day
// keeps its Z number and everything else its close wrote; nothing is told to the cloud.
//
// Runs on the caller's locked connection and opens its own transaction: call it outside one.
#pragma once

#include <cstdint>
#include <string_view>

#include "db/db.hpp"
#include "pos/records/answers.hpp"
#include "pos/staff/pin_check.hpp"
#include "util/result.hpp"

namespace morvika::pos {

// Reopens the day and answers it afterwards; a day that is open is answered as it is, with no write, once
// the manager's approval passes as it would for a reopen. Refusals, in order: an unknown day ("gun oturumu bulunamadi: {id}"), another open day, a later day
// (opened or closed after this one's close), a close not of today in the tenant's zone (or a close time
// that does not parse), a blank reason, the manager's approval.
Result<DaySession> day_reopen(db::Db& db, std::int64_t day_id, std::string_view reason, const PinCheck& approver_pin);

}  // namespace morvika::pos
