// The audit log: the device's append-only record of manager-level and money-moving actions (reopened
// checks and days, payment changes, cash corrections, tip distributions, restores, ...). It stays on the
// device. Beside it, the void alert tells the cloud when a single void, waste, complimentary order or
// refund reaches the owner's threshold.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/db.hpp"
#include "util/record.hpp"
#include "util/result.hpp"

namespace morvika::pos {

// One row of `pos_audit_log`.
struct AuditRecord {
  std::int64_t local_id = 0;
  std::string action;
  std::optional<std::string> ref;
  std::optional<std::int64_t> entity_id;
  std::optional<std::string> old_value;
  std::optional<std::string> new_value;
  std::optional<std::string> reason;
  std::optional<std::int64_t> staff_id;
  std::optional<std::int64_t> approved_by;
  std::string created_at;

  friend bool operator==(const AuditRecord&, const AuditRecord&) = default;

  static constexpr std::string_view kRecordName = "AuditRecord";
  template <class V>
  static void fields(V& v) {
    v.required("local_id", &AuditRecord::local_id);
    v.required("action", &AuditRecord::action);
    v.optional("ref", &AuditRecord::ref);
    v.optional("entity_id", &AuditRecord::entity_id);
    v.optional("old_value", &AuditRecord::old_value);
    v.optional("new_value", &AuditRecord::new_value);
    v.optional("reason", &AuditRecord::reason);
    v.optional("staff_id", &AuditRecord::staff_id);
    v.optional("approved_by", &AuditRecord::approved_by);
    v.required("created_at", &AuditRecord::created_at);
  }
};

// Appends a row stamped with the logged-in cashier (`active_staff_id`, NULL when none or unreadable) and
// the current time; returns its local id. The caller holds the SharedDb lock; inside the caller's
// transaction the row commits or rolls back with it.
Result<std::int64_t> audit_log_insert(db::Db& db, std::string_view action, std::optional<std::string_view> ref,
                                      std::optional<std::int64_t> entity_id, std::optional<std::string_view> old_value,
                                      std::optional<std::string_view> new_value, std::optional<std::string_view> reason,
                                      std::optional<std::int64_t> approved_by);

// After a void, waste booking, complimentary order or refund (`kind` "void", "waste", "comp", "refund")
// of `amount` lira: when `void_alert_threshold` is above 0 and the amount reaches it, queues one
// "pos.audit_alert" outbox row with the day's void and complimentary total so the owner can be warned.
// Never fails its caller: every failure is absorbed, a failed outbox write is logged.
void void_alert_check(db::Db& db, std::string_view kind, std::string_view ref, std::optional<std::int64_t> staff_id,
                      double amount);

}  // namespace morvika::pos
