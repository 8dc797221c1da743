// The period of a business report: a business day turned into the span from its opening to its closing,
// or a free from/to pair. Report queries compare both bounds as text with the stored RFC 3339 times, a
// time counting when it is at or after `start` and, with an `end`, at or before it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "db/db.hpp"
#include "util/result.hpp"

namespace morvika::pos {

struct ReportWindow {
  std::string start;
  std::optional<std::string> end;  // none: open-ended
  friend bool operator==(const ReportWindow&, const ReportWindow&) = default;
};

// The UTC instants (store form, whole seconds) of local 00:00:00 and local 23:59:59 of the day key in the
// tenant's zone. A time the clock shows twice takes the earlier instant for the start and the later one
// for the end. Where daylight saving skips the time, the start is the first instant after the skip and the
// end the last one before it, so that a day always has bounds. None only for a key that is not a date.
std::optional<std::pair<std::string, std::string>> business_day_calendar_bounds(std::string_view day);

// The window of a report. With a `day` that is a date: from the first opening to the last closing of the
// day sessions opened on that local date (open-ended while one of them is open). A date with none holds
// only what no day's window holds, so that nothing is on two dates: the part of its calendar bounds after
// the last close of the days opened before it, an empty window (its start after its end) when there is
// none, while such a day is still open, or when the store cannot say. `from` and `to` are then ignored. Otherwise `from` (the start
// of all history when absent) to `to` (open-ended when absent). Never fails.
ReportWindow business_day_window(db::Db& db, const std::optional<std::string>& day,
                                 const std::optional<std::string>& from, const std::optional<std::string>& to);

// The period arguments of a report or list as given (`day`, `from`, `to`; none: not given).
struct ReportPeriod {
  std::optional<std::string> day;
  std::optional<std::string> from;
  std::optional<std::string> to;
  friend bool operator==(const ReportPeriod&, const ReportPeriod&) = default;
};

// The period checked before anything is read, in the form business_day_window compares. A `day` must be a
// date; a `from` or `to` is an instant (RFC 3339, any offset; written in the store form, so that comparing
// texts compares times) or a date (the tenant's calendar day: its first second for `from`, its last for
// `to`, so that a range of days holds both end days whole). Anything else fails with
// "gecersiz gun anahtari: {}" and the reason, the first bad argument in the order day, from, to: a range of
// days that are no days is refused rather than answered as all history, or as nothing.
Result<ReportPeriod> report_period_checked(ReportPeriod period);

// The business the logged-in cashier's reports are limited to (`staff`.`report_business_id`); none when
// nobody is logged in, the cashier is not limited, or the row cannot be read.
std::optional<std::int64_t> staff_report_business_id(db::Db& db);

// How a report shows a business: its own name, short code and colour, or, for an id the registry cannot
// read, "Bilinmeyen ({id})", "?" and "#888888" (its figures still count).
struct ReportBusiness {
  std::string name;
  std::string short_code;
  std::string color;
  friend bool operator==(const ReportBusiness&, const ReportBusiness&) = default;
};
ReportBusiness business_report_identity(db::Db& db, std::int64_t business_id);

// The short codes of every business, inactive ones included, read once for a report that labels many rows;
// a registry that cannot be read fails the report.
using BusinessCodes = std::map<std::int64_t, std::string>;
Result<BusinessCodes> business_report_codes(db::Db& db);
// The code of an id, "?" for an id the registry lacks.
std::string business_report_code(const BusinessCodes& codes, std::int64_t business_id);

}  // namespace morvika::pos
