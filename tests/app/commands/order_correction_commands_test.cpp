/*
 * Runs pos_move_order_items and pos_amend_order_item on orders sent to open checks or stored as
 * counter orders, then reads the outcome back with SQL, from the queued JSON and from what the
 * listening kitchen printer received. A change first has to pass the refusals, then alters lines,
 * totals and stock, and is also told to the cloud and the kitchen. A failure to queue or to print
 * leaves the change in place. The totals rest on a tea at 12 and an ayran at 15.
 */
#include <gtest/gtest.h>

#include "order_fixture.hpp"
#include "pos/sync/sync_running.hpp"

namespace morvika::app {
namespace {

using testing::Bytes;
using testing::closed_port;
using testing::printed;
using testing::TcpPrinterListener;

// Sent lines moved to another check, lowered or voided: the orders and checks as the commands leave them,
// the stock that follows the lines, the rows queued for the cloud and the change tickets.
class OrderCorrectionCommands : public testing::OrderFixture {
 protected:
  // Leaves start at 100 and a tea takes 0.5 of them, so an order of two teas leaves 99. Ayran gets
  // no recipe here, which means the stock figures in the tests follow the teas alone.
  OrderCorrectionCommands() {
    printers({{"kitchen", kitchen.port()}});
    leaves = pos.stock_item("Çay yaprağı", 100, 100);
    pos.recipe(kTea, leaves, 0.5);
  }

  // An order sent through the command (queued for the cloud) on the check; answers the order.
  Json send(std::int64_t check, Json items) { return ok("pos_send_order", send_args(check, std::move(items))); }
  static std::int64_t id_of(const Json& record) { return record["local_id"].get<std::int64_t>(); }
  static std::int64_t line_of(const Json& order, std::size_t i) { return id_of(order["items"].at(i)); }

  double stock() { return number(fmt::format("SELECT qty_on_hand FROM stock_items WHERE local_id = {}", leaves)); }
  double check_total(std::int64_t check) {
    return number(fmt::format("SELECT total FROM sessions WHERE local_id = {}", check));
  }
  // Writes the part payment straight into the table, so the check stays open and its stored total
  // is untouched. The commands compare the sum of such payments with the total a change would
  // leave.
  void pay(std::int64_t check, double amount) {
    sql(
        fmt::format("INSERT INTO session_payments(session_local_id, method, amount, created_at, settled_day) "
                    "VALUES({}, 'nakit', {}, '2025-03-07T11:00:00+00:00', '2025-03-07')",
                    check, amount));
  }
  // An unpaid counter order of two teas and an ayran.
  std::int64_t unpaid_counter_order() {
    std::int64_t order = pos.insert_counter_order({.lines = {pos.line(kTea, 2), pos.line(kAyran, 1)}});
    // A paid counter order is refused for correction, so the order must be unpaid before a test
    // can move or amend its lines.
    sql(fmt::format("UPDATE orders SET payment_status = 'unpaid' WHERE local_id = {}", order));
    return order;
  }
  // Takes the newest row for the order, which matters for order.update: every revision adds a row,
  // so after two changes this answers the second one.
  Json queued(std::string_view operation, std::int64_t order) {
    return Json::parse(text(fmt::format(
        "SELECT payload_json FROM sync_queue WHERE operation = '{}' AND entity_local_id = {} ORDER BY id DESC LIMIT 1",
        operation, order)));
  }
  std::int64_t rows(std::string_view operation) {
    return count(fmt::format("SELECT COUNT(*) FROM sync_queue WHERE operation = '{}'", operation));
  }
  // The answer is a pair: element 0 is the source order as the move left it, element 1 the new
  // order created on the target check.
  Json move(std::int64_t from, std::vector<std::int64_t> items, std::int64_t target) {
    return ok("pos_move_order_items", Json{{"fromOrderId", from}, {"itemIds", items}, {"targetSessionId", target}});
  }
  std::string move_refused(std::int64_t from, std::vector<std::int64_t> items, std::int64_t target) {
    return err("pos_move_order_items", Json{{"fromOrderId", from}, {"itemIds", items}, {"targetSessionId", target}});
  }
  // newQty is the quantity that remains, not the amount taken off: 1 on a line of 3 removes two,
  // and 0 voids the line. The default reason is one that gives the stock back.
  Json amend_args(std::int64_t order, std::int64_t item, std::int64_t qty, std::string reason = "musteri_vazgecti") {
    return Json{{"orderId", order}, {"itemId", item}, {"newQty", qty}, {"reason", reason}};
  }
  // Tickets the kitchen printer took, by the print log (each print logs once it has ended).
  std::size_t tickets() { return static_cast<std::size_t>(count("SELECT COUNT(*) FROM print_log WHERE ok = 1")); }
  // The change ticket printed last.
  Bytes last_ticket() {
    std::size_t n = tickets();
    // A successful print is taken to be one connection, so with n logged prints the newest is at
    // index n - 1. Failed prints are not counted by tickets() and would shift this if they had
    // reached the listener.
    return kitchen.connections(n).at(n - 1);
  }

