/*
 * Runs campaign_quote against a seeded test store and checks which stored campaign a cart gets and
 * how its discount falls on the cart's lines. The fixture seeds a small menu, sets the clock to a
 * Friday and holds the store's lock for the whole test; a case inserts campaigns, then compares
 * the quote as one line of text. Prices go in as lira and discounts come out in cents. The last
 * test checks campaign_clock by itself, without a store.
 */
#include <gtest/gtest.h>

#include "pos/campaign/campaign.hpp"
#include "pos/store/tenant_tz.hpp"
#include "support/staff_fixture.hpp"
#include "support/test_store.hpp"
#include "util/timestamp.hpp"

namespace morvika::pos {
namespace {

NewOrderItemInput item(std::optional<std::int64_t> menu_item_id, std::int64_t qty, double unit_price,
                       std::vector<SelectedModifier> modifiers = {}) {
  NewOrderItemInput i;
  i.menu_item_id = menu_item_id;
  i.name = "kalem";
  i.qty = qty;
  i.unit_price = unit_price;
  i.modifiers = std::move(modifiers);
  return i;
}

class CampaignQuoteTest : public ::testing::Test {
 protected:
  // EXPECT is used because gtest's ASSERT macros return from the function, which a constructor
  // can't do. The gaps in the seed matter: Baklava and its category have no uid and Su has no
  // category, so matching has missing values to cope with.
  CampaignQuoteTest() {
    EXPECT_TRUE(
        db->exec("INSERT INTO menu_categories(id, name, uid) VALUES(1, 'İçecek', 'cat-drinks'), (2, 'Tatlı', NULL);"
                 "INSERT INTO menu_items(id, category_id, name, price, uid) VALUES(10, 1, 'Çay', 20, 'item-tea'),"
                 " (11, 2, 'Baklava', 120, NULL), (12, NULL, 'Su', 10, 'item-water');"));
  }
  // The tenant zone outlives the fixture, so a test that sets one must not hand it to the next.
  ~CampaignQuoteTest() override { tenant_tz_clear_for_testing(); }

  // The rule is stored as raw text, which lets a test plant broken JSON. A failed ASSERT in here
  // ends this helper, not the calling test.
  void campaign(std::int64_t id, std::int64_t priority, std::string_view rule, std::string_view name = "Kampanya") {
    ASSERT_TRUE(db->run("INSERT INTO campaigns(id, name, priority, rule_json, updated_at) VALUES(?1, ?2, ?3, ?4, 't')",
                        id, name, priority, rule));
  }
  std::string quote(const std::vector<NewOrderItemInput>& items, std::optional<std::int64_t> check = std::nullopt) {
    auto q = campaign_quote(*db, items, check.has_value(), check);
    if (!q) return "err " + q.error().chain();
    if (!*q) return "none";
    std::string s = fmt::format("{} {} {} {} =", (*q)->campaign_id, (*q)->campaign_name, (*q)->discount_cents,
                                format_decimal((*q)->discount_lira));
    for (const auto& sh : (*q)->line_discounts) s += fmt::format(" {}:{}", sh.line, sh.cents);
    return s;
  }

