// A manager's correction of one of today's drawer movements: a new kind, amount, reason or note, or its
// removal, each with a written justification that goes to the audit log. Only movements the drawer screen
// itself books can be changed (cash_movement_load_editable): those of other flows and those paying a
// standing expense have their own ways back.
//
// The change and its audit row are written in one transaction: a movement never changes without its
// audit row, and a failing audit row leaves the movement as it was. Both run on the caller's connection,
// outside any transaction of the caller's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/db.hpp"
#include "util/result.hpp"

namespace morvika::pos {

struct CashMovementEdit {
  std::int64_t local_id = 0;
  std::string kind;
  double amount = 0;  // lira, already past cash_movement_amount_check
  std::string reason;
  std::optional<std::string> note;  // stored as given
  std::string edit_reason;          // the justification
};

// Refuses, in order: a non-manager while cashiers exist, a blank justification ("düzeltme gerekçesi
// zorunlu"), a kind or reason the screen does not offer, an amount not above 0, and every refusal of
// cash_movement_load_editable. The row keeps its cashier, day, shift, time and key.
Status cash_movement_edit(db::Db& db, const CashMovementEdit& edit);

// Refuses a non-manager, a blank justification ("silme gerekçesi zorunlu") and every refusal of
// cash_movement_load_editable; otherwise the movement goes and only its audit row tells of it.
Status cash_movement_delete(db::Db& db, std::int64_t local_id, std::string_view delete_reason);

// How a movement reads in the audit log: "-12.50 TL · kasa_transfer · not" ("+" for money put in, "—" for
// no note).
std::string cash_movement_audit_text(std::string_view kind, double amount, std::string_view reason,
                                     const std::optional<std::string>& note);

}  // namespace morvika::pos
