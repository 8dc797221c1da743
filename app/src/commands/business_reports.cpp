#include "commands/business_reports.hpp"

#include "pos/business/distribution.hpp"
#include "pos/business/settlement.hpp"

namespace morvika::app {
namespace {

using pos::BusinessBreakdownRow;
using pos::BusinessSettlementRow;
using pos::ReportWindow;

Result<std::vector<BusinessBreakdownRow>> business_breakdown(AppContext& ctx, std::optional<std::string> day,
                                                             std::optional<std::string> from,
                                                             std::optional<std::string> to) {
  return run_business_report(ctx, {std::move(day), std::move(from), std::move(to)},
                             [](db::Db& db, const ReportWindow& window) -> Result<std::vector<BusinessBreakdownRow>> {
                               auto rows = TRY(pos::business_breakdown_build(db, window.start, window.end));
                               keep_report_business_rows(db, rows);
                               return rows;
                             });
}

Result<std::vector<BusinessSettlementRow>> business_settlement(AppContext& ctx, std::optional<std::string> day,
                                                               std::optional<std::string> from,
                                                               std::optional<std::string> to) {
  return run_business_report(ctx, {std::move(day), std::move(from), std::move(to)},
                             [](db::Db& db, const ReportWindow& window) -> Result<std::vector<BusinessSettlementRow>> {
                               auto rows = TRY(pos::business_settlement_build(db, window.start, window.end));
                               keep_report_business_rows(db, rows);
                               return rows;
                             });
}

}  // namespace

Status ensure_report_access(db::Db& db) {
  TRY(ensure_cashier_permission(db, "reports", "rapor görüntüleme"));
  return ensure_capability(db, CapabilityKind::reports);
}

void register_business_report_commands(CommandTable& table) {
  table.bind("pos_business_breakdown", business_breakdown);
  table.bind("pos_business_settlement", business_settlement);
}

}  // namespace morvika::app
