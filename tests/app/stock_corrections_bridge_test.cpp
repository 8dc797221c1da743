// An evening of corrections on a till with recipes and costs, driven through the test bridge as the page
// drives it: a kebab of 0.2 kg meat and one bread, a can of cola, an ayran of 0.25 kg yoghurt. Everything is
// sold, then the kebab's recipe changes, and only then come the corrections: lines lowered with and without
// waste, an order voided and a counter order cancelled as prepared, lines moved to another table, refunds
// back to stock and to waste, partial and full, a complimentary order sent twice and a stock list imported.
// Every stock level, the ledger by reason and the day's waste on the Z must come to the hand count.
#include <filesystem>
#include <map>
#include <string>

#include "app/bridge_till.hpp"
#include "db/db.hpp"
#include "support/temp_dir.hpp"

namespace morvika {
namespace {

class StockCorrections : public testing::BridgeTill {
 protected:
  StockCorrections() {
    at("2026-03-14T18:00");
    Json drinks = host(
        "seed/menu",
        Json::array({Json{
            {"name", "İçecek"}, {"station", "bar"}, {"items", Json::array({Json{{"name", "Kola"}, {"price", 40}}})}}}));
    menu["Kola"] = drinks["items"][0]["id"].get<std::int64_t>();
    host("seed/tables", Json::array({Json{{"id", 3}}, Json{{"id", 4}}}));
    log_in(manager, "9999");
    meat = stock_item("Et", "kg", 10, 60000);
    bread = stock_item("Ekmek", "adet", 50, 500);
    can = stock_item("Kola kutusu", "adet", 24, 2000);
    yoghurt = stock_item("Yoğurt", "kg", 5, 8000);
    recipe("Adana", {{meat, 0.2}, {bread, 1}});
    recipe("Kola", {{can, 1}});
    recipe("Ayran", {{yoghurt, 0.25}});
  }

  void recipe(const std::string& item, std::vector<std::pair<std::int64_t, double>> lines) {
    recipe_of(menu.at(item), lines);
  }
  std::int64_t open_check(std::int64_t table_id) {
    return invoke("pos_open_session", Json{{"tableId", table_id}, {"guestCount", 2}})["local_id"].get<std::int64_t>();
  }
  // The order sent on the check; answers it (its lines under "items").
  Json send(std::int64_t check, Json items) {
    return invoke("pos_send_order", Json{{"input", {{"session_id", check}, {"items", std::move(items)}}},
                                         {"clientRequestId", fmt::format("masa-{}-{}", check, ++sent)}});
  }
  void amend(const Json& order, std::size_t line, std::int64_t qty, const char* reason) {
    invoke("pos_amend_order_item", Json{{"orderId", order["local_id"]},
                                        {"itemId", order["items"][line]["local_id"]},
                                        {"newQty", qty},
                                        {"reason", reason}});
  }
  void close_check(std::int64_t check, const char* method) {
    invoke("pos_close_session", Json{{"sessionId", check}, {"serviceCharge", 0}, {"paymentMethod", method}});
  }
  void refund(const Json& order, const char* method, const char* disposition, Json lines = nullptr) {
    Json input{{"order_local_id", order["local_id"]},
               {"method", method},
               {"reason", "müşteri iade"},
               {"full", lines.is_null()},
               {"stock_disposition", disposition},
               {"approver_pin", "9999"}};
    if (!lines.is_null()) input["lines"] = std::move(lines);
    invoke("pos_refund_order", Json{{"input", std::move(input)}});
  }

