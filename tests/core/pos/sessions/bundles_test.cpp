/*
 * Checks how many units of an included item the box menus on a check cover, and what that coverage
 * is worth in money. Definitions tie a box to an item, orders put both on a check, and
 * session_bundle_consumption turns them into rows of id, name, limit, ordered, covered and extra
 * units. session_bundle_allowance prices the covered units. Both fail when the definitions cannot
 * be read.
 */
#include "pos/sessions/bundles.hpp"

#include <gtest/gtest.h>

#include "support/pos_fixture.hpp"

namespace morvika::pos {
namespace {

using testing::PosFixture;
using testing::StoredOrder;

// Box menus A and B; the drink D, the fries F and the salad G that they may include.
constexpr std::int64_t A = 10, B = 11, D = 20, F = 21, G = 22;

// The limit is per box sold: a limit of 1 with two boxes on the check covers two units. None means
// unlimited, and one unlimited box on the check lifts the limit for that item altogether.
struct Definition {
  std::int64_t box;
  std::int64_t included;
  std::optional<std::int64_t> limit;
  bool deleted = false;
};

struct Line {
  std::int64_t item;
  std::int64_t qty;
  double price;
};

struct Sent {
  std::vector<Line> lines;
  std::string status = "sent";
};

void stock_menu(PosFixture& pos) {
  pos.menu_item({.id = A, .name = "Burger Menü", .price = 180, .is_box_menu = true});
  pos.menu_item({.id = B, .name = "Çocuk Menü", .price = 120, .is_box_menu = true});
  pos.menu_item({.id = D, .name = "Kola", .price = 10});
  pos.menu_item({.id = F, .name = "Patates", .price = 8});
  pos.menu_item({.id = G, .name = "Salata", .price = 15});
}

// The allowance is the average price of the units sold times the units covered, rounded to two
// decimals. In the first case 10 + 10 + 12 = 32 over three units, times two covered, gives 21.33;
// the two cheapest would give 20, the two dearest 22. Limits of different boxes add up, so -1 and
// 1 leave 0.
TEST(BundleConsumption, CoverageAllowanceAndWhatCounts) {
  using Row = BundleConsumptionRow;
  struct Case {
    std::string what;
    std::vector<Definition> definitions;
    std::vector<Sent> orders;
    std::vector<Row> rows;
    double allowance;
  } cases[] = {
      {"two boxes with one drink each, three drinks sold",
       {{A, D, 1}},
       {{{{A, 2, 180}, {D, 1, 10}, {D, 1, 10}, {D, 1, 12}}}},
       {{D, "Kola", 2, 3, 2, 1}},
       21.33},
      {"no limit covers every unit",
       {{A, D, std::nullopt}},
       {{{{A, 1, 180}, {D, 3, 10}}}},
       {{D, "Kola", std::nullopt, 3, 3, 0}},
       30},
      {"one limited and one unlimited box: no limit",
       {{A, D, 1}, {B, D, std::nullopt}},
       {{{{A, 1, 180}, {B, 1, 120}, {D, 2, 10}}}},
       {{D, "Kola", std::nullopt, 2, 2, 0}},
       20},
      {"a deleted definition covers nothing and makes no box", {{A, D, 1, true}}, {{{{A, 1, 180}, {D, 1, 10}}}}, {}, 0},
      {"rows by item id; an item defined but not ordered is absent",
       {{A, F, 1}, {A, D, 2}, {A, G, 1}},
       {{{{A, 1, 180}, {F, 1, 8}, {D, 3, 10}}}},
       {{D, "Kola", 2, 3, 2, 1}, {F, "Patates", 1, 1, 1, 0}},
       28},
      {"a negative limit lowers the coverage to nothing",
       {{A, D, -1}, {B, D, 1}},
       {{{{A, 1, 180}, {B, 1, 120}, {D, 2, 10}}}},
       {{D, "Kola", 0, 2, 0, 2}},
       0},
      {"lines of void orders count as neither box nor item",
       {{A, D, 1}},
       {{{{A, 5, 180}, {D, 3, 10}}, "void"}, {{{A, 1, 180}, {D, 2, 10}}}},
       {{D, "Kola", 1, 2, 1, 1}},
       10},
  };
  for (const auto& c : cases) {
    PosFixture pos;
    stock_menu(pos);
    for (const auto& d : c.definitions) pos.bundle(d.box, d.included, d.limit, d.deleted);
    auto check = pos.open_check();
    for (const auto& sent : c.orders) {
      StoredOrder order{.status = sent.status};
      // The charged price goes in, not the menu's: one Kola is sold at 12 though stock_menu says
      // 10, and the average has to follow the line.
      for (const auto& l : sent.lines) order.lines.push_back(pos.line(l.item, l.qty, l.price));
      pos.insert_order(check, order);
    }
    auto db = pos.lock();
    auto rows = session_bundle_consumption(*db, check);
    ASSERT_TRUE(rows) << c.what << ": " << rows.error().chain();
    EXPECT_EQ(*rows, c.rows) << c.what;
    auto allowance = session_bundle_allowance(*db, check);
    ASSERT_TRUE(allowance) << c.what;
    EXPECT_DOUBLE_EQ(*allowance, c.allowance) << c.what;
  }
}

TEST(BundleConsumption, AnIncludedItemNoLongerOnTheMenuHasNoName) {
  PosFixture pos;
  stock_menu(pos);
  pos.bundle(A, 99, 1);
  auto check = pos.open_check();
  // Item 99 is not on the menu, so its line goes in as a free line and is tied to the id
  // afterwards. Definition and line then meet on 99.
  pos.insert_order(check, {.lines = {pos.line(A), PosFixture::free_line("Eski ürün", 7)}});
  {
    auto db = pos.lock();
    ASSERT_TRUE(db->run("UPDATE order_items SET menu_item_id = 99 WHERE name_snapshot = 'Eski ürün'"));
  }
  auto db = pos.lock();
  EXPECT_EQ(session_bundle_consumption(*db, check).value(), (std::vector<BundleConsumptionRow>{{99, "", 1, 1, 1, 0}}));
  EXPECT_DOUBLE_EQ(session_bundle_allowance(*db, check).value(), 7);
}

TEST(BundleConsumption, CounterSalesShareNoCheckAndSoNoAllowance) {
  PosFixture pos;
  stock_menu(pos);
  pos.bundle(A, D, 1);
  // Two counter sales, each a box and its drink: taken as one check they would look like a shared box.
  pos.insert_counter_order({.lines = {pos.line(A, 1, 180), pos.line(D, 1, 10)}});
  pos.insert_counter_order({.lines = {pos.line(A, 1, 180), pos.line(D, 1, 10)}});
  auto db = pos.lock();
  // If id 0 gathered the orders that have no check, two boxes would cover two drinks at 10.00 and
  // yield 20.00.
  EXPECT_EQ(session_bundle_consumption(*db, 0).value(), std::vector<BundleConsumptionRow>{});
  EXPECT_DOUBLE_EQ(session_bundle_allowance(*db, 0).value(), 0);
}

TEST(BundleConsumption, AFailingDefinitionReadFailsBoth) {
  PosFixture pos;
  stock_menu(pos);
  pos.bundle(A, D, 1);
  auto check = pos.open_check();
  pos.insert_order(check, {.lines = {pos.line(A), pos.line(D)}});
  auto db = pos.lock();
  // With the table renamed the read fails. The error has to reach the caller, since no rows and 0
  // would look like a check without box menus.
  ASSERT_TRUE(db->exec("ALTER TABLE menu_item_bundles RENAME TO menu_item_bundles_gone"));
  EXPECT_FALSE(session_bundle_consumption(*db, check));
  EXPECT_FALSE(session_bundle_allowance(*db, check));
}

}  // namespace
}  // namespace morvika::pos
