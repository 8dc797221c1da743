// A day key that names no day is refused alike by every report and list of a day, as the end-of-day report
// refuses it, before anything is read or printed: never an empty answer that looks like a quiet day.
#include <gtest/gtest.h>

#include "app/command_fixture.hpp"

namespace morvika::app {
namespace {

class DayKeys : public testing::CommandFixture {};

TEST_F(DayKeys, EveryReportAndListOfADayRefusesADayThatIsNoDay) {
  const std::vector<std::string> commands = {
      "pos_business_breakdown",
      "pos_business_settlement",
      "pos_business_product_profit",
      "pos_business_verify",
      "pos_business_cross_amends",
      "pos_business_cross_basket",
      "pos_business_payment_breakdown",
      "pos_business_hourly",
      "pos_business_staff_sales",
      "pos_business_companion_usage",
      "pos_business_consumption",
      "pos_staff_sales",
      "pos_list_queue",
      "pos_closed_sessions",
      "pos_print_all_tickets",
      "pos_stale_price_items",
      "pos_print_eod_report",
      "pos_expense_list_range",
      "pos_personnel_report",
      "pos_bedelsiz_report",
      "pos_list_source_orders",
      "pos_unpaid_counter_orders",
  };
  struct Case {
    std::string key, why;
  } cases[] = {
      {"dün", "gecersiz gun anahtari: dün"},
      {"2026-02-30", "gecersiz gun anahtari: 2026-02-30"},
      {"2026-03-07T00:00", "gecersiz gun anahtari: 2026-03-07T00:00"},
      {"", "gecersiz gun anahtari: "},
      {"2026-03-07\n", "gecersiz gun anahtari: 2026-03-07\\n"},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(error("pos_end_of_day", Json{{"day", c.key}}).starts_with(c.why)) << c.key;
    std::optional<std::string> refusal;  // one text for all of them, the cause saying why
    for (const auto& command : commands) {
      Json args{{"day", c.key}};
      if (command == "pos_business_consumption" || command == "pos_list_source_orders") args["source"] = "personel";
      const std::string got = error(command, args);
      EXPECT_TRUE(got.starts_with(c.why)) << command << ": " << got;
      if (!refusal) refusal = got;
      EXPECT_EQ(got, *refusal) << command;
    }
  }
  EXPECT_EQ(lock()->query_value<std::int64_t>("SELECT COUNT(*) FROM print_log").value().value_or(-1), 0)
      << "nothing printed";
}

}  // namespace
}  // namespace morvika::app
