// Command tests of the orders a check sends and corrects: the table-service fixture with a day open, a small
// menu, printers on loopback and every call made under a time limit, so that a print made while the database
// is locked shows up as a failed test instead of a run that never ends.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fakes/tcp_printer.hpp"
#include "printer/cp857.hpp"
#include "support/staff_fixture.hpp"
#include "table_service_fixture.hpp"

namespace morvika::testing {

using Bytes = std::vector<std::uint8_t>;

// Whether the printer received the text (as the ticket encodes it).
inline bool printed(const Bytes& ticket, std::string_view text) {
  Bytes needle = printer::cp857_encode(text);
  return std::search(ticket.begin(), ticket.end(), needle.begin(), needle.end()) != ticket.end();
}

class OrderFixture : public TableServiceFixture {
 protected:
  static constexpr std::chrono::seconds kCallLimit{30};
  static constexpr std::int64_t kTea = 1;    // "Çay", 12 TL, with a uid
  static constexpr std::int64_t kAyran = 2;  // "Ayran", 15 TL

  OrderFixture() {
    pos.open_day();
    pos.menu_item({.id = kTea, .name = "Çay", .price = 12, .vat_rate = 10, .uid = "menu-cay"});
    pos.menu_item({.id = kAyran, .name = "Ayran", .price = 15, .vat_rate = 10});
  }

  // The answer as the dispatcher delivers it, within the time limit. A call still running then waits on a
  // lock it can never get: the run is ended rather than left hanging.
  app::CommandAnswer timed(std::string name, Json args) {
    auto [slot, future] = app::answer_future();
    app::invoke_command(table, ctx, app::CommandCall{name, std::move(args), std::move(slot)});
    if (future.wait_for(kCallLimit) != std::future_status::ready) {
      std::fprintf(stderr, "%s did not answer within %lld s\n", name.c_str(),
                   static_cast<long long>(kCallLimit.count()));
      std::abort();
    }
    return future.get();
  }
  Json ok(const std::string& name, Json args) {
    auto a = timed(name, std::move(args));
    if (!a) {
      ADD_FAILURE() << name << ": " << a.error();
      return Json();
    }
    return Json::parse(to_text(*a));
  }
  std::string err(const std::string& name, Json args) {
    auto a = timed(name, std::move(args));
    if (a) {
      ADD_FAILURE() << name << " succeeded: " << to_text(*a);
      return {};
    }
    return a.error();
  }

  // Network printers on loopback by target name; the first is the main one.
  void printers(const std::vector<std::pair<std::string, std::uint16_t>>& targets) {
    config::Config c = app::default_agent_config();
    c.target = targets.front().first;
    for (const auto& [target, port] : targets)
      c.printers.push_back({target, std::nullopt, false, {"network", "127.0.0.1", port, std::nullopt, std::nullopt}});
    ctx.agent->replace_config(c);
  }

  // A manager "Mert" (PIN 9999) and the cashier "Elif" (PIN 1234), made and logged in through the staff
  // commands; Elif stays at the till, so an approval needs Mert's PIN. Answers Mert's id.
  std::int64_t cashier_at_till() {
    auto create = [&](std::string name, std::string pin, std::string role) {
      return ok("pos_staff_create", Json{{"name", name}, {"pin", pin}, {"role", role}})["id"].get<std::int64_t>();
    };
    std::int64_t mert = create("Mert", "9999", "yonetici");
    ok("pos_staff_login", Json{{"staffId", mert}, {"pin", "9999"}});
    std::int64_t elif = create("Elif", "1234", "kasiyer");
    ok("pos_staff_login", Json{{"staffId", elif}, {"pin", "1234"}});
    return mert;
  }

  static Json line(std::int64_t menu_item, std::string name, double price, std::int64_t qty = 1,
                   std::string station = "kitchen") {
    return Json{{"menu_item_id", menu_item}, {"name", name}, {"unit_price", price}, {"qty", qty}, {"station", station}};
  }
  static Json tea(std::int64_t qty = 1, std::string station = "kitchen") {
    return line(kTea, "Çay", 12, qty, std::move(station));
  }
  static Json ayran(std::int64_t qty = 1, std::string station = "kitchen") {
    return line(kAyran, "Ayran", 15, qty, std::move(station));
  }
  static Json send_args(std::int64_t check, Json items, std::optional<Json> request_id = std::nullopt) {
    Json args{{"input", {{"session_id", check}, {"items", std::move(items)}}}};
    if (request_id) args["clientRequestId"] = *request_id;
    return args;
  }

  // The stored text of a query's first value ("<none>" without a row).
  std::string text(std::string_view sql) { return must(lock()->query_value<std::string>(sql), sql).value_or("<none>"); }
  double number(std::string_view sql) { return must(lock()->query_value<double>(sql), sql).value_or(-1); }

  CheapPinHashing cheap;
};

}  // namespace morvika::testing