  // "{reason} {sum of deltas}" per stock item and reason, over the whole ledger.
  std::map<std::int64_t, std::map<std::string, std::string>> ledger() {
    auto db = db::Db::open(home.config_dir() / "durnavi_pos.db").value();
    EXPECT_TRUE(db.exec("PRAGMA busy_timeout = 10000"));
    auto st = db.query("SELECT stock_item_id, reason, SUM(delta) FROM stock_movements GROUP BY 1, 2").value();
    std::map<std::int64_t, std::map<std::string, std::string>> out;
    while (st.step().value()) {
      out[st.get<std::int64_t>(0)][st.get<std::string>(1)] = fmt::format("{:.2f}", st.get<double>(2) + 0.0);
    }
    return out;
  }
  std::map<std::int64_t, double> levels() {
    std::map<std::int64_t, double> out;
    for (const Json& item : invoke("pos_stock_list", Json::object())) {
      out[item["local_id"].get<std::int64_t>()] = std::round(item["qty_on_hand"].get<double>() * 1000) / 1000;
    }
    return out;
  }

  std::int64_t sent = 0;
  std::int64_t meat = 0, bread = 0, can = 0, yoghurt = 0;
};

TEST_F(StockCorrections, EveryLevelMovementAndTheZsWasteComeToTheHandCount) {
  Json day = invoke("pos_day_open", Json{{"openingFloat", 100}});
  pay_mode("pay_later");

  // Everything is sold under the first recipes.
  const std::int64_t a = open_check(1);
  const Json a_kebabs = send(a, Json::array({line("Adana", 250, 3)}));
  send(a, Json::array({line("Kola", 40, 1)}));
  const std::int64_t b = open_check(2);
  const Json b_order = send(b, Json::array({line("Adana", 250, 2), line("Ayran", 40, 1)}));
  const std::int64_t c = open_check(3);
  const Json c_order = send(c, Json::array({line("Adana", 250, 2), line("Kola", 40, 1)}));
  const Json counter = invoke(
      "pos_create_order_counter",
      Json{{"input",
            {{"payment_method", "nakit"}, {"items", Json::array({line("Adana", 250, 2), line("Kola", 40, 1)})}}}});
  // A complimentary ayran whose answer was lost: sent again with its key.
  const Json comp{{"input",
                   {{"items", Json::array({line("Ayran", 40, 1)})},
                    {"reason", "musteri_sikayeti"},
                    {"client_request_id", "ikram-ayran-1"}}}};
  const Json gift = invoke("pos_create_bedelsiz", comp);
  EXPECT_EQ(invoke("pos_create_bedelsiz", comp)["local_id"], gift["local_id"]);

  // The kebab now takes 0.3 kg of meat and some yoghurt: nothing sold before gives that back.
  recipe("Adana", {{meat, 0.3}, {bread, 1}, {yoghurt, 0.05}});

  // Table 1: a kebab taken off untouched, one prepared and thrown away, then the order voided as prepared.
  amend(a_kebabs, 0, 2, "musteri_vazgecti");
  amend(a_kebabs, 0, 1, "hazirlandi_zayi");
  invoke("pos_void_order",
         Json{{"orderId", a_kebabs["local_id"]}, {"reason", "hazirlandi_zayi"}, {"approverPin", "9999"}});
  close_check(a, "nakit");

  // Table 2: the ayran was prepared and wasted before the close; the full refund gives the kebabs back only.
  amend(b_order, 1, 0, "hazirlandi_zayi");
  close_check(b, "nakit");
  refund(b_order, "nakit", "restock");

  // Table 3's kebabs move to table 4, which pays and gets one refunded back to stock and the other to waste.
  const std::int64_t d = open_check(4);
  Json moved = invoke("pos_move_order_items", Json{{"fromOrderId", c_order["local_id"]},
                                                   {"itemIds", Json::array({c_order["items"][0]["local_id"]})},
                                                   {"targetSessionId", d}})[1];
  close_check(c, "nakit");
  close_check(d, "kart");
  refund(moved, "kart", "restock",
         Json::array({Json{{"name", "Adana"}, {"qty", 1}, {"amount", 250}, {"menu_item_id", menu.at("Adana")}}}));
  refund(moved, "kart", "waste");

  // The unpaid counter order: one kebab taken off, then the rest cancelled as prepared.
  amend(counter, 0, 1, "musteri_vazgecti");
  invoke("pos_cancel_counter_order",
         Json{{"orderId", counter["local_id"]}, {"reason", "hazirlandi_zayi"}, {"approverPin", "9999"}});

  // The cans are counted and the list imported: 21 on hand, 30 in the file.
  std::filesystem::path list = home.config_dir() / "stok.csv";
  testing::write_text(list, "ad,birim,miktar\nKola kutusu,adet,30\n");
  invoke("pos_stock_import_commit", Json{{"path", list.string()}});

  // The hand count. Meat: 2.2 kg sold (0.6 + 0.4 + 0.4 + 0.4, and 0.4 again on table 4); 1.4 given back by
  // voids (0.6 on table 1, 0.4 moved off table 3, 0.4 on the counter); 0.8 refunded; 0.8 wasted (the
  // prepared kebab and the voided one on table 1, the refunded one on table 4, the counter's).
  EXPECT_EQ(levels(), (std::map<std::int64_t, double>{{meat, 9.2}, {bread, 46}, {can, 30}, {yoghurt, 4.5}}));
  using Sums = std::map<std::string, std::string>;
  EXPECT_EQ(
      ledger(),
      (std::map<std::int64_t, Sums>{
          {meat,
           {{"opening", "10.00"}, {"sale", "-2.20"}, {"void", "1.40"}, {"refund_restock", "0.80"}, {"waste", "-0.80"}}},
          {bread,
           {{"opening", "50.00"},
            {"sale", "-11.00"},
            {"void", "7.00"},
            {"refund_restock", "4.00"},
            {"waste", "-4.00"}}},
          {can, {{"opening", "24.00"}, {"sale", "-3.00"}, {"void", "1.00"}, {"waste", "-1.00"}, {"import", "9.00"}}},
          {yoghurt, {{"opening", "5.00"}, {"sale", "-0.50"}, {"void", "0.25"}, {"waste", "-0.25"}}},
      }));

  // The waste on the day's report and on the Z: 0.8 kg meat at 600.00, 4 breads at 5.00, a can at 20.00 and
  // 0.25 kg yoghurt at 80.00.
  const Json waste_items = Json::array({
      Json{{"stock_item_id", bread}, {"name", "Ekmek"}, {"unit", "adet"}, {"qty", 4.0}, {"cost", 20.0}},
      Json{{"stock_item_id", can}, {"name", "Kola kutusu"}, {"unit", "adet"}, {"qty", 1.0}, {"cost", 20.0}},
      Json{{"stock_item_id", meat}, {"name", "Et"}, {"unit", "kg"}, {"qty", 0.8}, {"cost", 480.0}},
      Json{{"stock_item_id", yoghurt}, {"name", "Yoğurt"}, {"unit", "kg"}, {"qty", 0.25}, {"cost", 20.0}},
  });
  Json report = invoke("pos_end_of_day", Json{{"day", "2026-03-14"}});
  EXPECT_EQ(report["waste_cost"], 540.0);
  EXPECT_EQ(report["waste_items"], waste_items);

  Json before = invoke("pos_day_report", Json{{"daySessionId", day["id"]}});
  auto lira = [&](const char* key) { return before[key].get<double>(); };
  invoke("pos_day_close",
         Json{{"countedCash", std::round((100 + lira("cash_revenue") - lira("refund_cash")) * 100) / 100},
              {"countedCard", std::round((lira("card_revenue") - lira("refund_card")) * 100) / 100},
              {"countedMealCard", 0}});
  Json z = invoke("pos_day_report", Json{{"daySessionId", day["id"]}});
  EXPECT_EQ(z["waste_cost"], 540.0);
  EXPECT_EQ(z["waste_items"], waste_items);
  printed("pos_print_z_report", Json{{"daySessionId", day["id"]}}, "Zayi Maliyeti : -540.00 TL");
}

}  // namespace
}  // namespace morvika
