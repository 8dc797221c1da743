/*
 * Checks what an order line copies from the menu and the cart when it is inserted, and that a line
 * for a locked business is refused. The fixture prepares three menu items, one with a recipe, and
 * an empty order; its insert helper writes one line and reads the newest row back as a snapshot to
 * compare. The last test sends a whole cart instead, to show that one refused line undoes
 * everything written for the order.
 */
#include "pos/orders/order_items.hpp"

#include <gtest/gtest.h>

#include "support/pos_fixture.hpp"

namespace morvika::pos {
namespace {

using testing::PosFixture;

// What a stored line keeps of the menu, as one comparable text.
struct Snapshot {
  // Snapshots are filled by position, both from the query columns and in the expected values.
  // Adding or moving a field means changing the struct, the SELECT, the column indexes and the
  // table of cases together.
  std::optional<std::int64_t> menu_item_id;
  std::optional<double> vat_rate;
  std::optional<std::string> allergens;
  std::optional<std::string> pay_method;
  std::optional<std::int64_t> menu_rev;
  std::int64_t course = 0;
  std::string service_type;
  std::int64_t business_id = 0;
  std::int64_t cost_cents = 0;
  std::int64_t no_solo_ticket = 0;
  std::int64_t campaign_cents = 0;
  // Compares every field, and an empty optional differs from 0 or an empty string, so a NULL
  // column can't pass for a stored value.
  friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

// Gives a readable text when a comparison fails. Empty values print as -1 or "null"; the
// comparison itself does not depend on this text.
std::ostream& operator<<(std::ostream& os, const Snapshot& s) {
  return os << s.menu_item_id.value_or(-1) << " vat " << s.vat_rate.value_or(-1) << " allergens "
            << s.allergens.value_or("null") << " pay " << s.pay_method.value_or("null") << " rev "
            << s.menu_rev.value_or(-1) << " course " << s.course << " " << s.service_type << " business "
            << s.business_id << " cost " << s.cost_cents << " solo " << s.no_solo_ticket << " campaign "
            << s.campaign_cents;
}

class OrderItems : public ::testing::Test {
 protected:
  OrderItems() {
    pos.menu_item({.id = 1,
                   .name = "Köfte",
                   .price = 10,
                   .vat_rate = 8,
                   .business_id = 2,
                   .cost_cents = 120,
                   .allergens = R"(["gluten"])",
                   .no_solo_ticket = true,
                   .rev = 4});
    // The padded empty list is expected to be stored as NULL, not as this text.
    pos.menu_item({.id = 2, .name = "Çorba", .price = 5, .allergens = "  []  "});
    auto meat = pos.stock_item("Kıyma", 200);
    auto bread = pos.stock_item("Ekmek", 100);
    // The recipe costs 0.5 x 200 + 1.5 x 100 = 250 per portion, far from the menu's 999, so the
    // stored cost shows which of the two was used.
    pos.menu_item({.id = 3, .name = "Dürüm", .price = 12, .cost_cents = 999});
    pos.recipe(3, meat, 0.5);
    pos.recipe(3, bread, 1.5);
    auto check = pos.open_check();
    order = pos.insert_order(check, {});
  }
  // Uses EXPECT, since ASSERT can't be used in a function that returns a value. The lock is taken
  // per call, so a test must not hold it while inserting through this helper. Sorting by local_id
  // in descending order picks the row just written.
  Snapshot insert(const NewOrderItemInput& line, std::int64_t campaign = 0,
                  std::optional<std::int64_t> routed = std::nullopt) {
    auto db = pos.lock();
    auto done = order_item_insert(*db, order, line, campaign, routed);
    EXPECT_TRUE(done) << done.error().chain();
    auto st = db->query(
                    "SELECT menu_item_id, vat_rate, allergens, pay_method, menu_rev, course, service_type, "
                    "business_id, cost_cents, no_solo_ticket, campaign_discount_cents, status FROM order_items "
                    "ORDER BY local_id DESC LIMIT 1")
                  .value();
    EXPECT_TRUE(st.step().value());
    // A newly inserted line starts as 'pending', whatever the input.
    EXPECT_EQ(st.get<std::string>(11), "pending");
    return {st.get<std::optional<std::int64_t>>(0),
            st.get<std::optional<double>>(1),
            st.get<std::optional<std::string>>(2),
            st.get<std::optional<std::string>>(3),
            st.get<std::optional<std::int64_t>>(4),
            st.get<std::int64_t>(5),
            st.get<std::string>(6),
            st.get<std::int64_t>(7),
            st.get<std::int64_t>(8),
            st.get<std::int64_t>(9),
            st.get<std::int64_t>(10)};
  }
  // Works on a copy and overwrites all four fields, so arguments left out reset the pay method and
  // business to empty and the service type to "dinein".
  NewOrderItemInput with(NewOrderItemInput l, std::optional<std::int64_t> course, std::string service_type = "dinein",
                         std::optional<std::string> pay_method = std::nullopt,
                         std::optional<std::int64_t> business = std::nullopt) {
    l.course = course;
    l.service_type = std::move(service_type);
    l.pay_method = std::move(pay_method);
    l.business_id = business;
    return l;
  }

