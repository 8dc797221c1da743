// Two evenings past midnight on a device shared by a restaurant, a dessert counter and a coffee bar, driven
// through the test bridge as the page drives it, the till's clock on UTC and the business in Istanbul, with the
// fiscal ledger exported to daily files per business. Checks mix the three businesses' items and are paid by
// cash, card, meal card and a split; one is carried over, one written off, one reopened and closed again; a
// counter sale carries an order discount; a line of one business is refunded in cash and another by card;
// pay-later orders are collected the next evening by another method, one is never collected and one is
// cancelled. Each business's file of each day must then come to what the business reports say it sold that
// day, and to its block of the day's Z.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "app/bridge_device.hpp"
#include "util/json.hpp"

namespace morvika {
namespace {

// Kuruş by business id.
using ByBusiness = std::map<std::int64_t, std::int64_t>;

class BusinessLedger : public testing::BridgeDevice {
 protected:
  BusinessLedger() {
    host("seed/settings", Json{{"fiscal_mode", "file"}, {"fiscal_file_dir", ledger.string()}});
    Json added = host("seed/businesses", Json::array({Json{{"name", "Tatlıcı"}, {"short_code", "T"}},
                                                      Json{{"name", "Kahveci"}, {"short_code", "K"}}}));
    dessert = added[0]["id"].get<std::int64_t>();
    coffee = added[1]["id"].get<std::int64_t>();
    auto item = [](const char* name, double price, std::int64_t business) {
      return Json{{"name", name}, {"price", price}, {"business_id", business}};
    };
    Json items = host(
        "seed/menu",
        Json::array({Json{{"name", "Mutfak"},
                          {"station", "kitchen"},
                          {"items", Json::array({item("Adana", 250, 1), item("Pide", 170, 1),
                                                 item("Künefe", 90, dessert), item("Baklava", 80, dessert),
                                                 item("Kahve", 45, coffee), item("Latte", 60, coffee)})}}}))["items"];
    for (const Json& i : items) menu[i["name"].get<std::string>()] = i["id"].get<std::int64_t>();
    host("seed/tables", Json::array({Json{{"id", 1}}, Json{{"id", 2}}, Json{{"id", 3}}, Json{{"id", 4}},
                                     Json{{"id", 5}}, Json{{"id", 6}}}));
    Json staff =
        host("seed/cashiers",
             Json::array(
                 {Json{{"name", "Mert"}, {"pin", "9999"}, {"role", "yonetici"}},
                  Json{{"name", "Zeynep"}, {"pin", "3333"}, {"can_reports", true}, {"report_business_id", dessert}}}));
    manager = staff[0]["id"].get<std::int64_t>();
    limited = staff[1]["id"].get<std::int64_t>();
  }

  Json line(const std::string& name, double price, std::int64_t qty = 1) {
    return Json{{"menu_item_id", menu.at(name)}, {"name", name}, {"unit_price", price}, {"qty", qty}};
  }
  Json refunded(const std::string& name, double amount) {
    return Json::array({Json{{"name", name}, {"qty", 1}, {"amount", amount}, {"menu_item_id", menu.at(name)}}});
  }
  std::int64_t counter_sale(const char* method, Json items, Json extra = Json::object()) {
    Json input{{"payment_method", method}, {"items", std::move(items)}};
    for (auto& [key, value] : extra.items()) input[key] = value;
    return invoke("pos_create_order_counter", Json{{"input", std::move(input)}})["local_id"].get<std::int64_t>();
  }
  // A check opened on the table with one order; answers (check, order).
  std::pair<std::int64_t, std::int64_t> open_table(std::int64_t table_id, Json items) {
    std::int64_t check =
        invoke("pos_open_session", Json{{"tableId", table_id}, {"guestCount", 2}})["local_id"].get<std::int64_t>();
    Json order = invoke("pos_send_order", Json{{"input", {{"session_id", check}, {"items", std::move(items)}}},
                                               {"clientRequestId", fmt::format("masa-{}", check)}});
    return {check, order["local_id"].get<std::int64_t>()};
  }
  void close_table(std::int64_t check, const char* method, Json provider = nullptr) {
    invoke("pos_close_session", Json{{"sessionId", check},
                                     {"serviceCharge", 0},
                                     {"paymentMethod", method},
                                     {"mealCardProvider", std::move(provider)}});
  }
  void refund(std::int64_t order, const char* method, Json lines) {
    invoke("pos_refund_order", Json{{"input",
                                     {{"order_local_id", order},
                                      {"method", method},
                                      {"reason", "müşteri iade etti"},
                                      {"lines", std::move(lines)}}}});
  }
  std::int64_t open_evening() { return invoke("pos_day_open", Json{{"openingFloat", 100}})["id"].get<std::int64_t>(); }
  // Closed by the manager with the drawer and the terminals counted as the day's own report expects them.
  void close_evening(std::int64_t day, const char* command) {
    log_in(manager, "9999");
    Json report = invoke("pos_day_report", Json{{"daySessionId", day}});
    double cash = 100 + report["cash_revenue"].get<double>();
    for (const Json& r : report["refunds"]) {
      if (r["method"] == "nakit") cash -= r["amount"].get<double>();
    }
    Json closed = invoke(command, Json{{"countedCash", cash},
                                       {"countedCard", report["card_revenue"]},
                                       {"countedMealCard", report["meal_card_revenue"]}});
    EXPECT_EQ(closed["over_short"], 0.0) << command;
  }

