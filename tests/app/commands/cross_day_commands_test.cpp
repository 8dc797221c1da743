/*
 * Books money for a closed day onto the open one through two commands: a refund of a sold item and
 * a signed correction of the drawer. A refund answers with the id of its cross_day_refunds row
 * and, when paid in cash, also adds a cash movement; a correction answers with the id of its cash
 * movement. Both write an audit row. CrossDay checks refusals, written rows and approval with
 * ample takings behind them, while CrossDayBounds sets small known takings and checks how much of
 * each kind may still go back.
 */
#include <gtest/gtest.h>

#include <tuple>

#include "app/commands/till_fixture.hpp"
#include "support/drawer_fixture.hpp"

namespace morvika::app {
namespace {

// Yesterday's day (Z-1) closed and today's (Z-2) open.
class CrossDay : public testing::TillFixture {
 protected:
  // Only one day can be open, so yesterday is closed before today opens. The last argument of
  // insert_payment is the tip, which gives the closed day 1,000,000 of sales and as much in tips
  // for each method.
  CrossDay() {
    closed = open_day();
    // The closed day took enough of every kind for any refund below the limit.
    for (const char* method : {"nakit", "kart"}) {
      testing::insert_payment(*lock(), 1, method, 1'000'000, "2025-03-07T08:00:00+00:00", 1'000'000);
    }
    close_day(closed);
    today = open_day();
  }
  // Sends a valid cash refund unless extra overrides a key. The item name is padded because the
  // tests expect it to be stored trimmed.
  std::string refund(double amount, bool is_cash = true, Json extra = Json::object()) {
    Json args{
        {"refDayId", closed}, {"itemName", " Künefe "}, {"amount", amount}, {"isCash", is_cash}, {"isTip", false}};
    args.update(extra);
    return call("pos_cross_day_sale_refund", args);
  }
  std::string correction(double amount, Json extra = Json::object()) {
    Json args{{"refDayId", closed}, {"amountSigned", amount}};
    args.update(extra);
    return call("pos_cross_day_cash_correction", args);
  }
  // One column of the newest row of a table, as text.
  std::string last(std::string_view table, std::string_view column) {
    // The column is pasted into the SQL as it is, so an expression such as kind || '|' || note
    // works too. One NULL part makes such an expression NULL as a whole, and it then reads as the
    // text NULL.
    return text(
        fmt::format("SELECT COALESCE(CAST({} AS TEXT), 'NULL') FROM {} ORDER BY rowid DESC LIMIT 1", column, table));
  }

