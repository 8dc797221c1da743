// Not-a-number and the infinities cannot come through JSON, but a store function is called from more than the
// page: every one that takes an amount or a quantity to store refuses them, and nothing is written. (A credit
// limit that is not finite clears the limit, as a limit of zero does.)
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "pos/accounts/ar_cards.hpp"
#include "pos/accounts/ar_payments.hpp"
#include "pos/accounts/ar_store.hpp"
#include "pos/menu/menu_admin.hpp"
#include "pos/stock/recipes.hpp"
#include "pos/stock/stock_edit.hpp"
#include "pos/stock/stock_items.hpp"
#include "pos/tips/tip_store.hpp"
#include "support/drawer_fixture.hpp"
#include "support/staff_fixture.hpp"
#include "support/stock_fixture.hpp"
#include "support/test_store.hpp"

namespace morvika::pos {
namespace {

TEST(NonFiniteAmounts, EveryStoreEntryRefusesThemAndWritesNothing) {
  testing::ScopedClock clock{testing::test_instant()};
  testing::TestStore store;
  auto db = store.lock();
  const std::int64_t account = ar_account_create(*db, ArAccountInput{"Ali", {}, {}}).value().local_id;
  const std::int64_t stock = stock_item_create(*db, StockItemInput{{}, "Un", "kg", 5, {}, 0}).value().local_id;
  testing::insert_menu_item(*db, 1, "Lahmacun");
  const std::int64_t check = testing::insert_open_check(*db, "5");
  auto rows = [&] {
    return db
        ->query_value<std::int64_t>(
            "SELECT (SELECT COUNT(*) FROM ar_transactions) + (SELECT COUNT(*) FROM menu_items) + "
            "(SELECT COUNT(*) FROM stock_movements) + (SELECT COUNT(*) FROM recipes) + "
            "(SELECT COUNT(*) FROM sync_queue)")
        .value()
        .value();
  };
  const std::int64_t before = rows();

  const double inf = std::numeric_limits<double>::infinity();
  const std::function<bool(double)> entries[] = {
      [&](double v) { return !ar_record_payment(*db, account, v, {}, {}, {}); },
      [&](double v) { return !ar_record_debit(*db, account, v, std::string("not")); },
      [&](double v) { return !ar_debit_order(*db, account, {}, {}, v, check, "siparis"); },
      [&](double v) {
        MenuItemInput item;
        item.name = "Çay";
        item.price = v;
        return !menu_item_create(*db, item);
      },
      [&](double v) {
        return !stock_item_create(*db, StockItemInput{{}, "Şeker", "kg", v, {}, 0});
      },
      [&](double v) {
        return !stock_item_create(*db, StockItemInput{{}, "Tuz", "kg", 1, v, 0});
      },
      [&](double v) { return !stock_adjust(*db, stock, v, "sayım"); },
      [&](double v) {
        return !stock_count_finalize(*db, {CountLine{stock, v, "waste"}});
      },
      [&](double v) {
        // A line whose quantity is not above zero (NaN, -inf) is left out of a recipe; +inf is refused.
        auto replaced = recipe_replace(*db, 1, {RecipeLine{stock, v}}, "t");
        return v > 0 ? !replaced : static_cast<bool>(replaced);
      },
      [&](double v) { return !session_tip_set(*db, check, v); },
  };
  for (double v : {std::nan(""), inf, -inf}) {
    for (std::size_t i = 0; i < std::size(entries); ++i) EXPECT_TRUE(entries[i](v)) << "entry " << i << ": " << v;
  }
  EXPECT_EQ(rows(), before);
  EXPECT_EQ(db->query_value<double>("SELECT tip FROM sessions WHERE local_id = ?1", check).value(), 0.0);
  EXPECT_EQ(ar_record_payment(*db, account, std::nan(""), {}, {}, {}).error().message(),
            "tahsilat tutarı pozitif olmalı");
  EXPECT_EQ(session_tip_set(*db, check, std::nan("")).error().message(), "bahşiş negatif/geçersiz olamaz");
}

}  // namespace
}  // namespace morvika::pos
