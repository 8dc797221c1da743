// Refunds driven through the test bridge as the page drives them, on a device shared by a restaurant (A)
// and a dessert counter (T), the till's clock on UTC and the business in Istanbul, cash rounded to 0.50 and
// the fiscal ledger exported to daily files per business. A refund pays back what the sale took, its cash
// rounding included, and no more; it goes back the way the money came in; and it is split over the
// businesses by what each still has to give back. The drawer, the accounts and the files are held against
// sums worked out by hand.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "app/bridge_till.hpp"
#include "util/json.hpp"

namespace morvika {
namespace {

// Kuruş by business id.
using ByBusiness = std::map<std::int64_t, std::int64_t>;

std::int64_t kurus(const Json& lira) {
  return std::llround(lira.get<double>() * 100);
}

class RefundMoneyBack : public testing::BridgeTill {
 protected:
  RefundMoneyBack() {
    dessert = seed_dessert_shop(ledger);
    host("seed/tables", Json::array({Json{{"id", 3}}, Json{{"id", 4}}, Json{{"id", 5}}}));
    at("2026-12-14T18:00");
    log_in(manager, "9999");
    day = open_day().id;
    invoke("pos_shift_open", Json{{"openingFloat", 100}});
  }

  // The prices of the evening, whatever the menu says.
  Json item(const std::string& name) {
    static const std::map<std::string, double> kPrices = {{"Pide", 12.35}, {"Çorba", 14.10},   {"Adana", 100},
                                                          {"Salata", 30},  {"Baklava", 33.20}, {"Mantı", 45.50}};
    return line(name, kPrices.at(name), 1);
  }
  std::int64_t account(const char* name) {
    return invoke("pos_ar_create_account", Json{{"input", {{"name", name}}}})["local_id"].get<std::int64_t>();
  }
  double balance(std::int64_t account_id) {
    for (const Json& a : invoke("pos_ar_list_accounts", Json::object())) {
      if (a["local_id"] == account_id) return a["balance"].get<double>();
    }
    ADD_FAILURE() << "no account " << account_id;
    return -1;
  }

  // What the refunds of the ledger's files take back per business.
  ByBusiness filed_refunds() {
    invoke("pos_fiscal_flush", Json::object());
    ByBusiness out;
    for (const auto& entry : std::filesystem::directory_iterator(ledger)) {
      std::ifstream in(entry.path());
      for (std::string text; std::getline(in, text);) {
        Json event = Json::parse(text);
        if (event["kind"] != "refund") continue;
        const Json& p = event["payload"];
        out[event["business_id"]] +=
            p.contains("business") ? p["business"]["share_kurus"].get<std::int64_t>() : kurus(p["amount"]);
      }
    }
    return out;
  }

