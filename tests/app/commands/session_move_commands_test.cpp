#include <gtest/gtest.h>

#include "order_fixture.hpp"
#include "pos/sync/sync_running.hpp"
#include "util/ids.hpp"

namespace morvika::app {
namespace {

constexpr std::string_view kSentOrNone = "Birleştirme buluta işlendi (ya da kaydı yok) — cihazdan geri alınamaz.";

class SessionMoveCommands : public testing::OrderFixture {
 protected:
  // An open check on the table with one tea for `guests` guests.
  std::int64_t check_on(std::int64_t table, std::int64_t guests = 2) {
    std::int64_t id = pos.open_check(table, guests);
    pos.send_order(id, {pos.line(kTea)});
    return id;
  }
  Json transfer(std::int64_t id, std::int64_t table) { return Json{{"sessionId", id}, {"targetTableId", table}}; }
  Json merge(std::int64_t source, std::int64_t target) {
    return Json{{"sourceSessionId", source}, {"targetSessionId", target}};
  }
  Json unmerge(std::int64_t id) { return Json{{"mergedSessionId", id}}; }
  // "table_id:status" of the tables, by id.
  std::string tables() {
    return text(
        "SELECT group_concat(id || ':' || status || ':' || printf('%.2f', online_paid), ' ') FROM "
        "(SELECT * FROM tables ORDER BY id)");
  }
  std::vector<Json> rows(std::string_view operation) {
    return json_rows(fmt::format("SELECT payload_json FROM sync_queue WHERE operation = '{}' ORDER BY id", operation));
  }
  // The payments of a check: "method amount merged_from".
  std::string payments_of(std::int64_t id) {
    return text(
        "SELECT COALESCE(group_concat(method || ' ' || printf('%.2f', amount) || ' ' || "
        "COALESCE(merged_from_session_id, '-'), ', '), '') FROM (SELECT * FROM session_payments WHERE "
        "session_local_id = " +
        std::to_string(id) + " ORDER BY id)");
  }
  std::int64_t guests(std::int64_t id) {
    return count("SELECT guest_count FROM sessions WHERE local_id = " + std::to_string(id));
  }
};

TEST_F(SessionMoveCommands, ATransferTakesTheQrMoneyAlongAndARepeatChangesNothing) {
  std::int64_t id = check_on(5);
  pos.table(6, "6");
  sql("UPDATE tables SET online_paid = 7.5 WHERE id = 5");
  remote_order(801, 5, 4);

  Json moved = ok("pos_transfer_session", transfer(id, 6));
  EXPECT_EQ(moved["table_id"], 6);
  EXPECT_EQ(moved["table_no"], "6");
  EXPECT_EQ(moved["online_paid"], 7.5);
  EXPECT_EQ(moved["transfer_rev"], 1);
  EXPECT_EQ(tables(), "5:available:0.00 6:occupied:7.50");
  EXPECT_EQ(count("SELECT table_id FROM orders WHERE session_local_id = " + std::to_string(id)), 6);
  EXPECT_EQ(count("SELECT table_id FROM remote_orders WHERE server_id = 801"), 6);

  // Already there: nothing moves (the table's own check and a fresh QR lock would refuse a real move), and
  // nothing more is queued: the cloud hears of the move once.
  sql("UPDATE tables SET payment_lock = 1 WHERE id = 6");
  EXPECT_EQ(ok("pos_transfer_session", transfer(id, 6))["transfer_rev"], 1);
  auto queued = rows("session.transfer");
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0]["rev"], 1);
  EXPECT_EQ(queued[0]["table_id"], 6);
  EXPECT_EQ(queued[0]["local_session_id"], id);
  EXPECT_EQ(queued[0]["idempotency_key"], derive_idempotency_key("session.transfer", id, "1"));
  EXPECT_EQ(text("SELECT COALESCE(payment_lock_since, '-') FROM tables WHERE id = 6"), "-");

  std::int64_t other = check_on(7);
  struct Case {
    Json args;
    std::string refusal;
  } cases[] = {
      {transfer(id, 8), "hedef masa bulunamadı"},
      {transfer(id, 7), "hedef masa dolu — birleştirmek için 'Birleştir'i kullanın"},
      {transfer(id, 5), "müşteri şu an QR ile ödüyor — ödeme tamamlanmadan masa kapatılamaz"},
      {transfer(404, 5), "adisyon bulunamadi: 404"},
  };
  for (const auto& c : cases) EXPECT_EQ(err("pos_transfer_session", c.args), c.refusal) << c.args.dump();
  // The guard stamped the lock it first met; once that stamp is older than 600 s the move goes through.
  EXPECT_NE(text("SELECT COALESCE(payment_lock_since, '-') FROM tables WHERE id = 6"), "-");
  pos.clock().advance(std::chrono::seconds(601));
  EXPECT_EQ(ok("pos_transfer_session", transfer(id, 5))["transfer_rev"], 2);
  sql("UPDATE sessions SET status = 'closed' WHERE local_id = " + std::to_string(other));
  EXPECT_EQ(err("pos_transfer_session", transfer(other, 8)), "yalnız açık adisyon taşınabilir");
}

