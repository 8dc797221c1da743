// Automatic campaigns (happy hour, buy three get one, ...): the campaign list comes from the cloud (table
// `campaigns`, replaced by the menu pull); this prices a cart against it. The first campaign by priority,
// then id, whose rule applies now wins; amounts are never compared between campaigns. Nothing is written.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "db/db.hpp"
#include "pos/campaign/campaign_rule.hpp"
#include "pos/records/order_lines.hpp"
#include "util/clock.hpp"
#include "util/result.hpp"
#include "util/tz.hpp"

namespace morvika::pos {

struct CampaignQuote {
  std::int64_t campaign_id = 0;  // the cloud's campaign id
  std::string campaign_name;
  std::int64_t discount_cents = 0;  // at least 1
  double discount_lira = 0;         // discount_cents in lira, two places
  // The discount's split over the cart lines, by line index; the shares add up to discount_cents and may
  // hold zeros. The order stores them on its lines.
  std::vector<LineShare> line_discounts;
  friend bool operator==(const CampaignQuote&, const CampaignQuote&) = default;
};

// The campaign for the cart `items`, or none. With `count_check_orders` set (table orders), the earlier
// live orders of `check_id` count towards a campaign's minimum subtotal. The caller holds the SharedDb lock;
// the only error is a failure to read the campaign list.
Result<std::optional<CampaignQuote>> campaign_quote(db::Db& db, std::span<const NewOrderItemInput> items,
                                                    bool count_check_orders, std::optional<std::int64_t> check_id);

// The weekday and minute of `t` on the local clock of `zone`.
CampaignClock campaign_clock(SysTime t, const TimeZone& zone);

}  // namespace morvika::pos
