// The body of the printed end-of-day report: plain 32-column text made from the report and the lists the
// caller gathers for the same day (businesses, their products, box-menu usage, expenses). No printer
// commands; it is encoded only when printed, as the note of an "end_of_day" document.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos/records/answers.hpp"
#include "pos/records/business_reports.hpp"
#include "pos/reports/companion_usage.hpp"
#include "pos/reports/eod_report.hpp"

namespace morvika::printer {

// The lines joined with "\n" (no final line end); none when no section had anything to show.
std::optional<std::string> eod_report_text(const pos::EndOfDayReport& report,
                                           const std::vector<pos::BusinessBreakdownRow>& businesses,
                                           const std::vector<pos::BusinessProductRow>& products,
                                           const std::vector<pos::CompanionUsage>& box_usage,
                                           const std::vector<pos::Expense>& expenses);

// The business sections ("ISLETME KIRILIMI", then "ISLETME x URUN"), appended to `lines`; each begins with
// an empty line when lines were already written.
void business_breakdown_text(std::vector<std::string>& lines, const std::vector<pos::BusinessBreakdownRow>& businesses,
                             const std::vector<pos::BusinessProductRow>& products);

// The pay-later orders still to collect at the end of the report's day, as the Z and the day report print
// them; none while there are none.
// What the refunds of closed days' sales (their tips apart) paid back: what the net leaves out beside
// the day's own refunds.
double cross_day_sale_refunds(const pos::EndOfDayReport& report);

std::optional<std::string> unpaid_counter_line(const pos::EndOfDayReport& report);

// A label and a value on one 32-column line, the value flush right; when both do not fit, they are joined
// by one space and the line is longer.
std::string report_row(std::string_view label, std::string_view value);

}  // namespace morvika::printer
