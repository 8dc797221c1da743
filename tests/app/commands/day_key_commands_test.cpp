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
      // Compared as text with the stored dates, a key without its zeros would find no sale of its day.
      {"2027-1-5", "gecersiz gun anahtari: 2027-1-5: beklenmeyen karakter"},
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

// The same holds for a range: a `from` or `to` that is neither a day nor an instant is refused by every report
// and list of a range, with the same words, before anything is read.
TEST_F(DayKeys, EveryRangeRefusesEndsThatAreNoDays) {
  const std::vector<std::string> commands = {
      "pos_business_breakdown",      "pos_business_settlement",      "pos_business_product_profit",
      "pos_business_verify",         "pos_business_cross_amends",    "pos_business_cross_basket",
      "pos_business_payment_breakdown", "pos_business_hourly",        "pos_business_staff_sales",
      "pos_business_companion_usage", "pos_business_consumption",     "pos_expense_list_range",
  };
  struct Case {
    Json range;
    std::string why;
  } cases[] = {
      {Json{{"from", "2026-02-30"}, {"to", "2026-12-16"}},
       "gecersiz gun anahtari: 2026-02-30: takvimde böyle bir gün yok"},
      {Json{{"to", "16.12.2026"}},
       "gecersiz gun anahtari: 16.12.2026: beklenmeyen karakter (YYYY-AA-GG biçiminde olmalı)"},
      {Json{{"from", "2026-12-14T08:00:00+03:00"}, {"to", "2026-12-14T24:30:00+03:00"}},
       "gecersiz gun anahtari: 2026-12-14T24:30:00+03:00: geçerli bir zaman değil (RFC 3339 biçiminde olmalı)"},
  };
  for (const auto& c : cases) {
    for (const auto& command : commands) {
      Json args = c.range;
      if (command == "pos_business_consumption") args["source"] = "personel";
      EXPECT_EQ(error(command, args), c.why) << command;
    }
  }
  struct StaffCase {
    std::string from, to, why;
  } staff_cases[] = {
      {"2026-02-30", "2026-12-16", "gecersiz gun anahtari: 2026-02-30: takvimde böyle bir gün yok"},
      {"2026-12-01", "16.12.2026",
       "gecersiz gun anahtari: 16.12.2026: beklenmeyen karakter (YYYY-AA-GG biçiminde olmalı)"},
      {"2026-12-01T00:00:00Z", "2026-12-16",
       "gecersiz gun anahtari: 2026-12-01T00:00:00Z: tarihten sonra fazladan karakter var"},
  };
  for (const auto& c : staff_cases) {
    EXPECT_EQ(error("pos_personnel_report_by_staff", Json{{"fromDay", c.from}, {"toDay", c.to}}), c.why) << c.from;
  }
  EXPECT_EQ(value("pos_personnel_report_by_staff", Json{{"fromDay", "2026-12-01"}, {"toDay", "2026-12-16"}}),
            Json::array());
}

}  // namespace
}  // namespace morvika::app
