// Reopening a settled check ("closed" or "written off") so that it can be corrected and closed again: the
// close is undone and only the close. Its payment rows (its QR row included) stay, marked undone, beside
// rows that give them back at the reopen's time and day, so that the drawer of the shift that reopens
// shows the money handed back; its customer-account charges are credited back once; its cash rounding
// goes with it. Payments taken before the close, an account payment and its charge included, stay paid,
// and a tip that a paid-out tip pool held stays as it is. A fiscal "void_sale" event and a
// "reopen_session" audit row record what was reversed, all in one transaction. It needs a reason and a
// manager, within the business day the check was settled in, and a device clock the cloud agrees with.
//
// Runs on the caller's locked connection and opens its own transaction: call it outside one.
#pragma once

#include <cstdint>
#include <string_view>

#include "db/db.hpp"
#include "pos/records/session.hpp"
#include "pos/staff/pin_check.hpp"
#include "util/result.hpp"

namespace morvika::pos {

// The largest clock offset from the cloud at which a reopen is still trusted: 24 hours.
inline constexpr std::uint64_t kReopenClockSkewLimitSeconds = 86'400;

// Refuses ("POS_ERR:CLOCK_SKEW_TOO_LARGE:…", naming the whole hours) when the offset the last sync measured
// (meta `clock_skew_seconds`, a signed decimal integer) is more than 24 hours either way. A value that is
// missing, empty or no 64-bit integer passes; a failed read of the setting is answered.
Status ensure_clock_skew_trusted(db::Db& db);

// Reopens the check and answers it afterwards; a check already open is answered as it is, with no write,
// once the manager's approval passes as it would for a reopen. Refusals, in order: an unknown check, a status other
// than "closed" and "written_off", no open day, no close time, a close before the open day began, a blank reason, the
// clock guard, another open check on the table, the manager's approval.
Result<Session> session_reopen(db::Db& db, std::int64_t session_id, std::string_view reason,
                               const PinCheck& approver_pin);

// Queues "session.reopen" of the check with its current `reopen_rev`, under the key derived from the check
// and that revision (so that a repeat queues nothing); a check never reopened queues nothing.
Status session_reopen_enqueue(db::Db& db, const Session& check);

}  // namespace morvika::pos
