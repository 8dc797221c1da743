// Each line's share of its order's discount (`campaign_discount_cents` of `order_items`): the business
// split, the VAT by rate and the refund of a line all take a line's worth after the discount from it, so
// the shares of an order's live lines must add up to the discount the order gives, whatever gave it (an
// automatic campaign, a coupon, a typed discount) and whatever the order's lines went through since.
#pragma once

#include <cstdint>

#include "db/db.hpp"
#include "util/result.hpp"

namespace morvika::pos {

// Brings the shares of the order's live lines to the order's `discount_applied` (in kuruş, at most what the
// lines sell for): unchanged when they already add up to it, each within its line; otherwise spread anew in
// proportion to the shares the lines still carry (a campaign's own split), or to their line totals when they
// carry none, no line's share above its line total. Runs on the caller's connection, inside its transaction.
Status order_discount_shares_sync(db::Db& db, std::int64_t order_id);

}  // namespace morvika::pos
