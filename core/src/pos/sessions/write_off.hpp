// Writing off an open check ("kayba yazma") that will not be paid in full: the check leaves its table as
// "written_off", keeps its orders, counts what was collected (its payments and what the guests paid by QR,
// booked now as an "online" payment) and records the unpaid rest as a loss in a fiscal "write_off" event,
// in one transaction. It needs a reason and a manager's approval, whatever the amount.
//
// Runs on the caller's locked connection and opens its own transaction: call it outside one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "db/db.hpp"
#include "pos/records/session.hpp"
#include "pos/staff/pin_check.hpp"
#include "util/result.hpp"

namespace morvika::pos {

struct WriteOff {
  Session check;             // as it stands afterwards
  std::string cloud_reason;  // the reason the cloud is told
};

// Writes the check off and answers it with the reason to send: the reason as received (untrimmed; the
// stored one is trimmed). A check already written off is answered as it is with its stored reason and no
// write, once the manager's approval passes as it would for a write-off. Refusals, in order: an
// unknown check, a closed check, a merged check, no open day, no cashier, a blank reason, the manager's
// approval.
Result<WriteOff> session_write_off(db::Db& db, std::int64_t session_id, std::string_view reason,
                                   const PinCheck& approver_pin);

// Queues "session.write_off" of the check as it now stands (the collected sum, the loss, the approving
// manager's name) with `reason`, under the key derived from the check and its write-off time: a repeat
// queues nothing new.
Status session_write_off_enqueue(db::Db& db, const Session& check, std::string_view reason);

}  // namespace morvika::pos
