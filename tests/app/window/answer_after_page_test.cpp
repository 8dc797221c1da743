// A command's answer that arrives after its page has reloaded and navigated away: the window stays up, the
// answer reaches no other page, and the page now shown keeps working. The answers are held back through the
// test hook while the pages change, and kept past the time WebKit lets go of the JavaScript context it read
// the calls in, which is when an answer still tied to that context would bring the program down.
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

}  // namespace
}  // namespace morvika::testing
