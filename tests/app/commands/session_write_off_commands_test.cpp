#include <gtest/gtest.h>

#include <utility>

#include "checkout_fixture.hpp"
#include "util/ids.hpp"

namespace morvika::app {
namespace {

class SessionWriteOffCommands : public testing::CheckoutFixture {
 protected:
  Json write_off(std::int64_t id, std::string reason = "hesap ödenmedi", Json extra = Json::object()) {
    Json args{{"sessionId", id}, {"reason", std::move(reason)}};
    for (auto& [key, value] : extra.items()) args[key] = value;
    return args;
  }
  // Table 6's Köfte (186.40, VAT 20 %) and Lahmacun (20.00, VAT 10 %), 100.00 of the 206.40 paid by card, the
  // check written off: its order and the Lahmacun's menu item.
  std::pair<std::int64_t, std::int64_t> written_off_after_a_card_payment() {
    cashier_at_till();
    std::int64_t kofte = pos.menu_item({.id = 21, .name = "Köfte", .price = 186.40, .vat_rate = 20});
    std::int64_t lahmacun = pos.menu_item({.id = 22, .name = "Lahmacun", .price = 20, .vat_rate = 10});
    std::int64_t six = pos.open_check(6);
    std::int64_t order = pos.send_order(six, {pos.line(kofte), pos.line(lahmacun)});
    ok("pos_add_session_payment", Json{{"sessionId", six}, {"method", "kart"}, {"amount", 100}});
    ok("pos_write_off_session", write_off(six, "müşteri kaçtı", {{"approverPin", "9999"}}));
    return {order, lahmacun};
  }
};

// Table 6 ordered a Köfte (186.40, VAT 20 %), paid 40.00 of it in cash and left: its check is written off,
// and 10.00 of the Köfte is refunded later in cash. The soup's check on table 5 is paid in cash. The takings
// hold the 40.00 although the Köfte is sold to nobody: the lines that add up to them say so, and the VAT
// breakdown holds it at the Köfte's rate with its refund taken off.
TEST_F(SessionWriteOffCommands, WhatAWrittenOffCheckCollectedIsInTheTakingsAndTheVatBreakdown) {
  cashier_at_till();
  std::int64_t kofte = pos.menu_item({.id = 21, .name = "Köfte", .price = 186.40, .vat_rate = 20});
  std::int64_t six = pos.open_check(6);
  std::int64_t order = pos.send_order(six, {pos.line(kofte)});
  ok("pos_add_session_payment", Json{{"sessionId", six}, {"method", "nakit"}, {"amount", 40}});
  ok("pos_write_off_session", write_off(six, "müşteri kaçtı", {{"approverPin", "9999"}}));
  ok("pos_close_session", Json{{"sessionId", check}, {"serviceCharge", 0}, {"paymentMethod", "nakit"}});
  testing::must(
      lock()->run("INSERT INTO refunds(order_local_id, day, created_at, amount_cents, method, scope, "
                  "vat_breakdown_json) VALUES(?1, '2025-03-07', '2025-03-07T11:30:00+00:00', 1000, 'nakit', 'lines', "
                  "'[{\"gross\":10.0,\"rate\":20.0}]')",
                  order),
      "refund");

  const Json vat = Json::parse(R"([{"rate":10.0,"base":11.23,"vat":1.12,"gross":12.35},)"
                               R"({"rate":20.0,"base":25.0,"vat":5.0,"gross":30.0}])");
  for (const auto& [command, args] :
       {std::pair{"pos_end_of_day", Json{{"day", "2025-03-07"}}}, std::pair{"pos_day_report", Json::object()}}) {
    SCOPED_TRACE(command);
    Json z = ok(command, args);
    EXPECT_EQ(z["total_revenue"], 52.35);
    EXPECT_EQ(z["write_off_collected"], 40.0);
    EXPECT_EQ(z["products"], Json::parse(R"([{"name":"Çorba","qty":1,"revenue":12.35}])"));
    EXPECT_EQ(z["vat_breakdown"], vat);
  }
}

// Table 6 ordered a Köfte (186.40, VAT 20 %) and a Lahmacun (20.00, VAT 10 %), paid 100.00 of the 206.40 by
// card and left; the check is written off, and its order then refunded in full. The refund pays back the 100.00
// and takes its VAT back at the rates the write-off placed the 100.00 at, not at those of the whole 206.40: the
// day then holds no VAT at either rate.
TEST_F(SessionWriteOffCommands, ARefundOfAWrittenOffCheckTakesItsVatBackWhereTheTakingsPlacedIt) {
  const std::int64_t order = written_off_after_a_card_payment().first;

  Json refunded =
      ok("pos_refund_order",
         Json{{"input", Json{{"order_local_id", order}, {"method", "kart"}, {"reason", "iade"}, {"full", true}}}});
  EXPECT_EQ(json_rows(fmt::format("SELECT vat_breakdown_json FROM refunds WHERE local_id = {}",
                                  refunded["refund_local_id"].get<std::int64_t>()))[0],
            Json::parse(R"([{"gross":9.69,"rate":10.0},{"gross":90.31,"rate":20.0}])"));

  for (const auto& [command, args] :
       {std::pair{"pos_end_of_day", Json{{"day", "2025-03-07"}}}, std::pair{"pos_day_report", Json::object()}}) {
    SCOPED_TRACE(command);
    Json z = ok(command, args);
    EXPECT_EQ(z["write_off_collected"], 100.0);
    EXPECT_EQ(z["net_revenue"], 0.0);
    ASSERT_EQ(z["vat_breakdown"].size(), 2u);
    for (const Json& bucket : z["vat_breakdown"]) EXPECT_EQ(bucket["gross"], 0.0) << bucket;
  }
}

// The same check written off after 100.00 by card, which places 9.69 at 10 % and 90.31 at 20 %. The Lahmacun is
// refunded first, 15.00 at its own rate: more than the 9.69 the takings placed there. The full refund that follows
// pays back the 85.00 left and files 85.00, what the 10 % rate went below zero by coming off the 20 % rate; the day
// keeps no VAT over all its rates, as it keeps no money.
TEST_F(SessionWriteOffCommands, AFullRefundAfterALineRefundBeyondItsRatesPlacementFilesOnlyTheMoneyLeft) {
  const auto [order, lahmacun] = written_off_after_a_card_payment();

  auto refund = [&](Json input) {
    input["order_local_id"] = order;
    input["method"] = "kart";
    input["reason"] = "iade";
    Json done = ok("pos_refund_order", Json{{"input", input}});
    return json_rows(fmt::format("SELECT vat_breakdown_json FROM refunds WHERE local_id = {}",
                                 done["refund_local_id"].get<std::int64_t>()))[0];
  };
  EXPECT_EQ(
      refund(Json{{"full", false},
                  {"lines",
                   Json::array({Json{{"name", "Lahmacun"}, {"qty", 1}, {"amount", 15}, {"menu_item_id", lahmacun}}})}}),
      Json::parse(R"([{"gross":15.0,"rate":10.0}])"));
  EXPECT_EQ(refund(Json{{"full", true}}), Json::parse(R"([{"gross":85.0,"rate":20.0}])"));

  for (const auto& [command, args] :
       {std::pair{"pos_end_of_day", Json{{"day", "2025-03-07"}}}, std::pair{"pos_day_report", Json::object()}}) {
    SCOPED_TRACE(command);
    Json z = ok(command, args);
    EXPECT_EQ(z["net_revenue"], 0.0);
    double gross = 0;
    for (const Json& bucket : z["vat_breakdown"]) gross += bucket["gross"].get<double>();
    EXPECT_NEAR(gross, 0.0, 0.001) << z["vat_breakdown"];
  }
}

TEST_F(SessionWriteOffCommands, TheLossIsWhatNeitherTheTillNorTheQrPageCollected) {
  cashier_at_till();
  pos.send_order(check, {testing::PosFixture::free_line("Izgara", 287.65)});  // 300.00
  ok("pos_add_session_payment", Json{{"sessionId", check}, {"method", "nakit"}, {"amount", 100}});
  pos.clock().advance(std::chrono::minutes(1));
  sql("UPDATE tables SET online_paid = 50 WHERE id = 5");
  remote_order(801, 5, 20);

  Json done = ok("pos_write_off_session", write_off(check, "  müşteri kaçtı ", {{"approverPin", "9999"}}));
  EXPECT_EQ(done["status"], "written_off");
  EXPECT_EQ(payments(check), "nakit 100.00, online 50.00");
  EXPECT_EQ(text("SELECT write_off_reason || '|' || settled_day || '|' || (closed_at IS NOT NULL) FROM sessions"),
            "müşteri kaçtı|2025-03-07|1");
  EXPECT_EQ(text("SELECT status FROM tables WHERE id = 5"), "available");
  EXPECT_EQ(count("SELECT COUNT(*) FROM remote_orders"), 0);

  auto fiscal = json_rows("SELECT payload_json FROM fiscal_events WHERE kind = 'write_off'");
  ASSERT_EQ(fiscal.size(), 1u);
  EXPECT_EQ(fiscal[0]["collected"], 150.0);
  EXPECT_EQ(fiscal[0]["loss"], 150.0);
  EXPECT_EQ(fiscal[0]["total"], 300.0);
  EXPECT_EQ(fiscal[0]["reason"], "müşteri kaçtı");
  EXPECT_EQ(fiscal[0]["closed_at"], done["closed_at"]);
  auto rows = json_rows("SELECT payload_json FROM sync_queue WHERE operation = 'session.write_off'");
  ASSERT_EQ(rows.size(), 1u);
  // The cloud hears the reason as it was typed.
  EXPECT_EQ(rows[0]["reason"], "  müşteri kaçtı ");
  EXPECT_EQ(rows[0]["approved_by_name"], "Mert");
  EXPECT_EQ(rows[0]["collected"], 150.0);
  EXPECT_EQ(rows[0]["loss"], 150.0);

  // A repeat (a retry after a lost answer) asks for the approval the first call asked for, and books and
  // queues nothing again: the cloud hears of the loss once.
  const std::string queue_before = text("SELECT group_concat(idempotency_key) FROM sync_queue");
  EXPECT_EQ(err("pos_write_off_session", write_off(check, "", {{"approverPin", "1234"}})),
            "POS_ERR:WRONG_PIN:yönetici PIN'i hatalı");
  EXPECT_EQ(err("pos_write_off_session", write_off(check, "")),
            "POS_ERR:MANAGER_APPROVAL_REQUIRED:bu işlem için yönetici onayı gerekli");
  Json again = ok("pos_write_off_session", write_off(check, "", {{"approverPin", "9999"}}));
  EXPECT_EQ(again["closed_at"], done["closed_at"]);
  EXPECT_EQ(count("SELECT COUNT(*) FROM fiscal_events WHERE kind = 'write_off'"), 1);
  EXPECT_EQ(payments(check), "nakit 100.00, online 50.00");
  EXPECT_EQ(text("SELECT group_concat(idempotency_key) FROM sync_queue"), queue_before);

  // Had the first row never been queued, the repeat queues it under the key the backfill would use.
  sql("DELETE FROM sync_queue WHERE operation = 'session.write_off'");
  ok("pos_write_off_session", write_off(check, "", {{"approverPin", "9999"}}));
  rows = json_rows("SELECT payload_json FROM sync_queue WHERE operation = 'session.write_off'");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["reason"], "müşteri kaçtı");
  EXPECT_EQ(rows[0]["loss"], 150.0);
  EXPECT_EQ(rows[0]["idempotency_key"],
            derive_idempotency_key("session.write_off", check, done["closed_at"].get<std::string>()));

