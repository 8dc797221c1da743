/*
 * Answers the per-business report commands. Each handler hands its day, from and to texts to
 * run_business_report, which calls back with a database handle and a ReportWindow; the callback
 * gives the window's bounds to one pos query. Handlers that go through run_restricted_report also
 * have their rows cut down for a limited cashier. Product profit puts that limit into the query
 * instead, and the verification, amend and basket reports return their result uncut. The access
 * check at the end is visible outside this unit, unlike the handlers.
 */
#include "commands/business_reports.hpp"

#include "pos/business/consumption.hpp"
#include "pos/business/cross_reports.hpp"
#include "pos/business/distribution.hpp"
#include "pos/business/hourly_staff_sales.hpp"
#include "pos/business/payment_breakdown.hpp"
#include "pos/business/product_sales.hpp"
#include "pos/business/settlement.hpp"
#include "pos/reports/companion_usage.hpp"
#include "pos/store/tenant_tz.hpp"

namespace morvika::app {
namespace {

using pos::BusinessBreakdownRow;
using pos::BusinessConsumptionRow;
using pos::BusinessHourlyRow;
using pos::BusinessPaymentBreakdownRow;
using pos::BusinessProductRow;
using pos::BusinessSettlementRow;
using pos::BusinessStaffSalesRow;
using pos::CompanionUsage;
using pos::ReportWindow;
using OptText = std::optional<std::string>;
using OptId = std::optional<std::int64_t>;

// A report whose rows a cashier limited to one business sees only for that business.
template <class Compute>
auto run_restricted_report(AppContext& ctx, OptText day, OptText from, OptText to, Compute&& compute)
    -> decltype(compute(std::declval<db::Db&>(), std::declval<const ReportWindow&>())) {
  // The callback names its return type because TRY may return an error where the last line returns
  // plain rows, and a lambda cannot deduce one type from both.
  return run_business_report(ctx, {std::move(day), std::move(from), std::move(to)},
                             [&](db::Db& db, const ReportWindow& window) -> decltype(compute(db, window)) {
                               auto rows = TRY(compute(db, window));
                               // Cuts the rows in place after compute has run over the whole
                               // window. A figure that compute derives from several businesses is
                               // therefore settled before the other businesses' rows are dropped.
                               keep_report_business_rows(db, rows);
                               return rows;
                             });
}

// The pattern the restricted reports share: the three texts are moved on, and the callback needs
// nothing from the handler but the window, so it captures nothing.
Result<std::vector<BusinessBreakdownRow>> business_breakdown(AppContext& ctx, OptText day, OptText from, OptText to) {
  return run_restricted_report(ctx, std::move(day), std::move(from), std::move(to),
                               [](db::Db& db, const ReportWindow& window) {
                                 return pos::business_breakdown_build(db, window.start, window.end);
                               });
}

Result<std::vector<BusinessSettlementRow>> business_settlement(AppContext& ctx, OptText day, OptText from, OptText to) {
  return run_restricted_report(ctx, std::move(day), std::move(from), std::move(to),
                               [](db::Db& db, const ReportWindow& window) {
                                 return pos::business_settlement_build(db, window.start, window.end);
                               });
}

// A cashier limited to one business sees only that business's products, whatever `businessId` asks.
Result<std::vector<BusinessProductRow>> business_product_profit(AppContext& ctx, OptText day, OptText from, OptText to,
                                                                OptId business_id) {
  return run_business_report(
      ctx, {std::move(day), std::move(from), std::move(to)}, [&](db::Db& db, const ReportWindow& window) {
        // The cashier's own business wins over the request. A cashier limited to business 2 who
        // asks for 5 gets the products of 2; with no limit the request stands, and with neither an
        // empty id goes to the query. The limit is read inside the callback because it needs the
        // database handle.
        OptId only = pos::staff_report_business_id(db);
        return pos::business_product_sales(db, window.start, window.end, only ? only : business_id);
      });
}

// Verification, amends and baskets show the whole device to every cashier who may see reports: the split
// between businesses cannot be judged from one side of it.
Result<pos::BusinessDistributionCheck> business_verify(AppContext& ctx, OptText day, OptText from, OptText to) {
  return run_business_report(ctx, {std::move(day), std::move(from), std::move(to)},
                             [](db::Db& db, const ReportWindow& window) {
                               return pos::business_distribution_verify(db, window.start, window.end);
                             });
}

// Takes no business id, so a caller cannot narrow this report, and the result goes back as the
// query built it. The basket report below works the same way.
Result<pos::CrossAmendReport> business_cross_amends(AppContext& ctx, OptText day, OptText from, OptText to) {
  return run_business_report(
      ctx, {std::move(day), std::move(from), std::move(to)},
      [](db::Db& db, const ReportWindow& window) { return pos::business_cross_amends(db, window.start, window.end); });
}

Result<pos::CrossBasketReport> business_cross_basket(AppContext& ctx, OptText day, OptText from, OptText to) {
  return run_business_report(
      ctx, {std::move(day), std::move(from), std::move(to)},
      [](db::Db& db, const ReportWindow& window) { return pos::business_cross_basket(db, window.start, window.end); });
}

// `businessId` narrows the query; a limited cashier's restriction then drops what is left of other
// businesses.
Result<std::vector<BusinessPaymentBreakdownRow>> business_payment_breakdown(AppContext& ctx, OptText day, OptText from,
                                                                            OptText to, OptId business_id) {
  // Here the two limits combine rather than replace each other. A cashier limited to business 1
  // who asks for 2 gets an empty list: the query yields rows of 2 and the restriction then drops
  // them. The product report would answer the same request with business 1.
  return run_restricted_report(ctx, std::move(day), std::move(from), std::move(to),
                               [&](db::Db& db, const ReportWindow& window) {
                                 return pos::business_payment_breakdown(db, window.start, window.end, business_id);
                               });
}

Result<std::vector<BusinessHourlyRow>> business_hourly(AppContext& ctx, OptText day, OptText from, OptText to) {
  return run_restricted_report(ctx, std::move(day), std::move(from), std::move(to),
                               [](db::Db& db, const ReportWindow& window) {
                                 // The tenant's time zone goes along because the hour a sale falls
                                 // in depends on the zone. It is fetched inside the callback, so
                                 // each run of the report uses the zone set at that time.
                                 return pos::business_hourly_sales(db, window.start, window.end, pos::tenant_tz_get());
                               });
}

Result<std::vector<BusinessStaffSalesRow>> business_staff_sales(AppContext& ctx, OptText day, OptText from,
                                                                OptText to) {
  return run_restricted_report(
      ctx, std::move(day), std::move(from), std::move(to),
      [](db::Db& db, const ReportWindow& window) { return pos::business_staff_sales(db, window.start, window.end); });
}

// Restricted by the business that owns each item, not by the businesses whose orders used it.
Result<std::vector<CompanionUsage>> business_companion_usage(AppContext& ctx, OptText day, OptText from, OptText to) {
  return run_restricted_report(ctx, std::move(day), std::move(from), std::move(to),
                               [](db::Db& db, const ReportWindow& window) {
                                 // A window without an end must stay without one: end is left
                                 // empty, not set to an empty text, which would be a bound of its
                                 // own. The view borrows from window, which outlives the call.
                                 std::optional<std::string_view> end;
                                 if (window.end) end = *window.end;
                                 return pos::companion_usage_in_range(db, window.start, end);
                               });
}

// The source is judged before anything else, so that a wrong one is refused even to a cashier without
// report permission and never reaches the database.
Result<std::vector<BusinessConsumptionRow>> business_consumption(AppContext& ctx, std::string source, OptText day,
                                                                 OptText from, OptText to) {
  TRY(pos::check_consumption_source(source));
  return run_restricted_report(ctx, std::move(day), std::move(from), std::move(to),
                               [&](db::Db& db, const ReportWindow& window) {
                                 // The callback reads source by reference from the handler's own
                                 // parameter, so source must not be moved away before the report
                                 // has run.
                                 return pos::business_consumption(db, window.start, window.end, source);
                               });
}

}  // namespace

// Both checks must pass, the cashier's permission first; when both would refuse, the caller sees
// the permission error. It works on a handle the caller already has and takes no lock itself, so
// it can run under the same lock as the query it protects.
Status ensure_report_access(db::Db& db) {
  TRY(ensure_cashier_permission(db, "reports", "rapor görüntüleme"));
  return ensure_capability(db, CapabilityKind::reports);
}

// The handlers have internal linkage, so binding them here is what makes them reachable from
// outside. A new report needs its own line, and a changed name must change with its callers.
void register_business_report_commands(CommandTable& table) {
  table.bind("pos_business_breakdown", business_breakdown);
  table.bind("pos_business_settlement", business_settlement);
  table.bind("pos_business_product_profit", business_product_profit);
  table.bind("pos_business_verify", business_verify);
  table.bind("pos_business_cross_amends", business_cross_amends);
  table.bind("pos_business_cross_basket", business_cross_basket);
  table.bind("pos_business_payment_breakdown", business_payment_breakdown);
  table.bind("pos_business_hourly", business_hourly);
  table.bind("pos_business_staff_sales", business_staff_sales);
  table.bind("pos_business_companion_usage", business_companion_usage);
  table.bind("pos_business_consumption", business_consumption);
}

}  // namespace morvika::app