  TcpPrinterListener kitchen;
  std::int64_t leaves = 0;
};

// Two teas and an ayran make 24 + 15 = 39, and the whole amount must change checks. The emptied
// source order is kept as void with total 0 instead of being deleted.
TEST_F(OrderCorrectionCommands, MovingEveryLineLeavesTheSourceVoidAndTheStockWithTheLines) {
  std::int64_t from = pos.open_check(1);
  std::int64_t to = pos.open_check(2);
  Json order = send(from, {tea(2), ayran(1)});
  ASSERT_EQ(stock(), 99.0);
  Json moved = move(id_of(order), {line_of(order, 0), line_of(order, 1)}, to);
  ASSERT_EQ(moved.size(), 2u);
  EXPECT_EQ(moved[0]["status"], "void");
  EXPECT_EQ(moved[0]["total"], 0.0);
  EXPECT_TRUE(moved[0]["items"].empty());
  EXPECT_EQ(moved[1]["total"], 39.0);
  EXPECT_EQ(moved[1]["items"].size(), 2u);
  EXPECT_EQ(check_total(from), 0.0);
  EXPECT_EQ(check_total(to), 39.0);
  EXPECT_EQ(stock(), 99.0) << "what the lines consume moved with them";
  // Stock on hand alone cannot show the transfer, since 99 would also stand if the consumption had
  // stayed with the source. Summing the movements by the new order's uid proves that the -1.0 now
  // belongs to it.
  EXPECT_EQ(number(fmt::format("SELECT SUM(delta) FROM stock_movements WHERE ref_order_uid = (SELECT uid FROM orders "
                               "WHERE local_id = {})",
                               id_of(moved[1]))),
            -1.0);
  EXPECT_EQ(count(fmt::format("SELECT moved_from_order_id FROM orders WHERE local_id = {}", id_of(moved[1]))),
            id_of(order));
  EXPECT_TRUE(queued("order.create", id_of(order))["order"]["items"].empty()) << "the source's row is rewritten";
  EXPECT_EQ(queued("order.create", id_of(moved[1]))["order"]["items"].size(), 2u);
  // One row per order: the source's row was rewritten in place and the new order added its own, so
  // no second creation row exists for the source.
  EXPECT_EQ(rows("order.create"), 2);
  EXPECT_TRUE(printed(last_ticket(), "*** MASA DEĞİŞTİ Masa 1 → Masa 2 ***"));
}

// The limit applies to the whole check, not to the order the line leaves. The check holds 24 + 15
// = 39 with 30 already taken; moving the ayran would leave 24, below 30, so nothing may move.
TEST_F(OrderCorrectionCommands, AMoveThatLeavesTheSourcePaidAboveItsTotalIsRefused) {
  std::int64_t from = pos.open_check(1);
  std::int64_t to = pos.open_check(2);
  send(from, {tea(2)});
  Json order = send(from, {ayran(1)});
  pay(from, 30);
  EXPECT_EQ(move_refused(id_of(order), {line_of(order, 0)}, to),
            "bu kalemi taşımak kaynak oturum toplamını zaten alınmış ara tahsilatın (30.00) altına düşürür — önce "
            "fazla tahsilatı iade edin");
  EXPECT_EQ(count("SELECT COUNT(*) FROM orders"), 2);
  EXPECT_EQ(check_total(from), 39.0);
  EXPECT_EQ(check_total(to), 0.0);
  // The two sends took the first two numbers and the refused move the third, so this send gets 4.
  // The gap is expected; the new order itself was not kept, as the count of 2 above shows.
  EXPECT_EQ(send(to, {tea(1)})["local_order_ref"], "POS-0004") << "only the order number was used up";
}

TEST_F(OrderCorrectionCommands, OnlyLiveLinesOfTheOrderMoveToAnotherOpenCheck) {
  std::int64_t from = pos.open_check(1);
  std::int64_t to = pos.open_check(2);
  std::int64_t closed = closed_check(3, "2025-03-07", "2025-03-07T10:00:00+00:00");
  Json order = send(from, {tea(1), ayran(1)});
  Json other = send(from, {tea(1)});
  // Voided by SQL and not through the command, so that no change ticket is printed and the ticket
  // count at the end stays at the two sends.
  sql(fmt::format("UPDATE order_items SET status = 'void' WHERE local_id = {}", line_of(order, 1)));
  std::int64_t live = line_of(order, 0);
  struct Case {
    std::int64_t from;
    std::vector<std::int64_t> items;
    std::int64_t target;
    std::string refusal;
  } cases[] = {
      {id_of(order), {}, to, "taşınacak kalem seçilmedi"},
      {id_of(order),
       {line_of(other, 0)},
       to,
       fmt::format("kalem taşınamaz (bu siparişe ait değil veya iptal): {}", line_of(other, 0))},
      {id_of(order),
       {live, line_of(order, 1)},
       to,
       fmt::format("kalem taşınamaz (bu siparişe ait değil veya iptal): {}", line_of(order, 1))},
      {id_of(order), {live}, from, "kalem aynı adisyona taşınamaz"},
      {id_of(order), {live}, closed, "hedef adisyon açık değil"},
      {id_of(order), {live}, 99, "adisyon bulunamadi: 99"},
      {99, {live}, to, "siparis bulunamadi: 99"},
  };
  // One bad line refuses the whole request, even beside a live one, and the message names the bad
  // line. The counts below confirm that no case left a new order or a ticket behind.
  for (const auto& c : cases) EXPECT_EQ(move_refused(c.from, c.items, c.target), c.refusal);
  EXPECT_EQ(count("SELECT COUNT(*) FROM orders"), 2);
  EXPECT_EQ(tickets(), 2u) << "only the two sends printed";
}

TEST_F(OrderCorrectionCommands, TheChangeTicketNamesWhereTheLinesCameFrom) {
  std::int64_t to = pos.open_check(2);
  std::int64_t garden = pos.open_check(3);
  sql(fmt::format("UPDATE sessions SET table_label = 'Bahçe 3' WHERE local_id = {}", garden));
  std::int64_t bare = pos.open_check(7);
  // With no label the ticket falls back to the bare table number, here 7, without the word Masa in
  // front.
  sql(fmt::format("UPDATE sessions SET table_label = NULL WHERE local_id = {}", bare));
  for (const auto& [check, label] :
       std::vector<std::pair<std::int64_t, std::string>>{{garden, "Bahçe 3"}, {bare, "7"}}) {
    Json order = send(check, {tea(1), ayran(1)});
    move(id_of(order), {line_of(order, 1)}, to);
    EXPECT_TRUE(printed(last_ticket(), fmt::format("*** MASA DEĞİŞTİ {} → Masa 2 ***", label))) << label;
  }
  // Both source orders still had creation rows that were never offered to the cloud, so those rows
  // were rewritten and no revision was needed.
  EXPECT_EQ(rows("order.update"), 0);
}

// The counter order is inserted directly and has no creation row in the queue, so there is nothing
// to rewrite and its change has to go out as order.update with rev 1. The same number is stored on
// the order as updated_rev.
TEST_F(OrderCorrectionCommands, ACounterOrderHearsOfTheMoveFirstAndGoesToTheCloudAsANewRevision) {
  std::int64_t to = pos.open_check(2);
  std::int64_t counter = unpaid_counter_order();
  std::int64_t ayran_line = count(
      fmt::format("SELECT local_id FROM order_items WHERE order_local_id = {} AND name_snapshot = 'Ayran'", counter));
  Json moved = move(counter, {ayran_line}, to);
  EXPECT_EQ(moved[0]["total"], 24.0);
  EXPECT_EQ(moved[1]["total"], 15.0);
  // A move off a counter order prints two tickets, and their order matters: first the counter
  // order's ticket saying where the line went, then the target's ticket saying where it came from.
  auto tickets = kitchen.connections(2);
  ASSERT_EQ(tickets.size(), 2u);
  EXPECT_TRUE(printed(tickets[0], "*** KALEM TAŞINDI → MASA Masa 2 ***"));
  EXPECT_TRUE(printed(tickets[1], "*** MASA DEĞİŞTİ Tezgah → Masa 2 ***"));

  EXPECT_EQ(rows("order.update"), 1);
  Json update = queued("order.update", counter);
  EXPECT_EQ(update["rev"], 1);
  EXPECT_EQ(update["total"], 24.0);
  ASSERT_EQ(update["items"].size(), 1u);
  EXPECT_EQ(update["items"][0]["name"], "Çay");
  EXPECT_EQ(update["items"][0]["uid"], "menu-cay");
  EXPECT_EQ(count(fmt::format("SELECT updated_rev FROM orders WHERE local_id = {}", counter)), 1);

  sql(fmt::format("UPDATE orders SET payment_status = 'paid' WHERE local_id = {}", counter));
  EXPECT_EQ(move_refused(counter, {line_of(moved[0], 0)}, to),
            "Ödenmiş tezgah siparişi düzeltilemez — gerekiyorsa iade kullanın");
}

// The command answers with an error although the move is stored, so an error from it does not mean
// that nothing changed. The totals of 12 and 15 show the ayran already on the target check.
TEST_F(OrderCorrectionCommands, AMoveStandsWhenTheTargetTicketCannotBePrinted) {
  std::int64_t from = pos.open_check(1);
  std::int64_t to = pos.open_check(2);
  Json order = send(from, {tea(1), ayran(1)});
  std::uint16_t refused = closed_port();
  // The printer is swapped after the send, so the send prints normally and the move alone meets
  // the closed port.
  printers({{"kitchen", refused}});
  std::string failed = move_refused(id_of(order), {line_of(order, 1)}, to);
  EXPECT_EQ(failed, fmt::format("Kalemler taşındı ancak DEĞİŞİKLİK FİŞİ basılamadı: yazici baglanamadi: 127.0.0.1:{}: "
                                "bağlantı reddedildi (sistem hata kodu 111) — mutfağa sözlü bildirin",
                                refused));
  EXPECT_EQ(check_total(from), 12.0);
  EXPECT_EQ(check_total(to), 15.0);
}

// Lowering 3 teas to 2 frees 0.5 of leaves. A customer's change of mind puts it back on hand; a
// tea already prepared leaves the stock as it was and books -0.5 as waste. Both rounds use the
// same check, so it ends with two orders of 24, or 48.
TEST_F(OrderCorrectionCommands, LoweringALineReturnsItsStockUnlessItWasPreparedAndWasted) {
  std::int64_t check = pos.open_check(1);
  for (const auto& [reason, stock_change, waste] : std::vector<std::tuple<std::string, double, double>>{
           {"musteri_vazgecti", 0.5, 0}, {"hazirlandi_zayi", 0, -0.5}}) {
    Json order = send(check, {tea(3)});
    // Read after the send, so the difference below is the effect of the amendment alone and not of
    // the three teas consumed.
    double before = stock();
    Json amended = ok("pos_amend_order_item", amend_args(id_of(order), line_of(order, 0), 2, reason));
    EXPECT_EQ(amended["items"][0]["qty"], 2) << reason;
    EXPECT_EQ(amended["total"], 24.0) << reason;
    EXPECT_EQ(stock() - before, stock_change) << reason;
    EXPECT_EQ(number(fmt::format("SELECT COALESCE(SUM(delta), 0) FROM stock_movements WHERE reason = 'waste' AND "
                                 "ref_order_uid = (SELECT uid FROM orders WHERE local_id = {})",
                                 id_of(order))),
              waste)
        << reason;
    // The reason is stored on the line even when it is just lowered and stays live.
    EXPECT_EQ(text(fmt::format("SELECT void_reason FROM order_items WHERE local_id = {}", line_of(order, 0))), reason);
    EXPECT_TRUE(printed(last_ticket(), "*** DEĞİŞİKLİK — ADET DÜŞTÜ ***"));
    EXPECT_EQ(queued("order.create", id_of(order))["order"]["items"][0]["qty"], 2) << "the cloud's row follows";
  }
  EXPECT_EQ(check_total(check), 48.0);
}

// Four teas sold at half a kilo of leaves each (0.50 a tea), the recipe made heavier since: a line lowered to one
// tea costs one tea as it was sold, and a line taken off entirely costs nothing.
TEST_F(OrderCorrectionCommands, AnAmendedLineCostsWhatIsLeftOfItAsItWasSold) {
  std::int64_t check = pos.open_check(1);
  Json order = send(check, {tea(4), tea(2)});
  auto cost = [&](std::size_t line) {
    return count(fmt::format("SELECT cost_cents FROM order_items WHERE local_id = {}", line_of(order, line)));
  };
  EXPECT_EQ(cost(0), 200);
  // From here a cost worked out again from the recipe would give 80 cents for one tea. The
  // expected 50 is the stored cost scaled down instead: 200 × 1/4.
  sql("UPDATE recipes SET qty_per_unit = 0.8");
  ok("pos_amend_order_item", amend_args(id_of(order), line_of(order, 0), 1));
  ok("pos_amend_order_item", amend_args(id_of(order), line_of(order, 1), 0));
  EXPECT_EQ(cost(0), 50);
  EXPECT_EQ(cost(1), 0);
}

// Voiding the order's last line voids the order too, while the other order on the check stays, so
// the check falls from 39 to 15. The void line is kept with qty 0 and line total 0.
TEST_F(OrderCorrectionCommands, ZeroVoidsTheLineAndAnOrderLeftWithoutLines) {
  std::int64_t check = pos.open_check(1);
  Json only = send(check, {tea(2)});
  send(check, {ayran(1)});
  Json amended = ok("pos_amend_order_item", amend_args(id_of(only), line_of(only, 0), 0, "yanlis_giris"));
  EXPECT_EQ(amended["status"], "void");
  EXPECT_EQ(amended["items"][0]["status"], "void");
  EXPECT_EQ(amended["items"][0]["qty"], 0);
  EXPECT_EQ(amended["items"][0]["line_total"], 0.0);
  EXPECT_EQ(check_total(check), 15.0);
  EXPECT_TRUE(printed(last_ticket(), "*** KALEM İPTALİ — HAZIRLAMAYIN ***"));
  // The command's answer still lists the void line, but the payload for the cloud leaves it out.
  EXPECT_TRUE(queued("order.create", id_of(only))["order"]["items"].empty());
  EXPECT_EQ(rows("order.create"), 2);

  // An order never queued for the cloud has no row to bring up to date.
  std::int64_t unqueued = pos.send_order(check, {pos.line(kTea, 2)});
  std::int64_t line = count(fmt::format("SELECT local_id FROM order_items WHERE order_local_id = {}", unqueued));
  ok("pos_amend_order_item", amend_args(unqueued, line, 1));
  EXPECT_EQ(rows("order.create"), 2);
}

// The cloud answers a key it knows with what it took first. Once an order's creation row went out, or may
// have (tried without an answer, or read by a sync cycle still running), a lowered line goes out as a
// revision of its own under a new key and the row keeps what it sent; only a row never offered is rewritten.
TEST_F(OrderCorrectionCommands, AChangeTheCloudMayAlreadyHoldGoesOutAsARevisionUnderItsOwnKey) {
  std::int64_t check = pos.open_check(1);
  struct Case {
    std::string outbox;  // the creation row as the push left it
    bool syncing;
    bool in_place;
  } cases[] = {
      {"", false, true},
      {"synced_at = '2025-03-07T11:00:00+00:00'", false, false},
      {"last_error = 'zaman aşımı'", false, false},
      {"attempts = 1, last_error = 'HTTP 400'", false, false},
      {"", true, false},
  };
  for (const auto& c : cases) {
    const std::string name = c.outbox + (c.syncing ? "senkron suruyor" : "");
    Json order = send(check, {tea(2), ayran(1)});
    const std::int64_t id = id_of(order);
    // Payload and delivery state are joined into one string, so a single comparison later catches
    // a change to any of them.
    const std::string row = fmt::format(
        "SELECT payload_json || '|' || COALESCE(synced_at, '') || '|' || attempts || '|' || COALESCE(last_error, '') "
        "FROM sync_queue WHERE operation = 'order.create' AND entity_local_id = {}",
        id);
    if (!c.outbox.empty())
      sql(fmt::format("UPDATE sync_queue SET {} WHERE operation = 'order.create' AND entity_local_id = {}", c.outbox,
                      id));
    const std::string sent = text(row);
    {
      // The mark must be held while the amendment runs, which is why both sit in a block of their
      // own. In the other cases the optional is empty and the creation row alone decides.
      auto running = c.syncing ? pos::try_mark_sync_running(*ctx.db) : std::nullopt;
      ASSERT_EQ(running.has_value(), c.syncing);
      ok("pos_amend_order_item", amend_args(id, line_of(order, 0), 1));
    }
    const Json create = queued("order.create", id);
    const std::int64_t updates =
        count(fmt::format("SELECT COUNT(*) FROM sync_queue WHERE operation = 'order.update' AND entity_local_id = {}", id));
    if (c.in_place) {
      EXPECT_EQ(create["order"]["items"][0]["qty"], 1) << name;
      EXPECT_EQ(updates, 0) << name;
      continue;
    }
    EXPECT_EQ(text(row), sent) << name << ": the row keeps what the cloud may have taken";
    ASSERT_EQ(updates, 1) << name;
    const Json update = queued("order.update", id);
    EXPECT_NE(update["idempotency_key"], create["idempotency_key"]) << name;
    EXPECT_EQ(update["rev"], 1) << name;
    // One tea and the ayran: 12 + 15. The revision carries the order's full set of remaining
    // lines, not just the one that changed, hence two items.
    EXPECT_EQ(update["total"], 27.0) << name;
    ASSERT_EQ(update["items"].size(), 2u) << name;
    EXPECT_EQ(update["items"][0]["qty"], 1) << name;
  }
}

// A move takes lines off an order the cloud has: the source tells it by a revision, the new order by its own
// creation row.
TEST_F(OrderCorrectionCommands, AMoveOffAnOrderTheCloudHasGoesOutAsARevisionOfTheSource) {
  // The cloud already has both lines from the creation row, which must stay as sent. The revision
  // therefore lists what is left, the two teas at 24, and the ayran reaches the cloud in the new
  // order's creation row.
  std::int64_t from = pos.open_check(1);
  std::int64_t to = pos.open_check(2);
  Json order = send(from, {tea(2), ayran(1)});
  sql("UPDATE sync_queue SET synced_at = '2025-03-07T11:00:00+00:00' WHERE operation = 'order.create'");
  const std::string sent = queued("order.create", id_of(order)).dump();
  Json moved = move(id_of(order), {line_of(order, 1)}, to);
  EXPECT_EQ(queued("order.create", id_of(order)).dump(), sent);
  const Json update = queued("order.update", id_of(order));
  ASSERT_EQ(update["items"].size(), 1u);
  EXPECT_EQ(update["items"][0]["name"], "Çay");
  EXPECT_EQ(update["total"], 24.0);
  EXPECT_EQ(queued("order.create", id_of(moved[1]))["order"]["items"][0]["name"], "Ayran");
  EXPECT_EQ(rows("order.update"), 1);
}

// The cases also pin the order of the checks. A negative quantity is refused before the order is
// looked up, since order 99 does not exist, and a void line is reported as void before quantities
// are compared, although its qty is already 0.
TEST_F(OrderCorrectionCommands, AnAmendOnlyEverLowersALiveLineOfThatOrder) {
  std::int64_t check = pos.open_check(1);
  Json order = send(check, {tea(2), ayran(1)});
  Json other = send(check, {tea(1)});
  ok("pos_amend_order_item", amend_args(id_of(order), line_of(order, 1), 0));
  std::int64_t tea_line = line_of(order, 0);
  struct Case {
    Json args;
    std::string refusal;
  } cases[] = {
      {amend_args(99, 1, -1), "adet negatif olamaz"},
      {amend_args(id_of(order), tea_line, 2), "adet değişmedi"},
      {amend_args(id_of(order), tea_line, 3),
       "adet artırılamaz (mutfağa fiş gitmez) — ek adet için yeni sipariş gönderin"},
      {amend_args(id_of(order), line_of(order, 1), 0), "kalem zaten iptal edilmis"},
      {amend_args(id_of(order), line_of(other, 0), 0),
       fmt::format("kalem bu siparise ait degil: {}", line_of(other, 0))},
      {amend_args(id_of(order), tea_line, 1, "vazgecti"),
       "gecersiz gerekce: 'vazgecti' (izinli: yanlis_giris, musteri_vazgecti, stok_yok, hazirlandi_zayi, diger)"},
      {amend_args(99, 1, 0), "siparis bulunamadi: 99"},
  };
  for (const auto& c : cases) EXPECT_EQ(err("pos_amend_order_item", c.args), c.refusal) << c.args.dump();

  pay(check, 30);
  // With the ayran void the check stands at 24 + 12 = 36. Taking off both teas would leave 12,
  // below the 30 already paid, so the line keeps its 2.
  EXPECT_EQ(err("pos_amend_order_item", amend_args(id_of(order), tea_line, 0)),
            "bu kalemi düzeltmek oturum toplamını zaten alınmış ara tahsilatın (30.00) altına düşürür — önce fazla "
            "tahsilatı iade edin");
  EXPECT_EQ(count(fmt::format("SELECT qty FROM order_items WHERE local_id = {}", tea_line)), 2);
  EXPECT_EQ(check_total(check), 36.0);
  // Three teas were sent in all, using 1.5 of 100; neither the refused amendments nor the voided
  // ayran changed that.
  EXPECT_EQ(stock(), 98.5);
}

// The key is generated per revision, so it is read from the row and put into the expected text.
// Comparing the payload as a string fixes the field names, their order and the nulls as well as
// the values.
TEST_F(OrderCorrectionCommands, ACounterOrderIsAmendedThroughTheCounterPrintPathAndANewRevision) {
  std::int64_t counter = unpaid_counter_order();
  std::int64_t ayran_line = count(
      fmt::format("SELECT local_id FROM order_items WHERE order_local_id = {} AND name_snapshot = 'Ayran'", counter));
  Json amended = ok("pos_amend_order_item", amend_args(counter, ayran_line, 0));
  EXPECT_EQ(amended["total"], 24.0);
  EXPECT_TRUE(printed(last_ticket(), "*** KALEM İPTALİ — HAZIRLAMAYIN ***"));
  std::string key = text("SELECT idempotency_key FROM sync_queue WHERE operation = 'order.update'");
  EXPECT_EQ(text("SELECT payload_json FROM sync_queue WHERE operation = 'order.update'"),
            fmt::format(R"({{"card_amount":null,"cash_amount":null,"customer_name":null,"customer_note":null,)"
                        R"("discount_total":0.0,"discount_type":null,"discount_value":0.0,)"
                        R"("idempotency_key":"{}","items":[{{"business_id":1,"course":1,"line_note":null,)"
                        R"("menu_item_id":1,"modifiers":[],"name":"Çay","qty":2,"service_type":"dinein",)"
                        R"("station":"kitchen","uid":"menu-cay","unit_price":12.0}}],"meal_card_amount":null,)"
                        R"("meal_card_provider":null,"order_local_id":{},"payment_method":"nakit","rev":1,)"
                        R"("subtotal":24.0,"total":24.0}})",
                        key, counter));
  EXPECT_EQ(rows("order.create"), 0);

  ok("pos_amend_order_item", amend_args(counter, line_of(amended, 0), 1));
  EXPECT_EQ(queued("order.update", counter)["rev"], 2);
  // A second change does not rewrite the first revision's row, even though that was never sent: it
  // adds another with rev 2.
  EXPECT_EQ(rows("order.update"), 2);
}

TEST_F(OrderCorrectionCommands, ARefreshThatCannotBeQueuedDoesNotUndoTheChange) {
  std::int64_t check = pos.open_check(1);
  Json order = send(check, {tea(2)});
  std::int64_t counter = unpaid_counter_order();
  std::int64_t counter_line =
      count(fmt::format("SELECT MIN(local_id) FROM order_items WHERE order_local_id = {}", counter));
  // Two triggers are needed because the amendments reach the queue differently: the sent order's
  // row would be updated, the counter order's revision inserted. They are created after the send,
  // which has to insert its row first.
  sql("CREATE TRIGGER outbox_full BEFORE UPDATE ON sync_queue BEGIN SELECT RAISE(ABORT, 'kuyruk dolu'); END;"
      "CREATE TRIGGER outbox_full_insert BEFORE INSERT ON sync_queue BEGIN SELECT RAISE(ABORT, 'kuyruk dolu'); END");
  EXPECT_EQ(ok("pos_amend_order_item", amend_args(id_of(order), line_of(order, 0), 1))["total"], 12.0);
  EXPECT_EQ(ok("pos_amend_order_item", amend_args(counter, counter_line, 1))["total"], 27.0);
  EXPECT_EQ(rows("order.update"), 0);
  // The revision number is kept although its row could not be queued, so updated_rev can run ahead
  // of what the queue holds.
  EXPECT_EQ(count(fmt::format("SELECT updated_rev FROM orders WHERE local_id = {}", counter)), 1);
}

}  // namespace
}  // namespace morvika::app
