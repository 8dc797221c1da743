/*
 * Exercises the life of a cashier shift: opening it, reading its X report, closing it against the
 * counted cash, and reading a Shift back from JSON. The database tests run on a new store with a
 * clock set by hand; they insert rows at chosen instants around the shift's opening, then call the
 * shift functions and compare records, stored rows and exact error texts. Shared state is the
 * fixture's store, its clock and the day opened in SetUp, without which no shift can open. The two
 * table-driven close tests build a store per case instead, because each case needs its own open
 * shift.
 */
#include "pos/shift/shift.hpp"

#include <gtest/gtest.h>

#include "pos/cash/cash_movement.hpp"
#include "pos/cash/window_sums.hpp"
#include "pos/staff/pin_hash.hpp"
#include "pos/staff/staff_login.hpp"
#include "pos/staff/staff_store.hpp"
#include "pos/store/meta.hpp"
#include "support/db_shape.hpp"
#include "support/drawer_fixture.hpp"
#include "support/staff_fixture.hpp"
#include "support/test_store.hpp"
#include "util/timestamp.hpp"

namespace morvika::pos {
namespace {

using testing::count;

// Five hours before the shift, so rows stamped between the two instants fall in the open day but
// not in the shift.
constexpr std::string_view kDayOpened = "2025-03-07T06:00:00+00:00";
constexpr std::string_view kShiftOpened = "2025-03-07T11:05:00+00:00";  // testing::test_instant()

// Keeps the store locked through one guard for the whole test, so the helpers and the tests all
// work through *db and take no lock of their own. No staff exist at the start, which is why a
// shift may open here without a login and carries a null staff_id.
class ShiftTest : public ::testing::Test {
 protected:
  void SetUp() override { day_id = testing::open_day_row(*db, kDayOpened); }

  std::int64_t add_staff(std::string_view name, std::string_view role, std::string_view pin) {
    return testing::insert_staff_row(*db, name, role, pin_hash_new(pin).value());
  }
  void set(std::string_view key, std::string_view value) { ASSERT_TRUE(meta_set(*db, key, value)); }
  // Moves the clock for what follows. shift_open, shift_close, shift_x_report and
  // cash_movement_add take no instant as an argument, so call this first when their timestamp
  // matters.
  void at(std::string_view instant) { clock.set(parse_rfc3339(instant).value()); }
  Shift open_shift(double opening_float) { return shift_open(*db, std::nullopt, opening_float).value(); }
  Shift stored(std::int64_t id) { return shift_get(*db, id).value(); }

