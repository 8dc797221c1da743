/*
 * Applies a manager's change to a stored movement and records what it was before and after. Edit
 * and delete take the same path: the manager guard, the justification, the load through
 * cash_movement_load_editable, the approver, the audit texts, and last with_audit, which opens the
 * transaction. The refusals come before that transaction begins. The old text is built from the
 * loaded row before the change runs, since afterwards the table no longer holds those values.
 */
#include "pos/cash/cash_movement_edit.hpp"

#include <fmt/format.h>

#include <cmath>

#include "pos/cash/cash_movement.hpp"
#include "pos/staff/staff_guards.hpp"
#include "pos/staff/staff_login.hpp"
#include "pos/store/audit.hpp"
#include "util/money.hpp"
#include "util/text.hpp"

namespace morvika::pos {
namespace {

// The manager who made the change is its approver; read before anything is written, so that nothing is
// written when it cannot be known.
std::optional<std::int64_t> acting_manager(db::Db& db) {
  auto member = staff_current(db);
  if (!member) return std::nullopt;
  return member->id;
}

// Writes `change` and its audit row together, or neither.
template <class Change>
Status with_audit(db::Db& db, std::string_view action, Change&& change, std::int64_t local_id,
                  std::optional<std::string_view> old_value, std::optional<std::string_view> new_value,
                  std::string_view reason, std::optional<std::int64_t> approver) {
  // A failure in the change or in the audit insert returns before commit, and that is what takes
  // the change back with it. `change` must therefore write on this same connection.
  auto tx = TRY(db.begin());
  TRY(change());
  TRY_CTX(audit_log_insert(db, action, std::nullopt, local_id, old_value, new_value, reason, approver),
          fmt::format("{} audit_log yazılamadı", action));
  return tx.commit();
}

}  // namespace

std::string cash_movement_audit_text(std::string_view kind, double amount, std::string_view reason,
                                     const std::optional<std::string>& note) {
  // Amounts are stored without a sign, so the kind supplies it; a kind other than paid_out reads
  // as "+".
  std::string_view sign = kind == kCashPaidOut ? "-" : "+";
  return fmt::format("{}{:.2f} TL · {} · {}", sign, amount, reason, note ? std::string_view(*note) : "—");
}

Status cash_movement_edit(db::Db& db, const CashMovementEdit& edit) {
  TRY(ensure_manager(db));
  auto justification = trimmed_nonblank(edit.edit_reason);
  if (!justification) return fail("düzeltme gerekçesi zorunlu");
  // This judges the new kind and reason; the stored pair is judged by cash_movement_load_editable
  // below. Both have to pass, so an edit can neither touch another flow's row nor turn a movement
  // into one.
  TRY(cash_movement_reason_check(edit.kind, edit.reason));
  // The rounded amount is used for the check, the audit text and the UPDATE alike, so the log
  // shows what is stored.
  double amount = std::isfinite(edit.amount) ? round2(edit.amount) : 0.0;
  if (!(amount > 0.0)) return fail("tutar pozitif olmali");
  CashMovementRow stored = TRY(cash_movement_load_editable(db, edit.local_id));
  auto approver = acting_manager(db);

  std::string old_value = cash_movement_audit_text(stored.kind, stored.amount, stored.reason, stored.note);
  std::string new_value = cash_movement_audit_text(edit.kind, amount, edit.reason, edit.note);
  // The lambda captures by reference, which holds because with_audit runs it before returning. The
  // numbered parameters follow the argument order, with ?1 the id although it stands last in the
  // SQL.
  return with_audit(
      db, "cash_movement_edit",
      [&] {
        return db.run("UPDATE cash_movements SET kind = ?2, amount = ?3, reason = ?4, note = ?5 WHERE local_id = ?1",
                      edit.local_id, edit.kind, amount, edit.reason, edit.note);
      },
      edit.local_id, old_value, new_value, *justification, approver);
}

Status cash_movement_delete(db::Db& db, std::int64_t local_id, std::string_view delete_reason) {
  TRY(ensure_manager(db));
  auto justification = trimmed_nonblank(delete_reason);
  if (!justification) return fail("silme gerekçesi zorunlu");
  CashMovementRow stored = TRY(cash_movement_load_editable(db, local_id));
  auto approver = acting_manager(db);

  std::string old_value = cash_movement_audit_text(stored.kind, stored.amount, stored.reason, stored.note);
  // No new value is passed, as nothing of the movement remains; old_value keeps its last state.
  return with_audit(
      db, "cash_movement_delete", [&] { return db.run("DELETE FROM cash_movements WHERE local_id = ?1", local_id); },
      local_id, old_value, std::nullopt, *justification, approver);
}

}  // namespace morvika::pos
