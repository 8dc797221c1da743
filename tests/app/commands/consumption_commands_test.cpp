/*
 * Checks the commands that record staff meals and complimentary orders, void them and report on
 * them. A test sends a request through the fixture, compares the answer, then reads the database
 * for what was left behind: orders and their lines, stock movements, the print log and the
 * sync_queue rows bound for the cloud. The two record commands share much of their behaviour, so
 * several tests run both through one table of cases. Settings, staff rights and the open day are
 * rows in that database and last from case to case within a test, so the order of statements
 * matters. Dates rest on a till day of 2025-03-07.
 */
#include <gtest/gtest.h>

#include <functional>

#include "counter_fixture.hpp"
#include "pos/sessions/session_store.hpp"
#include "pos/staff/staff_admin.hpp"
#include "support/drawer_fixture.hpp"
#include "support/log_capture.hpp"

namespace morvika::app {
namespace {

using testing::must;

// Orders made by this command are stored with source 'personel', those of the next one with source
// 'bedelsiz'; the voids, reports and lists below tell the two kinds apart by that column.
constexpr std::string_view kMeal = "pos_create_personnel_consumption";
constexpr std::string_view kComp = "pos_create_bedelsiz";
// The answer ends with the order id that was asked for, so the tests append it to this prefix. The
// comparison is exact, down to the Turkish spelling without accents.
constexpr std::string_view kMealNotFound =
    "iptal edilebilir personel tuketimi bulunamadi (yalniz BUGUNUN kaydi iptal edilebilir): ";
constexpr std::string_view kCompNotFound =
    "iptal edilebilir bedelsiz kaydi bulunamadi (yalniz BUGUNUN kaydi iptal edilebilir): ";

// Builds the requests of both record commands and wraps the calls, so that a test states just its
// lines, its extra fields and the outcome it expects.
class Consumption : public testing::CounterFixture {
 protected:
  // Lines as the page sends them: Çay 10, Simit 15, Ayran 12.5 of the fixture's menu.
  static Json input(Json lines, Json extra = Json::object()) {
    Json in{{"items", std::move(lines)}};
    // The extra fields land beside "items" at the top level of the input, and a key given twice
    // takes the value from extra.
    in.update(extra);
    return in;
  }
  // One line of menu item 1 at its menu price, so no price cut is involved; a recipe set on item 1
  // makes each tea use stock.
  static Json tea(std::int64_t qty = 1) { return Json::array({line(1, "Çay", 10, qty)}); }
  // A line without a menu item id and without a quantity. It is recorded with a null menu_item_id
  // and a quantity of 1, as the queued payload further down shows.
  static Json free_line(std::string_view name, double price) { return Json{{"name", name}, {"unit_price", price}}; }