  // The drawer of the worked example: float 100; since the shift opened, cash table payments of 250.50 (one
  // of them exactly at the opening), a pay-later counter order of 40 created in the previous shift and paid
  // in this one, 15 in cash of a split counter order, a cash refund of 20, AR cash of 30, cash tips of 5, 50
  // paid in and 12.25 paid out: 100 + 305.50 + 30 + 5 + 37.75 − 20 = 458.25. Everything else must not count.
  // Sold in the shift, as the Z counts them: the pay-later order collected in it, the split and the card
  // counter orders, and check 1, paid in it: 4 orders. The two still owed are not sales yet.
  Shift seed_worked_example() {
    using testing::OrderRow;
    // The 7.00 paid out has to be recorded while the clock stands before the opening, since the
    // movement gets its time from the clock. Moved below the next clock change, it would count and
    // lower the expected cash to 451.25.
    at("2025-03-07T10:00:00+00:00");
    EXPECT_TRUE(cash_movement_add(*db, "paid_out", "kasa_transfer", std::nullopt, 7.0, std::nullopt));
    at(kShiftOpened);
    Shift shift = open_shift(100.0);

    // The window includes its first instant: this 200.00 is stamped exactly at the opening and
    // counts. With the 50.50 below it makes the 250.50 of table cash, and both belong to check 1,
    // which counts as one order however many payments it has.
    testing::insert_payment(*db, 1, "nakit", 200.0, kShiftOpened);
    testing::insert_payment(*db, 1, "nakit", 50.5, "2025-03-07T11:20:00.500+00:00", 5.0);
    testing::insert_payment(*db, 1, "kart", 300.0, "2025-03-07T11:21:00+00:00", 2.0);
    // One millisecond before the opening, so neither the 99.00 nor its tip of 1.00 counts, and
    // check 2 is not among the 4 orders. The card payment above it is in the window, but its
    // 300.00 and tip of 2.00 stay out of the drawer.
    testing::insert_payment(*db, 2, "nakit", 99.0, "2025-03-07T11:04:59.999+00:00", 1.0);

    // Created an hour before the shift but paid at 11:30, so paid_at decides: its 40.00 is cash of
    // this shift and it is one of the 4 orders.
    testing::insert_order(*db, OrderRow{.created_at = "2025-03-07T10:00:00+00:00",
                                        .total = 40.0,
                                        .payment_status = "paid",
                                        .paid_at = "2025-03-07T11:30:00+00:00"});
    // Of the 40.00 total only cash_amount reaches the drawer. Cash sales are therefore 250.50 + 40
    // + 15 = 305.50; taking the total would give 330.50.
    testing::insert_order(*db, OrderRow{.created_at = "2025-03-07T11:31:00+00:00",
                                        .total = 40.0,
                                        .payment_method = "parcali",
                                        .cash_amount = 15.0});
    testing::insert_order(
        *db, OrderRow{.created_at = "2025-03-07T11:32:00+00:00", .total = 70.0, .payment_status = "unpaid"});
    testing::insert_order(*db, OrderRow{.created_at = "2025-03-07T11:32:30+00:00",
                                        .total = 9.0,
                                        .payment_method = "kart",
                                        .payment_status = "unpaid"});
    // Void, staff and free-of-charge orders add neither cash nor a sale. The amounts of the rows
    // that must not count differ from one another, which helps to tell from a wrong total which
    // row slipped in.
    testing::insert_order(*db, OrderRow{.created_at = "2025-03-07T11:33:00+00:00", .total = 11.0, .status = "void"});
    testing::insert_order(*db,
                          OrderRow{.created_at = "2025-03-07T11:33:00+00:00", .total = 12.0, .source = "personel"});
    testing::insert_order(*db,
                          OrderRow{.created_at = "2025-03-07T11:33:00+00:00", .total = 13.0, .source = "bedelsiz"});
    // Raises the order count without touching the cash.
    testing::insert_order(*db,
                          OrderRow{.created_at = "2025-03-07T11:34:00+00:00", .total = 60.0, .payment_method = "kart"});
    // Carries no paid_at, so its creation at 10:30 places it before the shift. The next row is
    // inside the window but is no counter order, and its 80.00 is left out as well.
    testing::insert_order(*db, OrderRow{.created_at = "2025-03-07T10:30:00+00:00", .total = 25.0});
    testing::insert_order(*db, OrderRow{.created_at = "2025-03-07T11:37:00+00:00", .total = 80.0, .counter = false});

    // Refund amounts are given in kuruş, unlike the payments and orders above: 2000 is the 20.00
    // of the example. The card refund and the one made before the opening must not lower the
    // drawer.
    testing::insert_refund(*db, 2000, "nakit", "2025-03-07T11:35:00+00:00");
    testing::insert_refund(*db, 999, "kart", "2025-03-07T11:35:00+00:00");
    testing::insert_refund(*db, 500, "nakit", "2025-03-07T10:59:00+00:00");

    // Only this row counts as AR cash. Each of the next three differs in one respect that rules it
    // out: the final false, the card method, or being a debit.
    testing::insert_ar_transaction(*db, "credit", 30.0, "nakit", "2025-03-07T11:36:00+00:00");
    testing::insert_ar_transaction(*db, "credit", 44.0, "nakit", "2025-03-07T11:36:00+00:00", false);
    testing::insert_ar_transaction(*db, "credit", 10.0, "kart", "2025-03-07T11:36:00+00:00");
    testing::insert_ar_transaction(*db, "debit", 20.0, "nakit", "2025-03-07T11:36:00+00:00");

    // Back inside the shift before the two movements are recorded, so that they count: 50 − 12.25
    // = 37.75.
    at("2025-03-07T11:40:00+00:00");
    EXPECT_TRUE(cash_movement_add(*db, "paid_in", "kasa_takviye", std::nullopt, 50.0, std::nullopt));
    EXPECT_TRUE(cash_movement_add(*db, "paid_out", "tedarikci_odeme", std::nullopt, 12.25, std::nullopt));
    // Becomes the generated_at of the X report that the caller takes next.
    at("2025-03-07T12:00:00+00:00");
    return shift;
  }

