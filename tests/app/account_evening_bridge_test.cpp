// An evening of checks paid every way a restaurant with customer accounts ("cari") takes money, driven through
// the test bridge as the page drives it (the till's clock on UTC, the business in Istanbul): a guest's QR order
// paid online from the phone, a check closed onto an account, one split between an account and cash, one partly
// paid from an account before its close and reopened, one closed onto an account and reopened to cash, one
// written off. Each is then refunded every way the refund dialog offers; the refunds the money's way in does
// not allow are refused. Every account balance, the drawer and the Z are held against a count made by hand.
#include <string>

#include "app/bridge_till.hpp"

namespace morvika {
namespace {

using testing::cents;
using testing::Check;
using testing::OpenedDay;
using testing::PrintedLines;

class AccountEvening : public testing::BridgeTill {
 protected:
  AccountEvening() {
    host("seed/tables", Json::array({Json{{"id", 3}}, Json{{"id", 4}}, Json{{"id", 5}}, Json{{"id", 6}}}));
  }

  std::int64_t account(const char* name) {
    return invoke("pos_ar_create_account", Json{{"input", {{"name", name}}}})["local_id"].get<std::int64_t>();
  }
  std::int64_t balance(std::int64_t account_id) {
    for (const Json& a : invoke("pos_ar_list_accounts", Json::object())) {
      if (a["local_id"] == account_id) return cents(a["balance"].get<double>());
    }
    ADD_FAILURE() << "no account " << account_id;
    return -1;
  }
  void reopen(const Check& c) {
    invoke("pos_reopen_session", Json{{"sessionId", c.id}, {"reason", "yanlış yöntem"}, {"approverPin", "9999"}});
  }
  void paid_from_account(const Check& c, double amount, std::int64_t account_id) {
    invoke("pos_add_session_payment_account", Json{{"sessionId", c.id}, {"amount", amount}, {"accountId", account_id}});
  }
};

TEST_F(AccountEvening, EveryRefundGoesBackTheWayTheMoneyCameInAndTheZHoldsTheHandCount) {
  at("2026-12-14T17:50");
  log_in(manager, "9999");
  const std::int64_t kaya = account("Kaya İnşaat");
  const std::int64_t can = account("Can Bey");
  OpenedDay day = open_day();
  invoke("pos_shift_open", Json{{"openingFloat", 100}});

  // QR: Adana 100 + Ayran 40 rung up here, and a guest's QR order of 2 Künefe at 35.00 = 70.00, 50.00 of it paid
  // from the phone: 210.00 on the check, 160.00 due and taken in cash.
  at("2026-12-14T19:00");
  const Check qr = seat(1, Json::array({line("Adana", 100, 1), line("Ayran", 40, 1)}));
  host("seed/qr_table",
       Json{{"table_id", 1},
            {"online_paid", 50},
            {"remote_orders",
             Json::array({Json{
                 {"items", Json::array({Json{{"name_snapshot", "Künefe"}, {"qty", 2}, {"unit_price", 35}}})}}})}});
  pay(qr, "nakit");

  // ON ACCOUNT: Lahmacun 80 + Ayran 40 = 120.00 closed onto Kaya.
  at("2026-12-14T19:30");
  const Check on_account = seat(2, Json::array({line("Lahmacun", 80, 1), line("Ayran", 40, 1)}));
  pay(on_account, "account", 0, kaya);

  // SPLIT: Adana 100 + Künefe 50 = 150.00, 100.00 onto Can and 50.00 in cash.
  at("2026-12-14T20:00");
  const Check split = seat(3, Json::array({line("Adana", 100, 1), line("Künefe", 50, 1)}));
  invoke("pos_close_session_split",
         Json{{"sessionId", split.id},
              {"serviceCharge", 0},
              {"splits", Json::array({Json{{"method", "account"}, {"amount", 100}, {"account_id", can}},
                                      Json{{"method", "nakit"}, {"amount", 50}}})}});

  // PREPAID: Pide 170 + 2 Çay at 15 = 200.00; Kaya pays 50.00 from the account before the close, the rest,
  // 150.00, is taken in cash. Reopened, the cash goes back and the 150.00 is taken by card; the 50.00 Kaya
  // paid stays paid.
  at("2026-12-14T20:30");
  const Check prepaid = seat(4, Json::array({line("Pide", 170, 1), line("Çay", 15, 2)}));
  paid_from_account(prepaid, 50, kaya);
  pay(prepaid, "nakit");
  EXPECT_EQ(balance(kaya), cents(120 + 50));
  // The drawer: 100 + 160 (QR) + 50 (split) + 150 (prepaid).
  EXPECT_EQ(cents(invoke("pos_shift_x_report", Json::object())["expected_cash"].get<double>()),
            cents(100 + 160 + 50 + 150));
  at("2026-12-14T20:40");
  reopen(prepaid);
  Json owed = invoke("pos_session_payment_status", Json{{"sessionId", prepaid.id}});
  EXPECT_EQ(cents(owed["prepaid"].get<double>()), cents(50)) << owed.dump();
  EXPECT_EQ(cents(owed["remaining"].get<double>()), cents(200 - 50)) << owed.dump();
  EXPECT_EQ(balance(kaya), cents(120 + 50)) << "the reopen undid the close, not what the account paid before it";
  EXPECT_EQ(cents(invoke("pos_shift_x_report", Json::object())["expected_cash"].get<double>()),
            cents(100 + 160 + 50 + 150 - 150))
      << "the cash of the close went back";
  pay(prepaid, "kart");
  EXPECT_EQ(balance(kaya), cents(120 + 50));

  // REOPENED TO CASH: Çorba 60.00 closed onto Can, reopened, closed in cash: Can owes nothing for it.
  at("2026-12-14T21:00");
  const Check reclosed = seat(5, Json::array({line("Çorba", 60, 1)}));
  pay(reclosed, "account", 0, can);
  EXPECT_EQ(balance(can), cents(100 + 60));
  reopen(reclosed);
  EXPECT_EQ(balance(can), cents(100));
  pay(reclosed, "nakit");

  // WRITTEN OFF: Adana 100 + Salata 30 = 130.00, Can pays 50.00 from the account, the guests leave without
  // paying the other 80.00.
  at("2026-12-14T21:30");
  const Check lost = seat(6, Json::array({line("Adana", 100, 1), line("Salata", 30, 1)}));
  paid_from_account(lost, 50, can);
  invoke("pos_write_off_session",
         Json{{"sessionId", lost.id}, {"reason", "müşteri ödemeden ayrıldı"}, {"approverPin", "9999"}});

  // CARD: 2 Mantı at 45.50 = 91.00 by card, kept.
  at("2026-12-14T21:45");
  pay(seat(1, Json::array({line("Mantı", 45.50, 2)})), "kart");

  // Before the refunds: Kaya 120 (on account) + 50 (prepaid); Can 100 (split) + 60 - 60 (reopened) + 50 (lost).
  EXPECT_EQ(balance(kaya), cents(170));
  EXPECT_EQ(balance(can), cents(150));

  const std::string account_only =
      "err cari (veresiye) satış yalnız 'cari iade' yöntemiyle geri alınabilir — nakit/kart/yemek-kartı iadesi kasa "
      "açığı yaratır";
  const std::string no_account = "err cari hesap bulunamadi — cari iade yapilamaz";
  const std::string done = "err bu siparis zaten tamamen iade edilmis";
  const std::string this_way_done = "err bu yontemle tahsil edilen kisim zaten tamamen iade edilmis";
  struct Step {
    const char* what;
    std::int64_t order;
    const char* method;
    const char* item;
    double amount;
    std::string answer;
  } steps[] = {
      {"no account paid for the QR check", qr.order, "account", nullptr, 0, no_account},
      // 160.00 in cash less the 20.00 of the QR items the phone did not cover: the local order's 140.00.
      {"the QR items and the phone's money stay out of the drawer", qr.order, "nakit", nullptr, 0, "140.00"},
      {"nothing more of the QR check", qr.order, "nakit", nullptr, 0, done},

      {"an account's check is not paid out of the drawer", on_account.order, "nakit", "Ayran", 40, account_only},
      {"nor onto a card", on_account.order, "kart", nullptr, 0, account_only},
      {"a line goes back to the account", on_account.order, "account", "Ayran", 40, "40.00"},
      {"the rest too: 120 - 40", on_account.order, "account", nullptr, 0, "80.00"},
      {"and then nothing", on_account.order, "account", nullptr, 0, done},

      {"a split check's cash part goes back in cash", split.order, "nakit", nullptr, 0, "50.00"},
      {"and no more of it", split.order, "nakit", "Künefe", 10, this_way_done},
      {"its account part to the account", split.order, "account", nullptr, 0, "100.00"},

      {"one Çay of the card part by card", prepaid.order, "kart", "Çay", 15, "15.00"},
      {"the rest of the card part: 150 - 15", prepaid.order, "kart", nullptr, 0, "135.00"},
      {"the drawer took none of it", prepaid.order, "nakit", nullptr, 0,
       "err bu sipariş bu yöntemle ödenmedi — iade, paranın geldiği yöntemle yapılır (kalan: cari 50.00 TL)"},
      {"the card's part is all given back", prepaid.order, "kart", nullptr, 0, this_way_done},
      {"what the account paid before the close goes back to it", prepaid.order, "account", nullptr, 0, "50.00"},

      {"a reversed charge is no account to refund to", reclosed.order, "account", nullptr, 0, no_account},
      {"the cash it was closed in goes back in cash", reclosed.order, "nakit", nullptr, 0, "60.00"},

      {"a written-off check gives back no more than was collected", lost.order, "account", "Adana", 80,
       "err iade tutari kalan tutari asamaz (kalan: 50.00)"},
      {"and not from the drawer, which took none of it", lost.order, "nakit", nullptr, 0, account_only},
      {"what the account paid goes back to it", lost.order, "account", nullptr, 0, "50.00"},
      {"then nothing is left", lost.order, "account", nullptr, 0, done},
  };
  at("2026-12-14T22:00");
  for (const Step& s : steps) EXPECT_EQ(refund(s.order, s.method, s.item, s.amount), s.answer) << s.what;

  // Kaya: 170 charged, 40 + 80 + 50 given back. Can: 150 charged, 100 + 50 given back.
  EXPECT_EQ(balance(kaya), 0);
  EXPECT_EQ(balance(can), 0);

  // The drawer: 100 + 160 (QR) + 50 (split) + 150 - 150 (prepaid, reopened) + 60 (reclosed) in; 140 (QR) +
  // 50 (split) + 60 (reclosed) out. The 20.00 the cash paid for the QR items stays.
  const std::int64_t drawer = cents(100 + 160 + 50 + 150 - 150 + 60 - 140 - 50 - 60);
  EXPECT_EQ(drawer, cents(120));
  EXPECT_EQ(cents(invoke("pos_shift_x_report", Json::object())["expected_cash"].get<double>()), drawer);
  // The terminal: 150 (prepaid) + 91 (card) in, 15 + 135 out.
  const std::int64_t terminal = cents(150 + 91 - 15 - 135);
  EXPECT_EQ(terminal, cents(91));

  at("2026-12-14T23:00");
  invoke("pos_shift_close", Json{{"countedCash", 120}});
  Json closed = invoke("pos_day_close", Json{{"countedCash", 120}, {"countedCard", 91}});
  EXPECT_EQ(closed["over_short"], 0.0);

  // The Z, counted by hand.
  // Cash: 160 + 50 + (150 - 150) + 60 = 270. Card: 150 + 91 = 241. Accounts: 120 + 100 + 50 (prepaid) + 50 (lost),
  // the reopened 60 reversed = 320. Online: 50. Sales: 210 (QR, its items included) + 120 + 150 + 200 + 60 + 50
  // (what the written-off check collected) + 91 = 881 = 270 + 241 + 320 + 50.
  Json z = invoke("pos_day_report", Json{{"daySessionId", day.id}});
  const std::map<std::string, double> figures = {
      {"cash_revenue", 270},
      {"card_revenue", 241},
      {"account_revenue", 320},
      {"total_revenue", 881},
      {"refund_cash", 140 + 50 + 60},
      {"refund_card", 15 + 135},
      {"refund_account", 40 + 80 + 100 + 50 + 50},
      {"refund_total", 250 + 150 + 320},
      {"net_revenue", 881 - 720},
      {"loss_total", 130 - 50},
  };
  for (const auto& [key, lira] : figures) EXPECT_EQ(cents(z[key].get<double>()), cents(lira)) << key;
  EXPECT_EQ(z["online"], 5000);
  EXPECT_EQ(z["refund_count"], 1 + 2 + 2 + 3 + 1 + 1) << "QR 1, on account 2, split 2, prepaid 3, reclosed 1, lost 1";
  EXPECT_EQ(z["loss_count"], 1);

  PrintedLines paper =
      printed("pos_print_z_report", Json{{"daySessionId", day.id}}, fmt::format("Z RAPORU No: {}", day.z_no));
  for (const char* line :
       {"Acilis Kasasi : 100.00 TL", "Nakit Satis   : 270.00 TL", "Nakit Iade    : -250.00 TL",
        "Beklenen Kasa : 120.00 TL", "Sayilan Kasa  : 120.00 TL", "Fark (Tam)   : 0.00 TL", "Sayilan Kart   : 91.00 TL",
        "Kart Ciro      : 241.00 TL", "Kart Iade      : -150.00 TL", "Beklenen Kart  : 91.00 TL",
        "Fark (Tam)     : 0.00 TL", "Toplam Iade   : 720.00 TL (10 adet)", "  Nakit: 250.00 TL  Kart: 150.00 TL",
        "  Yemek Kartı: 0.00 TL  Cari: 320.00 TL", "NET CIRO      : 161.00 TL"}) {
    EXPECT_TRUE(testing::has_line(paper, line)) << line;
  }
}

}  // namespace
}  // namespace morvika
