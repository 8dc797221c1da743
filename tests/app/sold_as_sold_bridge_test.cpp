// An evening on which the menu changes during service and the staff then correct what they sold, driven through
// the test bridge as the pages drive it. A restaurant (A) sells soup, köfte and ayran, a dessert counter (T) its
// sütlaç and a coffee bar (K) its latte, on recipes of milk, coffee and minced meat, with the fiscal ledger
// exported to a file per business and cash rounded to 0.50. At 20:00 the soup costs more and is taxed at 20 %,
// the sütlaç is handed to the coffee bar, the latte and the köfte take more from stock and the ayran is deleted;
// the discount capability is switched off. Then paid and unpaid counter orders are edited, one is moved to a
// table, a table line is taken back as prepared after midnight, orders are refunded by line and in full with and
// without stock, the coffee is counted and the milk imported. Every line stays as it was sold, and every stock
// level and movement, the product costs, the refunds' VAT, the day's VAT, each business's fiscal file and the
// waste of the Z and of the date come to the hand count.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/bridge_device.hpp"
#include "db/db.hpp"
#include "support/temp_dir.hpp"

namespace morvika {
namespace {

class SoldAsSold : public testing::BridgeDevice {
 protected:
  SoldAsSold() {
    at("2026-12-14T18:00");
    host("seed/settings", Json{{"fiscal_mode", "file"}, {"fiscal_file_dir", ledger.string()}, {"cash_rounding", 0.5}});
    Json made = host("seed/businesses", Json::array({Json{{"name", "Tatlıcı"}, {"short_code", "T"}},
                                                     Json{{"name", "Kahveci"}, {"short_code", "K"}}}));
    dessert = made[0]["id"].get<std::int64_t>();
    coffee_bar = made[1]["id"].get<std::int64_t>();
    Json items = host(
        "seed/menu",
        Json::array(
            {Json{{"name", "Mutfak"},
                  {"station", "kitchen"},
                  {"items", Json::array({item("Çorba", 52, 1), item("Köfte", 180, 1), item("Sütlaç", 41.85, dessert),
                                         item("Latte", 95, coffee_bar), item("Ayran", 23.70, 1)})}}}))["items"];
    for (const Json& i : items) menu[i["name"].get<std::string>()] = i["id"].get<std::int64_t>();
    // The cloud's menu gives the rates.
    change("Çorba", 52, 1, 10);
    change("Köfte", 180, 1, 10);
    change("Sütlaç", 41.85, dessert, 10);
    change("Latte", 95, coffee_bar, 20);
    change("Ayran", 23.70, 1, 20);
    host("seed/tables", Json::array({Json{{"id", 1}}, Json{{"id", 2}}}));
    Json staff = host("seed/cashiers", Json::array({Json{{"name", "Mert"}, {"pin", "9999"}, {"role", "yonetici"}}}));
    log_in(staff[0]["id"], "9999");
    milk = stock_item("Süt", "lt", 20, 3000);
    beans = stock_item("Kahve", "kg", 2, 80000);
    mince = stock_item("Kıyma", "kg", 10, 60000);
    recipe("Latte", {{milk, 0.25}, {beans, 0.018}});
    recipe("Sütlaç", {{milk, 0.2}});
    recipe("Köfte", {{mince, 0.15}});
  }

  static Json item(const char* name, double price, std::int64_t business) {
    return Json{{"name", name}, {"price", price}, {"business_id", business}};
  }
  // The item as the cloud's menu pull writes it.
  void change(const std::string& name, double price, std::int64_t business, double vat) {
    host("seed/menu_delta",
         Json::array(
             {Json{{"kind", "item"},
                   {"id", menu.at(name)},
                   {"data", {{"name", name}, {"price", price}, {"business_id", business}, {"vat_rate", vat}}}}}));
  }
  void recipe(const std::string& item, std::vector<std::pair<std::int64_t, double>> lines) {
    recipe_of(menu.at(item), lines);
  }
  Json line(const std::string& name, double price, std::int64_t qty = 1) {
    return Json{{"menu_item_id", menu.at(name)}, {"name", name}, {"unit_price", price}, {"qty", qty}};
  }
  std::int64_t counter_sale(const char* method, Json items) {
    Json input{{"payment_method", method}, {"items", std::move(items)}};
    return invoke("pos_create_order_counter", Json{{"input", std::move(input)}})["local_id"].get<std::int64_t>();
  }
  void edit(std::int64_t order, const char* method, Json items) {
    Json input{{"payment_method", method}, {"items", std::move(items)}};
    invoke("pos_update_order", Json{{"orderId", order}, {"input", std::move(input)}, {"reprint", false}});
  }
  // The refund's stored VAT breakdown.
  Json refund(std::int64_t order, const char* method, const char* disposition, Json lines = nullptr) {
    Json input{{"order_local_id", order},  {"method", method},
               {"reason", "müşteri iade"}, {"full", lines.is_null()},
               {"approver_pin", "9999"},   {"stock_disposition", disposition ? Json(disposition) : Json(nullptr)}};
    if (!lines.is_null()) input["lines"] = std::move(lines);
    const std::int64_t id =
        invoke("pos_refund_order", Json{{"input", std::move(input)}})["refund_local_id"].get<std::int64_t>();
    return Json::parse(query_text(fmt::format("SELECT vat_breakdown_json FROM refunds WHERE local_id = {}", id)));
  }
  Json one(const char* name, double amount) {
    return Json::array({Json{{"name", name}, {"qty", 1}, {"amount", amount}, {"menu_item_id", menu.at(name)}}});
  }
  static Json gross(std::initializer_list<std::pair<double, double>> by_rate) {
    Json out = Json::array();
    for (auto [rate, amount] : by_rate) out.push_back(Json{{"gross", amount}, {"rate", rate}});
    return out;
  }

