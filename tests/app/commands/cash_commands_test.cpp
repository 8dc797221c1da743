/*
 * Drives the till's cash movement and cash drawer commands by name with JSON arguments, and
 * compares their answers, down to the exact Turkish text, with the rows they leave in the
 * database. The fixture's helpers build the state: a day is opened, a manager or cashier logs in,
 * and rights are switched for the whole till in its meta or for one staff member. The order of
 * steps matters, since local ids, the open day and the active cashier all follow from earlier
 * steps of the same test. Drawer tests point the printer at a listener or at a closed port, so
 * that an opening succeeds or fails.
 */
#include <gtest/gtest.h>

#include "app/commands/till_fixture.hpp"
#include "support/log_capture.hpp"

namespace morvika::app {
namespace {

using testing::closed_port;
using testing::TcpPrinterListener;
using Bytes = std::vector<std::uint8_t>;

class CashCommands : public testing::TillFixture {
 protected:
  // The three required fields overwrite whatever extra holds, so extra is meant for optional ones
  // such as note or idemUid. The result is the movement's local id, which for a repeated idemUid
  // is the id of the earlier row.
  std::int64_t add(std::string kind, double amount, std::string reason, Json extra = Json::object()) {
    extra["kind"] = kind;
    extra["amount"] = amount;
    extra["reason"] = reason;
    return value("pos_cash_movement_add", extra).get<std::int64_t>();
  }
  // Against a paid_out movement these arguments change kind, amount, reason and note together, so
  // an accepted edit shows in each of those columns of row(). The third decimal is rounded on the
  // way in: 7.255 is stored as 7.26.
  Json edit_args(std::int64_t id, std::string edit_reason = "yanlış tutar") {
    return Json{{"localId", id},     {"kind", "paid_in"},  {"amount", 7.255},
                {"reason", "diger"}, {"note", "düzeltme"}, {"editReason", edit_reason}};
  }
  std::string row(std::int64_t id) {
    // In SQL, joining text with NULL yields NULL, so one empty column would blank the whole line
    // without COALESCE. created_at has to stay last, because the audit test cuts it off after the
    // last space.
    return text(
        "SELECT kind || ' ' || amount || ' ' || reason || ' ' || COALESCE(note, 'null') || ' ' || "
        "COALESCE(staff_id, 'null') || ' ' || created_at FROM cash_movements WHERE local_id = " +
        std::to_string(id));
  }
  // A cash expense of 15000 cents (150.00) taken from the drawer also books a cash movement. The
  // answer carries both ids: local_id, needed to cancel the expense, and cash_movement_id, the
  // movement tied to it.
  Json drawer_expense() {
    return value("pos_expense_create", Json{{"input",
                                             {{"supplier", "Metro"},
                                              {"category", "tedarik"},
                                              {"amount_cents", 15000},
                                              {"payment_method", "nakit"},
                                              {"from_drawer", true},
                                              {"paid_to", "Veli"}}}});
  }
};

TEST_F(CashCommands, AmountsAreCheckedFirstAndStoredInKurus) {
  open_day();
  struct Case {
    std::string kind;
    double amount;
    std::string expect;  // the error, or the stored amount
  };
  // The limits hold for the amount after rounding to two decimals: 0.004 becomes 0.00 and is not
  // positive, and 999'999.996 becomes 1'000'000.00 and is too large. 1.005 must give 1.01,
  // although 1.005 * 100 is 100.49999999999999 in doubles, so a plain multiply and round would
  // store 1.00. PAID_OUT with -5 reports the amount, so the kind is judged later.
  for (const Case& c : std::vector<Case>{
           {"paid_in", 0, "tutar pozitif olmali"},
           {"PAID_OUT", -5, "tutar pozitif olmali"},
           {"paid_in", 0.004, "tutar pozitif olmali"},
           {"paid_in", 1'000'000, "kasa hareketi tutarı çok büyük (en fazla 1.000.000 TL)"},
           {"paid_in", 999'999.996, "kasa hareketi tutarı çok büyük (en fazla 1.000.000 TL)"},
           {"paid_in", 5e12, "kasa hareketi tutarı çok büyük (en fazla 1.000.000 TL)"},
           {"paid_in", 999'999.99, "999999.99"},
           {"paid_in", 1.005, "1.01"},
       }) {
    auto got = answer("pos_cash_movement_add", Json{{"kind", c.kind}, {"amount", c.amount}, {"reason", "diger"}});
    // The command answers with the id alone, so the stored amount is read back from the row. On
    // failure the error takes its place, which lets one comparison serve both outcomes.
    std::string seen = got ? text("SELECT amount FROM cash_movements WHERE local_id = " + to_text(*got)) : got.error();
    EXPECT_EQ(seen, c.expect) << c.amount;
  }
}

TEST_F(CashCommands, TakingMoneyOutNeedsTheVoidRightAndKindsAndReasonsMatchExactly) {
  open_day();
  set_meta("cap_void", "0");
  EXPECT_EQ(error("pos_cash_movement_add", Json{{"kind", "paid_out"}, {"amount", 5}, {"reason", "yok"}}),
            "Bu işlem için yetkiniz yok (iade/iptal kapalı)");
  // The till's right is still off here, yet the error names the kind: the kind is judged before
  // the right, and upper case does not match.
  EXPECT_EQ(error("pos_cash_movement_add", Json{{"kind", "PAID_OUT"}, {"amount", 5}, {"reason", "diger"}}),
            "gecersiz hareket tipi: PAID_OUT");
  // Paying in goes through with the void right off, since only paid_out depends on it.
  add("paid_in", 5, "kasa_takviye");
  set_meta("cap_void", "1");
  // The reason accepted above for paid_in is refused for paid_out: each kind has its own set of
  // reasons.
  EXPECT_EQ(error("pos_cash_movement_add", Json{{"kind", "paid_out"}, {"amount", 5}, {"reason", "kasa_takviye"}}),
            "gecersiz gerekce: 'kasa_takviye'");
  add("paid_out", 5, "diger");

  manager();
  std::int64_t ali = create("Ali", "1111");
  // The till's right is on again by now, so the refusal below comes from Ali's own permission and
  // has a different message.
  value("pos_staff_set_permissions", Json{{"id", ali}, {"canVoid", false}});
  login(ali, "1111");
  EXPECT_EQ(error("pos_cash_movement_add", Json{{"kind", "paid_out"}, {"amount", 5}, {"reason", "diger"}}),
            "Bu işlem için kasiyer izniniz kapalı (iade/iptal) — yönetici gerekli");
  add("paid_in", 5, "iade_gelir");
  // Only the three add() calls left a row; none of the refused commands did.
  EXPECT_EQ(count("SELECT COUNT(*) FROM cash_movements"), 3);
}

TEST_F(CashCommands, ARepeatedKeyAnswersTheFirstMovementEvenAfterTheDayClosed) {
  EXPECT_EQ(call("pos_cash_movements"), "[]");
  EXPECT_EQ(error("pos_cash_movement_add", Json{{"kind", "paid_in"}, {"amount", 5}, {"reason", "diger"}}),
            "gun kapali — kasa hareketi eklenemez");
  std::int64_t day = open_day();
  std::int64_t first = add("paid_in", 5, "diger", {{"idemUid", " k-1 "}});
  close_day(day);
  // The key is looked up before the day is checked, so a retry after closing still gets its first
  // answer. Kind and amount differ here and are ignored: the key alone decides, and it matches "
  // k-1 " because keys are trimmed.
  EXPECT_EQ(add("paid_out", 9, "diger", {{"idemUid", "k-1"}}), first);

  open_day();
  // A key of blanks counts as no key and is stored as NULL. Otherwise the second movement would be
  // taken for a repeat of the first and get its id.
  std::int64_t a = add("paid_in", 1, "diger", {{"idemUid", "  "}});
  std::int64_t b = add("paid_in", 1, "diger", {{"idemUid", "  "}});
  EXPECT_NE(a, b);
  EXPECT_EQ(count("SELECT COUNT(*) FROM cash_movements WHERE idem_uid IS NULL"), 2);
  EXPECT_EQ(text("SELECT idem_uid FROM cash_movements WHERE local_id = " + std::to_string(first)), "k-1");
}

TEST_F(CashCommands, ListsTheOpenDaysMovementsNewestFirstWithTheCashier) {
  open_day();
  // Added before anyone logs in, so this movement is listed with a null staff_id and an empty
  // staff_name.
  add("paid_in", 5, "diger");
  manager();
  add("paid_out", 2.5, "kasa_transfer", {{"note", " kasa 2 "}});
  std::string listed = call("pos_cash_movements");
  // The raw text is compared, which also fixes the order of the fields and 5.0 for a whole amount.
  // Both expected pieces stop at created_at, whose value depends on when the test runs. The note
  // keeps its outer blanks.
  EXPECT_TRUE(listed.starts_with(R"([{"local_id":2,"kind":"paid_out","amount":2.5,"reason":"kasa_transfer",)"
                                 R"("note":" kasa 2 ","staff_id":1,"staff_name":"Mert","created_at":")"))
      << listed;
  EXPECT_NE(listed.find(R"({"local_id":1,"kind":"paid_in","amount":5.0,"reason":"diger","note":null,)"
                        R"("staff_id":null,"staff_name":"","created_at":")"),
            std::string::npos)
      << listed;
}

TEST_F(CashCommands, EditAndDeleteRefuseInTheirOrder) {
  manager();
  std::int64_t yesterday = open_day();
  std::int64_t old = add("paid_out", 10, "diger");
  close_day(yesterday);
  open_day();
  std::int64_t today = add("paid_in", 5, "kasa_takviye");
  ASSERT_TRUE(
      lock()->run("INSERT INTO cash_movements(kind, amount, reason, day_session_id, created_at) "
                  "VALUES('paid_out', 3, 'cross_day_refund', 2, '2025-03-07T11:00:00+00:00')"));
  // The row id has to be read before drawer_expense() inserts further rows, or it would no longer
  // be that of the special movement.
  std::int64_t special = lock()->last_insert_rowid();
  Json expense = drawer_expense();
  std::int64_t linked = expense["cash_movement_id"].get<std::int64_t>();

  // Movement 99 does not exist, yet the blank justification is what gets reported: it is checked
  // before the movement is looked up.
  EXPECT_EQ(error("pos_cash_movement_edit", edit_args(99, "  ")), "düzeltme gerekçesi zorunlu");
  EXPECT_EQ(error("pos_cash_movement_delete", Json{{"localId", 99}, {"deleteReason", " "}}), "silme gerekçesi zorunlu");
  std::string linked_text =
      "POS_ERR:EXPENSE_LINKED:Bu kasa çıkışı bir gider kaydına bağlı (gider #1) — buradan düzenlenemez/silinemez; "
      "Gider sayfasından iptal edin (kasa da geri alınır)";
  for (auto [id, expect] : std::vector<std::pair<std::int64_t, std::string>>{
           {99, "kasa hareketi bulunamadı (#99)"},
           {old,
            "yalnız BUGÜNÜN açık gününe ait kasa hareketleri düzenlenebilir/silinebilir — kapalı bir günün hareketi "
            "dondurulmuştur (Z-raporuyla uyuşmazlık riski)"},
           {special,
            "'cross_day_refund' özel bir düzeltme kaydıdır (cross-gün düzeltme/iade) — bu ekrandan "
            "düzenlenemez/silinemez; kendi düzeltme akışını kullanın"},
           {linked, linked_text},
       }) {
    EXPECT_EQ(error("pos_cash_movement_edit", edit_args(id)), expect);
    EXPECT_EQ(error("pos_cash_movement_delete", Json{{"localId", id}, {"deleteReason", "x"}}), expect);
  }
  // Cancelling the expense lifts the block, and the same edit that was refused in the loop now
  // goes through.
  value("pos_expense_cancel", Json{{"id", expense["local_id"]}});
  EXPECT_EQ(call("pos_cash_movement_edit", edit_args(linked)), "null");

  std::int64_t ali = create("Ali", "1111");
  login(ali, "1111");
  EXPECT_EQ(error("pos_cash_movement_edit", edit_args(today)), "bu işlem için yönetici yetkisi gerekir");
  login(1, "9999");
  // This is the second day session, opened after yesterday's was closed. With no day open, even
  // the manager is refused.
  close_day(2);
  EXPECT_EQ(error("pos_cash_movement_edit", edit_args(today)), "gün kapalı — kasa hareketi düzenlenemez");
  // The single row comes from the edit after the expense was cancelled; the refused edits and
  // deletes left no audit row.
  EXPECT_EQ(count("SELECT COUNT(*) FROM pos_audit_log WHERE action LIKE 'cash_movement_%'"), 1);
}

TEST_F(CashCommands, AChangeIsAuditedWithItsJustificationAndNeverWithoutIt) {
  std::int64_t mert = manager();
  open_day();
  std::int64_t id = add("paid_out", 12.5, "kasa_transfer");
  std::string before = row(id);
  std::string created_at = before.substr(before.rfind(' ') + 1);

  // With audit rows refused, edit and delete must fail as a whole. Comparing the complete row
  // afterwards shows that no column was changed without its audit record.
  refuse_audit_rows();
  std::string refused = error("pos_cash_movement_edit", edit_args(id));
  EXPECT_TRUE(refused.starts_with("cash_movement_edit audit_log yazılamadı: ")) << refused;
  EXPECT_EQ(row(id), before);
  refused = error("pos_cash_movement_delete", Json{{"localId", id}, {"deleteReason", "fazla"}});
  EXPECT_TRUE(refused.starts_with("cash_movement_delete audit_log yazılamadı: ")) << refused;
  EXPECT_EQ(row(id), before);
  allow_audit_rows();

  EXPECT_EQ(call("pos_cash_movement_edit", edit_args(id, " yanlış tutar ")), "null");
  // The edit keeps the staff id and creation time of the movement and changes the other columns.
  EXPECT_EQ(row(id), "paid_in 7.26 diger düzeltme " + std::to_string(mert) + " " + created_at);
  EXPECT_EQ(call("pos_cash_movement_delete", Json{{"localId", id}, {"deleteReason", " fazla "}}), "null");
  EXPECT_EQ(count("SELECT COUNT(*) FROM cash_movements"), 0);
  // The inner query sorts by local_id so that group_concat meets the edit before the delete.
  // new_value needs COALESCE because a deletion has none.
  std::string audit_sql =
      "SELECT group_concat(action || '|' || entity_id || '|' || old_value || '|' || COALESCE(new_value, 'null') || "
      "'|' || reason || '|' || approved_by, '\n') FROM (SELECT * FROM pos_audit_log ORDER BY local_id)";
  std::string m = std::to_string(mert);
  // The sign in the audit text comes from the kind: 12.5 paid out reads -12.50, and 7.26 paid in
  // reads +7.26. A dash stands for the missing note, and the justifications are stored without
  // their outer blanks.
  EXPECT_EQ(text(audit_sql),
            "cash_movement_edit|1|-12.50 TL · kasa_transfer · —|+7.26 TL · diger · düzeltme|yanlış tutar|" + m +
                "\ncash_movement_delete|1|+7.26 TL · diger · düzeltme|null|fazla|" + m);
}

TEST_F(CashCommands, ThePlainOpeningOnlyKicksTheDrawer) {
  TcpPrinterListener printer;
  printer_at(printer.port());
  EXPECT_EQ(call("pos_open_drawer"), "null");
  EXPECT_EQ(printer.connections(1).at(0), (Bytes{0x1B, 0x70, 0x00, 0x19, 0xFA}));
  printer_at(closed_port());
  // The plain command reports an unreachable printer as an error, and neither outcome is recorded
  // in drawer_events or the audit log.
  EXPECT_FALSE(answer("pos_open_drawer").has_value());
  EXPECT_EQ(count("SELECT (SELECT COUNT(*) FROM drawer_events) + (SELECT COUNT(*) FROM pos_audit_log)"), 0);
}

TEST_F(CashCommands, AManualOpeningNeedsAKnownReasonTheRightAndAnOpenDay) {
  TcpPrinterListener printer;
  printer_at(printer.port());
  EXPECT_EQ(error("pos_open_drawer_manual", Json{{"reason", "kontrol"}}), "gun kapali — cekmece acilisi kaydedilemez");
  open_day();
  // Reasons are matched by exact case, but blanks around them are dropped first, so " kontrol "
  // passes below.
  for (std::string_view refused : {"KONTROL", "yanlis_giris", ""}) {
    EXPECT_EQ(error("pos_open_drawer_manual", Json{{"reason", refused}}),
              "gecersiz cekmece acma gerekcesi: '" + std::string(refused) + "'");
  }
  EXPECT_EQ(call("pos_open_drawer_manual", Json{{"reason", " kontrol "}}), "null");
  EXPECT_EQ(call("pos_open_drawer_manual", Json{{"reason", "bozuk_para"}, {"note", ""}}), "null");
  // A note left out is stored as NULL, while an empty one stays empty text, hence the two equals
  // signs after bozuk_para.
  EXPECT_EQ(text("SELECT group_concat(reason || '=' || COALESCE(note, 'null') || '=' || COALESCE(staff_id, 'null') "
                 "|| '=' || day_session_id, ',') FROM drawer_events"),
            "kontrol=null=null=1,bozuk_para==null=1");
  EXPECT_EQ(text("SELECT group_concat(entity_id || ':' || reason, ',') FROM pos_audit_log "
                 "WHERE action = 'drawer_open_manual'"),
            "1:çekmece elle açıldı: kontrol,2:çekmece elle açıldı: bozuk_para");

  std::int64_t mert = manager();
  std::int64_t ali = create("Ali", "1111");
  constexpr std::string_view kNoRight =
      "bu islem icin yetkiniz yok (cekmeceyi elle acma iade/iptal iznine veya yoneticiye bagli)";
  // The right is the member's: a cashier whose own right to void is off opens no drawer, nor does a locked till.
  value("pos_staff_set_permissions", Json{{"id", ali}, {"canVoid", false}});
  login(ali, "1111");
  EXPECT_EQ(error("pos_open_drawer_manual", Json{{"reason", "bozuk_para"}}), kNoRight);
  call("pos_staff_lock");
  EXPECT_EQ(error("pos_open_drawer_manual", Json{{"reason", "bozuk_para"}}),
            "POS_ERR:LOGIN_REQUIRED:Önce kasiyer girişi yapın (aktif kasiyer yok)");
  EXPECT_EQ(count("SELECT COUNT(*) FROM drawer_events"), 2);
  login(mert, "9999");
  // Ali's own right is back and the till's is now off: either one being off is enough to refuse a
  // cashier. The manager further down opens the drawer regardless.
  value("pos_staff_set_permissions", Json{{"id", ali}, {"canVoid", true}});
  set_meta("cap_void", "0");
  login(ali, "1111");
  EXPECT_EQ(error("pos_open_drawer_manual", Json{{"reason", "diger"}}), kNoRight);
  login(mert, "9999");
  EXPECT_EQ(call("pos_open_drawer_manual", Json{{"reason", "diger"}}), "null");
  EXPECT_EQ(printer.connections(3).size(), 3u);
}

// Unlike an edit or a delete, an opening is not undone when its audit row fails: the command
// succeeds, the drawer_events row stays and the failure goes to the log.
TEST_F(CashCommands, AnOpeningWhoseAuditRowFailsStandsWithAWarning) {
  TcpPrinterListener printer;
  printer_at(printer.port());
  open_day();
  refuse_audit_rows();
  testing::ScopedLogCapture logs;
  EXPECT_EQ(call("pos_open_drawer_manual", Json{{"reason", "kontrol"}}), "null");
  EXPECT_EQ(logs.count_containing("drawer_open_manual audit_log yazılamadı: "), 1u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM drawer_events"), 1);
}

TEST_F(CashCommands, TheFifthOpeningOfTheDayWarnsOnceAndAgainAfterItWasTakenBack) {
  TcpPrinterListener printer;
  printer_at(printer.port());
  manager();
  open_day();
  auto alerts = [&] { return count("SELECT COUNT(*) FROM sync_queue WHERE operation = 'pos.audit_alert'"); };
  for (int i = 1; i <= 4; ++i) value("pos_open_drawer_manual", Json{{"reason", "para_ustu"}});
  EXPECT_EQ(alerts(), 0);

  printer_at(closed_port());
  // The fifth opening is recorded, then taken back when the printer cannot be reached. Only its
  // drawer_events row goes, leaving 4; its audit row and the alert it raised remain.
  std::string failed = error("pos_open_drawer_manual", Json{{"reason", "para_ustu"}});
  EXPECT_TRUE(failed.starts_with("Çekmece açılamadı (no-sale kaydı geri alındı): ")) << failed;
  EXPECT_EQ(count("SELECT COUNT(*) FROM drawer_events"), 4);
  EXPECT_EQ(count("SELECT COUNT(*) FROM pos_audit_log WHERE action = 'drawer_open_manual'"), 5);
  EXPECT_EQ(alerts(), 1);

  printer_at(printer.port());
  // With the failed one taken back, this is the fifth opening again and raises a second alert. The
  // sixth after it raises none, so the alert belongs to reaching five, not to being above it.
  value("pos_open_drawer_manual", Json{{"reason", "para_ustu"}});
  EXPECT_EQ(alerts(), 2);
  value("pos_open_drawer_manual", Json{{"reason", "para_ustu"}});
  EXPECT_EQ(alerts(), 2);

  Json payload = Json::parse(text("SELECT payload_json FROM sync_queue ORDER BY id DESC LIMIT 1"));
  EXPECT_EQ(payload["count"], 5);
  EXPECT_EQ(payload["kind"], "no_sale");
  EXPECT_EQ(payload["staff_name"], "Mert");
  EXPECT_EQ(payload["idempotency_key"], text("SELECT idempotency_key FROM sync_queue ORDER BY id DESC LIMIT 1"));
  EXPECT_EQ(text("SELECT entity_type || ' ' || entity_local_id FROM sync_queue LIMIT 1"), "audit_alert 0");
  // Two alerts with the same count still carry different keys, so the second cannot pass for a
  // repeat of the first.
  EXPECT_EQ(count("SELECT COUNT(DISTINCT idempotency_key) FROM sync_queue"), 2);
}

TEST_F(CashCommands, TheNoSaleReportCountsTheOpenDaysOpeningsByCashierAndReason) {
  EXPECT_EQ(error("pos_drawer_no_sale_report"), "gün kapalı");
  std::int64_t day = open_day();
  EXPECT_EQ(call("pos_drawer_no_sale_report"), R"({"total":0,"by_staff":[],"by_reason":[]})");

  // Names 3 and 7 both read "Ali" once trimmed, and 9 is blank, so the report has to tell them
  // apart by id.
  ASSERT_TRUE(
      lock()->run("INSERT INTO staff(id, name, pin_hash, role, is_active, created_at) VALUES "
                  "(3, ' Ali ', 'x', 'kasiyer', 1, '2025-03-01T08:00:00+00:00'), "
                  "(7, 'Ali', 'x', 'kasiyer', 1, '2025-03-01T08:00:00+00:00'), "
                  "(9, '  ', 'x', 'kasiyer', 1, '2025-03-01T08:00:00+00:00')"));
  for (auto [staff, reason] : std::vector<std::pair<std::optional<std::int64_t>, std::string>>{
           {3, "kontrol"}, {3, "kontrol"}, {7, "diger"}, {9, "diger"}, {std::nullopt, "bozuk_para"}}) {
    ASSERT_TRUE(
        lock()->run("INSERT INTO drawer_events(reason, staff_id, day_session_id, created_at) "
                    "VALUES(?1, ?2, ?3, '2025-03-07T09:00:00+00:00')",
                    reason, staff, day));
  }
  // This event belongs to another day session and must not be counted: the total stays 5 and Ali
  // #3 stays at 2.
  ASSERT_TRUE(
      lock()->run("INSERT INTO drawer_events(reason, staff_id, day_session_id, created_at) "
                  "VALUES('kontrol', 3, ?1, '2025-03-06T09:00:00+00:00')",
                  day + 1));
  // Rows are sorted by count, highest first, and ties by label. The event without staff shares
  // "(isimsiz)" with staff 9 but has no id to add. The raw strings need the delimiter j because
  // the text itself contains a closing parenthesis followed by a quote, which would end a plain
  // one.
  EXPECT_EQ(call("pos_drawer_no_sale_report"),
            R"j({"total":5,"by_staff":[{"label":"Ali #3","count":2},{"label":"(isimsiz)","count":1},)j"
            R"j({"label":"(isimsiz) #9","count":1},{"label":"Ali #7","count":1}],)j"
            R"j("by_reason":[{"label":"diger","count":2},{"label":"kontrol","count":2},)j"
            R"j({"label":"bozuk_para","count":1}]})j");

  ASSERT_TRUE(lock()->run("UPDATE staff SET can_reports = 0 WHERE id = 7"));
  // These staff rows were inserted directly with a placeholder PIN hash, so the active cashier is
  // set in the meta instead of by a login.
  set_meta("active_staff_id", "7");
  EXPECT_EQ(error("pos_drawer_no_sale_report"),
            "Bu işlem için kasiyer izniniz kapalı (rapor görüntüleme) — yönetici gerekli");
  set_meta("active_staff_id", "3");
  // Staff 3 kept the right to reports, so this refusal comes from the till's own switch.
  set_meta("cap_reports", "0");
  EXPECT_EQ(error("pos_drawer_no_sale_report"), "Bu işlem için yetkiniz yok (rapor kapalı)");
}

}  // namespace
}  // namespace morvika::app
