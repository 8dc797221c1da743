/*
 * Sends the day's print commands to a listener on the local machine and checks the text lines it
 * receives, along with the errors and the print log. The fixture points the agent at that listener
 * before a test starts. Each print then waits for one more connection than before and decodes only
 * the latest. The listener's connection count also shows that refused commands sent nothing. Times
 * are checked in the tenant's zone, with the clock held at a chosen instant.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "app/command_fixture.hpp"
#include "app/commands/printed_lines.hpp"
#include "commands/common.hpp"
#include "fakes/tcp_printer.hpp"
#include "pos/store/meta.hpp"
#include "support/drawer_fixture.hpp"
#include "support/report_rows.hpp"
#include "support/sales_fixture.hpp"
#include "support/scoped_tz.hpp"
#include "support/staff_fixture.hpp"
#include "util/timestamp.hpp"

namespace morvika::app {
namespace {

using Lines = testing::PrintedLines;
using testing::printed_lines;
using testing::row_value;

bool has(const Lines& lines, std::string_view line) {
  return testing::has_line(lines, line);
}

class DayPrintCommands : public testing::CommandFixture {
 protected:
  // The listener is a member, so it exists and has its port before this body runs.
  DayPrintCommands() { use_printer(printer.port()); }
  // This replaces the whole configuration with the defaults plus one network printer, so a later
  // call also drops the port set by an earlier one.
  void use_printer(std::uint16_t port) {
    config::Config c = default_agent_config();
    c.printers = {{"kitchen", std::nullopt, true, {"network", "127.0.0.1", port, std::nullopt, std::nullopt}}};
    ctx.agent->replace_config(c);
  }
  // Prints with the command and answers the lines the printer received.
  Lines print(std::string command, Json args = Json::object()) {
    // Counting first ties the answer to this print; otherwise the receipt of an earlier call could
    // be taken for it.
    std::size_t before = printer.accepted();
    EXPECT_EQ(call(command, std::move(args)), "null");
    auto got = printer.connections(before + 1);
    // Without this return, back() would be called on an empty list or would give the previous
    // receipt.
    if (got.size() != before + 1) {
      ADD_FAILURE() << "nothing printed";
      return {};
    }
    return printed_lines(got.back());
  }
  // The supplier name also becomes the uid. The amount is fixed at 2500 cents, which is the 25.00
  // TL the end-of-day test looks for.
  void expense(std::int64_t day, std::string supplier, std::string created_at) {
    ASSERT_TRUE(lock()->run(
        "INSERT INTO expenses(uid, day_session_id, supplier, category, amount_cents, payment_method, created_at) "
        "VALUES(?1, ?2, ?1, 'diger', 2500, 'nakit', ?3)",
        supplier, day, created_at));
  }
  void meta(std::string_view key, std::string_view v) { ASSERT_TRUE(pos::meta_set(*lock(), key, v)); }

  testing::TcpPrinterListener printer;
  testing::ScopedClock clock{testing::test_instant()};
};

// The expected cash is the float of 10000 cents plus the 50 lira sale, so 150.00. The day is first
// printed while open, then counted at exactly 150, so the close needs no reason, and printed again
// by its id.
TEST_F(DayPrintCommands, TheZReportPrintsTheOpenDayLiveAndAClosedDayAsClosed) {
  testing::ScopedTenantZone tenant;
  std::int64_t day = testing::open_day_row(*lock(), "2025-03-07T06:00:00+00:00", 10000);
  {
    auto db = lock();
    testing::add_item(*db, testing::add_order(*db, {.total = 50}), {.name = "Adana", .line_total = 50});
  }
  // Times print on the tenant's clock (Istanbul).
  std::string opened = "07.03.2025 09:00";
  Lines open = print("pos_print_z_report");
  for (std::string line : {std::string("Z RAPORU No: 1"), std::string("Is Gunu: 07.03.2025"), "Acilis : " + opened,
                           std::string("Kapanis: - (acik)"), std::string("Nakit Satis   : 50.00 TL"),
                           std::string("Beklenen Kasa : 150.00 TL")}) {
    EXPECT_TRUE(has(open, line)) << line;
  }
  // The date row carries the opening time, not the moment of printing.
  EXPECT_EQ(row_value(open, "Tarih"), opened);
  EXPECT_EQ(row_value(open, "Adana"), "1x  50,00");
  // An open day has not been counted, so no such line may appear, not even one with a zero.
  EXPECT_EQ(std::count_if(open.begin(), open.end(), [](const auto& l) { return l.starts_with("Sayilan"); }), 0);
  EXPECT_FALSE(has(open, "ISLETME KIRILIMI"));

  // The breakdown by business was left out while there was one business. The second is added
  // before the close, and both sections then appear on the closed day's report.
  testing::add_business(*lock(), 2, "B");
  value("pos_day_close", Json{{"countedCash", 150}});
  Lines closed = print("pos_print_z_report", Json{{"daySessionId", day}});
  for (std::string line :
       {std::string("Kapanis: 07.03.2025 14:05"), std::string("Sayilan Kasa  : 150.00 TL"),
        std::string("Fark (Tam)   : 0.00 TL"), std::string("ISLETME KIRILIMI"), std::string("ISLETME x URUN")}) {
    EXPECT_TRUE(has(closed, line)) << line;
  }
  EXPECT_EQ(error("pos_print_z_report"), "Acik gun yok");
  meta("cap_reports", "0");
  EXPECT_EQ(error("pos_print_z_report", Json{{"daySessionId", day}}), "Bu işlem için yetkiniz yok (rapor kapalı)");
  // Only the two successful prints connected: a missing open day and a closed report permission
  // are both refused before the printer is reached.
  EXPECT_EQ(printer.accepted(), 2u);
}

// A day opened just after midnight in Istanbul, printed late in the UTC evening on a till whose clock is UTC:
// the Z names the business day its sales are filed under, and its times are the tenant's, as on a till set to
// Istanbul. A tenant to the west files the same day under the 14th.
TEST_F(DayPrintCommands, TheZReportPrintsItsBusinessDayAndTimesOnTheTenantsClock) {
  testing::open_day_row(*lock(), "2026-12-14T21:09:00+00:00");
  clock.set(parse_rfc3339("2026-12-14T23:30:00Z").value());
  // The opening at 21:09 UTC is 00:09 on the 15th in Istanbul and 16:09 on the 14th in New York.
  // In the machine's zone text the sign is reversed, as POSIX has it, so "<+03>-3" is three hours
  // ahead of UTC. The first two cases differ only in that zone and must print alike.
  struct Case {
    const char* machine;
    const char* tenant;  // empty: the default, Istanbul
    const char* business_day;
    const char* opened;
  } cases[] = {
      {"UTC0", "", "Is Gunu: 15.12.2026", "15.12.2026 00:09"},
      {"<+03>-3", "", "Is Gunu: 15.12.2026", "15.12.2026 00:09"},
      {"<+03>-3", "America/New_York", "Is Gunu: 14.12.2026", "14.12.2026 16:09"},
  };
  for (const auto& c : cases) {
    testing::ScopedTz tz(c.machine);
    testing::ScopedTenantZone tenant(c.tenant);
    Lines z = print("pos_print_z_report");
    EXPECT_TRUE(has(z, c.business_day)) << c.machine << " " << c.tenant;
    EXPECT_TRUE(has(z, std::string("Acilis : ") + c.opened)) << c.machine << " " << c.tenant;
    EXPECT_EQ(row_value(z, "Tarih"), c.opened) << c.machine << " " << c.tenant;
  }
}

TEST_F(DayPrintCommands, AFailedPrintIsTheAnswerAndIsLogged) {
  testing::open_day_row(*lock(), "2025-03-07T06:00:00+00:00");
  // Nothing listens on this port, so the connection fails. The command must answer with the error
  // and still leave a row with ok = 0 in the print log.
  use_printer(testing::closed_port());
  EXPECT_FALSE(error("pos_print_z_report").empty());
  EXPECT_EQ(
      lock()->query_value<std::int64_t>("SELECT COUNT(*) FROM print_log WHERE kind = 'end_of_day' AND ok = 0").value(),
      1);
}

TEST_F(DayPrintCommands, TheEndOfDayReportIsThatOfTheDateTheDaysWereOpenedOn) {
  std::int64_t before = testing::open_day_row(*lock(), "2025-03-06T06:00:00+00:00");
  // The first day is closed before the second is inserted, so only one is open when the report
  // looks for the current business day.
  ASSERT_TRUE(lock()->run("UPDATE day_sessions SET closed_at = '2025-03-06T20:00:00+00:00'"));
  std::int64_t today = testing::open_day_row(*lock(), "2025-03-07T06:00:00+00:00");
  expense(before, "Kira", "2025-03-06T08:00:00+00:00");
  expense(today, "Sebze", "2025-03-07T08:00:00+00:00");
  // Half past one at night in the tenant's zone: the day opened yesterday is still the business day.
  clock.set(parse_rfc3339("2025-03-07T22:30:00+00:00").value());

  Lines current = print("pos_print_eod_report");
  EXPECT_EQ(row_value(current, "Tarih"), "07.03.2025");
  EXPECT_EQ(row_value(current, " Sebze"), "25.00 TL");
  // "<yok>" is what row_value gives when no such row was printed, so the other day's expense must
  // be absent.
  EXPECT_EQ(row_value(current, " Kira"), "<yok>");
  Lines earlier = print("pos_print_eod_report", Json{{"day", "2025-03-06"}});
  EXPECT_EQ(row_value(earlier, "Tarih"), "06.03.2025");
  EXPECT_EQ(row_value(earlier, " Kira"), "25.00 TL");
  EXPECT_EQ(row_value(earlier, " Sebze"), "<yok>");

  EXPECT_TRUE(
      error("pos_print_eod_report", Json{{"day", "2025-13-01"}}).starts_with("gecersiz gun anahtari: 2025-13-01"));
  EXPECT_EQ(printer.accepted(), 2u);
}

TEST_F(DayPrintCommands, TheFilteredReportGroupsFiltersAndPrints) {
  {
    auto db = lock();
    testing::sales::insert_menu_item(*db, 5, "Kola");
    testing::sales::insert_menu_item(*db, 7, "Menu");
    // The menu is sold for 150 and names the drink only as a modifier, linked by menu item id 5.
    testing::sales::insert_sale(*db, {.lines = {{.name = "Menu",
                                                 .line_total = 150,
                                                 .menu_item_id = 7,
                                                 .modifiers_json = R"([{"name":"Kola","menu_item_id":5}])"}}});
  }
  meta("cap_reports", "0");
  // Reports are switched off here, yet the unknown grouping is what gets reported: the arguments
  // are checked before the permission.
  EXPECT_EQ(error("pos_filtered_report", Json{{"args", {{"fromDay", "2026-03-05"}, {"groupBy", "URUN"}}}}),
            "bilinmeyen gruplama: URUN");
  EXPECT_EQ(error("pos_filtered_report", Json{{"args", {{"fromDay", "2026-03-05"}}}}),
            "Bu işlem için yetkiniz yok (rapor kapalı)");
  meta("cap_reports", "1");

  // A blank toDay counts as left out and takes the value of fromDay, and a missing groupBy means
  // by product.
  EXPECT_EQ(call("pos_filtered_report", Json{{"args", {{"fromDay", "2026-03-05"}, {"toDay", " "}}}}),
            R"({"fromDay":"2026-03-05","toDay":"2026-03-05","groupTitle":"URUN BAZLI","filterLines":)"
            R"(["Tarih: 05.03.2026"],"rows":[{"label":"Menu","qty":1,"revenue":150.0}],"totalQty":1,)"
            R"("totalRevenue":150.0,"orderCount":1})");
  // The drink inside the menu gets a row of its own with quantity 1 and revenue 0, since its price
  // is already in the menu's 150.
  Json boxed = value("pos_filtered_report", Json{{"args", {{"fromDay", "2026-03-05"}, {"includeBoxDrinks", true}}}});
  EXPECT_EQ(boxed["rows"], Json::parse(R"([{"label":"Menu","qty":1,"revenue":150.0},)"
                                       R"({"label":"Kola","qty":1,"revenue":0.0}])"));
  EXPECT_EQ(boxed["filterLines"].back(), "Menu ici icecekler: DAHIL (adet, ciro yok)");

  Lines one = print("pos_print_filtered_report", Json{{"args", {{"fromDay", "2026-03-05"}, {"toDay", " "}}}});
  EXPECT_EQ(row_value(one, "Tarih"), "05.03.2026");
  EXPECT_TRUE(has(one, "Kirilim: URUN BAZLI"));
  EXPECT_TRUE(has(one, "Fis sayisi   : 1"));
  // A range without sales is still printed, with a notice in place of rows, and its heading shows
  // both dates where a single day shows one.
  Lines none = print("pos_print_filtered_report", Json{{"args", {{"fromDay", "2026-03-01"}, {"toDay", "2026-03-02"}}}});
  EXPECT_EQ(row_value(none, "Tarih"), "01.03.2026 - 02.03.2026");
  EXPECT_TRUE(has(none, "Bu filtreye uyan satis YOK."));
}

}  // namespace
}  // namespace morvika::app
