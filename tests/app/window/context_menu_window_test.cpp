// No browser menu in the real window: a right click on a picture, on a field or on the page, or the menu key in a
// field, opens nothing (a till has no use for back, forward, stop or reload), and the field still types.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "window/window_driver.hpp"

namespace morvika::testing {
namespace {

struct Case {
  const char* what;
  std::function<void(WindowDriver&)> ask;
};

TEST(WindowContextMenu, NoBrowserMenuOpensAnywhere) {
  WindowDriver window;
  window.resize(1100, 720);
  // The set-up wizard of a device not yet paired: a page with a picture, text and a field.
  window.wait_until("document.querySelector('main input') !== null");
  const Case cases[] = {
      {"a right click on the page's text", [](WindowDriver& w) { w.click_on("main h1, main h2", 3); }},
      {"a right click on a picture", [](WindowDriver& w) { w.click_on("main img, main svg", 3); }},
      {"a right click in a field", [](WindowDriver& w) { w.click_on("main input", 3); }},
      {"the menu key in a field",
       [](WindowDriver& w) {
         w.run("document.querySelector('main input').focus(); return true;");
         w.keys({"Menu"});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto asked = static_cast<std::size_t>(std::ranges::count(window.report(), "context-menu main"));
    c.ask(window);
    // The view has asked for its menu, and the shell has decided by now.
    window.wait_for_report("context-menu main", asked + 1);
    EXPECT_EQ(window.open_menus(), 0);
  }
  // The field takes what the cashier types as before.
  window.run("const f = document.querySelector('main input'); f.value = ''; f.focus(); return true;");
  window.type("Kasa 1");
  window.wait_until("document.querySelector('main input').value === 'Kasa 1'");
  EXPECT_EQ(window.open_menus(), 0);
  EXPECT_EQ(window.stop(), 0);
}

}  // namespace
}  // namespace morvika::testing
