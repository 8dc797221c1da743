// Amounts that round to nothing, through every command that takes money where nothing is no payment: each is
// refused with the command's own sentence before anything is stored, so that its idempotency key stays free
// for the real payment sent later under the same key.
#include <gtest/gtest.h>

#include <array>
#include <functional>

#include "checkout_fixture.hpp"
#include "support/db_shape.hpp"

namespace morvika::app {
namespace {

class ZeroAmountCommands : public testing::CheckoutFixture {
 protected:
  // A manager at the till, who may also keep the customer accounts.
  ZeroAmountCommands() {
    std::int64_t mert = ok("pos_staff_create", Json{{"name", "Mert"}, {"pin", "9999"}, {"role", "yonetici"}})["id"];
    ok("pos_staff_login", Json{{"staffId", mert}, {"pin", "9999"}});
    account = ok("pos_ar_create_account", Json{{"input", {{"name", "Ali"}}}})["local_id"].get<std::int64_t>();
  }
  std::string rows() { return testing::rows_of(*lock()); }

  std::int64_t account = 0;
};

// 0.004 and 5e-324 round down to 0.00; -0.004 rounds to -0.00. The last is just below half a kuruş.
constexpr std::array<double, 5> kNothing = {0.001, 0.004, 5e-324, -0.004, 0.0049999};

TEST_F(ZeroAmountCommands, WhatRoundsToNothingIsRefusedAndWritesNothing) {
  struct Case {
    const char* command;
    std::function<Json(double)> args;
    std::string refusal;
  } cases[] = {
      {"pos_add_session_payment",
       [&](double v) {
         return Json{{"sessionId", check}, {"method", "nakit"}, {"amount", v}, {"idemUid", "odeme-1"}};
       },
       "tahsilat tutarı pozitif olmalı"},
      {"pos_add_session_payment_account",
       [&](double v) {
         return Json{{"sessionId", check}, {"amount", v}, {"accountId", account}, {"idemUid", "cari-1"}};
       },
       "tahsilat tutarı pozitif olmalı"},
      {"pos_refund_session_payment",
       [&](double v) {
         return Json{{"sessionId", check}, {"amount", v}, {"method", "nakit"}, {"reason", "fazla"}};
       },
       "iade tutarı pozitif olmalı"},
      {"pos_ar_record_payment",
       [&](double v) {
         return Json{{"accountId", account}, {"amount", v}, {"idemUid", "ar-1"}};
       },
       "tahsilat tutarı pozitif olmalı"},
      {"pos_ar_record_debit",
       [&](double v) {
         return Json{{"accountId", account}, {"amount", v}, {"note", "eski hesap"}};
       },
       "borç tutarı pozitif olmalı"},
      {"pos_cash_movement_add",
       [](double v) {
         return Json{{"kind", "paid_in"}, {"amount", v}, {"reason", "diger"}, {"idemUid", "kasa-1"}};
       },
       "tutar pozitif olmali"},
      {"pos_cross_day_sale_refund",
       [](double v) {
         return Json{{"refDayId", 1}, {"itemName", "Çay"}, {"amount", v}, {"isCash", true}, {"isTip", false}};
       },
       "iade tutarı pozitif olmalı"},
      {"pos_cross_day_cash_correction",
       [](double v) {
         return Json{{"refDayId", 1}, {"amountSigned", v}};
       },
       "düzeltme tutarı sıfır olamaz"},
      {"pos_payment_intent_open_session",
       [&](double v) {
         return Json{{"sessionLocalId", check}, {"cardTotal", v}};
       },
       "ödeme bacağı yok (kart tutarı sıfır?)"},
  };
  const std::string before = rows();
  for (const auto& c : cases) {
    for (double v : kNothing) EXPECT_EQ(err(c.command, c.args(v)), c.refusal) << c.command << " " << v;
  }
  EXPECT_EQ(rows(), before);

  // The keys those calls carried are still free: the real payments under them are booked.
  EXPECT_EQ(ok("pos_add_session_payment",
               Json{{"sessionId", check}, {"method", "nakit"}, {"amount", 5}, {"idemUid", "odeme-1"}})["prepaid"],
            5.0);
  EXPECT_EQ(payments(check), "nakit 5.00");
  ok("pos_ar_record_payment", Json{{"accountId", account}, {"amount", 50}, {"idemUid", "ar-1"}});
  EXPECT_EQ(count("SELECT COUNT(*) FROM ar_transactions WHERE amount = 50"), 1);
  ok("pos_cash_movement_add", Json{{"kind", "paid_in"}, {"amount", 20}, {"reason", "diger"}, {"idemUid", "kasa-1"}});
  EXPECT_EQ(count("SELECT COUNT(*) FROM cash_movements WHERE amount = 20"), 1);
}

// With nothing left to pay, a payment of nothing does not close the check: the close does.
TEST_F(ZeroAmountCommands, ACheckWithNothingDueIsClosedByTheCloseNotByAPaymentOfNothing) {
  sql("UPDATE tables SET online_paid = 12.35 WHERE id = 5");
  const std::string before = rows();
  EXPECT_EQ(err("pos_add_session_payment", Json{{"sessionId", check}, {"method", "kart"}, {"amount", 0.004}}),
            "tahsilat tutarı pozitif olmalı");
  EXPECT_EQ(rows(), before);
  ok("pos_close_session", Json{{"sessionId", check}, {"paymentMethod", "kart"}, {"serviceCharge", 0}});
  EXPECT_EQ(payments(check), "online 12.35");
  EXPECT_EQ(check_state(check), "closed kart 12.35");
}

}  // namespace
}  // namespace morvika::app
