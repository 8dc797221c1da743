#include "commands/staff_reports.hpp"

#include "commands/common.hpp"
#include "pos/day/business_day.hpp"
#include "pos/staff/staff_guards.hpp"
#include "pos/staff/staff_reports.hpp"

namespace morvika::app {
namespace {

// Without a day: the open business day, which keeps its date past midnight, as the day report and the staff
// audit take it. The default day takes the lock itself, so it is resolved before this command takes it.
Result<std::vector<pos::StaffSalesRow>> staff_sales(AppContext& ctx, std::optional<std::string> day) {
  TRY(pos::check_day_key(day));
  std::string key = day ? std::move(*day) : default_business_day(ctx);
  auto db = app_db(ctx).lock();
  return pos::staff_sales(*db, key);
}

Result<std::vector<pos::StaffAuditRow>> staff_audit_report(AppContext& ctx, std::optional<std::string> from_day,
                                                           std::optional<std::string> to_day) {
  std::string from = from_day ? std::move(*from_day) : default_business_day(ctx);
  std::string to = to_day ? std::move(*to_day) : from;
  auto db = app_db(ctx).lock();
  TRY(pos::ensure_manager(*db));
  TRY(ensure_capability(*db, CapabilityKind::reports));
  return pos::staff_audit_report(*db, from, to);
}

Result<std::vector<pos::AuditLogRow>> audit_log_list(AppContext& ctx, std::optional<std::int64_t> limit) {
  auto db = app_db(ctx).lock();
  TRY(pos::ensure_manager(*db));
  return pos::audit_log_list(*db, pos::audit_log_limit(limit));
}

}  // namespace

void register_staff_report_commands(CommandTable& table) {
  table.bind("pos_staff_sales", staff_sales);
  table.bind("pos_staff_audit_report", staff_audit_report);
  table.bind("pos_audit_log_list", audit_log_list);
}

}  // namespace morvika::app
