// A device driven through the test bridge as the page drives it: its own home, the machine's clock on UTC
// while the business keeps Istanbul's (the tenant's default), the till's printer on a loopback listener,
// and the commands and the test host's seeds and clock called over HTTP.
#pragma once

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/bridge_process.hpp"
#include "fakes/tcp_printer.hpp"
#include "support/temp_dir.hpp"
#include "util/json.hpp"

namespace morvika::testing {

// The machine's own clock reads UTC; the business keeps the tenant's zone, Istanbul, which is the default.
struct UtcMachine {
  explicit UtcMachine(TempHome& home) { home.env().set("TZ", "UTC"); }
};

class BridgeDevice : public ::testing::Test {
 protected:
  BridgeDevice() { host("seed/config", Json{{"printer", {{"port", till.port()}}}}); }

  // A command as the page calls it; a refusal fails the test with its text.
  Json invoke(const std::string& command, const Json& args) {
    auto r = client.Post(("/invoke/" + command).c_str(), to_text(args), "application/json");
    if (!r) {
      ADD_FAILURE() << command << ": no answer";
      return nullptr;
    }
    Json answer = Json::parse(r->body);
    if (!answer["ok"].get<bool>()) {
      ADD_FAILURE() << command << ": " << answer["error"];
      return nullptr;
    }
    return answer["value"];
  }
  Json host(const std::string& path, const Json& body) {
    auto r = client.Post(("/test-host/" + path).c_str(), to_text(body), "application/json");
    if (!r || r->status != 200) {
      ADD_FAILURE() << path << ": " << (r ? r->body : "no answer");
      return nullptr;
    }
    Json answer = Json::parse(r->body);
    return answer.contains("value") ? answer["value"] : answer;
  }
  // The till's clock at a local time in Istanbul (UTC+3).
  void at(std::string_view local) { host("clock", Json{{"at", fmt::format("{}:00+03:00", local)}}); }
  void log_in(const Json& staff, const char* pin) { invoke("pos_staff_login", Json{{"staffId", staff}, {"pin", pin}}); }
  void pay_mode(const char* mode) { host("seed/settings", Json{{"counter_pay_mode", mode}}); }
  // A stock item made as the stock page makes it; answers its id.
  std::int64_t stock_item(const char* name, const char* unit, double qty, std::int64_t cost_cents) {
    Json input{{"name", name}, {"unit", unit}, {"qty_on_hand", qty}, {"unit_cost_cents", cost_cents}};
    return invoke("pos_stock_create", Json{{"input", std::move(input)}})["local_id"].get<std::int64_t>();
  }
  // The menu item's recipe as the recipe page sets it: what one unit takes of each stock item.
  void recipe_of(std::int64_t menu_item_id, const std::vector<std::pair<std::int64_t, double>>& lines) {
    Json list = Json::array();
    for (const auto& [stock_item, qty] : lines)
      list.push_back(Json{{"stock_item_id", stock_item}, {"qty_per_unit", qty}});
    invoke("pos_recipe_set", Json{{"menuItemId", menu_item_id}, {"lines", std::move(list)}});
  }
  // Every line the fiscal ledger exported into `dir`, by file name, once what is pending is flushed.
  std::map<std::string, std::vector<Json>> fiscal_files(const std::filesystem::path& dir) {
    invoke("pos_fiscal_flush", Json::object());
    std::map<std::string, std::vector<Json>> out;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      std::ifstream in(entry.path());
      for (std::string text; std::getline(in, text);)
        out[entry.path().filename().string()].push_back(Json::parse(text));
    }
    return out;
  }

  TempHome home;
  UtcMachine utc{home};
  BridgeProcess bridge;
  httplib::Client client{"127.0.0.1", bridge.port()};
  TcpPrinterListener till;
};

}  // namespace morvika::testing
