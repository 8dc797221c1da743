/*
 * Checks which business each line of an order is booked to. The fixture fills a store with
 * businesses, categories and items, and the tests pass order lines to order_lines_business_route,
 * which returns one entry per line in the same order. Food decides first and drinks then follow
 * it, so a line's result depends on the other lines of the order. StatementTrace records the SQL
 * of a connection to show how often the menu is read, and a last test covers the drink check by
 * itself.
 */
#include "pos/business/routing.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "support/test_store.hpp"

namespace morvika::pos {
namespace {

using Route = std::vector<std::optional<std::int64_t>>;

// These ids must match the menu_items rows inserted by the fixture; Gone must stay without a row,
// as it plays the deleted item.
constexpr std::int64_t K = 1, F = 2, C = 3, BarStation = 4, CapitalBar = 5, Lost = 6, LostDrink = 7, Gone = 99;

NewOrderItemInput item(std::int64_t menu_item_id, std::optional<std::int64_t> business_id = std::nullopt) {
  NewOrderItemInput line;
  line.menu_item_id = menu_item_id;
  line.business_id = business_id;
  return line;
}
// No menu item id is set, which is what makes the line free text.
NewOrderItemInput free_text(std::optional<std::int64_t> business_id) {
  NewOrderItemInput line;
  line.name = "Serbest";
  line.business_id = business_id;
  return line;
}

// Every statement the connection prepares and runs while the object lives.
class StatementTrace {
 public:
  // SQLite keeps the pointer to this object, so it must stay at its address and be destroyed
  // before the connection goes. A connection has one trace callback: a second trace on it would
  // replace the first.
  explicit StatementTrace(db::Db& db) : db_(db) {
    sqlite3_trace_v2(db_.raw(), SQLITE_TRACE_STMT, &StatementTrace::record, this);
  }
  // An empty mask and a null callback switch tracing off, so SQLite does not call into a dead
  // object.
  ~StatementTrace() { sqlite3_trace_v2(db_.raw(), 0, nullptr, nullptr); }
  std::size_t count_containing(std::string_view text) const {
    return static_cast<std::size_t>(
        std::count_if(sql_.begin(), sql_.end(), [&](const std::string& s) { return s.find(text) != s.npos; }));
  }

