// The printed day reports: the Z report of a business day, the end-of-day report of a business date and the
// filtered sales report, plus the filtered report on screen. Each reads everything it prints under one
// hold of the database lock, releases it, and only then prints on the main printer.
#include <algorithm>

#include "commands/business_reports.hpp"
#include "commands/common.hpp"
#include "commands/day.hpp"
#include "commands/printing.hpp"
#include "pos/business/business.hpp"
#include "pos/business/distribution.hpp"
#include "pos/business/product_sales.hpp"
#include "pos/business/report_window.hpp"
#include "pos/cash/window_sums.hpp"
#include "pos/day/business_day.hpp"
#include "pos/day/day_close.hpp"
#include "pos/day/day_session.hpp"
#include "pos/expense/expense_read.hpp"
#include "pos/reports/companion_usage.hpp"
#include "pos/reports/eod_build.hpp"
#include "pos/reports/filtered_report.hpp"
#include "pos/store/tenant_tz.hpp"
#include "printer/day_documents.hpp"
#include "printer/eod_text.hpp"
#include "util/money.hpp"
#include "util/timestamp.hpp"

namespace morvika::app {
namespace {

struct BusinessSection {
  std::vector<pos::BusinessBreakdownRow> businesses;
  std::vector<pos::BusinessProductRow> products;
};

// The per-business section of a printed report, only on a device shared by two or more businesses; a part
// that cannot be read is left out rather than stop the print.
BusinessSection business_section(db::Db& db, const std::string& from, const std::optional<std::string>& to) {
  BusinessSection section;
  if (pos::business_active_count(db) < 2) return section;
  if (auto rows = pos::business_breakdown_build(db, from, to)) section.businesses = std::move(*rows);
  if (auto rows = pos::business_product_sales(db, from, to, std::nullopt)) section.products = std::move(*rows);
  return section;
}

// The standing expenses of the business days opened on the date, latest first; none when any read fails.
std::vector<pos::Expense> expenses_of_date(db::Db& db, std::string_view key) {
  auto ids = pos::day_ids_opened_on(db, key);
  if (!ids) return {};
  std::vector<pos::Expense> all;
  for (std::int64_t id : *ids) {
    auto expenses = pos::expenses_for_day(db, id);
    if (!expenses) return {};
    all.insert(all.end(), std::make_move_iterator(expenses->begin()), std::make_move_iterator(expenses->end()));
  }
  std::stable_sort(all.begin(), all.end(),
                   [](const pos::Expense& a, const pos::Expense& b) { return a.created_at > b.created_at; });
  return all;
}

printer::PayloadHeader payload_header(const AppContext& ctx) {
  ReceiptHeader header = load_receipt_header(ctx);
  return {std::move(header.restaurant_name), std::move(header.restaurant_address)};
}

Status print_on_main_printer(AppContext& ctx, const printer::Payload& payload) {
  return print_payload(ctx, agent_config_or_default(ctx), payload);
}

Result<printer::ZReportFacts> z_report_facts(AppContext& ctx, std::optional<std::int64_t> day_session_id) {
  auto db = app_db(ctx).lock();
  TRY(ensure_report_access(*db));
  printer::ZReportFacts facts;
  facts.day = TRY(reported_day(*db, day_session_id));
  facts.report = TRY(pos::z_report_get(*db, facts.day));
  if (!facts.day.closed_at) {
    double flow = TRY(pos::cash_flow_in_range(*db, facts.day.opened_at));
    facts.live_expected_cash = round2(flow + facts.day.opening_float);
  }
  BusinessSection section = business_section(*db, facts.day.opened_at, facts.day.closed_at);
  facts.businesses = std::move(section.businesses);
  facts.products = std::move(section.products);
  return facts;
}

Status print_z_report(AppContext& ctx, std::optional<std::int64_t> day_session_id) {
  printer::ZReportFacts facts = TRY(z_report_facts(ctx, day_session_id));
  if (auto opened = parse_rfc3339(facts.day.opened_at))
    facts.business_day_text = pos::day_key_display(pos::business_date_in_tz(*opened, pos::tenant_tz_get()));
  facts.opened_text = format_local_datetime(facts.day.opened_at);
  if (facts.day.closed_at) facts.closed_text = format_local_datetime(*facts.day.closed_at);
  printer::Payload payload =
      printer::end_of_day_document(payload_header(ctx), facts.opened_text, facts.report, printer::z_report_note(facts));
  return print_on_main_printer(ctx, payload);
}

struct EodFacts {
  pos::EndOfDayReport report;
  BusinessSection section;
  std::vector<pos::CompanionUsage> box_usage;
  std::vector<pos::Expense> expenses;
};

Status print_eod_report(AppContext& ctx, std::optional<std::string> day) {
  TRY(pos::check_day_key(day));
  // The default day takes the lock itself, so it is settled before the reads below take it.
  std::string key = day ? std::move(*day) : default_business_day(ctx);
  EodFacts facts = TRY([&]() -> Result<EodFacts> {
    auto db = app_db(ctx).lock();
    TRY(ensure_report_access(*db));
    EodFacts f;
    f.report = TRY(pos::end_of_day_report_for_day(*db, key));
    pos::ReportWindow window = pos::business_day_window(*db, key, std::nullopt, std::nullopt);
    f.section = business_section(*db, window.start, window.end);
    std::optional<std::string_view> end;
    if (window.end) end = *window.end;
    if (auto usage = pos::companion_usage_in_range(*db, window.start, end)) f.box_usage = std::move(*usage);
    f.expenses = expenses_of_date(*db, key);
    return f;
  }());
  auto note = printer::eod_report_text(facts.report, facts.section.businesses, facts.section.products, facts.box_usage,
                                       facts.expenses);
  printer::Payload payload =
      printer::end_of_day_document(payload_header(ctx), pos::day_key_display(key), facts.report, std::move(note));
  return print_on_main_printer(ctx, payload);
}

// The grouping word is checked before the database is touched. A cashier limited to one business sees only
// that business, whatever `businessId` asks, as in the business reports.
Result<pos::FilteredReport> filtered_report(AppContext& ctx, pos::FilteredReportArgs args) {
  pos::ReportGrouping grouping = TRY(pos::report_grouping_parse(args.group_by));
  auto db = app_db(ctx).lock();
  TRY(ensure_report_access(*db));
  if (auto only = pos::staff_report_business_id(*db)) args.business_id = only;
  return pos::filtered_report_build(*db, args, grouping);
}

Status print_filtered_report(AppContext& ctx, pos::FilteredReportArgs args) {
  pos::FilteredReport report = TRY(filtered_report(ctx, std::move(args)));
  return print_on_main_printer(ctx, printer::filtered_report_document(payload_header(ctx), report));
}

}  // namespace

void register_day_print_commands(CommandTable& table) {
  table.bind("pos_print_z_report", print_z_report);
  table.bind("pos_print_eod_report", print_eod_report);
  table.bind("pos_filtered_report", filtered_report);
  table.bind("pos_print_filtered_report", print_filtered_report);
}

}  // namespace morvika::app
