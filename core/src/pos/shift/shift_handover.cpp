#include "pos/shift/shift_handover.hpp"

#include <fmt/format.h>

#include "logging/log.hpp"
#include "pos/shift/shift.hpp"
#include "pos/staff/staff_login.hpp"
#include "pos/staff/staff_store.hpp"
#include "pos/store/audit.hpp"
#include "pos/store/meta.hpp"
#include "util/timestamp.hpp"

namespace morvika::pos {
namespace {

constexpr std::string_view kLogTarget = "durnavi_agent_core::pos::shift";

}  // namespace

Result<Shift> shift_handover(db::Db& db, const ShiftHandoverInput& in, const PinCheck& incoming,
                             const PinCheck& approver_pin) {
  if (in.counted_cash < 0.0) return fail("sayilan nakit negatif olamaz");
  // The incoming PIN is searched among all members, as an approver's is, and counts in the same lane; the
  // incoming cashier's own right PIN does not clear it, since guesses at a manager's PIN may be in it.
  const PinLane lane = pin_lane_approval();
  TRY(pin_throttle_check(db, lane));
  auto member = TRY(staff_find_by_pin(db, incoming));
  if (!member) return fail(pin_throttle_wrong(db, lane, "PIN hatalı"));
  if (member->role == kRoleManager) TRY(pin_throttle_success(db, lane));

  ShiftCloseInput close{.counted_cash = in.counted_cash,
                        .note = in.note,
                        .force = true,
                        .variance_reason = in.variance_reason,
                        .approver_pin = std::nullopt};
  Shift closed = TRY(shift_close(db, close, approver_pin));

  TRY(meta_set(db, "active_staff_id", std::to_string(member->id)));
  TRY(meta_set(db, "active_staff_since", now_store()));
  Shift opened = TRY(shift_open(db, in.note, in.counted_cash));

  auto audit = audit_log_insert(db, "shift_handover", std::nullopt, opened.id,
                                fmt::format("{:.2f}", closed.counted_cash.value_or(0.0)),
                                fmt::format("{:.2f}", in.counted_cash), in.note, std::nullopt);
  if (!audit) log::warn(kLogTarget, "shift_handover audit_log yazılamadı: {}", audit.error().chain());
  return opened;
}

}  // namespace morvika::pos
