/*
 * Checks how sold menus are broken down into the items inside them, counted beside the same items
 * sold alone. Each test puts menu items and sales into a fresh store and asks
 * companion_usage_in_range for a time window. A box item carries a JSON list of default contents
 * that refers to items by uid, while a sold line's modifiers name the chosen items by id. Rows
 * come back with the largest total first.
 */
#include "pos/reports/companion_usage.hpp"

#include <gtest/gtest.h>

#include "support/sales_fixture.hpp"
#include "support/test_store.hpp"
#include "util/json.hpp"

namespace morvika::pos {
namespace {

using testing::sales::SaleLine;

constexpr std::string_view kFrom = "2026-03-05T00:00:00+00:00";
constexpr std::string_view kTo = "2026-03-05T23:59:59+00:00";

class CompanionUsageTest : public ::testing::Test {
 protected:
  testing::TestStore store;
  // Declared after store because it is initialized from it; members are destroyed in reverse
  // order, so the guard goes before the store it locks.
  db::SharedDb::Guard db = store.lock();

  void SetUp() override {
    testing::sales::insert_menu_item(*db, 1, "Kola", "u-kola");
    testing::sales::insert_menu_item(*db, 2, "Ayran", "u-ayran");
    testing::sales::insert_menu_item(*db, 3, "Patates", "u-patates");
  }
  // The status here is the order's; a single line is voided through its own status field. The
  // default time lies inside kFrom to kTo.
  void sell(std::vector<SaleLine> lines, std::string created_at = "2026-03-05T12:00:00+00:00",
            std::string status = "sent") {
    testing::sales::insert_sale(*db,
                                {.created_at = std::move(created_at), .status = std::move(status), .lines = lines});
  }
  // (name, standalone, in menu, total) of every row, in order.
  std::vector<std::tuple<std::string, std::int64_t, double, double>> usage() {
    auto rows = companion_usage_in_range(*db, kFrom, kTo);
    EXPECT_TRUE(rows) << rows.error().chain();
    std::vector<std::tuple<std::string, std::int64_t, double, double>> out;
    // If the query failed, the expectation above has already recorded it, and the empty fallback
    // lets the helper return instead of reading a missing value.
    for (const auto& r : rows.value_or(std::vector<CompanionUsage>{}))
      out.emplace_back(r.name, r.standalone_qty, r.in_menu_qty, r.total_qty);
    return out;
  }
  using Rows = std::vector<std::tuple<std::string, std::int64_t, double, double>>;
};

TEST_F(CompanionUsageTest, DefaultCompanionUnlessAnotherWasChosen) {
  EXPECT_EQ(usage(), Rows{});
  testing::sales::insert_menu_item(*db, 10, "Burger Menu", "u-menu", std::nullopt, 1, true,
                                   R"([{"menu_item_uid":"u-kola","qty":1},{"menu_item_uid":"u-patates","qty":1}])");
  sell({{.name = "Burger Menu", .qty = 2, .menu_item_id = 10}});
  // The chosen Ayran replaces the whole default list, so this menu adds 1 Ayran and neither Kola
  // nor Patates; the 2 menus sold above give 2 of each.
  sell({{.name = "Burger Menu", .menu_item_id = 10, .modifiers_json = R"([{"name":"Ayran","menu_item_id":2}])"}});
  sell({{.name = "Kola", .menu_item_id = 1}});
  // Outside the window, void, or a void line: nothing.
  sell({{.name = "Burger Menu", .menu_item_id = 10}}, "2026-03-06T00:00:00+00:00");
  sell({{.name = "Burger Menu", .menu_item_id = 10}}, "2026-03-05T12:00:00+00:00", "void");
  sell({{.name = "Kola", .menu_item_id = 1, .status = "void"}});
  EXPECT_EQ(usage(), (Rows{{"Kola", 1, 2.0, 3.0}, {"Patates", 0, 2.0, 2.0}, {"Ayran", 0, 1.0, 1.0}}));

  auto rows = companion_usage_in_range(*db, kFrom, std::nullopt).value();
  EXPECT_EQ(rows.size(), 3u);
  EXPECT_EQ(to_text(write_record(rows.back())),
            R"({"menu_item_id":2,"name":"Ayran","business_id":1,"business_code":"A","business_name":"İşletme 1",)"
            R"("standalone_qty":0,"in_menu_qty":1.0,"total_qty":1.0})");
  // With an open end the order of the next day counts too.
  EXPECT_EQ(rows.front().name, "Kola");
  EXPECT_EQ(rows.front().in_menu_qty, 3.0);
}

TEST_F(CompanionUsageTest, NestedBoxesMultiplyAndBrokenEntriesAreIgnored) {
  // Only the Kola entry counts. The others have an unknown uid, a quantity that is zero, negative
  // or missing, no uid at all, or are not objects.
  testing::sales::insert_menu_item(*db, 10, "Icecek Paketi", "u-paket", std::nullopt, 1, true,
                                   R"([{"menu_item_uid":"u-kola","qty":1.5},{"menu_item_uid":"u-yok","qty":1},)"
                                   R"({"menu_item_uid":"u-ayran","qty":0},{"menu_item_uid":"u-ayran","qty":-1},)"
                                   R"({"menu_item_uid":"u-ayran"},{"qty":2},"u-ayran",7])");
  testing::sales::insert_menu_item(*db, 11, "Aile Menu", "u-aile", std::nullopt, 1, true,
                                   R"([{"menu_item_uid":"u-paket","qty":2},{"menu_item_uid":"u-patates","qty":3}])");
  // A list that is no JSON array gives nothing; a box flag without a list lists nothing.
  testing::sales::insert_menu_item(*db, 12, "Bozuk Menu", "u-bozuk", std::nullopt, 1, true, "{not json");
  sell({{.name = "Aile Menu", .qty = 2, .menu_item_id = 11}});
  // 2 Aile Menu hold 2 × 2 = 4 packages with 4 × 1.5 = 6 Kola, and 2 × 3 = 6 Patates. The inner
  // box gets a row of its own, the ordered menu none. The equal totals stand in name order.
  EXPECT_EQ(usage(), (Rows{{"Kola", 0, 6.0, 6.0}, {"Patates", 0, 6.0, 6.0}, {"Icecek Paketi", 0, 4.0, 4.0}}));
}

// The item past the limit still gets a row, only with zero quantities, so a row alone does not
// mean that something was used.
TEST_F(CompanionUsageTest, NestingStopsFourLevelsBelowTheOrderedItem) {
  // Box i holds one of box i+1; the last holds a Kola. Each level is one unit.
  for (int i = 1; i <= 5; ++i) {
    std::string next = i == 5 ? "u-kola" : "u-box" + std::to_string(i + 1);
    // Box i names box i + 1 before that one is inserted; the uid is only text in the list until
    // the usage is read.
    testing::sales::insert_menu_item(*db, 20 + i, "Kutu " + std::to_string(i), "u-box" + std::to_string(i),
                                     std::nullopt, 1, true, R"([{"menu_item_uid":")" + next + R"(","qty":1}])");
  }
  sell({{.name = "Kutu 1", .menu_item_id = 21}});
  // Kutu 2..5 are four levels below Kutu 1; the Kola of Kutu 5 would be the fifth.
  EXPECT_EQ(usage(), (Rows{{"Kutu 2", 0, 1.0, 1.0},
                           {"Kutu 3", 0, 1.0, 1.0},
                           {"Kutu 4", 0, 1.0, 1.0},
                           {"Kutu 5", 0, 1.0, 1.0},
                           {"Kola", 0, 0.0, 0.0}}));
}

TEST_F(CompanionUsageTest, UnknownItemsAndBusinessesGetPlaceholders) {
  testing::sales::insert_menu_item(*db, 30, "Tost", "u-tost", std::nullopt, 9);
  // Menu item 40 was never inserted, yet the modifiers of its line are counted.
  sell({{.name = "Menu", .menu_item_id = 40, .modifiers_json = R"([{"menu_item_id":30},{"menu_item_id":99}])"}});
  auto rows = companion_usage_in_range(*db, kFrom, kTo).value();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].name, "?");
  EXPECT_EQ(rows[0].menu_item_id, 99);
  // An item that is not on the menu falls under business A, while Tost's business 9, which has no
  // record, gets a placeholder code and a name that carries its id.
  EXPECT_EQ(rows[0].business_code, "A");
  EXPECT_EQ(rows[1].name, "Tost");
  EXPECT_EQ(rows[1].business_code, "?");
  EXPECT_EQ(rows[1].business_name, "Bilinmeyen (9)");
}

}  // namespace
}  // namespace morvika::pos
