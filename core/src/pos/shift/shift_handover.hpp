// Handing the drawer to the next cashier: the incoming cashier's PIN, the outgoing shift closed with the
// count, the incoming cashier logged in and a new shift opened with the counted cash as its float.
//
// The steps commit one by one on the caller's connection, without an enclosing transaction: the caller
// holds the lock for the whole call, so no other command sees the state between them, and a failure part
// way keeps what was done before it (a closed shift stays closed; the incoming cashier may be logged in
// without a shift, which `shift_open` then gives).
#pragma once

#include <optional>
#include <string>

#include "db/db.hpp"
#include "pos/records/shift_cash.hpp"
#include "pos/staff/pin_check.hpp"
#include "util/result.hpp"

namespace morvika::pos {

struct ShiftHandoverInput {
  double counted_cash = 0;  // lira; the new shift's float
  std::optional<std::string> note;
  std::optional<std::string> variance_reason;
};

// Refuses a negative count, then a PIN under the wrong-PIN lock; a PIN that matches no active member counts
// toward the lock ("POS_ERR:WRONG_PIN:PIN hatalı"), a matching one resets the count before the close is
// tried. The close is that of `shift_close`, open table checks left aside. The `shift_handover` audit row
// is the last step; when it cannot be written that is logged and the handover still stands. Answers the
// new shift.
Result<Shift> shift_handover(db::Db& db, const ShiftHandoverInput& in, const PinCheck& incoming,
                             const PinCheck& approver_pin);

}  // namespace morvika::pos
