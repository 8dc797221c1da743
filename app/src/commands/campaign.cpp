#include "commands/campaign.hpp"

#include "commands/common.hpp"
#include "pos/campaign/campaign.hpp"
#include "pos/orders/order_create.hpp"

namespace morvika::app {
namespace {

// The campaign the cart would get, in the shape of a validated coupon; the lira amount and the line split
// stay with the order, which prices itself again when it is created.
Result<std::optional<pos::AppliedCoupon>> campaign_quote(AppContext& ctx, std::vector<pos::NewOrderItemInput> items) {
  // The lines are held to the rules of the order they preview: prices and quantities an order would refuse
  // are refused here too.
  TRY(pos::order_lines_validate(items));
  auto db = app_db(ctx).lock();
  auto quote = TRY(pos::campaign_quote(*db, items, false, std::nullopt));
  if (!quote) return std::optional<pos::AppliedCoupon>();
  return pos::AppliedCoupon{quote->campaign_id, quote->campaign_name, quote->discount_cents};
}

}  // namespace

void register_campaign_commands(CommandTable& table) {
  table.bind("pos_campaign_quote", campaign_quote);
}

}  // namespace morvika::app