  // Reopened, the check gives back the QR row the write-off added and keeps the till's.
  Json reopened = ok("pos_reopen_session", Json{{"sessionId", check}, {"reason", "bulundu"}, {"approverPin", "9999"}});
  EXPECT_EQ(reopened["status"], "open");
  EXPECT_EQ(payments(check), "nakit 100.00, online 50.00, online -50.00");
  EXPECT_EQ(ok("pos_session_payment_status", Json{{"sessionId", check}})["prepaid"], 100.0);
  EXPECT_EQ(json_rows("SELECT payload_json FROM fiscal_events WHERE kind = 'void_sale'")[0]["prev_status"],
            "written_off");
}

TEST_F(SessionWriteOffCommands, QrMoneyAboveTheTotalLeavesNoLoss) {
  sql("UPDATE tables SET online_paid = 400 WHERE id = 5");
  ok("pos_write_off_session", write_off(check));
  EXPECT_EQ(payments(check), "online 12.35");
  auto fiscal = json_rows("SELECT payload_json FROM fiscal_events WHERE kind = 'write_off'");
  ASSERT_EQ(fiscal.size(), 1u);
  EXPECT_EQ(fiscal[0]["collected"], 12.35);
  EXPECT_EQ(fiscal[0]["loss"], 0.0);
  EXPECT_EQ(fiscal[0]["approved_by"], nullptr);

  std::int64_t unpaid = pos.open_check(6);
  pos.send_order(unpaid, {testing::PosFixture::free_line("Çay", 20)});
  ok("pos_write_off_session", write_off(unpaid));
  EXPECT_EQ(payments(unpaid), "");
  EXPECT_EQ(
      json_rows("SELECT payload_json FROM sync_queue WHERE operation = 'session.write_off' ORDER BY id")[1]["loss"],
      20.0);
}

TEST_F(SessionWriteOffCommands, OnlyAnOpenCheckIsWrittenOffWithAReasonAndAManager) {
  cashier_at_till();
  std::int64_t closed = closed_check(6, "2025-03-07", "2025-03-07T10:00:00+00:00", 20);
  std::int64_t merged = pos.open_check(7);
  sql("UPDATE sessions SET status = 'merged' WHERE local_id = " + std::to_string(merged));
  struct Case {
    Json args;
    std::string refusal;
  } cases[] = {
      {write_off(closed), "kapanmış adisyon kayba yazılamaz (tahsilat zaten yapıldı)"},
      {write_off(merged), "birleştirilmiş adisyon kayba yazılamaz"},
      {write_off(check, "   "), "kayba yazma gerekçesi zorunlu"},
      {write_off(check), "POS_ERR:MANAGER_APPROVAL_REQUIRED:bu işlem için yönetici onayı gerekli"},
      {write_off(404), "adisyon bulunamadi: 404"},
  };
  for (const auto& c : cases) EXPECT_EQ(err("pos_write_off_session", c.args), c.refusal) << c.args.dump();
  ok("pos_staff_lock", Json::object());
  EXPECT_EQ(err("pos_write_off_session", write_off(check, "x", {{"approverPin", "9999"}})),
            "POS_ERR:LOGIN_REQUIRED:Önce kasiyer girişi yapın (aktif kasiyer yok)");
  EXPECT_EQ(text("SELECT status FROM sessions WHERE local_id = " + std::to_string(check)), "open");
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_queue WHERE operation = 'session.write_off'"), 0);
}

}  // namespace
}  // namespace morvika::app
