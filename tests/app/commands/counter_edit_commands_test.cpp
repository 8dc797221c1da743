/*
 * Checks the two commands that change a counter sale after it was made: pos_update_order, which
 * replaces its lines and money, and pos_change_payment_method, which switches how it is paid. A
 * test makes a sale, changes it, and compares the stored money, the revisions queued for the
 * cloud, the audit log and the fiscal events. Many expectations build on the order's earlier
 * state, because successive edits run on one order and each successful change raises its revision.
 * Refusals are checked together with proof that the order stayed as it was.
 */
#include <gtest/gtest.h>

#include "counter_fixture.hpp"
#include "pos/staff/pin_hash.hpp"
#include "support/report_rows.hpp"

namespace morvika::app {
namespace {

// Wraps the sale, the edit and the reading of results, so that a test can state an order's whole
// money as one line of text.
class CounterEditCommands : public testing::CounterFixture {
 protected:
  // Makes a sale that must succeed and keeps its id, which is what both changing commands take.
  std::int64_t sale(const Json& input) { return sold(input)["local_id"].get<std::int64_t>(); }
  static Json edit_input(std::string method, Json items, Json extra = Json::object()) {
    Json input{{"payment_method", std::move(method)}, {"items", std::move(items)}};
    // Extra fields are set on top of the method and the items and replace a field of the same
    // name.
    for (auto& [key, value] : extra.items()) input[key] = value;
    return input;
  }
  // A line without a menu item id. It has no menu price to be measured against, so tests can
  // choose its price freely without it counting as a discount.
  static Json su(double price = 8) { return Json{{"name", "Su"}, {"qty", 1}, {"unit_price", price}}; }
  Json edit_args(std::int64_t id, Json input, bool reprint = false) {
    // The reprint flag sits beside the input and not inside it, and is off unless a test asks for
    // it.
    return Json{{"orderId", id}, {"input", std::move(input)}, {"reprint", reprint}};
  }
  Json edit(std::int64_t id, Json input) { return value("pos_update_order", edit_args(id, std::move(input))); }
  // For edits that must fail; it returns the refusal without the "err " that a raw answer carries.
  std::string refused(std::int64_t id, Json input) {
    return error("pos_update_order", edit_args(id, std::move(input)));
  }
  // "method total cash card meal discount_type applied"
  std::string money(std::int64_t id) {
    // Amounts are printed with two decimals so that they compare as text. A missing meal card
    // amount shows as '-', which keeps it apart from a stored 0.00. The nullable discount type
    // gets the same treatment, because joining NULL would turn the whole line into NULL.
    return text(fmt::format(
        "SELECT payment_method || ' ' || printf('%.2f %.2f %.2f', total, cash_amount, card_amount) || ' ' || "
        "CASE WHEN meal_card_amount IS NULL THEN '-' ELSE printf('%.2f', meal_card_amount) END || ' ' || "
        "COALESCE(discount_type, '-') || ' ' || "
        "printf('%.2f', discount_applied) FROM orders WHERE local_id = {}",
        id));
  }
  // The order.update rows of one order, oldest first, so the last element is the newest revision.
  // Along the way each payload's key is compared with the row's own key column.
  std::vector<Json> updates(std::int64_t id) {
    std::vector<Json> rows;
    auto st = testing::must(lock()->query("SELECT payload_json, idempotency_key FROM sync_queue WHERE operation = "
                                          "'order.update' AND entity_local_id = ?1 ORDER BY id",
                                          id),
                            "updates");
    // A step that gives false ends the rows, while a database error stops at must() instead of
    // looking like an empty list.
    while (testing::must(st.step(), "updates")) {
      Json row = Json::parse(st.get<std::string>(0));
      EXPECT_EQ(row["idempotency_key"], st.get<std::string>(1));
      rows.push_back(std::move(row));
    }
    return rows;
  }
  std::int64_t manager() {
    // Mert's PIN 9999 is what the tests send as approver_pin; his id is what an approved order
    // should hold.
    return testing::insert_staff_row(*lock(), "Mert", "yonetici", pos::pin_hash_new("9999").value());
  }
};

TEST_F(CounterEditCommands, AnEditReplacesTheLinesAndMoneyAndGoesToTheCloudAsTheNextRevision) {
  std::int64_t id = sale(cart());
  // Two ayran at 12.50 and a 3.00 free line make 28.00, all on the card. The name must be stored
  // without its blanks, and the queue number of the sale must survive the edit.
  Json edited =
      edit(id, edit_input("kart", Json::array({line(3, "Ayran", 12.5, 2), su(3)}), {{"customer_name", " Ali "}}));
  EXPECT_EQ(edited["queue_no"], 1);
  ASSERT_EQ(edited["items"].size(), 2u);
  EXPECT_EQ(edited["items"][1]["name_snapshot"], "Su");
  EXPECT_EQ(edited["customer_name"], "Ali");
  EXPECT_EQ(money(id), "kart 28.00 0.00 28.00 - - 0.00");
  // The fiscal record of the sale is not rewritten; an event of kind sale_amend with the new total
  // is added for the order.
  EXPECT_EQ(text(fmt::format("SELECT json_extract(payload_json, '$.kind') || ' ' || json_extract(payload_json, "
                             "'$.total') FROM fiscal_events WHERE kind = 'sale_amend' AND order_local_id = {}",
                             id)),
            "sale_amend 28.0");

  // A second edit, to show that revisions count up from 1 and that each one travels under its own
  // key.
  edit(id, edit_input("nakit", Json::array({line(1, "Çay", 10)})));
  auto rows = updates(id);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["rev"], 1);
  EXPECT_EQ(rows[1]["rev"], 2);
  EXPECT_NE(rows[0]["idempotency_key"], rows[1]["idempotency_key"]);
  // A free line has no menu item, so the cloud gets an explicit null and no invented id.
  EXPECT_EQ(rows[0]["items"][1]["menu_item_id"], nullptr);
  EXPECT_EQ(rows[0]["items"][1]["uid"], nullptr);
  EXPECT_EQ(rows[0]["total"], 28.0);
  EXPECT_EQ(rows[1]["payment_method"], "nakit");
  // The payload has no field under the column's name discount_applied; the discount travels as
  // discount_total, as later tests show.
  EXPECT_FALSE(rows[1].contains("discount_applied"));
}

TEST_F(CounterEditCommands, RefusalsComeBeforeAnyChange) {
  // The one order here that could be edited. The others are a voided sale, a table's order and an
  // id that does not exist.
  std::int64_t id = sale(cart());
  std::int64_t voided = sale(cart());
  sql(fmt::format("UPDATE orders SET status = 'void' WHERE local_id = {}", voided));
  std::int64_t table_order = pos.send_order(pos.open_check(4), {pos.line(1)});
  const Json tea = Json::array({line(1, "Çay", 10)});
  // Each case is invalid in one respect: the method, the empty list, the blank card provider, or
  // the order itself. A meal card provider made of blanks counts as missing.
  struct Case {
    std::int64_t order;
    Json input;
    std::string refusal;
  } cases[] = {
      {id, edit_input("account", tea), "gecersiz odeme yontemi: account"},
      {id, edit_input("nakit", Json::array()), "bos siparis kaydedilemez"},
      {id, edit_input("meal_card", tea, {{"meal_card_provider", "  "}}), "yemek karti saglayicisi gerekli"},
      {voided, edit_input("nakit", tea), "iptal edilmis siparis duzenlenemez"},
      {table_order, edit_input("nakit", tea),
       fmt::format("yalniz tezgah (sira) siparisi duzenlenebilir: {}", table_order)},
      {404, edit_input("nakit", tea), "siparis bulunamadi: 404"},
  };
  // Taken before the first refusal and compared after the last, so a partial write by any of them
  // would show.
  std::string before = money(id);
  for (const auto& c : cases) EXPECT_EQ(refused(c.order, c.input), c.refusal);
  // A locked till rewrites no sale: the right to void is a logged-in member's.
  call("pos_staff_lock");
  EXPECT_EQ(refused(id, edit_input("nakit", Json::array({line(1, "Çay", 1)}))),
            "POS_ERR:LOGIN_REQUIRED:Önce kasiyer girişi yapın (aktif kasiyer yok)");
  // The till is still locked, yet the answer names the capability, so the till-wide switch is read
  // before the login.
  set_meta("cap_void", "0");
  EXPECT_EQ(refused(id, edit_input("nakit", tea)), "Bu işlem için yetkiniz yok (iade/iptal kapalı)");
  EXPECT_EQ(money(id), before);
  EXPECT_TRUE(updates(id).empty());
}

TEST_F(CounterEditCommands, WithoutTheDiscountCapabilityATypedDiscountIsRefusedFirst) {
  set_meta("cap_discount", "0");
  // A table's order cannot be edited here in any case, so the refusal that comes back shows which
  // check runs first.
  std::int64_t table_order = pos.send_order(pos.open_check(4), {pos.line(1)});
  const Json tea = Json::array({line(1, "Çay", 10)});
  EXPECT_EQ(refused(table_order, edit_input("nakit", tea, {{"discount_type", "tutar"}, {"discount_value", 5}})),
            "Bu işlem için yetkiniz yok (indirim kapalı)");
  // A tea at 9.00 against a menu price of 10.00 is a discount too, although none was typed.
  EXPECT_EQ(refused(table_order, edit_input("nakit", Json::array({line(1, "Çay", 9)}))),
            "Bu işlem için yetkiniz yok (indirim kapalı)");
  // A typed discount of 0 takes nothing off, so it passes the capability check and the request
  // reaches the check on the kind of order.
  EXPECT_EQ(refused(table_order, edit_input("nakit", tea, {{"discount_type", "tutar"}, {"discount_value", 0}})),
            fmt::format("yalniz tezgah (sira) siparisi duzenlenebilir: {}", table_order));
}

TEST_F(CounterEditCommands, ACouponStaysWhileTheSubtotalDoesAndNeverTakesMoreThanIt) {
  Json input = edit_input("nakit", Json::array({line(1, "Çay", 10, 5)}));
  // The coupon is given in cents: 1000 is 10.00, which brings five teas from 50.00 down to 40.00.
  input["coupon"] = Json{{"campaign_id", 7}, {"campaign_name", "Bahar"}, {"discount_cents", 1000}};
  std::int64_t id = sale(input);
  EXPECT_EQ(money(id), "nakit 40.00 40.00 0.00 - coupon 10.00");

  const Json fifty = Json::array({line(1, "Çay", 10, 5)});
  // The request does not mention the coupon. The subtotal is still 50.00, so the coupon stays even
  // though the payment method changes.
  edit(id, edit_input("kart", fifty));
  EXPECT_EQ(money(id), "kart 40.00 0.00 40.00 - coupon 10.00");
  EXPECT_EQ(text(fmt::format("SELECT campaign_id || ' ' || campaign_name FROM orders WHERE local_id = {}", id)),
            "7 Bahar");

  // Four teas and an 8.00 water make 48.00. The subtotal is no longer 50.00, so the coupon is
  // dropped and the full amount is due.
  edit(id, edit_input("kart", Json::array({line(1, "Çay", 10, 4), su()})));
  EXPECT_EQ(money(id), "kart 48.00 0.00 48.00 - - 0.00");

  // Puts the order into a state with a coupon of 60.00 on a subtotal of 50.00. The next edit keeps
  // the coupon because the subtotal matches, but takes just 50.00, so the total stops at 0.00.
  sql(fmt::format(
      "UPDATE orders SET discount_type = 'coupon', discount_applied = 60, subtotal = 50 WHERE local_id = {}", id));
  edit(id, edit_input("kart", fifty));
  EXPECT_EQ(money(id), "kart 0.00 0.00 0.00 - coupon 50.00");
}

TEST_F(CounterEditCommands, AManualDiscountBeyondTheLimitNeedsAManagerWhoseApprovalStays) {
  std::int64_t id = sale(cart());
  std::int64_t mert = manager();
  sql(fmt::format("UPDATE staff SET discount_max_pct = 10 WHERE id = {}", cashier));
  // Two simit make 30.00. A typed 150 % counts as 100 %, which is why the refusal names %100
  // against the limit of %10.
  Json all_off = edit_input("nakit", Json::array({line(2, "Simit", 15, 2)}),
                            {{"discount_type", "yuzde"}, {"discount_value", 150}});
  EXPECT_EQ(refused(id, all_off),
            "POS_ERR:DISCOUNT_LIMIT_EXCEEDED:İndirim limitiniz %10 — %100 için yönetici onayı gerekli");

  // The same request with the manager's PIN passes, and the discount taken is 30.00 and not 45.00.
  all_off["approver_pin"] = "9999";
  edit(id, all_off);
  EXPECT_EQ(money(id), "nakit 0.00 0.00 0.00 - yuzde 30.00");
  // This edit has neither a discount nor a PIN. It clears the discount but must not erase who
  // approved the earlier one.
  edit(id, edit_input("nakit", Json::array({line(2, "Simit", 15)})));
  EXPECT_EQ(money(id), "nakit 15.00 15.00 0.00 - - 0.00");
  // The revision is 2, not 3: the refused attempt did not use up a number.
  EXPECT_EQ(text(fmt::format("SELECT approved_by_staff_id || ' ' || updated_rev FROM orders WHERE local_id = {}", id)),
            fmt::format("{} 2", mert));
}

// A line sold below its menu price gives the difference away: at the counter, on a table's order and in the
// editor it is held to the cashier's discount limit as a typed discount is, and a manager's PIN lets it through.
TEST_F(CounterEditCommands, ALineBelowItsMenuPriceIsHeldToTheDiscountLimitWhereverItIsSold) {
  std::int64_t id = sale(cart());
  std::int64_t mert = manager();
  sql(fmt::format("UPDATE staff SET discount_max_pct = 10 WHERE id = {}", cashier));
  // Selling a 15.00 simit at 3.00 gives away 12.00, which is 80 % and over the limit of 10 %. The
  // 13.50 used further down is exactly 10 % off and passes without a PIN.
  const std::string refusal =
      "POS_ERR:DISCOUNT_LIMIT_EXCEEDED:İndirim limitiniz %10 — %80 için yönetici onayı gerekli";
  const Json cut = Json::array({line(2, "Simit", 3)});  // 15.00 sold at 3.00
  // The same cut line in three requests: a new counter sale, an order on a table, and an edit of
  // the sale made above. All three must give the same refusal.
  Json at_counter = edit_input("nakit", cut);
  Json to_table{{"session_id", pos.open_check(4)}, {"items", cut}};
  Json in_editor = edit_input("nakit", cut);
  const std::string before = money(id);
  const std::int64_t orders = count("SELECT COUNT(*) FROM orders");
  EXPECT_EQ(error("pos_create_order_counter", Json{{"input", at_counter}}), refusal);
  EXPECT_EQ(error("pos_send_order", Json{{"input", to_table}}), refusal);
  EXPECT_EQ(refused(id, in_editor), refusal);
  // None of the refused requests may leave a new order or change the existing one.
  EXPECT_EQ(count("SELECT COUNT(*) FROM orders"), orders);
  EXPECT_EQ(money(id), before);

  // Within the limit it passes as it is; beyond it with a manager's PIN.
  edit(id, edit_input("nakit", Json::array({line(2, "Simit", 13.5)})));
  // Loops over pointers so that the PIN is added to the three requests themselves and not to
  // copies of them.
  for (Json* input : {&at_counter, &to_table, &in_editor}) (*input)["approver_pin"] = "9999";
  const std::int64_t approved = sold(at_counter)["local_id"].get<std::int64_t>();
  // The approval is stored on the new sale, so it can later be seen who let the price through.
  EXPECT_EQ(text(fmt::format("SELECT approved_by_staff_id FROM orders WHERE local_id = {}", approved)),
            std::to_string(mert));
  value("pos_send_order", Json{{"input", to_table}});
  edit(id, in_editor);
  // The counter sale and the table order add one each; the edit adds none.
  EXPECT_EQ(count("SELECT COUNT(*) FROM orders"), orders + 2);
  // The lower price is the price of the line. It is not booked as a discount, so the discount
  // columns stay empty.
  EXPECT_EQ(money(id), "nakit 3.00 3.00 0.00 - - 0.00");
}

TEST_F(CounterEditCommands, CashIsRoundedForCashOnlyAndASplitOfOneKindIsStoredAsThatKind) {
  // With a step of 0.25, a cash total of 7.30 becomes 7.25, while the same amount by card stays at
  // 7.30.
  set_meta("cash_rounding", "0.25");
  std::int64_t id = sale(cart());
  // The third case is a split with nothing in cash, so it is stored as a plain card payment. In
  // the last, 3.00 is on the meal card and no card amount is given, so the remaining 4.30 goes to
  // the card.
  struct Case {
    Json input;
    std::string money;
  } cases[] = {
      {edit_input("nakit", Json::array({su(7.3)})), "nakit 7.25 7.25 0.00 - - 0.00"},
      {edit_input("kart", Json::array({su(7.3)})), "kart 7.30 0.00 7.30 - - 0.00"},
      {edit_input("parcali", Json::array({su(7.3)}), {{"cash_amount", 0}, {"card_amount", 7.3}}),
       "kart 7.30 0.00 7.30 - - 0.00"},
      {edit_input("parcali", Json::array({su(7.3)}), {{"meal_card_amount", 3}, {"meal_card_provider", " Sodexo "}}),
       "parcali 7.30 0.00 4.30 3.00 - 0.00"},
  };
  // The edits follow each other on the same order, so each case also shows that nothing of the
  // previous payment is left behind.
  for (const auto& c : cases) {
    edit(id, c.input);
    EXPECT_EQ(money(id), c.money) << c.input.dump();
  }
  EXPECT_EQ(text(fmt::format("SELECT meal_card_provider FROM orders WHERE local_id = {}", id)), "Sodexo");
}

TEST_F(CounterEditCommands, AnOrderOnAnAccountLeavesItOnce) {
  Json account = value("pos_ar_create_account", Json{{"input", {{"name", "Ayşe"}}}});
  Json on_account = cart("account");
  on_account["account_id"] = account["local_id"];
  std::int64_t id = sale(on_account);
  // The sale of 35.00 is first owed on the account; this is the balance that the edit must take
  // back.
  EXPECT_EQ(number("SELECT balance FROM ar_accounts"), 35.0);

  edit(id, edit_input("nakit", Json::array({line(1, "Çay", 10)})));
  // By now the order is no longer on the account, so this edit must not credit it again. One
  // credit and a balance of 0.00 show that.
  edit(id, edit_input("kart", Json::array({line(1, "Çay", 10)})));
  EXPECT_EQ(number("SELECT balance FROM ar_accounts"), 0.0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM ar_transactions WHERE kind = 'credit'"), 1);
}

TEST_F(CounterEditCommands, TheTicketIsPrintedAgainWhenAskedAndAPrinterFailureLeavesTheEditStanding) {
  testing::TcpPrinterListener kasa;
  printers({{"kasa", kasa.port()}});
  std::int64_t id = sale(cart("kart"));
  auto prints = [&] { return count("SELECT COUNT(*) FROM print_log"); };
  // The sale prints as well, so the reprint is counted from this number and not from 0.
  const std::int64_t sale_prints = prints();
  edit(id, edit_input("kart", Json::array({su()})));
  EXPECT_EQ(prints(), sale_prints) << "without reprint nothing is printed";
  value("pos_update_order", edit_args(id, edit_input("kart", Json::array({su(9)})), true));
  // An assertion that stops the test, because the number of connections read next is built on it.
  ASSERT_EQ(prints(), sale_prints + 1);
  // Collects the connections of the sale's prints and of the reprint; the last one is the reprint,
  // which must show the edited line.
  auto tickets = kasa.connections(static_cast<std::size_t>(sale_prints + 1));
  ASSERT_EQ(tickets.size(), static_cast<std::size_t>(sale_prints + 1));
  EXPECT_NE(printed_text(tickets.back()).find("Su"), std::string::npos);

  // The command answers with an error here, unlike a staff meal, whose printer failure is only
  // logged. The edit is kept all the same, so a caller must not take this error to mean that
  // nothing was saved.
  printers({{"kasa", testing::closed_port()}});
  std::string failure = error("pos_update_order", edit_args(id, edit_input("kart", Json::array({su(11)})), true));
  EXPECT_TRUE(failure.starts_with("Siparis guncellendi ancak yazici hatasi: ")) << failure;
  EXPECT_EQ(money(id), "kart 11.00 0.00 11.00 - - 0.00");
  // Three edits were made, at 8.00, 9.00 and 11.00, and each queued its row, the one whose print
  // failed included.
  EXPECT_EQ(updates(id).size(), 3u);
}

TEST_F(CounterEditCommands, TheMethodSwitchMovesTheWholeTotalAndTellsTheCloudWithoutLines) {
  // One ayran at 12.50 and three simit at 15.00 make 57.50, which must move as a whole from cash
  // to card and back.
  std::int64_t id = sale(
      Json{{"payment_method", "nakit"}, {"items", Json::array({line(3, "Ayran", 12.5), line(2, "Simit", 15, 3)})}});
  Json card = value("pos_change_payment_method", Json{{"orderId", id}, {"paymentMethod", "kart"}});
  EXPECT_EQ(card["payment_method"], "kart");
  EXPECT_EQ(money(id), "kart 57.50 0.00 57.50 - - 0.00");
  value("pos_change_payment_method", Json{{"orderId", id}, {"paymentMethod", "nakit"}});
  EXPECT_EQ(money(id), "nakit 57.50 57.50 0.00 - - 0.00");

  auto rows = updates(id);
  ASSERT_EQ(rows.size(), 2u);
  // Compared as text, so the set of fields is fixed, and a list of items would fail the test. The
  // key comes from the row itself because the test does not predict it.
  EXPECT_EQ(rows[0].dump(),
            fmt::format(R"({{"card_amount":57.5,"cash_amount":0.0,"customer_name":null,"customer_note":null,)"
                        R"("discount_total":0.0,"discount_type":null,"discount_value":0.0,)"
                        R"("idempotency_key":"{}","meal_card_amount":null,"meal_card_provider":null,)"
                        R"("order_local_id":{},"payment_method":"kart","rev":1,"subtotal":57.5,"total":57.5}})",
                        rows[0]["idempotency_key"].get<std::string>(), id));
  EXPECT_EQ(rows[1]["rev"], 2);
  // Each switch leaves one audit row with the old and the new method, joined here into one text.
  EXPECT_EQ(text(fmt::format("SELECT group_concat(COALESCE(old_value, '-') || '>' || new_value, ' ') FROM "
                             "pos_audit_log WHERE action = 'change_payment_method' AND entity_id = {}",
                             id)),
            "nakit>kart kart>nakit");
}

// The switch offers what the counter sale offers but the account: a meal card with its provider, and a split
// by its amounts, each stored as a counter sale of that method stores it over the order's total.
TEST_F(CounterEditCommands, TheMethodSwitchTakesAMealCardAndASplitByItsAmounts) {
  std::int64_t id = sale(cart("nakit"));
  // In the second case 5.00 in cash and 10.00 on the meal card leave 20.00 of 35.00 for the card.
  // The third puts the whole amount on the card and is stored as "kart". The last sends a provider
  // with a cash payment, and it must not be stored.
  struct Case {
    Json args;
    std::string money;
    std::string provider;
  } cases[] = {
      {Json{{"paymentMethod", "meal_card"}, {"mealCardProvider", " setcard "}},
       "meal_card 35.00 0.00 0.00 35.00 - 0.00", "setcard"},
      {Json{{"paymentMethod", "parcali"}, {"cashAmount", 5}, {"mealCardAmount", 10}, {"mealCardProvider", "paye"}},
       "parcali 35.00 5.00 20.00 10.00 - 0.00", "paye"},
      {Json{{"paymentMethod", "parcali"}, {"cardAmount", 35}}, "kart 35.00 0.00 35.00 - - 0.00", "-"},
      {Json{{"paymentMethod", "nakit"}, {"mealCardProvider", "paye"}}, "nakit 35.00 35.00 0.00 - - 0.00", "-"},
  };
  for (const auto& c : cases) {
    // The case is const, so the order id is added to a copy.
    Json args = c.args;
    args["orderId"] = id;
    value("pos_change_payment_method", args);
    EXPECT_EQ(money(id), c.money) << c.args.dump();
    EXPECT_EQ(text(fmt::format("SELECT COALESCE(meal_card_provider, '-') FROM orders WHERE local_id = {}", id)),
              c.provider)
        << c.args.dump();
  }
  // One cloud row for each switch, and the last carries a null provider, so the cloud also forgets
  // the meal card.
  EXPECT_EQ(updates(id).size(), std::size(cases));
  EXPECT_EQ(updates(id).back()["meal_card_provider"], nullptr);
  // When the amounts given do not reach the total, 5 + 5 against 35, the switch is refused and no
  // remainder is filled in. The money stays as the last successful switch left it.
  EXPECT_EQ(error("pos_change_payment_method",
                  Json{{"orderId", id}, {"paymentMethod", "parcali"}, {"cashAmount", 5}, {"cardAmount", 5}}),
            "parcali odeme tutari uyusmuyor: nakit(5) + kart(5) + yemek(0) != ara toplam(35)");
  EXPECT_EQ(money(id), "nakit 35.00 35.00 0.00 - - 0.00");
}

// The cash step belongs to cash alone: a pay-later sale of 12.25 rung up as cash is owed as 12.50, and once
// switched to card it is owed, collected and recorded as 12.25 by card; a split whose cash part is 12.25
// leaves nothing on the card.
TEST_F(CounterEditCommands, TheMethodSwitchBooksTheOrderAsASaleOfTheNewMethodWouldBe) {
  // A step of 0.50 turns 12.25 in cash into 12.50. In pay_later mode the sale is stored as still
  // owed, so it has no fiscal event until it is collected.
  set_meta("cash_rounding", "0.50");
  set_meta("counter_pay_mode", "pay_later");
  const Json owed = Json{{"payment_method", "nakit"}, {"items", Json::array({su(12.25)})}};
  // Takes the arguments by value, so adding the order id does not touch the caller's object.
  auto switch_to = [&](std::int64_t id, Json args) {
    args["orderId"] = id;
    return value("pos_change_payment_method", args);
  };
  // Lists the order's fiscal events as "kind method total", joined by '|'. An order without events
  // gives an empty text, because group_concat over no rows is NULL and is replaced.
  auto fiscal = [&](std::int64_t id) {
    return text(fmt::format(
        "SELECT COALESCE(group_concat(kind || ' ' || json_extract(payload_json, '$.payment_method') || ' ' || "
        "printf('%.2f', json_extract(payload_json, '$.total')), '|'), '') FROM fiscal_events WHERE order_local_id = {}",
        id));
  };

  const std::int64_t id = sale(owed);
  EXPECT_EQ(money(id), "nakit 12.50 12.50 0.00 - - 0.00");
  // The cash step is taken off again on the way to the card, so the answer, the stored order, the
  // list of unpaid orders and the cloud row must all say 12.25.
  EXPECT_EQ(switch_to(id, Json{{"paymentMethod", "kart"}})["total"], 12.25);
  EXPECT_EQ(money(id), "kart 12.25 0.00 12.25 - - 0.00");
  EXPECT_EQ(value("pos_unpaid_counter_orders", Json{{"day", "2025-03-07"}})[0]["total"], 12.25);
  EXPECT_EQ(updates(id).back()["total"], 12.25);
  EXPECT_EQ(fiscal(id), "") << "an order still owed has no sale to amend";

  // Collecting keeps the method and the amount of the switch, and at this point the sale enters
  // the fiscal record.
  EXPECT_EQ(call("pos_mark_counter_paid", Json{{"orderLocalId", id}}), "true");
  EXPECT_EQ(money(id), "kart 12.25 0.00 12.25 - - 0.00");
  EXPECT_EQ(fiscal(id), "sale kart 12.25");

  // Back to cash once paid: the step is taken, and the recorded sale is amended by it.
  switch_to(id, Json{{"paymentMethod", "nakit"}});
  EXPECT_EQ(money(id), "nakit 12.50 12.50 0.00 - - 0.00");
  EXPECT_EQ(fiscal(id), "sale kart 12.25|sale_amend nakit 12.50");

  const std::int64_t split = sale(owed);
  // The cash part covers the whole unrounded total, so nothing is left for the card and the order
  // is stored as cash. The amount stays at 12.25, because the step is not applied to a split.
  switch_to(split, Json{{"paymentMethod", "parcali"}, {"cashAmount", 12.25}});
  EXPECT_EQ(money(split), "nakit 12.25 12.25 0.00 - - 0.00");
  switch_to(split, Json{{"paymentMethod", "parcali"}, {"cashAmount", 10}, {"cardAmount", 2.25}});
  EXPECT_EQ(money(split), "parcali 12.25 10.00 2.25 - - 0.00");
  // 12.50 in cash is more than the 12.25 due, so the card part would be -0.25. The switch is
  // refused and no change is booked as a negative payment.
  EXPECT_EQ(
      error("pos_change_payment_method", Json{{"orderId", split}, {"paymentMethod", "parcali"}, {"cashAmount", 12.5}}),
      "odeme dagilimi gecersiz/negatif olamaz: nakit(12.50) / kart(-0.25) / yemek(0.00)");
}

// The switch, its audit row and the row that tells the cloud are written together or not at all.
TEST_F(CounterEditCommands, ASwitchWhoseCloudRowFailsChangesNothing) {
  const std::int64_t id = sale(cart("nakit"));
  // The trigger blocks only order.update rows, the ones a switch queues, and its text must come
  // back as the command's error.
  sql("CREATE TRIGGER no_update BEFORE INSERT ON sync_queue WHEN NEW.operation = 'order.update' BEGIN "
      "SELECT RAISE(ABORT, 'kuyruk yazilamadi'); END");
  EXPECT_EQ(error("pos_change_payment_method", Json{{"orderId", id}, {"paymentMethod", "kart"}}), "kuyruk yazilamadi");
  EXPECT_EQ(money(id), "nakit 35.00 35.00 0.00 - - 0.00");
  EXPECT_EQ(count("SELECT COUNT(*) FROM pos_audit_log WHERE action = 'change_payment_method'"), 0);
  // The revision must still be 0. If it had moved, the next successful switch would skip a number.
  EXPECT_EQ(count(fmt::format("SELECT updated_rev FROM orders WHERE local_id = {}", id)), 0);
  sql("DROP TRIGGER no_update");
  // With the trigger gone the same switch succeeds and leaves one row, so the failed attempt has
  // left nothing in the queue.
  value("pos_change_payment_method", Json{{"orderId", id}, {"paymentMethod", "kart"}});
  EXPECT_EQ(updates(id).size(), 1u);
}

TEST_F(CounterEditCommands, TheMethodSwitchUndoesAnAccountOnceAndForgetsTheLinesMethods) {
  Json account = value("pos_ar_create_account", Json{{"input", {{"name", "Ayşe"}}}});
  Json on_account = cart("account");
  on_account["account_id"] = account["local_id"];
  std::int64_t id = sale(on_account);
  value("pos_change_payment_method", Json{{"orderId", id}, {"paymentMethod", "nakit"}});
  // The order is already paid in cash, so the repeat must not credit the account a second time.
  value("pos_change_payment_method", Json{{"orderId", id}, {"paymentMethod", "nakit"}});
  EXPECT_EQ(number("SELECT balance FROM ar_accounts"), 0.0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM ar_transactions WHERE kind = 'credit'"), 1);

  // A split sale can name a method for each line. Here the tea is paid in cash and the simit by
  // card.
  Json by_line = cart("parcali");
  by_line["items"][0]["pay_method"] = "nakit";
  by_line["items"][1]["pay_method"] = "kart";
  std::int64_t split = sale(by_line);
  // No amounts are sent, so the new split does not follow the lines: the whole 35.00 goes to cash
  // and the method stays "parcali". The methods on the lines must be cleared, as they would
  // contradict the new money.
  value("pos_change_payment_method", Json{{"orderId", split}, {"paymentMethod", "parcali"}});
  EXPECT_EQ(money(split), "parcali 35.00 35.00 0.00 - - 0.00");
  EXPECT_EQ(count(fmt::format("SELECT COUNT(*) FROM order_items WHERE order_local_id = {} AND pay_method IS NOT NULL",
                              split)),
            0);

  std::int64_t table_order = pos.send_order(pos.open_check(4), {pos.line(1)});
  // A meal card needs its provider, an account cannot be chosen by a switch, and a table's order
  // is treated as a counter order that was not found.
  struct Case {
    std::int64_t order;
    std::string method;
    std::string refusal;
  } cases[] = {
      {split, "meal_card", "yemek karti saglayicisi gerekli"},
      {split, "account", "gecersiz odeme yontemi: account"},
      {table_order, "kart", fmt::format("tezgah siparisi bulunamadi veya zaten iptal: {}", table_order)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error("pos_change_payment_method", Json{{"orderId", c.order}, {"paymentMethod", c.method}}), c.refusal);
  }
}

// An edit of a paid order names who made it and the money before and after it; the ledger's amendment and the
// cloud's row carry the discount and the cash and card split.
TEST_F(CounterEditCommands, APaidOrdersEditIsAuditedAndItsAmendmentAndCloudRowCarryTheMoney) {
  std::int64_t id = sale(cart("nakit"));  // 35.00 in cash
  // Four teas make 40.00, less a typed amount of 9.20 leaves 30.80 on the card.
  edit(id, edit_input("kart", Json::array({line(1, "Çay", 10, 4)}), {{"discount_type", "tutar"}, {"discount_value", 9.2}}));
  EXPECT_EQ(money(id), "kart 30.80 0.00 30.80 - tutar 9.20");
  // The audit row holds method and total before and after, and the cashier who was logged in.
  EXPECT_EQ(text(fmt::format("SELECT old_value || ' > ' || new_value || ' ' || COALESCE(staff_id, '-') FROM "
                             "pos_audit_log WHERE action = 'edit_paid_order' AND entity_id = {}",
                             id)),
            fmt::format("nakit 35.00 > kart 30.80 {}", cashier));
  Json amend = Json::parse(text(fmt::format(
      "SELECT payload_json FROM fiscal_events WHERE kind = 'sale_amend' AND order_local_id = {}", id)));
  // The amendment says what kind of change it was and repeats the previous money, so it can be
  // read without looking up the original sale. The business shares are whole kurus: 3080 is 30.80
  // and 3500 is 35.00.
  EXPECT_EQ(amend["change"], "edit");
  EXPECT_EQ(amend["cash_amount"], 0.0);
  EXPECT_EQ(amend["card_amount"], 30.8);
  EXPECT_EQ(amend["previous"]["cash_amount"], 35.0);
  EXPECT_EQ(amend["previous"]["payment_method"], "nakit");
  EXPECT_EQ(amend["business"]["share_kurus"], 3080);
  EXPECT_EQ(amend["business"]["previous_share_kurus"], 3500);
  // The cloud gets the subtotal before the discount, the discount and the total: 40.00 - 9.20 =
  // 30.80.
  Json update = updates(id).back();
  EXPECT_EQ(update["subtotal"], 40.0);
  EXPECT_EQ(update["discount_total"], 9.2);
  EXPECT_EQ(update["discount_type"], "tutar");
  EXPECT_EQ(update["total"], 30.8);
}

// A paid order edited after the menu changed under it: the tea's price, rate, business and recipe, the simit
// handed to another business, the ayran deleted, and the discount capability off. The lines the edit keeps stay
// as they were sold, row, business, rate, price, cost and stock use, and a kept line whose quantity grows takes
// its extra units as it was sold; only a new line reads today's menu, and is held to it.
TEST_F(CounterEditCommands, TheLinesAnEditKeepsStayAsSoldAndOnlyANewLineReadsTodaysMenu) {
  testing::add_business(*lock(), 2, "T");
  testing::add_business(*lock(), 3, "Y");
  // A unit of leaves costs 40000 cents and a tea uses 0.01 of it, so one tea costs 400 and two
  // cost 800. One unit is on hand at the start.
  const std::int64_t tea_leaves = pos.stock_item("Çay yaprağı", 40000, 1);
  pos.recipe(1, tea_leaves, 0.01);
  sql("UPDATE menu_items SET vat_rate = 10 WHERE id = 1");
  sql("UPDATE menu_items SET vat_rate = 1, business_id = 2 WHERE id = 2");
  const std::int64_t id = sale(cart("kart"));  // Çay 2 × 10.00 and Simit 15.00
  // A separate order for the ayran, sold while the item still exists, to be edited after it was
  // deleted.
  Json ayran = sold(Json{{"payment_method", "kart"}, {"items", Json::array({line(3, "Ayran", 12.5)})}});
  // A line as the store keeps it: "name qty price rate business cost stock use".
  auto lines = [&](std::int64_t order) {
    // The text starts with the row's own id, so comparing it before and after an edit also shows
    // whether the row was kept or written anew.
    std::vector<std::string> out;
    auto db = lock();
    auto st = testing::must(
        db->query("SELECT local_id || ' ' || name_snapshot || ' ' || qty || ' ' || printf('%.2f', unit_price) || ' %' "
                  "|| vat_rate || ' b' || business_id || ' ' || cost_cents || ' ' || COALESCE(stock_use_json, '-') "
                  "FROM order_items WHERE order_local_id = ?1 ORDER BY local_id",
                  order),
        "lines");
    while (testing::must(st.step(), "lines")) out.push_back(st.get_text(0));
    return out;
  };
  const std::vector<std::string> sold_lines = lines(id);
  ASSERT_EQ(sold_lines.size(), 2u);
  // The stock use is kept for one unit, 0.01 of stock item 1, although two were sold; the cost of
  // 800 is for the whole line.
  EXPECT_TRUE(sold_lines[0].ends_with(" Çay 2 10.00 %10.0 b1 800 [[1,0.01]]")) << sold_lines[0];

  // The menu changes: the tea costs 12.00 at 20 % for business 3, with twice the leaves; the simit passes to
  // business 3 too, the ayran is deleted, and discounts are switched off.
  sql("UPDATE menu_items SET price = 12, vat_rate = 20, business_id = 3 WHERE id = 1");
  sql("UPDATE recipes SET qty_per_unit = 0.02 WHERE menu_item_id = 1");
  sql("UPDATE menu_items SET business_id = 3, vat_rate = 20 WHERE id = 2");
  sql("DELETE FROM menu_items WHERE id = 3");
  set_meta("cap_discount", "0");

  // A third tea at the price the first two were sold at, and a new tea at today's price.
  edit(id, edit_input("kart", Json::array({line(1, "Çay", 10, 3), line(2, "Simit", 15), line(1, "Çay", 12)})));
  // The edit passed with discounts off although 10.00 is below today's 12.00, because the first
  // tea line was taken as the one already sold. The tea at 12.00 becomes a third line.
  const std::vector<std::string> edited = lines(id);
  ASSERT_EQ(edited.size(), 3u);
  // Takes the row id from the front of the sold line. The edited tea must still be that row,
  // changed in place.
  const std::string tea_row = sold_lines[0].substr(0, sold_lines[0].find(' '));
  // Three teas at the recorded use cost 3 × 400 = 1200, with the old rate and business. The new
  // tea uses twice the leaves, so one alone costs 800.
  EXPECT_EQ(edited[0], tea_row + " Çay 3 10.00 %10.0 b1 1200 [[1,0.01]]");
  EXPECT_EQ(edited[1], sold_lines[1]);
  EXPECT_TRUE(edited[2].ends_with(" Çay 1 12.00 %20.0 b3 800 [[1,0.02]]")) << edited[2];
  // The leaves: 0.02 sold, 0.01 for the third tea as sold, 0.02 for the new one; nothing given back.
  EXPECT_EQ(text(fmt::format("SELECT group_concat(printf('%.2f', delta) || ' ' || reason, ', ') FROM stock_movements "
                             "WHERE stock_item_id = {} ORDER BY local_id",
                             tea_leaves)),
            "-0.02 sale, -0.01 sale, -0.02 sale");
  // 1 - 0.02 - 0.01 - 0.02 leaves 0.95. The comparison allows a tiny difference, because these
  // fractions are not exact in binary.
  EXPECT_NEAR(number(fmt::format("SELECT qty_on_hand FROM stock_items WHERE local_id = {}", tea_leaves)), 0.95, 1e-9);

  // An order holding a line of the deleted ayran is still edited, its method alone; a new ayran is not sold, and
  // a new tea away from today's price needs the discount capability.
  const std::int64_t ayran_id = ayran["local_id"].get<std::int64_t>();
  const std::vector<std::string> ayran_lines = lines(ayran_id);
  edit(ayran_id, edit_input("nakit", Json::array({line(3, "Ayran", 12.5)})));
  // The row is unchanged, id included, although its menu item no longer exists: a kept line is not
  // looked up in the menu again.
  EXPECT_EQ(lines(ayran_id), ayran_lines);
  EXPECT_EQ(money(ayran_id), "nakit 12.50 12.50 0.00 - - 0.00");
  // Discounts are allowed again for this attempt, so the refusal has to come from the deleted
  // item. The first ayran matches the sold line, and the second is a new sale.
  set_meta("cap_discount", "1");
  EXPECT_EQ(refused(ayran_id, edit_input("nakit", Json::array({line(3, "Ayran", 12.5), line(3, "Ayran", 12.5)}))),
            "Ürün şu an satışta değil (taslak/stok dışı/silinmiş): Ayran");
  // With the capability off again, the extra tea at 9.00 is refused as a discount on today's
  // 12.00, and the lines of the order stay as the last edit left them.
  set_meta("cap_discount", "0");
  EXPECT_EQ(refused(id, edit_input("kart", Json::array({line(1, "Çay", 10, 3), line(2, "Simit", 15), line(1, "Çay", 12),
                                                        line(1, "Çay", 9)}))),
            "Bu işlem için yetkiniz yok (indirim kapalı)");
  EXPECT_EQ(lines(id), edited);
}

// Units added to a kept line are sold today: an item taken off sale or deleted since is refused for them as
// for a new line, and the order stays as it was. Taking units away is still allowed.
TEST_F(CounterEditCommands, UnitsAddedToAKeptLineOfAnItemOffSaleOrDeletedAreRefused) {
  // A fourth item beside the fixture's menu, so that one item can be taken off sale and another
  // deleted in the same order.
  pos.menu_item({.id = 4, .name = "Silinecek", .price = 69});
  const std::int64_t id =
      sale(Json{{"payment_method", "nakit"}, {"items", Json::array({line(3, "Ayran", 12.5, 2), line(4, "Silinecek", 69)})}});
  sql("UPDATE menu_items SET is_available = 0 WHERE id = 3");
  sql("DELETE FROM menu_items WHERE id = 4");
  const std::string before = money(id);
  // The quantities asked for, against 2 ayran and 1 of the other as sold. A line whose quantity
  // does not grow is not named in the refusal, and when both grow both are named in one message.
  struct Case {
    std::int64_t ayran, deleted;
    std::string refusal;
  } cases[] = {
      {5, 1, "Ürün şu an satışta değil (taslak/stok dışı/silinmiş): Ayran"},
      {2, 6, "Ürün şu an satışta değil (taslak/stok dışı/silinmiş): Silinecek"},
      {3, 2, "Ürün şu an satışta değil (taslak/stok dışı/silinmiş): Ayran, Silinecek"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(refused(id, edit_input("nakit", Json::array({line(3, "Ayran", 12.5, c.ayran),
                                                           line(4, "Silinecek", 69, c.deleted)}))),
              c.refusal)
        << c.ayran << " " << c.deleted;
  }
  EXPECT_EQ(money(id), before);
  // Still 2 + 1 units, so none of the refused edits changed a line.
  EXPECT_EQ(text(fmt::format("SELECT CAST(SUM(qty) AS TEXT) FROM order_items WHERE order_local_id = {}", id)), "3");
  // One ayran fewer and the deleted item unchanged: 12.50 + 69.00 = 81.50. Neither line needs new
  // units, so the state of the menu does not matter.
  edit(id, edit_input("nakit", Json::array({line(3, "Ayran", 12.5), line(4, "Silinecek", 69)})));
  EXPECT_EQ(money(id), "nakit 81.50 81.50 0.00 - - 0.00");
}

// After a refund the order stays as it was refunded: neither an edit nor a method switch, each refused in its
// own words; an unpaid order of a closed day can still be collected or cancelled, and its refusal says so.
TEST_F(CounterEditCommands, ARefundedOrderKeepsItsContentAndMethodAndAnUnpaidOneIsNotSentToARefund) {
  const Json tea = Json::array({line(1, "Çay", 10)});
  // A refund of 15.00 out of 35.00 locks the order just as a full one does. Each pass makes its
  // own sale, because a refunded order cannot be used again.
  for (bool full : {true, false}) {
    SCOPED_TRACE(full ? "full" : "partial");
    std::int64_t id = sale(cart("kart"));
    Json input{{"order_local_id", id}, {"method", "kart"}, {"reason", "iade"}};
    if (full) {
      input["full"] = true;
    } else {
      // The partial refund names the simit line with its amount, while the full one just sets a
      // flag.
      input["lines"] = Json::array({Json{{"name", "Simit"}, {"qty", 1}, {"amount", 15}, {"menu_item_id", 2}}});
    }
    value("pos_refund_order", Json{{"input", input}});
    EXPECT_EQ(error("pos_change_payment_method", Json{{"orderId", id}, {"paymentMethod", "nakit"}}),
              "İade uygulanmış siparişin ödeme yöntemi değiştirilemez (önce iade kayıtları muhasebeyle çözülmeli)");
    EXPECT_EQ(refused(id, edit_input("nakit", tea)),
              "İade uygulanmış sipariş düzenlenemez (önce iade kayıtları muhasebeyle çözülmeli)");
    // The order keeps the method and the total it was sold with; the refund does not lower the
    // amounts stored on it.
    EXPECT_EQ(money(id), "kart 35.00 0.00 35.00 - - 0.00");
  }

  std::int64_t unpaid = sale(cart("nakit"));
  // Marked as unpaid by SQL, so the order is owed without switching the till to the pay-later
  // mode.
  sql(fmt::format("UPDATE orders SET payment_status = 'unpaid' WHERE local_id = {}", unpaid));
  // Closes the day rows with a time later than any order made here, so the unpaid order belongs to
  // a closed day.
  sql("UPDATE day_sessions SET closed_at = '2999-01-01T00:00:00+00:00'");
  // No money was taken, so there is nothing to refund; the refusal names collecting or cancelling
  // as what can still be done.
  EXPECT_EQ(refused(unpaid, edit_input("nakit", tea)),
            "Kapalı güne ait sipariş düzenlenemez — ödenmemiş sipariş tahsil edilebilir veya iptal edilebilir");
}

}  // namespace
}  // namespace morvika::app
