// The printed day reports, all in the "end_of_day" layout: the Z report of one business day, the
// end-of-day report of a business date and the filtered sales report. Built from figures the caller read
// under one hold of the database lock; nothing here touches the store or a printer.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "pos/records/answers.hpp"
#include "pos/records/business_reports.hpp"
#include "pos/reports/eod_report.hpp"
#include "pos/reports/filtered_report.hpp"
#include "printer/payload.hpp"

namespace morvika::printer {

// What the Z lines are made of.
struct ZReportFacts {
  pos::DaySession day;
  // The business date the day's sales are filed under ("%d.%m.%Y"), and its opening and closing times as
  // printed ("%d.%m.%Y %H:%M"), all on the tenant's clock; the closing one is used only when the day is closed.
  std::string business_day_text;
  std::string opened_text;
  std::string closed_text;
  pos::EndOfDayReport report;
  // The drawer's expected cash summed live, for a day still open (float included, rounded).
  std::optional<double> live_expected_cash;
  // The per-business section; empty with fewer than two active businesses.
  std::vector<pos::BusinessBreakdownRow> businesses;
  std::vector<pos::BusinessProductRow> products;
};

// The expected cash the Z report shows: the day's stored figure, else the live one of an open day, else the
// report's terms added up (float, cash sales, account cash, cash tips and movements, less cash refunds).
double z_expected_cash(const ZReportFacts& facts);

// What the report's refunds of closed days paid back to a card (every one not paid from the drawer).
double cross_day_card_refunds(const pos::EndOfDayReport& report);

// What the card, respectively meal-card, terminals took in the report: card sales, card tips and account
// collections by card (meal-card sales and tips), less the refunds paid back to them (for the card terminal
// those of closed days' sales and tips too).
double z_expected_card(const pos::EndOfDayReport& report);
double z_expected_meal_card(const pos::EndOfDayReport& report);

// The Z lines joined with "\n": number and times, the cash and card reconciliation, the business section,
// refunds, tips, the out-of-revenue sections, unverified payments and the fiscal receipt warning.
std::string z_report_note(const ZReportFacts& facts);

// The end-of-day document of a report: its products as items, the takings by method in the totals (cash
// in `subtotal`, card in `service_charge`; meal card, account and online only when above 0.001), its VAT
// lines without gross, and `note` as the body.
Payload end_of_day_document(PayloadHeader header, std::string datetime, const pos::EndOfDayReport& report,
                            std::optional<std::string> note);

// The printed date of a filtered report: one day, or the first and last joined by " - ".
std::string filtered_report_date_text(const pos::FilteredReport& report);

// The body of the filtered report, every line ended by a line feed.
std::string filtered_report_note(const pos::FilteredReport& report);

// The filtered report as an end-of-day document: its rows as items and its gross total.
Payload filtered_report_document(PayloadHeader header, const pos::FilteredReport& report);

}  // namespace morvika::printer
