// Closing a check paid in several parts (a split bill): each part has its method and amount and may name
// the check's items it pays for. The parts must add up to what is still to be paid; each becomes a payment
// row (the tip on the first cash part, or the first part; the cash rounding on the last cash part), account
// parts charge their customer accounts, and the check is closed "parcali" when more than one kind of
// method was used. One transaction: every part is written or none is.
//
// Runs on the caller's locked connection and opens its own transaction: call it outside one.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "db/db.hpp"
#include "pos/records/inputs.hpp"
#include "pos/records/session.hpp"
#include "pos/staff/pin_check.hpp"
#include "util/result.hpp"

namespace morvika::pos {

// Settles the check from `parts` and answers it as read right after the close; a closed check is answered
// as it is. The guards and the QR, service-charge and account rules are those of `session_close`. Wrong
// item splits are reported before the business-day check, so even on a closed day. A part's method must be
// "nakit", "kart", "meal_card", "account" or "online" (booked as "kart"); any other is refused with
// "gecersiz odeme yontemi: {}" like the single close's.
Result<Session> session_close_split(db::Db& db, std::int64_t session_id, const std::vector<SplitPart>& parts,
                                    const PinCheck& approver_pin, double service_charge);
Result<Session> session_close_split(db::Db& db, std::int64_t session_id, const std::vector<SplitPart>& parts,
                                    std::optional<std::string_view> approver_pin, double service_charge);

// The check's stored total; an unknown check is an error.
Result<double> session_total_get(db::Db& db, std::int64_t session_id);

}  // namespace morvika::pos
