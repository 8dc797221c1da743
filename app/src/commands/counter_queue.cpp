#include "pos/counter/counter_queue.hpp"

#include "commands/common.hpp"
#include "commands/counter.hpp"
#include "pos/day/business_day.hpp"
#include "pos/day/day_session.hpp"

namespace morvika::app {
namespace {

Result<std::vector<pos::QueueEntry>> list_queue(AppContext& ctx, std::optional<std::string> day) {
  TRY(pos::check_day_key(day));
  const std::string key = day ? std::move(*day) : default_business_day(ctx);
  auto db = app_db(ctx).lock();
  const std::optional<std::string> opened_at = TRY(pos::day_current_opened_at(*db));
  return pos::counter_queue_list(*db, key, opened_at);
}

// The day's own and every earlier day's still unpaid, each with its day: an order left unpaid at a close
// must stay in sight until it is collected or cancelled.
Result<std::vector<pos::UnpaidCounterOrder>> unpaid_counter_orders(AppContext& ctx, std::string day) {
  TRY(pos::check_day_key(day));
  const std::string day_end = TRY(pos::day_utc_bounds(day)).second;
  auto db = app_db(ctx).lock();
  return pos::unpaid_counter_orders(*db, day, day_end);
}

}  // namespace

void register_counter_queue_commands(CommandTable& table) {
  table.bind("pos_list_queue", list_queue);
  table.bind("pos_unpaid_counter_orders", unpaid_counter_orders);
}

}  // namespace morvika::app