  testing::CheapPinHashing cheap;
  // Starts at the same instant as kShiftOpened, so a shift opened without calling at() is stamped
  // 11:05.
  testing::ScopedClock clock{testing::test_instant()};
  testing::TestStore store;
  // Declared after the store so that it is destroyed first: the lock is released while the store
  // still exists.
  db::SharedDb::Guard db = store.lock();
  std::int64_t day_id = 0;
};

TEST_F(ShiftTest, OpenTakesTheOpenDayTheCashierAndTheFloatInKurus) {
  std::int64_t ali = add_staff("Ali", kRoleCashier, "1111");
  ASSERT_TRUE(staff_login(*db, ali, "1111"));
  // The note is stored without its surrounding spaces and newline. The float is rounded to whole
  // kuruş, 150.255 to 15026, and the returned shift shows the rounded 150.26 rather than the
  // input.
  Shift shift = shift_open(*db, "  sabah vardiyası \n", 150.255).value();
  EXPECT_EQ(to_text(write_record(shift)),
            R"({"id":1,"day_session_id":1,"staff_id":1,"opened_at":"2025-03-07T11:05:00+00:00","closed_at":null,)"
            R"("opening_float":150.26,"counted_cash":null,"expected_cash":null,"over_short":null,)"
            R"("note":"sabah vardiyası","variance_reason":null,"approved_by_staff_id":null})");
  EXPECT_EQ(count(*db, "SELECT opening_float_cents FROM shifts"), 15026);
  EXPECT_EQ(shift_current(*db).value(), shift);
}

TEST_F(ShiftTest, OpenRefusesAndWritesNothing) {
  // A blank note is stored as null and a float of 0 is allowed. This shift stays open on purpose,
  // to provoke the first refusal below.
  ASSERT_TRUE(shift_open(*db, "   ", 0.0));
  EXPECT_EQ(stored(1).note, std::nullopt);
  auto refused = [&](double opening_float, std::string_view error) {
    auto r = shift_open(*db, std::nullopt, opening_float);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().chain(), error);
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM shifts"), 1);
  };
  refused(10.0, "Zaten açık bir vardiya var — önce mevcut vardiyayı kapatın");
  // The shift is still open here, yet the answer concerns the float: a negative amount is refused
  // before the open shift is noticed.
  refused(-0.01, "acilis kasasi negatif olamaz");

  // Both must be closed to reach the next refusal; with the shift left open, its own error would
  // be the answer.
  ASSERT_TRUE(db->run("UPDATE shifts SET closed_at = '2025-03-07T12:00:00+00:00'"));
  ASSERT_TRUE(db->run("UPDATE day_sessions SET closed_at = '2025-03-07T12:00:00+00:00'"));
  refused(10.0, "Vardiya açmak için önce günü açın (açık gün yok)");

  testing::open_day_row(*db, "2025-03-08T06:00:00+00:00");
  // A new day alone would let the shift open, as it did at the start of this test. Once a staff
  // member exists, someone has to be logged in.
  add_staff("Ali", kRoleCashier, "1111");
  refused(10.0, "POS_ERR:LOGIN_REQUIRED:Önce kasiyer girişi yapın (aktif kasiyer yok)");

