// What a sale actually took, and by which way the money came in: the bound of every refund. Each way gives back
// only what it took: a terminal cannot pay back what it did not take, meal-card credit cannot become cash, and
// cash that never came into the drawer cannot leave it; money charged to a customer account goes back to that
// account, and only while its charge stands; money guests paid from their phones, and the guests' own QR items
// with their share of the service charge, are no part of what this device can pay back. Everything here reads,
// on the caller's connection, inside its transaction if any.
#pragma once

#include <cstdint>
#include <optional>

#include "db/db.hpp"
#include "util/result.hpp"

namespace morvika::pos {

// What a settled check took, in kuruş, by the way it came in.
struct CheckTakings {
  std::int64_t till = 0;                   // cash (its rounding included), card and meal card
  std::int64_t account = 0;                // charged to customer accounts by charges that still stand
  std::int64_t online = 0;                 // paid from guests' phones
  std::int64_t rounding = 0;               // the close's cash rounding, within `till`
  std::int64_t qr_items = 0;               // what the guests' own QR orders on the check came to
  std::int64_t qr_service = 0;             // their share of the check's service charge
  std::optional<std::int64_t> account_id;  // the account of the latest charge that still stands
  std::int64_t cash = 0;                   // `till` by the way it came in: cash (its rounding included),
  std::int64_t card = 0;                   // card
  std::int64_t meal_card = 0;              // and meal card
  bool written_off = false;                // the check was written off: it took only what it collected
  friend bool operator==(const CheckTakings&, const CheckTakings&) = default;
};

// The money a closed or written-off check took: its payment rows by method (tips apart), the account part
// only as far as the check's account charges have not been reversed; none for a check that is not settled
// (open, merged) or has no row. Every reader of what a check collected for its refunds goes through here.
Result<std::optional<CheckTakings>> check_takings(db::Db& db, std::int64_t check_id);

// What an order took, in kuruş, by the way it came in.
struct OrderTakings {
  std::int64_t till = 0;
  std::int64_t account = 0;
  std::int64_t rounding = 0;  // the cash rounding within `till`
  std::optional<std::int64_t> account_id;
  // What came through the till, by its way: `till` is their sum, and each goes back only the way it came in.
  // Unset only for an order whose check is not settled, which took its total through the till as a whole.
  bool by_method = false;
  std::int64_t cash = 0;
  std::int64_t card = 0;
  std::int64_t meal_card = 0;
  friend bool operator==(const OrderTakings&, const OrderTakings&) = default;
};

// An order's part of what its check took for the check's own orders (the QR items with their service share and
// what guests paid from their phones left out): its share by order total of the till and of the account parts,
// the check's cash rounding going with its first live order in its cash, as every sales figure credits it; the
// till part of each order is split over the ways the till took the money so that each way's parts over the
// check's orders add up to what that way took. A counter order took its own total: on the account when it was
// sold on account, else through the till by its method (a split sale by its parts), its cash rounding being the
// total less its discounted subtotal. An order of a check not settled took its total through the till.
Result<OrderTakings> order_takings(db::Db& db, std::int64_t order_id);

}  // namespace morvika::pos
