/*
 * Tests the counter queue and the later payment of counter orders: commands are called by name,
 * then the SQLite tables, the JSON answers and the connections a fake till printer received are
 * checked. CounterQueue can plant order rows directly, CounterPayment adds pay-later mode and a
 * listening printer, and CounterCollection adds helpers that flatten an order's payment into one
 * comparable string. Collection tests compare the order, audit log, sync queue and fiscal events
 * side by side, since one collection touches them all. Printer checks count connections in order,
 * so an extra sale shifts the expected numbers.
 */
#include <gtest/gtest.h>

#include "counter_fixture.hpp"
#include "pos/staff/staff_admin.hpp"
#include "pos/store/tenant_tz.hpp"

namespace morvika::app {
namespace {

using testing::must;

// A counter order as another till or an earlier day left it, written directly.
struct CounterRow {
  // Also the base of the order number: row() adds 100, so queue number 5 becomes local order 105
  // with the reference POS-0105.
  std::int64_t queue_no = 0;
  // The business day the order is filed under, kept apart from created_at, an instant in UTC,
  // because the two may disagree: 21:30Z on the 7th is 00:30 on the 8th in Istanbul, yet the order
  // can still belong to the day opened on the 7th. A test that moves one has to decide on the
  // other as well.
  std::string day = "2025-03-07";
  std::string created_at = "2025-03-07T10:00:00+00:00";
  // The queue lists its states in the order beklemede (waiting), hazir (ready), teslim (handed
  // over).
  std::string queue_status = "beklemede";
  std::string status = "sent";
  // Left empty, the order owes nothing: the closed-day test uses such a row as its paid order.
  std::optional<std::string> payment_status;
  double total = 10;
};

class CounterQueue : public testing::CounterFixture {
 protected:
  // Cleared before and after, so that a time zone left by one test cannot decide which day another
  // test's orders fall on.
  CounterQueue() { pos::tenant_tz_clear_for_testing(); }  // the day is Istanbul's: it starts at 21:00Z
  ~CounterQueue() override { pos::tenant_tz_clear_for_testing(); }

