// RFC 3339 timestamps. The store form (UTC, offset "+00:00", fraction only when not zero, in groups of three
// digits) is the one written to the database: texts of this one form sort in the order of time, and many
// rules compare them as text, so every store writer goes through format_store.
#pragma once

#include <string>
#include <string_view>

#include "util/clock.hpp"
#include "util/result.hpp"

namespace morvika {

// "2025-03-07T11:05:00.250+00:00"; 0, 3, 6 or 9 fractional digits as the instant needs.
std::string format_store(SysTime t);
// The same form for a whole-second instant of any year 0 to 9999 (SysTime ends in 2262).
std::string format_store(std::chrono::sys_seconds t);
// "2025-03-07T11:05:00.250Z"; the same fraction rule (agent status and events).
std::string format_z(SysTime t);
// "2025-03-07T11:05:00.250000Z"; always six fractional digits (log file lines).
std::string format_micros_z(SysTime t);

// The current time of the process clock in the store form.
std::string now_store();

// Parses an RFC 3339 date-time: "T", "t" or a blank between date and time, any number of fractional
// digits, "Z", "z" or a numeric offset.
Result<SysTime> parse_rfc3339(std::string_view text);

}  // namespace morvika