  std::filesystem::path ledger = home.home() / "mali";
  std::int64_t dessert = 0;
  std::int64_t day = 0;
};

TEST_F(RefundMoneyBack, AFullRefundPaysBackWhatWasPaidItsCashRoundingIncluded) {
  at("2026-12-14T19:00");
  // 14.10 + 33.20 = 47.30 taken as 47.50.
  const testing::Check up = seat(1, Json::array({item("Çorba"), item("Baklava")}));
  pay(up, "nakit");
  EXPECT_EQ(refund(up.order, "nakit"), "47.50");
  EXPECT_EQ(refund(up.order, "nakit"), "err bu siparis zaten tamamen iade edilmis");
  // 12.35 + 33.20 = 45.55 taken as 45.50: a line, then the rest, never more than the 45.50.
  const testing::Check down = seat(2, Json::array({item("Pide"), item("Baklava")}));
  pay(down, "nakit");
  EXPECT_EQ(refund(down.order, "nakit", "Baklava", 33.20), "33.20");
  EXPECT_EQ(refund(down.order, "nakit"), "12.30");
  // 14.10 taken as 14.00 and kept.
  const testing::Check kept = seat(3, Json::array({item("Çorba")}));
  pay(kept, "nakit");

  // The drawer: 100 + 47.50 + 45.50 + 14.00 in, 47.50 + 33.20 + 12.30 out.
  Json x = invoke("pos_shift_x_report", Json::object());
  EXPECT_EQ(kurus(x["expected_cash"]), 10000 + 4750 + 4550 + 1400 - 4750 - 3320 - 1230);
  // The rounding figure keeps only what was not paid back: the −0.10 of the 14.10 taken as 14.00.
  for (const Json& report :
       {invoke("pos_end_of_day", Json{{"day", "2026-12-14"}}), invoke("pos_day_report", Json{{"daySessionId", day}})}) {
    EXPECT_EQ(kurus(report["cash_rounding_diff"]), -10) << report.dump();
  }

  // A counter order's total holds its rounding: 47.30 sold as 47.50 pays back 47.50.
  at("2026-12-14T20:00");
  Json counter =
      invoke("pos_create_order_counter",
             Json{{"input", {{"payment_method", "nakit"}, {"items", Json::array({item("Çorba"), item("Baklava")})}}}});
  EXPECT_EQ(counter["total"], 47.5);
  EXPECT_EQ(refund(counter["local_id"], "nakit"), "47.50");
  EXPECT_EQ(refund(counter["local_id"], "nakit"), "err bu siparis zaten tamamen iade edilmis");
}

TEST_F(RefundMoneyBack, AFullRefundAfterAPartialOneIsSplitByWhatIsLeftOfEachBusiness) {
  at("2026-12-14T19:00");
  // Pide 12.35 of the restaurant and Baklava 33.20 of the dessert counter, by card.
  const testing::Check check = seat(1, Json::array({item("Pide"), item("Baklava")}));
  pay(check, "kart");
  EXPECT_EQ(refund(check.order, "kart", "Baklava", 33.20), "33.20");
  EXPECT_EQ(refund(check.order, "kart"), "12.35");

  const ByBusiness refunded = {{1, 1235}, {dessert, 3320}};
  ByBusiness breakdown;
  for (const Json& row : invoke("pos_business_breakdown", Json{{"day", "2026-12-14"}}))
    breakdown[row["business_id"]] = row["refund_cents"];
  EXPECT_EQ(breakdown, refunded);
  ByBusiness settled;
  for (const Json& row : invoke("pos_business_settlement", Json{{"day", "2026-12-14"}}))
    settled[row["business_id"]] = row["non_cash_cents"];
  EXPECT_EQ(settled, (ByBusiness{{1, 1235 - 1235}, {dessert, 3320 - 3320}})) << "each sold as much as it gave back";
  EXPECT_EQ(filed_refunds(), refunded);
}

TEST_F(RefundMoneyBack, MoneyGoesBackTheWayItCameIn) {
  const std::int64_t ayse = account("Ayşe");
  const std::int64_t can = account("Can");
  at("2026-12-14T19:00");

  // Closed onto Ayşe's account: 45.55 owed.
  const testing::Check on_account = seat(1, Json::array({item("Pide"), item("Baklava")}));
  pay(on_account, "account", 0, ayse);
  // Closed onto Can's account, reopened and closed in cash: 14.00 in the drawer, Can owes nothing.
  const testing::Check reclosed = seat(2, Json::array({item("Çorba")}));
  pay(reclosed, "account", 0, can);
  invoke("pos_reopen_session", Json{{"sessionId", reclosed.id}, {"reason", "yanlış yöntem"}, {"approverPin", "9999"}});
  pay(reclosed, "nakit");
  // 130, of which Can paid 50 from his account before the guests left without paying the rest.
  const testing::Check lost = seat(3, Json::array({item("Adana"), item("Salata")}));
  invoke("pos_add_session_payment_account", Json{{"sessionId", lost.id}, {"amount", 50}, {"accountId", can}});
  invoke("pos_write_off_session",
         Json{{"sessionId", lost.id}, {"reason", "müşteri ödemeden ayrıldı"}, {"approverPin", "9999"}});
  // 45.55 and a guest's QR order of 20.20, of which 20.00 was paid from the phone: 59.85 due, 60.00 in cash.
  const testing::Check qr = seat(4, Json::array({item("Pide"), item("Baklava"), item("Çorba")}));
  host("seed/qr_table",
       Json{{"table_id", 4},
            {"online_paid", 20},
            {"remote_orders",
             Json::array({Json{
                 {"items", Json::array({Json{{"name_snapshot", "Çay"}, {"qty", 2}, {"unit_price", 10.10}}})}}})}});
  pay(qr, "nakit");
  // 145.50 split: 100 onto Ayşe's account and 45.50 in cash.
  const testing::Check split = seat(5, Json::array({item("Adana"), item("Mantı")}));
  invoke("pos_close_session_split",
         Json{{"sessionId", split.id},
              {"serviceCharge", 0},
              {"splits", Json::array({Json{{"method", "account"}, {"amount", 100}, {"account_id", ayse}},
                                      Json{{"method", "nakit"}, {"amount", 45.50}}})}});
  EXPECT_EQ(balance(ayse), 145.55);
  EXPECT_EQ(balance(can), 50.0);

  const std::string account_only =
      "err cari (veresiye) satış yalnız 'cari iade' yöntemiyle geri alınabilir — nakit/kart/yemek-kartı iadesi kasa "
      "açığı yaratır";
  struct Step {
    const char* what;
    std::int64_t order;
    const char* method;
    const char* item;
    double amount;
    std::string answer;
  } steps[] = {
      {"an account's check is not paid out of the drawer", on_account.order, "nakit", "Baklava", 33.20, account_only},
      {"nor by card", on_account.order, "kart", nullptr, 0, account_only},
      {"it goes back to the account", on_account.order, "account", "Baklava", 33.20, "33.20"},
      {"the rest too", on_account.order, "account", nullptr, 0, "12.35"},
      {"a reversed charge is no account to refund to", reclosed.order, "account", nullptr, 0,
       "err cari hesap bulunamadi — cari iade yapilamaz"},
      {"the cash it was closed in goes back in cash", reclosed.order, "nakit", nullptr, 0, "14.00"},
      {"a written-off check gives back no more than was collected", lost.order, "account", "Adana", 80,
       "err iade tutari kalan tutari asamaz (kalan: 50.00)"},
      {"and not from the drawer, which took none of it", lost.order, "nakit", nullptr, 0, account_only},
      {"what the account paid goes back to it", lost.order, "account", nullptr, 0, "50.00"},
      {"then nothing is left", lost.order, "account", nullptr, 0, "err bu siparis zaten tamamen iade edilmis"},
      {"the guest's QR items and the phone's money stay out of the drawer", qr.order, "nakit", nullptr, 0, "59.80"},
      {"a split check's cash part goes back in cash", split.order, "nakit", nullptr, 0, "45.50"},
      {"and no more of it", split.order, "nakit", "Mantı", 1,
       "err bu yontemle tahsil edilen kisim zaten tamamen iade edilmis"},
      {"its account part to the account", split.order, "account", nullptr, 0, "100.00"},
  };
  at("2026-12-14T21:00");
  for (const Step& s : steps) EXPECT_EQ(refund(s.order, s.method, s.item, s.amount), s.answer) << s.what;

  // Ayşe: 45.55 + 100 charged, 33.20 + 12.35 + 100 given back. Can: 14.10 charged and reversed, 50 charged
  // and given back.
  EXPECT_EQ(balance(ayse), 0.0);
  EXPECT_EQ(balance(can), 0.0);
  // The drawer: 100 + 14.00 + 60.00 + 45.50 in, 14.00 + 59.80 + 45.50 out; the 0.20 of the QR items that the
  // cash paid stays.
  Json x = invoke("pos_shift_x_report", Json::object());
  EXPECT_EQ(kurus(x["expected_cash"]), 10000 + 1400 + 6000 + 4550 - 1400 - 5980 - 4550);
}

// A check paid partly in cash and partly by card took its money through the till: the cashier picks the way a
// refund of it goes back (the dialog opens on cash for it), within what the till took; the check's payments
// then stay as they were while the refund stands.
TEST_F(RefundMoneyBack, ACheckPaidTwoWaysGoesBackThroughTheTillTheWayTheCashierPicks) {
  at("2026-12-14T19:00");
  // Pide 12.35 + Baklava 33.20 = 45.55: 20.00 in cash, 25.55 by card.
  const testing::Check check = seat(1, Json::array({item("Pide"), item("Baklava")}));
  invoke("pos_close_session_split", Json{{"sessionId", check.id},
                                         {"serviceCharge", 0},
                                         {"splits", Json::array({Json{{"method", "nakit"}, {"amount", 20}},
                                                                 Json{{"method", "kart"}, {"amount", 25.55}}})}});
  at("2026-12-14T20:00");
  EXPECT_EQ(invoke("pos_refund_quote", Json{{"orderId", check.order}, {"method", "nakit"}}),
            (Json{{"amount", 45.55}, {"remaining", 45.55}}));
  EXPECT_EQ(refund(check.order, "nakit", "Baklava", 33.20), "33.20") << "more than the cash part, within the till";
  auto reopened = client.Post(
      "/invoke/pos_reopen_session",
      to_text(Json{{"sessionId", check.id}, {"reason", "yanlış yöntem"}, {"approverPin", "9999"}}), "application/json");
  ASSERT_TRUE(reopened);
  EXPECT_EQ(Json::parse(reopened->body)["error"],
            "İade uygulanmış siparişi olan adisyon geri açılamaz (iade, kapanışta alınan paradan ödendi)");
  EXPECT_EQ(refund(check.order, "kart"), "12.35");
  EXPECT_EQ(refund(check.order, "nakit"), "err bu siparis zaten tamamen iade edilmis");

  // The drawer: 100 + 20.00 in, 33.20 out.
  Json x = invoke("pos_shift_x_report", Json::object());
  EXPECT_EQ(kurus(x["expected_cash"]), 10000 + 2000 - 3320);
  EXPECT_EQ(invoke("pos_get_session", Json{{"sessionId", check.id}})["status"], "closed");
}

}  // namespace
}  // namespace morvika