  // Goes round the sale command: this inserts no order lines, audit, sync or fiscal rows, and
  // names no cash or card amount. Tests that count such rows therefore see what the command under
  // test wrote. The total is bound to subtotal as well, so a planted order has no discount. The
  // returned rowid serves as the order's local_id.
  std::int64_t row(const CounterRow& r) {
    auto db = lock();
    const std::int64_t no = 100 + r.queue_no;
    must(db->run("INSERT INTO orders(session_local_id, table_id, local_order_no, local_order_ref, status, source, "
                 "subtotal, total, created_at, day, queue_no, queue_status, payment_status, payment_method) "
                 "VALUES(0, 0, ?1, ?2, ?3, 'counter', ?4, ?4, ?5, ?6, ?7, ?8, ?9, 'nakit')",
                 no, fmt::format("POS-{:04}", no), r.status, r.total, r.created_at, r.day, r.queue_no, r.queue_status,
                 r.payment_status),
         "counter row");
    return db->last_insert_rowid();
  }
  // Keeps the sequence of the answer, so comparing the result checks the sorting as well as the
  // membership. With no argument the command picks the day itself.
  std::vector<std::int64_t> queue(Json args = Json::object()) {
    std::vector<std::int64_t> numbers;
    for (const auto& e : value("pos_list_queue", std::move(args))) numbers.push_back(e["queue_no"].get<std::int64_t>());
    return numbers;
  }
};

TEST_F(CounterQueue, TheQueueIsTheDaysOrdersAndWhatIsStillOpenSinceTheOpening) {
  // These take queue numbers 1 to 3 on the open day. The updates below leave 1 handed over, 2
  // ready and 3 waiting, one order for each state.
  for (int i = 0; i < 3; ++i) sold(cart());
  sql("UPDATE orders SET queue_status = 'teslim', served_at = '2025-03-07T11:10:00+00:00' WHERE queue_no = 1");
  sql("UPDATE orders SET queue_status = 'hazir' WHERE queue_no = 2");
  // 22:00Z on the 7th is 01:00 on the 8th in Istanbul. Being handed over, this order can appear
  // only through its day, not as something still open.
  row({.queue_no = 4, .day = "2025-03-08", .created_at = "2025-03-07T22:00:00+00:00", .queue_status = "teslim"});
  // Still waiting, but from before the current opening, so it is missing unless the 6th itself is
  // asked for. The void row after it appears in none of the answers.
  row({.queue_no = 5, .day = "2025-03-06", .created_at = "2025-03-06T10:00:00+00:00"});
  row({.queue_no = 6, .status = "void"});

  EXPECT_EQ(queue(), (std::vector<std::int64_t>{3, 2, 1})) << "waiting, ready, handed over";
  // Orders 3 and 2 come from the open day because they are not handed over, 4 because it belongs
  // to the 8th. Order 1 is handed over on another day and drops out.
  EXPECT_EQ(queue(Json{{"day", "2025-03-08"}}), (std::vector<std::int64_t>{3, 2, 4}))
      << "that day whatever its state, and what the open day has not handed over";
  // State sorts before day: 3 and 5 are both waiting and come by queue number, then 2, which is
  // ready.
  EXPECT_EQ(queue(Json{{"day", "2025-03-06"}}), (std::vector<std::int64_t>{3, 5, 2}));

  // With the opening gone there is no "still open since" part, so orders 3 and 2 leave the answer
  // for the 8th.
  sql("UPDATE day_sessions SET closed_at = '2025-03-07T20:00:00+00:00'");
  EXPECT_EQ(queue(Json{{"day", "2025-03-08"}}), (std::vector<std::int64_t>{4})) << "no day open: that day only";
}

TEST_F(CounterQueue, AnEntryCountsItsLiveLinesAndNamesTheirBusinesses) {
  // A second business on the menu, so that one cart can span two. The cart below holds three lines
  // but two distinct items, which separates counting lines from listing businesses.
  pos.menu_item({.id = 4, .name = "Baklava", .price = 20, .business_id = 2});
  set_meta("counter_pay_mode", "pay_later");
  Json mixed{{"payment_method", "nakit"},
             {"items", Json::array({line(4, "Baklava", 20), line(1, "Çay", 10), line(4, "Baklava", 20)})},
             {"customer_name", " Ali "},
             {"delivery", Json{{"phone", "0555"}}}};
  sold(mixed);
  std::int64_t voided = sold(cart())["local_id"].get<std::int64_t>();
  // Voids the lines and not the order: the entry has to stay on the queue with a count of 0 and an
  // empty business list rather than vanish or carry a null.
  sql(fmt::format("UPDATE order_items SET status = 'void' WHERE order_local_id = {}", voided));

  // Read with its key order kept, since the order of the fields is part of what is compared. Each
  // entry is then parsed again as plain Json to compare single values.
  OJson entries = ordered("pos_list_queue", Json::object());
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(keys_of(entries[0]),
            (std::vector<std::string>{"queue_no", "order_local_id", "customer_name", "payment_method", "queue_status",
                                      "total", "created_at", "served_at", "item_count", "is_paket", "payment_status",
                                      "business_ids"}));
  Json first = Json::parse(to_text(entries[0]));
  EXPECT_EQ(first["customer_name"], "Ali");
  EXPECT_EQ(first["item_count"], 3);
  // Baklava of business 2 comes first in the cart and twice, yet the list is ascending and holds
  // each business once.
  EXPECT_EQ(first["business_ids"], Json::array({1, 2}));
  EXPECT_EQ(first["is_paket"], true);
  EXPECT_EQ(first["payment_status"], "unpaid");
  Json second = Json::parse(to_text(entries[1]));
  EXPECT_EQ(second["item_count"], 0);
  EXPECT_EQ(second["business_ids"], Json::array());
  EXPECT_EQ(second["is_paket"], false);
}

// Money a guest still owes stays in sight: the list of a day holds that day's pay-later orders and every
// earlier day's still unpaid, each with the business day it was sold in (not its calendar date).
TEST_F(CounterQueue, TheUnpaidListHoldsTheDayAndEveryEarlierDayStillOwed) {
  // One second before midnight in Istanbul. The total has three decimals on purpose: the list has
  // to answer 12.345 as 12.35.
  row({.queue_no = 1, .created_at = "2025-03-07T20:59:59+00:00", .payment_status = "unpaid", .total = 12.345});
  // Sold at 00:30 in the day opened on the 7th: filed under the 7th.
  row({.queue_no = 2, .created_at = "2025-03-07T21:30:00+00:00", .payment_status = "unpaid"});
  // Void and paid orders are no debt, so 3 and 4 are in none of the lists below, although both
  // belong to the 7th.
  row({.queue_no = 3, .status = "void", .payment_status = "unpaid"});
  row({.queue_no = 4, .payment_status = "paid"});
  row({.queue_no = 5, .day = "2025-03-06", .created_at = "2025-03-06T10:00:00+00:00", .payment_status = "unpaid"});
  row({.queue_no = 6, .day = "2025-03-09", .created_at = "2025-03-09T10:00:00+00:00", .payment_status = "unpaid"});
  // Returns local ids, not queue numbers. The two agree here because the rows are the first orders
  // inserted and their queue numbers count up from 1.
  auto listed = [&](std::string_view day) {
    std::vector<std::int64_t> ids;
    for (const auto& o : value("pos_unpaid_counter_orders", Json{{"day", day}})) {
      ids.push_back(o["orderLocalId"].get<std::int64_t>());
    }
    return ids;
  };
  // Compared as raw text to pin the field names, the null for a missing name and the total written
  // as 10.0. The orders of the 7th and 9th are absent: a day's list reaches back, not forward.
  EXPECT_EQ(call("pos_unpaid_counter_orders", Json{{"day", "2025-03-06"}}),
            R"([{"customerName":null,"day":"2025-03-06","orderLocalId":5,"orderRef":"POS-0105","total":10.0}])");
  // Earlier days come first, so 5 from the 6th stands before 1 and 2. Index 1 in the next check is
  // therefore order 1, the one with the rounded total.
  EXPECT_EQ(listed("2025-03-07"), (std::vector<std::int64_t>{5, 1, 2}));
  EXPECT_EQ(value("pos_unpaid_counter_orders", Json{{"day", "2025-03-07"}})[1]["total"], 12.35);
  // No order was sold on the 10th, yet all the earlier debts are listed, now including order 6 of
  // the 9th.
  EXPECT_EQ(listed("2025-03-10"), (std::vector<std::int64_t>{5, 1, 2, 6}));
  EXPECT_EQ(call("pos_unpaid_counter_orders", Json{{"day", "2025-03-05"}}), "[]");
  EXPECT_TRUE(error("pos_unpaid_counter_orders", Json{{"day", "07.03.2025"}}).starts_with("gecersiz gun anahtari: "));
}

// ---- collection and cancellation ----

class CounterPayment : public CounterQueue {
 protected:
  // The listener is a member declared further down, but members are built before the constructor
  // body runs, so its port is known here. Sales made after this start unpaid.
  CounterPayment() {
    set_meta("counter_pay_mode", "pay_later");
    printers({{"kasa", kasa.port()}});
  }
  std::int64_t unpaid_sale(std::string_view method = "nakit") {
    return sold(cart(method))["local_id"].get<std::int64_t>();
  }
  // Sends no payment method, so the order is collected under the one it was rung up with. The
  // answer is the raw text "true", "false" or "err " and a message.
  std::string collect(std::int64_t id) { return call("pos_mark_counter_paid", Json{{"orderLocalId", id}}); }
  // The argument is pasted after FROM, so it starts with a table name and may go on with a join or
  // a WHERE.
  std::int64_t rows(std::string_view where) { return count(fmt::format("SELECT COUNT(*) FROM {}", where)); }

