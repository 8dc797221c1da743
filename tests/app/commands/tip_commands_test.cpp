/*
 * Takes the tip commands from a tip on an open check, through the report and the preview of the
 * shares, to the recorded distribution and its payout from the drawer. Closed checks are inserted
 * directly, while members are created and logged in through the staff commands. Staff ids follow
 * the order of creation from 1, and the expected JSON and SQL depend on that. Commands given no
 * range work on 2025-03-07, the day the inserted checks are settled on.
 */
#include <gtest/gtest.h>

#include "app/command_fixture.hpp"
#include "pos/store/meta.hpp"
#include "support/drawer_fixture.hpp"
#include "support/staff_fixture.hpp"

namespace morvika::app {
namespace {

// Compared as a whole, so the code in the prefix and the wording after it are both fixed by the
// test.
constexpr std::string_view kDayClosed =
    "POS_ERR:DAY_CLOSED:Gün kapalı — bahşiş kasadan ödenecekse önce günü açın (ya da 'kasadan ödenmedi' seçeneğiyle "
    "uygulayın)";

class TipCommands : public testing::CommandFixture {
 protected:
  std::int64_t create(std::string name, std::string pin, std::string role) {
    return value("pos_staff_create", Json{{"name", name}, {"pin", pin}, {"role", role}})["id"].get<std::int64_t>();
  }
  void login(std::int64_t id, std::string pin) { value("pos_staff_login", Json{{"staffId", id}, {"pin", pin}}); }
  // Without a closer the column is NULL, and the report puts such tips under "Bilinmiyor" with a
  // null id. The check is settled on the default day, so it is found without a range.
  void closed_check(std::optional<std::int64_t> closer, double tip, double total) {
    ASSERT_TRUE(
        lock()->run("INSERT INTO sessions(table_id, table_no, status, total, tip, closed_by_staff_id, "
                    "settled_day, opened_at, closed_at) VALUES(1, '4', 'closed', ?1, ?2, ?3, '2025-03-07', "
                    "'2025-03-07T10:00:00+00:00', '2025-03-07T11:00:00+00:00')",
                    total, tip, closer));
  }
  std::int64_t count(std::string_view sql) { return lock()->query_value<std::int64_t>(sql).value().value(); }

