// A till driven through the test bridge as the page drives it, for tests that walk whole evenings across
// midnight: the machine's own clock reads UTC while the business keeps the tenant's zone, Istanbul (the
// default). Beside the device's receipt printer on a loopback listener, the home is seeded with one kitchen
// menu, tables 1 and 2, and three cashiers: Mert the manager (9999), Ayşe (1111) and Mehmet (2222).
#pragma once

#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "app/bridge_device.hpp"
#include "app/commands/printed_lines.hpp"
#include "util/json.hpp"

namespace morvika::testing {

// An amount as the printed day reports write it.
inline std::string tl(double lira) {
  return fmt::format("{:.2f} TL", std::round(lira * 100) / 100 + 0.0);
}

inline std::int64_t cents(double lira) {
  return std::llround(lira * 100);
}

// A check and the order sent on it.
struct Check {
  std::int64_t id;
  std::int64_t order;
};

// A business day as it was opened: its id and Z number.
struct OpenedDay {
  std::int64_t id;
  std::int64_t z_no;
};

class BridgeTill : public BridgeDevice {
 protected:
  BridgeTill() {
    Json items = host(
        "seed/menu",
        Json::array(
            {Json{{"name", "Mutfak"},
                  {"station", "kitchen"},
                  {"items",
                   Json::array({Json{{"name", "Adana"}, {"price", 250}}, Json{{"name", "Künefe"}, {"price", 159}},
                                Json{{"name", "Ayran"}, {"price", 40}}, Json{{"name", "Lahmacun"}, {"price", 80}},
                                Json{{"name", "Pide"}, {"price", 170}}, Json{{"name", "Çay"}, {"price", 15}},
                                Json{{"name", "Salata"}, {"price", 20.10}}, Json{{"name", "Çorba"}, {"price", 62.40}},
                                Json{{"name", "Mantı"}, {"price", 145.50}}})}}}))["items"];
    for (const Json& i : items) menu[i["name"].get<std::string>()] = i["id"].get<std::int64_t>();
    host("seed/tables", Json::array({Json{{"id", 1}}, Json{{"id", 2}}}));
    Json staff = host("seed/cashiers", Json::array({Json{{"name", "Mert"}, {"pin", "9999"}, {"role", "yonetici"}},
                                                    Json{{"name", "Ayşe"}, {"pin", "1111"}},
                                                    Json{{"name", "Mehmet"}, {"pin", "2222"}}}));
    manager = staff[0]["id"];
    ayse = staff[1]["id"];
    mehmet = staff[2]["id"];
  }

  Json line(const std::string& name, double price, std::int64_t qty) {
    return Json{{"menu_item_id", menu.at(name)}, {"name", name}, {"unit_price", price}, {"qty", qty}};
  }
  std::int64_t counter_sale(const char* method, Json items, Json provider = nullptr) {
    Json input{{"payment_method", method}, {"meal_card_provider", std::move(provider)}, {"items", std::move(items)}};
    return invoke("pos_create_order_counter", Json{{"input", std::move(input)}})["local_id"].get<std::int64_t>();
  }

  // A check opened on a table with one order sent to the kitchen.
  Check seat(std::int64_t table_id, Json items) {
    std::int64_t check =
        invoke("pos_open_session", Json{{"tableId", table_id}, {"guestCount", 2}})["local_id"].get<std::int64_t>();
    Json order = invoke("pos_send_order", Json{{"input", {{"session_id", check}, {"items", std::move(items)}}},
                                               {"clientRequestId", fmt::format("masa-{}", check)}});
    return {check, order["local_id"].get<std::int64_t>()};
  }
  // The check closed by one method, with its tip, onto `account` when the method is "account".
  void pay(const Check& c, const char* method, double tip = 0, Json account = nullptr) {
    if (tip > 0) invoke("pos_set_session_tip", Json{{"sessionId", c.id}, {"tip", tip}});
    invoke(
        "pos_close_session",
        Json{{"sessionId", c.id}, {"serviceCharge", 0}, {"paymentMethod", method}, {"accountId", std::move(account)}});
  }

  // The business day opened with 100 in the drawer.
  OpenedDay open_day() {
    Json opened = invoke("pos_day_open", Json{{"openingFloat", 100}});
    return {opened["id"].get<std::int64_t>(), opened["z_no"].get<std::int64_t>()};
  }

  // The document a print command sent, the last one the printer received; with a `title`, a line it must hold.
  PrintedLines printed(const std::string& command, const Json& args, std::string_view title = {}) {
    invoke(command, args);
    auto docs = till.connections(till.accepted());
    if (docs.empty()) {
      ADD_FAILURE() << command << " printed nothing";
      return {};
    }
    PrintedLines lines = printed_lines(docs.back());
    if (!title.empty() && !has_line(lines, title)) ADD_FAILURE() << command << " printed no line " << title;
    return lines;
  }

  // A second business, the dessert shop "Tatlıcı" (T), selling Baklava at 33.20, on a till that files its fiscal
  // ledger into `ledger` and rounds cash to 0.50. Answers the business's id.
  std::int64_t seed_dessert_shop(const std::filesystem::path& ledger) {
    host("seed/settings", Json{{"fiscal_mode", "file"}, {"fiscal_file_dir", ledger.string()}, {"cash_rounding", 0.5}});
    std::int64_t dessert =
        host("seed/businesses", Json::array({Json{{"name", "Tatlıcı"}, {"short_code", "T"}}}))[0]["id"];
    Json items = host(
        "seed/menu",
        Json::array(
            {Json{{"name", "Tatlı"},
                  {"station", "kitchen"},
                  {"items",
                   Json::array({Json{{"name", "Baklava"}, {"price", 33.20}, {"business_id", dessert}}})}}}))["items"];
    menu["Baklava"] = items[0]["id"].get<std::int64_t>();
    return dessert;
  }

  // The refund as the refund dialog sends it: the whole rest paid that way, or one portion of a menu item with
  // its amount. The answer's amount, or "err " and the refusal.
  std::string refund(const Json& order, const char* method, const char* item = nullptr, double amount = 0) {
    Json input{
        {"order_local_id", order}, {"method", method}, {"reason", "müşteri iade etti"}, {"full", item == nullptr}};
    if (item != nullptr)
      input["lines"] =
          Json::array({Json{{"name", item}, {"qty", 1}, {"amount", amount}, {"menu_item_id", menu.at(item)}}});
    auto r = client.Post("/invoke/pos_refund_order", to_text(Json{{"input", input}}), "application/json");
    if (!r) return "no answer";
    Json answer = Json::parse(r->body);
    if (!answer["ok"].get<bool>()) return "err " + answer["error"].get<std::string>();
    return fmt::format("{:.2f}", answer["value"]["amount"].get<double>());
  }

  std::map<std::string, std::int64_t> menu;
  Json manager, ayse, mehmet;
};

}  // namespace morvika::testing