  // Keeps the raw answer, where a refusal reads "err " followed by its text. The helper after it
  // is for requests that must succeed and hands back the parsed order.
  std::string create(std::string_view command, const Json& in) { return call(std::string(command), {{"input", in}}); }
  Json created(std::string_view command, const Json& in) { return value(std::string(command), {{"input", in}}); }
  // Records a staff meal that must succeed and keeps its id alone, for tests that later void it,
  // change it by SQL or look for it in a list.
  std::int64_t meal(Json lines, Json extra = Json::object()) {
    return created(kMeal, input(std::move(lines), std::move(extra)))["local_id"].get<std::int64_t>();
  }
  std::int64_t comp(Json lines) {
    // A complimentary order is refused without a reason, so the helper supplies "diger", one of
    // the accepted ones.
    return created(kComp, input(std::move(lines), {{"reason", "diger"}}))["local_id"].get<std::int64_t>();
  }
  // Returns the raw text because the tests use it for voids that are refused; voids that must
  // succeed go through value() instead.
  std::string void_order(std::string_view command, std::int64_t id) {
    return call(std::string(command), {{"orderId", id}});
  }
  // Counts the rows waiting for the cloud under one operation name, so rows queued by other
  // operations do not disturb the check.
  std::int64_t outbox(std::string_view operation) {
    return count(fmt::format("SELECT COUNT(*) FROM sync_queue WHERE operation = '{}'", operation));
  }
};

// A request key names one request: a record of another kind under it (a complimentary order under a counter
// sale's key, say) is refused and records nothing, never answered as if it were the record asked for; the same
// kind again is the record made the first time.
TEST_F(Consumption, ARequestKeyAnswersOnlyARecordOfTheKindAskedFor) {
  // The table order needs an open check to go on. It is opened before the counts are taken, so
  // whatever opening writes is already part of the baseline.
  const std::int64_t check = pos.open_check(4);
  struct Kind {
    const char* name;
    // Sends this kind of order under the given key and returns the raw answer, since a refusal is
    // as much an expected outcome here as a record.
    std::function<std::string(const std::string&)> record;
  };
  const std::vector<Kind> kinds = {
      {"counter sale",
       [&](const std::string& key) {
         Json sale = cart();
         sale["client_request_id"] = key;
         return sell(sale);
       }},
      {"staff meal",
       [&](const std::string& key) {
         return create(kMeal, input(tea(), {{"client_request_id", key}}));
       }},
      {"complimentary order",
       [&](const std::string& key) {
         return create(kComp, input(tea(), {{"reason", "diger"}, {"client_request_id", key}}));
       }},
      {"table order",
       [&](const std::string& key) {
         // This command takes the key beside the input as clientRequestId, while the other three
         // carry it inside the input as client_request_id. All four must still meet in one key
         // space.
         return call("pos_send_order",
                     Json{{"input", {{"session_id", check}, {"items", tea()}}}, {"clientRequestId", key}});
       }},
  };
  // Turns an answer into an order id. A refusal is not JSON and gives -1, so the ASSERT_GT below
  // stops the test when the first record was refused.
  auto order_of = [](const std::string& answer) {
    auto parsed = parse_json(answer);
    return parsed && parsed->is_object() ? parsed->value("local_id", std::int64_t{-1}) : std::int64_t{-1};
  };
  for (const Kind& first : kinds) {
    SCOPED_TRACE(first.name);
    // Each round has its own key. With a shared one, the second round's first record would already
    // collide with the order of the first round.
    const std::string key = fmt::format("istek-{}", first.name);
    const std::int64_t recorded = order_of(first.record(key));
    ASSERT_GT(recorded, 0);
    // The counts are taken after the first record, so the three refused attempts and the repeat
    // that follow must leave them unchanged.
    const std::int64_t orders = count("SELECT COUNT(*) FROM orders");
    const std::int64_t queued = count("SELECT COUNT(*) FROM sync_queue");
    for (const Kind& other : kinds) {
      // Both loops walk the same vector, so comparing the two pointers is enough to recognise the
      // same entry. Four kinds with three others each make twelve refused attempts.
      if (other.name == first.name) continue;
      EXPECT_EQ(other.record(key), "err idempotency anahtari cakisti: bu anahtarla FARKLI bir kayit zaten islendi")
          << other.name;
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM orders"), orders);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sync_queue"), queued);
    // The refused attempts must not have disturbed the key: its own kind still gets the order
    // recorded first, and no new one is made.
    EXPECT_EQ(order_of(first.record(key)), recorded);
    EXPECT_EQ(count("SELECT COUNT(*) FROM orders"), orders);
  }
}

// Most requests here break a rule on purpose, and some break two at once; the error that comes
// back then shows which guard is read first.
TEST_F(Consumption, GuardsAnswerInTheirOrderAndWriteNothing) {
  // With the capability off, an empty order is refused for the capability. With it on, a quantity
  // of 0 is reported before the missing reason. A reason of blanks counts as none, and "Diger" is
  // refused because the match is case-sensitive.
  struct Case {
    std::string name;
    std::string_view command;
    std::string cap_discount;
    Json in;
    std::string error;
  } cases[] = {
      {"capability off, empty meal", kMeal, "0", input(Json::array()),
       "Bu işlem için yetkiniz yok (indirim/ikram kapalı)"},
      {"capability off, empty comp", kComp, "0", input(Json::array()),
       "Bu işlem için yetkiniz yok (indirim/ikram kapalı)"},
      {"empty meal", kMeal, "1", input(Json::array(), {{"client_request_id", "yok"}}),
       "bos personel tuketimi kaydedilemez"},
      {"empty comp", kComp, "1", input(Json::array(), {{"reason", "diger"}}), "bos bedelsiz kaydi eklenemez"},
      {"a bad line before the reason", kComp, "1", input(Json::array({line(1, "Çay", 10, 0)})),
       "kalem adedi 1-9999 araliginda olmali: Çay"},
      {"no reason", kComp, "1", input(tea()), "ikram gerekçesi zorunlu"},
      {"a blank reason", kComp, "1", input(tea(), {{"reason", "   "}}), "ikram gerekçesi zorunlu"},
      {"a capital letter", kComp, "1", input(tea(), {{"reason", "Diger"}}),
       "gecersiz ikram gerekcesi: 'Diger' (izinli: musteri_sikayeti, bekleme_gecikme, yanlis_urun, sadakat_jesti, "
       "tanitim_deneme, diger)"},
  };
  for (const auto& c : cases) {
    // The setting stays in the database, so it is written for each case instead of being left over
    // from the one before.
    set_meta("cap_discount", c.cap_discount);
    EXPECT_EQ(create(c.command, c.in), "err " + c.error) << c.name;
  }
  // The capability is still "1" from the last case and the tea line is valid, so the closed day is
  // what remains to refuse the meal.
  sql("UPDATE day_sessions SET closed_at = '2025-03-07T10:00:00+00:00'");
  EXPECT_EQ(create(kMeal, input(tea())), "err POS_ERR:DAY_CLOSED:Önce günü açın (gün açık değil)");
  // Counts cannot be negative, so a sum of 0 means that neither table holds a row after all the
  // refusals above.
  EXPECT_EQ(count("SELECT COUNT(*) FROM orders") + count("SELECT COUNT(*) FROM sync_queue"), 0);
}

// Two queues are meant: the order must reach sync_queue for the cloud, but it gets no queue number
// and does not show in pos_list_queue.
TEST_F(Consumption, AComplimentaryOrderIsStoredQueuedAndKeptOutOfTheQueue) {
  // Lowers the alert threshold so that the 0.30 order below reaches it and must queue one
  // pos.audit_alert row beside its own.
  set_meta("void_alert_threshold", "0.2");
  // Added as plain doubles, 0.10 and 0.20 give 0.30000000000000004, so the exact comparison with
  // 0.3 shows that the total is kept to the cent. The padded reason must be stored trimmed, and
  // the beneficiary must be dropped, as it is kept for staff meals.
  const Json in = input(
      Json::array({free_line("Kek", 0.10), free_line("Kurabiye", 0.20)}),
      {{"reason", " diger "}, {"note", "Doğum günü"}, {"client_request_id", "ikram-1"}, {"beneficiary_staff_id", 7}});
  const Json order = created(kComp, in);
  EXPECT_EQ(order["subtotal"], 0.3);
  EXPECT_EQ(order["total"], 0.3);
  EXPECT_EQ(order["source"], "bedelsiz");
  EXPECT_EQ(order["status"], "sent");
  EXPECT_EQ(order["queue_status"], "beklemede");
  EXPECT_TRUE(order["queue_no"].is_null());
  EXPECT_EQ(order["customer_note"], "Doğum günü");
  // In SQL, joining text with NULL gives NULL, so the columns that may be empty are replaced by
  // '-'. The last '-' is the dropped beneficiary 7.
  EXPECT_EQ(text("SELECT comp_reason || '|' || staff_id || '|' || COALESCE(client_request_id, '-') || '|' || "
                 "COALESCE(beneficiary_staff_id, '-') FROM orders"),
            fmt::format("diger|{}|ikram-1|-", cashier));
  EXPECT_EQ(outbox("pos.audit_alert"), 1) << "a comp at the alert threshold warns the owner";

  // The order and its cloud row must carry the same key, in the row's own column and again inside
  // the payload, so that all three name the same creation.
  const std::string key = text("SELECT create_idem_key FROM orders");
  EXPECT_EQ(text("SELECT idempotency_key FROM sync_queue WHERE operation = 'order.bedelsiz.create'"), key);
  // A free line goes out with its defaults filled in: quantity 1, business 1, the kitchen station
  // and dine-in service. Whatever has no value is sent as null and not left out.
  auto line_payload = [](std::string_view name, double price) {
    return Json{{"allergy_note", nullptr},
                {"business_id", 1},
                {"course", nullptr},
                {"line_note", nullptr},
                {"menu_item_id", nullptr},
                {"modifiers", Json::array()},
                {"name", name},
                {"pay_method", nullptr},
                {"qty", 1},
                {"service_type", "dinein"},
                {"station", "kitchen"},
                {"unit_price", price}};
  };
  // The whole object is compared, so a field that is added, lost or renamed fails the test. The
  // customer's note is expected twice, as customer_note and as note.
  const Json expected{
      {"created_at", "2025-03-07T11:05:00+00:00"},
      {"customer_note", "Doğum günü"},
      {"day", "2025-03-07"},
      {"idempotency_key", key},
      {"note", "Doğum günü"},
      {"order",
       {{"items", Json::array({line_payload("Kek", 0.1), line_payload("Kurabiye", 0.2)})},
        {"local_order_ref", "POS-0001"},
        {"subtotal", 0.3},
        {"total", 0.3}}},
      {"payment_status", nullptr},
      {"source", "bedelsiz"},
  };
  // Comparing parsed JSON and not text keeps the check independent of the order in which the keys
  // were written.
  EXPECT_EQ(Json::parse(text("SELECT payload_json FROM sync_queue WHERE operation = 'order.bedelsiz.create'")),
            expected);

  EXPECT_EQ(call("pos_list_queue"), "[]");
}

TEST_F(Consumption, ARepeatedRequestAnswersTheFirstRecordQueuesItAndTakesItsStockOnce) {
  // Ten units are on hand and a tea uses 0.5, so an order of two teas takes 1. Two orders leave 8,
  // while a repeat that took stock again would leave less.
  const std::int64_t leaves = pos.stock_item("Çay yaprağı", 100, 10);
  pos.recipe(1, leaves, 0.5);
  struct Case {
    std::string_view command;
    std::string_view operation;
    std::string key;
    Json extra;
  } cases[] = {
      {kMeal, "order.personnel.create", "yemek-1", {{"beneficiary_staff_id", cashier}}},
      {kComp, "order.bedelsiz.create", "ikram-1", {{"reason", "diger"}}},
  };
  // A running total over both commands, since the print log is not emptied between the cases.
  std::int64_t printed = 0;
  for (auto& c : cases) {
    SCOPED_TRACE(c.command);
    c.extra["client_request_id"] = c.key;
    const Json first = created(c.command, input(tea(2), c.extra));
    // Answered before any guard: the day closed since does not refuse the repeat.
    sql("UPDATE day_sessions SET closed_at = '2025-03-07T11:00:00+00:00' WHERE closed_at IS NULL");
    // The whole answer must equal the first one, not just its id.
    EXPECT_EQ(created(c.command, input(tea(2), c.extra)), first);
    EXPECT_EQ(count(fmt::format("SELECT COUNT(*) FROM orders WHERE client_request_id = '{}'", c.key)), 1);
    EXPECT_EQ(outbox(c.operation), 1);
    // The key of the creation is derived from the request key, so computing it again here gives
    // the same value. Both the cloud row and the order must hold it.
    EXPECT_EQ(text(fmt::format("SELECT idempotency_key FROM sync_queue WHERE operation = '{}'", c.operation)),
              pos::order_create_idem_key_new(c.key));
    EXPECT_EQ(text(fmt::format("SELECT create_idem_key FROM orders WHERE local_id = {}", first["local_id"].dump())),
              pos::order_create_idem_key_new(c.key));
    // Each record logs two successful order tickets; a repeat that printed again would push the
    // count past this total.
    printed += 2;
    EXPECT_EQ(count("SELECT COUNT(*) FROM print_log WHERE kind = 'order_ticket' AND ok = 1"), printed)
        << "printed again";
    // Opens a day again for the next case, whose first record would otherwise be refused as
    // DAY_CLOSED.
    testing::open_day_row(*lock(), "2025-03-07T11:01:00+00:00");
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM orders"), 2);
  EXPECT_EQ(count("SELECT beneficiary_staff_id FROM orders WHERE source = 'personel'"), cashier);
  EXPECT_EQ(number(fmt::format("SELECT qty_on_hand FROM stock_items WHERE local_id = {}", leaves)), 8.0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM stock_movements"), 2);

  // Two meals with an empty request id must become two orders, each stored with NULL, and not one
  // order answered twice.
  meal(tea(), {{"client_request_id", ""}});
  meal(tea(), {{"client_request_id", ""}});
  EXPECT_EQ(count("SELECT COUNT(*) FROM orders WHERE client_request_id IS NULL"), 2) << "an empty id is no key";
  // COUNT(DISTINCT) skips NULL, so 4 also shows that the two meals without a request id were each
  // given a creation key of their own.
  EXPECT_EQ(count("SELECT COUNT(DISTINCT create_idem_key) FROM orders"), 4);
}

TEST_F(Consumption, TheValueCountsAgainstTheComplimentaryLimit) {
  // The limit is 5000 cents. A meal of exactly 50.00 passes without an approver, and one cent more
  // needs a manager.
  sql(fmt::format("UPDATE staff SET comp_limit_cents = 5000 WHERE id = {}", cashier));
  const std::int64_t manager = must(pos::staff_create(*lock(), "Mert", "9999", "yonetici"), "manager").id;
  const Json fifty = Json::array({free_line("Menü", 50)});
  const Json over = Json::array({free_line("Menü", 50), free_line("Lokum", 0.01)});
  // The limit applies to a single record: with a 50.00 meal already stored, the refusal of the
  // second request still speaks of 50.01 and not of 100.01. The manager's PIN lets the amount
  // through, and a wrong PIN has its own error.
  struct Case {
    std::string_view command;
    Json in;
    std::string outcome;  // "approved by N", "no approver" or the error
  } cases[] = {
      {kMeal, input(fifty), "no approver"},
      {kMeal, input(over),
       "err POS_ERR:COMP_LIMIT_EXCEEDED:İkram limitiniz 50.00 TL — 50.01 TL için yönetici onayı gerekli"},
      {kMeal, input(over, {{"approver_pin", "9999"}}), fmt::format("approved by {}", manager)},
      {kComp, input(over, {{"reason", "sadakat_jesti"}, {"approver_pin", "1111"}}),
       "err POS_ERR:WRONG_PIN:yönetici PIN'i hatalı"},
  };
  for (const auto& c : cases) {
    std::string got = create(c.command, c.in);
    // A success is replaced by who approved the newest order, so that refusals and approvals can
    // be compared with the same outcome column.
    if (!got.starts_with("err ")) {
      got = text(
          "SELECT COALESCE('approved by ' || approved_by_staff_id, 'no approver') FROM orders WHERE local_id = "
          "(SELECT MAX(local_id) FROM orders)");
    }
    EXPECT_EQ(got, c.outcome) << c.in;
  }
}

// The order, its lines, its stock movements and its cloud row belong together: when the last
// cannot be written, none of the others may stay.
TEST_F(Consumption, AFailedOutboxWriteLeavesNoOrderAndTheRetrySavesOne) {
  const std::int64_t leaves = pos.stock_item("Çay yaprağı", 100, 10);
  pos.recipe(1, leaves, 0.5);
  for (auto [command, extra] :
       {std::pair{kMeal, Json{{"client_request_id", "yemek-9"}}}, std::pair{kComp, Json{{"reason", "yanlis_urun"}}}}) {
    // The trigger makes any insert into sync_queue fail with this text, which must come back as
    // the command's error.
    sql("CREATE TRIGGER no_outbox BEFORE INSERT ON sync_queue BEGIN SELECT RAISE(ABORT, 'kuyruk dolu'); END");
    EXPECT_EQ(create(command, input(tea(2), extra)), "err kuyruk dolu") << command;
    EXPECT_EQ(count("SELECT COUNT(*) FROM orders") + count("SELECT COUNT(*) FROM order_items") +
                  count("SELECT COUNT(*) FROM stock_movements"),
              0)
        << command;
    sql("DROP TRIGGER no_outbox");
    // The same request again, for the meal under the same request id: the failed attempt must not
    // have used up the key.
    created(command, input(tea(2), extra));
    EXPECT_EQ(count("SELECT COUNT(*) FROM orders"), 1) << command;
    EXPECT_EQ(count("SELECT COUNT(*) FROM sync_queue"), 1) << command;
    // Empties the tables so that the second command can also be checked against 0 and 1. The
    // quantity on hand is not put back, and nothing in this test reads it.
    sql("DELETE FROM orders; DELETE FROM order_items; DELETE FROM sync_queue; DELETE FROM stock_movements");
  }
}

TEST_F(Consumption, TheTicketPrintsOnTheMainPrinterAndItsFailureIsOnlyAWarning) {
  testing::TcpPrinterListener kitchen;
  // The listener is registered as "kasa", the one printer set up here, so the ticket has to arrive
  // there whatever the variable is called.
  printers({{"kasa", kitchen.port()}});
  comp(tea(2));
  const auto printed = kitchen.connections(1);
  // Stops the test before the vector is indexed in case no ticket arrived.
  ASSERT_EQ(printed.size(), 1u);
  const std::string ticket = printed_text(printed[0]);
  EXPECT_NE(ticket.find("BEDELSİZ"), std::string::npos) << ticket;
  EXPECT_NE(ticket.find("Çay"), std::string::npos) << ticket;

  // Capture starts after the successful print, so the single expected warning belongs to the
  // failed one.
  testing::ScopedLogCapture logs;
  // Nothing accepts connections on this port, so printing fails while saving must still succeed:
  // the meal is answered, queued, and its failure is logged once.
  printers({{"kasa", testing::closed_port()}});
  const Json saved = created(kMeal, input(tea()));
  EXPECT_EQ(saved["source"], "personel");
  EXPECT_EQ(outbox("order.personnel.create"), 1);
  EXPECT_EQ(logs.count_containing("personel tuketimi kaydedildi; yazici hatasi (yutuldu): "), 1u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM print_log WHERE ok = 0"), 1);
}

TEST_F(Consumption, OnlyTodaysRecordOfTheCommandsOwnSourceIsVoidedAndItsStockComesBack) {
  // Ten on hand and 0.5 per tea: the four teas recorded below use 2, which leaves the 8.0 checked
  // before any void.
  const std::int64_t leaves = pos.stock_item("Çay yaprağı", 100, 10);
  pos.recipe(1, leaves, 0.5);
  const std::int64_t staff_meal = meal(tea(2));
  const std::int64_t gift = comp(tea(1));
  const std::int64_t yesterday = meal(tea(1));
  // Moved to the day before by SQL, because an order is recorded on the current day.
  sql(fmt::format("UPDATE orders SET day = '2025-03-06' WHERE local_id = {}", yesterday));
  auto stock = [&] { return number(fmt::format("SELECT qty_on_hand FROM stock_items WHERE local_id = {}", leaves)); };
  EXPECT_EQ(stock(), 8.0);
  // Taken once the three orders have queued their own rows, so that it can show that the voids add
  // none.
  const std::int64_t queued = count("SELECT COUNT(*) FROM sync_queue");

  // The wrong source, the wrong day and an unknown id get the same "not found" answer for the
  // command used.
  struct Case {
    std::string_view command;
    std::int64_t id;
    std::string_view not_found;
  } refused[] = {
      {"pos_void_personnel_order", gift, kMealNotFound},
      {"pos_void_bedelsiz_order", staff_meal, kCompNotFound},
      {"pos_void_personnel_order", yesterday, kMealNotFound},
      {"pos_void_bedelsiz_order", 999, kCompNotFound},
  };
  for (const auto& c : refused) {
    EXPECT_EQ(void_order(c.command, c.id), fmt::format("err {}{}", c.not_found, c.id)) << c.command << " " << c.id;
  }

  const Json voided = value("pos_void_personnel_order", {{"orderId", staff_meal}});
  EXPECT_EQ(voided["status"], "void");
  EXPECT_EQ(voided["items"][0]["status"], "void");
  // The voided meal gives back its two teas, 8.0 plus 1.0.
  EXPECT_EQ(stock(), 9.0);
  // A second void finds nothing left to cancel, so the stock is not returned twice.
  EXPECT_EQ(void_order("pos_void_personnel_order", staff_meal), fmt::format("err {}{}", kMealNotFound, staff_meal));
  EXPECT_EQ(value("pos_void_bedelsiz_order", {{"orderId", gift}})["status"], "void");
  // One more tea comes back. The 0.5 still missing from 10 belongs to the meal moved to yesterday.
  EXPECT_EQ(stock(), 9.5);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_queue"), queued) << "the sync's self-heal tells the cloud";

  // Id 999 does not exist, yet the answer is about the permission, so the right to void is checked
  // before the order is looked up.
  sql(fmt::format("UPDATE staff SET can_void = 0 WHERE id = {}", cashier));
  EXPECT_EQ(void_order("pos_void_bedelsiz_order", 999),
            "err Bu işlem için kasiyer izniniz kapalı (iade/iptal) — yönetici gerekli");
  // The cashier's own right is still off, but the till-wide capability is the one reported, so it
  // is read first.
  set_meta("cap_void", "0");
  EXPECT_EQ(void_order("pos_void_personnel_order", 999), "err Bu işlem için yetkiniz yok (iade/iptal kapalı)");
}

TEST_F(Consumption, DayReportsSumTheLiveLinesBehindTheReportGuards) {
  meal(tea(2));
  // Of these orders the staff report should count three teas for 30.00: two from the first meal
  // and one from this one.
  meal(Json::array({line(1, "Çay", 10), line(2, "Simit", 15)}));
  const std::int64_t voided = meal(Json::array({line(3, "Ayran", 12.5, 4)}));
  value("pos_void_personnel_order", {{"orderId", voided}});
  comp(Json::array({line(2, "Simit", 15)}));
  // Voids one line of the second meal, whose order id is 2, while its tea stays live. The report
  // must leave out both this line and the lines of the voided order.
  sql("UPDATE order_items SET status = 'void' WHERE name_snapshot = 'Simit' AND order_local_id = 2");

  // Without a day the report covers today. A day without records gives an empty list and not an
  // error.
  struct Case {
    std::string command;
    Json args;
    std::string answer;
  } cases[] = {
      {"pos_personnel_report", Json::object(), R"([{"name":"Çay","qty":3,"revenue":30.0}])"},
      {"pos_bedelsiz_report", {{"day", "2025-03-07"}}, R"([{"name":"Simit","qty":1,"revenue":15.0}])"},
      {"pos_bedelsiz_report", {{"day", "2025-03-06"}}, "[]"},
  };
  for (const auto& c : cases) EXPECT_EQ(call(c.command, c.args), c.answer) << c.command << " " << c.args;

  sql(fmt::format("UPDATE staff SET can_reports = 0 WHERE id = {}", cashier));
  for (std::string command : {"pos_personnel_report", "pos_bedelsiz_report"}) {
    EXPECT_EQ(call(command), "err Bu işlem için kasiyer izniniz kapalı (rapor görüntüleme) — yönetici gerekli");
  }
  // The cashier's missing report right stops the two day reports above, but not the totals by
  // staff or the list of orders.
  EXPECT_NE(call("pos_personnel_report_by_staff", {{"fromDay", "2025-03-07"}, {"toDay", "2025-03-07"}}), "[]");
  // Three meals were recorded and one was voided; the list leaves the voided one out.
  EXPECT_EQ(value("pos_list_source_orders", {{"source", "personel"}}).size(), 2u);

  // Clears the cashier's own setting so that the refusal below has to come from the till-wide
  // switch, which has its own message.
  sql("UPDATE staff SET can_reports = NULL");
  set_meta("cap_reports", "0");
  EXPECT_EQ(call("pos_bedelsiz_report"), "err Bu işlem için yetkiniz yok (rapor kapalı)");
}

TEST_F(Consumption, StaffMealsAreTotalledPerBeneficiary) {
  // Names no beneficiary, so it is totalled under staffId 0 with a null name.
  meal(tea());
  meal(Json::array({line(2, "Simit", 15)}), {{"beneficiary_staff_id", cashier}});
  meal(tea(), {{"beneficiary_staff_id", cashier}});
  // A meal kept from before beneficiaries were looked up names nobody.
  const std::int64_t older = meal(Json::array({line(3, "Ayran", 12.5)}), {{"beneficiary_staff_id", cashier}});
  sql(fmt::format("UPDATE orders SET beneficiary_staff_id = 99 WHERE local_id = {}", older));
  // Five teas given away would add 50.00 if complimentary orders were mixed into the staff totals.
  comp(tea(5));

  // Elif's two meals make 15.00 + 10.00 = 25.00. Staff id 99 matches no one, so it keeps its id
  // but has no name. The groups come with the largest total first.
  const std::string totals = fmt::format(R"([{{"count":2,"name":"Elif","staffId":{},"total":25.0}},)"
                                         R"({{"count":1,"name":null,"staffId":99,"total":12.5}},)"
                                         R"({{"count":1,"name":null,"staffId":0,"total":10.0}}])",
                                         cashier);
  // Both ends of the range count, so a single day can be asked for. A range that ends before it
  // starts gives an empty list.
  struct Case {
    std::string from, to, answer;
  } cases[] = {
      {"2025-03-07", "2025-03-07", totals},
      {"2025-03-01", "2025-03-31", totals},
      {"2025-03-08", "2025-03-07", "[]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call("pos_personnel_report_by_staff", {{"fromDay", c.from}, {"toDay", c.to}}), c.answer) << c.from;
  }
}

TEST_F(Consumption, TheOrdersOfOneSourceAreListedNewestFirst) {
  const std::int64_t first = comp(tea());
  // Recorded between the two complimentary orders, so it would show up in the list if the source
  // were not filtered.
  meal(tea());
  const std::int64_t second = comp(Json::array({line(2, "Simit", 15, 2)}));
  const Json listed = value("pos_list_source_orders", {{"day", "2025-03-07"}, {"source", "bedelsiz"}});
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0]["local_id"], second);
  EXPECT_EQ(listed[0]["items"][0]["qty"], 2);
  EXPECT_EQ(listed[1]["local_id"], first);
  EXPECT_EQ(call("pos_list_source_orders", {{"day", "2025-03-06"}, {"source", "bedelsiz"}}), "[]");
  // An unsupported source is refused and not answered with an empty list, and the name must match
  // in case too.
  for (std::string source : {"counter", "Bedelsiz"}) {
    EXPECT_EQ(call("pos_list_source_orders", {{"source", source}}), "err gecersiz kaynak: " + source);
  }
}

}  // namespace
}  // namespace morvika::app