  auto missing = shift_get(*db, 9);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().chain(), "vardiya bulunamadi: 9");
}

TEST_F(ShiftTest, WorkedExampleExpectsTheDrawerToHold45825) {
  Shift shift = seed_worked_example();
  ShiftXReport x = shift_x_report(*db).value();
  EXPECT_EQ(to_text(write_record(x)),
            R"({"shift_id":1,"staff_id":null,"opened_at":"2025-03-07T11:05:00+00:00",)"
            R"("generated_at":"2025-03-07T12:00:00+00:00","opening_float":100.0,"cash_sales":305.5,"ar_cash":30.0,)"
            R"("cash_refunds":20.0,"cash_tips":5.0,"cash_moves":37.75,"expected_cash":458.25,"order_count":4})");
  // The printed Z report's cash flow is the same drawer without the float.
  EXPECT_EQ(cash_flow_in_range(*db, kShiftOpened).value(), 358.25);
  // Taking the X report writes nothing, however often.
  EXPECT_EQ(shift_x_report(*db).value(), x);
  EXPECT_EQ(stored(shift.id), shift);

  // No money moves after the X report, so the close seven hours later expects the same 458.25. The
  // count matches it, so the reason given is dropped, and the blank note is stored as null.
  at("2025-03-07T19:00:00+00:00");
  ShiftCloseInput in{.counted_cash = 458.25, .note = "  ", .variance_reason = "gerek yok"};
  Shift closed = shift_close(*db, in).value();
  EXPECT_EQ(to_text(write_record(closed)),
            R"({"id":1,"day_session_id":1,"staff_id":null,"opened_at":"2025-03-07T11:05:00+00:00",)"
            R"("closed_at":"2025-03-07T19:00:00+00:00","opening_float":100.0,"counted_cash":458.25,)"
            R"("expected_cash":458.25,"over_short":0.0,"note":null,"variance_reason":null,)"
            R"("approved_by_staff_id":null})");
  EXPECT_EQ(shift_current(*db).value(), std::nullopt);
  auto again = shift_x_report(*db);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().chain(), "açık vardiya yok — X raporu için önce vardiya açın");
  auto twice = shift_close(*db, in);
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().chain(), "açık vardiya yok — kapatılacak vardiya bulunamadı");
}

