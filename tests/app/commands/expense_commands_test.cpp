/*
 * Runs the expense commands by name and checks the JSON answer, the error text and the rows left
 * in the expense, cash movement and audit tables. Most tests start from one valid input, change a
 * field or two, and read the tables back as text so that a single comparison covers content and
 * order. The tests share the fixture's clock, database and logged-in staff member, so the order of
 * calls matters: a manager logs in first, and a drawer payment needs an open day before it.
 * Cancelling leaves the expense row in place with its deletion time set, and money that returns to
 * the drawer becomes a new movement beside the original payout.
 */
#include <gtest/gtest.h>

#include "app/commands/till_fixture.hpp"
#include "dispatch/dispatcher.hpp"
#include "dispatch/registry.hpp"

namespace morvika::app {
namespace {

TEST(ExpenseCommands, MetaAnswersTheFixedListsBeforeDispatchReturns) {
  AppContext ctx;
  CommandTable table = build_command_table();
  auto [slot, future] = answer_future();
  ASSERT_TRUE(dispatch_command(table, ctx, CommandCall{"pos_expense_meta", BytesPayload{}, std::move(slot)}));
  // A wait of zero seconds just polls, so it passes when the answer was already set by the time
  // dispatch returned.
  ASSERT_EQ(future.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  auto answer = future.get();
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(to_text(*answer),
            R"([["tedarik","fatura","kira","personel","bakim","vergi","diger"],["nakit","kart","banka","veresiye"]])");
}

class Expenses : public testing::TillFixture {
 protected:
  // Keys in changes overwrite the defaults, so a refusal case starts from an input that is
  // otherwise accepted.
  static Json input(Json changes = Json::object()) {
    Json in{{"supplier", "Metro"}, {"category", "tedarik"}, {"amount_cents", 15000}, {"payment_method", "nakit"}};
    in.update(changes);
    return in;
  }
  static Json drawer(Json changes = Json::object()) {
    // The spaces around the name are deliberate: the answer and the movement note must both show
    // it trimmed, as "Veli".
    Json in = input({{"from_drawer", true}, {"paid_to", " Veli "}});
    in.update(changes);
    return in;
  }
  Json record(Json in) {
    // Moves time on before each call so that two recorded expenses don't share a minute; the day
    // list expected further down has the later one first.
    clock.advance(std::chrono::minutes(1));
    return value("pos_expense_create", Json{{"input", in}});
  }
  std::string create_error(Json in) { return error("pos_expense_create", Json{{"input", in}}); }
  std::string movements() {
    // In SQLite, joining with NULL gives NULL and group_concat skips it, so without the inner
    // COALESCE a movement with no key would vanish from the text. The outer one turns an empty
    // table into an empty string.
    return text(
        "SELECT COALESCE(group_concat(kind || ' ' || amount || ' ' || reason || ' ' || note || ' ' || "
        "COALESCE(idem_uid, 'null') || ' ' || day_session_id, '\n'), '') FROM "
        "(SELECT * FROM cash_movements ORDER BY local_id)");
  }
  std::string audit() {
    return text(
        "SELECT group_concat(ref || '|' || entity_id || '|' || old_value || '|' || new_value || '|' || "
        "COALESCE(reason, 'null') || '|' || COALESCE(approved_by, 'null'), '\n') FROM "
        "(SELECT * FROM pos_audit_log WHERE action = 'expense_cancel' ORDER BY local_id)");
  }
};

TEST_F(Expenses, EveryRefusalComesBeforeAnyWrite) {
  manager();
  open_day();
  struct Case {
    Json changes;
    std::string expect;
  };
  // With a manager logged in and the day open, each case fails for its own change. The VAT bounds
  // sit just outside the allowed range: for an amount of 15000, -1 and 15001 are refused, while
  // the next test records 15000.
  for (const Case& c : std::vector<Case>{
           {{{"supplier", "  "}}, "tedarikçi/firma adı boş olamaz"},
           {{{"category", "Tedarik"}}, "geçersiz kategori: Tedarik"},
           {{{"payment_method", "EFT"}}, "geçersiz ödeme yöntemi: EFT"},
           {{{"amount_cents", 0}}, "tutar pozitif olmalı"},
           {{{"vat_cents", -1}}, "KDV 0 ile toplam tutar arasında olmalı"},
           {{{"vat_cents", 15001}}, "KDV 0 ile toplam tutar arasında olmalı"},
           {{{"from_drawer", true}, {"payment_method", "kart"}}, "kasadan ödeme yalnız nakit için geçerlidir"},
           {{{"from_drawer", true}, {"paid_to", "   "}}, "kasadan para alındıysa parayı alan kişi yazılmalıdır"},
           {{{"business_id", 99}}, "geçersiz işletme: 99"},
       }) {
    EXPECT_EQ(create_error(input(c.changes)), c.expect) << c.changes;
  }
  EXPECT_TRUE(create_error(input({{"amount_cents", 200'000'000'000}})).starts_with("tutar çok büyük"));
  Json missing = input();
  // A blank supplier gets its own message, but a missing key already fails when the input is read,
  // with an error naming the command and argument.
  missing.erase("supplier");
  EXPECT_TRUE(create_error(missing).starts_with("`pos_expense_create` komutunun `input` değeri geçersiz"));
  std::int64_t ali = create("Ali", "1111");
  login(ali, "1111");
  EXPECT_EQ(create_error(input()), "bu işlem için yönetici yetkisi gerekir");
  // Neither count can be negative, so a sum of 0 shows that both tables are empty.
  EXPECT_EQ(count("SELECT (SELECT COUNT(*) FROM expenses) + (SELECT COUNT(*) FROM cash_movements)"), 0);
}

TEST_F(Expenses, ADrawerPaymentBooksItsPayoutOnceForOneKey) {
  std::int64_t mert = manager();
  open_day();
  // Sets the edges together: VAT equal to the whole amount is accepted, the invoice number and key
  // are trimmed, and a note of spaces is stored as null.
  std::string answered = call(
      "pos_expense_create",
      Json{{"input", drawer({{"invoice_no", " F-12 "}, {"vat_cents", 15000}, {"note", "  "}, {"idem_uid", " e-1 "}})}});
  EXPECT_TRUE(answered.starts_with(R"({"local_id":1,"uid":")")) << answered;
  Json e = Json::parse(answered);
  EXPECT_EQ(e["uid"].get<std::string>().size(), 36u);
  Json expected{{"local_id", 1},
                {"uid", e["uid"]},
                {"day_session_id", 1},
                {"business_id", 1},
                {"supplier", "Metro"},
                {"invoice_no", "F-12"},
                {"category", "tedarik"},
                {"amount_cents", 15000},
                {"vat_cents", 15000},
                {"payment_method", "nakit"},
                {"from_drawer", true},
                {"paid_to", "Veli"},
                {"cash_movement_id", 1},
                {"staff_id", mert},
                {"staff_name", "Mert"},
                {"note", nullptr},
                {"created_at", e["created_at"]}};
  EXPECT_EQ(e, expected);
  EXPECT_TRUE(answered.find(R"("from_drawer":true,"paid_to":"Veli","cash_movement_id":1,)") != std::string::npos);
  // The same key returns the first expense unchanged, so the new amount of 99 is ignored and no
  // second payout is booked.
  EXPECT_EQ(record(drawer({{"amount_cents", 99}, {"idem_uid", "e-1"}})), e);
  // Without a key this is a new expense. The blank invoice number drops the " / F-12" part of the
  // note, and 2050 cents are booked as 20.5.
  record(drawer({{"invoice_no", " "}, {"amount_cents", 2050}}));
  EXPECT_EQ(movements(),
            "paid_out 150.0 gider_fatura Metro / F-12 — alan: Veli expense-cash-e-1 1\n"
            "paid_out 20.5 gider_fatura Metro — alan: Veli null 1");
  EXPECT_EQ(count("SELECT COUNT(*) FROM expenses"), 2);
  EXPECT_EQ(text("SELECT idem_uid || ' ' || (updated_at = created_at) FROM expenses WHERE local_id = 1"), "e-1 1");
}

TEST_F(Expenses, WithoutAnOpenDayOnlyPaymentsOutsideTheDrawerAreRecorded) {
  manager();
  EXPECT_EQ(create_error(drawer()), "gün kapalı — kasadan ödeme kaydedilemez");
  // The business is inactive (is_active 0), yet an expense for it is accepted below; the refusal
  // test uses an id that has no row.
  ASSERT_TRUE(
      lock()->run("INSERT INTO businesses(id, name, short_code, color, is_active, updated_at) "
                  "VALUES(2, 'Kafe', 'K', '#123456', 0, '2025-03-01T08:00:00+00:00')"));
  Json e = record(input({{"business_id", 2}, {"payment_method", "banka"}}));
  EXPECT_TRUE(e["day_session_id"].is_null());
  EXPECT_EQ(e["business_id"], 2);
  // The expense belongs to no day session, so the day list stays empty while the range list finds
  // it.
  EXPECT_EQ(value("pos_expense_list_day"), Json::array());
  // Both ends equal the creation time, so the range must include its bounds.
  EXPECT_EQ(value("pos_expense_list_range", Json{{"from", e["created_at"]}, {"to", e["created_at"]}}),
            Json::array({e}));
  EXPECT_EQ(value("pos_expense_list_range", Json{{"day", "2025-03-07"}}), Json::array({e}));
  EXPECT_EQ(value("pos_expense_list_range", Json{{"day", "2025-03-08"}}), Json::array());
  // A range of days holds both end days whole, in the tenant's zone.
  EXPECT_EQ(value("pos_expense_list_range", Json{{"from", "2025-03-07"}, {"to", "2025-03-07"}}), Json::array({e}));
  EXPECT_EQ(value("pos_expense_list_range", Json{{"from", "2025-03-08"}}), Json::array());
  EXPECT_EQ(value("pos_expense_list_range", Json{{"to", "2025-03-06"}}), Json::array());
}

TEST_F(Expenses, CancellingTodaysDrawerExpensePutsTheMoneyBackOnce) {
  manager();
  std::int64_t day = open_day();
  Json e = record(drawer({{"idem_uid", "e-1"}}));
  Json other = record(input({{"category", "fatura"}}));
  EXPECT_EQ(value("pos_expense_list_day"), Json::array({other, e}));

  EXPECT_EQ(call("pos_expense_cancel", Json{{"id", 1}, {"reason", "yanlış"}}), "null");
  // A null flag is accepted like an absent one. This expense was not paid from the drawer, so
  // cancelling it adds no movement.
  EXPECT_EQ(call("pos_expense_cancel", Json{{"id", 2}, {"cashReturnedToday", nullptr}}), "null");
  EXPECT_EQ(error("pos_expense_cancel", Json{{"id", 1}}), "gider bulunamadı: 1");
  // The key of a cancelled expense stays used: sending it again is refused instead of recording a
  // new payout.
  EXPECT_EQ(create_error(drawer({{"idem_uid", "e-1"}})), "gider bulunamadı: 1");
  EXPECT_EQ(value("pos_expense_list_day", Json{{"daySessionId", day}}), Json::array());
  EXPECT_EQ(movements(),
            "paid_out 150.0 gider_fatura Metro — alan: Veli expense-cash-e-1 1\n"
            "paid_in 150.0 diger gider iptali: Metro — yanlış null 1");
  // The fields are uid, id, old amount, what happened to the drawer, reason and approver; the last
  // two read "null" when unset.
  EXPECT_EQ(audit(), e["uid"].get<std::string>() + "|1|150.00|kasa: ters giriş yazıldı|yanlış|null\n" +
                         other["uid"].get<std::string>() + "|2|150.00|kasa: dokunulmadı|null|null");
  EXPECT_EQ(count("SELECT COUNT(*) FROM expenses WHERE deleted_at IS NOT NULL AND updated_at = deleted_at"), 2);
}

TEST_F(Expenses, AClosedDaysExpenseNeedsApprovalAndGoesBackOnlyWhenTheMoneyDid) {
  std::int64_t mert = manager();
  std::int64_t yesterday = open_day();
  record(drawer());
  record(drawer({{"supplier", "Bakkal"}}));
  close_day(yesterday);

  Json returned{{"id", 2}, {"cashReturnedToday", true}};
  // The money can't go back while no day is open, and the refusal must leave the expense
  // uncancelled too, hence the count of 2 that follows.
  EXPECT_EQ(error("pos_expense_cancel", returned), "gun kapali — kasa hareketi eklenemez");
  EXPECT_EQ(count("SELECT COUNT(*) FROM expenses WHERE deleted_at IS NULL"), 2);
  open_day();
  EXPECT_EQ(call("pos_expense_cancel", returned), "null");

  // Moves the start of the manager's login back to the previous day. The cancel just before went
  // through without a PIN; from here on one is required.
  set_meta("active_staff_since", "2025-03-06T01:00:00+00:00");
  EXPECT_EQ(error("pos_expense_cancel", Json{{"id", 1}}),
            "POS_ERR:MANAGER_APPROVAL_REQUIRED:bu işlem için yönetici onayı gerekli");
  EXPECT_EQ(error("pos_expense_cancel", Json{{"id", 1}, {"approverPin", "0000"}}),
            "POS_ERR:WRONG_PIN:yönetici PIN'i hatalı");
  EXPECT_EQ(call("pos_expense_cancel", Json{{"id", 1}, {"approverPin", "9999"}}), "null");

  // Bakkal's money returns in session 2, the day open now, not in the closed session 1. Metro was
  // cancelled without the flag, so its payout has no counterpart.
  EXPECT_EQ(movements(),
            "paid_out 150.0 gider_fatura Metro — alan: Veli null 1\n"
            "paid_out 150.0 gider_fatura Bakkal — alan: Veli null 1\n"
            "paid_in 150.0 diger gider iptali: Bakkal (kapalı günün gideri, para bugün kasaya geri kondu) null 2");
  std::string m = std::to_string(mert);
  // The manager is stored as approver in both rows, whether the cancel passed on the login alone
  // or with the PIN.
  EXPECT_EQ(text("SELECT group_concat(entity_id || '|' || new_value || '|' || approved_by, '\n') FROM "
                 "(SELECT * FROM pos_audit_log WHERE action = 'expense_cancel' ORDER BY local_id)"),
            "2|kasa: ters giriş yazıldı|" + m + "\n1|kasa: dokunulmadı|" + m);
}

TEST_F(Expenses, TheListsNeedTheReportRights) {
  manager();
  std::int64_t ali = create("Ali", "1111");
  value("pos_staff_set_permissions", Json{{"id", ali}, {"canReports", false}});
  login(ali, "1111");
  std::string refused = "Bu işlem için kasiyer izniniz kapalı (gider görüntüleme) — yönetici gerekli";
  EXPECT_EQ(error("pos_expense_list_day"), refused);
  EXPECT_EQ(error("pos_expense_list_range"), refused);
  login(1, "9999");
  // Switches reports off for the whole till, so staff member 1 is refused as well, with a
  // different message from the one for a cashier's missing permission.
  set_meta("cap_reports", "0");
  EXPECT_EQ(error("pos_expense_list_day"), "Bu işlem için yetkiniz yok (rapor kapalı)");
  EXPECT_EQ(error("pos_expense_list_range"), "Bu işlem için yetkiniz yok (rapor kapalı)");
}

}  // namespace
}  // namespace morvika::app
