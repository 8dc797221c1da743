#include "commands/tips.hpp"

#include "commands/common.hpp"
#include "pos/staff/pin_check.hpp"
#include "pos/staff/staff_guards.hpp"
#include "pos/tips/tip_store.hpp"

namespace morvika::app {
namespace {

struct DayRange {
  std::string from;
  std::string to;
};

// A missing start is the current business day and a missing end the start. Resolved before the lock is
// taken, since the default day takes the lock itself; the keys are checked by the store.
DayRange day_range(AppContext& ctx, std::optional<std::string> from_day, std::optional<std::string> to_day) {
  std::string from = from_day ? std::move(*from_day) : default_business_day(ctx);
  std::string to = to_day ? std::move(*to_day) : from;
  return {std::move(from), std::move(to)};
}

Status set_session_tip(AppContext& ctx, std::int64_t session_id, double tip) {
  auto db = app_db(ctx).lock();
  return pos::session_tip_set(*db, session_id, tip);
}

Result<OJson> tip_report(AppContext& ctx, std::optional<std::string> from_day, std::optional<std::string> to_day) {
  auto range = day_range(ctx, std::move(from_day), std::move(to_day));
  auto db = app_db(ctx).lock();
  TRY(ensure_cashier_permission(*db, "reports", "rapor görüntüleme"));
  TRY(ensure_capability(*db, CapabilityKind::reports));
  return pos::tip_entries_to_json(TRY(pos::tips_by_closing_staff(*db, range.from, range.to)));
}

Result<OJson> distribute_tip_pool(AppContext& ctx, std::optional<std::string> from_day,
                                  std::optional<std::string> to_day, std::string mode) {
  auto range = day_range(ctx, std::move(from_day), std::move(to_day));
  auto db = app_db(ctx).lock();
  TRY(pos::ensure_manager(*db));
  return pos::tip_shares_to_json(TRY(pos::tip_pool_split(*db, range.from, range.to, mode)));
}

// The manager's PIN is verified before the lock is taken; the approval, the duplicate check, the shares and
// the writes then happen in one hold of it, so of two applies of the same key the second sees the first
// one's rows.
Result<std::int64_t> apply_tip_distribution(AppContext& ctx, std::optional<std::string> from_day,
                                            std::optional<std::string> to_day, std::string mode,
                                            std::optional<std::string> approver_pin,
                                            std::optional<bool> paid_from_drawer) {
  auto range = day_range(ctx, std::move(from_day), std::move(to_day));
  return pos::with_pin_check(app_db(ctx), pos::PinQuery::approval(approver_pin),
                             [&](db::Db& db, const pos::PinCheck& pin) -> Result<std::int64_t> {
                               auto approver = TRY(pos::ensure_manager_approval(db, pin));
                               return pos::tip_distribution_apply(
                                   db, {.from_day = range.from,
                                        .to_day = range.to,
                                        .mode = mode,
                                        .approved_by = approver,
                                        .paid_from_drawer = paid_from_drawer.value_or(false)});
                             });
}

}  // namespace

void register_tip_commands(CommandTable& table) {
  table.bind("pos_set_session_tip", set_session_tip);
  table.bind("pos_tip_report", tip_report);
  table.bind("pos_distribute_tip_pool", distribute_tip_pool);
  table.bind("pos_apply_tip_distribution", apply_tip_distribution);
}

}  // namespace morvika::app