TEST_F(SessionMoveCommands, AMergeMarksWhatItMovedAndAnUnmergeReturnsExactlyThat) {
  std::int64_t source = check_on(5, 2);
  std::int64_t target = check_on(6, 3);
  ok("pos_add_session_payment", Json{{"sessionId", source}, {"method", "nakit"}, {"amount", 5}});
  sql("UPDATE tables SET online_paid = 2 WHERE id = 5");

  Json merged = ok("pos_merge_sessions", merge(source, target));
  EXPECT_EQ(merged["local_id"], target);
  EXPECT_EQ(merged["guest_count"], 5);
  EXPECT_EQ(merged["total"], 24.0);
  EXPECT_EQ(merged["orders"].size(), 2u);
  EXPECT_EQ(
      text("SELECT status || ' ' || (closed_at IS NOT NULL) FROM sessions WHERE local_id = " + std::to_string(source)),
      "merged 1");
  EXPECT_EQ(tables(), "5:available:0.00 6:occupied:2.00");
  EXPECT_EQ(payments_of(target), fmt::format("nakit 5.00 {}", source));
  auto queued = rows("session.merge");
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0]["local_session_id"], source);
  EXPECT_EQ(queued[0]["target_local_session_id"], target);

  // The check that received the merge cannot be poured on; a third check can be poured into it.
  std::int64_t third = check_on(7, 1);
  EXPECT_EQ(err("pos_merge_sessions", merge(target, third)),
            "bu adisyon zaten önceki bir birleştirmenin sonucu — zincirli birleştirme desteklenmiyor (kaynağın kökeni "
            "kaybolur). Önce bu adisyonu geri alın (unmerge), sonra yeniden birleştirin");
  EXPECT_EQ(ok("pos_merge_sessions", merge(third, target))["guest_count"], 6);

  ok("pos_add_session_payment", Json{{"sessionId", target}, {"method", "kart"}, {"amount", 3}});
  sql("UPDATE sessions SET guest_count = 1 WHERE local_id = " + std::to_string(target));
  Json back = ok("pos_unmerge_session", unmerge(source));
  EXPECT_EQ(back["status"], "open");
  EXPECT_EQ(back["closed_at"], nullptr);
  EXPECT_EQ(back["total"], 12.0);
  EXPECT_EQ(guests(target), 0);
  EXPECT_EQ(payments_of(source), "nakit 5.00 -");
  EXPECT_EQ(payments_of(target), "kart 3.00 -");
  EXPECT_EQ(count("SELECT COUNT(*) FROM orders WHERE session_local_id = " + std::to_string(target)), 2);
  EXPECT_EQ(number("SELECT total FROM sessions WHERE local_id = " + std::to_string(target)), 24);
  // The QR money paid for the source goes back with it, and its table is taken again.
  EXPECT_EQ(text("SELECT group_concat(id || ':' || status || ':' || printf('%.2f', online_paid), ' ') FROM (SELECT * "
                 "FROM tables WHERE id IN (5, 6) ORDER BY id)"),
            "5:occupied:2.00 6:occupied:0.00");
  EXPECT_EQ(rows("session.merge").size(), 1u);  // the third check's merge only
  EXPECT_EQ(err("pos_unmerge_session", unmerge(source)), kSentOrNone);
}