  std::int64_t closed = 0;
  std::int64_t today = 0;
};

TEST_F(CrossDay, RefusesInOrderAndWritesNothing) {
  // Each case changes a valid request. The first has a blank name and amount 0, and the name is
  // reported. Amounts are rounded to two places before the test: 0.004 becomes 0.00 and is not
  // positive, 999,999.996 becomes 1,000,000.00 and is too large. A correction of -1,000,000 is too
  // large as well, so its size counts, not its sign.
  struct Case {
    std::string command;
    Json args;
    std::string expected;
  } cases[] = {
      {"pos_cross_day_sale_refund", Json{{"itemName", " "}, {"amount", 0}}, "iade kalemi adı boş olamaz"},
      {"pos_cross_day_sale_refund", Json{{"amount", 0.004}}, "iade tutarı pozitif olmalı"},
      {"pos_cross_day_sale_refund", Json{{"amount", -5}}, "iade tutarı pozitif olmalı"},
      {"pos_cross_day_sale_refund", Json{{"amount", 1'000'000}}, "iade tutarı çok büyük"},
      {"pos_cross_day_sale_refund", Json{{"amount", 999'999.996}}, "iade tutarı çok büyük"},
      {"pos_cross_day_sale_refund", Json{{"refDayId", 99}}, "gun oturumu bulunamadi: 99"},
      {"pos_cross_day_sale_refund", Json{{"refDayId", "today"}}, "bugünü cross-gün iadeyle düzeltemezsiniz (aynı gün)"},
      {"pos_cross_day_cash_correction", Json{{"amountSigned", 0.001}}, "düzeltme tutarı sıfır olamaz"},
      {"pos_cross_day_cash_correction", Json{{"amountSigned", -1'000'000}}, "düzeltme tutarı çok büyük"},
      {"pos_cross_day_cash_correction", Json{{"refDayId", 99}}, "gun oturumu bulunamadi: 99"},
      {"pos_cross_day_cash_correction", Json{{"refDayId", "today"}},
       "bugünü cross-gün düzeltmeyle düzeltemezsiniz (aynı gün)"},
  };
  for (auto& c : cases) {
    // One set of arguments serves both commands: the refund goes by amount, the correction by
    // amountSigned.
    Json args{{"refDayId", closed}, {"itemName", "Künefe"}, {"amount", 10},
              {"amountSigned", 10}, {"isCash", true},       {"isTip", false}};
    args.update(c.args);
    if (args["refDayId"] == "today") args["refDayId"] = today;
    EXPECT_EQ(call(c.command, args), "err " + c.expected) << c.args.dump();
  }

  // A second open day (which the store otherwise never holds) is still no closed day to correct.
  ASSERT_TRUE(lock()->exec("DROP INDEX idx_day_sessions_single_open"));
  std::int64_t other = open_day();
  EXPECT_EQ(refund(10, true, Json{{"refDayId", other}}),
            "err referans gün hâlâ açık — cross-gün iade yalnız kapalı gün içindir");
  EXPECT_EQ(correction(10, Json{{"refDayId", other}}),
            "err referans gün hâlâ açık — cross-gün düzeltme yalnız kapalı gün içindir");

  // Both are closed, since either one left open would still be a day to book on. The calls below
  // name a valid closed day, so an open day is all they lack.
  close_day(today);
  close_day(other);
  EXPECT_EQ(refund(10), "err gün kapalı — iade bugüne yazılamaz; önce günü açın");
  EXPECT_EQ(correction(10), "err gün kapalı — düzeltme bugüne yazılamaz; önce günü açın");
  EXPECT_EQ(count("SELECT COUNT(*) FROM cross_day_refunds") + count("SELECT COUNT(*) FROM cash_movements") +
                count("SELECT COUNT(*) FROM pos_audit_log"),
            0);
}

TEST_F(CrossDay, ACashRefundLeavesTheDrawerOfTodayAndItsShift) {
  // As a double, 1.005 lies slightly below its written value, so multiplying by 100 and rounding
  // would give 1.00; the expected amount is 1.01. The note is trimmed and put behind the closed
  // day's label.
  EXPECT_EQ(refund(1.005, true, Json{{"note", "  müşteri iade istedi "}, {"isTip", true}}), "1");
  EXPECT_EQ(text("SELECT ref_day_id || '|' || day_session_id || '|' || item_name || '|' || amount || '|' || is_cash "
                 "|| '|' || note || '|' || is_tip || '|' || COALESCE(staff_id, 'NULL') || '|' || "
                 "COALESCE(approved_by, 'NULL') FROM cross_day_refunds"),
            fmt::format("{}|{}|Künefe|1.01|1|Z-1 gün iadesi: müşteri iade istedi|1|NULL|NULL", closed, today));
  // The movement belongs to today's session, not to the closed day's, and has no shift because
  // none is open yet.
  EXPECT_EQ(text("SELECT kind || '|' || amount || '|' || reason || '|' || note || '|' || day_session_id || '|' || "
                 "COALESCE(shift_id, 'NULL') || '|' || COALESCE(idem_uid, 'NULL') FROM cash_movements"),
            fmt::format("paid_out|1.01|cross_day_refund|Z-1 gün iadesi: müşteri iade istedi|{}|NULL|NULL", today));
  EXPECT_EQ(text("SELECT action || '|' || ref || '|' || entity_id || '|' || old_value || '|' || new_value || '|' || "
                 "reason FROM pos_audit_log"),
            fmt::format("cross_day_sale_refund|Künefe|{}|Z-1 (gün {})|-1.01 TL iade → bugün (nakit)|"
                        "Z-1 gün iadesi: müşteri iade istedi",
                        closed, closed));

  std::int64_t shift = value("pos_shift_open", Json{{"openingFloat", 0}})["id"].get<std::int64_t>();
  // One kurus under the limit still passes. A blank note leaves the label alone, without a colon,
  // and the movement now carries the shift just opened.
  EXPECT_EQ(refund(999'999.99, true, Json{{"note", "   "}}), "2");
  EXPECT_EQ(last("cash_movements", "shift_id"), std::to_string(shift));
  EXPECT_EQ(last("cash_movements", "amount"), "999999.99");
  EXPECT_EQ(last("cross_day_refunds", "note"), "Z-1 gün iadesi");
}

TEST_F(CrossDay, ACardRefundMovesNoCash) {
  EXPECT_EQ(refund(250, false), "1");
  EXPECT_EQ(last("cross_day_refunds", "is_cash"), "0");
  EXPECT_EQ(count("SELECT COUNT(*) FROM cash_movements"), 0);
  EXPECT_EQ(last("pos_audit_log", "new_value"), "-250.00 TL iade → bugün (kart)");
}

TEST_F(CrossDay, CorrectionsGoInOrOutOfTheDrawer) {
  // The sign chooses the kind and the amount is stored without it: -50 becomes paid_out 50.0 and
  // +50 becomes paid_in. The audit text keeps the sign.
  EXPECT_EQ(correction(-50), "1");
  EXPECT_EQ(text("SELECT kind || '|' || amount || '|' || reason || '|' || note FROM cash_movements"),
            "paid_out|50.0|cross_day_correction|Z-1 gün düzeltmesi");
  EXPECT_EQ(last("pos_audit_log", "new_value"), "-50.00 TL → bugün");
  EXPECT_EQ(last("pos_audit_log", "ref"), "NULL");
  EXPECT_EQ(correction(50, Json{{"note", " sayım hatası "}}), "2");
  EXPECT_EQ(last("cash_movements", "kind || '|' || note"), "paid_in|Z-1 gün düzeltmesi: sayım hatası");
  EXPECT_EQ(last("pos_audit_log", "new_value"), "+50.00 TL → bugün");
  EXPECT_EQ(last("pos_audit_log", "action || '|' || old_value"),
            fmt::format("cross_day_cash_correction|Z-1 (gün {})", closed));
}

TEST_F(CrossDay, AManagerApprovesUnlessFreshlyLoggedIn) {
  // The this-> is needed because the new variable already hides the fixture's manager() inside its
  // own initialiser.
  std::int64_t manager = this->manager();
  std::int64_t cashier = create("Eda", "1111");
  value("pos_staff_lock");

  // No login at all: the refund needs only the manager's PIN, the correction a cashier first.
  EXPECT_EQ(refund(10), "err POS_ERR:MANAGER_APPROVAL_REQUIRED:bu işlem için yönetici onayı gerekli");
  // Eda's PIN is good for a login, but she is no manager, so here it is answered as a wrong PIN.
  EXPECT_EQ(refund(10, true, Json{{"approverPin", "1111"}}), "err POS_ERR:WRONG_PIN:yönetici PIN'i hatalı");
  EXPECT_EQ(refund(10, true, Json{{"approverPin", "9999"}}), "1");
  EXPECT_EQ(last("cross_day_refunds", "approved_by"), std::to_string(manager));
  EXPECT_EQ(correction(10, Json{{"approverPin", "9999"}}),
            "err POS_ERR:LOGIN_REQUIRED:Önce kasiyer girişi yapın (aktif kasiyer yok)");

  login(cashier, "1111");
  EXPECT_EQ(correction(10), "err POS_ERR:MANAGER_APPROVAL_REQUIRED:bu işlem için yönetici onayı gerekli");
  EXPECT_EQ(correction(10, Json{{"approverPin", "9999"}}), "2") << "the refund's movement is the first";
  EXPECT_EQ(last("cash_movements", "staff_id"), std::to_string(cashier));
  EXPECT_EQ(last("pos_audit_log", "staff_id || '|' || approved_by"), fmt::format("{}|{}", cashier, manager));

  // A manager who has just logged in needs no PIN. approved_by then stays NULL, and staff_id names
  // the manager.
  login(manager, "9999");
  EXPECT_EQ(correction(20), "3");
  EXPECT_EQ(last("pos_audit_log", "approved_by"), "NULL");
  EXPECT_EQ(refund(20, false), "2");
  EXPECT_EQ(last("cross_day_refunds", "COALESCE(approved_by, 'NULL') || '|' || staff_id"),
            fmt::format("NULL|{}", manager));
}

TEST_F(CrossDay, TheBookingIsAllOrNothingAndOutlivesItsAudit) {
  // Refuses the cash movement alone. If the refund and its movement were not stored together, a
  // refund row would be left behind with no money leaving the drawer.
  ASSERT_TRUE(
      lock()->exec("CREATE TRIGGER no_moves BEFORE INSERT ON cash_movements BEGIN "
                   "SELECT RAISE(ABORT, 'kasa hareketi yazılamıyor'); END"));
  EXPECT_EQ(refund(10), "err kasa hareketi yazılamıyor");
  EXPECT_EQ(correction(10), "err kasa hareketi yazılamıyor");
  EXPECT_EQ(count("SELECT COUNT(*) FROM cross_day_refunds"), 0);
  ASSERT_TRUE(lock()->exec("DROP TRIGGER no_moves"));

  // The audit is not part of that unit: its rows are refused now, and both bookings still go
  // through.
  refuse_audit_rows();
  EXPECT_EQ(refund(10), "1");
  EXPECT_EQ(correction(10), "2");
  EXPECT_EQ(count("SELECT COUNT(*) FROM cross_day_refunds"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM cash_movements"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM pos_audit_log"), 0);
}

// A refund names a closed day and gives back no more than that day took of its kind, less what it paid back
// that way and what earlier refunds of the kind gave back; cash never takes more than today's drawer holds.
class CrossDayBounds : public testing::TillFixture {
 protected:
  // What can go back at the start: cash sales 80 - 10 = 70, cash tips 4, card sales 120, card tips
  // 5. Each of the four has its own limit, and one cannot make up for another.
  CrossDayBounds() {
    // Yesterday (Z-1): cash sales 80 with 4 of tips, a cash refund of 10, card sales 120 with 5 of tips.
    closed = testing::open_day_row(*lock(), "2025-03-06T06:00:00+00:00");
    testing::insert_order(*lock(), {.created_at = "2025-03-06T09:00:00+00:00", .total = 80});
    testing::insert_refund(*lock(), 1000, "nakit", "2025-03-06T10:00:00+00:00");
    // An amount of 0 adds the tip without raising the 80 of cash sales that the order above
    // brings.
    testing::insert_payment(*lock(), 1, "nakit", 0, "2025-03-06T09:00:00+00:00", 4);
    testing::insert_payment(*lock(), 2, "kart", 120, "2025-03-06T09:30:00+00:00", 5);
    EXPECT_TRUE(lock()->run("UPDATE day_sessions SET closed_at = '2025-03-06T20:00:00+00:00' WHERE id = ?1", closed));
    // Today: 50 in the drawer.
    testing::open_day_row(*lock(), "2025-03-07T06:00:00+00:00", 5000);
  }
  std::string refund(double amount, bool is_cash, bool is_tip) {
    return call(
        "pos_cross_day_sale_refund",
        Json{{"refDayId", closed}, {"itemName", "Künefe"}, {"amount", amount}, {"isCash", is_cash}, {"isTip", is_tip}});
  }
  std::int64_t closed = 0;
};

TEST_F(CrossDayBounds, ARefundIsBoundedByWhatTheDayItNamesTookOfItsKindAndByTheDrawer) {
  // Being a std::string, this cannot be checked by fmt at compile time, so the uses below wrap it
  // in fmt::runtime.
  const std::string no_cash = "err kasada bu iade için yeterli nakit yok ({}) — iade kasayı eksiye düşürür";
  // The cases build on each other, so their order matters. The drawer starts at 50.00 and the 4 of
  // cash tips leaves 46.00: 46.01 is refused although the day has 70.00 left, and 46 empties the
  // drawer. 70.01 breaks both limits and the day's is reported, so that one is tested first. Card
  // refunds do not touch the drawer, which is why 120 passes when it is empty.
  struct Case {
    double amount;
    bool is_cash, is_tip;
    std::string answer;
  } cases[] = {
      {500, false, true, "err iade tutarı (500.00 TL), Z-1 gününün kart bahşişinden kalanı (5.00 TL) aşıyor"},
      {5, false, true, "1"},
      {0.01, false, true, "err iade tutarı (0.01 TL), Z-1 gününün kart bahşişinden kalanı (0.00 TL) aşıyor"},
      {4.01, true, true, "err iade tutarı (4.01 TL), Z-1 gününün nakit bahşişinden kalanı (4.00 TL) aşıyor"},
      {4, true, true, "2"},
      {70.01, true, false, "err iade tutarı (70.01 TL), Z-1 gününün nakit satışından kalanı (70.00 TL) aşıyor"},
      {46.01, true, false, fmt::format(fmt::runtime(no_cash), "46.00 TL")},
      {46, true, false, "3"},
      {0.01, true, false, fmt::format(fmt::runtime(no_cash), "0.00 TL")},
      {120, false, false, "4"},
      {0.01, false, false, "err iade tutarı (0.01 TL), Z-1 gününün kart satışından kalanı (0.00 TL) aşıyor"},
  };
  for (const Case& c : cases) {
    std::int64_t rows = count("SELECT COUNT(*) FROM cross_day_refunds") + count("SELECT COUNT(*) FROM cash_movements");
    EXPECT_EQ(refund(c.amount, c.is_cash, c.is_tip), c.answer) << c.amount << (c.is_cash ? " nakit" : " kart");
    if (c.answer.starts_with("err")) {
      EXPECT_EQ(count("SELECT COUNT(*) FROM cross_day_refunds") + count("SELECT COUNT(*) FROM cash_movements"), rows);
    }
  }
  // The 4 and 46 paid out make -50.00, just the opening cash; the two card refunds wrote no
  // movement.
  EXPECT_EQ(text("SELECT printf('%.2f', SUM(CASE WHEN kind = 'paid_in' THEN amount ELSE -amount END)) "
                 "FROM cash_movements"),
            "-50.00");
}

TEST_F(CrossDayBounds, TheDaysOwnOrdersRefundedSinceItClosedCountWhereverBooked) {
  // Yesterday also sold 50 by card (order 2); today sold 20 by card (order 3). Today gave back 30 of
  // yesterday's cash order, 40 of its card order and the whole of today's own.
  testing::insert_order(*lock(), {.created_at = "2025-03-06T11:00:00+00:00", .total = 50, .payment_method = "kart"});
  testing::insert_order(*lock(), {.created_at = "2025-03-07T09:00:00+00:00", .total = 20, .payment_method = "kart"});
  // Naming std::tuple in the first element gives the whole list its type. Order 3 is today's own,
  // so its 20 must not lower what yesterday has left.
  for (auto [order, cents, method] : {std::tuple{1, 3000, "nakit"}, {2, 4000, "kart"}, {3, 2000, "kart"}}) {
    ASSERT_TRUE(
        lock()->run("INSERT INTO refunds(order_local_id, day, created_at, amount_cents, method, scope) "
                    "VALUES(?1, '2025-03-07', '2025-03-07T10:00:00+00:00', ?2, ?3, 'partial')",
                    order, cents, method));
  }
  // Card: 170 taken, 40 of it given back since; cash: 80 taken, 10 given back that day and 30 since.
  EXPECT_EQ(refund(130.01, false, false),
            "err iade tutarı (130.01 TL), Z-1 gününün kart satışından kalanı (130.00 TL) aşıyor");
  EXPECT_EQ(refund(40.01, true, false),
            "err iade tutarı (40.01 TL), Z-1 gününün nakit satışından kalanı (40.00 TL) aşıyor");
  // Refunds booked on the orders and those booked by this command draw on the same sum: 170 - 40 -
  // 100 leaves 30.
  EXPECT_EQ(refund(100, false, false), "1");
  EXPECT_EQ(refund(30.01, false, false),
            "err iade tutarı (30.01 TL), Z-1 gününün kart satışından kalanı (30.00 TL) aşıyor");
}

// Yesterday also wrote off a check that had collected 60 by card; today 45 of that went back to its guests. What
// the day kept by card is 120 + 60 less the 45.
TEST_F(CrossDayBounds, ARefundOfACheckTheDayWroteOffCountsAgainstWhatItKept) {
  // Session 9 ties the rows together: order 20 belongs to it, the refund of 4500 cents hangs on
  // that order, and the card payment below is made on the session.
  ASSERT_TRUE(lock()->exec(
      "INSERT INTO sessions(local_id, table_id, table_no, status, opened_at, closed_at) VALUES(9, 1, '1', "
      "'written_off', '2025-03-06T11:00:00+00:00', '2025-03-06T12:00:00+00:00');"
      "INSERT INTO orders(local_id, session_local_id, table_id, local_order_no, local_order_ref, status, source, "
      "total, created_at) VALUES(20, 9, 1, 2, 'T-2', 'sent', 'masa', 60, '2025-03-06T11:10:00+00:00');"
      "INSERT INTO refunds(order_local_id, day, created_at, amount_cents, method, scope) VALUES(20, '2025-03-07', "
      "'2025-03-07T10:00:00+00:00', 4500, 'kart', 'partial')"));
  testing::insert_payment(*lock(), 9, "kart", 60, "2025-03-06T11:30:00+00:00");
  // 120 + 60 - 45 = 135, so one kurus more is refused. Ignoring the written-off check would give
  // 120, and ignoring its refund 180.
  EXPECT_EQ(refund(135.01, false, false),
            "err iade tutarı (135.01 TL), Z-1 gününün kart satışından kalanı (135.00 TL) aşıyor");
  EXPECT_EQ(refund(135, false, false), "1");
}

}  // namespace
}  // namespace morvika::app
