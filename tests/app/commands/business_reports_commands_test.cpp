/*
 * Checks the per-business breakdown and settlement against one stored sale shared by two
 * businesses. The fixture writes that sale and a cashier, then each test calls the commands by
 * name and compares the answer, first for an unrestricted caller, then for a cashier limited to
 * one business. The remaining tests cover which refusal comes first and what a failed read
 * answers. Who is asking depends on the database: `log_in` must run before the command whose
 * permissions it is meant to change.
 */
#include <gtest/gtest.h>

#include "app/command_fixture.hpp"
#include "pos/store/meta.hpp"
#include "support/sale_fixture.hpp"
#include "support/staff_fixture.hpp"

namespace morvika::app {
namespace {

using testing::Sale;
using testing::SaleLine;

const Json kDay = Json{{"from", "2025-03-10T00:00:00+00:00"}, {"to", "2025-03-10T23:59:59+00:00"}};

class BusinessReportCommands : public testing::CommandFixture {
 protected:
  BusinessReportCommands() {
    auto db = lock();
    EXPECT_TRUE(
        db->run("INSERT INTO businesses(id, name, short_code, color, is_active, sort_order, updated_at) "
                "VALUES(2, 'Bar', 'B', '#111111', 1, 1, '2025-01-01T00:00:00+00:00')"));
    // One order of 30 for business 1 and 10 for business 2, less a discount of 10, paid with 30 in
    // cash. The payment covers it exactly, so the expected shares add up without a remainder.
    Sale s;
    SaleLine kitchen;
    kitchen.line_total = 30;
    SaleLine bar;
    bar.business_id = 2;
    bar.line_total = 10;
    s.lines = {kitchen, bar};
    s.discount_applied = 10;
    s.cash_amount = 30;
    testing::insert_sale(*db, s);
    cashier = testing::insert_staff_row(*db, "Ayşe", "kasiyer", "x");
  }
  void log_in(std::optional<std::int64_t> report_business, std::optional<int> can_reports = std::nullopt) {
    auto db = lock();
    ASSERT_TRUE(db->run("UPDATE staff SET report_business_id = ?2, can_reports = ?3 WHERE id = ?1", cashier,
                        report_business, can_reports));
    ASSERT_TRUE(pos::meta_set(*db, "active_staff_id", std::to_string(cashier)));
  }
  std::int64_t cashier = 0;
};

TEST_F(BusinessReportCommands, AnswerEveryBusinessInKeyOrder) {
  // The discount follows the gross: 10 × 30 / 40 = 7.50 for business 1 and 2.50 for business 2,
  // leaving 2250 and 750. Neither line has a cost, so profit equals net and `unknown_cost_qty`
  // counts the piece.
  EXPECT_EQ(call("pos_business_breakdown", kDay),
            R"([{"business_id":1,"name":"İşletme 1","short_code":"A","color":"#C2612D","gross_cents":3000,)"
            R"("discount_cents":750,"net_cents":2250,"refund_cents":0,"cost_cents":0,"profit_cents":2250,"qty":1,)"
            R"("order_count":1,"unknown_cost_qty":1},{"business_id":2,"name":"Bar","short_code":"B","color":"#111111",)"
            R"("gross_cents":1000,"discount_cents":250,"net_cents":750,"refund_cents":0,"cost_cents":0,)"
            R"("profit_cents":750,"qty":1,"order_count":1,"unknown_cost_qty":1}])");
  // The 30 in cash is divided in the same 3 to 1 ratio, so each business receives exactly its net.
  EXPECT_EQ(call("pos_business_settlement", kDay),
            R"([{"business_id":1,"name":"İşletme 1","short_code":"A","color":"#C2612D","cash_cents":2250,)"
            R"("non_cash_cents":0},{"business_id":2,"name":"Bar","short_code":"B","color":"#111111",)"
            R"("cash_cents":750,"non_cash_cents":0}])");
  // A day without a day session is its calendar day in Istanbul; the sale at 09:00 UTC is in it.
  EXPECT_EQ(call("pos_business_breakdown", Json{{"day", "2025-03-10"}, {"from", nullptr}}),
            call("pos_business_breakdown", kDay));
  EXPECT_EQ(call("pos_business_settlement", Json{{"day", "2025-03-11"}}), "[]");
  EXPECT_EQ(call("pos_business_settlement", Json{{"day", 20250310}}),
            "err `pos_business_settlement` komutunun `day` değeri geçersiz: metin bekleniyordu, tam sayı 20250310 "
            "geldi");
}

TEST_F(BusinessReportCommands, ARestrictedCashierSeesOnlyTheirBusiness) {
  log_in(2);
  for (const char* command : {"pos_business_breakdown", "pos_business_settlement"}) {
    Json rows = value(command, kDay);
    ASSERT_EQ(rows.size(), 1u) << command;
    EXPECT_EQ(rows[0]["business_id"], 2) << command;
  }
  // A limit to a business without sales must give an empty list; falling back to all businesses
  // would show the cashier figures that are not theirs.
  log_in(5);
  EXPECT_EQ(call("pos_business_breakdown", kDay), "[]");
  log_in(std::nullopt);
  EXPECT_EQ(value("pos_business_settlement", kDay).size(), 2u);
}

TEST_F(BusinessReportCommands, TheCashierGuardComesBeforeTheDeviceCapability) {
  {
    auto db = lock();
    ASSERT_TRUE(pos::meta_set(*db, "cap_reports", "0"));
  }
  // Both checks would refuse now, so the text shows which one ran first. Once the cashier is
  // allowed, the device refusal appears.
  log_in(std::nullopt, 0);
  const std::string cashier_text = "err Bu işlem için kasiyer izniniz kapalı (rapor görüntüleme) — yönetici gerekli";
  EXPECT_EQ(call("pos_business_breakdown", kDay), cashier_text);
  EXPECT_EQ(call("pos_business_settlement"), cashier_text);
  log_in(std::nullopt, 1);
  EXPECT_EQ(call("pos_business_settlement", kDay), "err Bu işlem için yetkiniz yok (rapor kapalı)");
}

TEST_F(BusinessReportCommands, AFailedComputationAnswersItsCause) {
  {
    auto db = lock();
    // 'on' is not numeric, so SQLite stores it as text even in a numeric column. The refund refers
    // to order 1, the fixture's sale. The report has to fail and name the column, not count the
    // refund as 0.
    ASSERT_TRUE(
        db->run("INSERT INTO refunds(order_local_id, day, created_at, amount_cents, method, scope) "
                "VALUES(1, '2025-03-10', '2025-03-10T10:00:00+00:00', 'on', 'nakit', 'full')"));
  }
  EXPECT_EQ(call("pos_business_breakdown", kDay), "err gecersiz sutun turu Text: sira 1, ad amount_cents");
}

}  // namespace
}  // namespace morvika::app