// The difference is counted minus expected, and any difference needs a reason that is not blank.
// Approval is needed only beyond the threshold: with 50, a count of 50.00 gives -50.00 and passes,
// while 49.99 gives -50.01 and does not. Too much cash is treated like too little. A threshold of
// 0 or below switches the approval off, so even -100.00 closes with a reason alone.
TEST_F(ShiftTest, DifferenceNeedsAReasonAndBeyondTheThresholdAManagerPin) {
  struct Case {
    const char* threshold;
    double counted;  // against an expected 100.00
    std::optional<std::string> reason;
    std::optional<std::string> pin;
    const char* outcome;  // the error, or the stored over_short / reason / approver
  } cases[] = {
      {"50", 100.0, "sayım doğru", std::nullopt, "0.00 - -"},
      {"50", 99.99, std::nullopt, std::nullopt, "Kasa farkı -0.01 TL — gerekçe zorunlu"},
      {"50", 99.99, " \t", std::nullopt, "Kasa farkı -0.01 TL — gerekçe zorunlu"},
      {"50", 50.0, "  bozuk para  ", std::nullopt, "-50.00 bozuk para -"},
      {"50", 49.99, "eksik", std::nullopt,
       "POS_ERR:MANAGER_APPROVAL_REQUIRED:Kasa farkı -50.01 TL eşiği aşıyor — yönetici onayı gerekli"},
      {"50", 150.02, "fazla", std::nullopt,
       "POS_ERR:MANAGER_APPROVAL_REQUIRED:Kasa farkı 50.02 TL eşiği aşıyor — yönetici onayı gerekli"},
      {"50", 49.99, "eksik", "1111", "POS_ERR:WRONG_PIN:yönetici PIN'i hatalı"},
      {"50", 49.99, "eksik", "9999", "-50.01 eksik 2"},
      {"0", 0.0, "kayıp", std::nullopt, "-100.00 kayıp -"},
      {"-5", 0.0, "kayıp", std::nullopt, "-100.00 kayıp -"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("threshold {} counted {}", c.threshold, c.counted));
    testing::TestStore fresh;
    auto db2 = fresh.lock();
    testing::open_day_row(*db2, kDayOpened);
    // Ali gets id 1 and Mert id 2, hence the 2 as approver in the expected outcome. Ali's own PIN
    // is valid but belongs to a cashier, so it is answered as a wrong manager PIN.
    std::int64_t ali = testing::insert_staff_row(*db2, "Ali", kRoleCashier, pin_hash_new("1111").value());
    testing::insert_staff_row(*db2, "Mert", kRoleManager, pin_hash_new("9999").value());
    ASSERT_TRUE(staff_login(*db2, ali, "1111"));
    ASSERT_TRUE(meta_set(*db2, "cash_variance_threshold", c.threshold));
    ASSERT_TRUE(shift_open(*db2, std::nullopt, 100.0));

    auto r = shift_close(
        *db2, ShiftCloseInput{.counted_cash = c.counted, .variance_reason = c.reason, .approver_pin = c.pin});
    if (!r) {
      EXPECT_EQ(r.error().chain(), c.outcome);
      // A refused close leaves the shift open and does not keep the count either.
      EXPECT_EQ(count(*db2, "SELECT COUNT(*) FROM shifts WHERE closed_at IS NULL AND counted_cash_cents IS NULL"), 1);
      continue;
    }
    EXPECT_EQ(fmt::format("{:.2f} {} {}", r->over_short.value(), r->variance_reason.value_or("-"),
                          r->approved_by_staff_id ? std::to_string(*r->approved_by_staff_id) : "-"),
              c.outcome);
    EXPECT_EQ(r->expected_cash, 100.0);
    EXPECT_EQ(r->counted_cash, c.counted);
  }
}

TEST_F(ShiftTest, OpenChecksBlockTheCloseUnlessForced) {
  Shift shift = shift_open(*db, "sabah", 0.0).value();
  testing::insert_open_check(*db, "1");
  testing::insert_open_check(*db, "2");
  // A closed session beside the two open ones: the refusal must still speak of 2.
  ASSERT_TRUE(db->run("INSERT INTO sessions(table_id, table_no, status, opened_at) VALUES(3, '3', 'closed', ?1)",
                      kShiftOpened));
  auto refused = shift_close(*db, ShiftCloseInput{});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().chain(),
            "2 açık masa adisyonu var — vardiyayı kapatmadan önce kapatın (ya da bilinçli devret)");
  EXPECT_EQ(stored(shift.id), shift);

  // The negative count is refused before anything else is looked at.
  auto negative = shift_close(*db, ShiftCloseInput{.counted_cash = -1.0, .force = true});
  ASSERT_FALSE(negative);
  EXPECT_EQ(negative.error().chain(), "sayilan nakit negatif olamaz");

  // The float is 0 and no cash came in, so this close has no difference to explain. Forcing passes
  // over the open checks without closing them; both remain open for the next shift.
  Shift closed = shift_close(*db, ShiftCloseInput{.force = true}).value();
  EXPECT_TRUE(closed.closed_at.has_value());
  EXPECT_EQ(closed.note, "sabah");  // no new note: the shift keeps its own
  EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM sessions WHERE status = 'open'"), 2);
}

