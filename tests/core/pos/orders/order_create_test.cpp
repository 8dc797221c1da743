/*
 * Checks how a cart becomes a stored order: the guards it passes, the number and reference it
 * gets, its discount and the protection against sending the same request twice. Most tests build a
 * menu and an open check through the fixture, send a cart and read the rows back; line validation,
 * discount arithmetic and numbering are also called directly. A test takes the database lock after
 * its last send, or in a narrow scope before it. The guards run in a fixed order, and a refused
 * order must leave no rows behind.
 */
#include "pos/orders/order_create.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <regex>

#include "pos/orders/order_numbering.hpp"
#include "pos/orders/order_read.hpp"
#include "pos/store/meta.hpp"
#include "support/pos_fixture.hpp"
#include "support/stock_fixture.hpp"

namespace morvika::pos {
namespace {

using testing::PosFixture;

// Item 1 is the one with a daily limit, 5. Items 2 and 3 cost 0.1 and 0.2, which do not add up to
// exactly 0.3 in binary floating point, so sums are compared with EXPECT_DOUBLE_EQ.
class OrderCreate : public ::testing::Test {
 protected:
  OrderCreate() {
    pos.open_day();
    pos.menu_item({.id = 1, .name = "Köfte", .price = 10, .daily_qty_limit = 5});
    pos.menu_item({.id = 2, .name = "Ayran", .price = 0.1});
    pos.menu_item({.id = 3, .name = "Sütlaç", .price = 0.2});
    check = pos.open_check(4);
  }
  SendOrderInput input(std::vector<NewOrderItemInput> lines, std::optional<AppliedCoupon> coupon = std::nullopt) {
    SendOrderInput in;
    in.session_id = check;
    in.items = std::move(lines);
    in.coupon = std::move(coupon);
    return in;
  }
  // Takes the lock itself for the length of the call, so tests use it before they take their own.
  // A missing value becomes -1, which can't be mistaken for a count.
  std::int64_t count(std::string_view table) {
    auto db = pos.lock();
    return db->query_value<std::int64_t>(fmt::format("SELECT COUNT(*) FROM {}", table)).value().value_or(-1);
  }

