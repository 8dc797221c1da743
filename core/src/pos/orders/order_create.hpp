// Creating a table order on an open check: the guards in their fixed order, the coupon or automatic
// campaign discount, the order row, its lines and the stock they consume. Creation is idempotent on the
// interface's request key, so a repeated send (a double tap, a retry after a lost answer) creates one
// order. The outbox row of the order is the calling command's; so is recomputing the check's totals.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "db/db.hpp"
#include "pos/campaign/campaign.hpp"
#include "pos/records/inputs.hpp"
#include "util/result.hpp"

namespace morvika::pos {

struct OrderCreated {
  std::int64_t order_id = 0;
  bool created = false;  // false: an order with the same request key already existed and nothing was written
  friend bool operator==(const OrderCreated&, const OrderCreated&) = default;
};

// What an order takes off and on whose account.
struct OrderDiscount {
  double applied = 0;               // lira, within 0 and the subtotal
  std::optional<std::string> type;  // "coupon" or "kampanya" when something is taken off
  std::optional<std::int64_t> campaign_id;
  std::optional<std::string> campaign_name;
  std::vector<LineShare> shares;  // kuruş per line index, adding up to the applied amount
  friend bool operator==(const OrderDiscount&, const OrderDiscount&) = default;
};

// A coupon the cloud validated: its amount, at most the subtotal. Its campaign is named even when it takes
// nothing off; it has no line split.
OrderDiscount order_discount_from_coupon(const AppliedCoupon& coupon, double subtotal);
// An automatic campaign's quote, held within 0 and the subtotal (a larger quote would store a negative
// total); a held-back amount scales the line split down with it.
OrderDiscount order_discount_from_quote(const CampaignQuote& quote, double subtotal);

// Creates the order inside the caller's transaction (it opens none; the caller rolls back on any error).
// An empty request key is no key. The guards, first failure wins: the check open, at least one line, every
// line valid, every menu item on sale, a business day open, a cashier logged in, the daily limits.
//
// `sold_lines`, when given, names for each of the input's lines the line already sold elsewhere that it
// carries onto the check (a counter order moved to a table): each is copied with everything it was sold with
// (order_item_carry) and takes from stock what it took when sold; those lines were sold already, so neither
// today's menu nor the daily limits hold them back.
Result<OrderCreated> order_create(db::Db& db, const SendOrderInput& input,
                                  std::optional<std::string_view> client_request_id,
                                  std::span<const std::int64_t> sold_lines = {});

// The first invalid line's message, naming the line: a quantity outside 1 to 9999, a price that is not a
// number from 0 to 1,000,000, a modifier price beyond ±1,000,000 or quantity outside 0 to 999, a line
// total that overflows or is negative.
Status order_lines_validate(const std::vector<NewOrderItemInput>& lines);

// Refuses lines whose menu item is marked unavailable or no longer on the menu (deleted here or by the cloud),
// naming each such line once, and a line whose own business (above 0) is not one of the device's ("işletme
// bulunamadı: {}"). A line without a menu item is sold as sent.
Status order_items_ensure_available(db::Db& db, const std::vector<NewOrderItemInput>& lines);

// While a business day is open, refuses a line that would take its item past the item's daily limit,
// counting what live orders sold since the day opened and the earlier lines of this order.
Status order_daily_limit_check(db::Db& db, const std::vector<NewOrderItemInput>& lines);

// The check's tenant; "adisyon bulunamadi: {}" for an unknown check.
Result<std::int64_t> session_tenant_id_get(db::Db& db, std::int64_t check_id);

}  // namespace morvika::pos
