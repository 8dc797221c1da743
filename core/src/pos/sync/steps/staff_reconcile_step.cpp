#include <map>

#include "logging/log.hpp"
#include "pos/staff/staff_admin.hpp"
#include "pos/staff/staff_store.hpp"
#include "pos/store/meta.hpp"
#include "pos/sync/cloud_staff.hpp"
#include "pos/sync/steps/steps.hpp"

namespace morvika::pos {
namespace {

constexpr std::string_view kLogTarget = "durnavi_agent_core::pos::sync";

// Locks out a cashier whose cloud account was removed or disabled, so that a dismissed employee's PIN
// stops working on the till. Only ever deactivates, and only members linked to a cloud user.
StepResult reconcile(SyncCycleContext& cycle) {
  auto listed = TRY(fetch_cloud_staff(cycle.config, *cycle.client));
  if (!listed) return std::optional<std::string>();
  std::map<std::int64_t, bool> active_in_cloud;
  for (const CloudStaff& s : *listed) active_in_cloud[s.id] = s.is_active;

  auto db = cycle.db.lock();
  const std::vector<StaffMember> members = TRY(staff_list(*db, true));
  std::int64_t locked = 0;
  for (const StaffMember& member : members) {
    if (!member.cloud_user_id || !member.is_active) continue;
    auto cloud = active_in_cloud.find(*member.cloud_user_id);
    if (cloud != active_in_cloud.end() && cloud->second) continue;
    // The last active manager, for one, stays: the device must keep someone who can administer it.
    if (auto done = staff_set_active(*db, member.id, false); !done) {
      log::debug(kLogTarget, "staff reconcile: kasiyer {} pasiflestirilmedi: {}", member.id, done.error().chain());
      continue;
    }
    ++locked;
  }
  if (locked > 0) TRY(meta_set(*db, "last_staff_reconcile_locked", std::to_string(locked)));
  return std::optional<std::string>();
}

}  // namespace

SyncStep staff_reconcile_step() {
  return {"staff_reconcile", StepFailure::record, reconcile};
}

}  // namespace morvika::pos
