/*
 * Checks how the menu reads its rows, hands out local ids and picks a VAT rate, and how companions
 * and menu input are read from JSON. The database tests write rows and meta keys as raw SQL or
 * text, call one store function and compare the result, mostly as the full JSON text, so key order
 * and number form count too. The JSON tests need no database: they turn success and failure alike
 * into one string, which lets a single table hold both outcomes.
 */
#include "pos/menu/menu_store.hpp"

#include <gtest/gtest.h>

#include "pos/records/inputs.hpp"
#include "pos/store/meta.hpp"
#include "support/test_store.hpp"
#include "util/json.hpp"
#include "util/record.hpp"

namespace morvika::pos {
namespace {

class MenuStore : public ::testing::Test {
 protected:
  // ASSERT_TRUE leaves only this helper: a failed statement marks the test as failed, but the test
  // body runs on.
  void sql(std::string_view text) { ASSERT_TRUE(db->exec(text)) << text; }
  // Empty when the table has no counter row yet, which is how a test sees that nothing was
  // written.
  std::optional<std::string> counter(std::string_view table) {
    return meta_get(*db, "next_id_seq:" + std::string(table));
  }

  testing::TestStore store;
  // Declared after store, so the guard is released before the store it came from is destroyed.
  db::SharedDb::Guard db = store.lock();
};

TEST_F(MenuStore, LocalIdsComeFromTheCounterOrTheLargestIdPlusOne) {
  struct Case {
    const char* stored;  // null: no counter row
    std::int64_t expected;
  } cases[] = {
      {nullptr, 10},            // falls back to MAX(id) + 1 over the rows below
      {"+7", 7},                // a sign is part of a whole number
      {"-3", -3},    {"3", 3},  // trusted even below ids already in the table
      {" 7", 10},               // a blank is not
      {"7 ", 10},    {"", 10}, {"yedi", 10}, {"99999999999999999999", 10},  // beyond 64 bits
  };
  // The largest id is 9, so every fallback gives 10, while a readable counter such as 3 wins over
  // it.
  sql("INSERT INTO menu_items(id, name) VALUES(4, 'Çay'), (9, 'Ayran')");
  for (const auto& c : cases) {
    // All cases share one database and each call leaves a counter behind, so having none takes a
    // delete.
    if (c.stored == nullptr) {
      sql("DELETE FROM meta WHERE key = 'next_id_seq:menu_items'");
    } else {
      ASSERT_TRUE(meta_set(*db, "next_id_seq:menu_items", c.stored));
    }
    EXPECT_EQ(menu_next_local_id(*db, kMenuItemsTable).value(), c.expected) << (c.stored ? c.stored : "none");
    // The id given plus one is written back even after a fallback: an unreadable "yedi" gives 10
    // and leaves "11", and "-3" gives -3 and leaves "-2".
    EXPECT_EQ(counter(kMenuItemsTable), std::to_string(c.expected + 1));
  }
}

TEST_F(MenuStore, TheCounterIsNotLoweredByDeletesAndNamesOutsideTheMenuAreRefused) {
  // With no rows and no counter the first id is 1.
  EXPECT_EQ(menu_next_local_id(*db, kMenuCategoriesTable).value(), 1);
  EXPECT_EQ(counter(kMenuCategoriesTable), "2");
  sql("INSERT INTO menu_categories(id, name) VALUES(1, 'İçecek')");
  sql("DELETE FROM menu_categories");
  // The table is empty again, so counting from the rows would give 1 a second time; the stored
  // counter keeps a deleted id from being reused.
  EXPECT_EQ(menu_next_local_id(*db, kMenuCategoriesTable).value(), 2);
  // Each table counts for itself: categories have reached 2, yet groups and modifiers start at 1.
  EXPECT_EQ(menu_next_local_id(*db, kMenuModifierGroupsTable).value(), 1);
  EXPECT_EQ(menu_next_local_id(*db, kMenuModifiersTable).value(), 1);

  // The name must match exactly, letter case included, and a menu-like prefix is not enough.
  for (std::string_view bad : {"staff", "menu_items; DROP TABLE meta", "MENU_ITEMS", "menu_item_bundles"}) {
    auto r = menu_next_local_id(*db, bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().chain(), "gecersiz tablo: " + std::string(bad));
  }
  // A refused name leaves no counter row behind.
  EXPECT_FALSE(meta_get(*db, "next_id_seq:staff"));
}

TEST_F(MenuStore, AnItemReadsWithItsGroupsAndOptionsInSortOrderAsStored) {
  // The row is marked deleted and unavailable, and reading it by id still returns it.
  sql("INSERT INTO menu_items(id, category_id, name, price, is_available, sort_order, is_box_menu, business_id, "
      "cost_cents, no_solo_ticket, image_url, image_rev, deleted) "
      "VALUES(5, NULL, 'Köfte', 45, 0, 3, 1, 2, 1250, 1, 'https://cdn.example.com/k.png', 4, 1)");
  // Groups 20 and 22 tie on sort order 2 and come out by id after group 21, whose order is 1.
  sql("INSERT INTO menu_modifier_groups(id, name, type, is_required, min_select, max_select, sort_order) "
      "VALUES(20, 'Sos', 'qty', 1, 1, 3, 2), (21, 'Pişirme', 'single', 0, 0, 1, 1), (22, 'Boş', 'single', 0, 0, 1, 2)");
  sql("INSERT INTO menu_item_modifier_groups(menu_item_id, group_id) VALUES(5, 20), (5, 21), (5, 22)");
  // Options 31 and 30 tie on sort order 1 and are inserted in reverse, so the expected 30 before
  // 31 shows that the id breaks the tie.
  sql("INSERT INTO menu_modifiers(id, group_id, name, price_delta, is_default, sort_order, max_qty) "
      "VALUES(31, 20, 'Acı', 2.5, 0, 1, 3), (30, 20, 'Ketçap', 0, 1, 1, 5), (32, 21, 'Az', 0, 0, 0, 5)");

  // The stored 0 and 1 become booleans, a whole price is written as 45.0, and a group without
  // options keeps an empty array instead of being dropped.
  EXPECT_EQ(to_text(write_record(menu_item_get(*db, 5).value())),
            R"({"id":5,"category_id":null,"name":"Köfte","price":45.0,"is_available":false,"sort_order":3,)"
            R"("modifier_groups":[)"
            R"({"id":21,"name":"Pişirme","type":"single","is_required":false,"min_select":0,"max_select":1,)"
            R"("options":[{"id":32,"name":"Az","price_delta":0.0,"is_default":false,"max_qty":5}]},)"
            R"({"id":20,"name":"Sos","type":"qty","is_required":true,"min_select":1,"max_select":3,"options":[)"
            R"({"id":30,"name":"Ketçap","price_delta":0.0,"is_default":true,"max_qty":5},)"
            R"({"id":31,"name":"Acı","price_delta":2.5,"is_default":false,"max_qty":3}]},)"
            R"({"id":22,"name":"Boş","type":"single","is_required":false,"min_select":0,"max_select":1,"options":[]}],)"
            R"("is_box_menu":true,"no_solo_ticket":true,"business_id":2,"cost_cents":1250,)"
            R"("image_url":"https://cdn.example.com/k.png","image_rev":4,"image_local":null})");
  EXPECT_EQ(menu_item_get(*db, 6).error().chain(), "urun bulunamadi: 6");
}

TEST_F(MenuStore, ACategoryReadsWithAnEmptyStationAsNull) {
  // An inactive category is still read by id.
  sql("INSERT INTO menu_categories(id, name, station, sort_order, is_active) VALUES(3, 'Tatlı', NULL, 2, 0)");
  EXPECT_EQ(to_text(write_record(menu_category_get(*db, 3).value())),
            R"({"id":3,"name":"Tatlı","station":null,"sort_order":2,"is_active":false})");
  EXPECT_EQ(menu_category_get(*db, 4).error().chain(), "kategori bulunamadi: 4");
}

TEST_F(MenuStore, VatRateFallsBackToTheDeviceDefaultAndThenToTen) {
  // Zero is a real rate and is kept; NULL and a negative rate both count as no rate of the item's
  // own.
  sql("INSERT INTO menu_items(id, name, vat_rate) VALUES(1, 'Su', NULL), (2, 'Şarap', 20), (3, 'Ekmek', 0), "
      "(4, 'Hata', -1)");
  struct Case {
    const char* default_rate;  // null: no key
    // With no item, or an id that has no row such as 99, the device default applies at once.
    std::optional<std::int64_t> item;
    double expected;
  } cases[] = {
      {nullptr, std::nullopt, 10},
      {nullptr, 1, 10},
      {"8", std::nullopt, 8},
      {"8", 1, 8},
      {"8", 2, 20},
      {"8", 3, 0},
      {"8", 4, 8},
      {"8", 99, 8},
      {"-1", 1, 10},
      {"sekiz", 1, 10},
      {"inf", 1, 10},
      {"0", 1, 0},
      {"-0", 1, 0},
      {"8.5", 4, 8.5},
  };
  // The order matters at the end: the last case leaves 8.5 stored, and the check after the loop
  // relies on it.
  for (const auto& c : cases) {
    if (c.default_rate == nullptr) {
      sql("DELETE FROM meta WHERE key = 'quick_sale_vat_rate'");
    } else {
      ASSERT_TRUE(meta_set(*db, "quick_sale_vat_rate", c.default_rate));
    }
    EXPECT_EQ(menu_item_vat_rate(*db, c.item), c.expected)
        << (c.default_rate ? c.default_rate : "none") << " item " << c.item.value_or(0);
  }
  // Without the table the item lookup itself fails, and the caller still gets the default instead
  // of item 2's 20.
  sql("DROP TABLE menu_items");
  EXPECT_EQ(menu_item_vat_rate(*db, 2), 8.5);  // the default of the last case
}

std::string companions(std::string_view text) {
  auto r = companions_from_json(text);
  if (!r) return "error: " + r.error().chain();
  OJson out = OJson::array();
  for (const auto& c : *r) out.push_back(write_record(c));
  return to_text(out);
}

// An entry is an object or an array of uid and quantity, and a quantity left out becomes 1. One
// bad entry refuses the whole list, even when the entries before it were readable.
TEST(Companions, ObjectsAndArraysInOrderWithStrictKeys) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"[]", "[]"},
      {R"([{"menu_item_uid":"a"}])", R"([{"menu_item_uid":"a","qty":1.0}])"},
      {R"([["b",2],{"qty":0.5,"menu_item_uid":"a","not_known":[1]},["c"]])",
       R"([{"menu_item_uid":"b","qty":2.0},{"menu_item_uid":"a","qty":0.5},{"menu_item_uid":"c","qty":1.0}])"},
      {R"([{"qty":2}])", "error: missing field `menu_item_uid`"},
      {R"([{"menu_item_uid":"a","menu_item_uid":"b"}])", "error: duplicate field `menu_item_uid`"},
      {R"([{"menu_item_uid":"a"},{"menu_item_uid":"b","qty":1,"qty":2}])", "error: duplicate field `qty`"},
      {R"([{"menu_item_uid":7}])", "error: invalid type: integer `7`, expected a string"},
      {R"({"menu_item_uid":"a"})", "error: invalid type: map, expected a sequence"},
      {" [ ] \n", "[]"},
  };
  for (const auto& c : cases) EXPECT_EQ(companions(c.text), c.expected) << c.text;
  // The raw strings hold `[] x` and `[]]`: anything but blanks after the list is refused. Only the
  // prefix is compared, so the parser's wording may change.
  EXPECT_TRUE(companions(R"([] x)").starts_with("error: ")) << companions("[] x");
  EXPECT_TRUE(companions(R"([]])").starts_with("error: "));
}

