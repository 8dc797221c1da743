/*
 * Voids orders through pos_void_order and checks who may do it, when it is refused and what it
 * leaves in the database. A test sets its limits as rows in meta, places an order directly, runs
 * the command and then reads the order's status, the stock and the outbox. Stock ties the tests
 * together: a tea uses up part of a stocked item when ordered, so the amount on hand tells whether
 * a void returned it, wasted it or changed nothing. A refusal must leave all of these as they
 * were.
 */
#include <gtest/gtest.h>

#include "order_fixture.hpp"
#include "util/ids.hpp"

namespace morvika::app {
namespace {

// Asks for a PIN where none was given; a wrong PIN has a code of its own.
constexpr std::string_view kManagerNeeded = "POS_ERR:MANAGER_APPROVAL_REQUIRED:bu işlem için yönetici onayı gerekli";
constexpr std::string_view kPaidCounter = "Ödenmiş tezgah siparişi düzeltilemez — gerekiyorsa iade kullanın";

class OrderVoidCommands : public testing::OrderFixture {
 protected:
  // Each tea takes 0.5 of the 100 in stock, so an order of two leaves 99 and voiding it brings
  // back 1.
  OrderVoidCommands() {
    leaves = pos.stock_item("Çay yaprağı", 100, 100);
    pos.recipe(kTea, leaves, 0.5);
  }

  // An order of one free line at `price` on the check.
  std::int64_t order_of(std::int64_t check, double price) {
    // The single line's price is the order's total, which lets a case sit exactly on the threshold
    // or 0.01 above it.
    return pos.send_order(check, {testing::PosFixture::free_line("Rakı", price)});
  }
  Json void_args(std::int64_t order, std::string reason = "diger", std::optional<std::string> pin = std::nullopt) {
    Json args{{"orderId", order}, {"reason", reason}};
    // Without a PIN the field is left out, not sent empty.
    if (pin) args["approverPin"] = *pin;
    return args;
  }
  std::string status_of(std::int64_t order) {
    return text(fmt::format("SELECT status FROM orders WHERE local_id = {}", order));
  }
  // Read afresh on each call, so a test can compare the stock before and after a void.
  double stock() { return number(fmt::format("SELECT qty_on_hand FROM stock_items WHERE local_id = {}", leaves)); }
  // Counts over all orders, so 0 means that no void at all was queued.
  std::int64_t status_rows() { return count("SELECT COUNT(*) FROM sync_queue WHERE operation = 'order.status'"); }