  // Every exported line of the ledger, by file name.
  std::map<std::string, std::vector<Json>> files() { return fiscal_files(ledger); }
  // What a line of the ledger moves for its business: its own share when the event is split, else the whole (a
  // table's sale with the cash rounding it states beside its total).
  static std::int64_t amount_of(const Json& event) {
    const Json& p = event["payload"];
    if (p.contains("business") && p["business"].contains("share_kurus")) return p["business"]["share_kurus"];
    if (event["kind"] == "refund") return std::llround(p["amount"].get<double>() * 100);
    return std::llround((p["total"].get<double>() + p.value("cash_rounding_diff", 0.0)) * 100);
  }
  // What each business's lines of a day's file come to: its sales, less what voids and refunds undid, with the
  // change of each amendment.
  static std::int64_t filed_net(const std::vector<Json>& events) {
    std::int64_t net = 0;
    for (const Json& event : events) {
      const std::string kind = event["kind"];
      if (kind == "sale") net += amount_of(event);
      if (kind == "refund" || kind == "void_sale") net -= amount_of(event);
      if (kind == "sale_amend") {
        const Json& b = event["payload"]["business"];
        net += b["share_kurus"].get<std::int64_t>() - b["previous_share_kurus"].get<std::int64_t>();
      }
    }
    return net;
  }
  // What the business reports say each business sold on the day, less its refunds.
  ByBusiness reported(const std::string& day) {
    ByBusiness out;
    for (const Json& row : invoke("pos_business_breakdown", Json{{"day", day}})) {
      out[row["business_id"]] = row["net_cents"].get<std::int64_t>() - row["refund_cents"].get<std::int64_t>();
    }
    return out;
  }