// The input records read from a document that keeps repeated keys: one repeat refuses the whole value,
// while keys the record does not know are ignored.
template <class R>
std::string strict(std::string_view text) {
  auto doc = parse_json_document(text);
  // A different prefix from the one below tells a text that is not JSON from a record that refuses
  // its keys or values.
  if (!doc) return "parse: " + doc.error().chain();
  auto r = read_record<R>(*doc);
  return r ? to_text(write_record(*r)) : "error: " + r.error().chain();
}

TEST(MenuInputs, RepeatedKeysRefuseAndUnknownKeysAreIgnored) {
  // Keys are matched by letter case, so "Name" is an unknown key and does not count as a repeat of
  // "name".
  EXPECT_EQ(strict<MenuItemInput>(R"({"name":"Çay","price":12.5,"renk":"kırmızı","Name":"x"})"),
            R"({"category_id":null,"name":"Çay","price":12.5,"is_available":true,"sort_order":0,)"
            R"("is_box_menu":false,"no_solo_ticket":false,"business_id":null,"cost_cents":0})");
  EXPECT_EQ(strict<MenuItemInput>(R"({"name":"Çay","price":12.5,"name":"Su"})"), "error: duplicate field `name`");
  // A null value still counts as the key's first appearance.
  EXPECT_EQ(strict<MenuItemInput>(R"({"business_id":null,"business_id":2})"), "error: duplicate field `business_id`");
  // Leaving the key out gives true, but writing null for it is refused.
  EXPECT_EQ(strict<MenuItemInput>(R"({"is_available":null})"), "error: invalid type: null, expected a boolean");
  EXPECT_EQ(strict<CategoryInput>("{}"), R"({"name":"","station":null,"sort_order":0,"is_active":true})");
  EXPECT_EQ(strict<CategoryInput>(R"({"station":"bar","station":"mutfak"})"), "error: duplicate field `station`");
}

}  // namespace
}  // namespace morvika::pos