TEST_F(ShiftTest, ABrokenSumFailsTheCloseAndTheXReportAndStoresNothing) {
  // Each table a drawer sum reads, made unreadable in turn. Only the printed cash flow may count a lost sum
  // as 0, and not the table payments.
  struct Case {
    const char* table;
    bool cash_flow_reads;
  } cases[] = {{"refunds", true},
               {"ar_transactions", true},
               {"session_payments", false},
               {"orders", true},
               {"cash_movements", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    testing::TestStore fresh;
    auto db2 = fresh.lock();
    testing::open_day_row(*db2, kDayOpened);
    Shift shift = shift_open(*db2, std::nullopt, 100.0).value();
    // Makes the right expectation 120.00 while the close below counts 100.00. If the lost table
    // payments were taken as 0, the count would seem to match and the close would succeed
    // unnoticed.
    testing::insert_payment(*db2, 1, "nakit", 20.0, "2025-03-07T11:30:00+00:00");
    ASSERT_TRUE(db2->exec(fmt::format("ALTER TABLE {0} RENAME TO {0}_kayip", c.table)));

    // Gives a reason, so that a missing one cannot be the cause of the refusal.
    auto closed = shift_close(*db2, ShiftCloseInput{.counted_cash = 100.0, .variance_reason = "sayım"});
    ASSERT_FALSE(closed);
    EXPECT_NE(closed.error().chain().find(fmt::format("no such table: {}", c.table)), std::string::npos)
        << closed.error().chain();
    EXPECT_EQ(shift_get(*db2, shift.id).value(), shift);
    EXPECT_FALSE(shift_x_report(*db2));
    EXPECT_EQ(cash_flow_in_range(*db2, kShiftOpened).has_value(), c.cash_flow_reads);
  }
}

TEST(ShiftJson, ReadsObjectsInAnyOrderAndArraysOfExactlyTwelve) {
  // Filled by position, so the values follow the order of the struct's fields, which is also the
  // order the array form uses.
  Shift full{7,
             2,
             3,
             "2025-03-07T11:05:00+00:00",
             "2025-03-07T19:00:00+00:00",
             100.0,
             458.24,
             458.25,
             -0.01,
             "not",
             "bozuk para",
             4};
  std::string text = to_text(write_record(full));
  EXPECT_EQ(read_record<Shift>(parse_json_document(text).value()).value(), full);

  // Objects may omit nullable fields or give them as null, and unknown fields are skipped. A whole
  // number is accepted for the float, but 1.0 is not accepted for an id. Arrays have no names to
  // go by, so every position must be present: 11 and 13 elements are both refused, each with its
  // own message.
  struct Case {
    const char* json;
    const char* outcome;  // "ok" or the reader's error
  } cases[] = {
      {R"({"opening_float":5,"opened_at":"t","day_session_id":2,"id":1,"extra":{"a":[1]}})", "ok"},
      {R"({"id":1,"day_session_id":2,"opened_at":"t","opening_float":5,"staff_id":null,"note":null})", "ok"},
      {R"({"id":1,"day_session_id":2,"opened_at":"t","opening_float":5,"id":1})", "duplicate field `id`"},
      {R"({"id":1,"day_session_id":2,"opened_at":"t"})", "missing field `opening_float`"},
      {R"({"id":1.0,"day_session_id":2,"opened_at":"t","opening_float":5})",
       "invalid type: floating point `1.0`, expected i64"},
      {R"([1,2,null,"t",null,5,null,null,null,null,null,null])", "ok"},
      {R"([1,2,null,"t",null,5,null,null,null,null,null])",
       "invalid length 11, expected struct Shift with 12 elements"},
      {R"([1,2,null,"t",null,5,null,null,null,null,null,null,null])",
       "invalid length 13, expected fewer elements in array"},
  };
  for (const auto& c : cases) {
    auto r = read_record<Shift>(parse_json_document(c.json).value());
    EXPECT_EQ(r ? std::string("ok") : r.error().chain(), c.outcome) << c.json;
    if (r) {
      // Every accepted text holds the same id and float, so a value read into the wrong field,
      // such as the sixth array element, shows up here.
      EXPECT_EQ(r->id, 1);
      EXPECT_EQ(r->opening_float, 5.0);
    }
  }
}

}  // namespace
}  // namespace morvika::pos
