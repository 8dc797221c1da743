// The real program on a paired till whose desktop keyring is locked (the stand-in Secret Service on a bus of
// the test's own): the start goes through to the main window with no prompt in front of it, the device stays
// paired, the frame says the device key could not be read, and "Tekrar Dene" picks the key up once the
// keyring is open.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "support/session_bus.hpp"
#include "window/window_driver.hpp"

namespace morvika::testing {
namespace {

constexpr std::string_view kNotice =
    "[...document.querySelectorAll('section.zv-banner h2')].some((h) => h.textContent.trim() === "
    "'Cihaz anahtarı okunamadı')";

TEST(WindowKeyStore, ALockedKeyringNeitherHoldsTheStartNorUnpairsTheTill) {
  SecretStandin keyring({"--locked", "--token", "pencere-anahtari"});
  TempDir home;
  const std::filesystem::path config = home.path() / ".config" / "morvika";
  std::filesystem::create_directories(config);
  std::ofstream(config / "config.json")
      << R"({"api_base":"http://127.0.0.1:9","printer":{"type":"dry_run"},"dry_run":true,"paused":true})";

  WindowDriver window(WindowOptions{.home = home.path(), .env = {{"DBUS_SESSION_BUS_ADDRESS", keyring.address()}}});
  window.resize(1100, 720);
  // Not the set-up wizard: the root sends the paired till on to its sale page.
  window.wait_until("location.pathname === '/pos'");
  window.wait_until(kNotice);
  // The sale page itself works meanwhile: with no day open it offers to open one.
  window.wait_until("document.querySelector('main.zv-frame-page')?.textContent.includes('Gün Kapalı')");
  EXPECT_EQ(window.invoke("has_config"), Json({{"ok", true}, {"value", true}}));
  auto calls = keyring.calls();
  EXPECT_EQ(std::ranges::find(calls, "Prompt"), calls.end());
  EXPECT_EQ(std::ranges::find(calls, "Unlock"), calls.end());
  window.screenshot(WindowDriver::artifact("device-key-notice-1100x720.png"));

  keyring.unlock();
  window.run(R"(document.querySelector('section.zv-banner button.zv-banner-action').click(); return true;)");
  window.wait_until(std::string("!(") + std::string(kNotice) + ")");
  EXPECT_EQ(window.invoke("get_status")["value"]["state"]["state"], Json("paused"));
  EXPECT_EQ(window.stop(), 0);
}

}  // namespace
}  // namespace morvika::testing