  db::Db open_store() {
    auto db = db::Db::open(home.config_dir() / "durnavi_pos.db").value();
    EXPECT_TRUE(db.exec("PRAGMA busy_timeout = 10000"));
    return db;
  }
  std::string query_text(const std::string& sql) {
    auto db = open_store();
    auto v = db.query_value<std::string>(sql);
    return v && *v ? **v : "<none>";
  }
  // "name qty price %rate business stock use" of the order's lines, as the store keeps them.
  std::vector<std::string> lines_of(std::int64_t order) {
    auto db = open_store();
    auto st =
        db.query(
              "SELECT name_snapshot || ' ' || qty || ' ' || printf('%.2f', unit_price) || ' %' || vat_rate || ' ' || "
              "(SELECT short_code FROM businesses b WHERE b.id = business_id) || ' ' || COALESCE(stock_use_json, '-') "
              "FROM order_items WHERE order_local_id = ?1 AND status != 'void' ORDER BY local_id",
              order)
            .value();
    std::vector<std::string> out;
    while (st.step().value()) out.push_back(st.get<std::string>(0));
    return out;
  }
  // "{reason} {sum}" per stock item and reason over the whole ledger, and the sum of each item's movements.
  std::map<std::int64_t, std::map<std::string, std::string>> ledger_by_reason() {
    auto db = open_store();
    auto st = db.query("SELECT stock_item_id, reason, SUM(delta) FROM stock_movements GROUP BY 1, 2").value();
    std::map<std::int64_t, std::map<std::string, std::string>> out;
    while (st.step().value()) {
      out[st.get<std::int64_t>(0)][st.get<std::string>(1)] = fmt::format("{:.3f}", st.get<double>(2) + 0.0);
    }
    return out;
  }
  double level(std::int64_t item) {
    for (const Json& i : invoke("pos_stock_list", Json::object()))
      if (i["local_id"] == item) return i["qty_on_hand"].get<double>();
    return -1;
  }
  double moved(std::int64_t item) {
    auto db = open_store();
    return db.query_value<double>("SELECT SUM(delta) FROM stock_movements WHERE stock_item_id = ?1", item)
        .value()
        .value_or(0);
  }

