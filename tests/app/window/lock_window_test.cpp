// The cashier lock in the real window: at a start on a device with a cashier the lock is the first thing the
// frame draws, and the page starts, and reads, only once the cashier has unlocked; at a press of "Kilitle" the
// lock is up before the system has answered, and no command of the page reaches it from then on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>

#include "window/paired_home.hpp"
#include "window/window_driver.hpp"

namespace morvika::testing {
namespace {

constexpr std::string_view kLock = "[aria-label=\"Kasiyer PIN kilidi\"]";

std::string lock_shown() { return "document.querySelector('" + std::string(kLock) + "') !== null"; }

// Page controls in the frame's main area.
constexpr std::string_view kPageControls =
    "document.querySelectorAll('main.zv-frame-page :is(button, a, input, select, textarea)').length";

// Runs before the page's own scripts and looks at every frame the page draws, just before it is drawn (after
// the frame's animation callbacks, nothing changes the page until it is painted): whether anything of the
// frame (rail, header, page) shows, and whether the lock does.
constexpr std::string_view kPaintRecorder = R"(
(() => {
  const shows = (el) => el.getClientRects().length > 0 && getComputedStyle(el).visibility === 'visible';
  const record = (window.__zvPaints = { frames: 0, frameWithoutLock: 0, frameWithLock: 0 });
  const look = () => {
    record.frames += 1;
    const lock = [...document.querySelectorAll('[aria-label="Kasiyer PIN kilidi"]')].some(shows);
    const frame = [...document.querySelectorAll('nav.zv-rail, header.zv-header, main.zv-frame-page')].some(shows);
    if (frame && lock) record.frameWithLock += 1;
    if (frame && !lock) record.frameWithoutLock += 1;
    requestAnimationFrame(look);
  };
  requestAnimationFrame(look);
})();
)";

TEST(WindowLock, AtAStartTheLockIsDrawnFirstAndThePageStartsAfterTheUnlock) {
  const PairedHome home("morvika-lock-home");
  {
    WindowDriver window(WindowOptions{.home = home.dir});
    window.resize(1100, 720);
    Json created = window.invoke("pos_staff_create", {{"name", "Ayşe Yılmaz"}, {"pin", "0583"}, {"role", "yonetici"}});
    ASSERT_TRUE(created.value("ok", false)) << created.dump();

    // A fresh start of the page whose cashier-state read the test holds back: nothing of the frame may show
    // while the lock cannot yet.
    window.start_script(kPaintRecorder);
    window.hold("pos_pin_required");
    window.navigate("/pos");
    window.wait_until_held("pos_pin_required");
    // Frames drawn while the answer waits.
    const int drawn = window.eval("window.__zvPaints.frames").get<int>();
    window.wait_until("window.__zvPaints.frames >= " + std::to_string(drawn + 3));
    EXPECT_EQ(window.eval("window.__zvPaints.frameWithoutLock"), Json(0));
    EXPECT_EQ(window.eval(kPageControls), Json(0));
    EXPECT_EQ(window.eval("document.querySelector('.zv-frame').inert"), Json(true));
    EXPECT_EQ(window.eval(lock_shown()), Json(false));

    EXPECT_GE(window.release("pos_pin_required"), 1u);
    window.wait_until(lock_shown());
    window.wait_until("window.__zvPaints.frameWithLock > 0");
    window.wait_until("document.querySelector('.zv-frame').inert === false");
    EXPECT_EQ(window.eval(kPageControls), Json(0));
    // Not one frame showed the rail, the header or the page without the lock over them.
    EXPECT_EQ(window.eval("window.__zvPaints.frameWithoutLock"), Json(0));
    window.screenshot(WindowDriver::artifact("lock-at-start-1100x720.png"));

    // The keyboard types on the lock as on its pad; the leading zero counts.
    window.run(R"(for (const key of '0583') window.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true }));
                  return true;)");
    window.wait_until("document.querySelector('" + std::string(kLock) + "') === null");
    window.wait_until(std::string(kPageControls) + " > 0");
    // Nothing of the page was refused behind the lock.
    EXPECT_EQ(window.eval("[...document.querySelectorAll('[role=alert]')].map((e) => e.textContent.trim())"),
              Json::array());
    window.screenshot(WindowDriver::artifact("lock-unlocked-page-1100x720.png"));
    EXPECT_EQ(window.stop(), 0);
  }
}

// The commands that reached the window's dispatcher between two of them, in order of arrival.
std::vector<std::string> calls_between(const std::vector<std::string>& report, std::string_view from,
                                       std::string_view to) {
  const auto begin = std::ranges::find(report, "call " + std::string(from));
  const auto end = std::find(begin, report.end(), "call " + std::string(to));
  std::vector<std::string> calls;
  if (begin == report.end() || end == report.end()) return {"(not both in the report)"};
  for (auto it = std::next(begin); it != end; ++it)
    if (it->starts_with("call ")) calls.push_back(it->substr(5));
  return calls;
}

TEST(WindowLock, AtThePressTheLockIsUpBeforeTheSystemAnswersAndNoPageCommandFollows) {
  const PairedHome home("morvika-lock-home");
  {
    WindowDriver window(WindowOptions{.home = home.dir});
    window.resize(1100, 720);
    Json created = window.invoke("pos_staff_create", {{"name", "Ayşe Yılmaz"}, {"pin", "0583"}, {"role", "yonetici"}});
    ASSERT_TRUE(created.value("ok", false)) << created.dump();
    const int id = created.at("value").at("id").get<int>();
    ASSERT_TRUE(window.invoke("pos_staff_login", {{"staffId", id}, {"pin", "0583"}}).value("ok", false));
    Json settings = window.invoke("pos_get_settings").at("value");
    settings["pos_mode"] = "masa";
    Json saved = window.invoke("pos_set_settings", {{"input", settings}});
    ASSERT_TRUE(saved.value("ok", false)) << saved.dump();

    // The table map reads its tables, and its reservations once the tables are in: the tables' answer waits
    // while the cashier locks.
    window.hold("pos_list_tables");
    window.navigate("/pos/masalar");
    window.wait_until_held("pos_list_tables");
    window.hold("pos_staff_lock");
    window.click_on("header button[title=\"Kilitle (kasiyer değiştir)\"]");
    // The page has taken the press: it has asked the system to lock.
    window.wait_for_report("call pos_staff_lock");
    // The map reads what the device holds at once and again when its first sync ends: one read or both held.
    EXPECT_GE(window.release("pos_list_tables"), 1u);
    // A call of the test's own, after everything the page did on the tables' answer: what reached the
    // dispatcher between the lock and it is what the page sent after the press.
    window.invoke("window_test_marker");
    const std::set<std::string> lock_screen = {"pos_pin_required", "pos_staff_active", "pos_staff_login",
                                               "pos_staff_lock", "pos_staff_list", "pos_staff_recovery_repair"};
    // Status reads that go out whether the screen is locked or not (the sync and conflict indicators).
    const std::set<std::string> unguarded = {"pos_sync_now", "pos_sync_state", "pos_business_conflict_status",
                                             "get_status", "get_config", "has_config", "updater_active"};
    const auto after = calls_between(window.report(), "pos_staff_lock", "window_test_marker");
    for (const std::string& command : after)
      EXPECT_TRUE(lock_screen.contains(command) || unguarded.contains(command))
          << command << " reached the system after the lock: " << Json(after).dump();

    // The lock is up while the system's answer to it is kept back.
    window.wait_until(lock_shown());
    window.screenshot(WindowDriver::artifact("lock-at-press-1100x720.png"));
    window.wait_until_held("pos_staff_lock");
    EXPECT_EQ(window.release("pos_staff_lock"), 1u);
    window.wait_until("document.querySelector('" + std::string(kLock) + " button') !== null");
    EXPECT_EQ(window.invoke("pos_staff_active").at("value"), Json(nullptr));
    EXPECT_EQ(window.eval(lock_shown()), Json(true));
    EXPECT_EQ(std::ranges::count(window.report(), "call pos_staff_lock"), 1);
    EXPECT_EQ(window.stop(), 0);
  }
}

}  // namespace
}  // namespace morvika::testing
