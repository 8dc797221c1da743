// The JSON form of the end-of-day report: the text stored in `day_sessions`.`z_snapshot_json`, sent under
// `report_json` in the day-close outbox payload and answered by the report commands.
//
// Written compactly with every field in declared order. A decimal is the shortest text that reads back as
// the same double, plain between 1e-5 and 1e16 with at least one digit after the point (250 → 250.0) and
// in exponent form outside (1e+16, 1.5e-7); a decimal that is not finite is null. Reading is strict and
// all or nothing: JSON white space only around tokens, no trailing text, a key twice in one record refused,
// unknown keys skipped with whatever value they hold, an integer field refusing fractions and exponents,
// null accepted only by optional fields.
#pragma once

#include <string>
#include <string_view>

#include "pos/reports/eod_report.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace morvika::pos {

std::string end_of_day_report_to_json(const EndOfDayReport& report);
Result<EndOfDayReport> end_of_day_report_from_json(std::string_view text);

// The report as an ordered value, for answers that carry it inside a larger JSON document.
OJson end_of_day_report_value(const EndOfDayReport& report);

// The decimal text of the report's number form.
std::string report_decimal_text(double v);

// A value written in the report's compact form: keys in the value's own order, decimals as above.
std::string report_compact_text(const OJson& value);

}  // namespace morvika::pos
