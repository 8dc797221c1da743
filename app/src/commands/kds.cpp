/*
 * Thin handlers that pass kitchen display actions to the cloud and answer questions about
 * duplicate items and failed prints from the device's own database. A cloud handler builds the
 * agent configuration afresh for its call and hands back the cloud layer's answer as it came; the
 * ones that change an order check its id first. The database handlers hold the lock until they
 * return, so their whole read happens under one hold.
 */
#include "commands/kds.hpp"

#include "commands/common.hpp"
#include "pos/kds/kds_cloud.hpp"
#include "pos/kds/print_failures.hpp"
#include "pos/kds/remote_dupe.hpp"
#include "util/input_check.hpp"

namespace morvika::app {
namespace {

// The cloud numbers its orders from 1; an id below that is refused before it becomes part of a request.
Status kds_set_prepared(AppContext& ctx, std::int64_t order_server_id, bool prepared) {
  TRY(checked_id(order_server_id, "sipariş kimliği"));
  return pos::kds_mark_prepared(agent_config_or_default(ctx), order_server_id, prepared);
}

Status kds_set_prepping(AppContext& ctx, std::int64_t order_server_id, std::string current_status) {
  TRY(checked_id(order_server_id, "sipariş kimliği"));
  return pos::kds_mark_prepping(agent_config_or_default(ctx), order_server_id, current_status);
}

Status kds_set_remote_prepared(AppContext& ctx, std::int64_t order_id, bool prepared) {
  TRY(checked_id(order_id, "sipariş kimliği"));
  return pos::kds_mark_remote_prepared(agent_config_or_default(ctx), order_id, prepared);
}

// Success has two forms here: the order states, or an empty optional passed on as it came. A
// caller must keep the empty one apart from a failure.
Result<std::optional<pos::KdsOrderStates>> kds_prepared_ids(AppContext& ctx) {
  return pos::kds_fetch_order_states(agent_config_or_default(ctx));
}

Result<std::vector<pos::UpcomingReservation>> upcoming_reservations(AppContext& ctx) {
  return pos::reservations_fetch_upcoming(agent_config_or_default(ctx));
}

Result<std::optional<pos::RemoteItemDupe>> remote_item_dupe_check(AppContext& ctx, std::int64_t table_id,
                                                                  std::string item_name,
                                                                  std::optional<std::int64_t> within_secs) {
  // The needle is made before the lock is taken. A name that leaves nothing to search for is
  // answered as "no duplicate", without reading the database.
  const std::string needle = pos::remote_dupe_needle(item_name);
  if (needle.empty()) return std::optional<pos::RemoteItemDupe>{};
  // One hold for the whole walk: a pull writing remote orders meanwhile waits, so the check sees one state.
  auto db = app_db(ctx).lock();
  // The default window applies only when none was sent; a sent 0 is passed on as 0.
  return pos::remote_item_dupe_find(*db, table_id, needle, within_secs.value_or(pos::kRemoteDupeDefaultSecs));
}

Result<std::int64_t> print_failures_today(AppContext& ctx) {
  auto db = app_db(ctx).lock();
  return pos::print_failures_today(*db);
}

Result<std::vector<pos::PrintLogEntry>> print_failures_recent(AppContext& ctx, std::int64_t limit) {
  auto db = app_db(ctx).lock();
  return pos::print_failures_recent(*db, limit);
}

}  // namespace

void register_kds_commands(CommandTable& table) {
  table.bind("pos_kds_set_prepared", kds_set_prepared);
  table.bind("pos_kds_set_prepping", kds_set_prepping);
  table.bind("pos_kds_set_remote_prepared", kds_set_remote_prepared);
  table.bind("pos_kds_prepared_ids", kds_prepared_ids);
  table.bind("pos_upcoming_reservations", upcoming_reservations);
  table.bind("pos_remote_item_dupe_check", remote_item_dupe_check);
  table.bind("pos_print_failures_today", print_failures_today);
  table.bind("pos_print_failures_recent", print_failures_recent);
}

}  // namespace morvika::app
