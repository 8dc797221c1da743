// Corrections of a counter sale after its money was taken: a cancel, an edit, a switch of its payment method.
// The order's row is changed in place, so what the sale took stays where it was taken only if the change is
// booked beside it: each correction writes what it gave back or took on top, by way, at its own time
// (`counter_sale_corrections`). A span's sums then take each counter sale as it was when sold (what it holds
// now less every later correction of it) and add the corrections made in the span, as the reopen of a check
// books its reversal rows: a closed shift's drawer never changes, and the span that made a correction holds
// the money it moved. A correction is made on the business day of its sale (the day must still be open), so a
// day's figures are those of the order as it stands.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "db/db.hpp"
#include "util/result.hpp"

namespace morvika::pos {

// The ways a counter sale holds its money, as the reports read them.
enum class SaleWay { total, cash, card, meal_card, account };

// What a counter order of `o` holds now by `way`, lira: nothing once it is void or when it is no sale
// (staff meal, complimentary).
std::string counter_holds_sql(SaleWay way);

// What a counter order of `o` held by `way` when it was sold: what it holds now less its later corrections.
std::string counter_sold_sql(SaleWay way);

// The corrections booked in the window ?1 to ?2 (half-open, no end while NULL), lira by `way`: a scalar
// subquery.
std::string counter_corrections_in_window_sql(SaleWay way);

// The sales a counter order of `o` counts as when sold (1, a cancelled one too), and the change the
// corrections of the window ?1 to ?2 made to the count (−1 per cancel): expression and scalar subquery.
std::string counter_sold_count_sql();
std::string counter_count_corrections_in_window_sql();

// A counter order's money by way, in kuruş, and whether it is a sale whose money was taken.
struct CounterHolding {
  std::int64_t total = 0, cash = 0, card = 0, meal_card = 0, account = 0;
  bool live = false;  // not void
  bool sold = false;  // a counter sale whose money was taken (not one still to collect)
};

// The order as it holds now; an unknown order holds nothing.
Result<CounterHolding> counter_holding_get(db::Db& db, std::int64_t order_id);

// Books the difference between `before` (read before the change) and the order now, at the current time, as
// a correction of `kind` ("cancel", "edit", "payment_method"), when the order was a sale before and something
// moved. Inside the caller's transaction.
Status counter_correction_book(db::Db& db, std::int64_t order_id, const CounterHolding& before, std::string_view kind);

}  // namespace morvika::pos