  PosFixture pos;
  std::int64_t order = 0;
};

TEST_F(OrderItems, EachLineKeepsWhatTheMenuSaidAtTheSale) {
  const auto free = PosFixture::free_line("Serbest", 7, 3);
  // The business is taken from the routing first, then the menu item, then the line, and finally
  // falls back to 1: a line asking for 7 is still booked to the menu's 2. Courses are held within
  // 1 to 9, so -3 becomes 1 and 12 becomes 9. Cost covers the whole line: 3 x 120 = 360, and 3 x
  // 250 = 750 for the recipe.
  struct Case {
    std::string what;
    NewOrderItemInput line;
    std::int64_t campaign;
    std::optional<std::int64_t> routed;
    Snapshot expected;
  } cases[] = {
      {"a menu item: its rate, allergens, revision, business, cost and flag",
       with(pos.line(1, 3), 2, "paket", "kart", 7),
       150,
       std::nullopt,
       {1, 8.0, R"(["gluten"])", "kart", 4, 2, "paket", 2, 360, 1, 150}},
      {"the routed business wins",
       pos.line(1),
       0,
       3,
       {1, 8.0, R"(["gluten"])", std::nullopt, 4, 1, "dinein", 3, 120, 1, 0}},
      {"blank allergens; a course of 0 is 1",
       with(pos.line(2), 0),
       0,
       std::nullopt,
       {2, 10.0, std::nullopt, std::nullopt, 1, 1, "dinein", 1, 0, 0, 0}},
      {"a recipe's cost wins over the menu's; course 12 is 9",
       with(pos.line(3, 3), 12),
       0,
       std::nullopt,
       {3, 10.0, std::nullopt, std::nullopt, 1, 9, "dinein", 1, 750, 0, 0}},
      {"capitals match neither service type nor payment",
       with(pos.line(2), -3, "PAKET", "Kart"),
       0,
       std::nullopt,
       {2, 10.0, std::nullopt, std::nullopt, 1, 1, "dinein", 1, 0, 0, 0}},
      {"a free-text line takes the line's business",
       with(free, std::nullopt, "dinein", "nakit", 6),
       0,
       std::nullopt,
       {std::nullopt, 10.0, std::nullopt, "nakit", std::nullopt, 1, "dinein", 6, 0, 0, 0}},
      {"a free-text line without a usable business is booked to 1",
       with(free, 1, "dinein", std::nullopt, 0),
       0,
       std::nullopt,
       {std::nullopt, 10.0, std::nullopt, std::nullopt, std::nullopt, 1, "dinein", 1, 0, 0, 0}},
  };
  // All cases go into the same order, so rows pile up in table order.
  for (const auto& c : cases) EXPECT_EQ(insert(c.line, c.campaign, c.routed), c.expected) << c.what;

  auto db = pos.lock();
  // The lowest local_id is the first case, three portions at 10, hence a line total of 30. A line
  // without modifiers stores an empty JSON array.
  auto st = db->query(
                  "SELECT name_snapshot, qty, unit_price, line_total, modifiers_json FROM order_items "
                  "ORDER BY local_id LIMIT 1")
                .value();
  ASSERT_TRUE(st.step().value());
  EXPECT_EQ(st.get<std::string>(0), "Köfte");
  EXPECT_EQ(st.get<std::int64_t>(1), 3);
  EXPECT_DOUBLE_EQ(st.get<double>(3), 30);
  EXPECT_EQ(st.get<std::string>(4), "[]");
}

TEST_F(OrderItems, ALockedBusinessRefusesTheLine) {
  {
    auto db = pos.lock();
    // The device_local_id of 2 is the business of menu item 1. The refusal text is built from this
    // entry's name, id and message.
    ASSERT_TRUE(db->run("INSERT INTO meta(key, value) VALUES('business_conflict_json', ?1)",
                        R"([{"device_local_id":2,"name":"Kebapçı","detected_at":"t","message":"numara alınmış"}])"));
  }
  auto db = pos.lock();
  auto done = order_item_insert(*db, order, pos.line(1), 0, std::nullopt);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().chain(),
            "POS_ERR:BUSINESS_CONFLICT:Kebapçı işletmesi (2) numara çakışması nedeniyle KİLİTLİ — bu cihazın satışları "
            "buluta YAZILMAYABİLİR. Ayarlar > İşletmeler'den \"Çakışmayı Çöz\" ile yeniden kontrol edin ya da teknik "
            "desteği arayın: numara alınmış");
  // The lock covers one business: item 2 belongs to business 1 and still goes in.
  EXPECT_TRUE(order_item_insert(*db, order, pos.line(2), 0, std::nullopt));
}

TEST(OrderCreateRollback, AConflictedBusinessRollsBackTheWholeOrder) {
  PosFixture pos;
  pos.open_day();
  pos.menu_item({.id = 1, .name = "Çay", .price = 5});
  pos.menu_item({.id = 2, .name = "Kebap", .price = 50, .business_id = 2});
  auto flour = pos.stock_item("Un", 10);
  // Gives the first line a stock effect, so the rollback has a movement to undo as well as rows.
  pos.recipe(1, flour, 1);
  {
    auto db = pos.lock();
    ASSERT_TRUE(db->run("INSERT INTO meta(key, value) VALUES('business_conflict_json', ?1)",
                        R"([{"device_local_id":2,"name":"Kebapçı","detected_at":"t","message":"m"}])"));
  }
  SendOrderInput in;
  in.session_id = pos.open_check();
  // The order of the lines matters: the tea is acceptable and comes first, so the refusal arrives
  // when the order is already being processed.
  in.items = {pos.line(1), pos.line(2)};
  auto created = pos.send(in);
  ASSERT_FALSE(created);
  EXPECT_TRUE(created.error().chain().starts_with("POS_ERR:BUSINESS_CONFLICT:Kebapçı"));
  auto db = pos.lock();
  // One sum over orders, lines, stock movements and the number sequence: a leftover in any of them
  // makes it non-zero.
  EXPECT_EQ(
      db->query_value<std::int64_t>("SELECT (SELECT COUNT(*) FROM orders) + (SELECT COUNT(*) FROM order_items) + "
                                    "(SELECT COUNT(*) FROM stock_movements) + (SELECT COUNT(*) FROM order_sequence)")
          .value(),
      0);
}

}  // namespace
}  // namespace morvika::pos