 private:
  // For a statement event the last argument is the SQL text. It is copied because the pointer need
  // not stay valid after the call.
  static int record(unsigned, void* self, void*, void* text) {
    static_cast<StatementTrace*>(self)->sql_.emplace_back(static_cast<const char*>(text));
    return 0;
  }
  db::Db& db_;
  std::vector<std::string> sql_;
};

// Businesses 1, 2 and 3 are active and 1 is the default. The kebab K belongs to 2 (Ana Yemek), the dessert F
// to 1 (Tatlılar), the cola C to 3 (Soğuk İçecekler); two more drinks of business 3 sit in categories
// named "Drinks", at the station "bar" and at "Bar". A dish and a drink were left by the cloud in a business 42
// the device does not have.
class OrderLineRouting : public ::testing::Test {
 protected:
  OrderLineRouting() {
    auto db = store.lock();
    // EXPECT rather than ASSERT, because a fatal assertion returns from the function and cannot be
    // used in a constructor.
    EXPECT_TRUE(db->exec(R"(
      INSERT INTO businesses(id, name, short_code, color, is_active, sort_order, updated_at) VALUES
        (2, 'Kebapçı', 'K', '#111111', 1, 1, '2025-01-01T00:00:00+00:00'),
        (3, 'Büfe', 'B', '#222222', 1, 2, '2025-01-01T00:00:00+00:00');
      INSERT INTO menu_categories(id, name, station) VALUES
        (10, 'Ana Yemek', 'kitchen'), (11, 'Tatlılar', NULL), (12, 'Soğuk İçecekler', NULL),
        (13, 'Drinks', 'bar'), (14, 'Drinks', 'Bar');
      INSERT INTO menu_items(id, category_id, name, business_id) VALUES
        (1, 10, 'Adana', 2), (2, 11, 'Künefe', 1), (3, 12, 'Kola', 3), (4, 13, 'Bira', 3), (5, 14, 'Şarap', 3),
        (6, 10, 'Lahmacun', 42), (7, 12, 'Gazoz', 42);
    )"));
  }
  Route route(const std::vector<NewOrderItemInput>& lines) {
    auto db = store.lock();
    return order_lines_business_route(*db, lines);
  }
  void sql(std::string_view text) { ASSERT_TRUE(store.lock()->exec(text)); }

  testing::TestStore store;
};

// Food goes to its item's business, else to the business given on the line, else to the default 1.
// If the food belongs to one business, drinks join it: kebab and cola give 2, 2. With food of two
// businesses a drink keeps its own, so the cola gets 3; with no food at all it goes to 1, not to
// 3.
TEST_F(OrderLineRouting, DrinksFollowTheFoodOfOneBusiness) {
  struct Case {
    std::string what;
    std::vector<NewOrderItemInput> lines;
    Route expected;
  } cases[] = {
      {"kebab and cola", {item(K), item(C)}, {2, 2}},
      {"cola alone", {item(C)}, {1}},
      {"two colas", {item(C), item(C)}, {1, 1}},
      {"food of two businesses", {item(K), item(F), item(C)}, {2, 1, 3}},
      {"free text for 2", {free_text(2)}, {2}},
      {"free text for 0", {free_text(0)}, {1}},
      {"free text without business", {free_text(std::nullopt)}, {1}},
      {"free text is food", {free_text(2), item(C)}, {2, 2}},
      {"a deleted item is free text", {item(Gone, 2), item(C)}, {2, 2}},
      {"a deleted item without business", {item(Gone)}, {1}},
      {"an item's own business wins", {item(K, 3)}, {2}},
      {"an unknown business leaves the line its own", {item(Lost, 3), item(Lost)}, {3, 1}},
      {"a drink of an unknown business still follows the food", {item(K), item(LostDrink)}, {2, 2}},
      {"station bar is a drink", {item(K), item(BarStation)}, {2, 2}},
      {"station Bar is not", {item(K), item(CapitalBar)}, {2, 3}},
      {"no lines", {}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(route(c.lines), c.expected) << c.what;
}

// Lines of an order being corrected that were sold already keep the business they were sold for, whatever the
// menu says now, and with it decide where the order's new drinks go.
TEST_F(OrderLineRouting, ALineAlreadySoldKeepsItsBusinessAndDecidesTheDrinksWithIt) {
  // sold runs parallel to lines, and an empty entry marks a new line. A sold entry beats the menu:
  // the kebab sold for 1 stays at 1 although the item belongs to 2, and the new cola follows it
  // there.
  struct Case {
    std::string what;
    std::vector<NewOrderItemInput> lines;
    Route sold;
    Route expected;
  } cases[] = {
      {"a kebab sold for 1 stays there", {item(K)}, {1}, {1}},
      {"a new cola follows the kebab as it was sold", {item(K), item(C)}, {1, std::nullopt}, {1, 1}},
      {"a cola sold for 3 stays there", {item(K), item(C)}, {std::nullopt, 3}, {2, 3}},
      {"food sold for two businesses keeps a new cola its own",
       {item(K), item(F), item(C)},
       {3, std::nullopt, std::nullopt},
       {3, 1, 3}},
      {"a deleted item sold for 2", {item(Gone), item(C)}, {2, std::nullopt}, {2, 2}},
  };
  for (const auto& c : cases) {
    auto db = store.lock();
    EXPECT_EQ(order_lines_business_route(*db, c.lines, c.sold), c.expected) << c.what;
  }
}

// The kebab (2) and the dessert (1) are food of two businesses, so both colas keep 3. Six lines
// still cost a single menu query.
TEST_F(OrderLineRouting, ReadsTheMenuOnceAndOnlyInMultiBusinessMode) {
  std::vector<NewOrderItemInput> lines = {item(C), item(K), item(C), item(F), free_text(3), item(Gone)};
  {
    auto db = store.lock();
    StatementTrace trace(*db);
    EXPECT_EQ(order_lines_business_route(*db, lines), (Route{3, 2, 3, 1, 3, 1}));
    EXPECT_EQ(trace.count_containing("FROM menu_items"), 1u);
  }
  // With only business 1 left active there is nothing to choose between: each line gets no
  // business, and the menu is not read.
  sql("UPDATE businesses SET is_active = 0 WHERE id > 1");
  auto db = store.lock();
  StatementTrace trace(*db);
  // Parentheses matter: Route(6) is six empty entries, while Route{6} would be one entry holding
  // 6.
  EXPECT_EQ(order_lines_business_route(*db, lines), Route(6));
  EXPECT_EQ(trace.count_containing("FROM menu_items"), 0u);
  EXPECT_EQ(trace.count_containing("FROM businesses"), 1u);
  EXPECT_EQ(order_lines_business_route(*db, {}), Route());
}

// If the menu cannot be read in full, no line is routed, not even one whose own data is intact. In
// the second case only the kebab's row is damaged, yet the cola stays empty too.
TEST_F(OrderLineRouting, AnUnreadableMenuRoutesNothing) {
  struct Case {
    std::string_view damage, repair;
  } cases[] = {
      {"ALTER TABLE menu_categories RENAME TO eski_kategoriler",
       "ALTER TABLE eski_kategoriler RENAME TO menu_categories"},
      {"UPDATE menu_items SET business_id = 'iki' WHERE id = 1", "UPDATE menu_items SET business_id = 2 WHERE id = 1"},
      {"UPDATE menu_categories SET name = x'00ff' WHERE id = 12",
       "UPDATE menu_categories SET name = 'x' WHERE id = 12"},
  };
  for (const auto& c : cases) {
    sql(c.damage);
    EXPECT_EQ(route({item(K), item(C)}), Route(2)) << c.damage;
    // Each damage is undone so that the next case fails for its own reason alone.
    sql(c.repair);
  }
  // Shows that routing works again after the repairs. It uses no cola, because the last repair
  // left that category with a name that no longer marks a drink.
  EXPECT_EQ(route({item(K), free_text(3)}), (Route{2, 3}));
}

// The name matches in Turkish and plain ASCII spelling, in either case and also inside a longer
// name. The station must be exactly bar: neither a capital nor a leading space is accepted.
TEST(BeverageCategory, ByNameInAnyLetterCaseOrByTheBarStation) {
  struct Case {
    std::string name;
    std::optional<std::string> station;
    bool beverage;
  } cases[] = {
      {"İÇECEKLER", std::nullopt, true},
      {"Icecek", std::nullopt, true},
      {"Sıcak içecek", std::nullopt, true},
      {"SICAK İÇECEK", std::nullopt, true},
      {"MEŞRUBAT", std::nullopt, true},
      {"Meşrubatlar", std::nullopt, true},
      {"MESRUBAT", std::nullopt, true},
      {"Drinks", std::nullopt, false},
      {"Drinks", "bar", true},
      {"Drinks", "Bar", false},
      {"Drinks", " bar", false},
      {"", std::nullopt, false},
      {"Ana Yemek", "kitchen", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_beverage_category(c.name, c.station), c.beverage) << c.name;
}

}  // namespace
}  // namespace morvika::pos
