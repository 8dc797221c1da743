// Corrections of paid sales made in the shift after the one that sold them: a cancel, an edit and a method
// switch of counter orders, and a method switch of a closed check. Each is booked in the shift that makes it;
// the shift that sold keeps what it took, and the shifts add up to the day.
#include <gtest/gtest.h>

#include <chrono>

#include "counter_fixture.hpp"
#include "pos/cash/window_sums.hpp"
#include "pos/shift/shift.hpp"

namespace morvika::app {
namespace {

using std::chrono::minutes;

class SaleCorrectionShifts : public testing::CounterFixture {
 protected:
  std::int64_t sale(std::string_view method, Json items) {
    return sold(Json{{"payment_method", method}, {"items", std::move(items)}})["local_id"].get<std::int64_t>();
  }
  // The drawer's cash sales and the sales counted over a closed shift's own window, read as its X read them.
  std::pair<double, std::int64_t> shift_figures(const pos::Shift& s) {
    auto db = lock();
    return {testing::must(pos::cash_sales_in_range(*db, s.opened_at, *s.closed_at), "cash"),
            testing::must(pos::sold_order_count_in_range(*db, s.opened_at, *s.closed_at), "count")};
  }
};

TEST_F(SaleCorrectionShifts, ACorrectionInTheNextShiftIsThatShiftsAndTheFirstShiftKeepsWhatItTook) {
  set_meta("cash_rounding", "0.5");
  value("pos_shift_open", Json{{"openingFloat", 500}});
  // 63.35 taken as 63.50; 3 × Simit 45.00 in cash; a card sale of 35.00; a check of 20.10 closed by card.
  const std::int64_t cancelled = sale("nakit", Json::array({line(1, "Çay", 63.35)}));
  const std::int64_t edited = sale("nakit", Json::array({line(2, "Simit", 15, 3)}));
  const std::int64_t switched = sale("kart", Json::array({line(1, "Çay", 10, 2), line(2, "Simit", 15)}));
  const std::int64_t check = pos.open_check(4);
  pos.send_order(check, {testing::PosFixture::free_line("Izgara", 20.10)});
  value("pos_close_session", Json{{"sessionId", check}, {"serviceCharge", 0}, {"paymentMethod", "kart"}});
  Json x1 = value("pos_shift_x_report");
  EXPECT_EQ(x1["cash_sales"], 108.5);
  EXPECT_EQ(x1["order_count"], 4);
  pos.clock().advance(minutes(30));
  value("pos_shift_close", Json{{"countedCash", 608.50}});
  pos.clock().advance(minutes(1));
  pos.login("Mert", "yonetici");
  value("pos_shift_open", Json{{"openingFloat", 608.50}});
  pos.clock().advance(minutes(30));

  // The next shift gives back 63.50 and 15.00 and takes 35.00 and 20.00 (20.10 rounded) into the drawer.
  value("pos_cancel_counter_order", Json{{"orderId", cancelled}, {"reason", "musteri_vazgecti"}});
  value("pos_update_order",
        Json{{"orderId", edited},
             {"input", {{"payment_method", "nakit"}, {"items", Json::array({line(2, "Simit", 15, 2)})}}},
             {"reprint", false}});
  value("pos_change_payment_method", Json{{"orderId", switched}, {"paymentMethod", "nakit"}});
  value("pos_change_session_payment", Json{{"sessionId", check}, {"newMethod", "nakit"}});

  Json x2 = value("pos_shift_x_report");
  EXPECT_EQ(x2["cash_sales"], -63.5 - 15 + 35 + 20);
  EXPECT_EQ(x2["expected_cash"], 608.50 - 63.5 - 15 + 35 + 20);
  // The cancel takes its sale off here; the check's close now stands in this shift, as a reopen's would.
  EXPECT_EQ(x2["order_count"], 0);
  pos.clock().advance(minutes(30));
  Json closed2 = value("pos_shift_close", Json{{"countedCash", 585.00}});
  EXPECT_EQ(closed2["over_short"], 0.0);

  const std::vector<pos::Shift> shifts = testing::must(pos::shifts_of_day(*lock(), day), "shifts");
  ASSERT_EQ(shifts.size(), 2u);
  EXPECT_EQ(shift_figures(shifts[0]), (std::pair<double, std::int64_t>{108.5, 3}));
  EXPECT_EQ(shift_figures(shifts[1]), (std::pair<double, std::int64_t>{-23.5, 0}));
  EXPECT_EQ(shifts[0].over_short, 0.0);

  // The day: 30.00 + 35.00 of the counter and the check's 20.00 in cash, three sales.
  Json z = value("pos_day_report", Json{{"daySessionId", day}});
  EXPECT_EQ(z["cash_revenue"], 85.0);
  EXPECT_EQ(z["card_revenue"], 0.0);
  EXPECT_EQ(z["order_count"], 3);
}

}  // namespace
}  // namespace morvika::app