// The QR orders and the online money of the source's guests: the check they join pays for them while they
// are on it, and they leave it again with an unmerge, so that its own guests are charged for neither.
TEST_F(SessionMoveCommands, AMergedChecksQrOrdersArePaidWithTheTargetAndGoBackWithAnUnmerge) {
  remote_order(801, 5, 4, "new", "open",
               R"([{"name_snapshot":"Latte","qty":1,"unit_price":4,"line_total":4,"menu_item_uid":"menu-cay"}])");
  pos.table(5, "5");
  // Opened as the page opens it: the QR order waiting on the table counts from the start.
  const std::int64_t source = ok("pos_open_session", Json{{"tableId", 5}, {"guestCount", 2}})["local_id"];
  pos.send_order(source, {pos.line(kTea)});
  sql("UPDATE tables SET online_paid = 2 WHERE id = 5");
  const std::int64_t target = check_on(6);
  sql("UPDATE tables SET online_paid = 1.5 WHERE id = 6");
  EXPECT_EQ(ok("pos_get_session", Json{{"sessionId", source}})["total"], 16.0);
  auto qr_on = [&](std::int64_t id) {
    const Json check = ok("pos_get_session", Json{{"sessionId", id}});
    std::string out;
    for (const Json& r : check["remote_orders"]) out += std::to_string(r["server_id"].get<std::int64_t>());
    return out;
  };

  // Merged: the target's total holds the QR order, and its online money both tables' guests paid.
  Json merged = ok("pos_merge_sessions", merge(source, target));
  EXPECT_EQ(merged["total"], 28.0);
  EXPECT_EQ(merged["online_paid"], 3.5);
  EXPECT_EQ(qr_on(target), "801");

  // Taken back: each check has its own QR orders and online money again.
  Json back = ok("pos_unmerge_session", unmerge(source));
  EXPECT_EQ(back["total"], 16.0);
  EXPECT_EQ(back["online_paid"], 2.0);
  EXPECT_EQ(qr_on(source), "801");
  Json left = ok("pos_get_session", Json{{"sessionId", target}});
  EXPECT_EQ(left["total"], 12.0);
  EXPECT_EQ(left["online_paid"], 1.5);
  EXPECT_EQ(qr_on(target), "");
  EXPECT_EQ(tables(), "5:occupied:2.00 6:occupied:1.50");

  // Merged again and closed: the close takes the QR order with the rest, and keeps its line.
  testing::TcpPrinterListener bills;
  printers({{"kasa", bills.port()}});
  ok("pos_merge_sessions", merge(source, target));
  ok("pos_close_session", Json{{"sessionId", target}, {"serviceCharge", 0}, {"paymentMethod", "kart"}});
  EXPECT_EQ(number("SELECT total FROM sessions WHERE local_id = " + std::to_string(target)), 28);
  EXPECT_EQ(payments_of(target), "online 3.50 -, kart 24.50 -");
  EXPECT_EQ(text("SELECT group_concat(name_snapshot || ' ' || printf('%.2f', line_total)) FROM session_remote_items "
                 "WHERE session_local_id = " +
                 std::to_string(target)),
            "Latte 4.00");

  // Reopened, the check still owes the QR line its close took off the table, and a merge into it keeps it.
  ok("pos_reopen_session", Json{{"sessionId", target}, {"reason", "yanlış yöntem"}});
  EXPECT_EQ(ok("pos_get_session", Json{{"sessionId", target}})["total"], 28.0);
  const std::int64_t late = check_on(7);
  EXPECT_EQ(ok("pos_merge_sessions", merge(late, target))["total"], 40.0);
}

TEST_F(SessionMoveCommands, AMergeCarriesTheSourcesTipAndAnUnmergeTakesItBack) {
  std::int64_t source = check_on(5);
  std::int64_t target = check_on(6);
  ok("pos_set_session_tip", Json{{"sessionId", source}, {"tip", 5}});
  ok("pos_set_session_tip", Json{{"sessionId", target}, {"tip", 10}});
  auto tip_of = [&](std::int64_t id) {
    return number("SELECT tip FROM sessions WHERE local_id = " + std::to_string(id));
  };

  ok("pos_merge_sessions", merge(source, target));
  EXPECT_EQ(tip_of(target), 15);
  ok("pos_unmerge_session", unmerge(source));
  EXPECT_EQ(tip_of(target), 10);
  EXPECT_EQ(tip_of(source), 5);

  // Merged again and closed: the target's close books both tips, and the tips report holds them.
  testing::TcpPrinterListener bills;
  printers({{"kasa", bills.port()}});
  ok("pos_merge_sessions", merge(source, target));
  ok("pos_close_session", Json{{"sessionId", target}, {"serviceCharge", 0}, {"paymentMethod", "nakit"}});
  EXPECT_EQ(number("SELECT SUM(tip_amount) FROM session_payments"), 15);
  Json tips = ok("pos_tip_report", Json::object());
  ASSERT_EQ(tips.size(), 1u);
  EXPECT_EQ(tips[0]["tip_total"], 15.0);
}

