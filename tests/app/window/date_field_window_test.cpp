// The real program late in the UTC evening on a till whose clock is UTC and whose session speaks no Turkish
// (LANG=C), run under Debian's faketime: the tenant in Istanbul is on the next day already, and the pages say
// so. The date fields are the interface's own, whose calendar is Turkish and starts on Monday: WebKitGTK's
// native date popup would follow the process locale ("December / Sun Mon …").
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "window/paired_home.hpp"
#include "window/window_driver.hpp"

namespace morvika::testing {
namespace {

namespace fs = std::filesystem;

// Debian's faketime library for threaded programs, in the machine's own library directory; empty when missing.
fs::path faketime_library() {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/usr/lib", ec)) {
    fs::path lib = entry.path() / "faketime" / "libfaketimeMT.so.1";
    if (fs::exists(lib, ec)) return lib;
  }
  return {};
}

TEST(DateFieldWindow, LateInTheUtcEveningTheTillStandsOnTheTenantsDayWithATurkishCalendar) {
  const fs::path faketime = faketime_library();
  ASSERT_FALSE(faketime.empty()) << "libfaketimeMT missing: scripts/install-deps installs faketime";
  PairedHome home("morvika-date-field");
  // 21:30 UTC on 14 December 2026 is 00:30 on the 15th in Istanbul. The faked clock runs on from there in the
  // program and in the web process it starts; monotonic clocks stay real, so timers and waits are unchanged.
  WindowDriver window({.home = home.dir,
                       .env = {{"LANG", "C"},
                               {"LC_ALL", std::nullopt},
                               {"LC_TIME", std::nullopt},
                               {"LANGUAGE", std::nullopt},
                               {"TZ", "UTC"},
                               {"LD_PRELOAD", faketime.string()},
                               {"FAKETIME", "@2026-12-14 21:30:00"},
                               {"DONT_FAKE_MONOTONIC", "1"}}});
  const Json clock = value_of(window.invoke("pos_tenant_clock"), "pos_tenant_clock");
  EXPECT_EQ(clock, Json({{"timezone", "Europe/Istanbul"},
                         {"today", "2026-12-15"},
                         {"yesterday", "2026-12-14"},
                         {"business_day", "2026-12-15"}}));
  value_of(window.invoke("pos_day_open", {{"openingFloat", 100}, {"note", nullptr}}), "pos_day_open");

  window.navigate("/pos/rapor");
  const std::string field = "document.querySelector('input[aria-label=\"Rapor günü\"]')";
  EXPECT_EQ(window.wait_until(field + "?.value"), Json("15.12.2026"));
  // The header's clock is the tenant's: the day opened a moment ago, just after midnight in Istanbul.
  const Json badge = window.wait_until(
      "[...document.querySelectorAll('header a')].map((a) => a.textContent.trim()).find((t) => t.startsWith('Açık'))");
  EXPECT_TRUE(badge.is_string() && badge.get<std::string>().starts_with("Açık · 00:")) << badge.dump();
  EXPECT_EQ(window.eval("document.querySelectorAll('input[type=\"date\"], input[type=\"datetime-local\"]').length"),
            Json(0));

  // Opened from the keyboard, as a cashier with a keyboard would.
  window.eval(field + ".focus(), true");
  window.keys({"Down"});
  const std::string calendar = "document.querySelector('[role=\"dialog\"][aria-label=\"Takvim\"]')";
  EXPECT_EQ(window.wait_until(calendar + "?.querySelector('[role=\"grid\"]')?.getAttribute('aria-label')"),
            Json("Aralık 2026"));
  EXPECT_EQ(window.eval("[..." + calendar + ".querySelectorAll('th')].map((th) => th.textContent.trim())"),
            Json({"Pzt", "Sal", "Çar", "Per", "Cum", "Cmt", "Paz"}));
  EXPECT_EQ(window.eval(calendar + ".querySelector('button[data-day=\"2026-12-16\"]').disabled"), Json(true));
  EXPECT_TRUE(window.screenshot(WindowDriver::artifact("date-field-calendar.png")).varied);

  window.keys({"Left", "Return"});
  EXPECT_EQ(window.wait_until(field + ".value === '14.12.2026' && " + calendar + " === null"), Json(true));
  EXPECT_EQ(window.stop(), 0);
}

}  // namespace
}  // namespace morvika::testing