  testing::ScopedClock clock{testing::test_instant()};  // Friday 11:05 UTC, 14:05 in Istanbul
  testing::TestStore store;
  // Declared after store because it locks it; members are destroyed in reverse, so the lock goes
  // before the store does.
  db::SharedDb::Guard db = store.lock();
};

TEST_F(CampaignQuoteTest, NothingAppliesWithoutCampaignsLinesOrValue) {
  EXPECT_EQ(quote({item(10, 2, 20)}), "none");
  campaign(1, 0, R"({"discount":{"kind":"amount","value":100}})");
  EXPECT_EQ(quote({}), "none");
  // 2 × 0.00 and 0 × 50.00 both come to nothing, so there is no value to discount.
  EXPECT_EQ(quote({item(10, 2, 0), item(std::nullopt, 0, 50)}), "none");
  EXPECT_EQ(quote({item(10, 2, 20)}), "1 Kampanya 100 1.0 = 0:100");
}

TEST_F(CampaignQuoteTest, PriorityThenIdDecidesNotTheAmount) {
  campaign(7, 5, R"({"discount":{"kind":"percent","value":50}})", "Yarı fiyat");
  campaign(9, 1, R"({"discount":{"kind":"amount","value":100}})", "Bir lira");
  campaign(8, 1, R"({"discount":{"kind":"amount","value":200}})", "İki lira");
  // Campaigns 3 and 2 come first by priority but are passed over: one rule doesn't parse, the
  // other needs 9999.99. Of the two at priority 1 the lower id, 8, wins, though campaign 7 would
  // take 30.00 off the 60.00 cart.
  campaign(3, 0, "bozuk {", "Bozuk kural");
  campaign(2, 0, R"({"discount":{"kind":"amount","value":300},"min_subtotal":999999})", "Büyük sepet");
  EXPECT_EQ(quote({item(10, 3, 20)}), "8 İki lira 200 2.0 = 0:200");
  ASSERT_TRUE(db->exec("DELETE FROM campaigns WHERE id = 8"));
  EXPECT_EQ(quote({item(10, 3, 20)}), "9 Bir lira 100 1.0 = 0:100");
}

TEST_F(CampaignQuoteTest, LinesArePricedWithModifiersAndMatchedThroughTheirMenuItem) {
  campaign(1, 0,
           R"({"scope":{"category_uids":["cat-drinks"],"menu_item_uids":["item-water"]},)"
           R"("discount":{"kind":"percent","value":10}})");
  std::vector<NewOrderItemInput> cart = {
      item(10, 2, 20, {SelectedModifier{"limon", 2.5, std::nullopt, std::nullopt, 2}}),  // 2 × 25.00
      item(11, 1, 120),                                                                  // a category without uid
      item(std::nullopt, 1, 30),                                                         // no menu item
      item(12, 1, 10),                                                                   // by item uid
      item(404, 1, 70),                                                                  // a menu item that is gone
  };
  EXPECT_EQ(quote(cart), "1 Kampanya 600 6.0 = 0:500 3:100");
}

TEST_F(CampaignQuoteTest, TheChecksEarlierLiveOrdersCountTowardsTheMinimum) {
  campaign(1, 0, R"({"min_subtotal":10000,"discount":{"kind":"amount","value":500}})");
  ASSERT_TRUE(db->exec(
      "INSERT INTO orders(session_local_id, table_id, local_order_no, local_order_ref, status, subtotal, created_at) "
      "VALUES(4, 1, 1, 'A-0001', 'sent', 50, 't'), (4, 1, 2, 'A-0002', 'sent', 30, 't'),"
      " (4, 1, 3, 'A-0003', 'void', 500, 't'), (5, 2, 4, 'A-0004', 'sent', 900, 't')"));
  std::vector<NewOrderItemInput> cart = {item(10, 2, 20)};  // 40.00
  // 50 + 30 from check 4 plus 40 in the cart is 120.00, past the minimum of 100.00. The void order
  // and check 5 stay out, and the discount falls on the cart alone.
  EXPECT_EQ(quote(cart, 4), "1 Kampanya 500 5.0 = 0:500");
  EXPECT_EQ(quote(cart), "none");
  // 50 + 9.99 + 40 = 99.99, one cent short.
  ASSERT_TRUE(db->exec("UPDATE orders SET subtotal = 9.99 WHERE local_order_no = 2"));
  EXPECT_EQ(quote(cart, 4), "none");
}

TEST_F(CampaignQuoteTest, TheWeekdayIsTheTenantZones) {
  campaign(1, 0, R"({"time":{"days":[6,7]},"discount":{"kind":"amount","value":100}})");
  std::vector<NewOrderItemInput> cart = {item(10, 1, 20)};
  // Friday 22:30 UTC: Saturday 01:30 in Istanbul, still Friday 23:30 in Berlin.
  clock.set(parse_rfc3339("2025-03-07T22:30:00Z").value());
  EXPECT_EQ(quote(cart), "1 Kampanya 100 1.0 = 0:100");
  tenant_tz_set("Europe/Berlin");
  EXPECT_EQ(quote(cart), "none");
  clock.set(parse_rfc3339("2025-03-07T23:30:00Z").value());
  EXPECT_EQ(quote(cart), "1 Kampanya 100 1.0 = 0:100");
}

TEST_F(CampaignQuoteTest, AnUnreadableCampaignListIsTheOnlyError) {
  ASSERT_TRUE(db->exec("DROP TABLE campaigns"));
  // A missing table is an error, while a broken rule just drops its campaign. The comparison stops
  // after 23 characters, so the rest of the chain may change.
  EXPECT_EQ(quote({item(10, 1, 20)}).substr(0, 23), "err no such table: camp");
}

TEST(CampaignClockTest, TakesTheZonesOffsetAtTheInstant) {
  auto istanbul = TimeZone::istanbul();
  auto c = campaign_clock(parse_rfc3339("2025-03-09T21:00:00Z").value(), istanbul);  // Monday 00:00 local
  EXPECT_EQ(c.iso_weekday, 1);
  EXPECT_EQ(c.minute, 0);
  // A tenth of a second before midnight is still Sunday, minute 1439: seconds are dropped, not
  // rounded up.
  c = campaign_clock(parse_rfc3339("2025-03-09T20:59:59.9Z").value(), istanbul);
  EXPECT_EQ(c.iso_weekday, 7);
  EXPECT_EQ(c.minute, 23 * 60 + 59);
  auto berlin = TimeZone::locate("Europe/Berlin").value();  // summer time from 30 March 2025
  EXPECT_EQ(campaign_clock(parse_rfc3339("2025-07-01T10:00:00Z").value(), berlin).minute, 12 * 60);
  EXPECT_EQ(campaign_clock(parse_rfc3339("2025-01-01T10:00:00Z").value(), berlin).minute, 11 * 60);
}

}  // namespace
}  // namespace morvika::pos