  testing::CheapPinHashing cheap;
  // The default range depends on this clock, so it has to stay in place while the test body runs.
  testing::ScopedClock clock{testing::test_instant()};
};

TEST_F(TipCommands, ATipIsSetOnAnOpenCheckThroughTheDispatcher) {
  std::int64_t open = testing::insert_open_check(*lock(), "5");
  // The tip is rounded to cents on the way in, halves up: 12.345 is stored as 12.35.
  EXPECT_EQ(call("pos_set_session_tip", Json{{"sessionId", open}, {"tip", 12.345}}), "null");
  EXPECT_EQ(lock()->query_value<double>("SELECT tip FROM sessions WHERE local_id = ?1", open).value(), 12.35);
  EXPECT_EQ(error("pos_set_session_tip", Json{{"sessionId", open}, {"tip", -0.01}}), "bahşiş negatif/geçersiz olamaz");
  // The update has no WHERE because this store holds a single check. Once it is closed, the same
  // id is reported as no open check found.
  ASSERT_TRUE(lock()->run("UPDATE sessions SET status = 'closed'"));
  EXPECT_EQ(error("pos_set_session_tip", Json{{"sessionId", open}, {"tip", 1}}),
            "açık adisyon bulunamadı: " + std::to_string(open));
}

TEST_F(TipCommands, TheReportDefaultsToTheBusinessDayAndNeedsTheReportRights) {
  std::int64_t mert = create("Mert", "9999", "yonetici");
  closed_check(mert, 8.5, 100);
  closed_check(std::nullopt, 1.25, 100);
  EXPECT_EQ(call("pos_tip_report"),
            R"([{"staff_id":1,"staff_name":"Mert","session_count":1,"tip_total":8.5},)"
            R"({"staff_id":null,"staff_name":"Bilinmiyor","session_count":1,"tip_total":1.25}])");
  // A range without settled checks gives an empty list, not an error.
  EXPECT_EQ(call("pos_tip_report", Json{{"fromDay", "2025-03-08"}}), "[]");
  // A day that cannot be parsed is refused, and the message repeats the value along with the
  // expected form.
  EXPECT_EQ(error("pos_tip_report", Json{{"fromDay", "2025-03-06"}, {"toDay", "yarın"}}),
            "gecersiz gun anahtari: yarın: beklenmeyen karakter (YYYY-AA-GG biçiminde olmalı)");

  login(mert, "9999");
  std::int64_t ali = create("Ali", "1111", "kasiyer");
  // This takes the report right from one cashier. The refusal he gets names that permission and
  // differs from the one below.
  value("pos_staff_set_permissions", Json{{"id", ali}, {"canReports", false}});
  login(ali, "1111");
  EXPECT_EQ(error("pos_tip_report"), "Bu işlem için kasiyer izniniz kapalı (rapor görüntüleme) — yönetici gerekli");
  login(mert, "9999");
  // The capability switch applies to the whole store, so it stops the manager as well, with its
  // own message.
  ASSERT_TRUE(pos::meta_set(*lock(), "cap_reports", "0"));
  EXPECT_EQ(error("pos_tip_report"), "Bu işlem için yetkiniz yok (rapor kapalı)");
}

TEST_F(TipCommands, ThePreviewIsForManagersAndTheApplyRecordsItOnce) {
  std::int64_t mert = create("Mert", "9999", "yonetici");
  login(mert, "9999");
  std::int64_t ali = create("Ali", "1111", "kasiyer");
  closed_check(ali, 100, 300);
  login(ali, "1111");
  // The preview simply refuses a cashier. The apply instead answers with a code asking for a
  // manager's approval, which a PIN sent along can give.
  EXPECT_EQ(error("pos_distribute_tip_pool", Json{{"mode", "esit"}}), "bu işlem için yönetici yetkisi gerekir");
  Json apply{{"mode", "esit"}, {"fromDay", "2025-03-07"}};
  EXPECT_EQ(error("pos_apply_tip_distribution", apply),
            "POS_ERR:MANAGER_APPROVAL_REQUIRED:bu işlem için yönetici onayı gerekli");

  login(mert, "9999");
  Json preview = value("pos_distribute_tip_pool", Json{{"mode", "esit"}});
  // The equal mode splits the pool between both members, although Ali closed the only check: 100
  // becomes 50 and 50.
  EXPECT_EQ(preview, Json::parse(R"([[2,"Ali",50.0],[1,"Mert",50.0]])"));
  ASSERT_TRUE(pos::meta_set(*lock(), "active_staff_since", "2025-03-06T01:00:00+00:00"));  // no longer fresh
  // With the manager's login too old to count as approval, the PIN supplies it, and the audit rows
  // carry Mert's id as approver.
  apply["approverPin"] = "9999";
  // The answer is the number of shares recorded, here 2, which matches the audit rows counted
  // next.
  EXPECT_EQ(value("pos_apply_tip_distribution", apply), Json(preview.size()));
  EXPECT_EQ(count("SELECT COUNT(*) FROM pos_audit_log WHERE action = 'tip_distribution' AND approved_by = 1 AND "
                  "ref = '2025-03-07:2025-03-07:esit'"),
            2);
  // A distribution is known by its from day, to day and mode. The request gave only fromDay, and
  // the end of the range was filled in with the default day.
  EXPECT_EQ(error("pos_apply_tip_distribution", apply),
            "bu tarih araligi (2025-03-07:2025-03-07:esit) icin bahsis dagitimi zaten uygulanmis");
}

TEST_F(TipCommands, ADrawerPayoutWithoutAnOpenDayWritesNothing) {
  closed_check(std::nullopt, 20, 100);
  Json apply{{"mode", "ciro"}, {"paidFromDrawer", true}};
  EXPECT_EQ(error("pos_apply_tip_distribution", apply), kDayClosed);
  // Counts cannot be negative, so a sum of 0 proves both tables empty: the refusal left neither an
  // audit row nor a cash movement.
  EXPECT_EQ(count("SELECT COUNT(*) FROM pos_audit_log") + count("SELECT COUNT(*) FROM cash_movements"), 0);

  testing::open_day_row(*lock(), "2025-03-07T06:00:00+00:00");
  // The same request now passes, so the refused attempt did not mark the day as distributed.
  EXPECT_EQ(value("pos_apply_tip_distribution", apply), Json(1));
  EXPECT_EQ(count("SELECT COUNT(*) FROM cash_movements WHERE kind = 'paid_out' AND amount = 20"), 1);
  // Neither attempt puts anything in the sync queue.
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_queue"), 0);
}

// The page may ask again in the other mode or over a range that holds the day: the drawer pays the day's tips
// once, and the refusal names the distribution that paid them.
TEST_F(TipCommands, ADaysTipsLeaveTheDrawerOnceWhateverTheModeOrRange) {
  std::int64_t mert = create("Mert", "9999", "yonetici");
  login(mert, "9999");
  closed_check(mert, 65, 300);
  testing::open_day_row(*lock(), "2025-03-07T06:00:00+00:00");
  // Mert is the one member, so there is a single share, and it takes the whole 65 from the drawer.
  EXPECT_EQ(value("pos_apply_tip_distribution", Json{{"mode", "esit"}, {"paidFromDrawer", true}}), Json(1));
  const std::string paid = "bu tarih araligi (2025-03-07:2025-03-07:esit) icin bahsis dagitimi zaten uygulanmis";
  // The three repeats change the mode, extend the range past the day, and start it a day earlier
  // without a drawer payout. Each range still holds the paid day, so the refusal names the first
  // distribution, not the one asked for.
  for (const Json& again :
       {Json{{"mode", "ciro"}, {"paidFromDrawer", true}},
        Json{{"mode", "esit"}, {"fromDay", "2025-03-07"}, {"toDay", "2025-03-08"}, {"paidFromDrawer", true}},
        Json{{"mode", "ciro"}, {"fromDay", "2025-03-06"}, {"toDay", "2025-03-07"}}}) {
    EXPECT_EQ(error("pos_apply_tip_distribution", again), paid) << again;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM cash_movements WHERE reason = 'tip_distribution' AND amount = 65"), 1);
  // Counting without a filter also rules out a second payout booked under another reason or
  // amount.
  EXPECT_EQ(count("SELECT COUNT(*) FROM cash_movements"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM pos_audit_log WHERE action = 'tip_distribution'"), 1);
}

}  // namespace
}  // namespace morvika::app
