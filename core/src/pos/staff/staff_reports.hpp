// What each staff member did, for a manager's review: orders and revenue per member on one business day,
// voids, complimentary orders, discounts and sales per member over a day range, and the newest audit-log
// entries with the names of the acting cashier and the approving manager. Read-only; each is one
// statement on the caller's connection under the caller's hold of the lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/db.hpp"
#include "util/record.hpp"
#include "util/result.hpp"

namespace morvika::pos {

// Orders with no staff id (or an unnamed member) are one row named "Damgasız".
struct StaffSalesRow {
  std::optional<std::int64_t> staff_id;
  std::string name;
  std::int64_t order_count = 0;
  double revenue = 0;

  static constexpr std::string_view kRecordName = "StaffSalesRow";
  template <class V>
  static void fields(V& v) {
    v.optional("staff_id", &StaffSalesRow::staff_id);
    v.required("name", &StaffSalesRow::name);
    v.required("order_count", &StaffSalesRow::order_count);
    v.required("revenue", &StaffSalesRow::revenue);
  }
  friend bool operator==(const StaffSalesRow&, const StaffSalesRow&) = default;
};

// Orders with no staff id, or one that matches no member, are one row without an id named "Bilinmiyor".
struct StaffAuditRow {
  std::optional<std::int64_t> staff_id;
  std::string staff_name;
  std::int64_t void_count = 0;
  double void_total = 0;
  std::int64_t comp_count = 0;
  double comp_total = 0;
  double discount_total = 0;
  double sales_total = 0;

  static constexpr std::string_view kRecordName = "StaffAuditRow";
  template <class V>
  static void fields(V& v) {
    v.optional("staff_id", &StaffAuditRow::staff_id);
    v.required("staff_name", &StaffAuditRow::staff_name);
    v.required("void_count", &StaffAuditRow::void_count);
    v.required("void_total", &StaffAuditRow::void_total);
    v.required("comp_count", &StaffAuditRow::comp_count);
    v.required("comp_total", &StaffAuditRow::comp_total);
    v.required("discount_total", &StaffAuditRow::discount_total);
    v.required("sales_total", &StaffAuditRow::sales_total);
  }
  friend bool operator==(const StaffAuditRow&, const StaffAuditRow&) = default;
};

// One audit entry; the names are the members' current names, none when the row is gone.
struct AuditLogRow {
  std::int64_t local_id = 0;
  std::string action;
  std::optional<std::string> reference;
  std::optional<std::string> old_value;
  std::optional<std::string> new_value;
  std::optional<std::string> reason;
  std::optional<std::int64_t> staff_id;
  std::optional<std::string> staff_name;
  std::optional<std::int64_t> approved_by;
  std::optional<std::string> approver_name;
  std::string created_at;

  static constexpr std::string_view kRecordName = "AuditLogRow";
  template <class V>
  static void fields(V& v) {
    v.required("local_id", &AuditLogRow::local_id);
    v.required("action", &AuditLogRow::action);
    v.optional("reference", &AuditLogRow::reference);
    v.optional("old_value", &AuditLogRow::old_value);
    v.optional("new_value", &AuditLogRow::new_value);
    v.optional("reason", &AuditLogRow::reason);
    v.optional("staff_id", &AuditLogRow::staff_id);
    v.optional("staff_name", &AuditLogRow::staff_name);
    v.optional("approved_by", &AuditLogRow::approved_by);
    v.optional("approver_name", &AuditLogRow::approver_name);
    v.required("created_at", &AuditLogRow::created_at);
  }
  friend bool operator==(const AuditLogRow&, const AuditLogRow&) = default;
};

// The day's counter orders and every order of each check with a payment settled on `day` (voids, staff
// meals and complimentary orders left out), per staff member, the largest revenue first.
Result<std::vector<StaffSalesRow>> staff_sales(db::Db& db, std::string_view day);

// Orders stamped with a business day in the range, or without one and created inside its UTC window, per
// member; campaign discounts never count against a member. The largest void total first, then the largest
// complimentary total. A bad day key fails with the text of day_utc_bounds.
Result<std::vector<StaffAuditRow>> staff_audit_report(db::Db& db, std::string_view from_day, std::string_view to_day);

// How many entries the audit list shows: 100 when not asked, otherwise held within 1 to 500.
std::int64_t audit_log_limit(std::optional<std::int64_t> requested);

// The newest `limit` audit entries, newest first.
Result<std::vector<AuditLogRow>> audit_log_list(db::Db& db, std::int64_t limit);

}  // namespace morvika::pos
