// The printer readiness the frame shows follows every print of this device, not only the cloud's jobs: not
// known until something was tried, then what the last kitchen ticket, bill, receipt or Z report found.
#include <gtest/gtest.h>

#include <functional>

#include "checkout_fixture.hpp"

namespace morvika::app {
namespace {

class PrinterStatus : public testing::CheckoutFixture {
 protected:
  // "unknown", "ready" or "not ready: " and the last printer error, as get_status answers them.
  std::string readiness() {
    Json s = value("get_status");
    if (s["printer_ready"].is_null()) return s["last_printer_error"].is_null() ? "unknown" : "unknown with an error";
    if (s["printer_ready"].get<bool>()) return s["last_printer_error"].is_null() ? "ready" : "ready with an error";
    return "not ready: " + s["last_printer_error"].get<std::string>();
  }
  void printer_on() { printers({{"kasa", printer->port()}}); }
};

TEST_F(PrinterStatus, EveryKindOfPrintSaysWhetherThePrinterTookIt) {
  EXPECT_EQ(readiness(), "unknown");
  std::int64_t second = pos.open_check(6);
  pos.send_order(second, {testing::PosFixture::free_line("Pilav", 20)});
  struct Case {
    const char* what;
    bool printer;
    std::function<void()> print;
  } cases[] = {
      {"kitchen ticket", false, [&] { (void)timed("pos_send_order", send_args(check, Json::array({tea()}))); }},
      {"kitchen ticket", true, [&] { (void)timed("pos_send_order", send_args(check, Json::array({ayran()}))); }},
      {"bill", false, [&] { (void)timed("pos_print_bill_preview", Json{{"sessionId", check}}); }},
      {"bill", true, [&] { (void)timed("pos_print_bill_preview", Json{{"sessionId", check}}); }},
      {"Z report", false, [&] { (void)timed("pos_print_z_report", Json::object()); }},
      {"Z report", true, [&] { (void)timed("pos_print_z_report", Json::object()); }},
      {"receipt", false,
       [&] {
         (void)timed("pos_close_session",
                     Json{{"sessionId", check}, {"serviceCharge", 0}, {"paymentMethod", "nakit"}});
       }},
      {"receipt", true,
       [&] {
         (void)timed("pos_close_session",
                     Json{{"sessionId", second}, {"serviceCharge", 0}, {"paymentMethod", "nakit"}});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} with the printer {}", c.what, c.printer ? "on" : "off"));
    if (c.printer) {
      printer_on();
    } else {
      printer_off();
    }
    c.print();
    std::string now = readiness();
    if (c.printer) {
      EXPECT_EQ(now, "ready");
    } else {
      EXPECT_TRUE(now.starts_with("not ready: yazici baglanamadi: 127.0.0.1:")) << now;
    }
  }
  EXPECT_EQ(check_state(check), "closed nakit 39.35");
  EXPECT_EQ(check_state(second), "closed nakit 20.00");
}

}  // namespace
}  // namespace morvika::app
