#include "commands/common.hpp"
#include "commands/orders.hpp"
#include "pos/day/business_day.hpp"
#include "pos/reports/eod_build.hpp"
#include "pos/reports/stale_prices.hpp"

namespace morvika::app {
namespace {

Result<std::vector<pos::StalePriceItem>> stale_price_items(AppContext& ctx, std::string day) {
  TRY(pos::check_day_key(day));
  auto db = app_db(ctx).lock();
  return pos::stale_price_items(*db, day);
}

// Computed from the rows as they are now, also for a closed day: the stored Z snapshot belongs to the
// day close.
Result<pos::EndOfDayReport> end_of_day(AppContext& ctx, std::optional<std::string> day) {
  // The default day takes the lock itself, so it is resolved before this command takes it.
  std::string key = day ? std::move(*day) : default_business_day(ctx);
  auto db = app_db(ctx).lock();
  return pos::end_of_day_report_for_day(*db, key);
}

}  // namespace

void register_order_report_commands(CommandTable& table) {
  table.bind("pos_stale_price_items", stale_price_items);
  table.bind("pos_end_of_day", end_of_day);
}

}  // namespace morvika::app