  std::filesystem::path ledger = home.home() / "mali";
  std::map<std::string, std::int64_t> menu;
  std::int64_t dessert = 0, coffee = 0, manager = 0, limited = 0;
};

TEST_F(BusinessLedger, EachBusinessFileOfEachDayIsWhatTheBusinessReportsSay) {
  // ---- the first evening, 14.12, until 01:00 ----
  at("2026-12-14T18:00");
  log_in(manager, "9999");
  const std::int64_t first = open_evening();
  at("2026-12-14T19:00");
  auto [cash_check, cash_order] =
      open_table(1, Json::array({line("Adana", 250), line("Künefe", 90), line("Kahve", 45)}));
  close_table(cash_check, "nakit");
  auto [card_check, card_order] = open_table(2, Json::array({line("Pide", 170), line("Baklava", 80)}));
  close_table(card_check, "kart");
  auto [meal_check, meal_order] = open_table(3, Json::array({line("Adana", 250), line("Latte", 60)}));
  close_table(meal_check, "meal_card", "multinet");
  auto [split_check, split_order] = open_table(4, Json::array({line("Künefe", 90, 2), line("Kahve", 45, 2)}));
  invoke("pos_close_session_split", Json{{"sessionId", split_check},
                                         {"serviceCharge", 0},
                                         {"splits", Json::array({Json{{"method", "nakit"}, {"amount", 150}},
                                                                 Json{{"method", "kart"}, {"amount", 120}}})}});
  auto [lost_check, lost_order] = open_table(5, Json::array({line("Adana", 250), line("Baklava", 80)}));
  invoke("pos_write_off_session", Json{{"sessionId", lost_check}, {"reason", "müşteri ödemeden ayrıldı"}});
  auto [carried_check, carried_order] = open_table(6, Json::array({line("Pide", 170), line("Künefe", 90)}));
  at("2026-12-14T22:00");
  pay_mode("immediate");
  // 400 less 40: the restaurant gives 25 of it, the dessert counter 9, the coffee bar 6.
  counter_sale("kart", Json::array({line("Adana", 250), line("Künefe", 90), line("Latte", 60)}),
               Json{{"discount_type", "tutar"}, {"discount_value", 40}});
  at("2026-12-14T23:00");
  refund(cash_order, "nakit", refunded("Künefe", 90));
  pay_mode("pay_later");
  at("2026-12-14T23:30");
  const std::int64_t by_card = counter_sale("nakit", Json::array({line("Baklava", 80), line("Latte", 60)}));
  at("2026-12-15T00:20");
  const std::int64_t by_meal_card = counter_sale("kart", Json::array({line("Pide", 170)}));
  at("2026-12-15T00:40");
  const std::int64_t never = counter_sale("nakit", Json::array({line("Kahve", 45)}));
  const std::int64_t cancelled = counter_sale("nakit", Json::array({line("Künefe", 90)}));
  at("2026-12-15T01:00");
  close_evening(first, "pos_day_close_carry");

  // ---- the second evening, 15.12, until 01:00 ----
  at("2026-12-15T18:00");
  log_in(manager, "9999");
  const std::int64_t second = open_evening();
  at("2026-12-15T18:30");
  close_table(carried_check, "kart");
  at("2026-12-15T19:00");
  EXPECT_EQ(invoke("pos_mark_counter_paid", Json{{"orderLocalId", by_card}, {"paymentMethod", "kart"}}), true);
  at("2026-12-15T19:30");
  EXPECT_EQ(
      invoke("pos_mark_counter_paid",
             Json{{"orderLocalId", by_meal_card}, {"paymentMethod", "meal_card"}, {"mealCardProvider", "multinet"}}),
      true);
  at("2026-12-15T20:00");
  invoke("pos_cancel_counter_order", Json{{"orderId", cancelled}, {"reason", "musteri_vazgecti"}});
  pay_mode("immediate");
  at("2026-12-15T20:30");
  const std::int64_t mixed = counter_sale("kart", Json::array({line("Baklava", 80), line("Kahve", 45)}));
  at("2026-12-15T21:00");
  refund(mixed, "kart", refunded("Kahve", 45));
  at("2026-12-15T21:30");
  auto [again_check, again_order] = open_table(1, Json::array({line("Adana", 250), line("Künefe", 90)}));
  close_table(again_check, "nakit");
  at("2026-12-15T21:40");
  invoke("pos_reopen_session", Json{{"sessionId", again_check}, {"reason", "yanlış yöntem"}});
  close_table(again_check, "kart");
  at("2026-12-16T01:00");
  close_evening(second, "pos_day_close");

  // What each business sold each day, less its refunds, as the reports and the files must both say.
  const std::map<std::string, ByBusiness> sold = {
      {"2026-12-14",
       {{1, 25000 + 17000 + 25000 + 22500},
        {dessert, 9000 + 8000 + 18000 + 8100 - 9000},
        {coffee, 4500 + 6000 + 9000 + 5400}}},
      {"2026-12-15", {{1, 17000 + 17000 + 25000}, {dessert, 9000 + 8000 + 8000 + 9000}, {coffee, 6000 + 4500 - 4500}}},
  };
  const std::map<std::int64_t, std::string> codes = {{1, "A"}, {dessert, "T"}, {coffee, "K"}};
  const auto ledger_files = files();
  for (const auto& [day, expected] : sold) {
    SCOPED_TRACE(day);
    EXPECT_EQ(reported(day), expected);
    for (const auto& [business, kurus] : expected) {
      SCOPED_TRACE(codes.at(business));
      const std::string name = fmt::format("fiscal-{}-{}.jsonl", codes.at(business), day);
      ASSERT_TRUE(ledger_files.contains(name)) << name;
      std::int64_t z_block = -1;
      for (const Json& event : ledger_files.at(name)) {
        EXPECT_EQ(event["business_id"], business);
        if (event["kind"] == "z_report") z_block = event["payload"]["business"]["total_kurus"];
      }
      EXPECT_EQ(filed_net(ledger_files.at(name)), kurus);
      EXPECT_EQ(z_block, kurus) << "the Z's block of the business";
    }
  }

  // The written-off check is filed under each of its businesses with its own part, and sold nothing.
  std::map<std::int64_t, std::int64_t> written_off;
  std::set<std::int64_t> uncollected_seen;
  for (const auto& [name, events] : ledger_files) {
    for (const Json& event : events) {
      if (event["kind"] == "write_off") written_off[event["business_id"]] = amount_of(event);
      if (event["order_local_id"] == never || event["order_local_id"] == cancelled)
        uncollected_seen.insert(event["order_local_id"].get<std::int64_t>());
    }
  }
  EXPECT_EQ(written_off, (std::map<std::int64_t, std::int64_t>{{1, 25000}, {dessert, 8000}}));
  EXPECT_TRUE(uncollected_seen.empty()) << "an order never paid is in no file";

  // A cashier limited to the dessert counter sees it alone, in the breakdown and in the filtered report.
  log_in(limited, "3333");
  for (const auto& [day, expected] : sold) {
    SCOPED_TRACE(day);
    Json breakdown = invoke("pos_business_breakdown", Json{{"day", day}});
    ASSERT_EQ(breakdown.size(), 1u);
    EXPECT_EQ(breakdown[0]["business_id"], dessert);
    for (const Json& args : {Json{{"fromDay", day}, {"groupBy", "isletme"}},
                             Json{{"fromDay", day}, {"groupBy", "isletme"}, {"businessId", coffee}}}) {
      Json filtered = invoke("pos_filtered_report", Json{{"args", args}});
      ASSERT_EQ(filtered["rows"].size(), 1u);
      EXPECT_EQ(filtered["rows"][0]["label"], "Tatlıcı");
      EXPECT_EQ(std::llround(filtered["totalRevenue"].get<double>() * 100), breakdown[0]["gross_cents"]);
    }
  }
}

// A check's service charge, its cash rounding and what a reopening or a change of method did to it are sold by
// its businesses: the blocks of the day add up to the day's net, and each business's file comes to its block.
// Three checks over the three businesses, the till rounding cash to 0.50: one closed by card with 6.00 of
// service and a 10.00 tip (no sale), one closed in cash (250.35 taken as 250.50), reopened and closed by card, one
// closed by meal card and switched to cash (310.15 taken as 310.00).
TEST_F(BusinessLedger, ServiceChargeAndCashRoundingGoToTheBusinessesAsTheirFilesSay) {
  host("seed/settings", Json{{"cash_rounding", 0.5}});
  at("2026-12-14T18:00");
  log_in(manager, "9999");
  const std::int64_t day = open_evening();
  at("2026-12-14T19:00");
  auto [served, served_order] =
      open_table(1, Json::array({line("Adana", 250.10), line("Künefe", 90.35), line("Kahve", 45)}));
  invoke("pos_set_session_tip", Json{{"sessionId", served}, {"tip", 10}});
  invoke("pos_close_session", Json{{"sessionId", served},
                                   {"serviceCharge", 6},
                                   {"paymentMethod", "kart"},
                                   {"mealCardProvider", nullptr}});
  auto [reopened, reopened_order] = open_table(2, Json::array({line("Pide", 170.15), line("Baklava", 80.20)}));
  close_table(reopened, "nakit");
  invoke("pos_reopen_session", Json{{"sessionId", reopened}, {"reason", "yanlış yöntem"}});
  close_table(reopened, "kart");
  auto [switched, switched_order] = open_table(3, Json::array({line("Adana", 250.10), line("Latte", 60.05)}));
  close_table(switched, "meal_card", "multinet");
  // The switch waits for a sync cycle that may be sending the check's close: asked again, as the page asks, until
  // no cycle runs.
  Json switch_answer;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    auto r = client.Post("/invoke/pos_change_session_payment",
                         to_text(Json{{"sessionId", switched}, {"newMethod", "nakit"}}), "application/json");
    ASSERT_TRUE(r);
    switch_answer = Json::parse(r->body);
    if (switch_answer["ok"] == true || switch_answer["error"] !=
                                           "Senkronizasyon şu an çalışıyor — birkaç saniye bekleyip tekrar deneyin.")
      break;
  }
  ASSERT_EQ(switch_answer["ok"], true) << switch_answer;
  at("2026-12-14T23:00");
  close_evening(day, "pos_day_close");