  std::filesystem::path ledger = home.home() / "mali";
  std::map<std::string, std::int64_t> menu;
  std::int64_t dessert = 0, coffee_bar = 0;
  std::int64_t milk = 0, beans = 0, mince = 0;
};

TEST_F(SoldAsSold, AnEveningOfMenuChangesAndCorrectionsKeepsEverySaleAsItWasSold) {
  const Json day = invoke("pos_day_open", Json{{"openingFloat", 100}});
  at("2026-12-14T19:00");
  pay_mode("immediate");
  const std::int64_t a = counter_sale("kart", Json::array({line("Sütlaç", 41.85, 2), line("Çorba", 52)}));  // 135.70
  const std::int64_t b = counter_sale("nakit", Json::array({line("Latte", 95, 2)}));                        // 190.00
  const std::int64_t e = counter_sale("nakit", Json::array({line("Çorba", 52), line("Ayran", 23.70)}));     // 75.50
  pay_mode("pay_later");
  const std::int64_t c = counter_sale("nakit", Json::array({line("Köfte", 180), line("Ayran", 23.70)}));
  pay_mode("immediate");
  const std::int64_t table1 = invoke("pos_open_session", Json{{"tableId", 1}, {"guestCount", 4}})["local_id"];
  const Json sent = invoke(
      "pos_send_order",
      Json{{"input", {{"session_id", table1}, {"items", Json::array({line("Köfte", 180, 4), line("Ayran", 23.70)})}}},
           {"clientRequestId", "masa-1"}});
  const std::int64_t t = sent["local_id"].get<std::int64_t>();

  // The menu changes under the service.
  at("2026-12-14T20:00");
  change("Çorba", 56, 1, 20);
  change("Sütlaç", 41.85, coffee_bar, 10);
  recipe("Latte", {{milk, 0.3}, {beans, 0.02}});
  recipe("Köfte", {{mince, 0.2}});
  invoke("pos_menu_delete_item", Json{{"id", menu.at("Ayran")}});
  host("seed/capabilities", Json{{"cap_discount", false}});

  // A paid order gains a soup at today's menu, a paid one changes its method, and the unpaid one its method
  // before it goes to table 2 and is paid there by card.
  at("2026-12-14T21:00");
  edit(a, "kart", Json::array({line("Sütlaç", 41.85, 2), line("Çorba", 52), line("Çorba", 56)}));  // 191.70
  edit(b, "kart", Json::array({line("Latte", 95, 2)}));
  edit(c, "kart", Json::array({line("Köfte", 180), line("Ayran", 23.70)}));
  const Json table2 = invoke("pos_convert_counter_to_session", Json{{"orderId", c}, {"tableId", 2}, {"guestCount", 2}});
  const std::int64_t moved_c = table2["orders"][0]["local_id"].get<std::int64_t>();
  invoke("pos_close_session", Json{{"sessionId", table2["local_id"]}, {"serviceCharge", 0}, {"paymentMethod", "kart"}});

  const std::string sut = fmt::format("{}", milk), kahve = fmt::format("{}", beans), kiyma = fmt::format("{}", mince);
  EXPECT_EQ(lines_of(a), (std::vector<std::string>{"Sütlaç 2 41.85 %10.0 T [[" + sut + ",0.2]]",
                                                   "Çorba 1 52.00 %10.0 A []", "Çorba 1 56.00 %20.0 A []"}));
  EXPECT_EQ(lines_of(b),
            (std::vector<std::string>{"Latte 2 95.00 %20.0 K [[" + sut + ",0.25],[" + kahve + ",0.018]]"}));
  EXPECT_EQ(lines_of(moved_c),
            (std::vector<std::string>{"Köfte 1 180.00 %10.0 A [[" + kiyma + ",0.15]]", "Ayran 1 23.70 %20.0 A []"}));

  // Refunds: the ayran of the cash order alone, as drunk, then the rest; a latte as drunk, then the other back to
  // stock.
  at("2026-12-14T23:00");
  EXPECT_EQ(refund(e, "nakit", nullptr, one("Ayran", 23.70)), gross({{20, 23.7}}));
  EXPECT_EQ(refund(e, "nakit", nullptr), gross({{10, 52}}));  // pays back 51.80 of the 75.50 taken
  EXPECT_EQ(refund(b, "kart", nullptr, one("Latte", 95)), gross({{20, 95}}));
  EXPECT_EQ(refund(b, "kart", "restock"), gross({{20, 95}}));

  // After midnight three of table 1's köftes are taken back as prepared, and the table pays with 15.00 of
  // service, and is refunded in full back to stock.
  at("2026-12-15T00:30");
  invoke("pos_amend_order_item",
         Json{{"orderId", t}, {"itemId", sent["items"][0]["local_id"]}, {"newQty", 1}, {"reason", "hazirlandi_zayi"}});
  invoke("pos_close_session", Json{{"sessionId", table1}, {"serviceCharge", 15}, {"paymentMethod", "kart"}});
  // 180.00 at 10 % and 23.70 at 20 %, the service shared 13.25 and 1.75.
  EXPECT_EQ(refund(t, "kart", "restock"), gross({{10, 193.25}, {20, 25.45}}));

  // The coffee is counted at 1.98 kg and the milk list imported at 15.005 l.
  at("2026-12-15T01:00");
  invoke("pos_stock_count_finalize",
         Json{{"lines", Json::array({Json{{"stock_item_id", beans}, {"counted_qty", 1.98}}})}});
  const std::filesystem::path list = home.config_dir() / "stok.csv";
  testing::write_text(list, "ad,birim,miktar\nSüt,lt,\"15,005\"\n");
  invoke("pos_stock_import_commit", Json{{"path", list.string()}});

  // The hand count of the stock. Milk: 0.40 for the sütlaçs, 0.50 for the lattes, 0.25 back for the latte not
  // drunk, then set to 15.005. Coffee: 0.036 for the lattes, 0.018 back, then counted 0.002 short. Mince: 0.15
  // for the counter köfte, given back when it moved and taken again on table 2 as it was sold; 0.60 for table 1,
  // 0.45 of it given back and thrown away, 0.15 back with the refund.
  EXPECT_EQ(level(milk), 15.005);
  EXPECT_EQ(level(beans), 1.98);
  EXPECT_NEAR(level(mince), 9.40, 1e-9);
  for (std::int64_t i : {milk, beans, mince}) EXPECT_NEAR(moved(i), level(i), 1e-9) << i;
  using Sums = std::map<std::string, std::string>;
  EXPECT_EQ(
      ledger_by_reason(),
      (std::map<std::int64_t, Sums>{
          {milk, {{"opening", "20.000"}, {"sale", "-0.900"}, {"refund_restock", "0.250"}, {"import", "-4.345"}}},
          {beans,
           {{"opening", "2.000"}, {"sale", "-0.036"}, {"refund_restock", "0.018"}, {"count_adjustment", "-0.002"}}},
          {mince,
           {{"opening", "10.000"},
            {"sale", "-0.900"},
            {"void", "0.600"},
            {"waste", "-0.450"},
            {"refund_restock", "0.150"}}},
      }));

  // The products' costs as sold: two köftes at 90.00, two lattes at 21.90, two sütlaçs at 6.00, the sütlaç still
  // the dessert counter's.
  std::map<std::string, std::pair<std::string, std::int64_t>> costs;
  for (const Json& row : invoke("pos_business_product_profit", Json{{"day", "2026-12-14"}}))
    costs[row["name"].get<std::string>()] = {row["business_code"].get<std::string>(),
                                             row["cost_cents"].get<std::int64_t>()};
  EXPECT_EQ(costs["Köfte"], (std::pair<std::string, std::int64_t>{"A", 18000}));
  EXPECT_EQ(costs["Latte"], (std::pair<std::string, std::int64_t>{"K", 4380}));
  EXPECT_EQ(costs["Sütlaç"], (std::pair<std::string, std::int64_t>{"T", 1200}));

  // What the day still holds of VAT: the edited order (83.70 and 52.00 at 10 %, 56.00 at 20 %) and table 2 (180.00
  // at 10 %, 23.70 at 20 %); everything refunded has left no VAT behind. Its waste: 0.45 kg of mince at 600.00,
  // thrown away after midnight, on the evening's date and Z alike, and none on the next date.
  const Json vat = Json::parse(R"([{"rate":10.0,"base":287.0,"vat":28.7,"gross":315.7},)"
                               R"({"rate":20.0,"base":66.42,"vat":13.28,"gross":79.7}])");
  const Json by_date = invoke("pos_end_of_day", Json{{"day", "2026-12-14"}});
  const Json z = invoke("pos_day_report", Json{{"daySessionId", day["id"]}});
  for (const Json& report : {by_date, z}) {
    EXPECT_EQ(report["vat_breakdown"], vat);
    EXPECT_EQ(report["waste_cost"], 270.0);
  }
  EXPECT_EQ(invoke("pos_end_of_day", Json{{"day", "2026-12-15"}})["waste_cost"], 0.0);

  // Each business's file: what it sold, moved by each amendment from what it stood at, less its refunds. The
  // restaurant: 108.00 of the edited order and 203.70 of table 2 (the cash order and table 1 refunded whole);
  // the dessert counter its sütlaçs; the coffee bar nothing left.
  at("2026-12-15T01:30");
  auto lira = [&](const char* key) { return z[key].get<double>(); };
  invoke("pos_day_close",
         Json{{"countedCash", std::round((100 + lira("cash_revenue") - lira("refund_cash")) * 100) / 100},
              {"countedCard", std::round((lira("card_revenue") - lira("refund_card")) * 100) / 100},
              {"countedMealCard", 0}});
  const std::map<std::string, std::int64_t> expected = {{"A", 31170}, {"T", 8370}, {"K", 0}};
  const auto files = fiscal_files(ledger);
  for (const auto& [code, kurus] : expected) {
    SCOPED_TRACE(code);
    const std::string name = fmt::format("fiscal-{}-2026-12-14.jsonl", code);
    ASSERT_TRUE(files.contains(name)) << name;
    std::int64_t net = 0;
    for (const Json& event : files.at(name)) {
      const std::string kind = event["kind"];
      const Json& p = event["payload"];
      const bool split = p.contains("business");
      if (kind == "sale") {
        net += split ? p["business"]["share_kurus"].get<std::int64_t>() : std::llround(p["total"].get<double>() * 100);
      } else if (kind == "sale_amend") {
        net += p["business"]["share_kurus"].get<std::int64_t>() -
               p["business"]["previous_share_kurus"].get<std::int64_t>();
      } else if (kind == "void_sale") {
        net -= p["business"]["share_kurus"].get<std::int64_t>();
      } else if (kind == "refund") {
        net -= split ? p["business"]["share_kurus"].get<std::int64_t>() : std::llround(p["amount"].get<double>() * 100);
      }
    }
    EXPECT_EQ(net, kurus);
  }
}

}  // namespace
}  // namespace morvika
