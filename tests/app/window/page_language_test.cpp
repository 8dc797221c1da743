// The pages speak Turkish whatever the session's locale: the page's language and its Intl formats, and the
// date and time fields a person types into (day.month.year, a 24-hour clock).
#include <gtest/gtest.h>

#include "window/window_driver.hpp"

namespace morvika::testing {
namespace {

// A text field, then a date and a time field, of the page's own; the text field has the focus.
constexpr std::string_view kFields = R"(
  const box = document.createElement('div');
  box.style.cssText = 'position:fixed;top:8px;left:8px;z-index:9999;background:#fff;padding:16px;font-size:24px';
  box.innerHTML = '<input id="probe-before" style="font-size:24px;width:4em"> ' +
                  '<input id="probe-date" type="date" style="font-size:24px"> ' +
                  '<input id="probe-time" type="time" style="font-size:24px">';
  document.body.appendChild(box);
  document.getElementById('probe-before').focus();
  return document.activeElement.id;
)";

TEST(PageLanguage, TurkishWhateverTheSessionsLocale) {
  for (const char* session : {"en_US.UTF-8", "C"}) {
    SCOPED_TRACE(session);
    WindowDriver window({.env = {{"LANG", session}, {"LC_ALL", std::nullopt}, {"LC_TIME", std::nullopt},
                                 {"LC_NUMERIC", std::nullopt}, {"LANGUAGE", std::nullopt}}});
    window.wait_until("!document.getElementById('zv-boot-splash')");
    EXPECT_EQ(window.eval("[navigator.language, Intl.DateTimeFormat().resolvedOptions().locale,\n"
                          " new Date(2026, 11, 14, 9, 5).toLocaleString(), (1234.5).toLocaleString()]"),
              Json({"tr-TR", "tr-TR", "14.12.2026 09:05:00", "1.234,5"}));

    // Typed field by field, Tab to the next, as a Turkish cashier reads them: day, month, year, then hours
    // and minutes of a 24-hour clock. Read month first, the same keys give the 4th of March; with AM and PM,
    // 14 is no hour.
    ASSERT_EQ(window.run(kFields), Json("probe-before"));
    window.keys({"Tab", "0", "3", "Tab", "0", "4", "Tab", "2", "0", "2", "5", "Tab", "1", "4", "Tab", "0", "5"});
    EXPECT_EQ(window.wait_until("document.getElementById('probe-time').value &&\n"
                                "[document.getElementById('probe-date').value, document.getElementById('probe-time').value]",
                                5s),
              Json({"2025-04-03", "14:05"}));
    EXPECT_TRUE(window.screenshot(WindowDriver::artifact(std::string("date-fields-") + session + ".png")).varied);
    EXPECT_EQ(window.stop(), 0);
  }
}

}  // namespace
}  // namespace morvika::testing