  const ByBusiness blocks = reported("2026-12-14");
  std::int64_t sum = 0;
  for (const auto& [business, kurus] : blocks) sum += kurus;
  const Json z = invoke("pos_day_report", Json{{"daySessionId", day}});
  EXPECT_EQ(sum, 38545 + 600 + 25035 + 31000);
  EXPECT_EQ(sum, std::llround(z["net_revenue"].get<double>() * 100)) << "the blocks add up to the day's net";

  const std::map<std::int64_t, std::string> codes = {{1, "A"}, {dessert, "T"}, {coffee, "K"}};
  const auto ledger_files = files();
  for (const auto& [business, kurus] : blocks) {
    SCOPED_TRACE(codes.at(business));
    const auto& events = ledger_files.at(fmt::format("fiscal-{}-2026-12-14.jsonl", codes.at(business)));
    EXPECT_EQ(filed_net(events), kurus) << "the business's file comes to its block";
    for (const Json& event : events) {
      if (event["kind"] == "z_report") {
        EXPECT_EQ(event["payload"]["business"]["total_kurus"], kurus);
      }
    }
  }
  // 6.00 over 250.10, 90.35 and 45.00: each business's row of the sale states its part.
  std::map<std::int64_t, double> service;
  for (const auto& [name, events] : ledger_files) {
    for (const Json& event : events) {
      if (event["kind"] == "sale" && event["payload"].value("check_service_charge", 0.0) > 0)
        service[event["business_id"]] = event["payload"]["service_charge"];
    }
  }
  EXPECT_EQ(service, (std::map<std::int64_t, double>{{1, 3.89}, {dessert, 1.41}, {coffee, 0.70}}));
}

TEST_F(BusinessLedger, AReopenedWriteOffTakesBackWhatItsWriteOffRowCollected) {
  at("2026-12-14T18:00");
  log_in(manager, "9999");
  const std::int64_t day = open_evening();
  at("2026-12-14T19:00");
  // One check of two businesses, one of the coffee bar alone: each paid in part, written off, reopened and sold.
  auto [shared, shared_order] = open_table(1, Json::array({line("Adana", 250), line("Künefe", 90)}));
  auto [single, single_order] = open_table(2, Json::array({line("Latte", 60, 2)}));
  for (auto [check, paid] : {std::pair{shared, 98.0}, std::pair{single, 70.0}}) {
    invoke("pos_add_session_payment",
           Json{{"sessionId", check}, {"method", "nakit"}, {"amount", paid}, {"idemUid", nullptr}});
    invoke("pos_write_off_session", Json{{"sessionId", check}, {"reason", "müşteri ödemeden ayrıldı"}});
    invoke("pos_reopen_session", Json{{"sessionId", check}, {"reason", "müşteri geri döndü"}});
    close_table(check, "kart");
  }
  at("2026-12-14T23:00");
  close_evening(day, "pos_day_close");

  // A write-off row files what its check had collected (a business its part, as its share of the check); the
  // void of the reopening takes the same back, so a business's file comes to what it sold.
  auto collected_part = [](const Json& event) {
    const Json& p = event["payload"];
    const std::int64_t collected = std::llround(p.value("collected", 0.0) * 100);
    if (!p.contains("business")) return collected;
    const std::int64_t total = p["business"]["total_kurus"];
    return total > 0 ? collected * p["business"]["share_kurus"].get<std::int64_t>() / total : 0;
  };
  const std::map<std::int64_t, std::string> codes = {{1, "A"}, {dessert, "T"}, {coffee, "K"}};
  const auto ledger_files = files();
  const ByBusiness blocks = reported("2026-12-14");
  EXPECT_EQ(blocks, (ByBusiness{{1, 25000}, {dessert, 9000}, {coffee, 12000}}));
  for (const auto& [business, kurus] : blocks) {
    SCOPED_TRACE(codes.at(business));
    std::int64_t written = 0, unwritten = 0, sold = 0;
    for (const Json& event : ledger_files.at(fmt::format("fiscal-{}-2026-12-14.jsonl", codes.at(business)))) {
      const bool of_write_off = event["payload"].value("prev_status", "") == "written_off";
      if (event["kind"] == "write_off") written += collected_part(event);
      if (event["kind"] == "void_sale" && of_write_off) unwritten += collected_part(event);
      if (event["kind"] == "sale") sold += amount_of(event);
    }
    EXPECT_GT(written, 0) << "the write-off row files what was collected";
    EXPECT_EQ(unwritten, written) << "the reopening takes back what the write-off row filed";
    EXPECT_EQ(sold + written - unwritten, kurus) << "the business's file comes to its block";
  }
}

}  // namespace
}  // namespace morvika
