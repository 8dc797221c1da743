/*
 * Checks that one menu item whose sort_order holds text makes the whole pos_get_menu call fail,
 * naming the column and its position, and that the same call answers again once the value is a
 * number.
 */
#include <gtest/gtest.h>

#include "app/command_fixture.hpp"
#include "support/must.hpp"

namespace morvika::app {
namespace {

class MenuSnapshotCommand : public testing::CommandFixture {};

TEST_F(MenuSnapshotCommand, AValueOfTheWrongKindFailsTheWholeMenu) {
  testing::must(lock()->exec("INSERT INTO menu_categories(id, name) VALUES(1, 'Çorba');"
                             "INSERT INTO menu_items(id, name, sort_order) VALUES(1, 'Mercimek', 'ilk')"),
                "menu");
  EXPECT_EQ(error("pos_get_menu"), "gecersiz sutun turu Text: sira 5, ad sort_order");
  testing::must(lock()->exec("UPDATE menu_items SET sort_order = 1"), "fix");
  EXPECT_EQ(value("pos_get_menu")["items"][0]["sort_order"], 1);
}

}  // namespace
}  // namespace morvika::app
