/*
 * Drives the sending, quick-item, reprint and queue-state commands through the dispatcher, with
 * listeners on loopback standing in for the station printers. A test opens a check or inserts an
 * order, runs a command through ok() or err(), then compares the answer with the order rows, the
 * outbox rows in sync_queue and the bytes the listeners received. An order is saved before it is
 * printed, so a printer error still leaves an order to find. A listener keeps its tickets for the
 * whole test, so an index into connections() counts from the test's first print, not from the last
 * command.
 */
#include <gtest/gtest.h>

#include "order_fixture.hpp"
#include "pos/orders/order_read.hpp"
#include "pos/sessions/session_store.hpp"
#include "printer/bill_payloads.hpp"
#include "printer/printer_cache.hpp"
#include "printer/render.hpp"

namespace morvika::app {
namespace {

using testing::Bytes;
using testing::closed_port;
using testing::printed;
using testing::TcpPrinterListener;

// The refusals are compared as whole strings, code and Turkish text alike, so a reworded message
// fails these tests.
constexpr std::string_view kManagerNeeded = "POS_ERR:MANAGER_APPROVAL_REQUIRED:bu işlem için yönetici onayı gerekli";
constexpr std::string_view kNoDiscount = "Bu işlem için yetkiniz yok (indirim kapalı)";
// Ends the answer of a send whose order was saved but whose ticket failed, after the printer's own
// error.
constexpr std::string_view kReprintAdvice =
    " — yazici baglantisini kontrol edip 'Mutfaga Gonder'e TEKRAR basabilirsiniz (ayni siparis icin yeni kayit "
    "OLUSMAZ, yalnizca fis yeniden basilir)";

// Sets up no printers itself: a test calls printers() once its listeners exist, and the first test
// relies on starting without any.
class OrderSendCommands : public testing::OrderFixture {
 protected:
  // Counts over all orders, so 1 after a repeated request also rules out a row queued for a second
  // order.
  std::int64_t create_rows() { return count("SELECT COUNT(*) FROM sync_queue WHERE operation = 'order.create'"); }
  // Reads the key from the order row; the test of the failed outbox write reads it with COALESCE
  // instead, because there it is still NULL.
  std::string stored_key(std::int64_t order) {
    return text(fmt::format("SELECT create_idem_key FROM orders WHERE local_id = {}", order));
  }
  std::string queued_key(std::int64_t order) {
    return text(fmt::format(
        "SELECT idempotency_key FROM sync_queue WHERE operation = 'order.create' AND entity_local_id = {}", order));
  }
};

// The same request id is sent three times: without a printer, with one, and after the check is
// closed. All three must end in one order and one outbox row.
TEST_F(OrderSendCommands, ARepeatedRequestAnswersItsFirstOrderAndPrintsItAgain) {
  std::int64_t check = pos.open_check(4);
  // The built-in configuration names the kitchen but no printer for it: the order is saved all the same.
  std::string failed = err("pos_send_order", send_args(check, {tea(2)}, "istek-1"));
  EXPECT_EQ(failed, std::string("Siparis kaydedildi (POS-0001) ancak yazici hatasi: kitchen hedefi icin yazici "
                                "tanimlanmadi") +
                        std::string(kReprintAdvice));
  // 2 x 12 = 24 is on the check although the print failed, so the total does not wait for the
  // ticket.
  EXPECT_EQ(number(fmt::format("SELECT total FROM sessions WHERE local_id = {}", check)), 24.0);

  // The listener comes first because its port goes into the configuration.
  TcpPrinterListener kitchen;
  printers({{"kitchen", kitchen.port()}});
  Json again = ok("pos_send_order", send_args(check, {tea(2)}, "istek-1"));
  EXPECT_EQ(again["local_order_ref"], "POS-0001");
  std::int64_t order = again["local_id"].get<std::int64_t>();
  EXPECT_EQ(count("SELECT COUNT(*) FROM orders"), 1);
  EXPECT_EQ(create_rows(), 1);
  // The key is derived from the request id alone, so a repeat arrives at the same key; order and
  // outbox row must agree on it.
  EXPECT_EQ(stored_key(order), pos::order_create_idem_key_new("istek-1"));
  EXPECT_EQ(queued_key(order), stored_key(order));
  // Index 0 is the repeat's ticket, since the first send had no printer to reach.
  EXPECT_TRUE(printed(kitchen.connections(1).at(0), "Çay"));

  // The request id is looked up before the check's state: a closed check still answers and reprints.
  sql("UPDATE sessions SET status = 'closed'");
  EXPECT_EQ(ok("pos_send_order", send_args(check, {tea(2)}, "istek-1"))["local_id"], order);
  // The second ticket is the reprint for the closed check.
  EXPECT_EQ(kitchen.connections(2).size(), 2u);
  EXPECT_EQ(create_rows(), 1);
}

TEST_F(OrderSendCommands, WithoutARequestIdEverySendIsANewOrderUnderARandomKey) {
  TcpPrinterListener kitchen;
  printers({{"kitchen", kitchen.port()}});
  std::int64_t check = pos.open_check(4);
  std::vector<std::string> keys;
  // Three ways of giving no request id: a JSON null, an empty string, and the field left out,
  // which is what send_args does for nullopt.
  for (const auto& request : std::vector<std::optional<Json>>{Json(nullptr), Json(""), std::nullopt}) {
    std::int64_t order = ok("pos_send_order", send_args(check, {tea()}, request))["local_id"].get<std::int64_t>();
    keys.push_back(queued_key(order));
    // In the text form of a UUID, 8 digits, a dash, 4 digits and a dash fill positions 0 to 13, so
    // position 14 holds the version, and 4 means random.
    EXPECT_EQ(keys.back().at(14), '4') << keys.back();
    EXPECT_EQ(stored_key(order), keys.back());
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM orders"), 3);
  EXPECT_NE(keys[0], keys[1]);
  EXPECT_NE(keys[1], keys[2]);
  // An empty item list gets its own refusal, whether or not a request id is given.
  EXPECT_EQ(err("pos_send_order", send_args(check, Json::array())), "bos siparis gonderilemez");
}

TEST_F(OrderSendCommands, ALineGivenOnlyByNameTakesTheDefaults) {
  TcpPrinterListener kitchen;
  printers({{"kitchen", kitchen.port()}});
  std::int64_t check = pos.open_check(4);
  // The line has no menu item, price, quantity or station, so the values checked below come from
  // the command's defaults.
  Json item = ok("pos_send_order", send_args(check, {Json{{"name", "Not"}}}))["items"].at(0);
  EXPECT_EQ(item["qty"], 1);
  EXPECT_EQ(item["unit_price"], 0.0);
  EXPECT_EQ(item["station"], "kitchen");
  EXPECT_EQ(item["service_type"], "dinein");
  // Only the field's name is looked for, which leaves the rest of the error text free to change.
  EXPECT_TRUE(err("pos_send_order", Json{{"input", {{"items", Json::array()}}}}).find("session_id") !=
              std::string::npos);
}

TEST_F(OrderSendCommands, AFailedOutboxWriteKeepsTheOrderAndTheRepeatCompletesIt) {
  TcpPrinterListener kitchen;
  printers({{"kitchen", kitchen.port()}});
  std::int64_t check = pos.open_check(4);
  // ABORT undoes the failing insert and hands its text to the caller as the error; an order
  // committed earlier stays.
  sql("CREATE TRIGGER outbox_full BEFORE INSERT ON sync_queue BEGIN SELECT RAISE(ABORT, 'kuyruk dolu'); END");
  Json args = send_args(check, {tea(3)}, "istek-9");
  // No sync may start while nothing could be queued; the same call after the trigger is dropped
  // must start one.
  EXPECT_EQ(testing::syncs_started_by(table, *ctx.db, "https://bulut.example", "pos_send_order", args), 0);
  EXPECT_EQ(err("pos_send_order", args), "kuyruk dolu");
  EXPECT_EQ(count("SELECT COUNT(*) FROM print_log"), 0) << "nothing printed";
  EXPECT_EQ(count("SELECT COUNT(*) FROM orders"), 1);
  // 3 x 12 = 36, counted once however often the request is repeated.
  EXPECT_EQ(number(fmt::format("SELECT total FROM sessions WHERE local_id = {}", check)), 36.0);
  // The order exists without its key at this point, yet the repeat below must find it and queue it
  // under the key derived from "istek-9".
  EXPECT_EQ(text("SELECT COALESCE(create_idem_key, 'yok') FROM orders"), "yok");

  sql("DROP TRIGGER outbox_full");
  EXPECT_EQ(testing::syncs_started_by(table, *ctx.db, "https://bulut.example", "pos_send_order", args), 1);
  std::int64_t order = ok("pos_send_order", args)["local_id"].get<std::int64_t>();
  EXPECT_EQ(count("SELECT COUNT(*) FROM orders"), 1);
  EXPECT_EQ(create_rows(), 1);
  EXPECT_EQ(queued_key(order), pos::order_create_idem_key_new("istek-9"));
  EXPECT_EQ(kitchen.connections(1).size(), 1u);
}

TEST_F(OrderSendCommands, AGiveawayQuickItemNeedsTheDiscountCapabilityAndAManager) {
  TcpPrinterListener kitchen;
  printers({{"kitchen", kitchen.port()}});
  // With the cashier at the till, the manager's PIN is the one that can approve; the cashier's own
  // 1234 is refused as wrong.
  cashier_at_till();
  std::int64_t check = pos.open_check(4);
  // Without a menu item, 0.01 counts as a giveaway and 0.02 does not. With one, the menu price of
  // 12 is the measure: 5 needs the discount capability, 12 does not, and with the capability on
  // even 0 passes without a PIN. The first row shows that the capability is checked before the
  // approval, because it is refused for the capability and not for the missing PIN.
  struct Case {
    std::optional<std::int64_t> menu_item;
    double price;
    bool discount_on;
    std::optional<std::string> pin;
    std::string refusal;  // empty: the line is saved
  } cases[] = {
      {std::nullopt, 0.01, false, std::nullopt, std::string(kNoDiscount)},
      {std::nullopt, 0.01, true, std::nullopt, std::string(kManagerNeeded)},
      {std::nullopt, 0.01, true, "1234", "POS_ERR:WRONG_PIN:yönetici PIN'i hatalı"},
      {std::nullopt, 0.01, true, "9999", ""},
      {std::nullopt, 0.02, false, std::nullopt, ""},
      {kTea, 0, true, std::nullopt, ""},
      {kTea, 5, false, std::nullopt, std::string(kNoDiscount)},
      {kTea, 12, false, std::nullopt, ""},
  };
  std::int64_t saved = 0;
  for (const auto& c : cases) {
    // The capability is on when its row is absent and off when it holds '0'. It is set anew for
    // each case, so no case inherits the state of the one before.
    sql(c.discount_on ? "DELETE FROM meta WHERE key = 'cap_discount'"
                      : "INSERT OR REPLACE INTO meta(key, value) VALUES('cap_discount', '0')");
    Json args{{"sessionId", check}, {"name", "İkram"}, {"unitPrice", c.price}, {"qty", 1}};
    if (c.menu_item) args["menuItemId"] = *c.menu_item;
    if (c.pin) args["approverPin"] = *c.pin;
    std::string label = fmt::format("{} {} {}", c.menu_item.value_or(0), c.price, c.pin.value_or("-"));
    if (c.refusal.empty()) {
      EXPECT_EQ(ok("pos_quick_item_add", args)["items"].at(0)["unit_price"], c.price) << label;
      ++saved;
    } else {
      EXPECT_EQ(err("pos_quick_item_add", args), c.refusal) << label;
    }
    // A refused case must leave the count where it was, so a refusal after the order was written
    // would fail here.
    EXPECT_EQ(count("SELECT COUNT(*) FROM orders"), saved) << label;
  }
}

TEST_F(OrderSendCommands, EachStationPrinterGetsItsOwnTicket) {
  TcpPrinterListener kitchen;
  TcpPrinterListener bar;
  printers({{"kitchen", kitchen.port()}, {"bar", bar.port()}});
  std::int64_t check = pos.open_check(4);
  // Two stations with two printers: the order is split, and each ticket carries only the lines of
  // its station.
  ok("pos_send_order", send_args(check, {tea(1, "kitchen"), ayran(2, "bar")}));
  Bytes kitchen_ticket = kitchen.connections(1).at(0);
  Bytes bar_ticket = bar.connections(1).at(0);
  EXPECT_TRUE(printed(kitchen_ticket, "Çay"));
  EXPECT_FALSE(printed(kitchen_ticket, "Ayran"));
  EXPECT_TRUE(printed(bar_ticket, "Ayran"));

  // All lines for one printer: one ticket of the whole order, on the main printer.
  ok("pos_send_order", send_args(check, {tea(1, "bar"), ayran(1, "bar")}));
  // Index 1 is the kitchen's second ticket; the first came from the split order above.
  Bytes whole = kitchen.connections(2).at(1);
  EXPECT_TRUE(printed(whole, "Çay") && printed(whole, "Ayran"));
  // Still the one ticket of the first send, although both lines of the second were for the bar.
  EXPECT_EQ(bar.accepted(), 1u);
}

TEST_F(OrderSendCommands, ARefusingPrinterDoesNotStopTheOtherStation) {
  TcpPrinterListener bar;
  // Nothing listens on this port, so the connection is refused instead of waiting for a time
  // limit.
  std::uint16_t refused = closed_port();
  printers({{"kitchen", refused}, {"bar", bar.port()}});
  std::int64_t check = pos.open_check(4);
  std::string failed = err("pos_send_order", send_args(check, {tea(1, "kitchen"), ayran(2, "bar")}));
  // Only the start is compared, as the text after the address is not fixed by this test.
  EXPECT_TRUE(failed.starts_with(
      fmt::format("Siparis kaydedildi (POS-0001) ancak yazici hatasi: yazici baglanamadi: 127.0.0.1:{}", refused)))
      << failed;
  EXPECT_TRUE(printed(bar.connections(1).at(0), "Ayran"));
  // 12 + 2 x 15 = 42: the line whose ticket failed counts as well.
  EXPECT_EQ(number(fmt::format("SELECT total FROM sessions WHERE local_id = {}", check)), 42.0);
  EXPECT_EQ(create_rows(), 1);
}

// Shows that a send does not hold the database while its ticket waits: another command must read
// the check in the meantime.
TEST_F(OrderSendCommands, TheCheckAnswersWhileAPrinterHoldsTheSend) {
  // Held by pointer so that the test can close the printer midway and release the prints stuck on
  // it.
  auto stuck = std::make_unique<TcpPrinterListener>(TcpPrinterListener::Mode::never_read);
  printers({{"kitchen", stuck->port()}});
  std::int64_t check = pos.open_check(4);
  // A print that the printer never reads holds every later print behind it.
  auto& cache = ctx.agent->printer_cache();
  config::Config config = app::agent_config_or_default(ctx);
  auto blocker = std::async(std::launch::async, [&] {
    // 64 MiB is far more than the socket buffers take, so the write blocks while the other end
    // does not read.
    Bytes huge(64u << 20, std::uint8_t{'x'});
    return printer::printer_send(cache, config, huge, "kitchen");
  });
  // The huge print must have the printer before the send starts, or the send's ticket could go
  // first and nothing would wait.
  ASSERT_TRUE(stuck->await_accepted(1, kCallLimit)) << "the stuck print holds the printer";

  auto [slot, sent] = app::answer_future();
  // Invoked directly because ok() would block this thread until the answer, which cannot come
  // before the printer is released.
  app::invoke_command(table, ctx, app::CommandCall{"pos_send_order", send_args(check, {tea()}), std::move(slot)});
  ASSERT_TRUE(cache.await_waiting(1, kCallLimit)) << "the send's ticket waits for the printer";
  // If the send kept the database locked while printing, this call would run into the time limit
  // and end the run.
  Json meanwhile = ok("pos_get_session", Json{{"sessionId", check}});
  EXPECT_EQ(meanwhile["orders"].size(), 1u);
  EXPECT_EQ(meanwhile["total"], 12.0);

  stuck.reset();  // the printer goes away: both prints end
  // The print was cut off, so it reports failure. Waiting for it before the printer is closed
  // would never end.
  EXPECT_FALSE(blocker.get());
  ASSERT_EQ(sent.wait_for(kCallLimit), std::future_status::ready);
  auto answer = sent.get();
  ASSERT_FALSE(answer);
  // The order was saved before the print began, so the lost printer is reported as a print error
  // on a saved order.
  EXPECT_TRUE(answer.error().starts_with("Siparis kaydedildi (POS-0001) ancak yazici hatasi: ")) << answer.error();
}

class OrderTicketCommands : public testing::OrderFixture {
 protected:
  // The listeners are members and exist before this body runs, so their ports are known; kitchen
  // is listed first and so is the main printer.
  OrderTicketCommands() { printers({{"kitchen", kitchen.port()}, {"bar", bar.port()}}); }
  TcpPrinterListener kitchen;
  TcpPrinterListener bar;
};

TEST_F(OrderTicketCommands, ACopyIsMarkedAboveTheOrdersNote) {
  std::int64_t check = pos.open_check(4);
  // A note of blanks is dropped, leaving the mark alone; a real note follows the mark on its own
  // line.
  for (const auto& [note, expected] : std::vector<std::pair<std::string, std::string>>{
           {"  ", "*** KOPYA / SURET - HAZIRLAMAYIN ***"},
           {"Acısız", "*** KOPYA / SURET - HAZIRLAMAYIN ***\nAcısız"},
       }) {
    std::int64_t order = pos.send_order(check, {pos.line(kTea, 2)});
    sql(fmt::format("UPDATE orders SET customer_note = '{}' WHERE local_id = {}", note, order));
    // The listener is shared by both rounds, so the tickets already received give the index of the
    // next one.
    std::size_t before = kitchen.accepted();
    EXPECT_EQ(ok("pos_reprint_ticket", Json{{"orderId", order}}), Json(nullptr));
    pos::Order stored = testing::must(pos::order_get(*lock(), order), "order");
    printer::Payload ticket = printer::build_order_ticket_payload(*ctx.db, stored);
    // The expected ticket is built from the stored order with just the note replaced, so the byte
    // comparison catches a copy that differs anywhere else.
    ticket.note = expected;
    EXPECT_EQ(kitchen.connections(before + 1).at(before), printer::render_escpos(ticket, 48)) << note;
  }
  EXPECT_EQ(err("pos_reprint_ticket", Json{{"orderId", 99}}), "siparis bulunamadi: 99");
}

TEST_F(OrderTicketCommands, ATableCopyIsPrintedPerStationAndACounterOrderHasNoCheck) {
  std::int64_t check = pos.open_check(4);
  auto kitchen_line = pos.line(kTea, 1);
  auto bar_line = pos.line(kAyran, 1);
  bar_line.station = "bar";
  std::int64_t order = pos.send_order(check, {kitchen_line, bar_line});
  sql(fmt::format("UPDATE orders SET customer_note = 'Acele' WHERE local_id = {}", order));
  EXPECT_EQ(ok("pos_reprint_masa_ticket", Json{{"orderId", order}}), Json(nullptr));
  for (Bytes ticket : {kitchen.connections(1).at(0), bar.connections(1).at(0)}) {
    // This command writes the mark with a long dash, the other with a hyphen; printed() encodes
    // the text the way the ticket does.
    EXPECT_TRUE(printed(ticket, "*** KOPYA / SURET — HAZIRLAMAYIN ***"));
    EXPECT_TRUE(printed(ticket, "Acele"));
  }

  std::int64_t counter = pos.insert_counter_order({.lines = {pos.line(kTea, 1)}});
  // A counter order belongs to no check, so the table copy looks for check 0 and fails, while the
  // plain copy still prints.
  EXPECT_EQ(err("pos_reprint_masa_ticket", Json{{"orderId", counter}}), "adisyon bulunamadi: 0");
  EXPECT_EQ(ok("pos_reprint_ticket", Json{{"orderId", counter}}), Json(nullptr));
}

TEST_F(OrderTicketCommands, TheQueueStateOfACounterOrderTakesExactlyTheThreeStates) {
  std::int64_t counter = pos.insert_counter_order({.lines = {pos.line(kTea, 1)}});
  sql(fmt::format("UPDATE orders SET queue_no = 7 WHERE local_id = {}", counter));
  auto served_at = [&] {
    return text(fmt::format("SELECT COALESCE(served_at, 'yok') FROM orders WHERE local_id = {}", counter));
  };
  // The state must match exactly: a capital letter, a leading space and the dotless ı in "hazır"
  // are each refused.
  for (std::string bad : {"Teslim", " teslim", "hazır"})
    EXPECT_EQ(err("pos_set_order_status", Json{{"orderId", counter}, {"status", bad}}), "gecersiz sira durumu: " + bad);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_queue"), 0);

  EXPECT_EQ(ok("pos_set_order_status", Json{{"orderId", counter}, {"status", "teslim"}})["queue_status"], "teslim");
  EXPECT_NE(served_at(), "yok");
  // Going back from "teslim" to "hazir" clears the time of serving again.
  ok("pos_set_order_status", Json{{"orderId", counter}, {"status", "hazir"}});
  EXPECT_EQ(served_at(), "yok");
  std::vector<std::string> states;
  {
    // The block releases the statement and then the database lock before the next command needs
    // the database.
    auto db = lock();
    auto st = testing::must(
        db->query("SELECT payload_json, idempotency_key FROM sync_queue WHERE operation = 'order.status' ORDER BY id"),
        "rows");
    while (testing::must(st.step(), "step")) {
      Json payload = Json::parse(st.get<std::string>(0));
      // The key inside the payload and the one in the column must be the same.
      EXPECT_EQ(payload["idempotency_key"], st.get<std::string>(1));
      EXPECT_EQ(payload["order_local_id"], counter);
      EXPECT_EQ(payload["status"], payload["queue_status"]);
      states.push_back(payload["status"].get<std::string>());
    }
  }
  // Each accepted change has a row of its own, in the order made, and the refused ones have none.
  EXPECT_EQ(states, (std::vector<std::string>{"teslim", "hazir"}));

  std::int64_t check = pos.open_check(4);
  std::int64_t table_order = pos.send_order(check, {pos.line(kTea, 1)});
  // An order on a table's check has no queue state, and the refusal is the one a voided counter
  // order would get.
  EXPECT_EQ(err("pos_set_order_status", Json{{"orderId", table_order}, {"status", "hazir"}}),
            fmt::format("tezgah siparisi bulunamadi ya da void: {}", table_order));
}

}  // namespace
}  // namespace morvika::app
