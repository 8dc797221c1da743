/*
 * Sells carts at the counter through the app's commands, then reads back in SQL what each sale
 * left: the order, its outbox row, its fiscal event, an account's debit and the print log.
 * Refusals are checked through sell, whose answer is text starting with "err ", while sold hands
 * back the order as JSON. Settings are written with set_meta before the sale they govern. Rows
 * pile up within a test, so later counts include earlier sales. The printing tests add a TCP
 * listener as the main printer and tell ticket, drawer kick and slip apart by the order of
 * connections.
 */
#include <gtest/gtest.h>

#include "counter_fixture.hpp"
#include "pos/accounts/ar_store.hpp"
#include "pos/sync/outbox_maintenance.hpp"
#include "pos/staff/staff_admin.hpp"

namespace morvika::app {
namespace {

using testing::must;

class CounterSale : public testing::CounterFixture {
 protected:
  std::int64_t account(std::string name) {
    return value("pos_ar_create_account", Json{{"input", Json{{"name", name}}}})["local_id"].get<std::int64_t>();
  }
};

// Some inputs break two rules, so the error text shows which guard ran first. The empty cart
// reuses the saved request istek-1: were the repeat looked up before the cart is checked, the old
// order would come back instead of the refusal.
TEST_F(CounterSale, GuardsRefuseInTheirOrderAndLeaveNoOrder) {
  Json first = cart();
  first["client_request_id"] = "istek-1";
  sold(first);

  Json bad_line = line(1, "Çay", 10, 0);
  struct Case {
    std::string name;
    Json input;
    std::string error;
  } cases[] = {
      {"an empty cart naming a saved request",
       Json{{"payment_method", "nakit"}, {"items", Json::array()}, {"client_request_id", "istek-1"}},
       "bos siparis gonderilemez"},
      {"a method written with a capital", cart("Nakit"), "gecersiz odeme yontemi: Nakit"},
      {"an account sale without its account, before the lines",
       Json{{"payment_method", "account"}, {"items", Json::array({bad_line})}}, "cari hesap seçilmedi"},
      {"a meal card without a provider",
       [] {
         Json in = cart("meal_card");
         // Blanks count as no provider; a test for an empty string alone would let this through.
         in["meal_card_provider"] = "   ";
         return in;
       }(),
       "yemek karti saglayicisi gerekli"},
      {"a line out of range", Json{{"payment_method", "kart"}, {"items", Json::array({bad_line})}},
       "kalem adedi 1-9999 araliginda olmali: Çay"},
  };
  for (const auto& c : cases) EXPECT_EQ(sell(c.input), "err " + c.error) << c.name;
  EXPECT_EQ(count("SELECT COUNT(*) FROM orders"), 1);
  EXPECT_EQ(count("SELECT MAX(queue_no) FROM orders"), 1);
}

TEST_F(CounterSale, ACouponWinsThenTheCashiersDiscountThenTheCampaign) {
  // The campaign is in the store for all the cases, so an empty campaign name on an order means it
  // lost. Where it applies, 10 percent of 30.00 takes 3.00 and leaves 27.00.
  sql("INSERT INTO campaigns(id, name, priority, rule_json) VALUES(41, 'Çay saati', 0, "
      "'{\"discount\":{\"kind\":\"percent\",\"value\":10}}')");
  // 5000 cents is 50.00, more than the 30.00 cart. The discount is cut to the subtotal, so the
  // total stops at 0 instead of going negative.
  Json coupon = Json{{"campaign_id", 7}, {"campaign_name", "Hoş geldin"}, {"discount_cents", 5000}};
  // Unlike the coupon, these discounts are not in cents: a typed 5 gives 25.00, and a typed 20
  // percent takes 6.00 and gives 24.00. A typed 0 counts as no discount.
  struct Case {
    std::string name;
    Json extra;
    double discount;
    std::string type;
    double total;
    std::string campaign;
  } cases[] = {
      {"a coupon above the subtotal", Json{{"coupon", coupon}, {"discount_type", "tutar"}, {"discount_value", 5}}, 30,
       "coupon", 0, "Hoş geldin"},
      {"an amount of 0 lets the campaign in", Json{{"discount_type", "tutar"}, {"discount_value", 0}}, 3, "kampanya",
       27, "Çay saati"},
      {"a typed amount", Json{{"discount_type", "tutar"}, {"discount_value", 5}}, 5, "tutar", 25, ""},
      {"a typed percentage", Json{{"discount_type", "yuzde"}, {"discount_value", 20}}, 6, "yuzde", 24, ""},
  };
  for (const auto& c : cases) {
    Json in{{"payment_method", "kart"}, {"items", Json::array({line(1, "Çay", 10, 3)})}};
    in.update(c.extra);
    Json order = sold(in);
    EXPECT_EQ(order["subtotal"], 30.0) << c.name;
    EXPECT_EQ(order["discount_applied"], c.discount) << c.name;
    EXPECT_EQ(order["discount_type"], c.type) << c.name;
    EXPECT_EQ(order["total"], c.total) << c.name;
    // An order without a campaign carries null here, and get<std::string>() throws on null, so it
    // is turned into the empty string the table uses.
    EXPECT_EQ(order["campaign_name"].is_null() ? "" : order["campaign_name"].get<std::string>(), c.campaign) << c.name;
  }
}

TEST_F(CounterSale, OnlyATypedDiscountIsHeldToTheCashiersLimit) {
  // Runs before the manager is created, so the 20 percent limit lands on the staff already there
  // and not on the new manager.
  sql("UPDATE staff SET discount_max_pct = 20");
  const std::int64_t manager = must(pos::staff_create(*lock(), "Mert", "9999", "yonetici"), "manager").id;
  Json all_off = cart();
  all_off["discount_type"] = "yuzde";
  all_off["discount_value"] = 100;
  EXPECT_EQ(sell(all_off),
            "err POS_ERR:DISCOUNT_LIMIT_EXCEEDED:İndirim limitiniz %20 — %100 için yönetici onayı gerekli");

  all_off["approver_pin"] = "9999";
  Json approved = sold(all_off);
  EXPECT_EQ(approved["total"], 0.0);
  EXPECT_EQ(count(fmt::format("SELECT approved_by_staff_id FROM orders WHERE local_id = {}",
                              approved["local_id"].get<std::int64_t>())),
            manager);

  // The cart still carries the manager's PIN, yet it is refused: approval lifts the percentage
  // limit but not a capability that is switched off.
  set_meta("cap_discount", "0");
  EXPECT_EQ(sell(all_off), "err Bu işlem için yetkiniz yok (indirim kapalı)");
  Json coupon = cart();
  coupon["coupon"] = Json{{"campaign_id", 7}, {"campaign_name", "Kupon"}, {"discount_cents", 3500}};
  EXPECT_EQ(sold(coupon)["total"], 0.0) << "the cloud validated the coupon: neither capability nor limit";
}

TEST_F(CounterSale, CashRoundingAppliesToACashSaleOnly) {
  // With a step of 0.25, 10.10 lies 0.10 above 10.00 and 0.15 below 10.25, so the cash sale goes
  // down to 10.00.
  set_meta("cash_rounding", "0.25");
  Json lines = Json::array({Json{{"name", "Kek"}, {"qty", 1}, {"unit_price", 10.1}}});
  Json cash{{"payment_method", "nakit"}, {"items", lines}};
  // The cash share is the full 10.10, leaving nothing for card. The sale is saved as nakit but
  // keeps 10.10, so rounding goes by the method the request gave, not by the one that is stored.
  Json split{{"payment_method", "parcali"}, {"items", lines}, {"cash_amount", 10.1}};
  Json a = sold(cash);
  EXPECT_EQ(a["total"], 10.0);
  EXPECT_EQ(a["cash_amount"], 10.0);
  Json b = sold(split);
  EXPECT_EQ(b["total"], 10.1);
  EXPECT_EQ(b["payment_method"], "nakit") << "a split that is all cash is stored as cash";
}

TEST_F(CounterSale, ARepeatedRequestSellsOnceQueuesOnceAndPrintsAgain) {
  Json in = cart();
  in["client_request_id"] = "istek-7";
  Json first = sold(in);
  Json again = sold(in);
  EXPECT_EQ(again["local_id"], first["local_id"]);
  EXPECT_EQ(count("SELECT COUNT(*) FROM orders"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_queue WHERE operation = 'order.counter.create'"), 1);
  EXPECT_EQ(text("SELECT idempotency_key FROM sync_queue WHERE operation = 'order.counter.create'"),
            text("SELECT create_idem_key FROM orders"));
  // The repeat adds no order but prints again, which leaves two successful ticket rows for one
  // sale.
  EXPECT_EQ(count("SELECT COUNT(*) FROM print_log WHERE kind = 'order_ticket' AND ok = 1"), 2);

  // An empty id is stored as NULL. Kept as text, it would make the second of these sales a repeat
  // of the first. With the istek-7 sale there are 1 + 2 = 3 orders, each with its own creation
  // key.
  in["client_request_id"] = "";
  sold(in);
  sold(in);
  EXPECT_EQ(count("SELECT COUNT(*) FROM orders WHERE client_request_id IS NULL"), 2) << "an empty id is no key";
  EXPECT_EQ(count("SELECT COUNT(DISTINCT create_idem_key) FROM orders"), 3);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_queue WHERE operation = 'order.counter.create'"), 3);
}

TEST_F(CounterSale, OnlyTheExactPayLaterSettingLeavesASaleUnpaid) {
  const std::int64_t ayse = account("Ayşe");
  // Here <null> means payment_status was left NULL, as for a sale settled at once. The setting is
  // compared letter by letter, so Pay_later does not count, and an account sale is not marked
  // unpaid even under pay_later.
  struct Case {
    std::string mode, method, status;
  } cases[] = {
      {"pay_later", "nakit", "unpaid"},
      {"Pay_later", "nakit", "<null>"},
      {"immediate", "kart", "<null>"},
      {"pay_later", "account", "<null>"},
  };
  for (const auto& c : cases) {
    set_meta("counter_pay_mode", c.mode);
    Json in = cart(c.method);
    // Given in each case, also for nakit and kart, so the check below proves that the method
    // decides whether the account is linked, not the presence of an id.
    in["account_id"] = ayse;
    std::int64_t id = sold(in)["local_id"].get<std::int64_t>();
    EXPECT_EQ(text(fmt::format("SELECT COALESCE(payment_status, '<null>') FROM orders WHERE local_id = {}", id)),
              c.status)
        << c.mode << " " << c.method;
    EXPECT_EQ(count(fmt::format("SELECT ar_account_id IS NOT NULL FROM orders WHERE local_id = {}", id)),
              c.method == "account")
        << "an account named by another method is not charged";
    EXPECT_EQ(count(fmt::format("SELECT COUNT(*) FROM fiscal_events WHERE kind = 'sale' AND order_local_id = {}", id)),
              c.status == "unpaid" ? 0 : 1)
        << "an unpaid order's sale waits for its collection";
  }
}

// A sale paid at once is recorded as it is sold, in one row of its one business, key by key.
TEST_F(CounterSale, ASalePaidAtOnceIsRecordedAsItIsSold) {
  Json in = cart("parcali");
  // The card share is not given; it is what remains of the total: 35.00 - 5.00 - 10.00 = 20.00.
  in["cash_amount"] = 5;
  in["meal_card_amount"] = 10;
  in["meal_card_provider"] = " setcard ";
  in["customer_name"] = "Ali";
  const std::int64_t id = sold(in)["local_id"].get<std::int64_t>();
  // The payload is compared as raw text, so key order and number format count too: keys are
  // alphabetical, amounts read 35.0 and line prices are whole kurus. The cart's two items are
  // folded into one line for VAT rate 10. Doubled braces in the expected text are literal ones;
  // the single pair takes the staff id.
  EXPECT_EQ(text(fmt::format("SELECT kind || ' ' || business_id || ' ' || COALESCE(group_uid, '-') || ' ' || "
                             "payload_json FROM fiscal_events WHERE order_local_id = {}",
                             id)),
            fmt::format(R"(sale 1 - {{"card_amount":20.0,"cash_amount":5.0,"created_at":"2025-03-07T11:05:00+00:00",)"
                        R"("customer_name":"Ali","discount_applied":0.0,"kind":"sale","lines":[{{"name":"SATIS %10",)"
                        R"("qty":1,"unit_price_gross_kurus":3500,"vat":10}}],"meal_card_amount":10.0,)"
                        R"("meal_card_provider":"setcard","order_ref":"POS-0001","payment_method":"parcali",)"
                        R"("queue_no":1,"source":"counter","staff_id":{},"subtotal":35.0,"total":35.0}})",
                        cashier));
}

// The debit goes under a key derived from the sale's creation key, so the sale's own row and the debit's are
// both queued (one key each), and a repeat of the sale adds neither.
TEST_F(CounterSale, AnAccountSaleDebitsItsTotalOnceUnderItsOwnKey) {
  const std::int64_t ayse = account("Ayşe");
  Json in = cart("account");
  in["account_id"] = ayse;
  in["client_request_id"] = "cari-1";
  sold(in);
  sold(in);
  // Stays at 35.00 after two calls; a debit booked again on the repeat would show 70.00.
  EXPECT_EQ(number(fmt::format("SELECT balance FROM ar_accounts WHERE local_id = {}", ayse)), 35.0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM ar_transactions WHERE kind = 'debit'"), 1);
  const std::string create_key = text("SELECT create_idem_key FROM orders");
  // Ties the uid to the function that derives it; the line after rules out a derivation that hands
  // the creation key back unchanged.
  EXPECT_EQ(text("SELECT uid FROM ar_transactions"), pos::ar_counter_debit_uid(create_key));
  EXPECT_NE(text("SELECT uid FROM ar_transactions"), create_key);
  EXPECT_EQ(text("SELECT operation FROM sync_queue WHERE idempotency_key = (SELECT create_idem_key FROM orders)"),
            "order.counter.create");
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_queue WHERE operation = 'ar.upsert' AND idempotency_key = "
                  "'ar_tx:' || (SELECT uid FROM ar_transactions)"),
            1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_queue WHERE operation = 'order.counter.create' OR entity_type = 'ar_tx'"),
            2);
  EXPECT_EQ(text("SELECT note FROM ar_transactions"), "Tezgah satış POS-0001");
  EXPECT_EQ(number("SELECT cash_amount + card_amount FROM orders"), 0.0);
}

// A store written before the debit had its own key holds the debit under the sale's creation key, and no
// row of the sale itself. The self-heal gives the debit's row its own key and queues the sale's row under the
// creation key, once: a later run, even after the row has gone out and been pruned, queues nothing again.
TEST_F(CounterSale, TheSelfHealQueuesTheLostCreateOfAnAccountSaleOnce) {
  const std::int64_t ayse = account("Ayşe");
  Json in = cart("account");
  in["account_id"] = ayse;
  const std::int64_t id = sold(in)["local_id"].get<std::int64_t>();
  const std::string key = text("SELECT create_idem_key FROM orders");
  // The store as such a sale left it.
  const std::string debit = text("SELECT uid FROM ar_transactions");
  sql("DELETE FROM sync_queue WHERE operation = 'order.counter.create'");
  // Puts the bare creation key in the three places that held the debit's uid: the transaction, the
  // queue key, which also loses its ar_tx: prefix, and the payload text. {0} is the creation key
  // and {1} the uid it replaces.
  sql(fmt::format("UPDATE ar_transactions SET uid = '{0}'; UPDATE sync_queue SET idempotency_key = '{0}', "
                  "payload_json = REPLACE(payload_json, '{1}', '{0}') "
                  "WHERE operation = 'ar.upsert' AND entity_type = 'ar_tx'",
                  key, debit));
  // Taken before the repair, for the comparison further down. It is parsed and written again, so
  // that check holds only if the stored text is already in to_text's form.
  const std::string sold_payload = [&] {
    Json expected = Json::parse(text("SELECT payload_json FROM sync_queue WHERE operation = 'ar.upsert' AND "
                                     "entity_type = 'ar_tx'"));
    return to_text(expected);
  }();

  // The first run repairs; the second meets a repaired store and must leave the count at 1.
  pos::outbox_maintenance(*lock());
  pos::outbox_maintenance(*lock());
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_queue WHERE operation = 'order.counter.create'"), 1);
  EXPECT_EQ(text("SELECT entity_local_id || ' ' || idempotency_key FROM sync_queue WHERE operation = "
                 "'order.counter.create'"),
            fmt::format("{} {}", id, key));
  const Json create = Json::parse(text("SELECT payload_json FROM sync_queue WHERE operation = 'order.counter.create'"));
  EXPECT_EQ(create["idempotency_key"], key);
  EXPECT_EQ(create["ar_account_id"], ayse);
  EXPECT_EQ(create["order"]["local_order_ref"], "POS-0001");
  EXPECT_EQ(create["order"]["items"].size(), 2u);
  // The prefix in front of the old uid is enough to set the debit's row apart from the sale's row,
  // which takes the bare key.
  EXPECT_EQ(text("SELECT idempotency_key FROM sync_queue WHERE operation = 'ar.upsert' AND entity_type = 'ar_tx'"),
            "ar_tx:" + key);
  EXPECT_EQ(text("SELECT payload_json FROM sync_queue WHERE operation = 'ar.upsert' AND entity_type = 'ar_tx'"),
            sold_payload)
      << "the debit's payload is left as it was";

  sql("DELETE FROM sync_queue WHERE operation = 'order.counter.create'");
  pos::outbox_maintenance(*lock());
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_queue WHERE operation = 'order.counter.create'"), 0)
      << "queued once: its acknowledgement stays when the row is gone";

  // A sale of today's kind needs no repair.
  sold(in);
  // Without a client_request_id this was a new order. The count of 1 is the row its own sale
  // queued; the first order's deleted row must not come back.
  pos::outbox_maintenance(*lock());
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_queue WHERE operation = 'order.counter.create'"), 1);
}

TEST_F(CounterSale, AFailedLineLeavesNoOrderStockOrFiscalRowAndNoQueueGap) {
  std::int64_t tea_leaves = pos.stock_item("Çay yaprağı", 100, 10);
  pos.recipe(1, tea_leaves, 0.01);
  // Fails only for a line named Bozuk, which is added at the end of the cart. The refusal comes
  // during the write, past the input guards, so what the sale has already stored must be rolled
  // back.
  sql("CREATE TRIGGER bozuk BEFORE INSERT ON order_items WHEN NEW.name_snapshot = 'Bozuk' BEGIN "
      "SELECT RAISE(ABORT, 'satir yazilamadi'); END");
  sold(cart());
  Json broken = cart();
  broken["items"].push_back(Json{{"name", "Bozuk"}, {"qty", 1}, {"unit_price", 1}});
  EXPECT_EQ(sell(broken), "err satir yazilamadi");
  EXPECT_EQ(count("SELECT COUNT(*) FROM orders"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM stock_movements"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM fiscal_events"), 1);

  // The two counters part here: the first sale had 1 and 1, the failed one used up order number 2
  // but no queue number, so this sale gets 3 and 2.
  Json next = sold(cart());
  EXPECT_EQ(next["local_order_no"], 3) << "the failed sale's number stays used";
  EXPECT_EQ(next["queue_no"], 2);
}

TEST_F(CounterSale, AKeyGivenTwiceCountsWithItsLastValue) {
  // As the page's JSON text arrives: the reader keeps the last of a repeated key.
  Json args = Json::parse(
      R"({"input":{"payment_method":"Nakit","payment_method":"kart","items":[{"name":"Kek","unit_price":5}]}})");
  // Nakit with a capital would be refused, so the sale going through already proves the later
  // value was read. The line gives no qty and still sells.
  EXPECT_EQ(value("pos_create_order_counter", args)["payment_method"], "kart");
}

// ---- printing ----

class CounterSalePrinting : public CounterSale {
 protected:
  // With slips on and one printer, an ordinary cash sale makes three connections in this order:
  // ticket, drawer kick, slip. The body may use kasa.port() because members are constructed before
  // it runs.
  CounterSalePrinting() {
    set_meta("customer_slip_enabled", "1");
    printers({{"kasa", kasa.port()}});
  }
  // A second business and the products it sells.
  void second_business(std::optional<std::string> printer_target = std::nullopt) {
    sql("INSERT INTO businesses(id, name, short_code, color, is_active, updated_at) VALUES(2, 'Tatlıcı', 'T', '#111', "
        "1, 't') ON CONFLICT(id) DO NOTHING");
    if (printer_target) sql(fmt::format("UPDATE businesses SET printer_target = '{}' WHERE id = 2", *printer_target));
    // Baklava belongs to business 2, while Pogaca names none and falls to business 1, so a cart
    // with both makes two slips.
    pos.menu_item({.id = 4, .name = "Baklava", .price = 20, .business_id = 2});
    pos.menu_item({.id = 5, .name = "Pogaca", .price = 10});
    set_meta("receipt_per_business", "1");
  }

  // Its connections add up over the whole test, not per sale, so a test with several sales must
  // ask for the running total.
  testing::TcpPrinterListener kasa;
};

TEST_F(CounterSalePrinting, ProductsWithoutATicketOfTheirOwnAreRecordedAndTheSlipAndDrawerStillCome) {
  pos.menu_item({.id = 6, .name = "Su", .price = 5, .no_solo_ticket = true});
  sold(Json{{"payment_method", "nakit"}, {"items", Json::array({line(6, "Su", 5, 2)})}});
  // Two connections instead of three: with the ticket left out, the drawer kick comes first and
  // the slip second.
  auto printed = kasa.connections(2);
  ASSERT_EQ(printed.size(), 2u);
  EXPECT_TRUE(is_drawer_kick(printed[0]));
  EXPECT_NE(printed_text(printed[1]).find("SIRA NUMARANIZ"), std::string::npos);
  // The skipped ticket still gets a log row: ok is 1 because a rule left it out, the error column
  // holds that rule, and there is no target.
  EXPECT_EQ(text("SELECT kind || '|' || label || '|' || ok || '|' || error || '|' || COALESCE(target, '-') FROM "
                 "print_log WHERE kind = 'order_ticket_atlandi'"),
            "order_ticket_atlandi|#1|1|kural: sepette yalnız 'tek başına fiş çıkarmayan' ürünler var|-");
}

TEST_F(CounterSalePrinting, AStationPrinterDownStillOpensTheDrawerAndPrintsNoSlip) {
  printers({{"kasa", kasa.port()}, {"mutfak", testing::closed_port()}});
  Json in = cart();
  // Sends each line to the station whose port is closed, so that no ticket reaches kasa and its
  // only connection is the drawer kick.
  for (auto& l : in["items"]) l["station"] = "mutfak";
  std::string answer = sell(in);
  // Only the start is compared, as the rest is the printer's error. Printing comes after the save,
  // so the order and its outbox row stay.
  EXPECT_TRUE(answer.starts_with("err POS_ERR:PRINT_FAILED_ORDER_SAVED:Siparis kaydedildi ancak yazici hatasi: "))
      << answer;
  EXPECT_EQ(count("SELECT COUNT(*) FROM orders"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_queue WHERE operation = 'order.counter.create'"), 1);
  auto printed = kasa.connections(1);
  ASSERT_EQ(printed.size(), 1u);
  EXPECT_TRUE(is_drawer_kick(printed[0]));
  EXPECT_EQ(kasa.accepted(), 1u) << "no slip after a failed ticket";
}

TEST_F(CounterSalePrinting, TheDrawerOpensOnlyWhenTheSaleTookCash) {
  // With slips off, a sale makes one connection for its ticket and a second only when the drawer
  // opens.
  set_meta("customer_slip_enabled", "0");
  struct Case {
    std::string mode;
    Json input;
    bool drawer;
  } cases[] = {
      {"immediate", cart("nakit"), true},
      {"pay_later", cart("nakit"), false},
      {"immediate", cart("kart"), false},
      {"immediate",
       [] {
         Json in = cart("parcali");
         in["cash_amount"] = 5;
         in["card_amount"] = 30;
         return in;
       }(),
       true},
  };
  // The listener does not start again between sales, so this carries the total forward: the cases
  // reach 2, 3, 4 and 6.
  std::size_t seen = 0;
  for (const auto& c : cases) {
    set_meta("counter_pay_mode", c.mode);
    sold(c.input);
    // The listener counts a connection on its own thread, possibly after the command answered: wait for
    // what this sale must have sent, then make sure nothing more came.
    const std::size_t expected = seen + (c.drawer ? 2u : 1u);
    auto printed = kasa.connections(expected);
    ASSERT_EQ(printed.size(), expected) << c.mode << " " << c.input["payment_method"];
    EXPECT_EQ(kasa.accepted(), expected) << c.mode << " " << c.input["payment_method"];
    // The kick follows the ticket, so it is the last connection when there is one; otherwise the
    // last is the ticket.
    EXPECT_EQ(is_drawer_kick(printed.back()), c.drawer) << c.mode << " " << c.input["payment_method"];
    seen = expected;
  }
}

TEST_F(CounterSalePrinting, EachBusinessGetsItsSlipWithItsShareOfTheDiscount) {
  second_business();
  set_meta("restaurant_name", "Lezzet");
  // Paid by card, so no drawer kick sits between the ticket and the slips. Baklava leads the cart,
  // yet the slips come out by business.
  Json in{{"payment_method", "kart"},
          {"items", Json::array({line(4, "Baklava", 20), line(5, "Pogaca", 10)})},
          {"discount_type", "tutar"},
          {"discount_value", 10}};
  sold(in);
  auto printed = kasa.connections(3);
  ASSERT_EQ(printed.size(), 3u) << "the ticket and two slips";
  const std::string first = printed_text(printed[1]);
  const std::string second = printed_text(printed[2]);
  EXPECT_NE(first.find("Pogaca"), std::string::npos) << "business 1 first";
  EXPECT_EQ(first.find("Baklava"), std::string::npos);
  EXPECT_NE(first.find("6,67"), std::string::npos) << first;  // 10.00 less its 3.33 share
  EXPECT_NE(second.find("Baklava"), std::string::npos);
  EXPECT_NE(second.find("13,33"), std::string::npos) << second;  // 20.00 less 6.67: the shares make 10.00
  EXPECT_NE(second.find("LEZZET - TATLICI"), std::string::npos) << "the restaurant and the business";
}

// A pay-later sale not collected yet: its ticket and the guest's slip say it is not paid, never only the
// method a guest would read as paid.
TEST_F(CounterSalePrinting, ThePrintsOfAnUnpaidSaleSayItIsNotPaid) {
  set_meta("counter_pay_mode", "pay_later");
  sold(cart("nakit"));
  auto printed = kasa.connections(2);
  ASSERT_EQ(printed.size(), 2u) << "the ticket and the slip; no drawer";
  EXPECT_NE(printed_text(printed[0]).find("ODENMEDI (NAKIT)"), std::string::npos) << printed_text(printed[0]);
  EXPECT_NE(printed_text(printed[1]).find("Odeme: ODENMEDI (NAKIT)"), std::string::npos) << printed_text(printed[1]);

  set_meta("counter_pay_mode", "immediate");
  sold(cart("nakit"));
  // Counting goes on from the first sale: 2 + 3 = 5, so indexes 2, 3 and 4 are this sale's prints.
  printed = kasa.connections(5);
  ASSERT_EQ(printed.size(), 5u) << "the ticket, the drawer and the slip";
  EXPECT_NE(printed_text(printed[2]).find("NAKIT"), std::string::npos) << printed_text(printed[2]);
  // Needed beside the check above, because ODENMEDI (NAKIT) contains NAKIT as well.
  EXPECT_EQ(printed_text(printed[2]).find("ODENMEDI"), std::string::npos);
  EXPECT_NE(printed_text(printed[4]).find("Odeme: NAKIT"), std::string::npos) << printed_text(printed[4]);
}

TEST_F(CounterSalePrinting, ASlipOfOneBusinessGoesToTheMainPrinter) {
  testing::TcpPrinterListener bar;
  printers({{"kasa", kasa.port()}, {"bar", bar.port()}});
  // Business 2 has a printer of its own, but with a single business in the cart that target is
  // passed over.
  second_business("bar");
  sold(Json{{"payment_method", "kart"}, {"items", Json::array({line(4, "Baklava", 20, 2)})}});
  auto printed = kasa.connections(2);
  ASSERT_EQ(printed.size(), 2u);
  EXPECT_NE(printed_text(printed[1]).find("SIRA NUMARANIZ"), std::string::npos);
  EXPECT_EQ(bar.accepted(), 0u);
}

TEST_F(CounterSalePrinting, AFailedSlipLetsTheNextOnePrint) {
  const std::uint16_t down = testing::closed_port();
  printers({{"kasa", kasa.port()}, {"bar", down}});
  second_business();
  // Business 1's slip comes first, so giving it the dead printer makes the failure happen before
  // business 2's turn.
  sql("UPDATE businesses SET printer_target = 'bar' WHERE id = 1");
  sold(Json{{"payment_method", "kart"}, {"items", Json::array({line(4, "Baklava", 20), line(5, "Pogaca", 10)})}});
  // Kasa gets the ticket and business 2's slip. The sale still succeeds and the lost slip is only
  // reported on stderr, unlike a failed ticket, which makes the command answer with an error.
  auto printed = kasa.connections(2);
  ASSERT_EQ(printed.size(), 2u);
  EXPECT_NE(printed_text(printed[1]).find("Baklava"), std::string::npos);
  auto lines = stderr_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("musteri sira fisi basilamadi (bar): ")) << lines[0];
}

}  // namespace
}  // namespace morvika::app
