// The cashier lock in the real window: after a start on a device with a cashier, no page control takes input
// before the lock is up, and the page starts, and reads, only once the cashier has unlocked.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "window/window_driver.hpp"

namespace morvika::testing {
namespace {

// A paired device's home: a configuration on a closed loopback server, the device token in its fallback file.
std::filesystem::path paired_home() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "morvika-lock-home-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) throw WindowFailure("mkdtemp failed");
  const std::filesystem::path config = std::filesystem::path(tmpl) / ".config" / "morvika";
  std::filesystem::create_directories(config);
  std::ofstream(config / "config.json")
      << R"({"api_base":"http://127.0.0.1:9","printer":{"type":"dry_run"},"dry_run":true,"paused":true})";
  std::ofstream(config / "device_token.secret") << "pencere-cihaz-anahtari";
  std::filesystem::permissions(config / "device_token.secret",
                               std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  return tmpl;
}

// Page controls in the frame's main area, and whether the frame around them takes input.
constexpr std::string_view kPageControls =
    "document.querySelectorAll('main.zv-frame-page :is(button, a, input, select, textarea)').length";

TEST(WindowLock, NoPageControlTakesInputBeforeTheLockAndThePageStartsAfterTheUnlock) {
  const std::filesystem::path home = paired_home();
  {
    WindowDriver window(WindowOptions{.home = home});
    window.resize(1100, 720);
    Json created = window.invoke("pos_staff_create", {{"name", "Ayşe Yılmaz"}, {"pin", "0583"}, {"role", "yonetici"}});
    ASSERT_TRUE(created.value("ok", false)) << created.dump();

    // A fresh start of the page whose cashier-state read the test holds back: the window between the frame
    // drawn and the lock up.
    window.hold("pos_pin_required");
    window.navigate("/pos");
    window.wait_until(
        "document.querySelector('nav.zv-rail a') !== null && document.querySelector('.zv-frame') !== null");
    // The frame has read everything it reads before the cashier state, and waits for that one.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (window.held("pos_pin_required") == 0) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << window.diagnostics();
      std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(window.eval(kPageControls), Json(0));
    EXPECT_EQ(window.eval("document.querySelector('.zv-frame').inert"), Json(true));
    EXPECT_EQ(window.eval("document.querySelector('[aria-label=\"Kasiyer PIN kilidi\"]') === null"), Json(true));

    EXPECT_GE(window.release("pos_pin_required"), 1u);
    window.wait_until("document.querySelector('[aria-label=\"Kasiyer PIN kilidi\"]') !== null");
    window.wait_until("document.querySelector('.zv-frame').inert === false");
    EXPECT_EQ(window.eval(kPageControls), Json(0));

    // The keyboard types on the lock as on its pad; the leading zero counts.
    window.run(R"(for (const key of '0583') window.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true }));
                  return true;)");
    window.wait_until("document.querySelector('[aria-label=\"Kasiyer PIN kilidi\"]') === null");
    window.wait_until(std::string(kPageControls) + " > 0");
    // Nothing of the page was refused behind the lock.
    EXPECT_EQ(window.eval("[...document.querySelectorAll('[role=alert]')].map((e) => e.textContent.trim())"),
              Json::array());
    window.screenshot(WindowDriver::artifact("lock-unlocked-page-1100x720.png"));
    EXPECT_EQ(window.stop(), 0);
  }
  std::filesystem::remove_all(home);
}

}  // namespace
}  // namespace morvika::testing