  testing::TcpPrinterListener kasa;
};

TEST_F(CounterPayment, CollectingTwiceCollectsOnceAuditsOnceAndOpensTheDrawerOnce) {
  const std::int64_t id = unpaid_sale();
  // Sets the baseline for the drawer checks: connection 1 is the sale's ticket, so the first
  // collection must be connection 2 and the repeated one must add none.
  EXPECT_EQ(kasa.accepted(), 1u) << "the ticket, no drawer for an unpaid sale";
  EXPECT_EQ(collect(id), "true");
  EXPECT_EQ(collect(id), "false");
  EXPECT_EQ(rows("pos_audit_log WHERE action = 'mark_counter_paid' AND old_value = 'unpaid' AND new_value = 'paid'"),
            1);
  EXPECT_EQ(rows("sync_queue WHERE operation = 'order.mark_paid'"), 1);
  EXPECT_EQ(text(fmt::format("SELECT payment_status || ' ' || paid_at FROM orders WHERE local_id = {}", id)),
            "paid 2025-03-07T11:05:00+00:00");
  auto printed = kasa.connections(2);
  // Stops the test here when a print is missing, since the next line reads the second element.
  ASSERT_EQ(printed.size(), 2u);
  EXPECT_TRUE(is_drawer_kick(printed[1]));
  EXPECT_EQ(kasa.accepted(), 2u);
}

TEST_F(CounterPayment, AnOrderOfAnEarlierDayIsCollectedIntoTheOpenDay) {
  // Planted under the 6th while the fixture's open day is the 7th. Collecting it moves the order's
  // day to the 7th, and the payload sent to the cloud has to carry the same day as the row.
  const std::int64_t id =
      row({.queue_no = 9, .day = "2025-03-06", .created_at = "2025-03-06T10:00:00+00:00", .payment_status = "unpaid"});
  EXPECT_EQ(collect(id), "true");
  EXPECT_EQ(text(fmt::format("SELECT day FROM orders WHERE local_id = {}", id)), "2025-03-07");
  EXPECT_EQ(text("SELECT json_extract(payload_json, '$.day') FROM sync_queue WHERE operation = 'order.mark_paid'"),
            "2025-03-07");
}

TEST_F(CounterPayment, ACollectionWhoseAuditFailsLeavesTheOrderUnpaidForARetry) {
  const std::int64_t id = unpaid_sale("kart");
  // Makes any insert into the audit log fail. It is created after the sale, so it hits the
  // collection alone.
  sql("CREATE TRIGGER no_audit BEFORE INSERT ON pos_audit_log BEGIN SELECT RAISE(ABORT, 'denetim yazilamadi'); END");
  EXPECT_EQ(collect(id), "err denetim yazilamadi");
  // The payment status and the sync row have to be undone together with the failed audit. Were the
  // order left as paid, the retry below would answer "false" and the collection would stay without
  // its audit row.
  EXPECT_EQ(text(fmt::format("SELECT payment_status FROM orders WHERE local_id = {}", id)), "unpaid");
  EXPECT_EQ(rows("sync_queue WHERE operation = 'order.mark_paid'"), 0);
  sql("DROP TRIGGER no_audit");
  EXPECT_EQ(collect(id), "true");
  EXPECT_EQ(rows("pos_audit_log WHERE action = 'mark_counter_paid'"), 1);
  EXPECT_EQ(kasa.accepted(), 1u) << "a card sale opens no drawer";
}

TEST_F(CounterPayment, ACollectionNeedsAnOpenDay) {
  const std::int64_t id = unpaid_sale();
  // Closes the day after the sale, so the order itself is in order and only the missing open day
  // can cause the refusal.
  sql("UPDATE day_sessions SET closed_at = '2025-03-07T11:00:00+00:00'");
  EXPECT_EQ(collect(id), "err POS_ERR:DAY_CLOSED:Önce günü açın (gün açık değil)");
}

// ---- collecting under the method the guest pays with ----

class CounterCollection : public CounterPayment {
 protected:
  // 35.00 less 0.13: 34.87, and 34.75 in cash at a step of 0.25.
  std::int64_t owed(std::string_view method) {
    // The amount is chosen to be off the cash step: 34.87 / 0.25 is 139.48, which rounds to 139
    // steps or 34.75. A card total and a rounded cash total can then not be confused. Without the
    // cash_rounding setting cash stays at 34.87 too, as the tests further down expect.
    Json input = cart(method);
    input["discount_type"] = "tutar";
    input["discount_value"] = 0.13;
    return sold(input)["local_id"].get<std::int64_t>();
  }
  // The method is taken by value, so adding the order id does not alter the caller's table of
  // cases. An empty object gives the same call as collect().
  std::string collect_by(std::int64_t id, Json method) {
    method["orderLocalId"] = id;
    return call("pos_mark_counter_paid", method);
  }
  // "method total cash card meal provider".
  std::string payment(std::int64_t id) {
    // Joining with || turns the whole text into NULL if one part is NULL, hence the '-' for a
    // missing meal amount or provider. printf writes a NULL cash or card amount as 0.00, so this
    // form does not tell those from zero.
    return text(
        fmt::format("SELECT payment_method || printf(' %.2f %.2f %.2f ', total, cash_amount, card_amount) || "
                    "CASE WHEN meal_card_amount IS NULL THEN '-' ELSE printf('%.2f', meal_card_amount) END || ' ' || "
                    "COALESCE(meal_card_provider, '-') FROM orders WHERE local_id = {}",
                    id));
  }
  std::int64_t rows_of(std::string_view where, std::int64_t id) {
    // The text has to contain a WHERE already, because the id is added with AND, and the table
    // needs an entity_local_id column.
    return rows(fmt::format("{} AND entity_local_id = {}", where, id));
  }
  // The order's fiscal "sale" rows, each as payment() writes the order, "|" between them.
  std::string fiscal_sales(std::int64_t id) {
    // The payload marks "no meal card" with 0 where the order has NULL; both become '-', so the
    // result can be compared with payment() directly. A second sale would show as a second part
    // after "|" and break the equality. The outer COALESCE turns no sale at all into "".
    return text(fmt::format(
        "SELECT COALESCE(group_concat(json_extract(payload_json, '$.payment_method') || printf(' %.2f %.2f %.2f ', "
        "json_extract(payload_json, '$.total'), json_extract(payload_json, '$.cash_amount'), "
        "json_extract(payload_json, '$.card_amount')) || CASE WHEN json_extract(payload_json, '$.meal_card_amount') = "
        "0 THEN '-' ELSE printf('%.2f', json_extract(payload_json, '$.meal_card_amount')) END || ' ' || "
        "COALESCE(json_extract(payload_json, '$.meal_card_provider'), '-'), '|'), '') FROM fiscal_events WHERE kind = "
        "'sale' AND order_local_id = {}",
        id));
  }
  std::string switches(std::int64_t id) {
    // Written as "old>new", several of them parted by spaces, and "" when the method was not
    // changed.
    return text(fmt::format(
        "SELECT COALESCE(group_concat(old_value || '>' || new_value, ' '), '') FROM pos_audit_log WHERE action = "
        "'change_payment_method' AND entity_id = {}",
        id));
  }
};

TEST_F(CounterCollection, TheOrderIsBookedUnderTheMethodTheGuestPaysWith) {
  // The step applies to a payment wholly in cash: the split below keeps 34.87 although 10.00 of it
  // is cash.
  set_meta("cash_rounding", "0.25");
  // In the split case no card amount is given, and the card takes the rest: 34.87 - 10.00 - 4.87 =
  // 20.00. The drawer follows the method finally booked, not the one rung up, so a cash sale paid
  // by card leaves it shut.
  struct Case {
    std::string name;
    std::string sold_as;
    Json method;
    std::string payment;
    bool drawer;
    std::string switched;  // the audit of the method change, "" when nothing changed
  } cases[] = {
      {"no method keeps the sale's", "nakit", Json::object(), "nakit 34.75 34.75 0.00 - -", true, ""},
      {"rung up in cash, paid by card: no cash step", "nakit", Json{{"paymentMethod", "kart"}},
       "kart 34.87 0.00 34.87 - -", false, "nakit>kart"},
      {"rung up by card, paid in cash: the cash step", "kart", Json{{"paymentMethod", "nakit"}},
       "nakit 34.75 34.75 0.00 - -", true, "kart>nakit"},
      {"a meal card with its provider", "nakit",
       Json{{"paymentMethod", "meal_card"}, {"mealCardProvider", " multinet "}},
       "meal_card 34.87 0.00 0.00 34.87 multinet", false, "nakit>meal_card"},
      {"a split with a cash part opens the drawer", "kart",
       Json{
           {"paymentMethod", "parcali"}, {"cashAmount", 10}, {"mealCardAmount", 4.87}, {"mealCardProvider", "setcard"}},
       "parcali 34.87 10.00 20.00 4.87 setcard", true, "kart>parcali"},
      {"a split of one part is that part's method", "nakit", Json{{"paymentMethod", "parcali"}, {"cardAmount", 34.87}},
       "kart 34.87 0.00 34.87 - -", false, "nakit>kart"},
      {"the method of the sale again changes nothing", "kart", Json{{"paymentMethod", "kart"}},
       "kart 34.87 0.00 34.87 - -", false, ""},
  };
  std::vector<bool> kicks;  // every print on the till in order: the sale's ticket, then the drawer when it opens
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one database, so the checks below filter by this order's id; counts over
    // whole tables would include the earlier cases.
    const std::int64_t id = owed(c.sold_as);
    // The ticket is noted before the collection because it is printed first. Seven sales and three
    // drawer openings make ten connections in the end.
    kicks.push_back(false);
    EXPECT_EQ(fiscal_sales(id), "") << "nothing is sold before the money comes in";
    EXPECT_EQ(collect_by(id, c.method), "true");
    if (c.drawer) kicks.push_back(true);
    EXPECT_EQ(payment(id), c.payment);
    EXPECT_EQ(text(fmt::format("SELECT payment_status FROM orders WHERE local_id = {}", id)), "paid");
    EXPECT_EQ(rows_of("sync_queue WHERE operation = 'order.mark_paid'", id), 1);
    // The collection's own row tells the cloud how the money came in, method switch or not.
    const Json paid = Json::parse(text(fmt::format(
        "SELECT payload_json FROM sync_queue WHERE operation = 'order.mark_paid' AND entity_local_id = {}", id)));
    // The payload may hold null or 0 for an unused meal card. Both are written as '-' to match the
    // expected string.
    const double meal = paid["meal_card_amount"].is_number() ? paid["meal_card_amount"].get<double>() : 0.0;
    EXPECT_EQ(fmt::format("{} {:.2f} {:.2f} {:.2f} {} {}", paid["payment_method"].get<std::string>(),
                          paid["total"].get<double>(), paid["cash_amount"].get<double>(),
                          paid["card_amount"].get<double>(), meal == 0 ? "-" : fmt::format("{:.2f}", meal),
                          paid["meal_card_provider"].is_string() ? paid["meal_card_provider"].get<std::string>() : "-"),
              c.payment);
    EXPECT_EQ(paid["order_local_id"], id);
    EXPECT_EQ(rows(fmt::format("pos_audit_log WHERE action = 'mark_counter_paid' AND entity_id = {}", id)), 1);
    EXPECT_EQ(switches(id), c.switched);
    // The sale is recorded at its collection, with the money as collected, and never amended.
    EXPECT_EQ(fiscal_sales(id), c.payment);
    // Ties the fiscal sale's time to paid_at, the moment of collection.
    EXPECT_EQ(rows(fmt::format("fiscal_events f JOIN orders o ON o.local_id = f.order_local_id WHERE f.kind = 'sale' "
                               "AND json_extract(f.payload_json, '$.created_at') = o.paid_at AND o.local_id = {}",
                               id)),
              1);
    EXPECT_EQ(rows(fmt::format("fiscal_events WHERE kind = 'sale_amend' AND order_local_id = {}", id)), 0);
    // The cloud learns a new method as the method switch tells it: the order's payment at its new revision.
    const std::int64_t updates = rows_of("sync_queue WHERE operation = 'order.update'", id);
    if (c.switched.empty()) {
      // Under an unchanged method the order.mark_paid row is all the cloud gets; the checks after
      // this concern the switch.
      EXPECT_EQ(updates, 0);
      continue;
    }
    ASSERT_EQ(updates, 1);
    Json update = Json::parse(text(fmt::format(
        "SELECT payload_json FROM sync_queue WHERE operation = 'order.update' AND entity_local_id = {}", id)));
    // The update is compared with the order as the app now answers it, so the two cannot drift
    // apart. It carries the first revision and no items, and the lines keep no payment method of
    // their own, even for a split.
    Json order = value("pos_get_order", Json{{"orderId", id}});
    EXPECT_EQ(update["payment_method"], order["payment_method"]);
    EXPECT_EQ(update["total"], order["total"]);
    EXPECT_EQ(update["meal_card_provider"], order["meal_card_provider"]);
    EXPECT_EQ(update["rev"], 1);
    EXPECT_FALSE(update.contains("items"));
    EXPECT_EQ(rows(fmt::format("order_items WHERE order_local_id = {} AND pay_method IS NOT NULL", id)), 0);
  }
  const auto printed = kasa.connections(kicks.size());
  // Has to stop on a mismatch, since the loop reads both lists by the same index.
  ASSERT_EQ(printed.size(), kicks.size());
  for (std::size_t i = 0; i < kicks.size(); ++i) EXPECT_EQ(is_drawer_kick(printed[i]), kicks[i]) << "print " << i;
}

TEST_F(CounterCollection, AMethodItCannotBookIsRefusedWithNothingWritten) {
  // One unpaid order serves all the cases, so anything a refused attempt left behind would also
  // fail the cases after it. A provider of blanks counts as missing, and 10 + 10 is refused
  // because a given card amount is not topped up to 34.87.
  const std::int64_t id = owed("nakit");
  struct Case {
    std::string name;
    Json method;
    std::string error;
  } cases[] = {
      {"a method of no sale", Json{{"paymentMethod", "havale"}}, "gecersiz odeme yontemi: havale"},
      {"a customer account", Json{{"paymentMethod", "account"}},
       "Tahsilat cari hesaba yazılamaz — nakit, kart, yemek kartı veya parçalı seçin"},
      {"a meal card without its provider", Json{{"paymentMethod", "meal_card"}, {"mealCardProvider", "  "}},
       "yemek karti saglayicisi gerekli"},
      {"a split without amounts", Json{{"paymentMethod", "parcali"}},
       "parcali odemede nakit, kart veya yemek karti tutari verilmeli"},
      {"a split that does not add up", Json{{"paymentMethod", "parcali"}, {"cashAmount", 10}, {"cardAmount", 10}},
       "parcali odeme tutari uyusmuyor: nakit(10) + kart(10) + yemek(0) != ara toplam(34.87)"},
      {"an amount without a method", Json{{"cashAmount", 34.87}},
       "tutar veya yemek kartı sağlayıcısı ödeme yöntemi olmadan verilemez"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(collect_by(id, c.method), "err " + c.error);
    EXPECT_EQ(payment(id), "nakit 34.87 34.87 0.00 - -");
    EXPECT_EQ(text(fmt::format("SELECT payment_status FROM orders WHERE local_id = {}", id)), "unpaid");
    // Not filtered by order: nothing in this test may have written such a row.
    EXPECT_EQ(rows("pos_audit_log WHERE action IN ('mark_counter_paid', 'change_payment_method')"), 0);
    EXPECT_EQ(rows("sync_queue WHERE operation IN ('order.mark_paid', 'order.update')"), 0);
  }
  EXPECT_EQ(kasa.accepted(), 1u) << "the sale's ticket only, no drawer";
}

TEST_F(CounterCollection, ASecondCollectionAnswersFalseAndLeavesTheFirstMethod) {
  const std::int64_t id = owed("nakit");
  EXPECT_EQ(collect_by(id, Json{{"paymentMethod", "kart"}}), "true");
  // An already paid order is answered with "false", not an error, and the new method is ignored:
  // no further switch, update or payment row may follow.
  EXPECT_EQ(collect_by(id, Json{{"paymentMethod", "nakit"}}), "false");
  EXPECT_EQ(collect_by(id, Json::object()), "false");
  EXPECT_EQ(payment(id), "kart 34.87 0.00 34.87 - -");
  EXPECT_EQ(switches(id), "nakit>kart");
  EXPECT_EQ(rows_of("sync_queue WHERE operation = 'order.update'", id), 1);
  EXPECT_EQ(rows_of("sync_queue WHERE operation = 'order.mark_paid'", id), 1);
  // Nothing to collect on a voided order either, whatever the method.
  const std::int64_t voided = owed("nakit");
  // Cancelled while still unpaid. The amounts of the sale stay on the void order, which is why its
  // payment below still reads 34.87 in cash.
  value("pos_cancel_counter_order", Json{{"orderId", voided}, {"reason", "musteri_vazgecti"}});
  EXPECT_EQ(collect_by(voided, Json{{"paymentMethod", "kart"}}), "false");
  EXPECT_EQ(payment(voided), "nakit 34.87 34.87 0.00 - -");
  // One sale for the order collected once; none for the order cancelled before it was paid.
  EXPECT_EQ(fiscal_sales(id), "kart 34.87 0.00 34.87 - -");
  EXPECT_EQ(fiscal_sales(voided), "");
}

// An order rung up while its sale was recorded at the till keeps that one sale: a collection by another
// method amends it, a collection as rung up adds nothing.
TEST_F(CounterCollection, AnOrderWhoseSaleWasRecordedAtTheTillIsNeverSoldTwice) {
  const std::int64_t by_card = owed("nakit");
  const std::int64_t as_rung = owed("nakit");
  for (std::int64_t id : {by_card, as_rung}) {
    // Plants the sale event as if recorded at the till. The doubled braces are fmt's escape for an
    // empty JSON object, so this event has no payment method and reads "sale -", which tells it
    // apart from anything the collection adds.
    sql(
        fmt::format("INSERT INTO fiscal_events(kind, order_local_id, payload_json, created_at) SELECT 'sale', "
                    "local_id, '{{}}', created_at FROM orders WHERE local_id = {}",
                    id));
  }
  EXPECT_EQ(collect_by(by_card, Json{{"paymentMethod", "kart"}}), "true");
  EXPECT_EQ(collect_by(as_rung, Json::object()), "true");
  auto events = [&](std::int64_t id) {
    return text(fmt::format(
        "SELECT group_concat(kind || ' ' || COALESCE(json_extract(payload_json, '$.payment_method'), '-'), '|') "
        "FROM fiscal_events WHERE order_local_id = {}",
        id));
  };
  EXPECT_EQ(events(by_card), "sale -|sale_amend kart");
  EXPECT_EQ(events(as_rung), "sale -");
}

// An order still to collect is on no closed day's Z, so its method may change whatever its day; a paid order
// of a closed day stays as its Z has it.
TEST_F(CounterCollection, TheMethodOfAnUnpaidOrderOfAClosedDayMayChange) {
  // A closed session on the 6th that spans both orders below, planted at 10:00Z and 11:00Z. The
  // fixture's own day stays open beside it.
  sql("INSERT INTO day_sessions(z_no, opened_at, closed_at) VALUES(0, '2025-03-06T06:00:00+00:00', "
      "'2025-03-06T20:00:00+00:00')");
  const std::int64_t unpaid =
      row({.queue_no = 8, .day = "2025-03-06", .created_at = "2025-03-06T10:00:00+00:00", .payment_status = "unpaid"});
  const std::int64_t paid = row({.queue_no = 9, .day = "2025-03-06", .created_at = "2025-03-06T11:00:00+00:00"});
  // A planted order names no meal amount, so the 10.00 checked next is filled in by the change
  // itself.
  Json changed = value("pos_change_payment_method",
                       Json{{"orderId", unpaid}, {"paymentMethod", "meal_card"}, {"mealCardProvider", "edenred"}});
  EXPECT_EQ(changed["payment_method"], "meal_card");
  EXPECT_EQ(payment(unpaid), "meal_card 10.00 0.00 0.00 10.00 edenred");
  EXPECT_EQ(error("pos_change_payment_method", Json{{"orderId", paid}, {"paymentMethod", "kart"}}),
            "Kapalı güne ait sipariş değiştirilemez — gerekiyorsa iade kullanın");

  // Collected today by card, the earlier day's order is today's card money.
  EXPECT_EQ(collect_by(unpaid, Json{{"paymentMethod", "kart"}}), "true");
  EXPECT_EQ(payment(unpaid), "kart 10.00 0.00 10.00 - -");
  EXPECT_EQ(text(fmt::format("SELECT day FROM orders WHERE local_id = {}", unpaid)), "2025-03-07");
  // Its money was taken today, so its method may still change today.
  value("pos_change_payment_method", Json{{"orderId", unpaid}, {"paymentMethod", "nakit"}});
  EXPECT_EQ(payment(unpaid), "nakit 10.00 10.00 0.00 - -");
}

// Collection books the money on the day of collection; it does not bring an earlier day's order back to be
// prepared. The queue (and the frame's alarm, which reads the same list) leaves it out, and so does the
// reprint of the day's tickets; the reprint of the day it was sold on still lists it.
TEST_F(CounterCollection, AnEarlierDaysOrderCollectedTodayIsNotOnTheQueue) {
  // Its number 2 belongs to the 6th and does not push today's numbering: the sale below still gets
  // 1.
  const std::int64_t earlier =
      row({.queue_no = 2, .day = "2025-03-06", .created_at = "2025-03-06T10:00:00+00:00", .payment_status = "unpaid"});
  const std::int64_t today = owed("nakit");
  ASSERT_EQ(queue(), (std::vector<std::int64_t>{1}));
  EXPECT_EQ(collect_by(earlier, Json{{"paymentMethod", "kart"}}), "true");
  EXPECT_EQ(collect_by(today, Json{{"paymentMethod", "kart"}}), "true");
  // After its collection the earlier order carries the 7th as its day, so a queue filtered by that
  // column alone would answer 1 and 2.
  EXPECT_EQ(queue(), (std::vector<std::int64_t>{1})) << "today's order stays as it was; the earlier one is not back";
  EXPECT_EQ(queue(Json{{"day", "2025-03-07"}}), (std::vector<std::int64_t>{1}));
  EXPECT_EQ(value("pos_list_queue", Json::object())[0]["payment_status"], "paid");
  EXPECT_EQ(value("pos_print_all_tickets", Json{{"day", "2025-03-07"}})["printed"], 1);
  // For the same reason a reprint by that column alone would find nothing for the 6th and two
  // tickets for the 7th.
  EXPECT_EQ(value("pos_print_all_tickets", Json{{"day", "2025-03-06"}})["printed"], 1);
}

TEST_F(CounterPayment, ACancellationRefusesWhatItMayNotVoid) {
  const std::int64_t id = unpaid_sale();
  // A valid order, but on table 3: it is refused with the same message as an id that does not
  // exist.
  const std::int64_t table_order = pos.insert_order(pos.open_check(3), {.lines = {pos.line(1)}});
  struct Case {
    std::string name;
    Json args;
    std::string error;
  } cases[] = {
      {"a reason spelled otherwise", Json{{"orderId", id}, {"reason", "Diger"}},
       "gecersiz gerekce: 'Diger' (izinli: yanlis_giris, musteri_vazgecti, stok_yok, hazirlandi_zayi, diger)"},
      {"a table order", Json{{"orderId", table_order}},
       fmt::format("iptal edilebilir tezgah siparisi bulunamadi: {}", table_order)},
      {"no such order", Json{{"orderId", 999}}, "iptal edilebilir tezgah siparisi bulunamadi: 999"},
  };
  for (const auto& c : cases) EXPECT_EQ(error("pos_cancel_counter_order", c.args), c.error) << c.name;
  // Taken away after the cases, so that their refusals come from the reason or the order. The next
  // call names a cancellable order and leaves out the optional reason, which leaves the permission
  // as the cause.
  sql("UPDATE staff SET can_void = 0");
  EXPECT_EQ(error("pos_cancel_counter_order", Json{{"orderId", id}}),
            "Bu işlem için kasiyer izniniz kapalı (iade/iptal) — yönetici gerekli");
  EXPECT_EQ(text(fmt::format("SELECT status FROM orders WHERE local_id = {}", id)), "sent");
}

TEST_F(CounterPayment, AWasteCancellationVoidsTheOrderAndRaisesAWasteAlert) {
  // The sale of 35.00 is above this threshold, so the cancellation needs a manager. The logged-in
  // one is enough and no PIN is sent.
  set_meta("void_alert_threshold", "20");
  const std::int64_t id = unpaid_sale();
  sql("UPDATE staff SET role = 'yonetici'");  // a manager approves by being logged in
  Json order = value("pos_cancel_counter_order", Json{{"orderId", id}, {"reason", "hazirlandi_zayi"}});
  EXPECT_EQ(order["status"], "void");
  EXPECT_EQ(rows(fmt::format("order_items WHERE order_local_id = {} AND status != 'void'", id)), 0);
  EXPECT_EQ(text("SELECT json_extract(payload_json, '$.kind') FROM sync_queue WHERE operation = 'pos.audit_alert'"),
            "waste");
  // The two fields are joined without a gap: the order's status and its queue status both have to
  // be void.
  EXPECT_EQ(text("SELECT json_extract(payload_json, '$.status') || json_extract(payload_json, '$.queue_status') "
                 "FROM sync_queue WHERE operation = 'order.status'"),
            "voidvoid");
  EXPECT_EQ(text(fmt::format("SELECT void_reason FROM orders WHERE local_id = {}", id)), "hazirlandi_zayi");
}

TEST_F(CounterPayment, AManagerApprovesOnlyACancellationAboveTheThreshold) {
  set_meta("void_alert_threshold", "100");
  must(pos::staff_create(*lock(), "Mert", "9999", "yonetici"), "manager");
  // The two totals sit on either side of the limit: exactly 100 passes without approval, 100.01
  // does not.
  const std::int64_t at = row({.queue_no = 1, .total = 100});
  const std::int64_t above = row({.queue_no = 2, .total = 100.01});
  EXPECT_EQ(value("pos_cancel_counter_order", Json{{"orderId", at}})["status"], "void");
  EXPECT_EQ(error("pos_cancel_counter_order", Json{{"orderId", above}}),
            "POS_ERR:MANAGER_APPROVAL_REQUIRED:bu işlem için yönetici onayı gerekli");
  // The refusal above left the order as it was, so the same cancellation goes through once the
  // manager's PIN comes with it.
  EXPECT_EQ(value("pos_cancel_counter_order", Json{{"orderId", above}, {"approverPin", "9999"}})["status"], "void");
}

// ---- the day's tickets again ----

TEST_F(CounterQueue, ReprintingADayWithoutCounterOrdersTouchesNoPrinter) {
  testing::TcpPrinterListener kasa;
  printers({{"kasa", kasa.port()}});
  // The day's one order is void, so there is nothing to print: both counters are 0 and no
  // connection is made.
  row({.queue_no = 1, .status = "void"});
  EXPECT_EQ(call("pos_print_all_tickets", Json{{"day", "2025-03-07"}}), R"({"printed":0,"failed":0})");
  // A key that is no day is refused, not answered as a day without tickets.
  EXPECT_TRUE(call("pos_print_all_tickets", Json{{"day", " 2025-03-07"}}).starts_with("err gecersiz gun anahtari: "));
  EXPECT_EQ(kasa.accepted(), 0u);
}

TEST_F(CounterQueue, TheDaysTicketsComeAgainInQueueOrder) {
  testing::TcpPrinterListener kasa;
  printers({{"kasa", kasa.port()}});
  // Number 2 is both sold and inserted first, so only sorting by queue number gives the expected
  // "#1,#2".
  row({.queue_no = 2, .created_at = "2025-03-07T09:00:00+00:00"});
  row({.queue_no = 1, .created_at = "2025-03-07T10:00:00+00:00"});
  EXPECT_EQ(call("pos_print_all_tickets"), R"({"printed":2,"failed":0})");
  EXPECT_EQ(kasa.connections(2).size(), 2u);
  EXPECT_EQ(text("SELECT GROUP_CONCAT(label) FROM (SELECT label FROM print_log ORDER BY id)"), "#1,#2");
}

TEST_F(CounterQueue, APrinterThatNeverAnswersFailsEveryTicketWithinTheLimit) {
  // Sold before the silent printer is configured, so the sales' own tickets do not go to it.
  for (int i = 0; i < 3; ++i) sold(cart("kart"));
  // Held by pointer so that the test can destroy it before the end and release the prints still
  // waiting on it.
  auto silent = std::make_unique<testing::TcpPrinterListener>(testing::TcpPrinterListener::Mode::never_accept);
  printers({{"kasa", silent->port()}});
  // The limit counts per ticket, as the three messages of 0.2s show: a ticket that runs out of
  // time is skipped and the next one is still tried.
  ctx.print_time_limit = std::chrono::milliseconds(200);
  EXPECT_EQ(call("pos_print_all_tickets"), R"({"printed":0,"failed":3})");
  EXPECT_EQ(stderr_lines(), (std::vector<std::string>{"Sira #1 basilamadi (atlandi): zaman aşımı (0.2s)",
                                                      "Sira #2 basilamadi (atlandi): zaman aşımı (0.2s)",
                                                      "Sira #3 basilamadi (atlandi): zaman aşımı (0.2s)"}));
  // The abandoned prints end once the printer is gone; each logs its failure.
  silent.reset();
  EXPECT_TRUE(wait_until([&] { return count("SELECT COUNT(*) FROM print_log WHERE ok = 0") == 3; }));
}

}  // namespace
}  // namespace morvika::app
