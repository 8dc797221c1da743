/*
 * Runs the till's shift commands by name against a test database and compares their answers, error
 * texts and stored rows. The tests build up state in the order the commands need: a day is opened,
 * then a shift in it, and only then is that shift closed, handed over or reported on. Money typed
 * by the cashier is set against the cash the till expects, and the difference decides whether a
 * reason or a manager's PIN is asked for. The later tests check the X report, which reads the open
 * shift and leaves it open, both as JSON and as printed text.
 */
#include <gtest/gtest.h>

#include "app/commands/till_fixture.hpp"
#include "commands/common.hpp"
#include "support/log_capture.hpp"

namespace morvika::app {
namespace {

using testing::closed_port;
using testing::TcpPrinterListener;

class ShiftCommands : public testing::TillFixture {};

TEST_F(ShiftCommands, OpensInTheOpenDayAndListsItsShifts) {
  // Without a shift the current one is a plain null, while the list has no day to look in and is
  // an error.
  EXPECT_EQ(call("pos_shift_current"), "null");
  EXPECT_EQ(error("pos_shift_list"), "Acik gun yok");
  // A float of 0 is a valid amount, so the refusal can only come from the missing day.
  EXPECT_EQ(error("pos_shift_open", Json{{"openingFloat", 0}}), "Vardiya açmak için önce günü açın (açık gün yok)");
  std::int64_t day = open_day();
  // One kuruş below zero is refused and the 0 sent next is accepted, which fixes the lower bound
  // at zero itself.
  EXPECT_EQ(error("pos_shift_open", Json{{"openingFloat", -0.01}}), "acilis kasasi negatif olamaz");

  std::string opened = call("pos_shift_open", Json{{"openingFloat", 0}, {"note", "   "}});
  // The answer is compared as text in two pieces, so the order of its keys is checked too. What
  // follows the seconds of opened_at is left out of the comparison.
  EXPECT_TRUE(opened.starts_with(R"({"id":1,"day_session_id":1,"staff_id":null,"opened_at":"2025-03-07T11:05:00)"))
      << opened;
  // The note of three spaces has become null, and expected_cash stays null while the shift is
  // open.
  EXPECT_TRUE(opened.ends_with(
      R"(,"closed_at":null,"opening_float":0.0,"counted_cash":null,"expected_cash":null,"over_short":null,)"
      R"("note":null,"variance_reason":null,"approved_by_staff_id":null})"))
      << opened;
  EXPECT_EQ(call("pos_shift_current"), opened);
  EXPECT_EQ(call("pos_shift_list"), "[" + opened + "]");
  // A day that has no shifts gives an empty list. The error above belongs to a call that names no
  // day while none is open.
  EXPECT_EQ(call("pos_shift_list", Json{{"daySessionId", day + 1}}), "[]");
  // At most one shift is open at a time; the amount of 5 is valid and does not matter here.
  EXPECT_EQ(error("pos_shift_open", Json{{"openingFloat", 5}}),
            "Zaten açık bir vardiya var — önce mevcut vardiyayı kapatın");
}

// Nothing is sold, so the expected cash is the opening 100 and the difference is the count minus
// 100. With the threshold at 10, a count of 110 differs by exactly 10.00 and needs only a reason,
// while 89.99 differs by -10.01 and needs a manager too. A threshold of 0 switches the approval
// off: a count of 500 closes 400.00 over with a reason alone.
TEST_F(ShiftCommands, ACashDifferenceNeedsAReasonAndBeyondTheThresholdAManagersPin) {
  std::int64_t mert = manager();
  open_day();
  struct Case {
    double counted;
    std::optional<std::string> reason;
    std::optional<std::string> note;
    std::string threshold;
    std::optional<std::string> pin;
    std::string expect;  // the error, or the closed shift's figures
  };
  // Kept apart from the table because the approver's id is known only at run time.
  std::string approved = "over_short=-10.01 reason=\"x\" approver=" + std::to_string(mert) + " note=\"sabah\"";
  // The order of the cases matters: a refused close leaves its shift open for the next case. A
  // reason given without a difference is dropped, one made of blanks counts as missing, and a
  // blank closing note keeps the opening note.
  for (const Case& c : std::vector<Case>{
           {100, "fazla", std::nullopt, "0", std::nullopt, "over_short=0.0 reason=null approver=null note=\"sabah\""},
           {100.01, std::nullopt, std::nullopt, "0", std::nullopt, "Kasa farkı 0.01 TL — gerekçe zorunlu"},
           {99.99, "  ", std::nullopt, "0", std::nullopt, "Kasa farkı -0.01 TL — gerekçe zorunlu"},
           {99.99, " eksik ", "  ", "0", std::nullopt,
            "over_short=-0.01 reason=\"eksik\" approver=null note=\"sabah\""},
           {500, "sayım", " akşam ", "0", std::nullopt,
            "over_short=400.0 reason=\"sayım\" approver=null note=\"akşam\""},
           {110, "x", std::nullopt, "10", std::nullopt, "over_short=10.0 reason=\"x\" approver=null note=\"sabah\""},
           {89.99, "x", std::nullopt, "10", std::nullopt,
            "POS_ERR:MANAGER_APPROVAL_REQUIRED:Kasa farkı -10.01 TL eşiği aşıyor — yönetici onayı gerekli"},
           {89.99, "x", std::nullopt, "10", "1234", "POS_ERR:WRONG_PIN:yönetici PIN'i hatalı"},
           {89.99, "x", std::nullopt, "10", "9999", approved},
       }) {
    // Opens a shift only if the case before closed its own. A second open would be refused.
    if (call("pos_shift_current") == "null") value("pos_shift_open", Json{{"openingFloat", 100}, {"note", "sabah"}});
    set_meta("cash_variance_threshold", c.threshold);
    Json args{{"countedCash", c.counted}};
    if (c.reason) args["varianceReason"] = *c.reason;
    if (c.note) args["note"] = *c.note;
    if (c.pin) args["approverPin"] = *c.pin;
    auto got = answer("pos_shift_close", args);
    // Errors and closed shifts are both reduced to one string, so a single comparison serves every
    // case.
    std::string summary = got ? std::string() : got.error();
    if (got) {
      Json s = Json::parse(to_text(*got));
      summary = "over_short=" + s["over_short"].dump() + " reason=" + s["variance_reason"].dump() +
                " approver=" + s["approved_by_staff_id"].dump() + " note=" + s["note"].dump();
    }
    EXPECT_EQ(summary, c.expect) << c.counted << " " << c.threshold;
  }
}

TEST_F(ShiftCommands, OpenTableChecksHoldTheCloseUnlessForced) {
  open_day();
  value("pos_shift_open", Json{{"openingFloat", 0}});
  testing::insert_open_check(*lock(), "4");
  testing::insert_open_check(*lock(), "5");
  // Both checks are counted in the message, and the count of 0 matches the float, so no cash
  // difference interferes.
  EXPECT_EQ(error("pos_shift_close", Json{{"countedCash", 0}}),
            "2 açık masa adisyonu var — vardiyayı kapatmadan önce kapatın (ya da bilinçli devret)");
  // Forcing the close waives the open checks but not the check of the amount.
  EXPECT_EQ(error("pos_shift_close", Json{{"countedCash", -0.01}, {"force", true}}), "sayilan nakit negatif olamaz");
  Json closed = value("pos_shift_close", Json{{"countedCash", 0}, {"force", true}});
  EXPECT_FALSE(closed["closed_at"].is_null());
  // A forced close leaves the checks open for the next shift.
  EXPECT_EQ(count("SELECT COUNT(*) FROM sessions WHERE status = 'open'"), 2);
}

TEST_F(ShiftCommands, AHandoverWithoutCashiersFindsNoPinAndCountsTheAttempt) {
  open_day();
  value("pos_shift_open", Json{{"openingFloat", 0}});
  // No member exists, so no PIN can match. The answer is the same as for a wrong PIN and the
  // attempt is counted.
  EXPECT_EQ(error("pos_shift_handover", Json{{"countedCash", 0}, {"newStaffPin", "1234"}}),
            "POS_ERR:WRONG_PIN:PIN hatalı");
  EXPECT_EQ(meta("staff_approval_fails"), "1");
  // The PIN is checked before the close, so the outgoing shift is still open after the refusal.
  EXPECT_EQ(count("SELECT COUNT(*) FROM shifts WHERE closed_at IS NULL"), 1);
}

// The incoming PIN of a handover is searched among all members as an approver's is: both count in the
// till's approval lane, apart from logins, and only a manager's right PIN clears it.
TEST_F(ShiftCommands, WrongPinsOfApprovalAndHandoverLockTogetherApartFromLogins) {
  std::int64_t mert = manager();
  std::int64_t ali = create("Ali", "1111");
  open_day();
  value("pos_shift_open", Json{{"openingFloat", 100}});
  // This failure belongs to the login count. The approval count below reads 2 after two more wrong
  // PINs, not 3.
  EXPECT_EQ(error("pos_staff_login", Json{{"staffId", ali}, {"pin", "0000"}}), "POS_ERR:WRONG_PIN:PIN hatalı");
  // The count of 95 against the expected 100 differs by -5.00, which is beyond a threshold of 1,
  // so the close asks for an approver.
  set_meta("cash_variance_threshold", "1");
  EXPECT_EQ(error("pos_shift_close", Json{{"countedCash", 95}, {"varianceReason", "x"}, {"approverPin", "0000"}}),
            "POS_ERR:WRONG_PIN:yönetici PIN'i hatalı");
  Json handover{{"countedCash", 95}, {"varianceReason", "eksik"}, {"newStaffPin", "0000"}};
  EXPECT_EQ(error("pos_shift_handover", handover), "POS_ERR:WRONG_PIN:PIN hatalı");
  EXPECT_EQ(meta("staff_approval_fails"), "2");
  EXPECT_EQ(error("pos_shift_handover", handover), "POS_ERR:WRONG_PIN:PIN hatalı");
  EXPECT_EQ(error("pos_shift_handover", handover), "POS_ERR:WRONG_PIN:PIN hatalı");
  // The fifth wrong PIN in the approval lane sets the lock: one came from the close and four from
  // handovers.
  EXPECT_EQ(error("pos_shift_handover", handover), "POS_ERR:PIN_THROTTLED:çok fazla hatalı deneme — 30 sn kilitlendi");
  // While the lock lasts even a right PIN is turned away.
  handover["newStaffPin"] = "1111";
  EXPECT_EQ(error("pos_shift_handover", handover), "POS_ERR:PIN_THROTTLED:çok fazla hatalı deneme — 30 sn bekleyin");

  clock.advance(std::chrono::seconds(31));
  // One short of the five that lock, so both a reset and a further count would show in the value
  // read below.
  ASSERT_TRUE(pos::meta_set(*lock(), "staff_approval_fails", "4"));
  // The incoming cashier's right PIN is no manager's: the count stays for the close that wants a manager.
  EXPECT_EQ(error("pos_shift_handover", handover),
            "POS_ERR:MANAGER_APPROVAL_REQUIRED:Kasa farkı -5.00 TL eşiği aşıyor — yönetici onayı gerekli");
  EXPECT_EQ(meta("staff_approval_fails"), "4");
  // The refused handover has changed neither the active cashier nor the open shift.
  EXPECT_EQ(meta("active_staff_id"), std::to_string(mert));
  EXPECT_EQ(count("SELECT COUNT(*) FROM shifts WHERE closed_at IS NULL"), 1);

  handover["approverPin"] = "9999";
  Json next = value("pos_shift_handover", handover);
  EXPECT_EQ(next["staff_id"], ali);
  EXPECT_EQ(meta("staff_approval_fails"), "0");
  EXPECT_EQ(text("SELECT approved_by_staff_id || ' ' || variance_reason FROM shifts WHERE id = 1"),
            std::to_string(mert) + " eksik");
}

TEST_F(ShiftCommands, TheHandoverClosesWithTheCountAndOpensTheNextCashiersShiftOnIt) {
  manager();
  std::int64_t ali = create("Ali", "1111");
  open_day();
  // The opening note is there to show that the blank note of the handover does not overwrite it.
  value("pos_shift_open", Json{{"openingFloat", 1250}, {"note", "sabah"}});
  // An open check holds a plain close, but a handover passes it on without being forced.
  testing::insert_open_check(*lock(), "4");

  Json next = value("pos_shift_handover", Json{{"countedCash", 1250.00}, {"note", "  "}, {"newStaffPin", "1111"}});
  EXPECT_EQ(next["id"], 2);
  // The next shift starts with the cash that was counted, and the blank note reaches it as null.
  EXPECT_EQ(next["opening_float"], 1250.0);
  EXPECT_EQ(next["staff_id"], ali);
  EXPECT_TRUE(next["note"].is_null());
  EXPECT_TRUE(next["closed_at"].is_null());
  EXPECT_EQ(text("SELECT note || ' ' || counted_cash_cents || ' ' || over_short_cents FROM shifts WHERE id = 1"),
            "sabah 125000 0");
  // The handover also logs the incoming cashier in, without a separate login command.
  EXPECT_EQ(meta("active_staff_id"), std::to_string(ali));
  EXPECT_NE(meta("active_staff_since"), "<none>");
  // The audit row points at the new shift and names the incoming cashier. Its reason holds the
  // note as it was sent, two blanks included.
  EXPECT_EQ(text("SELECT entity_id || '|' || old_value || '|' || new_value || '|' || reason || '|' || staff_id || '|' "
                 "|| COALESCE(ref, 'null') || '|' || COALESCE(approved_by, 'null') FROM pos_audit_log "
                 "WHERE action = 'shift_handover'"),
            "2|1250.00|1250.00|  |" + std::to_string(ali) + "|null|null");
}

TEST_F(ShiftCommands, AHandoverWhoseAuditRowFailsStandsWithAWarning) {
  // Ali is both the outgoing and the incoming cashier, which the handover allows.
  login(create("Ali", "1111"), "1111");
  open_day();
  value("pos_shift_open", Json{{"openingFloat", 0}});
  refuse_audit_rows();
  testing::ScopedLogCapture logs;
  // The new shift is answered although its audit row was refused: a failed audit row does not undo
  // the handover.
  EXPECT_EQ(value("pos_shift_handover", Json{{"countedCash", 0}, {"newStaffPin", "1111"}})["id"], 2);
  EXPECT_EQ(logs.count_containing("shift_handover audit_log yazılamadı: "), 1u);
}

class ShiftXCommands : public testing::TillFixture {
 protected:
  // A shift opened at 11:05 with 100 TL, then a cash sale of 50, a card sale of 40, a void, a staff meal and
  // a complimentary order, and a cash refund of 15.
  void busy_shift() {
    open_day();
    value("pos_shift_open", Json{{"openingFloat", 100}});
    auto db = lock();
    // No payment method is given here, and the report counts this sale as cash.
    testing::insert_order(*db, {.created_at = "2025-03-07T11:10:00+00:00", .total = 50});
    testing::insert_order(*db, {.created_at = "2025-03-07T11:11:00+00:00", .total = 40, .payment_method = "kart"});
    // These three orders take the same default method as the cash sale. Were they counted, cash
    // sales would read 50 + 30 + 20 + 10 = 110 instead of 50.
    testing::insert_order(*db, {.created_at = "2025-03-07T11:12:00+00:00", .total = 30, .status = "void"});
    testing::insert_order(*db, {.created_at = "2025-03-07T11:13:00+00:00", .total = 20, .source = "personel"});
    testing::insert_order(*db, {.created_at = "2025-03-07T11:14:00+00:00", .total = 10, .source = "bedelsiz"});
    testing::insert_refund(*db, 1500, "nakit", "2025-03-07T11:20:00+00:00");
  }
  // Formats the stored opening time as the slip shows it, so the expected text does not depend on
  // the time zone of the machine. It needs a shift that is still open.
  std::string opened_local() {
    return format_local_datetime(text("SELECT opened_at FROM shifts WHERE closed_at IS NULL"));
  }
};

TEST_F(ShiftXCommands, NeedsAnOpenShiftAndTheReportRights) {
  std::string none = "açık vardiya yok — X raporu için önce vardiya açın";
  EXPECT_EQ(error("pos_shift_x_report"), none);
  EXPECT_EQ(error("pos_print_shift_report"), none);

  std::int64_t mert = manager();
  std::int64_t ali = create("Ali", "1111");
  value("pos_staff_set_permissions", Json{{"id", ali}, {"canReports", false}});
  login(ali, "1111");
  std::string permission = "Bu işlem için kasiyer izniniz kapalı (rapor görüntüleme) — yönetici gerekli";
  // No shift is open here either, yet the answer is about the permission: rights are checked
  // before the shift.
  EXPECT_EQ(error("pos_shift_x_report"), permission);
  EXPECT_EQ(error("pos_print_shift_report"), permission);
  login(mert, "9999");
  // The till's own switch stops a manager as well, whatever the member's permissions are.
  set_meta("cap_reports", "0");
  EXPECT_EQ(error("pos_shift_x_report"), "Bu işlem için yetkiniz yok (rapor kapalı)");
}

TEST_F(ShiftXCommands, CountsTheShiftsOrdersAndTheDrawersCash) {
  busy_shift();
  Json x = value("pos_shift_x_report");
  EXPECT_EQ(x["shift_id"], 1);
  EXPECT_EQ(x["cash_sales"], 50.0);
  EXPECT_EQ(x["cash_refunds"], 15.0);
  EXPECT_EQ(x["ar_cash"], 0.0);
  // 100 opening + 50 cash sales - 15 refunded = 135. The card sale adds nothing to the drawer but
  // is one of the two orders counted.
  EXPECT_EQ(x["expected_cash"], 135.0);
  EXPECT_EQ(x["order_count"], 2);
  std::string raw = call("pos_shift_x_report");
  EXPECT_TRUE(raw.starts_with(R"({"shift_id":1,"staff_id":null,"opened_at":)")) << raw;
  EXPECT_NE(raw.find(R"(,"opening_float":100.0,"cash_sales":50.0,"ar_cash":0.0,"cash_refunds":15.0,)"
                     R"("cash_tips":0.0,"cash_moves":0.0,"expected_cash":135.0,"order_count":2})"),
            std::string::npos)
      << raw;
}

TEST_F(ShiftXCommands, PrintsNineLinesOrElevenWithTipsAndMovements) {
  busy_shift();
  TcpPrinterListener printer;
  printer_at(printer.port());
  set_meta("restaurant_name", "Masa Kebap");
  EXPECT_EQ(call("pos_print_shift_report"), "null");

  // Adds 10 to the cash sales and a tip of 5. With the 20 paid out next, the second slip expects
  // 100 + 60 + 5 - 20 - 15 = 130.
  testing::insert_payment(*lock(), 1, "nakit", 10, "2025-03-07T11:30:00+00:00", 5);
  value("pos_cash_movement_add", Json{{"kind", "paid_out"}, {"amount", 20}, {"reason", "kasa_transfer"}});
  EXPECT_EQ(call("pos_print_shift_report"), "null");

  auto printed = printer.connections(2);
  // Stops the test here if a slip is absent, since both entries are read by index below.
  ASSERT_EQ(printed.size(), 2u);
  std::string nine(printed[0].begin(), printed[0].end());
  std::string eleven(printed[1].begin(), printed[1].end());
  std::string head =
      "Vardiya No    : 1\nAcilis        : " + opened_local() + "\n\nKASA MUTABAKATI\nAcilis Kasasi : 100.00 TL\n";
  // With no tips and no movements their lines are left out of the slip rather than printed as
  // zero.
  EXPECT_NE(nine.find(head + "Nakit Satis   : 50.00 TL\nNakit Cari    : 0.00 TL\nNakit Iade    : -15.00 TL\n"
                             "Beklenen Kasa : 135.00 TL\n"),
            std::string::npos)
      << nine;
  EXPECT_NE(eleven.find(head + "Nakit Satis   : 60.00 TL\nNakit Cari    : 0.00 TL\nNakit Bahsis  : 5.00 TL\n"
                               "Kasa Hareketi : -20.00 TL\nNakit Iade    : -15.00 TL\nBeklenen Kasa : 130.00 TL\n"),
            std::string::npos)
      << eleven;
  for (std::string_view part : {"MASA KEBAP", "VARDIYA X RAPORU", "(ara mutabakat - vardiya kapanmaz)", "2 adet"}) {
    EXPECT_NE(nine.find(part), std::string::npos) << part;
  }

  // A printer that cannot be reached makes the command fail; the print is not dropped silently.
  printer_at(closed_port());
  EXPECT_FALSE(answer("pos_print_shift_report").has_value());
}

}  // namespace
}  // namespace morvika::app
