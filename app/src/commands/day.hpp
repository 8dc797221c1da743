// The business day commands: opening, the open day and the closed days, the close with its cash count and
// the close with carry-over, the day report on screen, the fiscal export of the settings page, and the
// printed Z, end-of-day and filtered sales reports (day_prints.cpp), and the refund of an order with its
// slip (day_refund.cpp).
#pragma once

#include <cstdint>
#include <optional>

#include "db/db.hpp"
#include "dispatch/command_table.hpp"
#include "pos/records/answers.hpp"
#include "util/result.hpp"

namespace morvika::app {

// The day a report is asked for: the one with this id ("gun oturumu bulunamadi: {}"), or the open day
// ("Acik gun yok" when none is open). The caller holds the lock.
Result<pos::DaySession> reported_day(db::Db& db, std::optional<std::int64_t> day_session_id);

void register_day_commands(CommandTable& table);
void register_day_print_commands(CommandTable& table);
void register_day_refund_commands(CommandTable& table);

}  // namespace morvika::app
