// The rule arithmetic of automatic campaigns, free of the database: whether one campaign's rule applies to a
// priced cart at a given local time, and what discount it gives on which lines. `campaign_quote`
// (campaign.hpp) reads the campaigns and the cart and asks this for each campaign in turn.
//
// A rule is a JSON object whose members are all optional and looked up by their exact names; integers are
// read leniently (json_as_i64_saturating), so a rule written by hand in the cloud panel ("500" for 500) works.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "util/json.hpp"

namespace morvika::pos {

// One cart line as the rules see it. `uid` is "" when the line has no known menu item.
struct CampaignLine {
  std::string uid;
  std::optional<std::string> category_uid;
  std::int64_t qty = 0;
  std::int64_t unit_cents = 0;
  std::int64_t line_cents = 0;
};

// A line's part of a discount (or a weight), by the line's index in the cart.
struct LineShare {
  std::size_t line = 0;
  std::int64_t cents = 0;
  friend bool operator==(const LineShare&, const LineShare&) = default;
};

// The local time the time gates compare with: ISO weekday (1 Monday … 7 Sunday) and minute of the day.
struct CampaignClock {
  int iso_weekday = 1;
  int minute = 0;
};

struct CampaignOutcome {
  std::int64_t discount_cents = 0;
  std::vector<LineShare> shares;
  friend bool operator==(const CampaignOutcome&, const CampaignOutcome&) = default;
};

// "H:MM" or "HH:MM" (blanks around allowed) as minutes since midnight; none for anything else, "24:00" and
// "9:5" included.
std::optional<std::int64_t> campaign_time_minutes(const Json* value);

// Splits `amount` over the entries in proportion to their weights: each gets the floor of its exact part,
// and the kuruş left over go one by one to the largest remainders, equal remainders to the earlier entry.
// Every entry is answered, in input order, zeros included; nothing when the amount or the weights' sum is
// not positive.
std::vector<LineShare> campaign_split(std::int64_t amount, const std::vector<LineShare>& weights);

// What the rule gives this cart now, or none when a gate fails or the discount would be under one kuruş.
// `cart_subtotal` is the kuruş the minimum is tested against (it may include the check's earlier orders).
// A scope naming only local ids, which cannot be matched, logs a warning and gives none.
std::optional<CampaignOutcome> campaign_rule_apply(const Json& rule, const std::vector<CampaignLine>& lines,
                                                   std::int64_t cart_subtotal, CampaignClock clock);

}  // namespace morvika::pos