// A payment taken on the joined check after a merge paid for the orders the merge brought too: an unmerge
// that took them away would leave the check paid beyond its own total, money of no sale on the day.
TEST_F(SessionMoveCommands, AnUnmergeLeavesNoCheckPaidBeyondItsOwnTotal) {
  cashier_at_till();
  std::int64_t source = check_on(5);
  std::int64_t target = check_on(6);
  ok("pos_merge_sessions", merge(source, target));
  // Two teas on the target now: 18 of its 24 are paid, more than its own one tea.
  Json paid = ok("pos_add_session_payment",
                 Json{{"sessionId", target}, {"method", "kart"}, {"amount", 18}, {"idemUid", nullptr}});
  EXPECT_EQ(paid["remaining"], 6.0);
  EXPECT_EQ(err("pos_unmerge_session", unmerge(source)),
            "hedef adisyonda alınan ödemeler (18.00) ayrılınca kalan tutarı (12.00) aşıyor — birleştirme geri "
            "alınamaz");
  // Nothing moved: the orders and the payment stay where the merge put them.
  EXPECT_EQ(text("SELECT status FROM sessions WHERE local_id = " + std::to_string(source)), "merged");
  EXPECT_EQ(count("SELECT COUNT(*) FROM orders WHERE session_local_id = " + std::to_string(target)), 2);
  EXPECT_EQ(payments_of(target), "kart 18.00 -");
  EXPECT_EQ(ok("pos_get_session", Json{{"sessionId", target}})["total"], 24.0);

  // A payment within what the target keeps lets it go back.
  pos.table(8, "8");
  std::int64_t a = check_on(7);
  std::int64_t b = check_on(8);
  ok("pos_merge_sessions", merge(a, b));
  ok("pos_add_session_payment", Json{{"sessionId", b}, {"method", "kart"}, {"amount", 12}, {"idemUid", nullptr}});
  EXPECT_EQ(ok("pos_unmerge_session", unmerge(a))["status"], "open");
  EXPECT_EQ(payments_of(b), "kart 12.00 -");
}

TEST_F(SessionMoveCommands, MergeAndUnmergeRefusals) {
  std::int64_t a = check_on(5);
  std::int64_t b = check_on(6);
  sql("UPDATE tables SET payment_lock = 1, payment_lock_since = '2025-03-07T08:00:00+00:00' WHERE id = 5");
  struct Case {
    Json args;
    std::string refusal;
  } cases[] = {
      {merge(a, a), "bir adisyon kendisiyle birleştirilemez"},
      {merge(a, 404), "adisyon bulunamadi: 404"},
      // The QR flag alone decides, however old its stamp.
      {merge(a, b), "müşteri QR ile ödeme yapıyor — birleştirme şu an yapılamaz (ödeme tamamlansın)"},
      {merge(b, a), "müşteri QR ile ödeme yapıyor — birleştirme şu an yapılamaz (ödeme tamamlansın)"},
  };
  for (const auto& c : cases) EXPECT_EQ(err("pos_merge_sessions", c.args), c.refusal) << c.args.dump();
  sql("UPDATE tables SET payment_lock = 0");
  std::int64_t closed = check_on(7);
  sql("UPDATE sessions SET status = 'closed' WHERE local_id = " + std::to_string(closed));
  EXPECT_EQ(err("pos_merge_sessions", merge(closed, b)), "yalnız açık adisyonlar birleştirilebilir");

  ok("pos_merge_sessions", merge(a, b));
  {
    auto running = pos::try_mark_sync_running(*ctx.db);
    ASSERT_TRUE(running);
    EXPECT_EQ(err("pos_unmerge_session", unmerge(a)),
              "Senkronizasyon şu an çalışıyor — birkaç saniye bekleyip tekrar deneyin.");
  }
  std::int64_t newcomer = check_on(5);
  EXPECT_EQ(err("pos_unmerge_session", unmerge(a)), "kaynak masada açık adisyon var — birleştirme geri alınamaz");
  sql("UPDATE sessions SET status = 'closed' WHERE local_id = " + std::to_string(newcomer));
  sql("UPDATE sessions SET status = 'closed' WHERE local_id = " + std::to_string(b));
  EXPECT_EQ(err("pos_unmerge_session", unmerge(a)),
            "hedef adisyon artık açık değil (kapandı/başka bir işleme girdi) — birleştirme geri alınamaz");
  EXPECT_EQ(err("pos_unmerge_session", unmerge(b)), kSentOrNone);

  // Once a sync sent the merge it is final, though the check is still "merged".
  sql("UPDATE sync_queue SET synced_at = '2025-03-07T11:06:00+00:00' WHERE operation = 'session.merge'");
  EXPECT_EQ(err("pos_unmerge_session", unmerge(a)), kSentOrNone);
  EXPECT_EQ(text("SELECT status FROM sessions WHERE local_id = " + std::to_string(a)), "merged");
}

}  // namespace
}  // namespace morvika::app
