/*
 * Answers lookups about checks: one check by id, the closed checks of a day, and the orders of one
 * check. Each command holds the database lock until its result is built, and none queues a row or
 * starts a sync.
 */
#include "commands/common.hpp"
#include "commands/sessions.hpp"
#include "pos/day/business_day.hpp"
#include "pos/sessions/closed_sessions.hpp"
#include "pos/sessions/session_store.hpp"

namespace morvika::app {
namespace {

Result<pos::Session> get_session(AppContext& ctx, std::int64_t session_id) {
  auto db = app_db(ctx).lock();
  return pos::session_get(*db, session_id);
}

Result<std::vector<pos::ClosedSessionRow>> closed_sessions(AppContext& ctx, std::optional<std::string> day) {
  TRY(pos::check_day_key(day));
  auto db = app_db(ctx).lock();
  // The default day is read through the lock already held here. A given day is moved out, so day
  // must not be read after this line.
  std::string key = day ? std::move(*day) : pos::business_date_current(*db);
  return pos::closed_sessions_for_day(*db, key);
}

Result<std::vector<pos::Order>> closed_session_orders(AppContext& ctx, std::int64_t session_id) {
  auto db = app_db(ctx).lock();
  return pos::session_sales_orders(*db, session_id);
}

}  // namespace

void register_session_view_commands(CommandTable& table) {
  table.bind("pos_get_session", get_session);
  table.bind("pos_closed_sessions", closed_sessions);
  table.bind("pos_closed_session_orders", closed_session_orders);
}

}  // namespace morvika::app