  std::int64_t leaves = 0;
};

TEST_F(OrderVoidCommands, OnlyAnOrderAboveTheThresholdNeedsAManager) {
  std::int64_t mert = cashier_at_till();
  std::int64_t check = pos.open_check(4);
  // A threshold of 0 turns the approval off, so 500 passes. With 100, a total of exactly 100.00
  // still passes and 100.01 needs the manager; the cashier's own PIN does not do.
  struct Case {
    std::string threshold;
    double total;
    std::optional<std::string> pin;
    std::string refusal;  // empty: voided
    std::optional<std::int64_t> approver;
  } cases[] = {
      {"0", 500, std::nullopt, "", std::nullopt},
      {"100", 100.00, std::nullopt, "", std::nullopt},
      {"100", 100.01, std::nullopt, std::string(kManagerNeeded), std::nullopt},
      {"100", 100.01, "1234", "POS_ERR:WRONG_PIN:yönetici PIN'i hatalı", std::nullopt},
      {"100", 100.01, "9999", "", mert},
  };
  for (const auto& c : cases) {
    // The value is stored as text and replaced for each case, so no case keeps the threshold of
    // the one before.
    sql(fmt::format("INSERT OR REPLACE INTO meta(key, value) VALUES('void_alert_threshold', '{}')", c.threshold));
    std::int64_t order = order_of(check, c.total);
    std::string label = fmt::format("{} / {}", c.threshold, c.total);
    if (c.refusal.empty()) {
      Json answer = ok("pos_void_order", void_args(order, "diger", c.pin));
      // The answer is the check, not the voided order.
      EXPECT_EQ(answer["local_id"], check) << label;
      EXPECT_EQ(status_of(order), "void") << label;
      // 0 stands for no approver; the case with the manager's PIN must record the manager's id.
      EXPECT_EQ(count(fmt::format("SELECT COALESCE(approved_by_staff_id, 0) FROM orders WHERE local_id = {}", order)),
                c.approver.value_or(0))
          << label;
    } else {
      EXPECT_EQ(err("pos_void_order", void_args(order, "diger", c.pin)), c.refusal) << label;
      EXPECT_EQ(status_of(order), "sent") << label;
    }
  }
  // The alert includes the threshold itself while the approval starts above it: 100.00 is voided
  // without a PIN and still raises one. The 500 under threshold 0 raises none.
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_queue WHERE operation = 'pos.audit_alert'"), 2)
      << "the two voids of 100 TL and more raised an alert";
}

TEST_F(OrderVoidCommands, AThresholdThatCannotBeReadRefusesTheVoid) {
  std::int64_t check = pos.open_check(4);
  std::int64_t order = pos.send_order(check, {pos.line(kTea, 2)});
  // Hiding the table makes the read of the threshold fail, which must refuse the void and not
  // count as having no threshold.
  sql("ALTER TABLE meta RENAME TO meta_hidden");
  std::string refused = err("pos_void_order", void_args(order));
  // Renamed back before the checks, with the answer already kept.
  sql("ALTER TABLE meta_hidden RENAME TO meta");
  EXPECT_EQ(refused, "no such table: meta");
  EXPECT_EQ(status_of(order), "sent");
  // The two teas stay used up, so the refused void returned nothing.
  EXPECT_EQ(stock(), 99.0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_queue"), 0);
}

TEST_F(OrderVoidCommands, AVoidMayNotLeaveTheCheckPaidAboveItsTotal) {
  // The check holds 24 + 2 x 12 = 48 and would keep 24 after the void. 50 paid is above that and
  // refused; 24.005 is within the tolerance.
  for (double paid : {50.0, 24.005}) {
    std::int64_t check = pos.open_check(4);
    order_of(check, 24);
    std::int64_t order = pos.send_order(check, {pos.line(kTea, 2)});
    sql(
        fmt::format("INSERT INTO session_payments(session_local_id, method, amount, created_at, settled_day) "
                    "VALUES({}, 'nakit', {}, '2025-03-07T11:00:00+00:00', '2025-03-07')",
                    check, paid));
    // Stock carries over between rounds: the first leaves it at 99 because its void is refused,
    // the second order takes it to 98 and its void returns it to 99.
    double before = stock();
    if (paid == 50.0) {
      EXPECT_EQ(err("pos_void_order", void_args(order)),
                "bu kalemi iptal etmek oturum toplamını zaten alınmış ara tahsilatın (50.00) altına düşürür — önce "
                "fazla tahsilatı iade edin");
      EXPECT_EQ(status_of(order), "sent");
      // The lines are checked as well as the order, so a refusal that came after some lines were
      // voided would show.
      EXPECT_EQ(
          count(fmt::format("SELECT COUNT(*) FROM order_items WHERE order_local_id = {} AND status = 'void'", order)),
          0);
      EXPECT_EQ(stock(), before);
    } else {
      EXPECT_EQ(ok("pos_void_order", void_args(order))["total"], 24.0) << "half a kuruş over passes";
      EXPECT_EQ(stock(), before + 1.0);
    }
    // Closes this round's check before the next one opens another with the same number.
    sql(fmt::format("UPDATE sessions SET status = 'closed' WHERE local_id = {}", check));
  }
}

TEST_F(OrderVoidCommands, ASecondVoidChangesNothingAndAsksForTheSameApproval) {
  cashier_at_till();
  // The order of 24 is above this threshold, so the first void and each repeat need the manager's
  // PIN.
  sql("INSERT INTO meta(key, value) VALUES('void_alert_threshold', '10')");
  std::int64_t check = pos.open_check(4);
  std::int64_t order = pos.send_order(check, {pos.line(kTea, 2)});
  ASSERT_EQ(stock(), 99.0);
  Json answer = ok("pos_void_order", void_args(order, "hazirlandi_zayi", "9999"));
  EXPECT_EQ(answer["total"], 0.0);
  EXPECT_EQ(answer["status"], "open");
  EXPECT_EQ(stock(), 99.0) << "prepared and wasted: nothing goes back";
  // The stock taken by the two teas, 2 x 0.5, is booked as waste, which is why the amount on hand
  // stays at 99.
  EXPECT_EQ(number("SELECT SUM(delta) FROM stock_movements WHERE reason = 'waste'"), -1.0);

  // A retry after a lost answer: the approval the first call needed, and then nothing written or queued.
  EXPECT_EQ(err("pos_void_order", void_args(order, "yanlis_giris", "1234")), "POS_ERR:WRONG_PIN:yönetici PIN'i hatalı");
  EXPECT_EQ(err("pos_void_order", void_args(order, "yanlis_giris")), kManagerNeeded);
  ok("pos_void_order", void_args(order, "yanlis_giris", "9999"));
  EXPECT_EQ(stock(), 99.0);
  // The first reason stays; the repeat's "yanlis_giris" is not written over it.
  EXPECT_EQ(text(fmt::format("SELECT void_reason FROM orders WHERE local_id = {}", order)), "hazirlandi_zayi");
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_queue WHERE operation = 'pos.audit_alert'"), 1);
  ASSERT_EQ(status_rows(), 1);
  Json payload = Json::parse(text("SELECT payload_json FROM sync_queue WHERE operation = 'order.status' LIMIT 1"));
  // Exactly four fields, each checked below, so an added field fails here.
  EXPECT_EQ(payload.size(), 4u);
  EXPECT_EQ(payload["order_local_id"], order);
  EXPECT_EQ(payload["queue_status"], "void");
  EXPECT_EQ(payload["status"], "void");
  // The key depends on the order and the action and on nothing random, so voiding the same order
  // again would give the same key.
  EXPECT_EQ(payload["idempotency_key"], derive_idempotency_key("order.status.void", order, ""));
}

TEST_F(OrderVoidCommands, AnOrderWithoutAReferenceIsAlertedUnderItsTable) {
  sql("INSERT INTO meta(key, value) VALUES('void_alert_threshold', '10')");
  std::int64_t check = pos.open_check(4);
  std::int64_t order = order_of(check, 20);
  sql(fmt::format("UPDATE orders SET local_order_ref = '' WHERE local_id = {}", order));
  // Nobody is logged in here, and 20 against a threshold of 10 is voided without a PIN but still
  // raises the alert.
  ok("pos_void_order", void_args(order));
  EXPECT_EQ(Json::parse(text("SELECT payload_json FROM sync_queue WHERE operation = 'pos.audit_alert'"))["ref"],
            "Masa 4");
}

TEST_F(OrderVoidCommands, OnlyAnUnpaidCounterOrderIsVoidedHereAndAnswersNoCheck) {
  std::int64_t unpaid = pos.insert_counter_order({.lines = {pos.line(kTea, 1)}});
  // A counter order is inserted as paid, as the second half of the test shows, so it has to be
  // made unpaid first.
  sql(fmt::format("UPDATE orders SET payment_status = 'unpaid' WHERE local_id = {}", unpaid));
  Json answer = ok("pos_void_order", void_args(unpaid));
  // Without a check to answer with, the command gives one with id 0 and no orders.
  EXPECT_EQ(answer["local_id"], 0);
  EXPECT_EQ(answer["orders"], Json::array());
  EXPECT_EQ(status_of(unpaid), "void");

  std::int64_t paid = pos.insert_counter_order({.lines = {pos.line(kTea, 1)}});
  EXPECT_EQ(err("pos_void_order", void_args(paid)), kPaidCounter);
  EXPECT_EQ(status_of(paid), "sent");
  // The one row belongs to the unpaid order; the refused void queued nothing.
  EXPECT_EQ(status_rows(), 1);
}

TEST_F(OrderVoidCommands, TheRefusalsOfAVoid) {
  std::int64_t closed = pos.open_check(3);
  std::int64_t on_closed = order_of(closed, 10);
  sql(fmt::format("UPDATE sessions SET status = 'closed' WHERE local_id = {}", closed));
  std::int64_t check = pos.open_check(4);
  std::int64_t refunded = order_of(check, 10);
  refund(refunded, 500);
  // The refunded order with an unknown reason is refused for the reason, so the reason is checked
  // before the refund.
  struct Case {
    Json args;
    std::string refusal;
  } cases[] = {
      {void_args(999), "siparis bulunamadi: 999"},
      {void_args(refunded, "fikir"),
       "gecersiz gerekce: 'fikir' (izinli: yanlis_giris, musteri_vazgecti, stok_yok, hazirlandi_zayi, diger)"},
      {void_args(on_closed), "Kapatılmış adisyonun siparişi iptal edilemez — gerekiyorsa iade kullanın"},
      {void_args(refunded), "İade uygulanmış sipariş iptal edilemez (önce iade kayıtları muhasebeyle çözülmeli)"},
  };
  for (const auto& c : cases) EXPECT_EQ(err("pos_void_order", c.args), c.refusal) << c.args.dump();
  // Set after the cases, since the missing capability would otherwise hide their refusals: the
  // refunded order now gets this message instead of its own.
  sql("INSERT INTO meta(key, value) VALUES('cap_void', '0')");
  EXPECT_EQ(err("pos_void_order", void_args(refunded)), "Bu işlem için yetkiniz yok (iade/iptal kapalı)");
  // None of the refusals above may have queued a status change.
  EXPECT_EQ(status_rows(), 0);
}

}  // namespace
}  // namespace morvika::app
