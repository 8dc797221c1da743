/*
 * Checks that the discount shares stored on an order's lines add up to the order's discount after
 * a sync. Each case inserts a sale with given line totals, old shares and discount, runs the sync
 * and reads the shares back in cents.
 */
#include "pos/orders/discount_shares.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/db_shape.hpp"
#include "support/sale_fixture.hpp"
#include "support/test_store.hpp"

namespace morvika::pos {
namespace {

using testing::Sale;
using testing::SaleLine;

SaleLine line(double total, std::int64_t share = 0, std::string status = "sent") {
  return SaleLine{.line_total = total, .status = std::move(status), .campaign_discount_cents = share};
}

// With no shares, 35.10 on 175.50 is a fifth of each line: 2000, 600 and 910. Old shares act as
// weights: 100 to 300 turns 8.00 into 200 and 600. A voided line keeps its 150 and the live one
// takes all 350. By weight the 10.00 line would get 2500 of 3000, so it stops at 1000 and the
// other takes 2000.
TEST(OrderDiscountShares, TheLinesCarryWhatTheOrdersDiscountGivesThem) {
  struct Case {
    const char* what;
    std::vector<SaleLine> lines;
    double discount;
    std::string shares;  // of every line, in order
  } cases[] = {
      {"a coupon or a typed discount, named on no line, falls in proportion",
       {line(100), line(30), line(45.50)},
       35.10,
       "2000 600 910"},
      {"shares that already add up stay as they are",
       {line(100, 3000), line(30, 510), line(45.50)},
       35.10,
       "3000 510 0"},
      {"what a void left on the live line is the whole discount again",
       {line(20, 200), line(15, 150, "void")},
       3.50,
       "350 150"},
      {"a campaign's own split is kept among the lines left",
       {line(20, 100), line(40, 300), line(15, 0)},
       8,
       "200 600 0"},
      {"no line takes more than it sells for", {line(10, 500), line(90, 100)}, 30, "1000 2000"},
      {"a discount taken away takes the shares with it", {line(20, 200), line(15, 150)}, 0, "0 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new store for each case, since the query below reads every line in the table.
    testing::TestStore store;
    auto db = store.lock();
    std::int64_t order = testing::insert_sale(*db, Sale{.lines = c.lines, .discount_applied = c.discount});
    ASSERT_TRUE(order_discount_shares_sync(*db, order));
    EXPECT_EQ(testing::text(*db,
                            "SELECT group_concat(campaign_discount_cents, ' ') FROM "
                            "(SELECT campaign_discount_cents FROM order_items ORDER BY local_id)"),
              c.shares);
  }
}

}  // namespace
}  // namespace morvika::pos