  PosFixture pos;
  std::int64_t check = 0;
};

TEST_F(OrderCreate, TheOrderRowOfATableOrder) {
  auto staff = pos.login();
  auto in = input({pos.line(2), pos.line(3)});
  in.customer_note = "soğansız";
  auto created = pos.send(in, "req-1");
  ASSERT_TRUE(created) << created.error().chain();
  EXPECT_TRUE(created->created);

  auto db = pos.lock();
  auto o = order_get(*db, created->order_id).value();
  EXPECT_EQ(o.local_order_no, 1);
  EXPECT_EQ(o.local_order_ref, "POS-0001");
  EXPECT_EQ(o.status, "sent");
  EXPECT_EQ(o.source, "pos");
  EXPECT_DOUBLE_EQ(o.subtotal, 0.3);
  EXPECT_DOUBLE_EQ(o.total, 0.3);
  EXPECT_EQ(o.customer_note, "soğansız");
  EXPECT_EQ(o.created_at, "2025-03-07T11:05:00+00:00");
  EXPECT_FALSE(o.discount_type);
  EXPECT_FALSE(o.campaign_id);
  EXPECT_EQ(o.items.size(), 2u);
  // No WHERE is needed, as this test sends a single order.
  auto st = db->query("SELECT session_local_id, table_id, staff_id, client_request_id, uid FROM orders").value();
  ASSERT_TRUE(st.step().value());
  EXPECT_EQ(st.get<std::int64_t>(0), check);
  EXPECT_EQ(st.get<std::int64_t>(1), 4);
  EXPECT_EQ(st.get<std::int64_t>(2), staff);
  EXPECT_EQ(st.get<std::string>(3), "req-1");
  // The pattern is a lower-case random UUID: the version digit must be 4 and the variant digit one
  // of 8, 9, a or b.
  EXPECT_TRUE(std::regex_match(st.get<std::string>(4),
                               std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
  // The stored prefix is the front part of the reference "POS-0001" checked above.
  EXPECT_EQ(meta_get(*db, "device_prefix"), "POS");
}

TEST_F(OrderCreate, TheSameRequestKeyCreatesOneOrderAndAnEmptyKeyIsNoKey) {
  auto first = pos.send(input({pos.line(1, 2)}), "req-7");
  // The repeat carries a different cart on purpose: the key alone decides. The caller gets the
  // first order's id with created set to false, and the new lines are dropped, so one item row
  // remains.
  auto again = pos.send(input({pos.line(1, 3), pos.line(2)}), "req-7");
  ASSERT_TRUE(first && again);
  EXPECT_EQ(*again, (OrderCreated{first->order_id, false}));
  EXPECT_EQ(count("orders"), 1);
  EXPECT_EQ(count("order_items"), 1);

  // An empty key is stored as NULL, so two such requests make two orders. The highest number is
  // then 3, which also shows that the repeated "req-7" used up no number.
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(pos.send(input({pos.line(2)}), ""));
  auto db = pos.lock();
  EXPECT_EQ(db->query_value<std::int64_t>("SELECT COUNT(*) FROM orders WHERE client_request_id IS NULL").value(), 2);
  EXPECT_EQ(db->query_value<std::int64_t>("SELECT MAX(local_order_no) FROM orders").value(), 3);
}

// Most cases break two guards at once and expect the message of the earlier one. Together they pin
// the order: open check, lines present, line rules, items on sale, open day, login, daily limit.
// Moving a guard changes which message the cashier sees.
TEST_F(OrderCreate, GuardsInTheirOrderAndARefusalWritesNothing) {
  const NewOrderItemInput bad_qty = [&] {
    auto l = pos.line(2);
    l.qty = 0;
    return l;
  }();
  // Added to this fixture so that pos.line(9) can build a cart line; the order itself is sent to a
  // new fixture that holds the same ids.
  pos.menu_item({.id = 9, .name = "Taslak", .price = 5, .is_available = false});
  // An item deleted from the menu since the cart was filled.
  const NewOrderItemInput deleted = [] {
    auto l = PosFixture::free_line("Silinen", 5);
    l.menu_item_id = 77;
    return l;
  }();
  // The setup SQL runs after the check is opened. A staff row without a login is what trips the
  // login guard; the daily limit case adds no staff and gets past it.
  struct Case {
    std::string what;
    std::string setup;
    std::vector<NewOrderItemInput> lines;
    std::string error;
  } cases[] = {
      {"a closed check comes first, even with no lines",
       "UPDATE sessions SET status = 'closed'",
       {},
       "adisyon acik degil (kapali adisyona siparis eklenemez)"},
      {"no lines", "", {}, "bos siparis gonderilemez"},
      {"an invalid line before an item off sale",
       "",
       {pos.line(9), bad_qty},
       "kalem adedi 1-9999 araliginda olmali: Ayran"},
      {"an item off sale before the closed day",
       "UPDATE day_sessions SET closed_at = 'x'",
       {pos.line(9)},
       "Ürün şu an satışta değil (taslak/stok dışı/silinmiş): Taslak"},
      {"every line off sale or off the menu is named once",
       "",
       {pos.line(9), deleted, pos.line(1), pos.line(9)},
       "Ürün şu an satışta değil (taslak/stok dışı/silinmiş): Taslak, Silinen"},
      {"a closed day before the login",
       "UPDATE day_sessions SET closed_at = 'x'; "
       "INSERT INTO staff(name, pin_hash, role, created_at) VALUES('Ali', 'h', 'kasiyer', 't')",
       {pos.line(1)},
       "POS_ERR:DAY_CLOSED:Önce günü açın (gün açık değil)"},
      {"the login before the daily limit",
       "INSERT INTO staff(name, pin_hash, role, created_at) VALUES('Ali', 'h', 'kasiyer', 't')",
       {pos.line(1, 6)},
       "POS_ERR:LOGIN_REQUIRED:Önce kasiyer girişi yapın (aktif kasiyer yok)"},
      {"the daily limit", "", {pos.line(1, 6)}, "gunluk satis limiti doldu (urun 1: kalan 5)"},
  };
  for (const auto& c : cases) {
    // A new store for every case keeps one setup, such as a closed day, from leaking into the
    // next. The ids must match the menu the cart lines were built from.
    PosFixture fresh;
    fresh.open_day();
    fresh.menu_item({.id = 1, .name = "Köfte", .price = 10, .daily_qty_limit = 5});
    fresh.menu_item({.id = 2, .name = "Ayran", .price = 0.1});
    fresh.menu_item({.id = 9, .name = "Taslak", .price = 5, .is_available = false});
    SendOrderInput in;
    in.session_id = fresh.open_check(4);
    in.items = c.lines;
    if (!c.setup.empty()) {
      ASSERT_TRUE(fresh.lock()->exec(c.setup)) << c.what;
    }
    auto created = fresh.send(in, "req");
    ASSERT_FALSE(created) << c.what;
    EXPECT_EQ(created.error().chain(), c.error) << c.what;
    auto db = fresh.lock();
    // Counting order_sequence as well proves that a refused order does not use up a number, which
    // would leave a gap in the references.
    EXPECT_EQ(db->query_value<std::int64_t>("SELECT (SELECT COUNT(*) FROM orders) + (SELECT COUNT(*) FROM "
                                            "order_sequence) + (SELECT COUNT(*) FROM stock_movements)")
                  .value(),
              0)
        << c.what;
  }

  auto db = pos.lock();
  // The cart is valid, so the unknown check id is the only thing left to refuse.
  SendOrderInput unknown;
  unknown.session_id = 99;
  unknown.items = {pos.line(2)};
  EXPECT_EQ(order_create(*db, unknown, std::nullopt).error().chain(), "adisyon bulunamadi: 99");
}

// Bounds are inclusive: quantity 1 to 9999, price 0 to 1,000,000, modifier quantity up to 999.
// Quantity is checked before price, as the line with quantity 0 and a NaN price shows. A modifier
// price may be negative, but the line total may not: 10 - 15 = -5 is refused.
TEST(OrderLinesValidate, EachRuleAtItsBounds) {
  auto line = [](std::int64_t qty, double price, std::vector<SelectedModifier> modifiers = {}) {
    NewOrderItemInput l;
    l.name = "Pide";
    l.qty = qty;
    l.unit_price = price;
    l.modifiers = std::move(modifiers);
    return l;
  };
  auto mod = [](double price, std::int64_t qty) {
    return SelectedModifier{"ek", price, std::nullopt, std::nullopt, qty};
  };
  // NaN compares false with both bounds, so a check written as "below the minimum or above the
  // maximum" would let it through.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    NewOrderItemInput line;
    std::string error;  // empty: valid
  } cases[] = {
      {line(1, 10), ""},
      {line(0, 10), "kalem adedi 1-9999 araliginda olmali: Pide"},
      {line(10000, 10), "kalem adedi 1-9999 araliginda olmali: Pide"},
      {line(9999, 10), ""},
      {line(1, 1'000'000), ""},
      {line(1, 1'000'000.01), "kalem fiyati gecersiz: Pide"},
      {line(1, -0.0), ""},
      {line(1, -0.01), "kalem fiyati gecersiz: Pide"},
      {line(1, nan), "kalem fiyati gecersiz: Pide"},
      {line(1, inf), "kalem fiyati gecersiz: Pide"},
      {line(1, 10, {mod(-1'000'000, 1)}), "kalem satir toplami negatif olamaz: Pide"},
      {line(1, 10, {mod(1'000'000.5, 1)}), "kalem ek-secim fiyati gecersiz: Pide"},
      {line(1, 10, {mod(nan, 1)}), "kalem ek-secim fiyati gecersiz: Pide"},
      {line(1, 10, {mod(1, -1)}), "kalem ek-secim adedi gecersiz: Pide"},
      {line(1, 10, {mod(1, 999)}), ""},
      {line(1, 10, {mod(1, 1000)}), "kalem ek-secim adedi gecersiz: Pide"},
      // Every modifier's price is checked before any modifier's quantity.
      {line(1, 10, {mod(1, -1), mod(inf, 1)}), "kalem ek-secim fiyati gecersiz: Pide"},
      {line(1, 10, {mod(-15, 1)}), "kalem satir toplami negatif olamaz: Pide"},
      {line(0, nan), "kalem adedi 1-9999 araliginda olmali: Pide"},
  };
  for (const auto& c : cases) {
    auto done = order_lines_validate({c.line});
    // Success is mapped to an empty string to match the table's marker for a valid line.
    EXPECT_EQ(done ? std::string() : done.error().chain(), c.error) << c.line.qty << " " << c.line.unit_price;
  }
  // With several bad lines the first one in cart order is named: Lahmacun, not the Pide after it.
  auto second = line(0, 1);
  second.name = "Lahmacun";
  EXPECT_EQ(order_lines_validate({line(1, 1), second, line(0, 1)}).error().chain(),
            "kalem adedi 1-9999 araliginda olmali: Lahmacun");
}

TEST_F(OrderCreate, DailyLimitsCountLiveOrdersOfTheDayAndEarlierLines) {
  {
    auto db = pos.lock();
    // Lines of one cart add up. The first takes 3 of 5, so the second, asking for 4, is told that
    // 2 remain; the total of 7 is not mentioned.
    EXPECT_EQ(order_daily_limit_check(*db, {pos.line(1, 3), pos.line(1, 4)}).error().chain(),
              "gunluk satis limiti doldu (urun 1: kalan 2)");
    // 3 + 2 reaches the limit of 5 exactly and is allowed. Item 2 has no limit, so 400 of it pass.
    EXPECT_TRUE(order_daily_limit_check(*db, {pos.line(1, 3), pos.line(2, 400), pos.line(1, 2)}));
  }
  // Of these three orders just the first counts, leaving 5 - 2 = 3. The second is void and the
  // third is stamped before the day began; either one's 9 would have used up the limit.
  pos.insert_order(check, {.lines = {pos.line(1, 2)}, .created_at = "2025-03-07T07:00:00+00:00"});
  pos.insert_order(check, {.lines = {pos.line(1, 9)}, .status = "void", .created_at = "2025-03-07T07:00:00+00:00"});
  pos.insert_order(check, {.lines = {pos.line(1, 9)}, .created_at = "2025-03-07T05:59:59+00:00"});
  auto db = pos.lock();
  EXPECT_TRUE(order_daily_limit_check(*db, {pos.line(1, 3)}));
  EXPECT_EQ(order_daily_limit_check(*db, {pos.line(1, 4)}).error().chain(),
            "gunluk satis limiti doldu (urun 1: kalan 3)");
  // A limit of 0 means none may be sold, unlike an absent limit, which means no bound.
  ASSERT_TRUE(db->exec("UPDATE menu_items SET daily_qty_limit = 0 WHERE id = 2"));
  EXPECT_EQ(order_daily_limit_check(*db, {pos.line(2)}).error().chain(), "gunluk satis limiti doldu (urun 2: kalan 0)");
  // Without an open day the check lets the line through. When an order is created, the open-day
  // guard comes before it and refuses.
  ASSERT_TRUE(db->exec("UPDATE day_sessions SET closed_at = '2025-03-07T10:00:00+00:00'"));
  EXPECT_TRUE(order_daily_limit_check(*db, {pos.line(2)}));
}

TEST_F(OrderCreate, ACouponTakesOffAtMostTheSubtotal) {
  pos.menu_item({.id = 5, .name = "Pizza", .price = 30});
  // The coupon is worth 5000 cents, 50.00, against a subtotal of 30. Both discount fields store
  // the 30 actually taken off, and the total stops at 0.
  auto created = pos.send(input({pos.line(5)}, AppliedCoupon{12, "Hoş geldin", 5000}));
  ASSERT_TRUE(created) << created.error().chain();
  auto zero = pos.send(input({pos.line(5)}, AppliedCoupon{13, "Boş kupon", 0}));
  ASSERT_TRUE(zero);
  auto db = pos.lock();
  auto o = order_get(*db, created->order_id).value();
  EXPECT_DOUBLE_EQ(o.discount_applied, 30);
  EXPECT_DOUBLE_EQ(o.discount_value, 30);
  EXPECT_DOUBLE_EQ(o.total, 0);
  EXPECT_EQ(o.discount_type, "coupon");
  EXPECT_EQ(o.campaign_id, 12);
  // A coupon worth nothing sets no discount type, but its id and name stay on the order.
  auto z = order_get(*db, zero->order_id).value();
  EXPECT_FALSE(z.discount_type);
  EXPECT_EQ(z.campaign_id, 13);
  EXPECT_EQ(z.campaign_name, "Boş kupon");
  EXPECT_DOUBLE_EQ(z.total, 30);
}

TEST_F(OrderCreate, AnAutomaticCampaignPricesTheOrderAndItsLines) {
  {
    auto db = pos.lock();
    // Inserted in its own scope so that the lock is released before the order is sent. The value
    // of 300 is in cents, a discount of 3.00.
    ASSERT_TRUE(
        db->run("INSERT INTO campaigns(id, name, priority, rule_json, updated_at) VALUES(8, 'Öğle', 1, ?1, 't')",
                R"({"discount":{"kind":"amount","value":300}})"));
  }
  auto created = pos.send(input({pos.line(1, 2), pos.line(3, 5)}));
  ASSERT_TRUE(created) << created.error().chain();
  auto db = pos.lock();
  auto o = order_get(*db, created->order_id).value();
  EXPECT_EQ(o.discount_type, "kampanya");
  EXPECT_EQ(o.campaign_name, "Öğle");
  // The subtotal is 2 x 10 + 5 x 0.2 = 21, less 3 gives 18. The shares stored on the lines must
  // add up to the same 300 cents.
  EXPECT_DOUBLE_EQ(o.discount_applied, 3);
  EXPECT_DOUBLE_EQ(o.total, 18);
  EXPECT_EQ(db->query_value<std::int64_t>("SELECT SUM(campaign_discount_cents) FROM order_items").value(), 300);
}

// A quote larger than the cart used to be stored as it came, leaving a negative total.
TEST(OrderDiscount, ACampaignQuoteIsHeldWithinTheSubtotalAndItsSplitWithIt) {
  // The amount appears twice, as 5000 cents and as 50.0, and the line shares of 3000 and 2000 sum
  // to it.
  CampaignQuote quote{8, "Bayram", 5000, 50.0, {{0, 3000}, {1, 2000}}};
  // The discount is cut from 50 to 30, and each share is scaled by 30/50: 3000 becomes 1800 and
  // 2000 becomes 1200, which again sum to 3000 cents.
  auto held = order_discount_from_quote(quote, 30);
  EXPECT_DOUBLE_EQ(held.applied, 30);
  EXPECT_EQ(held.type, "kampanya");
  EXPECT_EQ(held.shares, (std::vector<LineShare>{{0, 1800}, {1, 1200}}));

  auto fits = order_discount_from_quote(quote, 80);
  EXPECT_DOUBLE_EQ(fits.applied, 50);
  EXPECT_EQ(fits.shares, quote.line_discounts);

  // With nothing to discount the type is left empty while the campaign id is kept. The shares keep
  // one entry per line, at 0, instead of disappearing.
  auto nothing = order_discount_from_quote(quote, 0);
  EXPECT_DOUBLE_EQ(nothing.applied, 0);
  EXPECT_FALSE(nothing.type);
  EXPECT_EQ(nothing.campaign_id, 8);
  EXPECT_EQ(nothing.shares, (std::vector<LineShare>{{0, 0}, {1, 0}}));

  // 1999 cents become 19.99. A coupon is not split over the lines, so its share list is empty.
  auto coupon = order_discount_from_coupon(AppliedCoupon{4, "K", 1999}, 50);
  EXPECT_EQ(coupon, (OrderDiscount{19.99, "coupon", 4, "K", {}}));
}

// Each value of the second argument has its own counter starting at 1, so 5 is unaffected by the
// two numbers already given to 0.
TEST(OrderNumbering, PerTenantRunningNumbersAndReferences) {
  PosFixture pos;
  auto db = pos.lock();
  EXPECT_EQ(next_order_no(*db, 0).value(), 1);
  EXPECT_EQ(next_order_no(*db, 0).value(), 2);
  EXPECT_EQ(next_order_no(*db, 5).value(), 1);
  {
    // The transaction is never committed, so leaving the scope rolls back the number 2 taken
    // inside it. next_order_no opens a transaction of its own and therefore fails here; code
    // already inside one must use next_order_no_in_tx.
    auto tx = db->begin().value();
    EXPECT_EQ(next_order_no_in_tx(*db, 5).value(), 2);
    EXPECT_FALSE(next_order_no(*db, 5)) << "its own transaction cannot nest";
  }
  EXPECT_EQ(next_order_no(*db, 5).value(), 2) << "the rolled-back number is given again";
  EXPECT_EQ(order_local_ref_format("POS", 7), "POS-0007");
  // Four digits is a minimum width: 7 is padded to 0007, while 12345 is written out in full.
  EXPECT_EQ(order_local_ref_format("KASA2", 12345), "KASA2-12345");
}

}  // namespace
}  // namespace morvika::pos
