// Answers on their way to the page in the real window. A command's answer that arrives after its page has
// reloaded and navigated away: the window stays up, the answer reaches no other page, and the page now shown
// keeps working (the answers are held back through the test hook while the pages change, and kept past the
// time WebKit replaces the JavaScript context it reads calls in). And answers in bursts of hundreds, the
// pattern that broke the JavaScript engine's heap while answers were handed to WebKit as values.
#include <gtest/gtest.h>

#include <thread>

#include "window/window_driver.hpp"

namespace morvika::testing {
namespace {

// A command the interface does not call by itself while it starts: only the test's calls are held.
constexpr std::string_view kHeld = "pos_staff_list";
// Longer than WebKit keeps an idle JavaScript context of the calls it reads (about ten seconds).
constexpr auto kPastContextRelease = 15s;

// Starts `count` calls of the held command from the page shown now, each counting its answer on that page.
void call_from_page(WindowDriver& window, int count) {
  window.run("window.__answers = window.__answers || 0;\n"
             "for (let i = 0; i < " + std::to_string(count) + "; ++i)\n"
             "  window.__MORVIKA__.invoke('" + std::string(kHeld) + "', {includeInactive: false})\n"
             "    .then(() => { window.__answers += 1; }, () => { window.__answers += 1; });");
}

void wait_until_held(WindowDriver& window, std::size_t count) {
  for (int tries = 0; window.held(kHeld) < count; ++tries) {
    ASSERT_LT(tries, 400) << "the calls did not reach the shell";
    std::this_thread::sleep_for(50ms);
  }
}

// The page shown now has mounted its interface (its boot splash is gone) and calls the shell.
void wait_for_page(WindowDriver& window) {
  window.wait_until("window.__MORVIKA__ !== undefined && !document.getElementById('zv-boot-splash') &&\n"
                    "document.querySelector('main, h1, h2') !== null");
}

TEST(AnswerAfterItsPage, AnswersHeldPastReloadAndNavigationLeaveTheNewPageWorking) {
  WindowDriver window;
  wait_for_page(window);
  window.hold(kHeld);
  call_from_page(window, 3);
  wait_until_held(window, 3);

  window.reload();
  wait_for_page(window);
  call_from_page(window, 2);
  wait_until_held(window, 5);

  window.navigate("/pos/gun");
  wait_for_page(window);
  call_from_page(window, 1);
  wait_until_held(window, 6);
  std::this_thread::sleep_for(kPastContextRelease);

  ASSERT_EQ(window.release(kHeld), 6u);
  // The page shown now takes its own answer and none of the pages it replaced.
  window.wait_until("window.__answers >= 1");
  Json fresh = window.invoke(std::string(kHeld), {{"includeInactive", false}});
  EXPECT_EQ(fresh, Json({{"ok", true}, {"value", Json::array()}}));
  EXPECT_EQ(window.eval("window.__answers"), Json(1));

  // Past WebKit's release of the context the answers went through as well; then the page still calls, draws
  // and reloads.
  std::this_thread::sleep_for(kPastContextRelease);
  ASSERT_TRUE(window.running()) << window.diagnostics();
  EXPECT_TRUE(window.invoke("pos_sync_state").value("ok", false));
  EXPECT_EQ(window.eval("window.__answers"), Json(1));
  window.reload();
  wait_for_page(window);
  EXPECT_TRUE(window.invoke("has_config").value("ok", false));
  EXPECT_TRUE(window.main().shown);
  EXPECT_TRUE(window.screenshot(WindowDriver::artifact("answer-after-its-page.png")).varied);
  EXPECT_EQ(window.stop(), 0);
}

// Products the burst test makes first, so that reading the menu answers a long text (tens of kilobytes).
constexpr int kProducts = 120;

// Makes the products through the page object, all at once (a burst of its own).
void make_products(WindowDriver& window) {
  Json made = window.run(
      "const category = await window.__MORVIKA__.invoke('pos_menu_create_category',\n"
      "  {input: {name: 'Izgaralar', station: 'kitchen', sort_order: 1, is_active: true}});\n"
      "const items = [];\n"
      "for (let i = 0; i < " + std::to_string(kProducts) + "; ++i)\n"
      "  items.push(window.__MORVIKA__.invoke('pos_menu_create_item', {input: {category_id: category.id,\n"
      "    name: 'Ürün ' + i + ' ' + 'ızgara şiş köfte '.repeat(8), price: 40 + i, is_available: true,\n"
      "    sort_order: i, is_box_menu: false, no_solo_ticket: false, business_id: 1, cost_cents: 0}}));\n"
      "return (await Promise.all(items)).length;");
  ASSERT_EQ(made, Json(kProducts));
}

// Calls that tell their answers apart: each is checked against its own call, so that an answer delivered to
// the wrong call, or to another page, shows. The menu's answer is long; a command that does not exist is
// refused with its own (unique) name in the refusal.
constexpr const char* kBurstCall = R"js(
const call = (i) => {
  switch (i % 4) {
    case 0:
      return [window.__MORVIKA__.invoke('pos_get_menu', {}),
              (v) => v.items.length === PRODUCTS && v.items.every((p) => p.name.startsWith('Ürün '))];
    case 1:
      return [window.__MORVIKA__.invoke('updater_active', {}), (v) => v === true];
    case 2:
      return [window.__MORVIKA__.invoke('pos_staff_list', {includeInactive: false}), (v) => Array.isArray(v) && v.length === 0];
    default: {
      const name = 'yok_' + Math.random().toString(36).slice(2);
      return [window.__MORVIKA__.invoke(name, {}).then(() => 'answered', (e) => e),
              (v) => v === 'Command ' + name + ' not found'];
    }
  }
};
)js";

// Starts `count` calls from the page shown now, all at once. `window.__burst` counts, on that page, the calls
// made, the answers right for their call and the wrong ones.
void burst(WindowDriver& window, int count) {
  window.run("const PRODUCTS = " + std::to_string(kProducts) + ";\n" + kBurstCall +
             "const b = (window.__burst = window.__burst || {sent: 0, right: 0, wrong: []});\n"
             "for (let i = 0; i < " + std::to_string(count) + "; ++i) {\n"
             "  const [answer, right] = call(i);\n"
             "  b.sent += 1;\n"
             "  answer.then((v) => { if (right(v)) b.right += 1; else b.wrong.push(i + ': ' + JSON.stringify(v).slice(0, 200)); },\n"
             "              (e) => b.wrong.push(i + ' failed: ' + String(e)));\n"
             "}\n"
             "return b.sent;");
}

// Every call of the page shown now has had its own answer, and nothing else has arrived.
void expect_burst_answered(WindowDriver& window) {
  window.wait_until("window.__burst && window.__burst.right + window.__burst.wrong.length >= window.__burst.sent",
                    60s);
  Json b = window.eval("window.__burst");
  EXPECT_EQ(b["wrong"], Json::array()) << b.dump();
  EXPECT_EQ(b["right"], b["sent"]) << b.dump();
}

// Answers in bursts, hundreds at a time and megabytes of text, the way a busy page and a benchmark's set-up
// call: while the page reloads and navigates with calls in flight, after answers held back are let go
// together, one call after the other from the test as the window driver makes them, and past the time WebKit
// lets go of its JavaScript context. Every page gets exactly its own answers, and the program stays up.
TEST(AnswerAfterItsPage, BurstsOfAnswersWhilePagesComeAndGo) {
  WindowDriver window;
  wait_for_page(window);
  make_products(window);

  burst(window, 400);
  expect_burst_answered(window);

  // Calls in flight while their page is replaced, three times over.
  for (int round = 0; round < 3; ++round) {
    burst(window, 300);
    if (round == 1)
      window.navigate("/pos/gun");
    else
      window.reload();
    wait_for_page(window);
    burst(window, 200);
    expect_burst_answered(window);
  }

  // Answers held back on two pages, then let go at once: only the page shown now takes its own.
  window.hold(kHeld);
  burst(window, 200);
  wait_until_held(window, 50);
  window.navigate("/pos");
  wait_for_page(window);
  burst(window, 200);
  wait_until_held(window, 100);
  EXPECT_EQ(window.release(kHeld), 100u);
  expect_burst_answered(window);
  EXPECT_EQ(window.eval("window.__burst.sent"), Json(200));

  // As the window driver calls: one command after another, each from a script of its own, with page scripts
  // between them.
  for (int i = 0; i < 80; ++i) {
    Json menu = window.invoke("pos_get_menu");
    ASSERT_EQ(menu["value"]["items"].size(), static_cast<std::size_t>(kProducts)) << i << ": " << menu.dump().substr(0, 300);
    if (i % 10 == 0) window.run("return document.querySelectorAll('*').length;");
  }

  // Quiet past WebKit's release of its context, then bursts again.
  std::this_thread::sleep_for(kPastContextRelease);
  ASSERT_TRUE(window.running()) << window.diagnostics();
  burst(window, 400);
  expect_burst_answered(window);
  window.reload();
  wait_for_page(window);
  burst(window, 300);
  expect_burst_answered(window);

  ASSERT_TRUE(window.running()) << window.diagnostics();
  EXPECT_EQ(window.invoke("has_config"), Json({{"ok", true}, {"value", false}}));
  EXPECT_EQ(window.stop(), 0);
}

}  // namespace
}  // namespace morvika::testing
